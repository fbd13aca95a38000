// Image size reduction through the real engine.

#include "PdfFixtures.h"
#include "TestSupport.h"
#include "WriterChecks.h"
#include "uPdfBitmap.h"
#include "uPdfImages.h"
#include "uPdfRedact.h"

#include <gtest/gtest.h>

#include <QFileInfo>

using namespace korvane::test;

namespace {

// Pages of 842 x 595 points, each filled by a 1600 x 1200 photo (about 145 dpi).
QString PhotoPdf(int pages) {
  QStringList photos;
  const QString dir = NewTempDir();
  for (int i = 0; i < pages; ++i) {
    photos << dir + QStringLiteral("/photo%1.jpg").arg(i);
    WriteAll(photos.last(), JpegBytes(PhotoLikeImage(1600, 1200, i + 1), 95));
  }
  const QString pdf = dir + "/photos.pdf";
  ImagesToPdf(photos, pdf);
  return pdf;
}

// A 100 x 100 image with a soft mask (left half transparent) drawn 10 points wide.
QString MaskedImagePdf() {
  TPdfWriter w;
  const int catalog = w.Reserve(), pages = w.Reserve(), page = w.Reserve();
  QByteArray alpha;
  for (int y = 0; y < 100; ++y) alpha += QByteArray(50, '\0') + QByteArray(50, '\xFF');
  const int mask = w.Add(TPdfWriter::Stream("/Type /XObject /Subtype /Image /Width 100 /Height 100 /ColorSpace "
                                            "/DeviceGray /BitsPerComponent 8", alpha));
  const int image = w.Add(TPdfWriter::Stream("/Type /XObject /Subtype /Image /Width 100 /Height 100 /ColorSpace "
                                             "/DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /SMask " +
                                                 TPdfWriter::Ref(mask),
                                             JpegBytes(PhotoLikeImage(100, 100, 7), 95)));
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
  EXPECT_EQ(ShrinkPdf(source, out, 75, 70), 3);
  EXPECT_LT(QFileInfo(out).size(), QFileInfo(source).size() * 4 / 10);
  // 1600 pixels over 793.3 points are 145.2 dpi; at 75 dpi they become 826.
  const QRectF bounds = ObjectBounds(out, 1, FPDF_PAGEOBJ_IMAGE).value(0);
  EXPECT_NEAR(bounds.width(), 793.33, 0.1);
  const int expected = qRound(1600 * 75 / (1600 / (bounds.width() / 72)));
  ASSERT_EQ(ImagePixelSizes(out, 1).size(), 1);
  EXPECT_NEAR(ImagePixelSizes(out, 1)[0].width(), expected, 2);
  const QImage page = RenderPage(out, 2);
  EXPECT_FALSE(IsNear(page.pixel(421, 297), Qt::white, 10));
  EXPECT_TRUE(QpdfCheckPasses(out));
  EXPECT_EQ(MissingResources(out), QStringList());
  EXPECT_EQ(ReaderComplaints(out), QStringList());
}

TEST(ShrinkPdf, LowResolutionAndTransparentImagesStay) {
  const QString dir = NewTempDir();
  const QString photo = dir + "/small.jpg";
  WriteAll(photo, JpegBytes(PhotoLikeImage(400, 300, 3), 95));
  const QString natural = dir + "/natural.pdf";
  ImagesToPdf({photo}, natural, {TSizeF{400, 300}});  // one pixel per point: 72 dpi
  EXPECT_EQ(ShrinkPdf(natural, dir + "/a.pdf", 150, 70), 0);
  EXPECT_TRUE(ReadAll(dir + "/a.pdf").contains(ReadAll(photo)));
  EXPECT_EQ(ShrinkPdf(MaskedImagePdf(), dir + "/b.pdf", 150, 70), 0);
  EXPECT_EQ(ImagePixelSizes(dir + "/b.pdf", 0), QList<QSize>{QSize(100, 100)});
  EXPECT_TRUE(QpdfCheckPasses(dir + "/a.pdf"));
  EXPECT_TRUE(QpdfCheckPasses(dir + "/b.pdf"));
}

TEST(ShrinkPdf, StoppingAfterPageTwoStillWritesEveryPage) {
  const QString source = PhotoPdf(3);
  const QString out = NewTempDir() + "/stopped.pdf";
  QList<int> seen;
  const int replaced = ShrinkPdf(source, out, 75, 70, [&](int page, int count) {
    seen << page;
    EXPECT_EQ(count, 3);
    return page <= 2;
  });
  EXPECT_EQ(replaced, 2);
  EXPECT_EQ(seen, (QList<int>{1, 2, 3}));
  EXPECT_EQ(TPdfDocument(out, QString()).PageCount(), 3);
  EXPECT_EQ(ImagePixelSizes(out, 2), QList<QSize>{QSize(1600, 1200)});
  EXPECT_LT(ImagePixelSizes(out, 1).value(0).width(), 1600);
  EXPECT_TRUE(QpdfCheckPasses(out));
}

TEST(ShrinkPdf, ResolutionBelowOneIsRefusedBeforeReading) {
  const QString out = NewTempDir() + "/x.pdf";
  EXPECT_EQ(ErrorOf([&] { ShrinkPdf(QStringLiteral("/nonexistent/file.pdf"), out, 0, 70); }),
            QStringLiteral("Neplatné rozlišení."));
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
  const TCase cases[] = {
      {1, 0x80FF0000, qRgb(255, 127, 127)},  // half-transparent red over white
      {1, 0x00000000, qRgb(255, 255, 255)},  // fully transparent
      {1, 0xFF0000FF, qRgb(0, 0, 255)},
      {0, 0xFF00FF00, qRgb(0, 255, 0)},
  };
  for (const TCase &c : cases) {
    TBitmapPtr bitmap(Engine().FPDFBitmap_Create(3, 2, c.Alpha));
    ASSERT_TRUE(bitmap);
    Engine().FPDFBitmap_FillRect(bitmap.get(), 0, 0, 3, 2, c.Fill);
    const QImage image = EngineBitmapToBitmap(bitmap.get());
    EXPECT_EQ(image.size(), QSize(3, 2));
    EXPECT_EQ(image.pixel(2, 1), c.Expected) << std::hex << c.Fill << " " << image.pixel(2, 1);
  }
}
