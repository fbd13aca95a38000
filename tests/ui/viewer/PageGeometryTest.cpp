// The page view's arithmetic: page geometry under rotation, the virtual
// scroll layout, the wheel, zoom and the zoom slider.

#include "uPageLayout.h"
#include "uPageGeometry.h"

#include <gtest/gtest.h>

// Each case uses a 200 x 333.33 point page at scale 1.5, which is 300 x 500 pixels upright. A
// quarter or three-quarter turn swaps the sides. The expected sizes for -90 and 450 match those
// for 270 and 90, so the rotation has to be brought into 0..359 before the swap is decided.
TEST(PageGeometry, PixelSizeSwapsForOddQuarterTurns) {
  const struct {
    int Rotation;
    QSize Expected;
  } cases[] = {{0, {300, 500}}, {90, {500, 300}}, {180, {300, 500}}, {270, {500, 300}}, {-90, {500, 300}},
               {450, {500, 300}}};
  // The rotation is streamed after each check so that a failure names the case.
  for (const auto &c : cases) EXPECT_EQ(PixelSize({200, 1000.0 / 3, 1.5, c.Rotation}), c.Expected) << c.Rotation;
  // Halves round to even.
  EXPECT_EQ(PixelSize({101, 103, 0.5, 0}), QSize(50, 52));
}

// For every whole width from 200 to 4000 in steps of 7, and in each rotation, the scale that
// ScaleForWidth returns must round back to exactly that width in PixelSize. At 90 and 270 the
// width comes from the page's 841.89 side, so the scale has to be computed against the turned
// size.
TEST(PageGeometry, ScaleForWidthGivesExactlyThatWidth) {
  for (int rotation : {0, 90, 180, 270})
    for (int width = 200; width <= 4000; width += 7) {
      TPageView view{595.276, 841.89, 0, rotation};
      view.Scale = ScaleForWidth(view, width);
      ASSERT_EQ(PixelSize(view).width(), width) << rotation;
    }
}

// Worked case for a 600 x 800 page at scale 2 and page point (100, 50). At 0 the expected screen
// point is (200, 1500), with y = (800 - 50) * 2, so page y grows upward. At 90 it is (50 * 2, 100
// * 2). At 180 it is ((600 - 100) * 2, 50 * 2). At 270 it is ((800 - 50) * 2, (600 - 100) * 2).
TEST(PageGeometry, ScreenAndPageMapBothWaysInEveryRotation) {
  const struct {
    int Rotation;
    QPoint Screen;  // where page point (100, 50) lands
  } cases[] = {{0, {200, 1500}}, {90, {100, 200}}, {180, {1000, 100}}, {270, {1500, 1000}}};
  for (const auto &c : cases) {
    const TPageView view{600, 800, 2, c.Rotation};
    EXPECT_EQ(PageToScreen(view, 100, 50), c.Screen) << c.Rotation;
    // The inverse gives back floating-point page coordinates. The test compares them with float
    // tolerance, not for exact equality.
    const TPointF back = ScreenToPage(view, c.Screen.x(), c.Screen.y());
    EXPECT_FLOAT_EQ(back.X, 100) << c.Rotation;
    EXPECT_FLOAT_EQ(back.Y, 50) << c.Rotation;
  }
}

// The rectangle is given as Left, Top, Right, Bottom. Its corners are first sorted to 100..300 by
// 50..200. At 90 the expected x runs 800 - 200 .. 800 - 50 = 600..750 and y runs 100..300. At 180
// both axes are mirrored. At 270 x takes the page y and y becomes 600 - x.
TEST(PageGeometry, RotatePageRectSortsAndTurnsTheRectangle) {
  const TSizeF page{600, 800};
  const TRectF reversed{300, 200, 100, 50};  // corners in any order
  const struct {
    int Rotation;
    TRectF Expected;
  } cases[] = {{0, {100, 50, 300, 200}}, {90, {600, 100, 750, 300}}, {180, {300, 600, 500, 750}},
               {270, {50, 300, 200, 500}}};
  for (const auto &c : cases) {
    // The same unsorted rectangle is passed in every rotation, so each case also checks the
    // sorting.
    const TRectF r = RotatePageRect(reversed, page, c.Rotation);
    EXPECT_FLOAT_EQ(r.Left, c.Expected.Left) << c.Rotation;
    EXPECT_FLOAT_EQ(r.Top, c.Expected.Top) << c.Rotation;
    EXPECT_FLOAT_EQ(r.Right, c.Expected.Right) << c.Rotation;
    EXPECT_FLOAT_EQ(r.Bottom, c.Expected.Bottom) << c.Rotation;
  }
}

