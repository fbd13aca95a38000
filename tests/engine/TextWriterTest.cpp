// Text writing through the engine: every output is checked with qpdf, its
// text is read back by pdftotext (positions as the reader sees the page) and
// by the engine's own text functions (positions in page space).

#include "TestSupport.h"
#include "WriterChecks.h"
#include "uFontSubset.h"
#include "uPdfiumEngine.h"
#include "uTextWriter.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>

using namespace korvane::test;

// The printer sits in Qt's namespace so gtest finds it through argument-dependent lookup when it
// prints a QString.
QT_BEGIN_NAMESPACE
// Readable failure messages.
inline void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// Sample sentences heavy with accented Latin letters, so embedding, subsetting and text extraction
// are tested beyond ASCII.
const QString kCzech = QStringLiteral("Příliš žluťoučký kůň úpěl ďábelské ódy");
const QString kPolish = QStringLiteral("Zażółć gęślą jaźń");
const QString kSlovak = QStringLiteral("Ďateľ ľúbi čučoriedky");

// A word as pdftotext sees it: points from the top-left corner of the page
// as shown (after /Rotate; the page's width and height pdftotext reports are
// those of the unturned page).
struct TWord {
  QString Text;
  double XMin, YMin, XMax, YMax;
  double Cx() const { return (XMin + XMax) / 2; }
  double Cy() const { return (YMin + YMax) / 2; }
};

struct TShownPage {
  double Width = 0, Height = 0;
  QList<TWord> Words;
};

// Runs pdftotext -bbox and reads its output with two regular expressions: the text is split at
// each page tag, the page size comes from that tag and the words come from the word tags in order.
QList<TShownPage> ShownPages(const QString &pdf) {
  const TRunResult run = RunProgram(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
  EXPECT_EQ(run.ExitCode, 0) << run.Output.constData();
  // Static, so each pattern is compiled once for all calls.
  static const QRegularExpression pageRx(QString::fromLatin1(R"re(<page width="([\d.]+)" height="([\d.]+)">)re"));
  static const QRegularExpression wordRx(
      QString::fromLatin1(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
  QList<TShownPage> pages;
  const QString xml = QString::fromUtf8(run.Output);
  // mid(1) drops the piece before the first page tag, which holds only the header.
  for (const QString &chunk : xml.split(QStringLiteral("<page "), Qt::SkipEmptyParts).mid(1)) {
    const auto size = pageRx.match(QStringLiteral("<page ") + chunk);
    TShownPage page{size.captured(1).toDouble(), size.captured(2).toDouble(), {}};
    for (auto it = wordRx.globalMatch(chunk); it.hasNext();) {
      const auto m = it.next();
      page.Words.append({m.captured(5), m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                         m.captured(4).toDouble()});
    }
    pages.append(page);
  }
  return pages;
}

// The page with its width and height as shown when it is turned sideways.
TShownPage Shown(TShownPage page, bool sideways) {
  // Callers pass p % 2 because the turned source has pages two and four rotated by 90 and 270
  // degrees, and pdftotext reports their unturned size.
  if (sideways) std::swap(page.Width, page.Height);
  return page;
}

// Matches the whole word exactly; the pointer refers into page.Words and is valid only while that
// page lives.
const TWord *FindWord(const TShownPage &page, const QString &text) {
  for (const TWord &word : page.Words)
    if (word.Text == text) return &word;
  return nullptr;
}

QString PlainText(const QString &pdf, int pageNumber) {
  // pageNumber is one-based; -f and -l set to the same number limit the output to that single
  // page.
  const QString n = QString::number(pageNumber);
  const TRunResult run = RunProgram(QStringLiteral("pdftotext"),
                                    {QStringLiteral("-f"), n, QStringLiteral("-l"), n, pdf, QStringLiteral("-")});
  EXPECT_EQ(run.ExitCode, 0);
  return QString::fromUtf8(run.Output);
}

// pdftotext leaves out the spaces of short runs such as "1 / 3".
QString WithoutSpaces(QString text) { return text.remove(QLatin1Char(' ')); }

void ExpectGoodPdf(const QString &pdf) {
  // Three checks must all pass: qpdf's structural check, no missing resources and no reader
  // complaints, the last two returning empty lists when nothing is found.
  const TRunResult run = RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf});
  EXPECT_EQ(run.ExitCode, 0) << pdf.toStdString() << "\n" << run.Output.constData();
  EXPECT_EQ(MissingResources(pdf), QStringList());
  EXPECT_EQ(ReaderComplaints(pdf), QStringList());
}

// The engine's view of the characters of one page.
struct TPageChars {
  QString Text;
  QList<TPointF> Origins;  // page space, one per character of Text
  int Turns = 0;
  double Width = 0, Height = 0;  // unturned page size

  // Origin of character i as the reader sees the page (x right, y up).
  TPointF Shown(int i) const {
    // Turns is the page rotation in quarter turns. For Turns 1 on a 595-wide page, origin (100,
    // 700) is shown at (700, 495); turns 2 and 3 apply the matching rotations, and 0 returns the
    // origin unchanged.
    const double x = Origins[i].X, y = Origins[i].Y;
    switch (Turns) {
      case 1: return {float(y), float(Width - x)};
      case 2: return {float(Width - x), float(Height - y)};
      case 3: return {float(Height - y), float(x)};
      default: return Origins[i];
    }
  }
};

TPageChars EngineChars(const QString &pdf, int index) {
  // Loads the page through the engine under its lock and gathers rotation, size, text and one
  // origin per character index.
  TPdfDocument doc(pdf, QString());
  TEngineLock lock;
  const TPdfiumApi &api = Engine();
  TPagePtr page(api.FPDF_LoadPage(doc.Handle(), index));
  TTextPagePtr text(api.FPDFText_LoadPage(page.get()));
  TPageChars chars;
  chars.Turns = api.FPDFPage_GetRotation(page.get());
  chars.Width = api.FPDF_GetPageWidthF(page.get());
  chars.Height = api.FPDF_GetPageHeightF(page.get());
  // Odd turns swap the reported width and height so the struct holds the unturned size that
  // Shown's formulas expect.
  if (chars.Turns % 2) std::swap(chars.Width, chars.Height);
  const int count = api.FPDFText_CountChars(text.get());
  // One slot more than count holds the terminating zero FPDFText_GetText writes.
  QList<unsigned short> buffer(count + 1, 0);
  api.FPDFText_GetText(text.get(), 0, count, buffer.data());
  // The length is passed explicitly, so the terminator is left out of Text.
  chars.Text = QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer.constData()), count);
  for (int i = 0; i < count; ++i) {
    double x = 0, y = 0;
    api.FPDFText_GetCharOrigin(text.get(), i, &x, &y);
    chars.Origins.append({float(x), float(y)});
  }
  return chars;
}

