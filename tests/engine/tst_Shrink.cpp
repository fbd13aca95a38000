// Image size reduction through the real engine.

#include "FontFixtures.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "WriterChecks.h"
#include "uPdfBitmap.h"
#include "uPdfImages.h"
#include "uPdfiumEngine.h"
#include "uPdfRedact.h"

#include <gtest/gtest.h>

#include <QFileInfo>

using namespace korvane::test;

namespace {

// Pages of 842 x 595 points, each filled by a 1600 x 1200 photo (about 145 dpi).
QString PhotoPdf(int pages) {
  // Each photo gets its own seed (i + 1), so no two pages store the same image bytes and each
  // page's image has to be reduced separately.
  QStringList photos;
  const QString dir = NewTempDir();
  for (int i = 0; i < pages; ++i) {
    photos << dir + QStringLiteral("/photo%1.jpg").arg(i);
    // Quality 95 keeps the source large, which leaves clear room for a 75 dpi, quality 70 result
    // to drop below 40 percent of it.
    WriteAll(photos.last(), JpegBytes(PhotoLikeImage(1600, 1200, i + 1), 95));
  }
  const QString pdf = dir + "/photos.pdf";
  // No sizes are given, so the photo is fitted to the landscape page by its height: 1200 pixels
  // over 595 points gives 1600 over 793.33 points, the width the first test measures.
  ImagesToPdf(photos, pdf);
  return pdf;
}

// A 100 x 100 image with a soft mask (left half transparent) drawn 10 points wide.
QString MaskedImagePdf() {
  TPdfWriter w;
  // The three objects are reserved before any body is written, so the page, the page tree and the
  // catalog can refer to one another by number before Set fills them in.
  const int catalog = w.Reserve(), pages = w.Reserve(), page = w.Reserve();
  QByteArray alpha;
  // Each of the 100 rows is 50 zero bytes followed by 50 bytes of 0xFF, so the mask hides the left
  // half of the image and leaves the right half opaque.
  for (int y = 0; y < 100; ++y) alpha += QByteArray(50, '\0') + QByteArray(50, '\xFF');
  // The mask is an 8-bit DeviceGray image with the same 100 x 100 size as the photo, which refers
  // to it through /SMask.
  const int mask = w.Add(TPdfWriter::Stream("/Type /XObject /Subtype /Image /Width 100 /Height 100 /ColorSpace "
                                            "/DeviceGray /BitsPerComponent 8", alpha));
  const int image = w.Add(TPdfWriter::Stream("/Type /XObject /Subtype /Image /Width 100 /Height 100 /ColorSpace "
                                             "/DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /SMask " +
                                                 TPdfWriter::Ref(mask),
                                             JpegBytes(PhotoLikeImage(100, 100, 7), 95)));
  // The cm matrix scales the unit square to 10 x 10 points at (100, 100), so 100 pixels span 10
  // points, which is 720 ppi. That is far above the 150 ppi target, so only the mask can explain
  // why the image stays unchanged.
  const int content = w.Add(TPdfWriter::Stream({}, "q 10 0 0 10 100 100 cm /Im1 Do Q"));
  w.Set(page, "<< /Type /Page /Parent " + TPdfWriter::Ref(pages) + " /MediaBox [0 0 595 842] /Resources << "
              "/XObject << /Im1 " + TPdfWriter::Ref(image) + " >> >> /Contents " + TPdfWriter::Ref(content) + " >>");
  w.Set(pages, "<< /Type /Pages /Kids [" + TPdfWriter::Ref(page) + "] /Count 1 >>");
  w.Set(catalog, "<< /Type /Catalog /Pages " + TPdfWriter::Ref(pages) + " >>");
  return WriteFixture(QStringLiteral("masked.pdf"), w.Finish(catalog));
}

}  // namespace

