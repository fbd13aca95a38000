// The viewer's navigation part on its own: stepping through pages and pairs,
// the history of jumps, and the width a page is rendered at in each zoom
// mode. No window and no organizer: a page count is all it needs.

#include "uPageLayout.h"
#include "uPageNavigator.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <limits>

namespace {

struct TNavigator : TPageNavigator {
  explicit TNavigator(int count) : Pages(count) {
    PageCount = [this] { return Pages; };
  }
  int Pages;
};

}  // namespace

TEST(PageNavigator, StepsThroughPagesAndPairsWithinTheList) {
  const struct {
    bool Dual;
    int Count, From;
    bool HasNext, HasPrevious;
    int Next, Previous, Last;
  } cases[] = {
      {false, 5, 0, true, false, 1, 0, 4},  {false, 5, 4, false, true, 5, 3, 4},
      {true, 5, 0, true, false, 2, 0, 4},   {true, 5, 2, true, true, 4, 0, 4},
      {true, 5, 4, false, true, 6, 2, 4},   {true, 6, 4, false, true, 6, 2, 4},
      {true, 1, 0, false, false, 2, 0, 0},  {false, 1, 0, false, false, 1, 0, 0},
  };
  for (const auto &c : cases) {
    TNavigator nav(c.Count);
    if (c.Dual) nav.ToggleDualPage();
    nav.SetIndex(c.From);
    const auto where = testing::Message() << (c.Dual ? "pairs" : "pages") << " of " << c.Count << " at " << c.From;
    EXPECT_EQ(nav.HasNext(), c.HasNext) << where;
    EXPECT_EQ(nav.HasPrevious(), c.HasPrevious) << where;
    if (c.HasNext) {
      EXPECT_EQ(nav.NextIndex(), c.Next) << where;
    }
    EXPECT_EQ(nav.PreviousIndex(), c.Previous) << where;
    EXPECT_EQ(nav.LastIndex(), c.Last) << where;
    EXPECT_EQ(nav.Aligned(3), c.Dual ? 2 : 3) << where;
  }
  TNavigator nav(3);
  EXPECT_TRUE(nav.Contains(2));
  EXPECT_FALSE(nav.Contains(3));
  EXPECT_FALSE(nav.Contains(-1));
  nav.Pages = 0;  // the list emptied under the viewer
  EXPECT_FALSE(nav.Contains(0));
  EXPECT_FALSE(nav.HasNext());
}

TEST(PageNavigator, HistoryStepsBackAndForwardAndForgetsTheOldest) {
  TNavigator nav(100);
  EXPECT_EQ(nav.TakeHistoryStep(false), -1);
  nav.SetIndex(3);
  nav.RememberJump();
  nav.SetIndex(40);
  nav.RememberJump();
  nav.SetIndex(7);
  EXPECT_EQ(nav.TakeHistoryStep(false), 40);
  nav.SetIndex(40);
  EXPECT_EQ(nav.TakeHistoryStep(false), 3);
  nav.SetIndex(3);
  EXPECT_EQ(nav.TakeHistoryStep(false), -1);
  EXPECT_EQ(nav.TakeHistoryStep(true), 40);
  nav.SetIndex(40);
  EXPECT_EQ(nav.TakeHistoryStep(true), 7);
  nav.SetIndex(7);
  EXPECT_EQ(nav.TakeHistoryStep(true), -1);
  // A new jump drops the way forward.
  EXPECT_EQ(nav.TakeHistoryStep(false), 40);
  nav.SetIndex(40);
  nav.RememberJump();
  EXPECT_EQ(nav.HistoryForwardCount(), 0);
  // The history keeps the last 32 pages.
  nav.ClearHistory();
  for (int i = 0; i < 50; ++i) {
    nav.SetIndex(i);
    nav.RememberJump();
  }
  EXPECT_EQ(nav.HistoryBackCount(), 32);
  int oldest = -1;
  for (int step; (step = nav.TakeHistoryStep(false)) >= 0;) {
    oldest = step;
    nav.SetIndex(step);
  }
  EXPECT_EQ(oldest, 18);
}

