// Redaction through the real engine: what lies under a box must be gone
// from the whole written file (text extraction, the engine's text API, and
// every object of the file decompressed), while everything beside the
// boxes stays where it was.

#include "PdfFixtures.h"
#include "TestSupport.h"
#include "WriterChecks.h"
#include "uPdfRedact.h"

#include <gtest/gtest.h>

#include <QFileInfo>

using namespace korvane::test;

namespace {

constexpr QRgb kGreen = 0xFF00C000;

struct TRedactFixture {
  QString Path;
  QByteArray Jpeg;
};

// One A4 page: a line with a secret word, a line to keep, a green photo of
// 400 x 300 pixels (144 dpi) at 300..500 x 300..450, a blue filled rectangle, a word in a content stream
// of its own, and two links.
TRedactFixture RedactionPdf() {
  TPdfWriter w;
  const int catalog = w.Reserve(), pages = w.Reserve(), page = w.Reserve();
  const int font = w.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  TRedactFixture f;
  f.Jpeg = JpegBytes(TwoColourImage(400, 300, QColor(kGreen), QColor(kGreen)), 90);
  const int image = w.Add(TPdfWriter::Stream("/Type /XObject /Subtype /Image /Width 400 /Height 300 /ColorSpace "
                                             "/DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                                             f.Jpeg));
  const int main = w.Add(TPdfWriter::Stream({}, "BT /F1 24 Tf 72 700 Td (Alpha Secret Omega) Tj ET\n"
                                                "BT /F1 24 Tf 72 600 Td (Keep this line) Tj ET\n"
                                                "q 200 0 0 150 300 300 cm /Im1 Do Q\n"
                                                "0 0 1 rg 72 100 100 50 re f\n"));
  const int own = w.Add(TPdfWriter::Stream({}, "BT /F1 18 Tf 72 500 Td (Hidden) Tj ET"));
  const int link1 = w.Add("<< /Type /Annot /Subtype /Link /Rect [72 400 200 420] /Border [0 0 0] "
                          "/A << /S /URI /URI (http://example.com/a) >> >>");
  const int link2 = w.Add("<< /Type /Annot /Subtype /Link /Rect [300 200 400 220] /Border [0 0 0] "
                          "/A << /S /URI /URI (http://example.com/b) >> >>");
  w.Set(page, "<< /Type /Page /Parent " + TPdfWriter::Ref(pages) + " /MediaBox [0 0 595 842] /Resources << /Font << "
              "/F1 " + TPdfWriter::Ref(font) + " >> /XObject << /Im1 " + TPdfWriter::Ref(image) + " >> >> /Contents [" +
              TPdfWriter::Ref(main) + " " + TPdfWriter::Ref(own) + "] /Annots [" + TPdfWriter::Ref(link1) + " " +
              TPdfWriter::Ref(link2) + "] >>");
  w.Set(pages, "<< /Type /Pages /Kids [" + TPdfWriter::Ref(page) + "] /Count 1 >>");
  w.Set(catalog, "<< /Type /Catalog /Pages " + TPdfWriter::Ref(pages) + " >>");
  f.Path = WriteFixture(QStringLiteral("redact.pdf"), w.Finish(catalog));
  return f;
}

// The rectangle of a word on page 0, shrunk a little so that it does not
// touch its neighbours.
TRectF WordBox(const QString &pdf, const QString &word) {
  TPdfDocument doc(pdf, QString());
  const QList<TRectF> rects = doc.FindText(0, word);
  EXPECT_FALSE(rects.isEmpty()) << word.toStdString();
  TRectF r = rects.value(0);
  return {r.Left + 0.5f, r.Top + 0.5f, r.Right - 0.5f, r.Bottom - 0.5f};
}

TRectF Found(const QString &pdf, const QString &word) {
  TPdfDocument doc(pdf, QString());
  return doc.FindText(0, word).value(0);
}

}  // namespace

TEST(RedactPdf, RedactedContentIsGoneFromTheWholeFile) {
  const TRedactFixture f = RedactionPdf();
  const TRectF alphaBefore = Found(f.Path, "Alpha"), omegaBefore = Found(f.Path, "Omega");
  const TRectF keepBefore = Found(f.Path, "Keep this line");
  const TRectF secret = WordBox(f.Path, "Secret");
  QList<TPdfRedactItem> items;
  items << TPdfRedactItem{0, {secret.Right, secret.Bottom, secret.Left, secret.Top}, false};  // any corner order
  items << TPdfRedactItem{0, WordBox(f.Path, "Hidden"), false};
  items << TPdfRedactItem{0, {400, 400, 600, 500}, false};  // top-right corner of the photo
  items << TPdfRedactItem{0, {100, 405, 150, 415}, true};   // over the first link
  items << TPdfRedactItem{0, {80, 110, 120, 140}, true};    // white, over the blue rectangle
  items << TPdfRedactItem{3, {0, 0, 100, 100}, false};      // no such page
  const QString out = NewTempDir() + "/out.pdf";
  RedactPdf(f.Path, out, items);

  QByteArray check;
  EXPECT_TRUE(QpdfCheckPasses(out, &check)) << check.toStdString();
  EXPECT_EQ(MissingResources(out), QStringList());
  EXPECT_EQ(ReaderComplaints(out), QStringList());
  const QString extracted = PdfToText(out);
  EXPECT_FALSE(extracted.contains("Secret"));
  EXPECT_FALSE(extracted.contains("Hidden"));
  EXPECT_TRUE(extracted.contains("Alpha"));
  EXPECT_TRUE(extracted.contains("Omega"));
  EXPECT_TRUE(extracted.contains("Keep this line"));
  TPdfDocument doc(out, QString());
  EXPECT_FALSE(doc.PageText(0).contains("Secret"));
  EXPECT_FALSE(doc.PageText(0).contains("Hidden"));
  const QByteArray qdf = QdfText(out), raw = RawInflated(out);
  for (const QByteArray &word : {QByteArray("Secret"), QByteArray("Hidden")}) {
    EXPECT_FALSE(ContainsText(qdf, word)) << word.constData();
    EXPECT_FALSE(ContainsText(raw, word)) << word.constData();
  }
  // The searches do see the text that stays.
  EXPECT_TRUE(ContainsText(qdf, "Omega") && ContainsText(raw, "Omega") && ContainsText(raw, "Keep this line"));

  // The words beside the box keep their places.
  for (const auto &[word, before] : {std::pair{"Alpha", alphaBefore}, std::pair{"Omega", omegaBefore},
                                     std::pair{"Keep this line", keepBefore}}) {
    const TRectF after = Found(out, word);
    EXPECT_NEAR(after.Left, before.Left, 0.5) << word;
    EXPECT_NEAR(after.Top, before.Top, 0.5) << word;
    EXPECT_NEAR(after.Right, before.Right, 0.5) << word;
  }

  // The photo is cut, not covered: its old data is gone, its corner black.
  EXPECT_FALSE(ReadAll(out).contains(f.Jpeg));
  const QList<QRectF> images = ObjectBounds(out, 0, FPDF_PAGEOBJ_IMAGE);
  ASSERT_EQ(images.size(), 1);
  EXPECT_NEAR(images[0].left(), 300, 0.5);
  EXPECT_NEAR(images[0].top(), 300, 0.5);
  EXPECT_EQ(ImagePixelSizes(out, 0), QList<QSize>{QSize(400, 300)});  // its resolution is kept
  const QImage page = RenderPage(out, 0);
  const auto at = [&](int x, int y) { return page.pixel(x, 842 - y); };
  EXPECT_TRUE(IsNear(at(450, 425), Qt::black));
  EXPECT_TRUE(IsNear(at(350, 350), QColor(kGreen)));
  EXPECT_TRUE(IsNear(at(450, 350), QColor(kGreen)));
  EXPECT_TRUE(IsNear(at(100, 125), Qt::white));  // white box
  EXPECT_TRUE(IsNear(at(int((secret.Left + secret.Right) / 2), int((secret.Top + secret.Bottom) / 2)), Qt::black));
  EXPECT_EQ(AnnotationCount(out, 0), 1);  // the link beside the boxes stays
}

TEST(RedactPdf, TurnedImageUnderABoxBecomesItsBlankedBoundingBox) {
  TPdfWriter w;
  const int catalog = w.Reserve(), pages = w.Reserve(), page = w.Reserve();
  const QByteArray jpeg = JpegBytes(TwoColourImage(100, 100, QColor(kGreen), QColor(kGreen)), 90);
  const int image = w.Add(TPdfWriter::Stream("/Type /XObject /Subtype /Image /Width 100 /Height 100 /ColorSpace "
                                             "/DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                                             jpeg));
  // Turned by 45 degrees about (300, 300).
  const int content = w.Add(TPdfWriter::Stream({}, "q 70.71 70.71 -70.71 70.71 300 300 cm /Im1 Do Q"));
  w.Set(page, "<< /Type /Page /Parent " + TPdfWriter::Ref(pages) + " /MediaBox [0 0 595 842] /Resources << "
              "/XObject << /Im1 " + TPdfWriter::Ref(image) + " >> >> /Contents " + TPdfWriter::Ref(content) + " >>");
  w.Set(pages, "<< /Type /Pages /Kids [" + TPdfWriter::Ref(page) + "] /Count 1 >>");
  w.Set(catalog, "<< /Type /Catalog /Pages " + TPdfWriter::Ref(pages) + " >>");
  const QString source = WriteFixture(QStringLiteral("turned.pdf"), w.Finish(catalog));
  const QString out = NewTempDir() + "/out.pdf";
  RedactPdf(source, out, {TPdfRedactItem{0, {290, 320, 310, 340}, false}});
  const QList<QRectF> images = ObjectBounds(out, 0, FPDF_PAGEOBJ_IMAGE);
  ASSERT_EQ(images.size(), 1);
  EXPECT_NEAR(images[0].left(), 229.3, 1);
  EXPECT_NEAR(images[0].width(), 141.4, 1);
  EXPECT_FALSE(ReadAll(out).contains(jpeg));
  const QImage rendered = RenderPage(out, 0);
  EXPECT_TRUE(IsNear(rendered.pixel(300, 842 - 330), Qt::black));
  EXPECT_TRUE(IsNear(rendered.pixel(300, 842 - 360), QColor(kGreen)));
  EXPECT_TRUE(QpdfCheckPasses(out));
}

TEST(RedactPdf, ContentInsideFormsIsRemovedWithItsForm) {
  TPdfWriter w;
  const int catalog = w.Reserve(), pages = w.Reserve(), page = w.Reserve();
  const int font = w.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  const QByteArray resources = "/Resources << /Font << /F1 " + TPdfWriter::Ref(font) + " >> >>";
  // Form A (moved by its own matrix and by the page) holds the word to remove.
  const int formA = w.Add(TPdfWriter::Stream("/Type /XObject /Subtype /Form /BBox [0 0 300 100] /Matrix [1 0 0 1 0 50] " +
                                                 resources,
                                             "BT /F1 20 Tf 10 10 Td (FormSecret) Tj ET"));
  // Form B spans the box with words above and below it, none under it.
  const int formB = w.Add(TPdfWriter::Stream("/Type /XObject /Subtype /Form /BBox [0 0 595 842] " + resources,
                                             "BT /F1 20 Tf 72 100 Td (FormBelow) Tj ET "
                                             "BT /F1 20 Tf 72 700 Td (FormAbove) Tj ET"));
  const int content = w.Add(TPdfWriter::Stream({}, "q 1 0 0 1 100 300 cm /FmA Do Q q /FmB Do Q"));
  w.Set(page, "<< /Type /Page /Parent " + TPdfWriter::Ref(pages) + " /MediaBox [0 0 595 842] /Resources << "
              "/XObject << /FmA " + TPdfWriter::Ref(formA) + " /FmB " + TPdfWriter::Ref(formB) + " >> >> /Contents " +
              TPdfWriter::Ref(content) + " >>");
  w.Set(pages, "<< /Type /Pages /Kids [" + TPdfWriter::Ref(page) + "] /Count 1 >>");
  w.Set(catalog, "<< /Type /Catalog /Pages " + TPdfWriter::Ref(pages) + " >>");
  const QString source = WriteFixture(QStringLiteral("forms.pdf"), w.Finish(catalog));
  const TRectF secret = WordBox(source, "FormSecret");
  EXPECT_NEAR(secret.Left, 110, 4);  // 100 + 10 across, 300 + 50 + 10 up
  EXPECT_NEAR(secret.Top, 360, 6);
  const QString out = NewTempDir() + "/out.pdf";
  RedactPdf(source, out, {TPdfRedactItem{0, secret, false}});
  const QString extracted = PdfToText(out);
  EXPECT_FALSE(extracted.contains("FormSecret"));
  EXPECT_TRUE(extracted.contains("FormBelow"));
  EXPECT_TRUE(extracted.contains("FormAbove"));
  EXPECT_FALSE(ContainsText(RawInflated(out), "FormSecret"));
  EXPECT_FALSE(ContainsText(QdfText(out), "FormSecret"));
  EXPECT_TRUE(QpdfCheckPasses(out));
}

TEST(RedactPdf, FilledFieldUnderABoxLosesItsValue) {
  TPdfWriter w;
  const int catalog = w.Reserve(), pages = w.Reserve(), page = w.Reserve();
  const int font = w.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  const int look = w.Add(TPdfWriter::Stream("/Type /XObject /Subtype /Form /BBox [0 0 200 30] /Resources << /Font << "
                                            "/Helv " + TPdfWriter::Ref(font) + " >> >>",
                                            "/Tx BMC BT /Helv 12 Tf 2 10 Td (FieldSecret) Tj ET EMC"));
  const int field = w.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (FieldSecret) /Rect [100 500 300 530] "
                          "/P " + TPdfWriter::Ref(page) + " /DA (/Helv 12 Tf 0 g) /AP << /N " + TPdfWriter::Ref(look) +
                          " >> >>");
  const int other = w.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (city) /V (Brno) /Rect [100 300 300 330] "
                          "/P " + TPdfWriter::Ref(page) + " /DA (/Helv 12 Tf 0 g) >>");
  const int content = w.Add(TPdfWriter::Stream({}, "BT /Helv 12 Tf 72 700 Td (Form page) Tj ET"));
  w.Set(page, "<< /Type /Page /Parent " + TPdfWriter::Ref(pages) + " /MediaBox [0 0 595 842] /Resources << /Font << "
              "/Helv " + TPdfWriter::Ref(font) + " >> >> /Contents " + TPdfWriter::Ref(content) + " /Annots [" +
              TPdfWriter::Ref(field) + " " + TPdfWriter::Ref(other) + "] >>");
  w.Set(pages, "<< /Type /Pages /Kids [" + TPdfWriter::Ref(page) + "] /Count 1 >>");
  w.Set(catalog, "<< /Type /Catalog /Pages " + TPdfWriter::Ref(pages) + " /AcroForm << /Fields [" +
                     TPdfWriter::Ref(field) + " " + TPdfWriter::Ref(other) + "] /DA (/Helv 12 Tf 0 g) /DR << /Font << "
                     "/Helv " + TPdfWriter::Ref(font) + " >> >> >> >>");
  const QString source = WriteFixture(QStringLiteral("field.pdf"), w.Finish(catalog));
  const QString out = NewTempDir() + "/out.pdf";
  RedactPdf(source, out, {TPdfRedactItem{0, {90, 490, 310, 540}, false}});
  EXPECT_EQ(AnnotationCount(out, 0), 1);
  EXPECT_FALSE(ContainsText(RawInflated(out), "FieldSecret"));
  EXPECT_FALSE(ContainsText(QdfText(out), "FieldSecret"));
  EXPECT_TRUE(QdfText(out).contains("Brno"));  // the field beside the box keeps its value
  EXPECT_TRUE(QpdfCheckPasses(out));
}

TEST(RedactPdf, NothingToDoIsAnErrorAndWritesNothing) {
  const QString source = WriteFixture(QStringLiteral("s.pdf"), MakeSimplePdf(1));
  const QString out = NewTempDir() + "/out.pdf";
  EXPECT_EQ(ErrorOf([&] { RedactPdf(source, out, {}); }), QStringLiteral("Není co odstranit."));
  EXPECT_EQ(ErrorOf([&] { RedactPdf(source, out, {TPdfRedactItem{0, {10, 10, 10, 50}, false}}); }),
            QStringLiteral("Odstranění obsahu se nepodařilo provést."));
  EXPECT_FALSE(QFileInfo::exists(out));
}