TEST(ShrinkPdf, PhotosBecomeClearlySmallerAtTheTargetResolution) {
  const QString source = PhotoPdf(3);
  const QString out = NewTempDir() + "/small.pdf";
  // The return value counts the replaced images, so 3 means that each page's photo was resampled.
  EXPECT_EQ(ShrinkPdf(source, out, 75, 70), 3);
  EXPECT_LT(QFileInfo(out).size(), QFileInfo(source).size() * 4 / 10);
  // 1600 pixels over 793.3 points are 145.2 dpi; at 75 dpi they become 826.
  const QRectF bounds = ObjectBounds(out, 1, FPDF_PAGEOBJ_IMAGE).value(0);
  EXPECT_NEAR(bounds.width(), 793.33, 0.1);
  // The expected width is derived from the measured bounds rather than fixed: 793.33 / 72 = 11.02
  // inches, 1600 / 11.02 = 145.2 dpi, and 1600 * 75 / 145.2 = 826.4, which rounds to 826. The ±2
  // tolerance covers rounding inside the engine.
  const int expected = qRound(1600 * 75 / (1600 / (bounds.width() / 72)));
  ASSERT_EQ(ImagePixelSizes(out, 1).size(), 1);
  EXPECT_NEAR(ImagePixelSizes(out, 1)[0].width(), expected, 2);
  // Index 2 is the third page. The checked pixel lies in the photo's area and must not be near
  // white, which catches a replacement image that draws nothing.
  const QImage page = RenderPage(out, 2);
  EXPECT_FALSE(IsNear(page.pixel(421, 297), Qt::white, 10));
  // Beyond size, the result must pass qpdf's check, refer to no missing resource and draw no
  // complaint from a reader.
  EXPECT_TRUE(QpdfCheckPasses(out));
  EXPECT_EQ(MissingResources(out), QStringList());
  EXPECT_EQ(ReaderComplaints(out), QStringList());
}

TEST(ShrinkPdf, LowResolutionAndTransparentImagesStay) {
  const QString dir = NewTempDir();
  const QString photo = dir + "/small.jpg";
  WriteAll(photo, JpegBytes(PhotoLikeImage(400, 300, 3), 95));
  const QString natural = dir + "/natural.pdf";
  // 400 pixels over 400 points is 72 dpi, already below the 150 dpi target, so there is nothing to
  // resample.
  ImagesToPdf({photo}, natural, {TSizeF{400, 300}});  // one pixel per point: 72 dpi
  EXPECT_EQ(ShrinkPdf(natural, dir + "/a.pdf", 150, 70), 0);
  // The original JPEG bytes must still appear verbatim in the output, which shows that the stream
  // was carried over and not re-encoded.
  EXPECT_TRUE(ReadAll(dir + "/a.pdf").contains(ReadAll(photo)));
  // The masked image is at 720 ppi, well above 150, yet nothing is replaced and the first page
  // still stores 100 x 100 pixels.
  EXPECT_EQ(ShrinkPdf(MaskedImagePdf(), dir + "/b.pdf", 150, 70), 0);
  EXPECT_EQ(ImagePixelSizes(dir + "/b.pdf", 0), QList<QSize>{QSize(100, 100)});
  EXPECT_TRUE(QpdfCheckPasses(dir + "/a.pdf"));
  EXPECT_TRUE(QpdfCheckPasses(dir + "/b.pdf"));
}

TEST(ShrinkPdf, StoppingAfterPageTwoStillWritesEveryPage) {
  const QString source = PhotoPdf(3);
  const QString out = NewTempDir() + "/stopped.pdf";
  QList<int> seen;
  // The callback receives the 1-based page number and the page count. Returning false at page 3
  // stops the reduction there.
  const int replaced = ShrinkPdf(source, out, 75, 70, [&](int page, int count) {
    seen << page;
    EXPECT_EQ(count, 3);
    return page <= 2;
  });
  // Only pages 1 and 2 are reduced, but the callback was still asked about page 3.
  EXPECT_EQ(replaced, 2);
  EXPECT_EQ(seen, (QList<int>{1, 2, 3}));
  // Stopping does not cut the output short: all three pages are written, and the third (index 2)
  // keeps its 1600 x 1200 photo.
  EXPECT_EQ(TPdfDocument(out, QString()).PageCount(), 3);
  EXPECT_EQ(ImagePixelSizes(out, 2), QList<QSize>{QSize(1600, 1200)});
  EXPECT_LT(ImagePixelSizes(out, 1).value(0).width(), 1600);
  EXPECT_TRUE(QpdfCheckPasses(out));
}

