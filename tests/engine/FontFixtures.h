#pragma once

// Fonts for generated fixtures with the structures real files carry: an
// embedded TrueType font with its own widths, the same font as a composite
// (Type0, Identity-H) font with a /W array and a ToUnicode map, and a Type 3
// font whose glyphs are drawn by content procedures.

#include "PdfWriter.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace korvane::test {

struct TFixtureFont {
  int Object = 0;  // the font dictionary's object number
  // The bytes of a shown string for text (as a hex string, ready to use).
  std::function<QByteArray(const QString &text)> Show;
};

// DejaVu Sans as a simple TrueType font (WinAnsi, /Widths from the font).
TFixtureFont AddTrueTypeFont(TPdfWriter &w);
// DejaVu Sans as a composite font: two-byte glyph codes, /W for the glyphs
// of every character of text, a ToUnicode map for them.
TFixtureFont AddCidFont(TPdfWriter &w, const QString &text);
// A Type 3 font: A (square), B (triangle), C (bar), © (ring); codes are the
// Latin-1 bytes, glyph widths 600, 700, 500 and 800 of 1000.
TFixtureFont AddType3Font(TPdfWriter &w);

}  // namespace korvane::test