// The last text object of a page, with what the tests look at.
struct TTextObject {
  float FontSize = 0;
  int RenderMode = -1;
  FS_MATRIX Matrix{};
  unsigned R = 0, G = 0, B = 0, A = 0;
  float Left = 0, Bottom = 0, Right = 0, Top = 0;
};

// Walks the page objects in content order and keeps those of the given type. Font size and render
// mode are read only for text objects, so other types keep 0 and -1; matrix, fill colour and
// bounds are read for all.
QList<TTextObject> ObjectsOfType(const QString &pdf, int index, int type) {
  TPdfDocument doc(pdf, QString());
  TEngineLock lock;
  const TPdfiumApi &api = Engine();
  TPagePtr page(api.FPDF_LoadPage(doc.Handle(), index));
  QList<TTextObject> found;
  for (int i = 0; i < api.FPDFPage_CountObjects(page.get()); ++i) {
    FPDF_PAGEOBJECT object = api.FPDFPage_GetObject(page.get(), i);
    if (api.FPDFPageObj_GetType(object) != type) continue;
    TTextObject t;
    if (type == FPDF_PAGEOBJ_TEXT) {
      api.FPDFTextObj_GetFontSize(object, &t.FontSize);
      t.RenderMode = api.FPDFTextObj_GetTextRenderMode(object);
    }
    api.FPDFPageObj_GetMatrix(object, &t.Matrix);
    api.FPDFPageObj_GetFillColor(object, &t.R, &t.G, &t.B, &t.A);
    api.FPDFPageObj_GetBounds(object, &t.Left, &t.Bottom, &t.Right, &t.Top);
    found.append(t);
  }
  return found;
}

TTextObject LastTextObject(const QString &pdf, int index) {
  // The tests rely on text added by the writer being the page's last text object.
  const QList<TTextObject> objects = ObjectsOfType(pdf, index, FPDF_PAGEOBJ_TEXT);
  EXPECT_FALSE(objects.isEmpty());
  // A page without text fails the expectation and returns a default object, so the caller's checks
  // fail without an out-of-range access.
  return objects.isEmpty() ? TTextObject() : objects.last();
}

QString ErrorOf(const std::function<void()> &operation) {
  // Only EPdfError is caught; other exceptions propagate and fail the test. The "(no error)"
  // result makes a missing throw show up as a readable mismatch.
  try {
    operation();
  } catch (const EPdfError &e) {
    return e.Message();
  }
  return QStringLiteral("(no error)");
}

class TextWriterTest : public ::testing::Test {
protected:
  // Each test gets its own scratch folder, so the folder listings in the tests see only files that
  // test created.
  QString Dir = NewTempDir(QStringLiteral("tw"));

  QString Path(const QString &name) const { return Dir + QLatin1Char('/') + name; }

  QString Source(int pages, double width = 595, double height = 842) {
    // Every call writes zdroj.pdf, so a second call in one test overwrites the first source.
    const QString path = Path(QStringLiteral("zdroj.pdf"));
    WriteAll(path, MakeSimplePdf(pages, width, height));
    return path;
  }

