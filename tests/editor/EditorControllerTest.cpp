// The editor of the interactive run: what the command line opens, and the
// organizer and the viewer over the one session the editor made.

#include "../ui/organizer/OrganizerTestSupport.h"
#include "TestSupport.h"
#include "uEditorController.h"
#include "uLang.h"
#include "uOrganizerMsg.h"
#include "uPageGrid.h"
#include "uStartup.h"
#include "uTempName.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QTest>

using namespace korvane::test;

namespace {

class EditorTest : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureApp();
    Dir = NewTempDir(QStringLiteral("editor"));
    SetOrganizerMessageHook([this](const QString &text, TMsgDlgType, TMsgDlgButtons) {
      Messages << text;
      return int(mrOk);
    });
  }
  void TearDown() override { SetOrganizerMessageHook(nullptr); }
  QString Pdf(const QString &name, int pages, double width) { return WritePdf(Dir, name, pages, width, 500); }

  QString Dir;
  QStringList Messages;
};

TEST_F(EditorTest, CommandLineFilesAndTemporaryFolder) {
  auto session = std::make_unique<TDocumentSession>();
  const QString a = Pdf(QStringLiteral("a.pdf"), 2, 200), b = Pdf(QStringLiteral("b.PDF"), 1, 300);
  OpenCommandLine(*session, ParseCommandLine({a, QStringLiteral("/print"), b, QStringLiteral("notes.txt")}));
  EXPECT_EQ(session->Pages().SourceFiles(), (QStringList{a, b}));
  EXPECT_EQ(session->Pages().Count(), 3);

  OpenCommandLine(*session, ParseCommandLine({a}));
  EXPECT_EQ(session->Pages().Count(), 2);  // replacing mode
  EXPECT_EQ(session->Pages().DocFile(), a);

  const QString temp = AppTempDir();
  WriteAll(temp + QStringLiteral("/vystup-1.pdf"), "x");
  session.reset();
  EXPECT_FALSE(QFileInfo::exists(temp + QStringLiteral("/vystup-1.pdf")));
}

TEST_F(EditorTest, CommandLineImagesBecomeANewDocument) {
  TDocumentSession session;
  QStringList images;
  for (const QString &name : {QStringLiteral("scan.png"), QStringLiteral("photo.jpg")}) {
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(Dir + u'/' + name));
    images << Dir + u'/' + name;
  }
  const QString a = Pdf(QStringLiteral("a.pdf"), 2, 200);
  // PDFs first, then the images: only the image document stays open.
  OpenCommandLine(session, ParseCommandLine({images[0], a, images[1]}));
  ASSERT_EQ(session.Pages().Count(), 2);
  const QString made = session.Pages().SourceFiles().value(0);
  EXPECT_TRUE(QFileInfo(made).fileName().startsWith(QStringLiteral("obrazky-"))) << made.toStdString();
  EXPECT_EQ(QFileInfo(made).absolutePath(), QFileInfo(AppTempDir()).absoluteFilePath());
  EXPECT_TRUE(session.Pages().DocFile().isEmpty());
  EXPECT_EQ(session.Pages().ProposedFile(), Dir + u'/' + MsgText(msg::kUntitled) + QStringLiteral(".pdf"));
}

// Both windows show the editor's one session: a document the organizer
// changes is the one the viewer shows, and a file the session opens
// replaces what the viewer showed.
TEST_F(EditorTest, TheWindowsShowTheOneSession) {
  TEditorController editor;
  const QString a = Pdf(QStringLiteral("a.pdf"), 3, 200), b = Pdf(QStringLiteral("b.pdf"), 2, 300);
  editor.Start(ParseCommandLine({a}));
  editor.Viewer().AskMsg = [this](const QString &text, TMsgDlgType, TMsgDlgButtons) {
    Messages << text;
    return int(mrOk);
  };
  editor.Viewer().resize(900, 700);
  editor.ShowViewer();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor.Viewer()));
  EXPECT_EQ(editor.Viewer().Layout().Count(), 3);
  EXPECT_EQ(&editor.Organizer().Session(), &editor.Session());

  editor.Viewer().GoToPage(2);
  ASSERT_EQ(editor.Session().OpenFiles({b}, true), 1);
  EXPECT_EQ(editor.Viewer().PageIndex(), 0) << "another document is shown from its start";
  EXPECT_EQ(editor.Viewer().Layout().Count(), 2);
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join(u'\n').toStdString();
  editor.Viewer().close();
}

}  // namespace
