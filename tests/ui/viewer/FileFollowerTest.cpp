// Following the document's file on disk without a window: the watch moves
// with the session's document, a file the session left is no longer
// followed, and a session attached in place of another is the only one
// followed.

#include "../organizer/OrganizerTestSupport.h"
#include "StillPageView.h"
#include "TestSupport.h"
#include "uDocumentSession.h"
#include "uFileFollower.h"
#include "uPendingEdits.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include <memory>

using namespace korvane::test;

namespace {

// The page view as the follower sees it: the page shown, and the moves asked for.
class TFollowedView : public TStillPageView {
public:
  int PageIndex() const override { return Page; }
  void GoToPageIndex(int index) override { Shown.append(index); }
  int Page = 0;
  QList<int> Shown;
};

class TFollowerHost : public TFileFollowerHost {
public:
  bool IsDirty() const override { return Dirty; }
  TPageViewControl &PageViewControl() override { return View; }
  int Msg(const QString &text, TMsgDlgType, TMsgDlgButtons) override {
    Asked.append(text);
    return int(mrYes);
  }
  bool Dirty = false;
  TFollowedView View;
  int &Page = View.Page;
  QList<int> &Shown = View.Shown;
  QStringList Asked;
};

class FileFollowerTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { EnsureApp(); }
  void SetUp() override {
    Folder = NewTempDir();
    First = Folder + QStringLiteral("/first.pdf");
    Second = Folder + QStringLiteral("/second.pdf");
    WriteAll(First, MakeSimplePdf(2));
    WriteAll(Second, MakeSimplePdf(3));
  }
  // Waits (up to three seconds) for a condition the event loop brings about;
  // false when it did not come.
  static bool WaitFor(const std::function<bool()> &done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 3000) QTest::qWait(20);
    return done();
  }
  // Lets the watch see what there is to see.
  static void Settle() { QTest::qWait(1200); }

  QString Folder, First, Second;
  TFollowerHost Host;
  TPendingEdits Edits;
};

TEST_F(FileFollowerTest, TheWatchMovesWithTheSessionsDocument) {
  TDocumentSession session;
  TFileFollower follower(Host, Edits, nullptr);
  follower.AttachSession(&session);
  ASSERT_EQ(session.OpenFiles({First}, true), 1);
  ASSERT_EQ(session.OpenFiles({Second}, true), 1);
  Host.Page = 2;

  WriteAll(First, MakeSimplePdf(5));
  Settle();
  EXPECT_EQ(session.Pages().Count(), 3) << "the document left behind is no longer followed";
  EXPECT_TRUE(Host.Shown.isEmpty());

  WriteAll(Second, MakeSimplePdf(6));
  ASSERT_TRUE(WaitFor([&] { return session.Pages().Count() == 6; })) << "the document shown is loaded again";
  EXPECT_EQ(Host.Shown, QList<int>{2}) << "at the page shown before";
  EXPECT_TRUE(Host.Asked.isEmpty()) << "nothing unsaved: nothing to ask";
}

TEST_F(FileFollowerTest, OnlyTheAttachedSessionIsFollowed) {
  TDocumentSession before, after;
  TFileFollower follower(Host, Edits, nullptr);
  follower.AttachSession(&before);
  follower.AttachSession(&after);
  ASSERT_EQ(before.OpenFiles({First}, true), 1);
  WriteAll(First, MakeSimplePdf(4));
  Settle();
  EXPECT_EQ(before.Pages().Count(), 2) << "a session no longer attached is not followed";

  ASSERT_EQ(after.OpenFiles({Second}, true), 1);
  Host.Dirty = Edits.Dirty = true;
  Host.Page = 2;
  WriteAll(Second, MakeSimplePdf(1));
  ASSERT_TRUE(WaitFor([&] { return after.Pages().Count() == 1; }));
  EXPECT_EQ(Host.Asked.size(), 1) << "unsaved work is asked about first";
  EXPECT_EQ(Host.Shown, QList<int>{0}) << "the page is clamped into the shorter document";
  EXPECT_FALSE(Edits.Dirty) << "the edits went with the old file";
}

}  // namespace
