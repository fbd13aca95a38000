#include "uReaderText.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr char32_t kHyphenMark = 0xFFFE;
constexpr char32_t kSoftHyphen = 0x00AD;
constexpr char32_t kDotlessI = 0x0131, kDotlessJ = 0x0237;
// How far from an accent its letter may stand in the engine's order (TeX
// draws the accent just before or just after the letter; the engine may put
// a space between).
constexpr int kAccentReach = 3;

// The combining form of a spacing accent, and whether it sits under the letter.
struct TAccent {
  char32_t Spacing;
  char32_t Combining;
  bool Below;
};
constexpr TAccent kAccents[] = {
    {0x00B4, 0x0301, false},  // acute
    {0x02CA, 0x0301, false},  // modifier acute
    {0x0060, 0x0300, false},  // grave
    {0x02CB, 0x0300, false},  // modifier grave
    {0x02C7, 0x030C, false},  // caron
    {0x02DA, 0x030A, false},  // ring
    {0x00A8, 0x0308, false},  // diaeresis
    {0x02C6, 0x0302, false},  // circumflex
    {0x005E, 0x0302, false},
    {0x02DC, 0x0303, false},  // tilde
    {0x007E, 0x0303, false},
    {0x00AF, 0x0304, false},  // macron
    {0x02C9, 0x0304, false},
    {0x02D8, 0x0306, false},  // breve
    {0x02D9, 0x0307, false},  // dot above
    {0x02DD, 0x030B, false},  // double acute
    {0x00B8, 0x0327, true},   // cedilla
    {0x02DB, 0x0328, true},   // ogonek
};

const TAccent *AccentOf(char32_t code) {
  for (const TAccent &a : kAccents)
    if (a.Spacing == code) return &a;
  return nullptr;
}

bool IsLineBreak(char32_t c) { return c == u'\r' || c == u'\n'; }
bool IsBlank(char32_t c) { return c == u' ' || c == u'\t' || c == 0x00A0 || IsLineBreak(c); }

bool IsNonCharacter(char32_t c) {
  return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE || c > 0x10FFFF;
}

// Control characters other than tab and line breaks say nothing to a reader.
bool IsDropped(char32_t c) { return (c < 0x20 && c != u'\t' && !IsLineBreak(c)) || c == 0x7F || IsNonCharacter(c); }

bool IsLetter(char32_t c) { return c <= 0xFFFF ? QChar(char16_t(c)).isLetter() : QChar::isLetter(c); }

struct TBox {
  double X1, X2, Y1, Y2;
  double Width() const { return X2 - X1; }
  double Height() const { return Y2 - Y1; }
  double CentreX() const { return (X1 + X2) / 2; }
};

TBox BoxOf(const TPageChar &c) {
  return {std::min(c.Left, c.Right), std::max(c.Left, c.Right), std::min(c.Bottom, c.Top), std::max(c.Bottom, c.Top)};
}

bool IsHyphenMark(const TPageChar &c) { return c.Hyphen || c.Code == kHyphenMark; }

// Whether the accent's glyph lies over (or under) the letter's glyph.
bool AccentFits(const TPageChar &accent, const TPageChar &letter, bool below) {
  if (!accent.HasBox || !letter.HasBox) return false;
  const TBox a = BoxOf(accent), l = BoxOf(letter);
  const double w = l.Width(), h = l.Height();
  if (w <= 0 || h <= 0) return false;
  if (a.CentreX() < l.X1 - 0.2 * w || a.CentreX() > l.X2 + 0.2 * w) return false;
  if (below) return a.Y2 <= l.Y1 + 0.5 * h && a.Y2 >= l.Y1 - h;
  return a.Y1 >= l.Y1 + 0.4 * h && a.Y1 <= l.Y2 + h;
}

class TCharMapper {
public:
  TCharMapper(const QList<TPageChar> &chars, TTextFlow flow) : FChars(chars), FFlow(flow) {
    FAttachedTo.fill(-1, chars.size());
    FMarks.resize(chars.size());
    FDropped.fill(false, chars.size());
  }

  TMappedText Run() {
    for (int i = 0; i < FChars.size(); ++i) AttachAccent(i);
    for (int i = 0; i < FChars.size(); ++i) Emit(i);
    if (FFlow == TTextFlow::tfJoined) TrimTrailingBlank();
    return FOut;
  }

private:
  const QList<TPageChar> &FChars;
  TTextFlow FFlow;
  QList<int> FAttachedTo;          // accent index -> its letter's index
  QList<QString> FMarks;           // letter index -> combining marks it takes
  QList<bool> FDropped;            // engine spaces that only stood between an accent and its letter
  bool FSkipLineBreak = false;     // a joined hyphen swallows the break after it
  TMappedText FOut;

  bool EndsLine(int i) const { return IsLineBreak(FChars[i].Code) || IsHyphenMark(FChars[i]); }
  bool IsEngineSpace(int i) const { return FChars[i].Generated && FChars[i].Code == u' '; }

  // The letter a spacing accent belongs to: the nearest one on the same line
  // whose glyph the accent's glyph lies over.
  void AttachAccent(int k) {
    const TAccent *accent = AccentOf(FChars[k].Code);
    if (!accent) return;
    int best = -1;
    double bestDistance = 0;
    for (int step : {-1, 1}) {
      for (int i = k + step, seen = 0; i >= 0 && i < FChars.size() && seen < kAccentReach; i += step) {
        if (EndsLine(i)) break;
        if (IsEngineSpace(i) || AccentOf(FChars[i].Code)) continue;
        ++seen;
        if (!IsLetter(FChars[i].Code) || !AccentFits(FChars[k], FChars[i], accent->Below)) continue;
        const double distance = std::abs(BoxOf(FChars[k]).CentreX() - BoxOf(FChars[i]).CentreX());
        if (best < 0 || distance < bestDistance) {
          best = i;
          bestDistance = distance;
        }
      }
    }
    if (best < 0) return;
    FAttachedTo[k] = best;
    FMarks[best] += QChar(char16_t(accent->Combining));
    DropSpacesAround(k, best);
  }