  // Four portrait pages shown turned by 0, 90, 180 and 270 degrees.
  QString TurnedSource() {
    // qpdf's --rotate=angle:page leaves page one unturned; the plain copy is removed so the folder
    // holds only otocene.pdf, which the header test's listing relies on.
    const QString plain = Source(4);
    const QString turned = Path(QStringLiteral("otocene.pdf"));
    const TRunResult run = RunProgram(QStringLiteral("qpdf"),
                                      {plain, turned, QStringLiteral("--rotate=90:2"), QStringLiteral("--rotate=180:3"),
                                       QStringLiteral("--rotate=270:4")});
    EXPECT_EQ(run.ExitCode, 0) << run.Output.constData();
    QFile::remove(plain);
    return turned;
  }

  QString XfaSource() {
    // Copies the shared XFA fixture into the test folder so the operations run on a private copy.
    const QString path = Path(QStringLiteral("xfa.pdf"));
    EXPECT_TRUE(QFile::copy(Fixture(QStringLiteral("xfa/xfa_issue14315.pdf")), path));
    return path;
  }
};

}  // namespace

// ---- Free text items ----------------------------------------------------------------

TEST_F(TextWriterTest, EveryFamilyAndStyleIsFoundWhereItWasWritten) {
  const QString source = Source(1);
  const QString samples[] = {kCzech, kPolish, kSlovak};
  QList<TPdfTextItem> items;
  for (int family = 0; family < 3; ++family) {
    for (int style = 0; style < 4; ++style) {
      TPdfTextItem item;
      item.X = 40 + 5 * style;
      item.Y = 760 - 56 * (4 * family + style);
      item.Font = TStampFont(family);
      item.FontSize = 14;
      item.Style = TFontStyles::fromInt(style);  // regular, bold, italic, bold italic
      // The sample shifts with family and style, so each family writes each sentence at least
      // once.
      item.Text = samples[(family + style) % 3];
      items.append(item);
    }
  }
  const QString target = Path(QStringLiteral("polozky.pdf"));
  WriteTextItemsToPdf(source, target, items);
  ExpectGoodPdf(target);

  const QString text = PlainText(target, 1);
  TPdfDocument doc(target, QString());
  for (const TPdfTextItem &item : items) {
    SCOPED_TRACE(QStringLiteral("family %1 style %2").arg(item.Font).arg(item.Style.toInt()).toStdString());
    EXPECT_TRUE(text.contains(item.Text)) << text.toStdString();
    const QList<TRectF> found = doc.FindText(0, item.Text);
    ASSERT_FALSE(found.isEmpty());
    // The same sentence appears on several lines, so the match is chosen by its vertical bounds
    // against item.Y; the last passing rectangle is kept.
    const TRectF *hit = nullptr;
    for (const TRectF &r : found)
      if (r.Top <= item.Y + 1 && r.Bottom >= item.Y) hit = &r;
    ASSERT_NE(hit, nullptr);
    EXPECT_NEAR(hit->Left, item.X, 3);
    EXPECT_GT(hit->Right - hit->Left, 60);
  }
}

TEST_F(TextWriterTest, MissingFacesAreMadeUpAndRealFacesAreNotSlanted) {
  // The expectations treat script bold and italic as made up, and sans italic and serif bold
  // italic as real faces drawn without slant or outline.
  const struct {
    TStampFont Font;
    TFontStyles Style;
    bool Outline;  // synthetic bold: fill, then stroke
    bool Slant;    // synthetic italic
  } cases[] = {
      {sfScript, fsBold, true, false},      {sfScript, fsItalic, false, true},
      {sfScript, fsBold | fsItalic, true, true}, {sfSans, fsItalic, false, false},
      {sfSerif, fsBold | fsItalic, false, false}, {sfSans, {}, false, false},
  };
  const int n = int(std::size(cases));
  const QString source = Source(n);
  QList<TPdfTextItem> items;
  for (int i = 0; i < n; ++i) {
    TPdfTextItem item;
    item.PageIndex = i;
    item.X = 100;
    item.Y = 400;
    item.Text = kPolish;
    item.Font = cases[i].Font;
    item.Style = cases[i].Style;
    item.FontSize = 20;
    // Colours are given as 0xBBGGRR, as the checks below show: 0x0000FF reads back as red 255,
    // blue 0.
    item.Color = 0x0000FF;  // red
    items.append(item);
  }
  const QString target = Path(QStringLiteral("rezy.pdf"));
  WriteTextItemsToPdf(source, target, items);
  ExpectGoodPdf(target);
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    const TTextObject t = LastTextObject(target, i);
    // Render mode 2 is fill then stroke, the synthetic bold; c is the shear term of the text
    // matrix, 0.21 for synthetic italic and 0 otherwise.
    EXPECT_EQ(t.RenderMode, cases[i].Outline ? 2 : 0);
    EXPECT_NEAR(t.Matrix.c, cases[i].Slant ? 0.21 : 0, 1e-4);
    // The translation stays at the item's (100, 400), so slanting does not move the start of the
    // text.
    EXPECT_NEAR(t.Matrix.e, 100, 1e-3);
    EXPECT_NEAR(t.Matrix.f, 400, 1e-3);
    EXPECT_EQ(t.R, 255u);
    EXPECT_EQ(t.B, 0u);
  }
}

