// Pictures becoming pages, stamps and placed images, and vector shapes,
// written through the real engine and checked by rendering, by the engine's
// object queries and by qpdf.

#include "PdfFixtures.h"
#include "TestSupport.h"
#include "WriterChecks.h"
#include "uPdfImages.h"
#include "uPdfiumEngine.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

using namespace korvane::test;

namespace {

// Each call makes a fresh folder, so outputs of the same name never overwrite each other.
QString OutPath(const QString &name) { return NewTempDir(QStringLiteral("out")) + "/" + name; }

// Each page gets a small text drawn with /F1, and pageExtra is added to every page dictionary, for
// example a /Rotate entry.
QString BlankPdf(int pages = 1, const QByteArray &pageExtra = {}) {
  TFixtureDoc doc(pages);
  for (int i = 0; i < pages; ++i) doc.SetPage(i, "BT /F1 12 Tf 72 72 Td (Page) Tj ET", pageExtra);
  return WriteFixture(QStringLiteral("blank.pdf"), doc.Finish());
}

// Each edge and each size may differ by up to 0.05 points, enough to absorb float rounding in the
// engine's bounds.
void ExpectRectNear(const QRectF &actual, const QRectF &expected) {
  EXPECT_NEAR(actual.left(), expected.left(), 0.05);
  EXPECT_NEAR(actual.top(), expected.top(), 0.05);
  EXPECT_NEAR(actual.width(), expected.width(), 0.05);
  EXPECT_NEAR(actual.height(), expected.height(), 0.05);
}

}  // namespace

TEST(ImagesToPdf, JpegIsEmbeddedByteForByte) {
  // Upper-case extension: the comparison ignores case.
  const QByteArray jpeg = JpegBytes(PhotoLikeImage(400, 300, 1), 85);
  const QString path = NewTempDir() + "/photo.JPG";
  WriteAll(path, jpeg);
  const QString out = OutPath(QStringLiteral("photo.pdf"));
  ImagesToPdf({path}, out);
  // The output containing the exact input bytes shows the JPEG was embedded without being
  // re-encoded.
  EXPECT_TRUE(ReadAll(out).contains(jpeg));
  EXPECT_TRUE(QpdfCheckPasses(out));
  ASSERT_EQ(ImagePixelSizes(out, 0), QList<QSize>{QSize(400, 300)});

  // A PNG named like a JPEG is re-encoded and still makes its page.
  const QString misnamed = NewTempDir() + "/png.jpg";
  TwoColourImage(40, 30, Qt::red, Qt::blue).save(misnamed, "PNG");
  ImagesToPdf({misnamed}, out);
  EXPECT_EQ(ImagePixelSizes(out, 0), QList<QSize>{QSize(40, 30)});
  EXPECT_TRUE(QpdfCheckPasses(out));
}

TEST(ImagesToPdf, PagesAndPlacementFollowTheImageSize) {
  struct TCase {
    QSize Pixels;
    TSizeF Page;  // requested; zero = automatic
    QSizeF ExpectedPage;
    QRectF ExpectedImage;
  };
  // An automatic page is landscape 842 x 595 for a wide picture, and the picture is fitted and
  // centred: 300 x 200 scales to 842 x 561.33, placed (595 - 561.33) / 2 = 16.83 up. A requested
  // 200 x 200 gives 200 x 133.33 at 33.33. A zero in either requested dimension falls back to
  // automatic, as the last case shows.
  const TCase cases[] = {
      {{300, 200}, {}, {842, 595}, {0, 16.8333, 842, 561.3333}},
      {{300, 200}, {200, 200}, {200, 200}, {0, 33.3333, 200, 133.3333}},
      {{200, 300}, {}, {595, 842}, {16.8333, 0, 561.3333, 842}},
      {{300, 200}, {0, 500}, {842, 595}, {0, 16.8333, 842, 561.3333}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Pixels.width());
    const QString png = WriteImageFile(QStringLiteral("p.png"), TwoColourImage(c.Pixels.width(), c.Pixels.height(),
                                                                                 Qt::red, Qt::blue));
    const QString out = OutPath(QStringLiteral("p.pdf"));
    ImagesToPdf({png}, out, {c.Page});
    TPdfDocument doc(out, QString());
    EXPECT_EQ(doc.PageCount(), 1);
    EXPECT_FLOAT_EQ(doc.PageSize(0).Width, float(c.ExpectedPage.width()));
    EXPECT_FLOAT_EQ(doc.PageSize(0).Height, float(c.ExpectedPage.height()));
    const QList<QRectF> images = ObjectBounds(out, 0, FPDF_PAGEOBJ_IMAGE);
    ASSERT_EQ(images.size(), 1);
    ExpectRectNear(images[0], c.ExpectedImage);
    EXPECT_TRUE(QpdfCheckPasses(out));
  }
}