// A destination's place on the page image: the axes it sets, on pages
// turned by the viewer and by their own /Rotate (toShown).
TEST(PageGeometry, DestinationSpotSetsOnlyTheAxesItsPlaceDecides) {
  // Each destination is built as two flags (left given, top given), then left, top and zoom. The
  // flags alone decide which axes of the resulting spot hold a value.
  const TPdfDestView xyz{true, true, 50, 400, 0}, top{false, true, 0, 400, 0}, left{true, false, 50, 0, 0};
  const QTransform upright;
  // /Rotate 90 of a 595 x 842 page: its shown space is 842 wide.
  const QTransform turned(0, -1, 1, 0, 0, 595);
  const struct {
    const char *Name;
    TPdfDestView Dest;
    int Rotation;
    QTransform ToShown;
    std::optional<int> X, Y;
  } cases[] = {
      {"left and top", xyz, 0, upright, 100, 884},
      {"top only", top, 0, upright, std::nullopt, 884},
      {"left only", left, 0, upright, 100, std::nullopt},
      {"nothing", {}, 0, upright, std::nullopt, std::nullopt},
      {"top on a page the viewer turned", top, 90, upright, 800, std::nullopt},
      {"top upside down", top, 180, upright, std::nullopt, 800},
      {"top on a page its /Rotate turned", top, 0, turned, 800, std::nullopt},
  };
  for (const auto &c : cases) {
    // A page turned by its own /Rotate is 842 x 595 in shown space, so the view's width and height
    // are swapped for it. Worked case, upright at scale 2: a top of 400 gives Y = (842 - 400) * 2
    // = 884 and a left of 50 gives X = 100.
    const TPageView view{c.ToShown.isIdentity() ? 595.0 : 842.0, c.ToShown.isIdentity() ? 842.0 : 595.0, 2, c.Rotation};
    const TImageSpot spot = DestinationSpot(view, c.ToShown, c.Dest);
    EXPECT_EQ(spot.X, c.X) << c.Name;
    EXPECT_EQ(spot.Y, c.Y) << c.Name;
  }
}

// Three pages of ratio 1.5 in a 1000 x 700 box. Each page has an extent of several hundred rows,
// so a row offset inside a page can be tested against both of its ends.
TEST(PageLayout, RowScrollPositionStaysInThePageAndTheScrollRange) {
  TScrollLayout layout;
  layout.Build({1.5, 1.5, 1.5}, TLayoutParams{1000, 700, false, false, 0});
  const int start = layout.Offset(1), extent = layout.Extent(1);
  ASSERT_GT(extent, 400);
  // The row is added to the page's start, clamped to 0..extent - 1, and then capped by the last
  // argument. So -20 gives the start and extent + 50 gives the page's last row. With a cap of
  // start + 10, a row of 300 is held at start + 10.
  EXPECT_EQ(RowScrollPosition(layout, 1, 300, 100000), start + 300);
  EXPECT_EQ(RowScrollPosition(layout, 1, -20, 100000), start);
  EXPECT_EQ(RowScrollPosition(layout, 1, extent + 50, 100000), start + extent - 1);
  EXPECT_EQ(RowScrollPosition(layout, 1, 300, start + 10), start + 10) << "the scroll bar's end";
}

// The expected widths show a 24 pixel margin for one page: 1000 gives 976. Two pages each get 482
// of 1000. Any result under 200 becomes 200, for example a client of 223, or 400 shared by two
// pages. Heights follow the same rule: 700 gives 676 and 150 gives 200.
TEST(PageLayout, ViewSizesKeepTheirMinimum) {
  const struct {
    int Client;
    bool Dual;
    int Width;
  } cases[] = {{1000, false, 976}, {224, false, 200}, {223, false, 200}, {100, false, 200},
               {1000, true, 482}, {400, true, 200}, {224, true, 200}};
  for (const auto &c : cases) EXPECT_EQ(ViewWidth(c.Client, c.Dual), c.Width) << c.Client << " " << c.Dual;
  EXPECT_EQ(ViewHeight(700), 676);
  EXPECT_EQ(ViewHeight(150), 200);
}