TEST_F(TextWriterTest, TurnedItemTurnsItsUnderlineAndStrikeOutWithIt) {
  const QString source = Source(1);
  TPdfTextItem item;
  item.X = 300;
  item.Y = 400;
  item.Text = QStringLiteral("Podtržený text");
  item.FontSize = 20;
  item.Rotation = 90;
  item.Style = fsUnderline | fsStrikeOut;
  const QString target = Path(QStringLiteral("otoceny.pdf"));
  WriteTextItemsToPdf(source, target, {item});
  ExpectGoodPdf(target);

  const QList<TTextObject> bars = ObjectsOfType(target, 0, FPDF_PAGEOBJ_PATH);
  ASSERT_EQ(bars.size(), 2);
  // Bars are 20 * 0.055 = 1.1 points thick. The underline at height -2.6 and the strike-out at 5.2
  // give left edges 302.6 - 1.1 = 301.5 and 294.8 - 1.1 = 293.7.
  const double thickness = 20 * 0.055;
  // The text runs upward from (300, 400); text-space height h lands at x = 300 - h.
  const double expectedLeft[] = {300 + 0.13 * 20 - thickness, 300 - 0.26 * 20 - thickness};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(bars[i].Left, expectedLeft[i], 0.3);
    EXPECT_NEAR(bars[i].Right - bars[i].Left, thickness, 0.3);
    // Both bars start at the text origin's y and run upward more than 100 points, along the turned
    // text.
    EXPECT_NEAR(bars[i].Bottom, 400, 0.3);
    EXPECT_GT(bars[i].Top - bars[i].Bottom, 100);
  }
  const TPageChars chars = EngineChars(target, 0);
  const int at = int(chars.Text.indexOf(item.Text));
  ASSERT_GE(at, 0) << chars.Text.toStdString();
  EXPECT_NEAR(chars.Origins[at].X, 300, 0.5);
  // Character five sits over 30 points higher than the first, so the text runs upward from its
  // origin.
  EXPECT_GT(chars.Origins[at + 5].Y, chars.Origins[at].Y + 30);
}

// ---- One line per page -------------------------------------------------------------------

TEST_F(TextWriterTest, NinePositionsAreWhereTheReaderSeesThemOnTurnedPages) {
  const QString source = TurnedSource();
  const double margin = 24, tolerance = 6;
  // The switches below read position % 3 as the column (0 left, 1 centre, 2 right) and position /
  // 3 as the row; position 5, for one, is checked at the right edge and vertical centre.
  for (int position = spTopLeft; position <= spBottomRight; ++position) {
    SCOPED_TRACE(position);
    const QString target = Path(QStringLiteral("pozice-%1.pdf").arg(position));
    AddTextToPdf(source, target, QStringLiteral("Korvane"), {}, TStampPosition(position), sfSans, 12);
    ExpectGoodPdf(target);
    const QList<TShownPage> pages = ShownPages(target);
    ASSERT_EQ(pages.size(), 4);
    for (int p = 0; p < 4; ++p) {
      SCOPED_TRACE(p);
      // pdftotext measures from the top-left of the shown page, so row 0 compares YMin with the
      // margin and row 2 compares YMax with height minus margin.
      const TShownPage &page = Shown(pages[p], p % 2);
      const TWord *word = FindWord(page, QStringLiteral("Korvane"));
      ASSERT_NE(word, nullptr);
      EXPECT_GT(word->XMax - word->XMin, 2 * (word->YMax - word->YMin));  // upright, not sideways
      switch (position % 3) {
        case 0: EXPECT_NEAR(word->XMin, margin, tolerance); break;
        case 1: EXPECT_NEAR(word->Cx(), page.Width / 2, tolerance); break;
        default: EXPECT_NEAR(word->XMax, page.Width - margin, tolerance); break;
      }
      switch (position / 3) {
        case 0: EXPECT_NEAR(word->YMin, margin, tolerance); break;
        case 1: EXPECT_NEAR(word->Cy(), page.Height / 2, tolerance); break;
        default: EXPECT_NEAR(word->YMax, page.Height - margin, tolerance); break;
      }
    }
  }
}

TEST_F(TextWriterTest, PageNumbersOnTurnedPagesReadUprightAtTheBottomCentre) {
  const QString source = TurnedSource();
  const QString target = Path(QStringLiteral("cisla.pdf"));
  AddPageNumbersToPdf(source, target, QStringLiteral("{n} / {z}"), spBottomCenter, sfSerif, 12, 1, false);
  ExpectGoodPdf(target);
  for (int p = 0; p < 4; ++p) {
    SCOPED_TRACE(p);
    const TPageChars chars = EngineChars(target, p);
    const QString number = QStringLiteral("%1 / 4").arg(p + 1);
    const int at = int(chars.Text.indexOf(number));
    ASSERT_GE(at, 0) << chars.Text.toStdString();
    // "1 / 4" has five characters, so at + 4 is the last digit; Shown turns both origins into the
    // reader's view with y up.
    const TPointF first = chars.Shown(at), last = chars.Shown(at + 4);
    const double shownWidth = chars.Turns % 2 ? chars.Height : chars.Width;
    EXPECT_NEAR(first.Y, 24, 0.5);  // the baseline sits on the bottom margin
    EXPECT_NEAR(last.Y, 24, 0.5);
    EXPECT_GT(last.X, first.X + 15);
    // Origins are left edges of glyphs, so the midpoint of first and last only approximates the
    // text centre, hence the 10-point tolerance.
    EXPECT_NEAR((first.X + last.X) / 2, shownWidth / 2, 10);
    EXPECT_TRUE(WithoutSpaces(PlainText(target, p + 1)).contains(WithoutSpaces(number)));
  }
}

