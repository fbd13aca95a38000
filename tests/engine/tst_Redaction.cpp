// Redaction through the real engine: what lies under a box must be gone
// from the whole written file (text extraction, the engine's text API, and
// every object of the file decompressed), while everything beside the
// boxes stays where it was.

#include "FontFixtures.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "WriterChecks.h"
#include "uPdfiumEngine.h"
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

namespace {

// The structures that rebuilt text objects used to lose, one per line, each
// with the word "Secret" to redact between words that must stay in place:
// TJ kerning (a standard font without widths), character and word spacing,
// horizontal scaling and rise with the quote operators (an embedded TrueType
// font with widths), a composite Identity-H font, a Type 3 font (with a
// copyright line of its own that nothing touches), and a grey code block and
// a coloured rule drawn by form XObjects that the box touches. Page 2 draws
// the same code-block form.
QString ManualPdf() {
  TPdfWriter w;
  const int catalog = w.Reserve(), pages = w.Reserve(), page1 = w.Reserve(), page2 = w.Reserve();
  const int helvetica = w.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  const TFixtureFont sans = AddTrueTypeFont(w);
  const QString cidText = QStringLiteral("Composite glyphs Secret stay žluťoučký");
  const TFixtureFont cid = AddCidFont(w, cidText);
  const TFixtureFont type3 = AddType3Font(w);
  const QByteArray fonts = "/Font << /F1 " + TPdfWriter::Ref(helvetica) + " /F3 " + TPdfWriter::Ref(sans.Object) +
                           " /F4 " + TPdfWriter::Ref(cid.Object) + " /F5 " + TPdfWriter::Ref(type3.Object) + " >>";
  const int code = w.Add(TPdfWriter::Stream(
      "/Type /XObject /Subtype /Form /BBox [0 0 595 842] /Resources << " + fonts + " >>",
      "0.85 g 60 380 330 40 re f 0 g BT /F3 11 Tf 70 395 Td " + sans.Show("code Secret block") + " Tj ET"));
  const int rule = w.Add(
      TPdfWriter::Stream("/Type /XObject /Subtype /Form /BBox [0 0 595 842]", "0 0.4 0.8 RG 3 w 60 370 m 530 370 l S"));
  const QByteArray content =
      "BT /F1 14 Tf 72 780 Td [(Kerned) -250 (wo) 30 (rds) -250 (Secret) -250 (after) -250 (it)] TJ ET\n"
      "BT /F3 12 Tf 1.5 Tc 4 Tw 72 740 Td " +
      sans.Show("Spaced words Secret here too") +
      " Tj ET\n"
      "BT 0 Tc 0 Tw /F3 12 Tf 140 Tz 72 700 Td " +
      sans.Show("Wide line Secret text") +
      " Tj 100 Tz ET\n"
      "BT /F3 12 Tf 14 TL 72 670 Td 2 Ts " +
      sans.Show("Raised Secret words") + " Tj 0 Ts " + sans.Show("Quoted Secret line") + " ' 3 0.5 " +
      sans.Show("Double Secret quote") +
      " \" ET\n"
      "BT 0 Tc 0 Tw /F4 12 Tf 72 600 Td [" +
      cid.Show(QStringLiteral("Composite glyphs ")) + " -120 " + cid.Show(QStringLiteral("Secret stay žluťoučký")) +
      "] TJ ET\n"
      "BT /F5 16 Tf 72 560 Td " +
      type3.Show(QStringLiteral("AB C BA")) +
      " Tj ET\n"
      "BT /F5 16 Tf 72 530 Td " +
      type3.Show(QStringLiteral("\u00A9 AB \u00A9")) +
      " Tj ET\n"
      "q /Code Do Q q /Rule Do Q\n"
      "0.9 0.2 0.2 rg 72 300 200 20 re f\n";
  const QByteArray resources = "/Resources << " + fonts + " /XObject << /Code " + TPdfWriter::Ref(code) + " /Rule " +
                               TPdfWriter::Ref(rule) + " >> >>";
  const int c1 = w.Add(TPdfWriter::Stream({}, content));
  const int c2 = w.Add(TPdfWriter::Stream({}, "q /Code Do Q"));
  for (const auto &[page, contents] : {std::pair{page1, c1}, std::pair{page2, c2}})
    w.Set(page, "<< /Type /Page /Parent " + TPdfWriter::Ref(pages) + " /MediaBox [0 0 595 842] " + resources +
                    " /Contents " + TPdfWriter::Ref(contents) + " >>");
  w.Set(pages, "<< /Type /Pages /Kids [" + TPdfWriter::Ref(page1) + " " + TPdfWriter::Ref(page2) + "] /Count 2 >>");
  w.Set(catalog, "<< /Type /Catalog /Pages " + TPdfWriter::Ref(pages) + " >>");
  return WriteFixture(QStringLiteral("manual.pdf"), w.Finish(catalog));
}

QRectF Shrunk(const QRectF &box, double dx) { return box.adjusted(dx, 0, -dx, 0); }

TRectF ToItemRect(const QRectF &r) { return {float(r.left()), float(r.top()), float(r.right()), float(r.bottom())}; }

}  // namespace

