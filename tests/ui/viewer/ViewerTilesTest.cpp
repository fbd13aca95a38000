// Zoom up to 1600 %: a page wider than one picture is drawn from tiles the
// engine renders as they come into view. What the window shows must be the
// page as the engine renders it whole, marks must stay on their page
// points, and the tiles kept must stay within their bound.

#include "ViewerWindowFixture.h"
#include "uViewerFrame.h"
#include "uPageScroller.h"

#include "uPageLayout.h"
#include "uPageTiles.h"
#include "uAreaCommands.h"
#include "uRedactBar.h"
#include "uViewerWidgets.h"

#include <QLineEdit>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace korvane::test {
namespace {

// ---- The cache and the tile grid ---------------------------------------------------------------

QImage TileOf(QRgb colour) {
  QImage tile(kTileSide, kTileSide, QImage::Format_RGB32);
  tile.fill(colour);
  return tile;
}

TEST(PageTiles, TheCacheDropsTheLeastRecentlyUsedAndKeepsItsBound) {
  const qint64 tileBytes = TileOf(0).sizeInBytes();
  TTileCache cache(3 * tileBytes + tileBytes / 2);
  const TTiledPage page{QStringLiteral("a.pdf"), 0, 0, QSize(4000, 5000)};
  for (int i = 0; i < 3; ++i) cache.Insert(page, QPoint(i, 0), TileOf(qRgb(i, 0, 0)));
  ASSERT_NE(cache.Find(page, QPoint(0, 0)), nullptr);  // now the most recent
  cache.Insert(page, QPoint(3, 0), TileOf(qRgb(3, 0, 0)));
  EXPECT_EQ(cache.Count(), 3);
  EXPECT_LE(cache.Bytes(), cache.MaxBytes());
  EXPECT_EQ(cache.Find(page, QPoint(1, 0)), nullptr) << "the least recently used went";
  ASSERT_NE(cache.Find(page, QPoint(0, 0)), nullptr);
  EXPECT_EQ(cache.Find(page, QPoint(0, 0))->pixel(0, 0), qRgb(0, 0, 0));
  // The same tile of another zoom, rotation or page is another tile.
  TTiledPage other = page;
  other.Pixels = QSize(4100, 5125);
  EXPECT_EQ(cache.Find(other, QPoint(0, 0)), nullptr);
  other = page;
  other.Rotation = 90;
  EXPECT_EQ(cache.Find(other, QPoint(0, 0)), nullptr);
  // A tile larger than the whole bound is drawn but never kept.
  const qint64 before = cache.Bytes();
  cache.Insert(page, QPoint(9, 9), QImage(4 * kTileSide, kTileSide, QImage::Format_RGB32));
  EXPECT_EQ(cache.Bytes(), before);
  EXPECT_EQ(cache.Find(page, QPoint(9, 9)), nullptr);
}

TEST(PageTiles, TilesCoverThePartAskedForAndEndAtThePage) {
  const QSize page(1300, 700);
  const struct {
    const char *Name;
    QRect Part;
    QList<QPoint> Tiles;
  } cases[] = {
      {"one pixel", {0, 0, 1, 1}, {{0, 0}}},
      {"across a corner", {500, 500, 30, 30}, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
      {"the last column", {1290, 10, 50, 10}, {{2, 0}}},
      {"beside the page", {1400, 0, 100, 100}, {}},
  };
  for (const auto &c : cases) EXPECT_EQ(TilesIn(page, c.Part), c.Tiles) << c.Name;
  EXPECT_EQ(TileRect(page, QPoint(2, 1)), QRect(1024, 512, 276, 188));
}

// ---- The engine's tiles ------------------------------------------------------------------------

// The largest difference of one channel between two pictures of a size.
int LargestDifference(const QImage &a, const QImage &b) {
  int worst = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                        std::abs(qBlue(p) - qBlue(q))});
    }
  return worst;
}

