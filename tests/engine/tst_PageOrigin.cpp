// Pages whose visible box does not start at 0,0 (cropped scans, pages cut by
// cropping tools): every writer places its content relative to the box the
// reader sees, judged by poppler (pdftotext -bbox, pdftoppm pixels).

#include "PdfFixtures.h"
#include "PdfWriter.h"
#include "TestSupport.h"
#include "WriterChecks.h"
#include "uPdfImages.h"
#include "uPdfRedact.h"
#include "uTextWriter.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QRegularExpression>

using namespace korvane::test;

namespace {

// The seen box is 612 x 792 points in every case.
struct TOriginCase {
  const char *Name;
  const char *Boxes;  // the page dictionary's box entries
  int Rotate;
  // pdftotext -bbox measures from the media box's top left corner: where the
  // seen box's corner lies from there.
  double BboxX = 0, BboxY = 0;
};

const TOriginCase kCases[] = {
    {"media", "/MediaBox [100 200 712 992]", 0},
    {"mediaTurned", "/MediaBox [100 200 712 992]", 90},
    {"cropped", "/MediaBox [0 0 800 1100] /CropBox [100 200 712 992]", 0, 100, 1100 - 992},
};

// One page with the word "SECRET" at page-space (300, 400) of the seen box.
QString OriginPdf(const TOriginCase &c) {
  TPdfWriter w;
  const int catalog = w.Reserve(), pages = w.Reserve(), page = w.Reserve();
  const int font = w.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  const int content = w.Add(TPdfWriter::Stream({}, "BT /F1 14 Tf 400 600 Td (SECRET) Tj ET"));
  w.Set(page, "<< /Type /Page /Parent " + TPdfWriter::Ref(pages) + " " + c.Boxes + " /Rotate " +
                  QByteArray::number(c.Rotate) + " /Resources << /Font << /F1 " + TPdfWriter::Ref(font) +
                  " >> >> /Contents " + TPdfWriter::Ref(content) + " >>");
  w.Set(pages, "<< /Type /Pages /Kids [" + TPdfWriter::Ref(page) + "] /Count 1 >>");
  w.Set(catalog, "<< /Type /Catalog /Pages " + TPdfWriter::Ref(pages) + " >>");
  return WriteFixture(QString::fromLatin1(c.Name) + ".pdf", w.Finish(catalog));
}

// The page rendered by poppler at one pixel per point, as the reader sees it.
QImage PopplerPixels(const QString &pdf) {
  const QString base = NewTempDir("ppm") + "/page";
  const TRunResult r = RunProgram("pdftoppm", {"-r", "72", "-cropbox", "-png", "-singlefile", pdf, base});
  EXPECT_EQ(r.ExitCode, 0) << r.Output.constData();
  return QImage(base + ".png").convertToFormat(QImage::Format_RGB32);
}

// Where a page-space point (y upward, unturned page) lands among the pixels
// of the seen page (y downward): a quarter turn puts the page's lower-left
// corner at the top left.
QPoint Pixel(const TOriginCase &c, double x, double y) {
  if (c.Rotate == 90) return QPoint(qRound(y), qRound(x));
  return QPoint(qRound(x), qRound(792 - y));
}

struct TWordBox {
  double XMin = 0, YMin = 0, XMax = 0, YMax = 0;
  bool Found = false;
};

// A word's box as pdftotext -bbox reports it, moved to the seen page (points,
// y downward from its top).
TWordBox PopplerWordBox(const QString &pdf, const QString &word, const TOriginCase &c) {
  const TRunResult r = RunProgram("pdftotext", {"-bbox", pdf, "-"});
  static const QRegularExpression line(
      R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  for (auto m = line.globalMatch(QString::fromUtf8(r.Output)); m.hasNext();) {
    const auto match = m.next();
    if (match.captured(5) == word)
      return {match.captured(1).toDouble() - c.BboxX, match.captured(2).toDouble() - c.BboxY,
              match.captured(3).toDouble() - c.BboxX, match.captured(4).toDouble() - c.BboxY, true};
  }
  return {};
}

// Dark pixels inside a page-space rectangle.
int DarkPixels(const QImage &image, const TOriginCase &c, const QRectF &pageRect) {
  const QRect area = QRect(Pixel(c, pageRect.left(), pageRect.top()), Pixel(c, pageRect.right(), pageRect.bottom()))
                         .normalized();
  int dark = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (image.rect().contains(x, y) && qGray(image.pixel(x, y)) < 100) ++dark;
  return dark;
}

class PageOriginTest : public ::testing::TestWithParam<TOriginCase> {};

TEST_P(PageOriginTest, ItemWritersPlaceContentInTheSeenBox) {
  const TOriginCase &c = GetParam();
  const QString source = OriginPdf(c);
  const QString dir = NewTempDir("origin");

  TPdfTextItem text;
  text.X = 50;
  text.Y = 700;
  text.Text = "ORIGIN";
  text.FontSize = 20;
  text.Rotation = c.Rotate;  // upright on the seen page
  WriteTextItemsToPdf(source, dir + "/text.pdf", {text});

  TPdfShapeItem shape;
  shape.Points = {{60, 60}, {160, 160}};
  shape.StrokeColor = shape.FillColor = 0xFF0000;  // blue
  WriteShapesToPdf(dir + "/text.pdf", dir + "/shape.pdf", {shape});

  const QString red = WriteImageFile("red.png", TwoColourImage(40, 40, Qt::red, Qt::red));
  PlaceImagesInPdf(dir + "/shape.pdf", dir + "/image.pdf", {TPdfStampItem{0, red, TRectF{300, 100, 400, 200}}});

  TPdfRedactItem box;
  box.Rect = TRectF{290, 390, 420, 425};  // over "SECRET"
  RedactPdf(dir + "/image.pdf", dir + "/all.pdf", {box});

  const QString out = dir + "/all.pdf";
  EXPECT_TRUE(QpdfCheckPasses(out));
  const QImage pixels = PopplerPixels(out);
  ASSERT_EQ(pixels.size(), c.Rotate == 90 ? QSize(792, 612) : QSize(612, 792)) << c.Name;
  EXPECT_TRUE(IsNear(pixels.pixel(Pixel(c, 110, 110)), Qt::blue)) << c.Name << ": shape";
  EXPECT_TRUE(IsNear(pixels.pixel(Pixel(c, 350, 150)), Qt::red)) << c.Name << ": picture";
  EXPECT_TRUE(IsNear(pixels.pixel(Pixel(c, 355, 407)), Qt::black)) << c.Name << ": redaction box";
  // The line runs along the seen page: up the page space of a turned page.
  const QRectF line = c.Rotate == 90 ? QRectF(50 - 16, 700, 16, 60) : QRectF(50, 700, 60, 14);
  EXPECT_GT(DarkPixels(pixels, c, line), 40) << c.Name << ": text";
  const QString words = PdfToText(out);
  EXPECT_FALSE(words.contains("SECRET")) << c.Name;
  EXPECT_TRUE(words.contains("ORIGIN")) << c.Name;
  if (c.Rotate == 0) {
    const TWordBox word = PopplerWordBox(out, "ORIGIN", c);
    ASSERT_TRUE(word.Found) << c.Name;
    EXPECT_NEAR(word.XMin, 50, 3) << c.Name;
    EXPECT_LT(word.YMin, 792 - 700) << c.Name;  // above the baseline
    EXPECT_GT(word.YMax, 792 - 700 - 4) << c.Name;
  }
}

TEST_P(PageOriginTest, PageWideWritersMeasureFromTheSeenBox) {
  const TOriginCase &c = GetParam();
  const QString source = OriginPdf(c);
  const QString dir = NewTempDir("origin-wide");
  AddTextToPdf(source, dir + "/text.pdf", "CORNER", {}, spBottomLeft, sfSans, 20);
  const QString black = WriteImageFile("black.png", TwoColourImage(50, 50, Qt::black, Qt::black));
  StampImageToPdf(dir + "/text.pdf", dir + "/stamp.pdf", black, {}, spTopRight, 10);

  const QImage pixels = PopplerPixels(dir + "/stamp.pdf");
  const QSize seen = pixels.size();
  // The stamp: 10 % of the seen width, square, 24 points from the top right
  // corner of the seen page.
  const int side = qRound(seen.width() * 0.1);
  EXPECT_TRUE(IsNear(pixels.pixel(seen.width() - 24 - side / 2, 24 + side / 2), Qt::black)) << c.Name;
  EXPECT_TRUE(IsNear(pixels.pixel(seen.width() - 12, 12), Qt::white)) << c.Name;
  // The text: at the seen page's bottom left margin, reading upright.
  const TWordBox word = PopplerWordBox(dir + "/stamp.pdf", "CORNER", c);
  ASSERT_TRUE(word.Found) << c.Name;
  EXPECT_NEAR(word.XMin, 24, 3) << c.Name;
  EXPECT_NEAR(word.YMax, seen.height() - 24, 6) << c.Name;
}

INSTANTIATE_TEST_SUITE_P(Boxes, PageOriginTest, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.Name); });

}  // namespace