TEST(ImagesToPdf, TransparentPngLandsOnWhite) {
  QImage picture(200, 100, QImage::Format_ARGB32);
  picture.fill(Qt::transparent);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 200; ++x) picture.setPixel(x, y, qRgba(255, 0, 0, 255));
  const QString out = OutPath(QStringLiteral("alpha.pdf"));
  ImagesToPdf({WriteImageFile(QStringLiteral("alpha.png"), picture)}, out);
  // 200 x 100 fits as 842 x 421, with its top at row (595 - 421) / 2 = 87. Row 150 lies in the red
  // half (87..297.5) and row 450 lies in the transparent half (297.5..508).
  const QImage page = RenderPage(out, 0);
  // 842 x 421 image centred on 842 x 595: top half red, bottom half white (not black).
  EXPECT_TRUE(IsNear(page.pixel(421, 150), Qt::red)) << std::hex << page.pixel(421, 150);
  EXPECT_TRUE(IsNear(page.pixel(421, 450), Qt::white)) << std::hex << page.pixel(421, 450);
  EXPECT_EQ(ImagePixelSizes(out, 0), QList<QSize>{QSize(200, 100)});
  EXPECT_TRUE(QpdfCheckPasses(out));
}

TEST(ImagesToPdf, TurnedPhotoStandsUprightAndKeepsItsBytes) {
  // Stored 200 x 100, left half red, right half blue; orientation 6 means
  // "turn a quarter clockwise to view": upright it is 100 x 200 with red on top.
  QImage stored(200, 100, QImage::Format_RGB32);
  stored.fill(Qt::blue);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) stored.setPixel(x, y, qRgb(255, 0, 0));
  // Upright, the 100 x 200 picture fits a 595 x 842 page at scale min(5.95, 4.21) = 4.21, giving
  // 421 x 842 centred across x 87..508. So x 297 is inside it, row 200 is in the red upper half
  // and row 640 is in the blue lower half.
  const QByteArray jpeg = WithExifOrientation(JpegBytes(stored, 95), 6);
  const QString path = NewTempDir() + "/turned.jpg";
  WriteAll(path, jpeg);
  const QString out = OutPath(QStringLiteral("turned.pdf"));
  ImagesToPdf({path}, out);
  // The orientation is carried by the placement, not by turning the pixels, so the original bytes
  // are still embedded.
  EXPECT_TRUE(ReadAll(out).contains(jpeg));
  TPdfDocument doc(out, QString());
  EXPECT_FLOAT_EQ(doc.PageSize(0).Width, 595);  // upright the photo is tall: portrait page
  const QImage page = RenderPage(out, 0);
  EXPECT_TRUE(IsNear(page.pixel(297, 200), Qt::red)) << std::hex << page.pixel(297, 200);
  EXPECT_TRUE(IsNear(page.pixel(297, 640), Qt::blue)) << std::hex << page.pixel(297, 640);
  EXPECT_TRUE(QpdfCheckPasses(out));
}

