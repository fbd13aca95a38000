// Page text, search, character hit-testing, links and outline against the
// real engine, on documents written by the test.

#include "PdfFixtures.h"
#include "TestSupport.h"
#include "uPdfium.h"
#include "uPdfiumEngine.h"

#include <gtest/gtest.h>

using namespace korvane::test;

namespace {

QByteArray CourierLine(double x, double y, const QByteArray &text, int size = 20) {
  return "BT /F2 " + QByteArray::number(size) + " Tf " + QByteArray::number(x) + " " + QByteArray::number(y) +
         " Td " + PdfLiteral(text) + " Tj ET\n";
}

// The lowest and highest y of the boxes of characters [from, to] of page 0.
std::pair<double, double> CharsYRange(TPdfDocument &doc, int from, int to) {
  TEngineLock lock;
  TPagePtr page(Engine().FPDF_LoadPage(doc.Handle(), 0));
  TTextPagePtr text(Engine().FPDFText_LoadPage(page.get()));
  double low = 1e9, high = -1e9;
  for (int i = from; i <= to; ++i) {
    double l, r, b, t;
    if (!Engine().FPDFText_GetCharBox(text.get(), i, &l, &r, &b, &t)) continue;
    low = std::min(low, b);
    high = std::max(high, t);
  }
  return {low, high};
}

// The engine's own text of page 0, one unit per character index.
QString EngineText(TPdfDocument &doc) {
  TEngineLock lock;
  TPagePtr page(Engine().FPDF_LoadPage(doc.Handle(), 0));
  TTextPagePtr text(Engine().FPDFText_LoadPage(page.get()));
  const int count = Engine().FPDFText_CountChars(text.get());
  QList<unsigned short> units(count + 1, 0);
  Engine().FPDFText_GetText(text.get(), 0, count, units.data());
  return QString::fromUtf16(reinterpret_cast<const char16_t *>(units.constData()), count);
}

}  // namespace

TEST(PdfText, PageTextAndRanges) {
  TFixtureDoc fixture(2);
  fixture.SetPage(0, CourierLine(72, 700, "0123456789ABCDEF"));
  TPdfDocument doc(WriteFixture("text.pdf", fixture.Finish()), QString());
  EXPECT_EQ(doc.PageText(0), "0123456789ABCDEF");
  EXPECT_EQ(doc.PageTextLength(0), 16);
  EXPECT_EQ(doc.PageText(1), "");
  QString text;
  const QList<TRectF> rects = doc.TextRange(0, 10, 4, text);
  EXPECT_EQ(text, "456789A");
  ASSERT_EQ(rects.size(), 1);
  // Courier 20: 12 points per character cell, starting at x 72; the
  // rectangles hug the glyphs.
  EXPECT_NEAR(rects[0].Left, 72 + 4 * 12, 3);
  EXPECT_NEAR(rects[0].Right, 72 + 11 * 12, 3);
  EXPECT_LT(rects[0].Top, rects[0].Bottom);
  EXPECT_TRUE(doc.TextRange(0, 16, 20, text).isEmpty());
  EXPECT_TRUE(doc.TextRange(0, -1, 3, text).isEmpty());
  doc.TextRange(0, 14, 40, text);
  EXPECT_EQ(text, "EF");
}

TEST(PdfText, CharacterHitTestsAndBlankRegions) {
  TFixtureDoc fixture(1);
  fixture.SetPage(0, CourierLine(100, 500, "A     B"));
  TPdfDocument doc(WriteFixture("blank.pdf", fixture.Finish()), QString());
  EXPECT_EQ(doc.TextCharAt(0, {106, 505}), 0);
  EXPECT_EQ(doc.TextCharAt(0, {178, 505}), doc.PageText(0).indexOf('B'));
  EXPECT_EQ(doc.TextCharAt(0, {400, 100}), -1);
  EXPECT_FALSE(doc.HasTextIn(0, {120, 495, 165, 515}));  // only the spaces
  EXPECT_TRUE(doc.HasTextIn(0, {102, 515, 108, 495}));   // over the A, corners swapped
  EXPECT_FALSE(doc.HasTextIn(0, {300, 495, 400, 515}));
}