TEST_F(TextWriterTest, HeaderAndTwoFootersTakeThreePassesAndLeaveNoTemporaryFiles) {
  const QString source = TurnedSource();
  const QString target = Path(QStringLiteral("zahlavi.pdf"));
  THeaderFooter lines;
  lines.Header = QStringLiteral("Smlouva-{soubor}");
  lines.Footer = QStringLiteral("Strana-{n}");
  lines.Footer2 = QStringLiteral("Celkem-{z}");
  lines.HeaderPos = spTopLeft;
  lines.FooterPos = spBottomRight;
  lines.Footer2Pos = spBottomRight;
  lines.FontSize = 10;
  // StartAt 3 with SkipFirst: page one gets nothing, page index p shows p + 3, and {z} is 3 + 4 -
  // 1 = 6 on every page.
  lines.StartAt = 3;
  lines.SkipFirst = true;
  // The document name yields Kupni.smlouva for {soubor}: the folder and the final .pdf are
  // dropped, inner dots kept.
  AddHeaderFooterToPdf(source, target, lines, sfSans, QStringLiteral("/data/Kupni.smlouva.pdf"));
  ExpectGoodPdf(target);
  // The listing catches any intermediate file left by the passes.
  EXPECT_EQ(QDir(Dir).entryList(QDir::Files), QStringList({QStringLiteral("otocene.pdf"), QStringLiteral("zahlavi.pdf")}));

  const QList<TShownPage> pages = ShownPages(target);
  ASSERT_EQ(pages.size(), 4);
  EXPECT_EQ(FindWord(pages[0], QStringLiteral("Strana-3")), nullptr);
  for (int p = 1; p < 4; ++p) {
    SCOPED_TRACE(p);
    const TShownPage &page = Shown(pages[p], p % 2);
    const TWord *header = FindWord(page, QStringLiteral("Smlouva-Kupni.smlouva"));
    const TWord *footer = FindWord(page, QStringLiteral("Strana-%1").arg(p + 3));
    const TWord *footer2 = FindWord(page, QStringLiteral("Celkem-6"));
    ASSERT_TRUE(header && footer && footer2);
    EXPECT_NEAR(header->XMin, 24, 4);
    EXPECT_NEAR(header->YMin, 24, 5);
    EXPECT_NEAR(footer2->YMax, page.Height - 24, 5);
    // Both footers share spBottomRight; the second takes the bottom margin and the first sits 13.5
    // points higher at size 10.
    EXPECT_NEAR(footer2->YMin - footer->YMin, 13.5, 1);  // one line height above
    EXPECT_NEAR(footer->XMax, page.Width - 24, 4);
  }
}

TEST_F(TextWriterTest, FailedPassLeavesNoTemporaryFilesAndNoTarget) {
  const QString source = Source(2);
  THeaderFooter lines;
  lines.Header = QStringLiteral("Hlava");
  lines.Footer = QStringLiteral("{soubor}");  // expands to nothing without a document name
  lines.Footer2 = QStringLiteral("Pata");
  // The expected message and the listing show that a failed pass ends the whole operation,
  // removing earlier passes' intermediate files and writing no target.
  EXPECT_EQ(ErrorOf([&] { AddHeaderFooterToPdf(source, Path(QStringLiteral("cil.pdf")), lines, sfSans, QString()); }),
            QStringLiteral("Text se nepodařilo vepsat ani na jednu stránku."));
  EXPECT_EQ(QDir(Dir).entryList(QDir::Files), QStringList(QStringLiteral("zdroj.pdf")));
}