TEST(ImagesToPdf, PictureToBoxCoversTheBoxForEveryOrientation) {
  const QRectF box(10, 20, 100, 50);
  for (int t = 0; t < 8; ++t) {
    // Each of the eight transformations must map the unit square exactly onto the box, whatever
    // the turn or mirror.
    const QTransform m = PictureToBox(QImageIOHandler::Transformations(t), box);
    EXPECT_EQ(m.mapRect(QRectF(0, 0, 1, 1)), box) << t;
  }
  // Mirror: the stored left edge lands on the right.
  EXPECT_EQ(PictureToBox(QImageIOHandler::TransformationMirror, box).map(QPointF(0, 0)), QPointF(110, 20));
  // A quarter turn clockwise: the stored top-left corner lands top-right.
  EXPECT_EQ(PictureToBox(QImageIOHandler::TransformationRotate90, box).map(QPointF(0, 1)), QPointF(110, 70));
}

TEST(ImagesToPdf, BrokenImagesGiveAClearErrorAndNoFile) {
  const QString dir = NewTempDir();
  WriteAll(dir + "/broken.png", QByteArray("\x89PNG\r\n\x1a\n this is not a picture", 30));
  WriteAll(dir + "/broken.jpg", QByteArray("\xFF\xD8\xFF garbage", 12));
  const QString out = dir + "/out.pdf";
  // When every picture fails, the error names the first broken file and no output is left behind.
  EXPECT_EQ(ErrorOf([&] { ImagesToPdf({dir + "/broken.png", dir + "/broken.jpg"}, out); }),
            QStringLiteral("Ani jeden z vybraných obrázků se nepodařilo načíst. Soubor broken.png není obrázek."));
  EXPECT_FALSE(QFileInfo::exists(out));
  // A stamp with a broken picture gives only the file's own message.
  EXPECT_EQ(ErrorOf([&] { StampImageToPdf(BlankPdf(), out, dir + "/broken.jpg", {}, spCenter, 30); }),
            QStringLiteral("Soubor broken.jpg není obrázek."));
  EXPECT_FALSE(QFileInfo::exists(out));
  // One good picture among broken ones still makes its page.
  const QString good = WriteImageFile(QStringLiteral("good.png"), TwoColourImage(20, 10, Qt::red, Qt::blue));
  ImagesToPdf({dir + "/broken.png", good}, out);
  EXPECT_EQ(TPdfDocument(out, QString()).PageCount(), 1);
  EXPECT_TRUE(QpdfCheckPasses(out));
}

TEST(StampImageToPdf, PositionsAndSizeLimits) {
  struct TCase {
    TStampPosition Position;
    int Percent;
    QRectF Expected;  // on 595 x 842 with a 2:1 picture
  };
  // The width is a percentage of the 595-point page, clamped to 5..100, with a 24-point margin. 2
  // % becomes 5 %, giving 29.75 x 14.875. 150 % becomes 100 %, giving 595 x 297.5, which
  // bottom-right puts at x = 595 - 595 - 24 = -24. At 50 %, centre gives 297.5 x 148.75 at x =
  // (595 - 297.5) / 2 = 148.75.
  const TCase cases[] = {
      {spTopLeft, 2, {24, 842 - 14.875 - 24, 29.75, 14.875}},          // 5 %
      {spBottomRight, 150, {-24, 24, 595, 297.5}},                      // 100 %
      {spTopLeft, 100, {24, 842 - 297.5 - 24, 595, 297.5}},
      {spCenter, 50, {148.75, (842 - 148.75) / 2, 297.5, 148.75}},
      {spMiddleRight, 20, {595 - 119 - 24, (842 - 59.5) / 2, 119, 59.5}},
      {spBottomCenter, 20, {(595 - 119) / 2.0, 24, 119, 59.5}},
  };
  const QString png = WriteImageFile(QStringLiteral("s.png"), TwoColourImage(200, 100, Qt::red, Qt::blue));
  const QString source = BlankPdf(3);
  for (const TCase &c : cases) {
    SCOPED_TRACE(int(c.Position));
    const QString out = OutPath(QStringLiteral("stamp.pdf"));
    // Page 7 does not exist and is skipped, and page 1 is not listed, so only pages 0 and 2 get
    // the stamp.
    StampImageToPdf(source, out, png, {0, 2, 7}, c.Position, c.Percent);
    for (int page : {0, 2}) {
      const QList<QRectF> images = ObjectBounds(out, page, FPDF_PAGEOBJ_IMAGE);
      ASSERT_EQ(images.size(), 1);
      ExpectRectNear(images[0], c.Expected);
    }
    EXPECT_TRUE(ObjectBounds(out, 1, FPDF_PAGEOBJ_IMAGE).isEmpty());
    EXPECT_TRUE(QpdfCheckPasses(out));
    EXPECT_EQ(ReaderComplaints(out), QStringList());
  }
  // A page list in which no page exists is an error, not a silent no-op.
  EXPECT_EQ(ErrorOf([&] { StampImageToPdf(source, OutPath("x.pdf"), png, {5}, spCenter, 20); }),
            QStringLiteral("Razítko se nepodařilo vložit ani na jednu stránku."));
}