TEST(RedactPdf, EverythingOutsideTheBoxesStaysWhereItWas) {
  const QString source = ManualPdf();
  const QList<TPlacedWord> before = PlacedWords(source, 0);
  QList<QRectF> boxes;
  QList<TPdfRedactItem> items;
  for (const TPlacedWord &word : before)
    if (word.Text == "Secret" || word.Text == "BA" || word.Text == "C") {
      boxes << Shrunk(word.Box, 0.5);
      items << TPdfRedactItem{0, ToItemRect(boxes.last()), false};
    }
  QStringList shown;
  for (const TPlacedWord &word : before) shown << word.Text;
  ASSERT_EQ(boxes.size(), 10) << shown.join('|').toStdString();
  const QString out = NewTempDir() + "/out.pdf";
  RedactPdf(source, out, items);
  EXPECT_TRUE(QpdfCheckPasses(out));

  // The redacted words are gone from every reader and every stream.
  EXPECT_FALSE(PdfToText(out).section(QChar('\f'), 0, 0).contains("Secret"));
  EXPECT_FALSE(TPdfDocument(out, QString()).PageText(0).contains("Secret"));
  // Page 2, which nobody redacted, draws the code-block form as it was: the
  // only "Secret" left in the file is that form's.
  const QByteArray raw = RawInflated(out).toUpper();
  EXPECT_EQ(raw.count("SECRET") + raw.count(QByteArray("Secret").toHex().toUpper()), 1);
  QStringList page2;
  for (const TPlacedWord &word : PlacedWords(out, 1)) page2 << word.Text;
  EXPECT_EQ(page2, (QStringList{"code", "Secret", "block"}));

  // Every other word keeps its place within half a point.
  // Removing a word can change poppler's reading order (its gap splits a
  // line into blocks), so the words are compared in the order of the page.
  const auto pageOrder = [](QList<TPlacedWord> words) {
    std::sort(words.begin(), words.end(), [](const TPlacedWord &a, const TPlacedWord &b) {
      return std::pair(-std::round(a.Box.bottom()), a.Box.left()) <
             std::pair(-std::round(b.Box.bottom()), b.Box.left());
    });
    return words;
  };
  QList<TPlacedWord> expected;
  for (const TPlacedWord &word : before)
    if (word.Text != "Secret" && word.Text != "BA" && word.Text != "C") expected << word;
  expected = pageOrder(expected);
  const QList<TPlacedWord> after = pageOrder(PlacedWords(out, 0));
  ASSERT_EQ(after.size(), expected.size());
  for (qsizetype i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].Text, expected[i].Text);
    for (const auto &[a, b] : {std::pair{after[i].Box.left(), expected[i].Box.left()},
                               std::pair{after[i].Box.right(), expected[i].Box.right()},
                               std::pair{after[i].Box.top(), expected[i].Box.top()},
                               std::pair{after[i].Box.bottom(), expected[i].Box.bottom()}})
      EXPECT_NEAR(a, b, 0.5) << expected[i].Text.toStdString();
  }

  // Nothing outside the boxes looks different at 100 dpi: no glyph (the
  // Type 3 copyright signs included), no path, no form's background.
  const double changed =
      ChangedShareOutside(PopplerGrey(source, 0, 100), PopplerGrey(out, 0, 100), boxes, 2.0, 842, 100);
  EXPECT_LE(changed, 0.0005) << changed;
  EXPECT_EQ(PdfToText(out).count(QStringLiteral("\u00A9")), 2);
  // Under the boxes the page is black.
  const QImage page = PopplerGrey(out, 0, 100);
  for (const QRectF &box : boxes)
    EXPECT_LT(qGray(page.pixel(int(box.center().x() * 100 / 72), int((842 - box.center().y()) * 100 / 72))), 40);
}