TEST_F(TextWriterTest, PageNumberTemplatesCountFromTheFirstNumber) {
  const QString source = Source(3);
  // The source is read first so the last check can prove the four runs never modified it.
  const QByteArray before = ReadAll(source);
  const struct {
    QString Format;
    int StartAt;
    bool SkipFirst;
    QStringList Expected;  // per page; empty = nothing written there
  } cases[] = {
      {QStringLiteral("{n} / {z}"), 1, false, {"1 / 3", "2 / 3", "3 / 3"}},
      {QStringLiteral("{n} / {z}"), 1, true, {"", "2 / 3", "3 / 3"}},
      {QStringLiteral("{n} / {z}"), 5, false, {"5 / 7", "6 / 7", "7 / 7"}},
      {QStringLiteral("Kopie"), 1, false, {"Kopie", "Kopie", "Kopie"}},
  };
  // Start 5 on three pages gives 5, 6, 7 and a total of 7; a format without placeholders is
  // written unchanged on each page.
  int run = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(run);
    const QString target = Path(QStringLiteral("cisla-%1.pdf").arg(run++));
    AddPageNumbersToPdf(source, target, c.Format, spBottomRight, sfSans, 11, c.StartAt, c.SkipFirst);
    ExpectGoodPdf(target);
    for (int p = 0; p < 3; ++p) {
      const QString text = PlainText(target, p + 1);
      if (c.Expected[p].isEmpty()) {
        // A skipped page keeps only the source's own text, which pdftotext reads as Page 1.
        EXPECT_EQ(text.simplified(), QStringLiteral("Page 1"));
      } else {
        EXPECT_TRUE(WithoutSpaces(text).contains(WithoutSpaces(c.Expected[p]))) << text.toStdString();
      }
    }
  }
  EXPECT_EQ(ReadAll(source), before);
}

TEST(TextWriterPlaceholders, ArePlacedCaseSensitively) {
  // The date case uses the system locale's short format for today.
  const QString today = QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
  const struct {
    QString Format;
    int Index, Count, First;
    QString Expected;
  } cases[] = {
      {QStringLiteral("{n}/{z}"), 0, 3, 1, QStringLiteral("1/3")},
      {QStringLiteral("{n}/{z}"), 2, 3, 5, QStringLiteral("7/7")},
      {QStringLiteral("{soubor} {n}{n}"), 1, 2, 1, QStringLiteral("Kupni.smlouva 22")},
      {QStringLiteral("{N} {Z} {Soubor}"), 0, 1, 1, QStringLiteral("{N} {Z} {Soubor}")},
      {QStringLiteral("{datum}"), 0, 1, 1, today},
  };
  // {n} is first + index and {z} is first + count - 1: index 2, count 3, first 5 give 7/7. Only
  // lower-case names are replaced, and {soubor} takes the file name without folder and final
  // extension.
  for (const auto &c : cases)
    EXPECT_EQ(ExpandPlaceholders(c.Format, c.Index, c.Count, c.First, QStringLiteral("/a/b/Kupni.smlouva.pdf")),
              c.Expected);
}

TEST(TextWriterSizes, WatermarkSizeFollowsTheTextLength) {
  const struct {
    int Length;
    double Size, Expected;
  } cases[] = {{10, 0, 96}, {50, 0, 24}, {20, 0, 57}, {20, -3, 57}, {0, 0, 96}, {20, 30, 30}};
  // A size of zero or less asks for a size from the text length: 10 and 0 characters both give 96,
  // 20 give 57 and 50 give 24; a positive size such as 30 is used as given.
  for (const auto &c : cases)
    EXPECT_EQ(WatermarkFontSize(QString(c.Length, QLatin1Char('x')), c.Size), c.Expected) << c.Length;
}

TEST_F(TextWriterTest, SizesAreLimitedAndWideTextStaysInsideTheLeftMargin) {
  const QString source = Source(1, 200, 300);
  const struct {
    double Given, Written;
  } sizes[] = {{4, 6}, {120, 96}, {30, 30}};
  for (const auto &s : sizes) {
    const QString target = Path(QStringLiteral("velikost.pdf"));
    AddTextToPdf(source, target, QStringLiteral("Široký text vpravo"), {}, spTopRight, sfSans, s.Given);
    ExpectGoodPdf(target);
    const TTextObject t = LastTextObject(target, 0);
    EXPECT_FLOAT_EQ(t.FontSize, float(s.Written));
    // Only the two larger sizes overflow this 200-point page, so only they are checked for the
    // left-margin start.
    if (s.Written > 20) {
      EXPECT_FLOAT_EQ(t.Matrix.e, 24) << "a right-column text wider than the page starts at 24";
    }
  }
}

TEST_F(TextWriterTest, DiagonalWatermarkIsCentredTranslucentAndColoured) {
  const QString source = Source(2);
  const QString target = Path(QStringLiteral("vodoznak.pdf"));
  const QString text = QStringLiteral("DŮVĚRNÉ – NEKOPÍROVAT");  // 21 units: size 54
  // The page list {1} names the second page only, as the checks on both pages show; size 0 asks
  // for the length-based size.
  AddWatermarkToPdf(source, target, text, {1}, sfSerif, 0, 0xFF0000 /* blue */, 128, true);
  ExpectGoodPdf(target);
  EXPECT_FALSE(EngineChars(target, 0).Text.contains(text));
  EXPECT_TRUE(EngineChars(target, 1).Text.contains(text));
  const TTextObject t = LastTextObject(target, 1);
  EXPECT_FLOAT_EQ(t.FontSize, 54);
  // Equal a and b of sqrt(0.5) mean a 45-degree turn; the bounds are centred on the 595 x 842 page
  // within 2 points.
  EXPECT_NEAR(t.Matrix.a, std::sqrt(0.5), 1e-4);
  EXPECT_NEAR(t.Matrix.b, std::sqrt(0.5), 1e-4);  // rises to the right
  EXPECT_NEAR((t.Left + t.Right) / 2, 595 / 2.0, 2);
  EXPECT_NEAR((t.Bottom + t.Top) / 2, 842 / 2.0, 2);
  // 0xFF0000 is blue in the 0xBBGGRR order, and alpha 128 shows the translucency.
  EXPECT_EQ(t.B, 255u);
  EXPECT_EQ(t.R, 0u);
  EXPECT_EQ(t.A, 128u);
}