TEST(PageNavigator, RenderWidthFollowsTheZoomMode) {
  const QSize area(1000, 700);
  const double dpi = 96;
  TNavigator nav(4);
  // Fitted to the width (the start).
  EXPECT_EQ(nav.TargetPixelWidth(600, 800, area, dpi), ViewWidth(area.width(), false));
  // A wanted zoom wins until the render takes it; then the shown width stays.
  nav.SetZoomWanted(150);
  EXPECT_FALSE(nav.FitWidth());
  EXPECT_EQ(nav.TargetPixelWidth(600, 800, area, dpi), ZoomPixelWidth(150, 600, dpi));
  nav.ZoomTaken();
  nav.Rendered(900);
  EXPECT_EQ(nav.TargetPixelWidth(600, 800, QSize(400, 300), dpi), 900);
  nav.SetZoomWanted(9000);
  EXPECT_EQ(nav.ZoomWanted(), kMaxZoom);
  nav.SetZoomWanted(1);
  EXPECT_EQ(nav.ZoomWanted(), kMinZoom);
  nav.ZoomTaken();
  // The whole page in the area: a tall page is limited by the height.
  nav.FitToPage();
  EXPECT_EQ(nav.TargetPixelWidth(600, 800, area, dpi), FitPageWidth(ViewHeight(area.height()) * 600.0 / 800));
  EXPECT_EQ(nav.TargetPixelWidth(2000, 100, area, dpi), ViewWidth(area.width(), false));
  // Two pages share the width.
  nav.FitToWidth();
  nav.ToggleDualPage();
  EXPECT_TRUE(nav.DualPage());
  EXPECT_EQ(nav.PageWidth(), 0);
  EXPECT_EQ(nav.TargetPixelWidth(600, 800, area, dpi), ViewWidth(area.width(), true));
}

TEST(PageNavigator, ResetAndKeptZoomAndTheirSignals) {
  TNavigator nav(10);
  QSignalSpy moved(&nav, &TPageNavigator::IndexChanged);
  QSignalSpy zoom(&nav, &TPageNavigator::ZoomModeChanged);
  nav.SetIndex(5);
  nav.SetIndex(5);  // no change, no signal
  ASSERT_EQ(moved.count(), 1);
  EXPECT_EQ(moved.at(0).at(0).toInt(), 5);
  nav.RememberJump();
  nav.Rendered(700);
  // A zoom the user chose is kept over a reset; a fitted page is fitted again.
  nav.SetZoomWanted(200);
  EXPECT_EQ(nav.ZoomToKeep(180), 200);
  nav.ZoomTaken();
  EXPECT_EQ(nav.ZoomToKeep(180), 180);
  nav.FitToWidth();
  EXPECT_EQ(nav.ZoomToKeep(180), 0);
  nav.FitToPage();
  EXPECT_EQ(nav.ZoomToKeep(180), 0);
  nav.Reset(125);
  EXPECT_EQ(nav.Index(), 0);
  EXPECT_EQ(nav.ZoomWanted(), 125);
  EXPECT_FALSE(nav.FitWidth());
  EXPECT_EQ(nav.PageWidth(), 0);
  EXPECT_EQ(nav.HistoryBackCount(), 0);
  nav.Reset(0);
  EXPECT_TRUE(nav.FitWidth());
  nav.KeepZoom(150, false);
  EXPECT_EQ(nav.ZoomWanted(), 150);
  EXPECT_FALSE(nav.FitWidth());
  EXPECT_EQ(moved.count(), 2);
  EXPECT_EQ(zoom.count(), 6);
}

// A link's destination waits for its page and is shown once; a view that
// went to another page meanwhile (or another document) drops it.
TEST(PageNavigator, ADestinationWaitsForItsPageAndIsTakenOnce) {
  const TPdfDestView lower{false, true, 0, 300, 0};
  TNavigator nav(6);
  nav.SetDestination(3, lower);
  nav.SetIndex(3);
  auto dest = nav.TakeDestination();
  ASSERT_TRUE(dest);
  EXPECT_EQ(dest->Index, 3);
  EXPECT_EQ(dest->View, lower);
  EXPECT_FALSE(nav.TakeDestination()) << "taken once";

  nav.SetDestination(5, lower);
  nav.SetIndex(4);
  EXPECT_FALSE(nav.TakeDestination()) << "another page is shown";
  EXPECT_FALSE(nav.TakeDestination());

  nav.ToggleDualPage();
  nav.SetDestination(5, lower);
  nav.SetIndex(4);
  dest = nav.TakeDestination();
  ASSERT_TRUE(dest) << "the right page of the pair shown";
  EXPECT_EQ(dest->Index, 5);

  nav.SetDestination(0, lower);
  nav.Reset(0);
  EXPECT_FALSE(nav.TakeDestination()) << "a new document";
}

TEST(PageNavigator, DestinationZoomStaysInTheViewersRange) {
  const struct {
    float Zoom;
    int Percent;
  } cases[] = {{0, 0}, {-1, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}, {1, 100}, {1.5f, 150},
               {2.004f, 200}, {0.01f, kMinZoom}, {100, kMaxZoom}};
  for (const auto &c : cases) {
    TPdfDestView view;
    view.Zoom = c.Zoom;
    EXPECT_EQ(TPageNavigator::DestinationZoom(view), c.Percent) << c.Zoom;
  }
}
