#pragma once

// Reduces one of the program's TrueType fonts to the characters that a text
// uses before the font is embedded into a PDF. Three steps: a platform
// subsetter (HarfBuzz) makes a subset font; the program then gives it a small
// Unicode character map for exactly the used characters and drops every table
// a PDF viewer does not need; the result is used only when it is smaller than
// the input. Nothing here raises: any unexpected input yields the whole font,
// so subsetting can never make text writing fail.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

// One table of a font being rebuilt: where it lies in the source font, or the
// replacement bytes (a new cmap) when Data is not empty.
struct TTableRef {
  QByteArray Tag;  // four bytes
  std::uint32_t Ofs = 0;
  std::uint32_t Len = 0;
  QByteArray Data;
};

// The font reduced to the characters of text, or font itself when it cannot
// do better (empty input, characters outside the 16-bit range, a damaged
// font, a subset that is not smaller).
QByteArray SubsetFont(const QByteArray &font, const QString &text);

// The distinct UTF-16 code units of text in ascending order; empty when the
// text holds any surrogate code unit.
std::vector<std::uint16_t> UsedCharacters(const QString &text);

// The distinct characters of text (in order of first appearance) that the
// font's (3, 1) format-4 map does not know: it would show them as empty
// boxes. White space and control characters are never reported; a character
// outside the 16-bit range is looked up in the font's (3, 10) format-12 map.
// A font without such maps knows none.
QString UnmappedCharacters(const QByteArray &font, const QString &text);

// A complete cmap table with one (3, 1) format-4 subtable that maps exactly
// those characters of chars that the font's own (3, 1) format-4 map knows;
// empty when the font has no such map or none of the characters is mapped.
QByteArray BuildCmap4(const QByteArray &font, const std::vector<std::uint16_t> &chars);

// The font with only the tables a PDF viewer needs (and its names), sorted by tag, 4-byte
// aligned, with fresh checksums; cmap replaced when the replacement is not
// empty. A damaged table directory, or a font without glyf or head, is
// returned unchanged.
QByteArray StripTables(const QByteArray &font, const QByteArray &cmap);

// Sum of the bytes read as big-endian 32-bit words (a last short word padded
// with zeros), modulo 2^32.
std::uint32_t TableChecksum(const QByteArray &bytes);

// The platform subsetter: a plain subset of font keeping the given Unicode
// characters, or empty when the subsetter fails or its result lacks a table
// that every glyph font needs.
QByteArray PlatformSubset(const QByteArray &font, const std::vector<std::uint16_t> &chars);