// ---- Embedded fonts ------------------------------------------------------------------------

TEST_F(TextWriterTest, EmbeddedFontIsASubsetUnlessTheTextNeedsMoreThan16Bits) {
  const QString source = Source(2);
  const qint64 sourceSize = ReadAll(source).size();
  const QString subset = Path(QStringLiteral("podmnozina.pdf"));
  const QString whole = Path(QStringLiteral("cele.pdf"));
  AddTextToPdf(source, subset, kCzech, {}, spCenter, sfSans, 14);
  // The emoji lies outside the 16-bit range, so the whole font is expected to be embedded: growth
  // at least ten times that of the subset, which stays below 30000 bytes.
  AddTextToPdf(source, whole, kCzech + QStringLiteral(" \U0001F600"), {}, spCenter, sfSans, 14);
  ExpectGoodPdf(subset);
  ExpectGoodPdf(whole);
  const qint64 subsetGrowth = ReadAll(subset).size() - sourceSize;
  const qint64 wholeGrowth = ReadAll(whole).size() - sourceSize;
  EXPECT_LT(subsetGrowth, 30000);
  EXPECT_GT(wholeGrowth, 10 * subsetGrowth);
  // An empty page list writes on every page, so the text is also found on the second.
  EXPECT_TRUE(PlainText(subset, 2).contains(kCzech));
}

TEST_F(TextWriterTest, SubsetFontRendersTheSameGlyphsAsTheWholeFont) {
  ASSERT_TRUE(LoadEngine());
  const QString text = kCzech + QStringLiteral(" ") + kPolish;
  // Styles 0 and 3 are regular and bold italic, as in the first test's mapping.
  for (const auto &[family, style] : {std::pair{sfSans, 0}, {sfSerif, 3}, {sfScript, 0}}) {
    SCOPED_TRACE(FontFileFor(family, style).toStdString());
    const QByteArray font = ReadAll(FontFileFor(family, style));
    QList<QImage> images;
    // The same text is drawn once with the whole font and once with its subset, each into its own
    // one-page document built directly through the engine.
    for (const QByteArray &embedded : {font, SubsetFont(font, text)}) {
      const QString pdf = Path(QStringLiteral("vykres-%1.pdf").arg(images.size()));
      {
        TEngineLock lock;
        const TPdfiumApi &api = Engine();
        TDocumentPtr doc(api.FPDF_CreateNewDocument());
        TPagePtr page(api.FPDFPage_New(doc.get(), 0, 620, 80));
        TFontPtr loaded(api.FPDFText_LoadFont(doc.get(), reinterpret_cast<const uint8_t *>(embedded.constData()),
                                              uint32_t(embedded.size()), FPDF_FONT_TRUETYPE, 1));
        ASSERT_TRUE(loaded);
        FPDF_PAGEOBJECT object = api.FPDFPageObj_CreateTextObj(doc.get(), loaded.get(), 16);
        api.FPDFText_SetText(object, reinterpret_cast<FPDF_WIDESTRING>(text.utf16()));
        api.FPDFPageObj_Transform(object, 1, 0, 0, 1, 10, 30);
        api.FPDFPage_InsertObject(page.get(), object);
        ASSERT_TRUE(api.FPDFPage_GenerateContent(page.get()));
        // Page and font handles are released while the lock is still held, before the document is
        // saved.
        page.reset();
        loaded.reset();
        SaveEngineDocument(doc.get(), pdf);
      }
      TPdfDocument rendered(pdf, QString());
      QImage image;
      // Rendering at 1240 x 160 is twice the 620 x 80 page size.
      rendered.RenderPage(0, image, 1240, 160, 0);
      images.append(image);
    }
    ASSERT_EQ(images[0].size(), images[1].size());
    int inked = 0, differing = 0;
    for (int y = 0; y < images[0].height(); ++y) {
      for (int x = 0; x < images[0].width(); ++x) {
        const QRgb a = images[0].pixel(x, y), b = images[1].pixel(x, y);
        if (qGray(a) < 128) ++inked;
        if (std::abs(qGray(a) - qGray(b)) > 40) ++differing;
      }
    }
    // Over 2000 dark pixels shows the text was actually drawn; fewer than one in 200 of them may
    // differ by more than 40 grey levels.
    EXPECT_GT(inked, 2000);
    EXPECT_LT(differing, inked / 200);
  }
}

// ---- Refusals and messages --------------------------------------------------------------------