// A tile is the same region of the whole rendering: page content, a turned
// page and the highlight of form fields, which is blended in by the program
// itself, at the page's edges and inside.
TEST(PageTiles, ARegionRendersAsTheSameRegionOfTheWholePage) {
  const QString folder = NewTempDir();
  const QString detailed = folder + QStringLiteral("/detailed.pdf"), form = folder + QStringLiteral("/form.pdf");
  WriteAll(detailed, BuildDetailedPagePdf(300, 200));
  WriteAll(form, BuildFilledFormPdf());
  const struct {
    const char *Name;
    QString File;
    QSize Pixels;
    int Rotation;
    QRect Region;
  } cases[] = {
      {"inside", detailed, {1500, 1000}, 0, {600, 300, 512, 512}},
      {"the top left corner", detailed, {1500, 1000}, 0, {0, 0, 300, 200}},
      {"cut at the bottom right", detailed, {1500, 1000}, 0, {1024, 512, 476, 488}},
      {"a turned page", detailed, {1000, 1500}, 90, {200, 700, 512, 512}},
      {"over a highlighted field", form, {1200, 1600}, 0, {100, 250, 700, 300}},
      {"beside the highlighted field", form, {1200, 1600}, 0, {0, 0, 50, 50}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TPdfDocument doc(c.File, QString());
    if (doc.HasForm()) doc.SetFieldHighlight(0xFEE7E1, 200);
    QImage whole, region;
    doc.RenderPage(0, whole, c.Pixels.width(), c.Pixels.height(), c.Rotation);
    doc.RenderPageRegion(0, region, c.Pixels, c.Region, c.Rotation);
    ASSERT_EQ(region.size(), c.Region.size());
    const QImage crop = whole.copy(c.Region);
    EXPECT_LE(LargestDifference(region, crop), 2);
  }
}

// ---- The window at 1600 % ----------------------------------------------------------------------

class ViewerTilesTest : public TViewerWindowTest {
protected:
  // The page area as it is on the screen.
  QImage Shown() const { return Viewer->PageView()->PageArea()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  QScrollBar *Sideways() const {
    for (QScrollBar *bar : Viewer->PageView()->PageArea()->parentWidget()->findChildren<QScrollBar *>(Qt::FindDirectChildrenOnly))
      if (bar->orientation() == Qt::Horizontal) return bar;
    return nullptr;
  }
  // Scrolls so that pixel point of the page image comes near the top left
  // corner of the page area.
  void ScrollTo(QPoint point) {
    QScrollBar *bar = Viewer->PageView()->VerticalScrollBar();
    bar->setValue(RowScrollPosition(Viewer->PageView()->Layout(), Viewer->PageView()->PageIndex(), point.y(), bar->maximum()));
    Sideways()->setValue(std::clamp(point.x(), 0, Sideways()->maximum()));
    QApplication::processEvents();
  }
  // Sets the zoom and lets the page sizes of a new document be read (the
  // scroll bar waits for them).
  void ZoomTo(int percent) {
    Viewer->PageView()->Scroller()->SetZoom(percent);
    QApplication::processEvents();
  }
  // The part of the page image the page area shows, without the frame.
  QRect VisibleImagePart() const {
    const QRect image(Viewer->PageView()->ImagePos(), PixelSize(Viewer->PageView()->View()));
    return image.adjusted(1, 1, -1, -1).intersected(Viewer->PageView()->PageArea()->rect()).translated(-Viewer->PageView()->ImagePos());
  }
  void Wheel(int angle, Qt::KeyboardModifiers mods) {
    const QPointF at(60, 60);
    QWheelEvent wheel(at, Viewer->PageView()->PageArea()->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(Viewer->PageView()->PageArea(), &wheel);
  }
  // The page rectangle (points) of the pure black pixels of part of the
  // page area's picture.
  std::optional<QRectF> BlackOnPage(const QImage &area, QPoint imagePos) const {
    QRect black;
    for (int y = 0; y < area.height(); ++y)
      for (int x = 0; x < area.width(); ++x)
        if ((area.pixel(x, y) & 0xFFFFFF) == 0) black |= QRect(x, y, 1, 1);
    if (black.isEmpty()) return std::nullopt;
    black.translate(-imagePos);
    const TPointF a = ScreenToPage(Viewer->PageView()->View(), black.left(), black.top());
    const TPointF b = ScreenToPage(Viewer->PageView()->View(), black.right() + 1, black.bottom() + 1);
    return QRectF(QPointF(a.X, a.Y), QPointF(b.X, b.Y)).normalized();
  }
};

TEST_F(ViewerTilesTest, AtTheHighestZoomTheShownPixelsAreTheEnginesPage) {
  // Small enough for the whole page to be rendered once for comparison,
  // wide enough at 1600 % to be drawn in tiles.
  const QString file = OpenNew(QStringLiteral("detailed.pdf"), BuildDetailedPagePdf(200, 120));
  ZoomTo(1600);
  ASSERT_EQ(Viewer->PageView()->ZoomPercent(), 1600);
  ASSERT_TRUE(Viewer->PageView()->Renderer().Tiled());
  const QSize pixels = PixelSize(Viewer->PageView()->View());
  QImage whole;
  TPdfDocument(file, QString()).RenderPage(0, whole, pixels.width(), pixels.height(), 0);
  const QPoint places[] = {{0, 0}, {pixels.width() / 2 - 300, pixels.height() / 2 - 200},
                           {pixels.width(), pixels.height()}};
  for (const QPoint &place : places) {
    SCOPED_TRACE(testing::Message() << place.x() << "," << place.y());
    ScrollTo(place);
    const QImage area = Shown();
    const QRect part = VisibleImagePart();
    ASSERT_GT(part.width(), 200);
    ASSERT_GT(part.height(), 200);
    const QImage expected = whole.copy(part);
    EXPECT_NE(expected, QImage(expected.size(), QImage::Format_RGB32)) << "some of the page in view";
    EXPECT_LE(LargestDifference(area.copy(part.translated(Viewer->PageView()->ImagePos())), expected), 2);
  }
  EXPECT_LE(Viewer->PageView()->Renderer().Tiles().Cache().Bytes(), Viewer->PageView()->Renderer().Tiles().Cache().MaxBytes());
}

// In two-page view the right page is drawn from tiles of its own, beside
// the left one.
TEST_F(ViewerTilesTest, TheRightPageOfAPairIsTiledBesideTheLeftOne) {
  const QString file = OpenNew(QStringLiteral("pair.pdf"), BuildDetailedPagePdf(200, 120, 2));
  Viewer->PageView()->Scroller()->ToggleTwoPage();
  ZoomTo(1600);
  ASSERT_TRUE(Viewer->PageView()->Renderer().Tiled());
  ASSERT_TRUE(Viewer->PageView()->Renderer().HasSecond());
  const QSize pixels = PixelSize(Viewer->PageView()->View());
  EXPECT_EQ(Viewer->PageView()->Renderer().ComposedSize(), QSize(2 * pixels.width() + kPageMargin, pixels.height()));
  QImage right;
  TPdfDocument(file, QString()).RenderPage(1, right, pixels.width(), pixels.height(), 0);
  // The gap between the pages at the left edge of the page area.
  ScrollTo(QPoint(pixels.width() - 100, pixels.height() / 2));
  const QImage area = Shown();
  const QPoint rightAt = Viewer->PageView()->ImagePos() + QPoint(pixels.width() + kPageMargin, 0);
  const QRect part = QRect(rightAt, pixels).adjusted(1, 1, -1, -1).intersected(Viewer->PageView()->PageArea()->rect());
  ASSERT_GT(part.width(), 200);
  EXPECT_LE(LargestDifference(area.copy(part), right.copy(part.translated(-rightAt))), 2);
  EXPECT_EQ(area.pixel(rightAt.x() - kPageMargin / 2, part.center().y()), qRgb(255, 255, 255)) << "the gap";
}

TEST_F(ViewerTilesTest, ARedactionAreaLandsOnTheSamePagePointAt1600AsAt100Percent) {
  const double w = 595, h = 842;
  Viewer->resize(1600, 1000);  // the whole word in view at 1600 %
  QApplication::processEvents();
  OpenNew(QStringLiteral("detailed.pdf"), BuildDetailedPagePdf(w, h));
  PressMode(mdRedact);
  Viewer->AreaCommands()->RedactBar()->FindEdit()->setText(QStringLiteral("Needle"));
  ASSERT_EQ(Viewer->AreaCommands()->RedactBar()->FindAndRedact(), 1);
  ZoomTo(100);
  ASSERT_FALSE(Viewer->PageView()->Renderer().Tiled());
  QApplication::processEvents();
  ScrollTo(PageToScreen(Viewer->PageView()->View(), 0.5 * w, 0.45 * h));
  const std::optional<QRectF> at100 = BlackOnPage(Shown(), Viewer->PageView()->ImagePos());
  ASSERT_TRUE(at100);
  ZoomTo(1600);
  ASSERT_TRUE(Viewer->PageView()->Renderer().Tiled());
  ScrollTo(PageToScreen(Viewer->PageView()->View(), 0.6 * w, 0.4 * h + 20) - QPoint(100, 100));
  const std::optional<QRectF> at1600 = BlackOnPage(Shown(), Viewer->PageView()->ImagePos());
  ASSERT_TRUE(at1600) << "the area is drawn over the tiles";
  // The area is drawn a pixel larger on every side and its corners are
  // whole pixels: at 100 % (0.75 point a pixel) its edges move by up to
  // two pixels, its centre by less than one.
  EXPECT_NEAR(at1600->center().x(), at100->center().x(), 0.75);
  EXPECT_NEAR(at1600->center().y(), at100->center().y(), 0.75);
  EXPECT_NEAR(at1600->width(), at100->width(), 3);
  EXPECT_NEAR(at1600->height(), at100->height(), 3);
  EXPECT_GT(at1600->width(), 20) << "the whole word";
}

TEST_F(ViewerTilesTest, ScrollingAWholePageKeepsTheTilesWithinTheirBound) {
  OpenNew(QStringLiteral("square.pdf"), BuildDetailedPagePdf(300, 300));
  ZoomTo(1600);
  ASSERT_TRUE(Viewer->PageView()->Renderer().Tiled());
  const QSize pixels = PixelSize(Viewer->PageView()->View());
  const TTileCache &cache = Viewer->PageView()->Renderer().Tiles().Cache();
  const qint64 pageBytes = qint64(pixels.width()) * pixels.height() * 4;
  ASSERT_GT(pageBytes, 2 * cache.MaxBytes()) << "the page does not fit the bound";
  QScrollBar *down = Viewer->PageView()->VerticalScrollBar();
  const int top = Viewer->PageView()->Layout().Offset(0), bottom = top + Viewer->PageView()->Layout().Extent(0) - 1;
  int screens = 0;
  qint64 largest = 0;
  for (int y = top;; y = std::min(y + Viewer->PageView()->PageArea()->height(), bottom)) {
    down->setValue(y);
    for (int x = 0;; x = std::min(x + Viewer->PageView()->PageArea()->width(), Sideways()->maximum())) {
      Sideways()->setValue(x);
      Viewer->PageView()->PageArea()->repaint();
      ++screens;
      largest = std::max(largest, cache.Bytes());
      ASSERT_LE(cache.Bytes(), cache.MaxBytes()) << "at " << x << "," << y;
      if (x == Sideways()->maximum()) break;
    }
    if (y == bottom) break;
  }
  EXPECT_EQ(Viewer->PageView()->PageIndex(), 0);
  const int tiles = int(TilesIn(pixels, QRect(QPoint(0, 0), pixels)).size());
  EXPECT_GE(Viewer->PageView()->Renderer().Tiles().Rendered(), tiles) << "every tile was drawn; screens: " << screens;
  EXPECT_GT(largest, 0);
}

TEST_F(ViewerTilesTest, EveryZoomInputReaches1600AndStopsThere) {
  OpenNew(QStringLiteral("detailed.pdf"), BuildDetailedPagePdf(595, 842));
  const auto typeZoom = [this](const QString &text) {
    Viewer->PageView()->Scroller()->ZoomEdit()->setFocus();
    Viewer->PageView()->Scroller()->ZoomEdit()->setText(text);
    QTest::keyClick(Viewer->PageView()->Scroller()->ZoomEdit(), Qt::Key_Return);
  };
  const auto repeat = [](int times, const std::function<void()> &step) {
    for (int i = 0; i < times; ++i) step();
  };
  const struct {
    const char *Name;
    std::function<void()> Zoom;
  } inputs[] = {
      {"the zoom box", [&] { typeZoom(QStringLiteral("2500 %")); }},
      {"the slider's top", [this] {
         Viewer->PageView()->Scroller()->ZoomIn();  // shows the box
         for (QWidget *w : Viewer->PageView()->Scroller()->ZoomBox()->findChildren<QWidget *>())
           if (auto *slider = dynamic_cast<TZoomSlider *>(w)) QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(5, 0));
       }},
      {"Ctrl with the wheel", [&] { repeat(20, [this] { Wheel(120, Qt::ControlModifier); }); }},
      {"the zoom key", [&] { repeat(14, [this] { QTest::keyClick(Viewer->PageView()->PageArea(), Qt::Key_Plus); }); }},
      {"the zoom tile", [&] {
         repeat(14, [this] { QTest::mouseClick(Viewer->Frame()->SideTiles()[4]->Panel(), Qt::LeftButton, {}, QPoint(5, 5)); });
       }},
      {"a destination's zoom", [this] {
         TPdfDestView dest;
         dest.Zoom = 25;  // 2500 %
         Viewer->PageView()->GoToDestination(0, dest);
       }},
  };
  for (const auto &input : inputs) {
    SCOPED_TRACE(input.Name);
    Viewer->PageView()->Scroller()->SetZoom(100);
    input.Zoom();
    EXPECT_EQ(Viewer->PageView()->ZoomPercent(), 1600);
    input.Zoom();  // once more at the top
    EXPECT_EQ(Viewer->PageView()->ZoomPercent(), 1600);
    EXPECT_TRUE(Viewer->PageView()->Renderer().Tiled());
    // The scroll bars cover the page at that size.
    const QSize pixels = PixelSize(Viewer->PageView()->View());
    EXPECT_EQ(pixels.width(), ZoomPixelWidth(1600, 595, Viewer->logicalDpiX()));
    EXPECT_EQ(Sideways()->maximum(), pixels.width() + 2 * kPageMargin - Viewer->PageView()->PageArea()->width());
    // (The layout takes the height from the ratio, the picture from the scale.)
    EXPECT_NEAR(Viewer->PageView()->Layout().Extent(0), pixels.height() + 2 * kPageMargin - Viewer->PageView()->PageArea()->height() + 1, 1);
  }
}

// A page too wide even for tiles at 1600 % stops at the widest tiled page;
// the zoom shown is the one in effect.
TEST_F(ViewerTilesTest, APageTooWideForTheHighestZoomShowsTheZoomInEffect) {
  OpenNew(QStringLiteral("banner.pdf"), BuildDetailedPagePdf(2500, 400));
  ZoomTo(1600);
  EXPECT_EQ(Viewer->PageView()->Navigator().PageWidth(), kMaxTiledWidth);
  EXPECT_EQ(Viewer->PageView()->ZoomPercent(), ZoomPercentFor(double(kMaxTiledWidth) / 2500, Viewer->logicalDpiX()));
  EXPECT_LT(Viewer->PageView()->ZoomPercent(), 1600);
}

}  // namespace
}  // namespace korvane::test