TEST(ShrinkPdf, ResolutionBelowOneIsRefusedBeforeReading) {
  const QString out = NewTempDir() + "/x.pdf";
  // The path does not exist, so getting the resolution message rather than a file error shows that
  // the check runs before the source is opened.
  EXPECT_EQ(ErrorOf([&] { ShrinkPdf(QStringLiteral("/nonexistent/file.pdf"), out, 0, 70); }),
            QStringLiteral("Neplatné rozlišení."));
  // A refused call must not leave even an empty output file behind.
  EXPECT_FALSE(QFileInfo::exists(out));
}

TEST(EngineBitmapToBitmap, AlphaIsCompositedOverWhiteAndPaddingDropped) {
  RequireEngine();
  TEngineLock lock;
  struct TCase {
    int Alpha;               // 1 = the engine makes a BGRA bitmap, 0 = BGRx
    FPDF_DWORD Fill;         // 0xAARRGGBB
    QRgb Expected;
  };
  // With alpha 0x80 = 128, white shows through at (255 - 128) / 255. Red stays 255, while green
  // and blue become 255 * 127 / 255 = 127.
  const TCase cases[] = {
      {1, 0x80FF0000, qRgb(255, 127, 127)},  // half-transparent red over white
      {1, 0x00000000, qRgb(255, 255, 255)},  // fully transparent
      {1, 0xFF0000FF, qRgb(0, 0, 255)},
      {0, 0xFF00FF00, qRgb(0, 255, 0)},
  };
  for (const TCase &c : cases) {
    // A 3 x 2 bitmap keeps the test small. The checked pixel (2, 1) is the last one in the image,
    // so an error in row stride or byte order shows up there.
    TBitmapPtr bitmap(Engine().FPDFBitmap_Create(3, 2, c.Alpha));
    ASSERT_TRUE(bitmap);
    Engine().FPDFBitmap_FillRect(bitmap.get(), 0, 0, 3, 2, c.Fill);
    const QImage image = EngineBitmapToBitmap(bitmap.get());
    EXPECT_EQ(image.size(), QSize(3, 2));
    EXPECT_EQ(image.pixel(2, 1), c.Expected) << std::hex << c.Fill << " " << image.pixel(2, 1);
  }
}

