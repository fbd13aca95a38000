// The geometry of the drawing and placing tools without a window: markup
// shapes from selection rectangles, hitting shapes, fitting a picture into
// a rubber band, resizing from a corner, wheel scaling near the page edge,
// and the picture cache's verdict on unreadable and oversized files.

#include "TestSupport.h"
#include "uLang.h"
#include "uFormat.h"
#include "uShapeTools.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>

using namespace korvane::test;

namespace {

// A BMP header that claims width x height pixels and holds no pixels.
QByteArray BmpHeaderOnly(int width, int height) {
  QByteArray b(54, '\0');
  const auto put32 = [&b](int at, quint32 v) {
    for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF);
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, 54);
  put32(10, 54);
  put32(14, 40);
  put32(18, quint32(width));
  put32(22, quint32(height));
  b[26] = 1;
  b[28] = 24;
  return b;
}

TEST(ShapeToolsMarkup, EachKindLiesOnTheSelectedWordAndSkipsEmptyRectangles) {
  TDrawSettings s;
  const QList<TRectF> rects = {TRectF{100, 700, 160, 720}, TRectF{100, 650, 100, 670}};  // the second has no width
  const struct {
    TMarkupKind Kind;
    TPdfShapeKind Shape;
    TPointF P0, P1;
    double Width;
    bool Highlight;
  } cases[] = {
      {mkHighlight, skRect, {100, 700 - 2.4f}, {160, 720 + 2.4f}, 1.0, true},
      {mkUnderline, skLine, {100, 700}, {160, 700}, 1.4, false},
      {mkStrikeOut, skLine, {100, 710}, {160, 710}, 1.4, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(int(c.Kind));
    const QList<TPdfShapeItem> shapes = MarkupShapes(3, rects, c.Kind, s);
    ASSERT_EQ(shapes.size(), 1);
    const TPdfShapeItem &m = shapes[0];
    EXPECT_EQ(m.PageIndex, 3);
    EXPECT_EQ(m.Kind, c.Shape);
    EXPECT_EQ(m.Highlight, c.Highlight);
    EXPECT_NEAR(m.LineWidth, c.Width, 1e-6);
    EXPECT_NEAR(m.Points[0].X, c.P0.X, 1e-3);
    EXPECT_NEAR(m.Points[0].Y, c.P0.Y, 1e-3);
    EXPECT_NEAR(m.Points[1].X, c.P1.X, 1e-3);
    EXPECT_NEAR(m.Points[1].Y, c.P1.Y, 1e-3);
    EXPECT_EQ(m.StrokeColor, c.Highlight ? s.MarkHigh : s.MarkLine);
    EXPECT_EQ(m.FillColor, c.Highlight ? s.MarkHigh : kNoColor);
  }
  // A thin line of text still gets a visible line.
  EXPECT_NEAR(MarkupShapes(0, {TRectF{0, 0, 10, 5}}, mkUnderline, s)[0].LineWidth, 0.8, 1e-6);
}

TEST(ShapeToolsHit, LinesAndStrokesAreHitNearTheirSegmentsOnly) {
  TPdfShapeItem line;
  line.Kind = skLine;
  line.Points = {TPointF{0, 0}, TPointF{100, 100}};
  EXPECT_TRUE(ShapeHit(line, TPointF{50, 52}, 3));
  EXPECT_FALSE(ShapeHit(line, TPointF{90, 10}, 3)) << "inside the bounding box, far from the line";
  EXPECT_FALSE(ShapeHit(line, TPointF{104, 104}, 3)) << "beyond the end";
  TPdfShapeItem pencil = line;
  pencil.Kind = skPencil;
  pencil.Points = {TPointF{0, 0}, TPointF{100, 0}, TPointF{100, 100}};
  EXPECT_TRUE(ShapeHit(pencil, TPointF{102, 50}, 3));
  EXPECT_FALSE(ShapeHit(pencil, TPointF{50, 50}, 3));
  TPdfShapeItem rect = line;
  rect.Kind = skRect;
  EXPECT_TRUE(ShapeHit(rect, TPointF{90, 10}, 3));
  TPdfShapeItem wide = line;
  wide.LineWidth = 8;
  EXPECT_TRUE(ShapeHit(wide, TPointF{50, 57}, 3)) << "a wide line is hit within its width";
}

TEST(ShapeToolsPlacement, PictureFitsTheBandCentredAndStaysOnThePage) {
  const QSize page(600, 800);
  const struct {
    QSize Picture;
    QRect Band, Expected;
  } cases[] = {
      {{400, 100}, {100, 100, 100, 100}, {100, 137, 100, 25}},  // fills the width, centred vertically
      {{100, 400}, {100, 100, 100, 100}, {137, 100, 25, 100}},  // fills the height
      {{200, 200}, {550, 750, 100, 100}, {500, 700, 100, 100}},  // shifted back inside
  };
  for (const auto &c : cases) EXPECT_EQ(FitIntoBand(c.Picture, c.Band, page), c.Expected);
  EXPECT_TRUE(FitIntoBand({0, 10}, {0, 0, 50, 50}, page).isEmpty());
}

TEST(ShapeToolsPlacement, CornerResizeKeepsTheRatioWithinLimits) {
  const QSize picture(200, 100), page(600, 800);
  const QPoint anchor(100, 100);
  const struct {
    QPoint Mouse;
    QRect Expected;
  } cases[] = {
      {{150, 200}, {100, 100, 200, 100}},  // the height decides
      {{400, 120}, {100, 100, 300, 150}},  // the width decides
      {{105, 103}, {100, 100, 32, 16}},    // at least 16 px on each side
      {{0, 0}, {0, 50, 100, 50}},          // toward the top-left, limited by the room to the left
      {{900, 150}, {100, 100, 500, 250}},  // at most the room to the right page edge
  };
  for (const auto &c : cases) EXPECT_EQ(ResizeFromAnchor(picture, anchor, c.Mouse, page), c.Expected) << c.Mouse.x();
}

TEST(ShapeToolsPlacement, WheelScalingNearTheEdgeKeepsThePictureOnThePage) {
  const QSize page(600, 800);
  QRect r(500, 10, 100, 50);
  r = ScaleAboutCentre(r, true, page);
  EXPECT_EQ(r.size(), QSize(110, 55));
  EXPECT_LE(r.right() + 1, 600);
  EXPECT_GE(r.top(), 0);
  for (int i = 0; i < 40; ++i) r = ScaleAboutCentre(r, true, page);
  EXPECT_EQ(r.width(), 600) << "never wider than the page";
  EXPECT_EQ(r.left(), 0);
  QRect small(10, 10, 20, 20);
  for (int i = 0; i < 10; ++i) small = ScaleAboutCentre(small, false, page);
  EXPECT_EQ(small.size(), QSize(16, 16)) << "each half at least 8 px";
  EXPECT_EQ(CornerAt(QRect(100, 100, 50, 50), QPoint(95, 95)), 1);
  EXPECT_EQ(CornerAt(QRect(100, 100, 50, 50), QPoint(156, 156)), 3);
  EXPECT_EQ(CornerAt(QRect(100, 100, 50, 50), QPoint(125, 125)), 0);
}

TEST(ShapeToolsPictures, UnreadableAndOversizedPicturesAreRefusedWithTheirMessage) {
  if (!qApp) {
    static int argc = 1;
    static char name[] = "test";
    static char *argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
  }
  const QString folder = NewTempDir();
  const QString broken = folder + QStringLiteral("/broken.png"), huge = folder + QStringLiteral("/huge.bmp"),
                good = folder + QStringLiteral("/good.png");
  WriteAll(broken, "not a picture at all");
  WriteAll(huge, BmpHeaderOnly(20000, 6000));  // 120 megapixels
  QImage small(30, 20, QImage::Format_RGB32);
  small.fill(Qt::red);
  ASSERT_TRUE(small.save(good));
  TStampPictures pictures;
  QString error;
  EXPECT_TRUE(pictures.Load(broken, error).isNull());
  EXPECT_EQ(error, Format(MsgText(msg::kImageUnreadable), {QStringLiteral("broken.png")}));
  EXPECT_TRUE(pictures.Load(huge, error).isNull());
  EXPECT_EQ(error, Format(MsgText(kMsgImageTooLarge), {QStringLiteral("huge.bmp")}));
  EXPECT_EQ(pictures.Load(good, error).size(), QSize(30, 20));
  EXPECT_TRUE(error.isEmpty());
}

}  // namespace