TEST(StampImageToPdf, StampOnTurnedPageStandsUprightWhereTheReaderSeesIt) {
  const QString png = WriteImageFile(QStringLiteral("s.png"), TwoColourImage(200, 100, Qt::red, Qt::blue));
  for (int rotate : {90, 180, 270}) {
    SCOPED_TRACE(rotate);
    const QString source = BlankPdf(1, "/Rotate " + QByteArray::number(rotate));
    const QString out = OutPath(QStringLiteral("turned.pdf"));
    StampImageToPdf(source, out, png, {}, spTopLeft, 25);
    const QImage seen = RenderPage(out, 0);
    // The stamp is 25 % of the width as seen, with half that height, so the samples a quarter and
    // three quarters down it must be red and blue, and 5 pixels to its right must be white.
    const double w = seen.width() * 0.25, h = w / 2;
    // Top left of the page as seen, 24 points from both edges; red above blue.
    const QPoint top(int(24 + w / 2), int(24 + h * 0.25)), bottom(int(24 + w / 2), int(24 + h * 0.75));
    EXPECT_TRUE(IsNear(seen.pixel(top), Qt::red)) << std::hex << seen.pixel(top);
    EXPECT_TRUE(IsNear(seen.pixel(bottom), Qt::blue)) << std::hex << seen.pixel(bottom);
    EXPECT_TRUE(IsNear(seen.pixel(int(24 + w + 5), int(24 + h / 2)), Qt::white));
    EXPECT_TRUE(QpdfCheckPasses(out));
  }
}