namespace {

struct TOperation {
  const char *Name;
  std::function<void(const QString &source, const QString &target)> Run;
};

// Returns the five text operations in a fixed order that the blank-input test pairs with its
// messages; each lambda captures text, item and lines by value, and the header/footer call passes
// the source path as document name.
QList<TOperation> AllOperations(const QString &text) {
  TPdfTextItem item;
  item.X = 50;
  item.Y = 50;
  item.Text = text;
  THeaderFooter lines;
  lines.Header = text;
  return {
      {"AddTextToPdf", [=](auto s, auto t) { AddTextToPdf(s, t, text, {}, spCenter, sfSans, 12); }},
      {"AddPageNumbersToPdf", [=](auto s, auto t) { AddPageNumbersToPdf(s, t, text, spCenter, sfSans, 12, 1, false); }},
      {"AddHeaderFooterToPdf", [=](auto s, auto t) { AddHeaderFooterToPdf(s, t, lines, sfSans, s); }},
      {"AddWatermarkToPdf", [=](auto s, auto t) { AddWatermarkToPdf(s, t, text, {}, sfSans, 0, 0, 255, true); }},
      {"WriteTextItemsToPdf", [=](auto s, auto t) { WriteTextItemsToPdf(s, t, {item}); }},
  };
}

}  // namespace

TEST_F(TextWriterTest, DynamicXfaSourcesAreRefused) {
  const QString source = XfaSource();
  const QString target = Path(QStringLiteral("cil.pdf"));
  for (const TOperation &op : AllOperations(QStringLiteral("Text"))) {
    // Every operation must throw the shared refusal text and never create the target.
    EXPECT_EQ(ErrorOf([&] { op.Run(source, target); }), DynamicXfaRefusalText()) << op.Name;
    EXPECT_FALSE(QFile::exists(target)) << op.Name;
  }
}

TEST_F(TextWriterTest, BlankInputIsNothingToDo) {
  const QString source = Source(1);
  const QString target = Path(QStringLiteral("cil.pdf"));
  const QStringList messages = {
      QStringLiteral("Není co dopsat — text je prázdný."), QStringLiteral("Není zadané, jak mají čísla stránek vypadat."),
      QStringLiteral("Není zadané, co se má do stránek vepsat."), QStringLiteral("Není zadaný text vodoznaku."),
      QStringLiteral("Není co vepsat.")};
  // Whitespace-only text counts as blank; messages[i] belongs to operation i, and an empty item
  // list gives the same message as a blank item.
  const QList<TOperation> operations = AllOperations(QStringLiteral(" \t "));
  for (int i = 0; i < operations.size(); ++i)
    EXPECT_EQ(ErrorOf([&] { operations[i].Run(source, target); }), messages[i]) << operations[i].Name;
  EXPECT_EQ(ErrorOf([&] { WriteTextItemsToPdf(source, target, {}); }), messages[4]);
  EXPECT_FALSE(QFile::exists(target));
}

TEST_F(TextWriterTest, NothingWrittenIsReportedAndLeavesNoTarget) {
  const QString source = Source(1);
  const QString target = Path(QStringLiteral("cil.pdf"));
  TPdfTextItem elsewhere;
  // PageIndex 3 lies beyond the one-page source.
  elsewhere.PageIndex = 3;
  elsewhere.Text = QStringLiteral("Mimo");
  // The last two cases overwrite the source file, so they must stay after the cases that need a
  // valid one-page source.
  const struct {
    const char *Name;
    std::function<void()> Run;
    QString Message;
  } cases[] = {
      {"numbers skip the only page", [&] { AddPageNumbersToPdf(source, target, QStringLiteral("{n}"), spCenter, sfSans, 12, 1, true); },
       QStringLiteral("Čísla stránek se nepodařilo vepsat ani na jednu stránku.")},
      {"text on pages outside", [&] { AddTextToPdf(source, target, QStringLiteral("X"), {4, -1}, spCenter, sfSans, 12); },
       QStringLiteral("Text se nepodařilo dopsat ani na jednu stránku.")},
      {"watermark on pages outside", [&] { AddWatermarkToPdf(source, target, QStringLiteral("X"), {7}, sfSans, 0, 0, 255, false); },
       QStringLiteral("Vodoznak se nepodařilo vepsat ani na jednu stránku.")},
      {"item on a page outside", [&] { WriteTextItemsToPdf(source, target, {elsewhere}); },
       QStringLiteral("Text se nepodařilo vepsat.")},
      {"empty source", [&] { WriteAll(source, QByteArray()); AddTextToPdf(source, target, QStringLiteral("X"), {}, spCenter, sfSans, 12); },
       QStringLiteral("Zdrojový dokument je prázdný.")},
      {"not a PDF", [&] { WriteAll(source, "nonsense"); AddTextToPdf(source, target, QStringLiteral("X"), {}, spCenter, sfSans, 12); },
       QStringLiteral("Dokument se nepodařilo otevřít.")},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(ErrorOf(c.Run), c.Message) << c.Name;
    EXPECT_FALSE(QFile::exists(target)) << c.Name;
  }
}