  // The engine puts spaces around an accent drawn apart from its letter
  // ("chv ˇ ala"): those between the two go, and the one on the far side
  // too unless a real gap separates the letter from its neighbour there.
  void DropSpacesAround(int accent, int letter) {
    const int step = letter > accent ? 1 : -1;
    bool onlySpaces = true;
    for (int i = accent + step; i != letter; i += step) onlySpaces = onlySpaces && (IsEngineSpace(i) || FAttachedTo[i] >= 0);
    if (onlySpaces)
      for (int i = accent + step; i != letter; i += step)
        if (IsEngineSpace(i)) FDropped[i] = true;
    const int space = accent - step;
    const int neighbour = accent - 2 * step;
    if (space < 0 || space >= FChars.size() || !IsEngineSpace(space)) return;
    if (neighbour < 0 || neighbour >= FChars.size() || !FChars[neighbour].HasBox) return;
    const TBox l = BoxOf(FChars[letter]), n = BoxOf(FChars[neighbour]);
    const double gap = step > 0 ? l.X1 - n.X2 : n.X1 - l.X2;
    if (gap < 0.3 * l.Height()) FDropped[space] = true;
  }

  void Append(const QString &text, int source) {
    FOut.Text += text;
    for (qsizetype i = 0; i < text.size(); ++i) FOut.Source.append(source);
  }

  void AppendBlank(int source) {
    if (FOut.Text.isEmpty() || FOut.Text.back() == u' ') return;
    Append(QStringLiteral(" "), source);
  }

  void TrimTrailingBlank() {
    if (!FOut.Text.isEmpty() && FOut.Text.back() == u' ') {
      FOut.Text.chop(1);
      FOut.Source.removeLast();
    }
  }

  bool NextEndsLine(int i) const { return i + 1 >= FChars.size() || IsLineBreak(FChars[i + 1].Code); }

  void EmitHyphen(int i) {
    if (FFlow == TTextFlow::tfJoined) {
      FSkipLineBreak = true;
      return;
    }
    Append(QStringLiteral("-"), i);
    // The engine joined the two lines; the reader's text keeps them apart.
    if (!NextEndsLine(i)) Append(QStringLiteral("\n"), i);
  }

  void EmitLineBreak(int i) {
    const char32_t c = FChars[i].Code;
    if (FSkipLineBreak) return;
    if (FFlow == TTextFlow::tfJoined) return AppendBlank(i);
    // CR LF is one break.
    if (c == u'\n' && i > 0 && FChars[i - 1].Code == u'\r') return;
    Append(QStringLiteral("\n"), i);
  }

  void EmitLetter(int i) {
    char32_t base = FChars[i].Code;
    if (base == kDotlessI) base = u'i';  // TeX's í is a dotless i under an acute
    if (base == kDotlessJ) base = u'j';
    QString cluster = QString::fromUcs4(&base, 1) + FMarks[i];
    Append(cluster.normalized(QString::NormalizationForm_C), i);
  }

  void Emit(int i) {
    const TPageChar &c = FChars[i];
    if (FAttachedTo[i] >= 0 || FDropped[i]) return;
    if (IsLineBreak(c.Code)) return EmitLineBreak(i);
    FSkipLineBreak = false;
    if (IsHyphenMark(c)) return EmitHyphen(i);
    if (c.Code == kSoftHyphen) {
      // Shown only where it breaks a word at the end of a line.
      if (NextEndsLine(i)) EmitHyphen(i);
      return;
    }
    if (IsDropped(c.Code)) return;
    if (FFlow == TTextFlow::tfJoined && IsBlank(c.Code)) return AppendBlank(i);
    if (!FMarks[i].isEmpty()) return EmitLetter(i);
    const char32_t code = c.Code;
    Append(QString::fromUcs4(&code, 1), i);
  }
};

}  // namespace

TMappedText MapPageChars(const QList<TPageChar> &chars, TTextFlow flow) { return TCharMapper(chars, flow).Run(); }

QString SearchableTerm(const QString &term) {
  QString out;
  for (QChar c : term.normalized(QString::NormalizationForm_C)) {
    if (c.unicode() == kSoftHyphen) continue;
    if (IsBlank(c.unicode())) {
      if (!out.isEmpty() && out.back() != u' ') out += u' ';
      continue;
    }
    out += c;
  }
  if (out.endsWith(u' ')) out.chop(1);
  return out;
}

QList<TCharSpan> FindInPageChars(const TMappedText &joined, const QString &term) {
  const QString wanted = SearchableTerm(term);
  QList<TCharSpan> spans;
  if (wanted.isEmpty()) return spans;
  for (qsizetype at = joined.Text.indexOf(wanted, 0, Qt::CaseInsensitive); at >= 0;
       at = joined.Text.indexOf(wanted, at + wanted.size(), Qt::CaseInsensitive))
    spans.append(TCharSpan{joined.Source[at], joined.Source[at + wanted.size() - 1]});
  return spans;
}

QString UnixLineEnds(QString text) {
  return text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
}