TEST(PdfText, SnapToCharsStopsAtTheNeighbouringLines) {
  TFixtureDoc fixture(1);
  // Three tight lines (baselines 600, 585, 570), each with ascenders and
  // descenders; characters 0-7, 8-15 and 16-23 (no separators between Tj).
  fixture.SetPage(0, CourierLine(100, 600, "Hgpy Hgp") + CourierLine(100, 585, "Hgpy Hgp") +
                         CourierLine(100, 570, "Hgpy Hgp"));
  TPdfDocument doc(WriteFixture("lines.pdf", fixture.Finish()), QString());
  const QString text = EngineText(doc);
  const int middleFrom = text.indexOf("Hgpy", 4);
  const int lowerFrom = text.indexOf("Hgpy", middleFrom + 4);
  ASSERT_GT(middleFrom, 0);
  const auto upper = CharsYRange(doc, 0, middleFrom - 1);
  const auto middle = CharsYRange(doc, middleFrom, lowerFrom - 1);
  const auto lower = CharsYRange(doc, lowerFrom, text.size() - 1);
  // A request within the middle line, tall enough that 30 % / 15 % of it
  // would reach into the neighbouring lines.
  const TRectF request{95, float(middle.first + 2), 200, float(middle.second - 2)};
  const double h = request.Bottom - request.Top;
  ASSERT_GT(lower.second, middle.first - 0.3 * h);  // the limits bind
  ASSERT_LT(upper.first, middle.second + 0.15 * h);
  const TRectF snapped = doc.SnapToChars(0, request);
  EXPECT_EQ(snapped.Left, request.Left);
  EXPECT_NEAR(snapped.Top, lower.second, 0.01);
  EXPECT_NEAR(snapped.Bottom, upper.first, 0.01);
  // Without neighbours the box grows by 30 % of the request below and 15 % above.
  TFixtureDoc single(1);
  single.SetPage(0, CourierLine(100, 585, "Hgpy Hgp"));
  TPdfDocument alone(WriteFixture("line.pdf", single.Finish()), QString());
  const TRectF free = alone.SnapToChars(0, request);
  EXPECT_NEAR(free.Top, middle.first - 0.3 * h, 0.01);
  EXPECT_NEAR(free.Bottom, middle.second + 0.15 * h, 0.01);
}

// A page turned by its own /Rotate (and one whose boxes do not start at the
// origin) is shown upright; the shown space maps onto the page's own space,
// where the engine finds its characters.
TEST(PdfText, ShownSpaceMapsOntoThePagesOwnSpace) {
  const struct {
    const char *Extra;
    double ShownX, ShownY;  // where the middle of the "X" at (300, 400) is seen
  } cases[] = {
      {"", 306, 407},
      {"/Rotate 90", 407, 595 - 306},
      {"/Rotate 180", 595 - 306, 842 - 407},
      {"/Rotate 270", 842 - 407, 306},
      {"/CropBox [100 200 595 842]", 206, 207},
  };
  for (const auto &c : cases) {
    TFixtureDoc fixture(1);
    fixture.SetPage(0, CourierLine(300, 400, "X"), c.Extra);
    TPdfDocument doc(WriteFixture("turned.pdf", fixture.Finish()), QString());
    const QTransform toPage = doc.ShownToPage(0);
    const QPointF page = toPage.map(QPointF(c.ShownX, c.ShownY));
    EXPECT_NEAR(page.x(), 306, 0.01) << c.Extra;
    EXPECT_NEAR(page.y(), 407, 0.01) << c.Extra;
    EXPECT_EQ(doc.TextCharAt(0, {float(page.x()), float(page.y())}), 0) << c.Extra;
  }
}

TEST(PdfText, FindTextAcrossPagesAndItsLimit) {
  TFixtureDoc fixture(4);
  fixture.SetPage(0, CourierLine(72, 700, "a needle here"));
  fixture.SetPage(2, CourierLine(72, 700, "Needle and NEEDLE"));
  QByteArray crowded;
  for (int line = 0; line < 30; ++line) crowded += CourierLine(20, 800 - line * 20, QByteArray("ab ").repeated(20), 10);
  fixture.SetPage(3, crowded);
  TPdfDocument doc(WriteFixture("find.pdf", fixture.Finish()), QString());
  // The viewer's search goes on from the current page and wraps around:
  // from page 3 (index 1) the next hit is on page 3, then page 1.
  QList<int> hitPages;
  for (int step = 1; step <= 4; ++step) {
    const int page = (1 + step) % 4;
    if (!doc.FindText(page, "NEEDLE").isEmpty()) hitPages << page;
  }
  EXPECT_EQ(hitPages, QList<int>({2, 0}));
  EXPECT_EQ(doc.FindText(2, "needle").size(), 2);  // no case option
  EXPECT_TRUE(doc.FindText(0, "").isEmpty());
  EXPECT_EQ(doc.FindText(3, "ab").size(), 500);  // 600 matches on the page
}