TEST(PageLayout, PageWidthFollowsFitModeAndClamps) {
  const struct {
    TLayoutParams Params;
    double Ratio;
    int Width;
  } cases[] = {
      {{1000, 700, false, false, 0}, 1.5, 976},     // fit width
      {{1000, 700, false, true, 0}, 1.5, 450},      // fit page: 676 / 1.5 = 450.7, never rounded up
      {{1000, 700, false, true, 0}, 0.5, 976},      // fit page of a wide page: the width limits
      {{1000, 700, false, false, 640}, 1.5, 640},   // fixed width
      {{1000, 700, false, false, 9000}, 1.5, 9000}, // wider than one picture: drawn in tiles
      {{1000, 700, false, false, 40000}, 1.5, kMaxTiledWidth},  // clamped above
      {{1000, 700, false, true, 0}, 10.0, 200},     // clamped below
      {{1000, 700, true, false, 0}, 1.5, 482}};     // two pages share the width
  // The ratio is streamed with each failure because several cases share the same parameters.
  for (const auto &c : cases) EXPECT_EQ(LayoutPageWidth(c.Params, c.Ratio), c.Width) << c.Ratio;
}

// Three pages of different ratios, fitted to the page, must each have an extent of exactly 1 at
// every height from 400 to 1199. Any rounding that let page plus margin exceed the box by even one
// pixel would give an extent of 2 at some height.
TEST(PageLayout, FitPageNeverScrollsWhateverTheHeight) {
  for (int height = 400; height < 1200; ++height) {  // tall enough for the 200 px minimum width
    TScrollLayout layout;
    layout.Build({842.0 / 595, 1.5, 0.7}, {1000, height, false, true, 0});
    for (int i = 0; i < 3; ++i) ASSERT_EQ(layout.Extent(i), 1) << "height " << height << " page " << i;
  }
}

// At height 900 every page of ratio 1.4142 fits, so each page takes one scroll position. PageAt
// past the total answers the last page, 9.
TEST(PageLayout, PagesThatFitHaveExtentOneAndTheWheelMovesAPagePerNotch) {
  TScrollLayout layout;
  layout.Build(QList<double>(10, 1.4142), {1000, 900, false, true, 0});
  ASSERT_EQ(layout.Count(), 10);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(layout.Extent(i), 1);
    EXPECT_EQ(layout.Offset(i), i);
    EXPECT_EQ(layout.PageAt(i), i);
  }
  EXPECT_EQ(layout.Total(), 10);
  EXPECT_EQ(layout.PageAt(99), 9);
  // The bar's maximum is the total minus one. One wheel notch from a fitted page moves to the next
  // page's offset, so three notches pass pages 1, 2 and 3.
  const TScrollBarSetup bar = SetupFor(layout, 0, 900, 876);
  EXPECT_EQ(bar.Maximum, 9);  // one position per page
  EXPECT_TRUE(bar.Visible);
  int pos = 0;
  for (int notch = 1; notch <= 3; ++notch) {
    pos = WheelDownTarget(pos, layout.Offset(layout.PageAt(pos)), layout.Extent(layout.PageAt(pos)), bar.Maximum);
    EXPECT_EQ(layout.PageAt(pos), notch);
  }
}