namespace {

// Page 1: a photo of 1200 x 1600 pixels inside a form inside a form, drawn
// 3.14 x 4.19 inches (382 ppi). Page 2: a photo turned by 30 degrees at 300
// ppi beside a CMYK panel and a line of a Type 3 font. Page 3: an opaque
// 1600 x 1200 JPEG at 300 ppi placed at fractions of a point (whether an
// image is transparent is read from its own mask entries, never from the
// edge pixels of a rendering). Page 4: a stamp annotation whose look draws
// a photo at 400 ppi.
QString HiddenImagesPdf() {
  TPdfWriter w;
  const int catalog = w.Reserve(), pages = w.Reserve();
  QList<int> pageObjects;
  for (int i = 0; i < 4; ++i) pageObjects << w.Reserve();
  const auto photo = [&](int width, int height, int seed) {
    // Each call adds one DCT-encoded RGB image object and returns its number. The distinct seeds
    // keep the photos' bytes apart, which the stamp's byte search below depends on.
    return w.Add(TPdfWriter::Stream("/Type /XObject /Subtype /Image /Width " + QByteArray::number(width) + " /Height " +
                                        QByteArray::number(height) +
                                        " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                                    JpegBytes(PhotoLikeImage(width, height, seed), 92)));
  };
  const int tall = photo(1200, 1600, 1), turned = photo(900, 600, 2), wide = photo(1600, 1200, 3),
            stamp = photo(800, 800, 4);
  // The inner form draws /Im into its 1 x 1 box with no scaling of its own. The image's size on
  // the page can only be found by composing it with the outer form's /Matrix.
  const int inner =
      w.Add(TPdfWriter::Stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << "
                               "/Im " +
                                   TPdfWriter::Ref(tall) + " >> >>",
                               "/Im Do"));
  // The /Matrix scales the unit image to 226 x 301.6 points, which is 3.14 x 4.19 inches. 1200
  // pixels over 3.14 inches gives about 382 ppi.
  const int outer =
      w.Add(TPdfWriter::Stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Matrix [226 0 0 301.6 0 0] "
                               "/Resources << /XObject << /Fi " +
                                   TPdfWriter::Ref(inner) + " >> >>",
                               "q /Fi Do Q"));
  // The appearance draws the 800 x 800 photo over its 144 x 144 box, which is two inches or 400
  // ppi. The annotation's /Rect has the same size.
  const int look =
      w.Add(TPdfWriter::Stream("/Type /XObject /Subtype /Form /BBox [0 0 144 144] /Resources << /XObject << "
                               "/Im " +
                                   TPdfWriter::Ref(stamp) + " >> >>",
                               "q 144 0 0 144 0 0 cm /Im Do Q"));
  const int annot =
      w.Add("<< /Type /Annot /Subtype /Stamp /Rect [100 100 244 244] /AP << /N " + TPdfWriter::Ref(look) + " >> >>");
  const TFixtureFont type3 = AddType3Font(w);
  // On the second page the matrix columns (187.06, 108) and (-72, 124.71) are 216 and 144 points
  // long, which is 3 x 2 inches turned by 30 degrees. That puts the 900 x 600 photo at 300 ppi.
  // The third page draws 1600 x 1200 pixels over 384.13 x 288.09 points, also about 300 ppi. The
  // fourth page draws only text, so its image is reachable only through the annotation.
  const QByteArray contents[4] = {
      "q 1 0 0 1 50 300 cm /Fo Do Q",
      "q 0 0.2 0.9 0.1 k 300 500 200 200 re f Q BT /T3 20 Tf 300 450 Td " + type3.Show("\u00A9 ABCA") +
          " Tj ET\n"
          "q 187.06 108 -72 124.71 120 300 cm /Im Do Q",
      "q 384.13 0 0 288.09 100.37 200.71 cm /Im Do Q", "BT /T3 12 Tf 300 700 Td " + type3.Show("AB") + " Tj ET"};
  // Only the second and third pages draw an image directly. A zero here leaves /Im out of that
  // page's resources.
  const int images[4] = {0, turned, wide, 0};
  for (int i = 0; i < 4; ++i) {
    // Every page lists the Type 3 font and the outer form in its resources, including pages that
    // draw neither.
    QByteArray resources =
        "/Font << /T3 " + TPdfWriter::Ref(type3.Object) + " >> /XObject << /Fo " + TPdfWriter::Ref(outer);
    if (images[i]) resources += " /Im " + TPdfWriter::Ref(images[i]);
    // Only the fourth page (i == 3) gets the stamp annotation.
    w.Set(pageObjects[i], "<< /Type /Page /Parent " + TPdfWriter::Ref(pages) +
                              " /MediaBox [0 0 595 842] /Resources << " + resources + " >> >> /Contents " +
                              TPdfWriter::Ref(w.Add(TPdfWriter::Stream({}, contents[i]))) +
                              (i == 3 ? " /Annots [" + TPdfWriter::Ref(annot) + "]" : QByteArray()) + " >>");
  }
  QByteArray kids;
  for (int page : pageObjects) kids += TPdfWriter::Ref(page) + " ";
  w.Set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count 4 >>");
  w.Set(catalog, "<< /Type /Catalog /Pages " + TPdfWriter::Ref(pages) + " >>");
  return WriteFixture(QStringLiteral("hidden-images.pdf"), w.Finish(catalog));
}

// One page that draws a JPEG image (/Im) with the given content.
QString JpegPagePdf(const QString &name, const QImage &picture, int quality, const QByteArray &content) {
  TPdfWriter w;
  const int catalog = w.Reserve(), pages = w.Reserve(), page = w.Reserve();
  const int image = w.Add(TPdfWriter::Stream(
      "/Type /XObject /Subtype /Image /Width " + QByteArray::number(picture.width()) + " /Height " +
          QByteArray::number(picture.height()) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
      JpegBytes(picture, quality)));
  w.Set(page, "<< /Type /Page /Parent " + TPdfWriter::Ref(pages) +
                  " /MediaBox [0 0 595 842] /Resources << /XObject << "
                  "/Im " +
                  TPdfWriter::Ref(image) + " >> >> /Contents " +
                  TPdfWriter::Ref(w.Add(TPdfWriter::Stream({}, content))) + " >>");
  w.Set(pages, "<< /Type /Pages /Kids [" + TPdfWriter::Ref(page) + "] /Count 1 >>");
  w.Set(catalog, "<< /Type /Catalog /Pages " + TPdfWriter::Ref(pages) + " >>");
  return WriteFixture(name, w.Finish(catalog));
}

// The stored sizes of the images that the page draws, in drawing order.
QList<QSize> DrawnSizes(const QString &pdf, int page) {
  QList<QSize> sizes;
  // DrawnImages returns each image once per drawing, so an image drawn twice yields two sizes.
  for (const TDrawnImage &image : DrawnImages(pdf, page)) sizes << image.Pixels;
  return sizes;
}

}  // namespace

