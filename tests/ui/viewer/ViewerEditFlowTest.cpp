// Typing on a page in the real viewer window and saving it: the mode bar,
// the page editor over the page area, undo by Ctrl+Z and Save As through
// the organizer, with the real engine and qpdf.

#include "../organizer/OrganizerTestSupport.h"
#include "TestSupport.h"
#include "uModeBar.h"
#include "uOrganizerMsg.h"
#include "uPageEditor.h"
#include "uPagesForm.h"
#include "uPdfium.h"
#include "uQpdf.h"
#include "uTextOptions.h"
#include "uViewerForm.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QTest>

using namespace korvane::test;

namespace {

class ViewerEditFlowTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { EnsureApp(); }
  void SetUp() override {
    Folder = NewTempDir();
    Source = Folder + QStringLiteral("/source.pdf");
    WriteAll(Source, MakeSimplePdf(2, 595, 842));
    Viewer = std::make_unique<TViewerForm>();
    Organizer = std::make_unique<TPagesForm>(Viewer.get());
    Viewer->AskMsg = [this](const QString &text, TMsgDlgType, TMsgDlgButtons) {
      Messages.append(text);
      return int(mrOk);
    };
    SetOrganizerMessageHook([this](const QString &text, TMsgDlgType kind, TMsgDlgButtons) {
      if (kind != mtInformation) Messages.append(text);  // the organizer confirms a save
      return int(mrOk);
    });
    Organizer->AskSave = [this](const QString &, const QString &) { return Target; };
    ASSERT_EQ(Organizer->OpenFiles({Source}, true), 1) << Messages.join(u'\n').toStdString();
    Organizer->AttachViewer(Viewer.get());
    Viewer->resize(1000, 700);
    Viewer->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Viewer.get()));
    QApplication::processEvents();
  }
  void TearDown() override {
    SetOrganizerMessageHook(nullptr);
    Organizer.reset();
    Viewer.reset();
  }

  QWidget *Edit() const { return Viewer->PageEditor()->Session()->Editor(); }
  // A click at a point of the page image, then the text and Enter.
  void TypeAt(QPoint imagePoint, const QString &text) {
    QTest::mouseClick(Viewer->PageArea(), Qt::LeftButton, {}, Viewer->ImagePos() + imagePoint);
    ASSERT_TRUE(Viewer->PageEditor()->Session()->Editing());
    QTest::keyClicks(Edit(), text);
    QTest::keyClick(Edit(), Qt::Key_Return);
    ASSERT_FALSE(Viewer->PageEditor()->Session()->Editing());
  }
  QStringList PendingTexts() const {
    QStringList texts;
    for (const TPdfTextItem &item : Viewer->Edits().Items) texts.append(item.Text);
    return texts;
  }

  QString Folder, Source, Target;
  QStringList Messages;
  std::unique_ptr<TViewerForm> Viewer;
  std::unique_ptr<TPagesForm> Organizer;
};

TEST_F(ViewerEditFlowTest, TypedTextSurvivesUndoAndSaveAs) {
  EXPECT_FALSE(Viewer->UndoTile()->Enabled());
  QTest::mouseClick(Viewer->ModeBar()->Tile(mdText)->Panel(), Qt::LeftButton, {}, QPoint(10, 10));
  ASSERT_EQ(Viewer->PageEditor()->Modes.Mode(), emWrite);
  EXPECT_TRUE(Viewer->TextOptions()->isVisible());

  const QImage before = Viewer->ComposedImage();
  TypeAt(QPoint(80, 120), QStringLiteral("Kept"));
  EXPECT_NE(Viewer->ComposedImage(), before) << "the pending text is drawn on the page";
  TypeAt(QPoint(80, 400), QStringLiteral("Undone"));
  EXPECT_EQ(PendingTexts(), QStringList({QStringLiteral("Kept"), QStringLiteral("Undone")}));
  EXPECT_TRUE(Viewer->IsDirty());
  EXPECT_TRUE(Viewer->UndoTile()->Enabled());

  QTest::keyClick(Viewer->PageArea(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(PendingTexts(), QStringList({QStringLiteral("Kept")}));

  Target = Folder + QStringLiteral("/typed.pdf");
  Viewer->RefreshMenu();
  ASSERT_TRUE(Viewer->MenuItem(300)->isEnabled());
  Viewer->MenuItem(300)->trigger();
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join(u'\n').toStdString();
  EXPECT_FALSE(Viewer->IsDirty());

  const TRunResult check = RunProgram(QpdfPath(), {QStringLiteral("--check"), Target});
  EXPECT_EQ(check.ExitCode, 0) << check.Output.constData();
  TPdfDocument saved(Target, QString());
  EXPECT_EQ(saved.PageCount(), 2);
  EXPECT_EQ(saved.FindText(0, QStringLiteral("Kept")).size(), 1);
  EXPECT_TRUE(saved.FindText(0, QStringLiteral("Undone")).isEmpty());
  const TRunResult text = RunProgram(QStringLiteral("pdftotext"), {Target, QStringLiteral("-")});
  EXPECT_TRUE(QString::fromUtf8(text.Output).contains(QStringLiteral("Kept")));
  EXPECT_FALSE(QString::fromUtf8(text.Output).contains(QStringLiteral("Undone")));
}

}  // namespace