namespace {

// One page over a light-blue background with a box at 300..400 x 300..400
// and around it: a red square inside the box, a path with one subpath inside
// and one outside, a half-transparent image (soft mask) over the box's
// corner, a turned image, an inline image and a stencil mask across its
// edges, and a form XObject drawn twice, once across the box.
QString ShapesPdf() {
  TPdfWriter w;
  const int catalog = w.Reserve(), pages = w.Reserve(), page = w.Reserve();
  QByteArray alpha, stencil;
  for (int y = 0; y < 40; ++y) alpha += QByteArray(20, '\0') + QByteArray(20, '\xFF');
  for (int y = 0; y < 16; ++y) stencil += QByteArray(1, y % 2 ? '\x0F' : '\xF0') + QByteArray(1, '\x3C');
  const int mask =
      w.Add(TPdfWriter::Stream("/Type /XObject /Subtype /Image /Width 40 /Height 40 /ColorSpace "
                               "/DeviceGray /BitsPerComponent 8",
                               alpha));
  const int masked =
      w.Add(TPdfWriter::Stream("/Type /XObject /Subtype /Image /Width 40 /Height 40 /ColorSpace "
                               "/DeviceRGB /BitsPerComponent 8 /SMask " +
                                   TPdfWriter::Ref(mask),
                               QByteArray(40 * 40 * 3, '\x20')));
  const int photo =
      w.Add(TPdfWriter::Stream("/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace "
                               "/DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                               JpegBytes(TwoColourImage(64, 64, QColor(0, 160, 0), QColor(200, 120, 0)), 95)));
  const int stamp =
      w.Add(TPdfWriter::Stream("/Type /XObject /Subtype /Image /Width 16 /Height 16 /ImageMask true "
                               "/BitsPerComponent 1",
                               stencil));
  const int font = w.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  const int form =
      w.Add(TPdfWriter::Stream("/Type /XObject /Subtype /Form /BBox [0 0 120 60] /Resources << /Font << "
                               "/F1 " +
                                   TPdfWriter::Ref(font) + " >> >>",
                               "0.6 g 0 0 120 60 re f 0 g BT /F1 14 Tf 10 20 Td (Twice drawn) Tj ET"));
  const QByteArray content =
      "0.8 0.9 1 rg 0 0 595 842 re f\n"
      "1 0 0 rg 320 320 20 20 re f\n"
      "0 0.6 0 rg 310 350 10 10 re 100 100 10 10 re f\n"
      "q 60 0 0 60 370 370 cm /Masked Do Q\n"
      "q 42.43 42.43 -42.43 42.43 280 310 cm /Photo Do Q\n"
      "q 40 0 0 40 390 300 cm BI /W 2 /H 2 /CS /RGB /BPC 8 ID \x10\x80\xF0\xF0\x80\x10\x10\x10\xF0\x80\x80\x80 EI Q\n"
      "0.5 0 0.5 rg q 40 0 0 40 290 400 cm /Stamp Do Q\n"
      "q 1 0 0 1 330 330 cm /Form Do Q q 1 0 0 1 60 600 cm /Form Do Q\n";
  w.Set(page, "<< /Type /Page /Parent " + TPdfWriter::Ref(pages) +
                  " /MediaBox [0 0 595 842] /Resources << /XObject << "
                  "/Masked " +
                  TPdfWriter::Ref(masked) + " /Photo " + TPdfWriter::Ref(photo) + " /Stamp " + TPdfWriter::Ref(stamp) +
                  " /Form " + TPdfWriter::Ref(form) + " >> >> /Contents " +
                  TPdfWriter::Ref(w.Add(TPdfWriter::Stream({}, content))) + " >>");
  w.Set(pages, "<< /Type /Pages /Kids [" + TPdfWriter::Ref(page) + "] /Count 1 >>");
  w.Set(catalog, "<< /Type /Catalog /Pages " + TPdfWriter::Ref(pages) + " >>");
  return WriteFixture(QStringLiteral("shapes.pdf"), w.Finish(catalog));
}

}  // namespace

TEST(RedactPdf, PathsImagesAndFormsLoseOnlyWhatLiesUnderTheBox) {
  const QString source = ShapesPdf();
  const QString out = NewTempDir() + "/out.pdf";
  const QRectF box(300, 300, 100, 100);
  RedactPdf(source, out, {TPdfRedactItem{0, ToItemRect(box), false}});
  EXPECT_TRUE(QpdfCheckPasses(out));

  const double changed =
      ChangedShareOutside(PopplerGrey(source, 0, 100), PopplerGrey(out, 0, 100), {box}, 2.0, 842, 100);
  EXPECT_LE(changed, 0.0005) << changed;
  // Paths: the background and the subpath outside stay, what lies inside the
  // box is gone.
  const QList<QRectF> paths = ObjectBounds(out, 0, FPDF_PAGEOBJ_PATH);
  EXPECT_TRUE(paths.contains(QRectF(0, 0, 595, 842)));
  EXPECT_TRUE(std::any_of(paths.begin(), paths.end(), [](const QRectF &r) { return r == QRectF(100, 100, 10, 10); }));
  for (const QRectF &r : paths) EXPECT_FALSE(box.contains(r) && r.width() < 100) << r.x() << " " << r.y();
  // Images keep their placement; their pixels under the box are painted
  // over in the image itself, those outside keep their colours.
  EXPECT_EQ(ObjectBounds(out, 0, FPDF_PAGEOBJ_IMAGE).size(), ObjectBounds(source, 0, FPDF_PAGEOBJ_IMAGE).size());
  for (const QPointF &inside : {QPointF(390, 390), QPointF(305, 340), QPointF(395, 305)}) {
    const QList<QRgb> pixels = ImagePixelsAt(out, 0, inside);
    EXPECT_EQ(pixels.size(), 1) << inside.x();
    for (QRgb pixel : pixels) EXPECT_TRUE(IsNear(pixel, Qt::black, 40)) << inside.x();
  }
  const QList<QRgb> outside = ImagePixelsAt(out, 0, QPointF(420, 420));
  ASSERT_EQ(outside.size(), 1);
  EXPECT_TRUE(IsNear(outside[0], QColor(0x20, 0x20, 0x20), 8));
  EXPECT_EQ(ImagePixelSizes(out, 0), ImagePixelSizes(source, 0));
}

TEST(RedactPdf, PageWhoseContentCannotBeEditedBecomesAPictureWithTheBoxes) {
  TPdfWriter w;
  const int catalog = w.Reserve(), pages = w.Reserve(), page = w.Reserve();
  const int font = w.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  // The content ends inside a string, which the content reader refuses.
  const int content = w.Add(TPdfWriter::Stream({},
                                               "BT /F1 24 Tf 72 700 Td (Secret) Tj ET\n"
                                               "BT /F1 24 Tf 72 600 Td (Visible) Tj ET\n"
                                               "BT /F1 24 Tf 72 500 Td (unterminated Tj ET"));
  w.Set(page, "<< /Type /Page /Parent " + TPdfWriter::Ref(pages) +
                  " /MediaBox [0 0 595 842] /Rotate 90 /Resources << "
                  "/Font << /F1 " +
                  TPdfWriter::Ref(font) + " >> >> /Contents " + TPdfWriter::Ref(content) + " >>");
  w.Set(pages, "<< /Type /Pages /Kids [" + TPdfWriter::Ref(page) + "] /Count 1 >>");
  w.Set(catalog, "<< /Type /Catalog /Pages " + TPdfWriter::Ref(pages) + " >>");
  const QString source = WriteFixture(QStringLiteral("broken.pdf"), w.Finish(catalog));
  const TRectF secret = WordBox(source, "Secret");
  const QString out = NewTempDir() + "/out.pdf";
  RedactPdf(source, out, {TPdfRedactItem{0, secret, false}});
  EXPECT_TRUE(QpdfCheckPasses(out));
  EXPECT_FALSE(ContainsText(RawInflated(out), "Secret"));
  EXPECT_FALSE(PdfToText(out).contains("Secret"));
  // The page looks as before, turned as before (a point x, y of the page
  // is seen at y, 595 - x), with the box painted.
  const QRectF seen(QPointF(secret.Top, 595 - secret.Right), QPointF(secret.Bottom, 595 - secret.Left));
  const double changed =
      ChangedShareOutside(PopplerGrey(source, 0, 100), PopplerGrey(out, 0, 100), {seen}, 2.0, 595, 100);
  EXPECT_LE(changed, 0.002) << changed;
  const QImage shown = PopplerGrey(out, 0, 100);
  EXPECT_LT(qGray(shown.pixel(int(seen.center().x() * 100 / 72), int((595 - seen.center().y()) * 100 / 72))), 40);
  EXPECT_TRUE(PdfToText(out).trimmed().isEmpty()) << "a picture has no text";
}

TEST(RedactPdf, TextCarriedBesideTheGlyphsLeavesWithThem) {
  TPdfWriter w;
  const int catalog = w.Reserve(), pages = w.Reserve(), page = w.Reserve(), note = w.Reserve();
  const int font = w.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  // A marked sequence that spells its glyphs as /ActualText, a note under
  // the box with its pop-up beside it, and a reply to the note.
  const int content = w.Add(TPdfWriter::Stream({},
                                               "/Span << /ActualText (HiddenWord) /Lang (en) >> BDC "
                                               "BT /F1 24 Tf 72 700 Td (HiddenWord) Tj ET EMC\n"
                                               "BT /F1 24 Tf 72 600 Td (Stays) Tj ET"));
  const int popup =
      w.Add("<< /Type /Annot /Subtype /Popup /Rect [300 600 500 700] /Parent " + TPdfWriter::Ref(note) + " >>");
  const int reply = w.Add("<< /Type /Annot /Subtype /Text /Rect [400 100 420 120] /Contents (Answer) /IRT " +
                          TPdfWriter::Ref(note) + " >>");
  w.Set(note, "<< /Type /Annot /Subtype /Text /Rect [80 700 100 720] /Contents (NoteAboutHiddenWord) /Popup " +
                  TPdfWriter::Ref(popup) + " >>");
  w.Set(page, "<< /Type /Page /Parent " + TPdfWriter::Ref(pages) +
                  " /MediaBox [0 0 595 842] /Resources << /Font << "
                  "/F1 " +
                  TPdfWriter::Ref(font) + " >> >> /Contents " + TPdfWriter::Ref(content) + " /Annots [" +
                  TPdfWriter::Ref(note) + " " + TPdfWriter::Ref(popup) + " " + TPdfWriter::Ref(reply) + "] >>");
  w.Set(pages, "<< /Type /Pages /Kids [" + TPdfWriter::Ref(page) + "] /Count 1 >>");
  w.Set(catalog, "<< /Type /Catalog /Pages " + TPdfWriter::Ref(pages) + " >>");
  const QString source = WriteFixture(QStringLiteral("marked.pdf"), w.Finish(catalog));
  const QString out = NewTempDir() + "/out.pdf";
  RedactPdf(source, out, {TPdfRedactItem{0, WordBox(source, "HiddenWord"), false}});
  EXPECT_TRUE(QpdfCheckPasses(out));
  const QByteArray raw = RawInflated(out);
  EXPECT_FALSE(ContainsText(raw, "HiddenWord"));
  EXPECT_TRUE(raw.contains("/Lang"));     // the rest of the marked sequence stays
  EXPECT_EQ(AnnotationCount(out, 0), 1);  // the reply stays, no longer pointing at the note
  EXPECT_TRUE(ContainsText(raw, "Answer"));
  EXPECT_TRUE(PdfToText(out).contains("Stays"));
}