// A word whose letters come from two text objects is one match of two
// rectangles; a term running over a line end is one match too.
TEST(PdfText, FindTextTellsWhereEachMatchStarts) {
  TFixtureDoc fixture(1);
  fixture.SetPage(0, CourierLine(72, 700, "a spl") + CourierLine(132, 700, "it word and a split") +
                         CourierLine(72, 600, "end of line") + CourierLine(72, 580, "next"));
  TPdfDocument doc(WriteFixture("split.pdf", fixture.Finish()), QString());
  QList<int> starts{7, 7};
  QList<TRectF> rects = doc.FindText(0, "split", &starts);
  EXPECT_EQ(rects.size(), 3);
  EXPECT_EQ(starts, QList<int>({0, 2}));
  const QString text = doc.PageText(0);
  const QString lineEnd = text.mid(text.indexOf("line"), text.indexOf("next") - text.indexOf("line") + 4);
  rects = doc.FindText(0, lineEnd, &starts);
  EXPECT_EQ(rects.size(), 2);
  EXPECT_EQ(starts, QList<int>({0}));
  EXPECT_TRUE(doc.FindText(0, "absent", &starts).isEmpty());
  EXPECT_TRUE(starts.isEmpty());
}

TEST(PdfText, LinksFromAnnotationsAndFromTheText) {
  TFixtureDoc fixture(3);
  const QByteArray page3 = TPdfWriter::Ref(fixture.PageObject(2));
  const QByteArray page2 = TPdfWriter::Ref(fixture.PageObject(1));
  const QByteArray annots =
      "/Annots ["
      "<< /Type /Annot /Subtype /Link /Rect [100 700 200 720] /A << /S /URI /URI (https://example.org/a) >> >> "
      "<< /Type /Annot /Subtype /Link /Rect [100 600 200 620] /Dest [" + page3 + " /Fit] >> "
      "<< /Type /Annot /Subtype /Link /Rect [100 500 200 520] /A << /S /URI /URI (file:///etc/passwd) >> >> "
      "<< /Type /Annot /Subtype /Link /Rect [300 500 400 520] /A << /S /GoTo /D [" + page2 + " /Fit] >> >> "
      "<< /Type /Annot /Subtype /Link /Rect [250 395 300 420] /A << /S /URI /URI (file:///tmp/x) >> >> "
      "]";
  fixture.SetPage(0, CourierLine(72, 400, "Visit https://example.org/web now"), annots);
  TPdfDocument doc(WriteFixture("links.pdf", fixture.Finish()), QString());
  struct TCase {
    TPointF point;
    QString url;
    int page;
  } cases[] = {
      {{150, 710}, "https://example.org/a", -1},
      {{150, 610}, "", 2},
      {{150, 510}, "", -1},  // file scheme: not followed
      {{350, 510}, "", 1},
      {{72 + 12 * 10, 405}, "https://example.org/web", -1},  // detected in the text
      {{72 + 12 * 16, 405}, "https://example.org/web", -1},  // a file link over it falls through
      {{500, 100}, "", -1},
  };
  for (const TCase &c : cases) {
    const TPdfLink link = doc.LinkAt(0, c.point);
    EXPECT_EQ(link.Url, c.url) << c.point.X << "," << c.point.Y;
    EXPECT_EQ(link.Page, c.page) << c.point.X << "," << c.point.Y;
  }
}

// Links and outline entries tell where on their page they lead and at
// which zoom; a whole-page fit tells the page only.
TEST(PdfText, DestinationsTellTheirPlaceOnThePage) {
  const struct {
    const char *Dest;
    TPdfDestView View;
  } cases[] = {
      {"/XYZ 50 400 2", {true, true, 50, 400, 2}},
      {"/XYZ null 300 0", {false, true, 0, 300, 0}},
      {"/XYZ null null null", {}},
      {"/FitH 500", {false, true, 0, 500, 0}},
      {"/FitBH 450", {false, true, 0, 450, 0}},
      {"/FitV 120", {true, false, 120, 0, 0}},
      {"/FitR 300 20 10 400", {true, true, 10, 400, 0}},
      {"/Fit", {}},
  };
  for (const auto &c : cases) {
    TFixtureDoc fixture(2);
    const QByteArray target = "[" + TPdfWriter::Ref(fixture.PageObject(1)) + " " + c.Dest + "]";
    TPdfWriter &w = fixture.Writer();
    const int outlines = w.Reserve();
    const int entry = w.Add("<< /Title (Here) /Parent " + TPdfWriter::Ref(outlines) + " /A << /S /GoTo /D " + target + " >> >>");
    w.Set(outlines, "<< /Type /Outlines /First " + TPdfWriter::Ref(entry) + " /Last " + TPdfWriter::Ref(entry) + " /Count 1 >>");
    fixture.SetPage(0, {}, "/Annots [<< /Type /Annot /Subtype /Link /Rect [100 600 200 620] /Dest " + target + " >>]");
    TPdfDocument doc(WriteFixture("dest.pdf", fixture.Finish("/Outlines " + TPdfWriter::Ref(outlines))), QString());
    const TPdfLink link = doc.LinkAt(0, {150, 610});
    EXPECT_EQ(link.Page, 1) << c.Dest;
    EXPECT_EQ(link.View, c.View) << c.Dest << ": " << link.View.HasLeft << link.View.HasTop << " " << link.View.Left
                                 << " " << link.View.Top << " " << link.View.Zoom;
    const QList<TPdfOutlineItem> outline = doc.Outline();
    ASSERT_EQ(outline.size(), 1) << c.Dest;
    EXPECT_EQ(outline[0].Page, 1) << c.Dest;
    EXPECT_EQ(outline[0].View, c.View) << c.Dest;
  }
}

