#pragma once

// The real viewer window over a document session of a two-page PDF, shown
// offscreen, with the program's dialogs as the session's routes and no
// organizer (its route only counts); message boxes are recorded and
// answered, the save dialog answers Target.

#include "../organizer/OrganizerTestSupport.h"
#include "PdfBuilder.h"
#include "TestSupport.h"
#include "uEditModesPart.h"
#include "uModeBar.h"
#include "uOrganizerMsg.h"
#include "uPageEditor.h"
#include "uPageMenu.h"
#include "uSessionRoutes.h"
#include "uPdfium.h"
#include "uViewerForm.h"
#include "uPageViewPart.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>

#include <algorithm>
#include <memory>

namespace korvane::test {

// Two pages and an outline with one chapter on each.
inline QByteArray OutlinePdf() {
  return BuildClassicPdf({
      "<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>",
      "<< /Type /Outlines /First 6 0 R /Last 7 0 R /Count 2 >>",
      "<< /Title (Kapitola 1) /Parent 5 0 R /Next 7 0 R /Dest [3 0 R /Fit] >>",
      "<< /Title (Kapitola 2) /Parent 5 0 R /Prev 6 0 R /Dest [4 0 R /Fit] >>",
  });
}

class TViewerWindowTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { EnsureApp(); }
  void SetUp() override {
    Folder = NewTempDir();
    Source = Folder + QStringLiteral("/source.pdf");
    WriteAll(Source, MakeSimplePdf(2, 595, 842));
    Session = std::make_unique<TDocumentSession>();
    Viewer = std::make_unique<TViewerForm>();
    InstallSessionRoutes(*Session, Viewer.get());
    Viewer->AskMsg = [this](const QString &text, TMsgDlgType, TMsgDlgButtons) {
      Messages.append(text);
      return int(mrOk);
    };
    SetOrganizerMessageHook([this](const QString &text, TMsgDlgType kind, TMsgDlgButtons) {
      if (kind != mtInformation) Messages.append(text);  // the session confirms a save
      return SessionAnswer;
    });
    Session->AskSave = [this](const QString &, const QString &) { return Target; };
    ASSERT_EQ(Session->OpenFiles({Source}, true), 1) << Messages.join(u'\n').toStdString();
    Viewer->AttachSession(Session.get(), [this] { ++OrganizerShown; });
    Viewer->resize(1000, 700);
    Viewer->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Viewer.get()));
    QApplication::processEvents();
  }
  void TearDown() override {
    SetOrganizerMessageHook(nullptr);
    Viewer.reset();
    Session.reset();
  }

  QWidget *Edit() const { return Viewer->EditModes()->PageEditor()->Session()->Editor(); }
  // The viewer as the active window again (after a modal dialog), as it is
  // for keys the user presses: the window's command keys are its shortcuts.
  void ActivateViewer() {
    Viewer->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Viewer.get()));
  }
  // A click at a point of the page image, then the text and Enter.
  void TypeAt(QPoint imagePoint, const QString &text) {
    QTest::mouseClick(Viewer->PageView()->PageArea(), Qt::LeftButton, {}, Viewer->PageView()->ImagePos() + imagePoint);
    ASSERT_TRUE(Viewer->EditModes()->PageEditor()->Session()->Editing());
    QTest::keyClicks(Edit(), text);
    QTest::keyClick(Edit(), Qt::Key_Return);
    ASSERT_FALSE(Viewer->EditModes()->PageEditor()->Session()->Editing());
  }
  // Draws a text box over a band of the page image in text-box mode; its editor opens.
  void DrawTextBox(QPoint imageFrom, QPoint imageTo) {
    PressMode(mdTextBox);
    const QPoint from = Viewer->PageView()->ImagePos() + imageFrom, to = Viewer->PageView()->ImagePos() + imageTo;
    QTest::mousePress(Viewer->PageView()->PageArea(), Qt::LeftButton, {}, from);
    QTest::mouseMove(Viewer->PageView()->PageArea(), to);
    QTest::mouseRelease(Viewer->PageView()->PageArea(), Qt::LeftButton, {}, to);
    ASSERT_TRUE(Viewer->EditModes()->PageEditor()->Session()->Editing());
  }
  // Writes a PDF into the test folder and opens it in the viewer.
  QString OpenNew(const QString &name, const QByteArray &bytes) {
    const QString file = Folder + u'/' + name;
    WriteAll(file, bytes);
    Viewer->OpenDocument(file);
    return file;
  }
  // Puts the focus into the field of the form PDF shown, as a click would.
  TPdfDocument *FocusFormField() {
    TPdfDocument *doc = Viewer->PageView()->ShownDocument();
    if (!doc) return nullptr;
    doc->FormMouseDown(0, 200, 842 - 612, 595, 842, 0);
    doc->FormMouseUp(0, 200, 842 - 612, 595, 842, 0);
    return doc->FormFocused() ? doc : nullptr;
  }
  void PressMode(TModeTile tile) {
    QTest::mouseClick(Viewer->EditModes()->ModeBar()->Tile(tile)->Panel(), Qt::LeftButton, {}, QPoint(10, 10));
  }
  // The top-left corner of a text box on the screen (page-area pixels).
  QPointF BoxCorner(int box) const {
    const TTextBlock &b = Viewer->EditModes()->Edits().Blocks.at(box);
    const TPageView &view = Viewer->PageView()->View();
    const QPoint p1 = PageToScreen(view, b.P1.X, b.P1.Y), p2 = PageToScreen(view, b.P2.X, b.P2.Y);
    return QPointF(std::min(p1.x(), p2.x()), std::min(p1.y(), p2.y())) + Viewer->PageView()->ImagePos();
  }
  QPoint BoxCentre(int box) const {
    const TTextBlock &b = Viewer->EditModes()->Edits().Blocks.at(box);
    const TPageView &view = Viewer->PageView()->View();
    return (PageToScreen(view, b.P1.X, b.P1.Y) + PageToScreen(view, b.P2.X, b.P2.Y)) / 2 + Viewer->PageView()->ImagePos();
  }
  QAction *PageMenuItem(int message) const {
    for (QAction *action : Viewer->PageMenu()->actions())
      if (action->text() == MsgText(message)) return action;
    return nullptr;
  }
  QStringList PendingTexts() const {
    QStringList texts;
    for (const TPdfTextItem &item : Viewer->EditModes()->Edits().Items) texts.append(item.Text);
    return texts;
  }

  QString Folder, Source, Target;
  QStringList Messages;
  int SessionAnswer = mrOk;  // the answer to the session's questions
  int OrganizerShown = 0;
  std::unique_ptr<TDocumentSession> Session;
  std::unique_ptr<TViewerForm> Viewer;
};

}  // namespace korvane::test
