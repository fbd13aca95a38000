// The page view on its own, without a window: it shows and moves through a
// session's list, asks the edit modes to keep the typed text, its host to
// bring the title and the status line up to date, and keeps one engine document,
// letting it go when its file is written over.

#include "../organizer/OrganizerTestSupport.h"
#include "IdleParts.h"
#include "TestSupport.h"
#include "uDocumentSession.h"
#include "uFormat.h"
#include "uLang.h"
#include "uMsgIds.h"
#include "uPageScroller.h"
#include "uPageViewPart.h"
#include "uPageViewPartHost.h"
#include "uPdfium.h"
#include "uPendingEdits.h"
#include "uViewerFrameControl.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

using namespace korvane::test;

namespace {

// The window as the view sees it: what the view asked for, counted.
class TViewHost : public TPageViewPartHost, public TViewerFrameControl {
public:
  // The host hands itself out as the frame control, so one object records what both roles are
  // asked.
  TViewerFrameControl &FrameControl() override { return *this; }
  void UpdateTitleAndControls() override { ++TitleUpdates; }
  void ShowStatus(const QString &text) override { Status = text; }
  bool FullScreen() const override { return false; }
  void WatchKeys() override {}
  // Label runs the relabel at once instead of deferring it.
  void Label(std::function<void()> relabel) override { relabel(); }
  // Every message is recorded and answered with OK at once, so code that asks the user goes on
  // without a dialog.
  int Msg(const QString &text, TMsgDlgType, TMsgDlgButtons) override {
    Told.append(text);
    return int(mrOk);
  }
  int TitleUpdates = 0;
  QString Status;
  QStringList Told;
};

// The edit modes and the selection as the view sees them, counted.
class TFollowingParts : public TIdleParts {
public:
  void UpdateModeUi() override { ++ModeUpdates; }
  void FinishTextEdit() override { ++Finished; }
  // The comma operator counts the call and then reports that no selection was cleared.
  bool ClearTextSelection() override { return ++Cleared, false; }
  int Finished = 0, Cleared = 0, ModeUpdates = 0;
};

// Each test gets a new temp folder with a 3-page 595 x 842 file and a 1-page 842 x 595 file. Only
// the first file is opened in the session; the second is used as a file the view has not opened.
// One TFollowingParts object is passed for both attached parts. The view is shown and waited on
// until exposed before the test runs.
class PageViewPartTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { EnsureApp(); }
  void SetUp() override {
    Folder = NewTempDir();
    First = Folder + QStringLiteral("/first.pdf");
    Second = Folder + QStringLiteral("/second.pdf");
    WriteAll(First, MakeSimplePdf(3, 595, 842));
    WriteAll(Second, MakeSimplePdf(1, 842, 595));
    ASSERT_EQ(Session.OpenFiles({First}, true), 1);
    View = std::make_unique<TPageViewPart>(Host, Edits, nullptr);
    View->AttachParts(Parts, Parts);
    View->resize(700, 900);
    View->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(View.get()));
  }
  // The view is dropped at the end of each test, before the host, parts and edits it was given.
  void TearDown() override { View.reset(); }

  // The expected status text is formatted from the same message used for the page size in
  // millimetres. For example 595 x 842 points gives 210 x 297.
  static QString SizeText(int w, int h) { return Format(MsgText(msg::kNNMm), {w, h}); }

  QString Folder, First, Second;
  TDocumentSession Session;
  TViewHost Host;
  TFollowingParts Parts;
  TPendingEdits Edits;
  std::unique_ptr<TPageViewPart> View;
};

