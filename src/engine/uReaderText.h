#pragma once

// Page text as a reader expects it, made from the engine's characters. The
// engine hands out its own marks: a hyphen that ends a line and joins a word
// with the next line comes as U+FFFE (U+0002 per character), and an accent
// that TeX draws as a glyph of its own beside the letter stays a spacing
// mark. Copied, exported and searched text all pass through here, so the
// windows, the batch program and the search see the same words.

#include <QList>
#include <QString>

#include <cstdint>

// One character of the engine's text page, in the engine's order.
struct TPageChar {
  char32_t Code = 0;
  bool Generated = false;  // a space or line break the engine inferred
  bool Hyphen = false;     // the engine's mark of a hyphen joining two lines
  bool HasBox = false;
  double Left = 0, Right = 0, Bottom = 0, Top = 0;  // page space, y upward, any order
};

enum class TTextFlow {
  tfLines,   // line breaks kept (LF only); a joining hyphen shows as "-" before the break
  tfJoined,  // for searching: hyphenated words joined, every run of blanks one space
};

// Text and, for every UTF-16 unit of it, the index of the engine character
// it came from (relative to the first character handed over).
struct TMappedText {
  QString Text;
  QList<int> Source;
};

TMappedText MapPageChars(const QList<TPageChar> &chars, TTextFlow flow);
inline QString ReaderText(const QList<TPageChar> &chars, TTextFlow flow = TTextFlow::tfLines) {
  return MapPageChars(chars, flow).Text;
}

// A search term in the form MapPageChars(tfJoined) gives the page: composed,
// blanks run together, trimmed.
QString SearchableTerm(const QString &term);

// Where term occurs in a page's joined text, case-insensitively: the first
// and the last engine character of each match, in page order.
struct TCharSpan {
  int First = 0;
  int Last = 0;
  bool operator==(const TCharSpan &) const = default;
};
QList<TCharSpan> FindInPageChars(const TMappedText &joined, const QString &term);

// One line ending throughout: CR LF and lone CR become LF.
QString UnixLineEnds(QString text);
