// The viewer follows its document's file when another program changes it:
// written in place or renamed over it, the file is loaded again at the same
// page; unsaved edits are asked about first; the viewer's own saves never
// count as a change.

#include "ViewerWindowFixture.h"
#include "uViewerFrame.h"

#include "uFormat.h"
#include "uLang.h"

#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

using namespace korvane::test;

namespace {

class ViewerFileWatchTest : public TViewerWindowTest {
protected:
  void SetUp() override {
    TViewerWindowTest::SetUp();
    Viewer->AskMsg = [this](const QString &text, TMsgDlgType, TMsgDlgButtons) {
      Messages.append(text);
      return Answer;
    };
  }
  // Another program saves pages pages as a new file renamed over the document.
  void RenameOver(int pages) {
    const QString fresh = Folder + QStringLiteral("/.source.pdf.new");
    WriteAll(fresh, MakeSimplePdf(pages, 595, 842));
    ASSERT_EQ(std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(Source).constData()), 0);
  }
  // Waits (up to five seconds) for a condition the event loop brings about.
  static bool WaitFor(const std::function<bool()> &done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 5000) QTest::qWait(20);
    return done();
  }
  QString Question() const { return Format(MsgText(msg::kFileChangedOnDiskReload), {Source}); }
  int Answer = mrNo;
};

TEST_F(ViewerFileWatchTest, AChangedFileIsLoadedAgainAtTheSamePage) {
  Viewer->GoToPage(1);
  RenameOver(3);
  ASSERT_TRUE(WaitFor([this] { return Session->Pages().Count() == 3; })) << "renamed over: loaded again";
  EXPECT_EQ(Viewer->PageView()->PageIndex(), 1);
  EXPECT_TRUE(Messages.isEmpty()) << "nothing unsaved: nothing to ask";

  WriteAll(Source, MakeSimplePdf(4, 595, 842));
  ASSERT_TRUE(WaitFor([this] { return Session->Pages().Count() == 4; })) << "written in place: loaded again";
  EXPECT_EQ(Viewer->PageView()->PageIndex(), 1);
  EXPECT_FALSE(Viewer->IsDirty());
}

TEST_F(ViewerFileWatchTest, UnsavedEditsAreAskedAboutInEveryLanguage) {
  for (const TLanguage language : {TLanguage::lgEN, TLanguage::lgCS}) {
    SetLanguage(language);
    Viewer->OpenDocument(Source);
    PressMode(mdText);
    TypeAt(QPoint(80, 120), QStringLiteral("Rozepsano"));
    PressMode(mdArrow);
    ASSERT_TRUE(Viewer->IsDirty());
    const int pages = Session->Pages().Count();
    Messages.clear();
    Answer = mrNo;
    RenameOver(pages + 1);
    ASSERT_TRUE(WaitFor([this] { return !Messages.isEmpty(); }));
    EXPECT_EQ(Messages, QStringList{Question()});
    EXPECT_EQ(Session->Pages().Count(), pages) << "declined: the edits stay";
    EXPECT_TRUE(Viewer->IsDirty());

    Messages.clear();
    Answer = mrYes;
    WriteAll(Source, MakeSimplePdf(pages + 2, 595, 842));
    ASSERT_TRUE(WaitFor([&] { return Session->Pages().Count() == pages + 2; }));
    EXPECT_EQ(Messages, QStringList{Question()});
    EXPECT_FALSE(Viewer->IsDirty());
  }
  SetLanguage(TLanguage::lgCS);
}

TEST_F(ViewerFileWatchTest, OwnSavesAreNoChange) {
  PressMode(mdText);
  TypeAt(QPoint(80, 120), QStringLiteral("Ulozeno"));
  PressMode(mdArrow);
  Viewer->Frame()->RefreshMenu();
  Viewer->Frame()->MenuItem(msg::kMenuSave)->trigger();
  ASSERT_FALSE(Viewer->IsDirty());
  ASSERT_GT(Viewer->EditModes()->Edits().UndoCount(), 0);
  QTest::qWait(1000);
  EXPECT_FALSE(Messages.contains(Question()));
  EXPECT_GT(Viewer->EditModes()->Edits().UndoCount(), 0) << "not loaded again: the undo steps stay";
  EXPECT_TRUE(TPdfDocument(Source, QString()).PageText(0).contains(QStringLiteral("Ulozeno")));
}

}  // namespace
