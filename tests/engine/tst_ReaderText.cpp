// Page text as readers give it: the engine's marks of hyphens at line ends,
// its non-characters, TeX's accents drawn beside their letters and its line
// breaks, first on characters described by the test, then through the real
// engine on a typeset page, judged against pdftotext.

#include "PdfBuilder.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "uPdfium.h"
#include "uReaderText.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace korvane::test;

namespace {

// Characters as the engine reports them: 6-point glyphs 6.5 points apart on
// lines 14 points apart.
class TChars {
public:
  TChars &Text(const QString &text) {
    for (char32_t c : text.toUcs4()) Glyph(c, FX, FX + 6, FY, FY + 7);
    return *this;
  }
  // A space the engine inferred from a gap of width points.
  TChars &Space(double width = 0) {
    Add(u' ', true, false, FX, FX, FY, FY);
    FX += width;
    return *this;
  }
  TChars &Break() {
    Add(u'\r', true, false, FX, FX, FY, FY);
    Add(u'\n', true, false, FX, FX, FY, FY);
    return NewLine();
  }
  // The engine's mark of a line-end hyphen: the next line follows at once.
  TChars &Hyphen() {
    Glyph(2, FX, FX + 3, FY + 3, FY + 4, true);
    return NewLine();
  }
  // A spacing accent whose glyph is centred at x of this line, above the
  // letters or under them.
  TChars &Accent(char32_t code, double x, bool below = false) {
    const double y = below ? FY - 3 : FY + 8;
    Add(code, false, false, x - 1.5, x + 1.5, y, y + 2);
    return *this;
  }
  // Where the next glyph (the n-th from here) will be centred.
  double Next(int n = 0) const { return FX + n * kStep + 3; }
  TChars &Raw(char32_t code) { return Glyph(code, FX, FX + 6, FY, FY + 7); }
  TChars &NewLine() {
    FX = 72;
    FY -= 14;
    return *this;
  }
  const QList<TPageChar> &Chars() const { return FChars; }

private:
  static constexpr double kStep = 6.5;
  QList<TPageChar> FChars;
  double FX = 72, FY = 700;