TEST(PlaceImagesInPdf, PicturesAreCentredInTheirRectangles) {
  const QString png = WriteImageFile(QStringLiteral("p.png"), TwoColourImage(200, 100, Qt::red, Qt::blue));
  const QString source = BlankPdf(2);
  const QString out = OutPath(QStringLiteral("placed.pdf"));
  QList<TPdfStampItem> items;
  // A 2:1 picture fits the width of the 200 x 300 box at 200 x 100 and is centred at y = 100 +
  // (300 - 100) / 2 = 200. In the 400 x 100 box it fits the height and is centred at x = 50 + (400
  // - 200) / 2 = 150.
  items << TPdfStampItem{0, png, {100, 100, 300, 400}};   // 200 x 300 -> 200 x 100 centred
  items << TPdfStampItem{1, png, {50, 500, 450, 600}};    // 400 x 100 -> 200 x 100 centred
  items << TPdfStampItem{1, png, {50, 500, 50, 600}};     // no width: skipped
  items << TPdfStampItem{4, png, {50, 500, 450, 600}};    // no such page: skipped
  PlaceImagesInPdf(source, out, items);
  ExpectRectNear(ObjectBounds(out, 0, FPDF_PAGEOBJ_IMAGE).value(0), QRectF(100, 200, 200, 100));
  ASSERT_EQ(ObjectBounds(out, 1, FPDF_PAGEOBJ_IMAGE).size(), 1);
  ExpectRectNear(ObjectBounds(out, 1, FPDF_PAGEOBJ_IMAGE).value(0), QRectF(150, 500, 200, 100));
  EXPECT_TRUE(QpdfCheckPasses(out));

  const QString untouched = OutPath(QStringLiteral("none.pdf"));
  // An empty list writes no file at all, and a list whose only item is on a missing page is an
  // error that also leaves no file.
  PlaceImagesInPdf(source, untouched, {});
  EXPECT_FALSE(QFileInfo::exists(untouched));
  EXPECT_EQ(ErrorOf([&] { PlaceImagesInPdf(source, untouched, {TPdfStampItem{9, png, {0, 0, 10, 10}}}); }),
            QStringLiteral("Obrázek se nepodařilo vložit ani na jednu stránku."));
  EXPECT_FALSE(QFileInfo::exists(untouched));
}

TEST(PlaceImagesInPdf, PictureOnTurnedPageStandsUpright) {
  const QString png = WriteImageFile(QStringLiteral("p.png"), TwoColourImage(200, 100, Qt::red, Qt::blue));
  const QString source = BlankPdf(1, "/Rotate 90");
  const QString out = OutPath(QStringLiteral("placed.pdf"));
  // Page space 100..300 x 100..400 is seen (turned a quarter clockwise) as
  // x 100..400, y from the top 100..300: a wide box, filled by the 2:1 picture.
  PlaceImagesInPdf(source, out, {TPdfStampItem{0, png, {100, 100, 300, 400}}});
  const QImage seen = RenderPage(out, 0);
  // The box is seen at y 100..300 and the picture fills it, so y 140 falls in the red top half and
  // y 260 in the blue bottom half.
  EXPECT_TRUE(IsNear(seen.pixel(250, 140), Qt::red)) << std::hex << seen.pixel(250, 140);
  EXPECT_TRUE(IsNear(seen.pixel(250, 260), Qt::blue)) << std::hex << seen.pixel(250, 260);
  EXPECT_TRUE(QpdfCheckPasses(out));
}