TEST(ShrinkPdf, ImagesInFormsTurnedOrInAnnotationLooksAreReduced) {
  const QString source = HiddenImagesPdf();
  const QString out = NewTempDir() + "/small.pdf";
  // A return of 4 requires that the images in the nested forms, the turned one, the fractional one
  // and the annotation's image are all replaced.
  EXPECT_EQ(ShrinkPdf(source, out, 150, 75), 4);
  EXPECT_TRUE(QpdfCheckPasses(out));
  EXPECT_LT(QFileInfo(out).size(), QFileInfo(source).size() / 3);
  // 1200 x 1600 over 3.14 x 4.19 inches: 382 ppi, 471 x 628 at 150 ppi.
  ASSERT_EQ(DrawnSizes(out, 0).size(), 1);
  EXPECT_NEAR(DrawnSizes(out, 0)[0].width(), 471, 2);
  EXPECT_NEAR(DrawnSizes(out, 0)[0].height(), 628, 2);
  // The turned photo is 900 x 600 pixels over 3 x 2 inches, which is 300 ppi. At 150 ppi it halves
  // to 450 x 300.
  EXPECT_EQ(DrawnSizes(out, 1), QList<QSize>{QSize(450, 300)});
  // 1600 pixels over 384.13 points (5.34 inches) is about 300 ppi, so 150 ppi gives 800 x 600
  // despite the fractional placement.
  EXPECT_EQ(DrawnSizes(out, 2), QList<QSize>{QSize(800, 600)});
  // Every drawing keeps its place, turned ones too.
  for (int page : {0, 1, 2}) {
    // The placement is compared drawing by drawing, so a replaced image must keep both its order
    // and its bounds to within 0.01 point.
    const QList<TDrawnImage> before = DrawnImages(source, page), after = DrawnImages(out, page);
    ASSERT_EQ(before.size(), after.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
      EXPECT_NEAR(after[i].Bounds.left(), before[i].Bounds.left(), 0.01);
      EXPECT_NEAR(after[i].Bounds.top(), before[i].Bounds.top(), 0.01);
      EXPECT_NEAR(after[i].Bounds.width(), before[i].Bounds.width(), 0.01);
    }
  }
  // The stamp's look is 800 pixels over two inches: 300 at 150 ppi.
  EXPECT_FALSE(ReadAll(out).contains(JpegBytes(PhotoLikeImage(800, 800, 4), 92).left(4000)));
  // Nothing but the images changed: the Type 3 glyphs and the CMYK panel
  // beside the turned photo look as they did.
  const QRectF photo = DrawnImages(source, 1).value(0).Bounds;
  // Outside the turned photo's bounds, at most 0.05 percent of the rendered grey pixels may
  // differ, so the CMYK panel and the Type 3 line must render as before.
  EXPECT_LE(ChangedShareOutside(PopplerGrey(source, 1, 100), PopplerGrey(out, 1, 100), {photo}, 2, 842, 100), 0.0005);
  EXPECT_EQ(PdfToText(out).count(QStringLiteral("\u00A9")), 1);
}

TEST(ShrinkPdf, AnImageDrawnTwiceKeepsTheResolutionOfItsLargerDrawing) {
  // 4 inches (300 ppi) and 8 inches (150 ppi).
  const QString source = JpegPagePdf(QStringLiteral("twice.pdf"), PhotoLikeImage(1200, 1200, 5), 92,
                                     "q 288 0 0 288 20 500 cm /Im Do Q q 576 0 0 576 10 10 cm /Im Do Q");
  const QString dir = NewTempDir();
  // At 150 ppi the larger, 8-inch drawing is already at the target, so the image is left as it is
  // and nothing is replaced.
  EXPECT_EQ(ShrinkPdf(source, dir + "/a.pdf", 150, 75), 0);
  // At 100 ppi the larger drawing sets the size: 1200 pixels over 8 inches is 150 ppi, and scaling
  // that to 100 ppi gives 800.
  EXPECT_EQ(ShrinkPdf(source, dir + "/b.pdf", 100, 75), 1);
  // Both drawings refer to the same image object, so both report the reduced 800 x 800.
  EXPECT_EQ(DrawnSizes(dir + "/b.pdf", 0), (QList<QSize>{QSize(800, 800), QSize(800, 800)}));
}