namespace {

// An outline whose items form a chain of `depth` nested levels after a
// first top-level item with a child, all pointing at page objects.
QByteArray OutlinePdf(int depth) {
  TFixtureDoc fixture(3);
  TPdfWriter &w = fixture.Writer();
  const int root = w.Reserve();
  const int first = w.Reserve(), child = w.Reserve(), second = w.Reserve();
  auto dest = [&](int page) { return "/Dest [" + TPdfWriter::Ref(fixture.PageObject(page)) + " /Fit]"; };
  w.Set(first, "<< /Title " + PdfUnicode("Kapitola 1") + " /Parent " + TPdfWriter::Ref(root) + " /Next " +
                   TPdfWriter::Ref(second) + " /First " + TPdfWriter::Ref(child) + " /Last " + TPdfWriter::Ref(child) +
                   " /Count 1 " + dest(0) + " >>");
  w.Set(child, "<< /Title " + PdfUnicode("Oddíl 1.1 – úvod") + " /Parent " + TPdfWriter::Ref(first) +
                   " /A << /S /GoTo /D [" + TPdfWriter::Ref(fixture.PageObject(1)) + " /Fit] >> >>");
  // The second top-level item opens a chain nested `depth` levels deep.
  QList<int> chain;
  for (int i = 0; i < depth; ++i) chain << w.Reserve();
  QByteArray secondBody = "<< /Title (Kapitola 2) /Parent " + TPdfWriter::Ref(root) + " /Prev " +
                          TPdfWriter::Ref(first) + " " + dest(2);
  if (!chain.isEmpty())
    secondBody += " /First " + TPdfWriter::Ref(chain[0]) + " /Last " + TPdfWriter::Ref(chain[0]) + " /Count 1";
  w.Set(second, secondBody + " >>");
  for (int i = 0; i < chain.size(); ++i) {
    QByteArray body = "<< /Title (Hloubka " + QByteArray::number(i + 1) + ") /Parent " +
                      TPdfWriter::Ref(i == 0 ? second : chain[i - 1]) + " " + dest(2);
    if (i + 1 < chain.size())
      body += " /First " + TPdfWriter::Ref(chain[i + 1]) + " /Last " + TPdfWriter::Ref(chain[i + 1]) + " /Count 1";
    w.Set(chain[i], body + " >>");
  }
  w.Set(root, "<< /Type /Outlines /First " + TPdfWriter::Ref(first) + " /Last " + TPdfWriter::Ref(second) + " >>");
  return fixture.Finish("/Outlines " + TPdfWriter::Ref(root));
}

}  // namespace

TEST(PdfText, OutlineIsReadDepthFirst) {
  TPdfDocument doc(WriteFixture("outline.pdf", OutlinePdf(1)), QString());
  const QList<TPdfOutlineItem> items = doc.Outline();
  ASSERT_EQ(items.size(), 4);
  const std::tuple<QString, int, int> expected[] = {
      {"Kapitola 1", 0, 0}, {"Oddíl 1.1 – úvod", 1, 1}, {"Kapitola 2", 0, 2}, {"Hloubka 1", 1, 2}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(items[i].Title, std::get<0>(expected[i]));
    EXPECT_EQ(items[i].Level, std::get<1>(expected[i]));
    EXPECT_EQ(items[i].Page, std::get<2>(expected[i]));
  }
  EXPECT_TRUE(TPdfDocument(WriteFixture("plain.pdf", MakeSimplePdf(1)), QString()).Outline().isEmpty());
}

TEST(PdfText, OutlineStopsAtLevel15) {
  TPdfDocument doc(WriteFixture("deep.pdf", OutlinePdf(20)), QString());
  const QList<TPdfOutlineItem> items = doc.Outline();
  // Kapitola 1, its child, Kapitola 2 and the chain down to level 15.
  ASSERT_EQ(items.size(), 3 + 15);
  EXPECT_EQ(items.last().Level, 15);
  EXPECT_EQ(items.last().Title, "Hloubka 15");
}