TEST(WriteShapesToPdf, ShapesAppearWherePlaced) {
  // Colours are written as 0xBBGGRR, with red in the low byte, as the rendered checks below show.
  const unsigned red = 0x0000FF, blue = 0xFF0000, green = 0x00FF00, yellow = 0x00FFFF;
  QList<TPdfShapeItem> items;
  // Page 0 is 595 x 842; rendered rows count from the top (y = 842 - page y).
  items << TPdfShapeItem{0, skRect, {{50, 700}, {150, 800}}, blue, red, 2, false, false};
  items << TPdfShapeItem{0, skEllipse, {{300, 700}, {500, 800}}, blue, green, 2, false, false};
  items << TPdfShapeItem{0, skLine, {{50, 500}, {250, 500}}, blue, kNoColor, 6, false, false};
  items << TPdfShapeItem{0, skLine, {{50, 450}, {250, 450}}, blue, kNoColor, 6, true, false};
  items << TPdfShapeItem{0, skArrow, {{300, 500}, {500, 500}}, red, kNoColor, 3, false, false};
  items << TPdfShapeItem{0, skPencil, {{50, 300}, {100, 350}, {150, 300}}, green, kNoColor, 4, false, false};
  items << TPdfShapeItem{0, skRect, {{300, 250}, {500, 350}}, blue, yellow, 2, false, true};
  items << TPdfShapeItem{0, skLine, {{50, 150}, {250, 150}}, blue, kNoColor, 6, false, true};  // highlight line
  items << TPdfShapeItem{0, skArrow, {{10, 10}, {10, 10}}, red, kNoColor, 3, false, false};  // zero length
  items << TPdfShapeItem{0, skPencil, {{20, 20}}, red, kNoColor, 3, false, false};           // one point
  const QString out = OutPath(QStringLiteral("shapes.pdf"));
  WriteShapesToPdf(BlankPdf(), out, items);
  // Of the ten items, the zero-length arrow and the one-point pencil are skipped and the highlight
  // line draws nothing, which leaves 7 paths.
  EXPECT_EQ(ObjectBounds(out, 0, FPDF_PAGEOBJ_PATH).size(), 7);  // the highlight line paints nothing
  const QImage page = RenderPage(out, 0);
  const auto at = [&](int x, int y) { return page.pixel(x, 842 - y); };
  EXPECT_TRUE(IsNear(at(100, 750), Qt::red));     // rectangle fill
  EXPECT_TRUE(IsNear(at(50, 750), Qt::blue));     // rectangle outline
  EXPECT_TRUE(IsNear(at(400, 750), Qt::green));   // ellipse centre
  EXPECT_TRUE(IsNear(at(305, 705), Qt::white));   // outside the ellipse, inside its box
  EXPECT_TRUE(IsNear(at(150, 500), Qt::blue));    // line
  int gaps = 0;                                   // dashes of 18 points along the dashed line
  for (int x = 60; x < 240; ++x) gaps += IsNear(at(x, 450), Qt::white) ? 1 : 0;
  // Of 180 samples along the dashed line, more than 40 and fewer than 140 must be white. That
  // shows there are gaps without fixing the exact dash length.
  EXPECT_GT(gaps, 40);
  EXPECT_LT(gaps, 140);
  EXPECT_TRUE(IsNear(at(400, 500), Qt::red));     // arrow shaft
  // The arrow head starts near its tip at x 500, and its wing rises above the 3-point shaft, so
  // (492, 503) lies on it.
  EXPECT_TRUE(IsNear(at(492, 503), Qt::red));     // arrow head wing near the tip
  EXPECT_TRUE(IsNear(at(100, 350), Qt::green));   // pencil stroke apex
  EXPECT_TRUE(IsNear(at(400, 300), Qt::yellow));  // highlight fill
  EXPECT_TRUE(IsNear(at(300, 300), Qt::yellow) || IsNear(at(300, 300), Qt::white));  // and no outline
  EXPECT_TRUE(IsNear(at(150, 150), Qt::white, 10));  // a highlight line has neither fill nor stroke
  EXPECT_TRUE(QpdfCheckPasses(out));
  EXPECT_EQ(MissingResources(out), QStringList());
  EXPECT_EQ(ReaderComplaints(out), QStringList());
}

TEST(WriteShapesToPdf, NothingDrawableIsAnError) {
  const QString out = OutPath(QStringLiteral("none.pdf"));
  // An empty list and a list where every item is skipped give two different errors, and neither
  // leaves an output file.
  EXPECT_EQ(ErrorOf([&] { WriteShapesToPdf(BlankPdf(), out, {}); }), QStringLiteral("Není co nakreslit."));
  QList<TPdfShapeItem> skipped;
  // The zero-length arrow and the line on missing page 3 are both skipped, so nothing is drawn.
  skipped << TPdfShapeItem{0, skArrow, {{10, 10}, {10, 10}}, 0, kNoColor, 3, false, false};
  skipped << TPdfShapeItem{3, skLine, {{10, 10}, {20, 20}}, 0, kNoColor, 3, false, false};
  EXPECT_EQ(ErrorOf([&] { WriteShapesToPdf(BlankPdf(), out, skipped); }),
            QStringLiteral("Objekty se nepodařilo nakreslit."));
  EXPECT_FALSE(QFileInfo::exists(out));
}