  TChars &Glyph(char32_t code, double x1, double x2, double y1, double y2, bool hyphen = false) {
    Add(code, false, hyphen, x1, x2, y1, y2);
    FX += kStep;
    return *this;
  }
  void Add(char32_t code, bool generated, bool hyphen, double x1, double x2, double y1, double y2) {
    TPageChar c;
    c.Code = code;
    c.Generated = generated;
    c.Hyphen = hyphen;
    c.HasBox = true;
    c.Left = x1, c.Right = x2, c.Bottom = y1, c.Top = y2;
    FChars << c;
  }
};

QString U(const char16_t *text) { return QString::fromUtf16(text); }

QString Visible(const QString &text) {
  QString out;
  for (QChar c : text)
    out += c.unicode() < 32 || c.unicode() > 126 ? QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0')) : QString(c);
  return out;
}

// pdftotext's reading with its line layout, its separate accents composed
// (it leaves TeX's dotless i under its accent; the reader reads an i),
// blank lines and blanks at line ends left out.
QString PdftotextLines(const QString &pdf) {
  const TRunResult run = RunProgram(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  QStringList lines;
  for (const QString &line : QString::fromUtf8(run.Output).normalized(QString::NormalizationForm_C).split(u'\n')) {
    const QString kept = line.simplified().remove(u'\f');
    if (!kept.isEmpty()) lines << kept;
  }
  return lines.join(u'\n').replace(U(u"\u0131\u0301"), U(u"\u00ed"));
}

const QString kTypeset = QString::fromUtf16(kTypesetPageText);

}  // namespace

TEST(ReaderText, EngineMarksBecomeWhatReadersShow) {
  TChars beforeLetter, afterLetter, apart, words, cedilla, dotless, apostrophe;
  // TeX's accent first, centred over the letter after it, with the spaces
  // the engine puts around a glyph drawn apart ("chv ´ ala").
  beforeLetter.Text("chv").Space();
  beforeLetter.Accent(0x00B4, beforeLetter.Next()).Space().Text("ala");
  afterLetter.Text("Pru").Accent(0x02DA, afterLetter.Next(-1)).Text("vodce");
  // An accent over the first letter of a word after a real gap keeps the gap.
  words.Text("un").Space(4);
  words.Accent(0x00B4, words.Next()).Text("et").Accent(0x00B4, words.Next()).Text("e");
  cedilla.Text("Franc").Accent(0x00B8, cedilla.Next(-1), true).Text("ais");
  dotless.Text("p").Accent(0x02C7, dotless.Next()).Text("r").Accent(0x00B4, dotless.Next()).Raw(0x0131).Text("klad");
  // A spacing acute between two letters is the writer's apostrophe.
  apostrophe.Text("it").Raw(0x00B4).Text("s");
  TChars hyphens, hyphenBreak, softHyphens, dropped, breaks;
  hyphens.Text("sup").Hyphen().Text("ports Linden").Hyphen().Text("mayer");
  hyphenBreak.Text("sup").Hyphen().Break().Text("ports");
  softHyphens.Text("in\u00ADline soft\u00AD").Break().Text("ware");
  dropped.Text("a\uFFFFb\uFDD0c").Raw(1).Raw(0x1FFFE).Raw(0x7F).Text("d");
  breaks.Text("end  of").Break().Text("line\rnext");
  const struct {
    const char *Name;
    const TChars &Chars;
    QString Lines, Joined;
  } cases[] = {
      {"accent before its letter", beforeLetter, U(u"chv\u00e1la"), U(u"chv\u00e1la")},
      {"accent after its letter", afterLetter, U(u"Pr\u016fvodce"), U(u"Pr\u016fvodce")},
      {"accents starting words", words, U(u"un \u00e9t\u00e9"), U(u"un \u00e9t\u00e9")},
      {"cedilla under its letter", cedilla, U(u"Fran\u00e7ais"), U(u"Fran\u00e7ais")},
      {"caron, and acute over a dotless i", dotless, U(u"p\u0159\u00edklad"), U(u"p\u0159\u00edklad")},
      {"acute as apostrophe", apostrophe, U(u"it\u00b4s"), U(u"it\u00b4s")},
      {"hyphens the engine joined", hyphens, "sup-\nports Linden-\nmayer", "supports Lindenmayer"},
      {"hyphen before a line break", hyphenBreak, "sup-\nports", "supports"},
      {"soft hyphens", softHyphens, "inline soft-\nware", "inline software"},
      {"non-characters and controls", dropped, "abcd", "abcd"},
      {"line breaks", breaks, "end  of\nline\nnext", "end of line next"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Visible(ReaderText(c.Chars.Chars())), Visible(c.Lines)) << c.Name;
    const TMappedText joined = MapPageChars(c.Chars.Chars(), TTextFlow::tfJoined);
    EXPECT_EQ(Visible(joined.Text), Visible(c.Joined)) << c.Name;
    ASSERT_EQ(joined.Source.size(), joined.Text.size()) << c.Name;
    EXPECT_TRUE(std::is_sorted(joined.Source.begin(), joined.Source.end())) << c.Name;
  }
}

TEST(ReaderText, SearchSpansAreEngineCharacters) {
  TChars chars;
  chars.Text("The sup").Hyphen().Text("ports, the SUPPORTS");
  const TMappedText joined = MapPageChars(chars.Chars(), TTextFlow::tfJoined);
  // "The sup" is 0-6, the mark 7, "ports" 8-12; the second word 19-26.
  EXPECT_EQ(FindInPageChars(joined, "supports"), (QList<TCharSpan>{{4, 12}, {19, 26}}));
  EXPECT_EQ(FindInPageChars(joined, "  sup\u00ADports,\n the "), (QList<TCharSpan>{{4, 17}}));
  EXPECT_TRUE(FindInPageChars(joined, "sup-ports").isEmpty());
  EXPECT_TRUE(FindInPageChars(joined, " ").isEmpty());
  EXPECT_EQ(SearchableTerm(U(u" Chva\u0301la \t a ")), U(u"Chv\u00e1la a"));
}

TEST(ReaderText, TypesetPageReadsAsPdftotextReadsIt) {
  const QString pdf = WriteFixture("typeset.pdf", BuildTypesetTextPdf());
  TPdfDocument doc(pdf, QString());
  const QString text = doc.PageText(0);
  EXPECT_EQ(Visible(text), Visible(kTypeset));
  EXPECT_EQ(Visible(text), Visible(PdftotextLines(pdf)));
  for (char16_t unwanted : {u'\uFFFE', u'\uFFFF', u'\u0002', u'\u00AD', u'\r', u'\u02C7', u'\u00B4', u'\u02DA'})
    EXPECT_FALSE(text.contains(QChar(unwanted))) << int(unwanted);
  // A selection of the whole page copies the same text.
  QString selected;
  doc.TextRange(0, doc.PageTextLength(0) - 1, 0, selected);
  EXPECT_EQ(Visible(selected), Visible(kTypeset));
}

TEST(ReaderText, SearchFindsWordsAsTheReaderSeesThem) {
  TPdfDocument doc(WriteFixture("typeset.pdf", BuildTypesetTextPdf()), QString());
  const struct {
    QString Term;
    int Matches, Rects;
  } cases[] = {
      {"supports", 1, 2},  // over the line end: a rectangle on each line
      {"LINDENMAYER", 1, 2},
      {U(u"chv\u00e1la"), 1, 1},
      {U(u"Chva\u0301la"), 1, 1},  // typed with a separate accent
      {U(u"p\u0159\u00edli\u0161"), 1, 1},
      {U(u"Pr\u016fvodce"), 1, 1},
      {"software", 1, 2},
      {"more. Chv", 1, 2},
      {"sup-ports", 0, 0},
      {"Linden-", 0, 0},
  };
  for (const auto &c : cases) {
    QList<int> starts;
    const QList<TRectF> rects = doc.FindText(0, c.Term, &starts);
    EXPECT_EQ(starts.size(), c.Matches) << c.Term.toStdString();
    EXPECT_EQ(rects.size(), c.Rects) << c.Term.toStdString();
  }
  // The hyphenated word's rectangles lie on its two lines.
  const QList<TRectF> supports = doc.FindText(0, "supports");
  ASSERT_EQ(supports.size(), 2);
  EXPECT_NEAR(supports[0].Top, 700, 4);
  EXPECT_NEAR(supports[1].Top, 686, 4);
  EXPECT_GT(supports[0].Left, 130);  // "sup" ends the first line
  EXPECT_LT(supports[1].Left, 80);   // "ports" starts the second
}