TEST_F(PageViewPartTest, ShowsAndMovesThroughTheListWithItsHost) {
  QSignalSpy showing(View.get(), &TPageViewPart::PageShowing);
  View->SetDocumentShown(false);
  EXPECT_FALSE(View->EmptyPanel()->isHidden()) << "nothing to show: the empty panel";

  View->AttachList(&Session.Pages(), nullptr);
  View->SetDocumentShown(true);
  View->ShowPage();
  EXPECT_TRUE(View->EmptyPanel()->isHidden());
  EXPECT_EQ(showing.count(), 1);
  EXPECT_FALSE(View->ComposedImage().isNull());
  EXPECT_EQ(Host.Status, SizeText(210, 297)) << "the status line tells the page's size";
  EXPECT_EQ(Host.TitleUpdates, 1);

  const struct {
    const char *Step;
    std::function<void()> Move;
    int Index;
  } steps[] = {
      {"next page", [this] { View->NextPage(); }, 1},
      {"a jump remembered", [this] { View->GoToPageWithHistory(2); }, 2},
      {"past the end: nothing", [this] { View->NextPage(); }, 2},
      {"outside the list: nothing", [this] { View->GoToPageIndex(7); }, 2},
      {"back through the history", [this] { View->HistoryStep(false); }, 1},
      {"forward again", [this] { View->HistoryStep(true); }, 2},
      {"previous page", [this] { View->PreviousPage(); }, 1},
  };
  for (const auto &step : steps) {
    const int finished = Parts.Finished, shown = int(showing.count());
    // A step that does not change the index counts 0, for example past the end or outside the
    // list. It must neither finish the typed text nor emit PageShowing.
    const int moved = View->PageIndex() != step.Index;
    step.Move();
    EXPECT_EQ(View->PageIndex(), step.Index) << step.Step;
    // Every move keeps the typed text and drops the selection first.
    EXPECT_EQ(Parts.Finished - finished, moved) << step.Step;
    EXPECT_EQ(int(showing.count()) - shown, moved) << step.Step;
  }
  // Every finish is paired with a selection clear, so the counts must match after all steps.
  EXPECT_EQ(Parts.Cleared, Parts.Finished) << "the selection belongs to the page it was made on";

  // The zoom is the view's too (the window adds only the zoom box).
  View->Scroller()->SetZoom(150);
  EXPECT_EQ(View->ZoomPercent(), 150);
  EXPECT_EQ(View->PageIndex(), 1);
  TPdfDestView place;
  place.Zoom = 2;
  // A destination with zoom 2 is shown at 200 %, and its page becomes the current one.
  View->GoToDestination(0, place);
  EXPECT_EQ(View->PageIndex(), 0);
  EXPECT_EQ(View->ZoomPercent(), 200) << "at the destination's zoom";
}

// Turning page 1 makes one undo step and marks the edits dirty. The status line then shows 297 x
// 210, the size as the page is turned.
TEST_F(PageViewPartTest, ATurnedPageIsAnEditOfTheList) {
  View->AttachList(&Session.Pages(), nullptr);
  View->ShowPage();
  View->NextPage();

  View->RotateCurrentPage();
  EXPECT_EQ(Session.Pages().Items(1).Rotation, 90);
  EXPECT_EQ(Session.Pages().Items(0).Rotation, 0) << "only the page shown turns";
  EXPECT_TRUE(Edits.Dirty);
  EXPECT_EQ(Edits.UndoCount(), 1) << "one undo step";
  EXPECT_EQ(Parts.ModeUpdates, 1) << "the mode's controls follow the turned page";
  EXPECT_EQ(Host.Status, SizeText(297, 210)) << "the size as the page now stands";
}

// Only one engine document is kept. ViewDocument opens the file or returns the one already open.
// OpenViewDocument only answers for the open file. ViewDocumentOrOwn gives another file a document
// owned by the caller through own. ForgetFile emits FileForgotten for any file, but closes the
// document only when its file matches.
TEST_F(PageViewPartTest, KeepsOneDocumentAndLetsItGoWhenItsFileIsWritten) {
  View->AttachList(&Session.Pages(), nullptr);
  QSignalSpy forgotten(View.get(), &TPageViewPart::FileForgotten);

  TPdfDocument *first = View->ViewDocument(First);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(View->ViewDocument(First), first) << "opened once";
  EXPECT_EQ(View->OpenViewDocument(First), first);
  EXPECT_EQ(View->OpenViewDocument(Second), nullptr) << "nothing is opened to answer";

  std::unique_ptr<TPdfDocument> own;
  EXPECT_EQ(View->ViewDocumentOrOwn(First, own), first);
  EXPECT_EQ(own, nullptr) << "the view's own document serves";
  EXPECT_NE(View->ViewDocumentOrOwn(Second, own), nullptr);
  EXPECT_NE(own, nullptr) << "another file: a document of the caller's";
  EXPECT_EQ(View->OpenViewDocument(First), first) << "the view keeps its document";

  View->ViewDocument(Second);
  EXPECT_EQ(View->OpenViewDocument(First), nullptr) << "one document at a time";
  EXPECT_EQ(View->ViewDocumentFile(), Second);

  View->ForgetFile(First);
  EXPECT_NE(View->OpenViewDocument(Second), nullptr) << "another file written: the document stays";
  View->ForgetFile(Second);
  EXPECT_EQ(View->OpenViewDocument(Second), nullptr);
  EXPECT_TRUE(View->ViewDocumentFile().isEmpty());
  ASSERT_EQ(forgotten.count(), 2) << "the window's other parts hear of every file written";
  EXPECT_EQ(forgotten.at(1).at(0).toString(), Second);
}

}  // namespace