TEST(ShrinkPdf, AResultNoSmallerThanItsSourceIsNotUsed) {
  const QString dir = NewTempDir();
  // Nothing to resample: the rewritten file would only gain bytes.
  const QString plain = WriteFixture(QStringLiteral("plain.pdf"), MakeSimplePdf(2));
  EXPECT_EQ(ShrinkPdf(plain, dir + "/a.pdf", 150, 75), 0);
  // When nothing is gained, the output is the source byte for byte.
  EXPECT_EQ(ReadAll(dir + "/a.pdf"), ReadAll(plain));
  // A photo at 300 ppi stored so compactly that its re-encoding is larger.
  const QString compact =
      JpegPagePdf(QStringLiteral("compact.pdf"), PhotoLikeImage(600, 600, 6), 5, "q 144 0 0 144 20 500 cm /Im Do Q");
  EXPECT_EQ(ShrinkPdf(compact, dir + "/b.pdf", 150, 95), 0);
  EXPECT_EQ(ReadAll(dir + "/b.pdf"), ReadAll(compact));
}

// A blank page's empty content stream: readers must not find a cut-off
// compressed stream in the smaller file.
TEST(ShrinkPdf, AnEmptyContentStreamStaysReadable) {
  TPdfWriter w;
  const int catalog = w.Reserve(), pages = w.Reserve(), blank = w.Reserve(), photo = w.Reserve();
  // Both the dictionary and the data are empty, which gives a stream of length zero on the blank
  // page.
  const int empty = w.Add(TPdfWriter::Stream({}, {}));
  const int image = w.Add(TPdfWriter::Stream("/Type /XObject /Subtype /Image /Width 1600 /Height 1200 /ColorSpace "
                                             "/DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                                             JpegBytes(PhotoLikeImage(1600, 1200, 3), 95)));
  // 1600 pixels over 595 points (8.26 inches) is about 194 dpi, above 75, so the photo on the
  // second page is the only image replaced.
  const int draw = w.Add(TPdfWriter::Stream({}, "q 595 0 0 446 0 200 cm /Im1 Do Q"));
  w.Set(blank, "<< /Type /Page /Parent " + TPdfWriter::Ref(pages) + " /MediaBox [0 0 595 842] /Contents " +
                   TPdfWriter::Ref(empty) + " >>");
  w.Set(photo, "<< /Type /Page /Parent " + TPdfWriter::Ref(pages) + " /MediaBox [0 0 595 842] /Resources << "
               "/XObject << /Im1 " + TPdfWriter::Ref(image) + " >> >> /Contents " + TPdfWriter::Ref(draw) + " >>");
  w.Set(pages, "<< /Type /Pages /Kids [" + TPdfWriter::Ref(blank) + ' ' + TPdfWriter::Ref(photo) + "] /Count 2 >>");
  w.Set(catalog, "<< /Type /Catalog /Pages " + TPdfWriter::Ref(pages) + " >>");
  const QString source = WriteFixture(QStringLiteral("blank-page.pdf"), w.Finish(catalog));
  const QString out = NewTempDir() + "/small.pdf";
  ASSERT_EQ(ShrinkPdf(source, out, 75, 70), 1);
  // mutool renders every page to /dev/null. Any complaint about a broken flate stream shows up in
  // its output.
  const TRunResult drawn = RunProgram(QStringLiteral("mutool"), {QStringLiteral("draw"), QStringLiteral("-o"),
                                                                 QStringLiteral("/dev/null"), out});
  EXPECT_FALSE(drawn.Output.contains("flate")) << drawn.Output.constData();
  EXPECT_TRUE(QpdfCheckPasses(out));
}