TEST(PageLayout, TallPagesStopOnceAtTheBottomBeforeTheNextPage) {
  TScrollLayout layout;
  // Width 976, ratio 1.5: page 1464 px + 24 margin in a 700 px box: extent 789.
  layout.Build(QList<double>(3, 1.5), {1000, 700, false, false, 0});
  // The offset of page 2 is 2 * 789 = 1578, since pages follow each other with no gap.
  EXPECT_EQ(layout.Extent(0), 789);
  EXPECT_EQ(layout.Offset(2), 1578);
  const struct {
    int Position, Expected;
  } down[] = {{0, 90}, {700, 788}, {787, 788}, {788, 789}, {789, 879}};
  for (const auto &c : down) {
    const int page = layout.PageAt(c.Position);
    EXPECT_EQ(WheelDownTarget(c.Position, layout.Offset(page), layout.Extent(page), 5000), c.Expected) << c.Position;
  }
  const struct {
    int Position, Expected;
  } up[] = {{900, 810}, {850, 789}, {789, 788}, {50, 0}, {0, 0}};
  for (const auto &c : up)
    EXPECT_EQ(WheelUpTarget(c.Position, layout.Offset(layout.PageAt(c.Position))), c.Expected) << c.Position;
  EXPECT_EQ(WheelDownTarget(2300, 1578, 789, 2000), 2000);  // never past the end
}

// In pairs the page width is 482. Each pair takes the taller page's height. Here the pair with
// ratios 1.0 and 2.0 is 964 pixels, giving an extent of 964 + 24 - 700 + 1 = 289. The right-hand,
// odd page of each pair has an extent of 0. A pair that fits gets 1.
TEST(PageLayout, TwoPageViewGivesOddPagesNoExtentAndUsesTheTallerPage) {
  TScrollLayout layout;
  layout.Build({1.0, 2.0, 1.0, 1.0, 3.0}, {1000, 700, true, false, 0});
  // Width 482: pair (1.0, 2.0) is 964 px tall.
  EXPECT_EQ(layout.Extent(0), 964 + 24 - 700 + 1);
  EXPECT_EQ(layout.Extent(1), 0);
  EXPECT_EQ(layout.Extent(2), 482 + 24 - 700 + 1 > 0 ? 482 + 24 - 700 + 1 : 1);
  EXPECT_EQ(layout.Extent(3), 0);
  EXPECT_EQ(layout.Extent(4), 1446 + 24 - 700 + 1);
  EXPECT_EQ(layout.PageAt(layout.Offset(2)), 2);
  // A position past the total maps to page 4. Page 4 is the last even page and stands alone, so
  // odd pages are never the answer.
  EXPECT_EQ(layout.PageAt(layout.Total() + 50), 4);  // the last even page
}

// A page width in points times dpi / 72 gives 100 %. For example 612 points at 96 dpi gives 816
// pixels, and 25 % of 595 points gives 198.3, stored as 198. ZoomPercentFor(198 / 595, 96) is
// 24.96, which still returns 25, so the pair round-trips despite rounding.
TEST(Zoom, PercentAndPixelWidthAreInverse) {
  const struct {
    int Percent;
    double PageWidth, Dpi;
    int Pixels;
  } cases[] = {{100, 612, 96, 816}, {150, 612, 96, 1224}, {25, 595, 96, 198}, {400, 595, 144, 4760}};
  for (const auto &c : cases) {
    const int pixels = ZoomPixelWidth(c.Percent, c.PageWidth, c.Dpi);
    EXPECT_EQ(pixels, c.Pixels) << c.Percent;
    EXPECT_EQ(ZoomPercentFor(pixels / c.PageWidth, c.Dpi), c.Percent) << c.Percent;
  }
  EXPECT_EQ(ZoomPercentFor(0, 96), 0);
}

// On a 150 pixel slider, 25 % sits at y 140 and 1600 % at y 10, six doublings apart. So 200 %
// (three doublings) is at the midpoint 75, and 400 % is at 140 - 4 / 6 * 130 = 53.3, which gives
// 53. Values outside the range go to the ends in both directions.
TEST(Zoom, SliderIsLogarithmicFrom25To1600) {
  const int h = 150;
  const struct {
    int Zoom, Y;
  } cases[] = {{25, 140}, {200, 75}, {1600, 10}, {10, 140}, {5000, 10}, {400, 53}};
  for (const auto &c : cases) EXPECT_EQ(SliderKnobY(c.Zoom, h), c.Y) << c.Zoom;
  EXPECT_EQ(SliderZoomAt(140, h), 25);
  EXPECT_EQ(SliderZoomAt(75, h), 200);
  EXPECT_EQ(SliderZoomAt(10, h), 1600);
  EXPECT_EQ(SliderZoomAt(-40, h), 1600);
  EXPECT_EQ(SliderZoomAt(200, h), 25);
}
