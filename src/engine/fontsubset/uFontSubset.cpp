/*
 * Shrinks a TrueType font to the characters of a text. HarfBuzz first subsets the font to those
 * characters. The subset then gets a new format-4 cmap holding just those characters, and every
 * table outside a fixed list is dropped. The result is used only when it is smaller than the
 * input. Reading goes through bounds-checked big-endian helpers. Writing rebuilds the table
 * directory, the table checksums and the head checksum adjustment. Any failure along the way gives
 * back the original font. UnmappedCharacters uses the same readers to list what a font cannot
 * show.
 */
#include "uFontSubset.h"

#include <hb-subset.h>
#include <hb.h>

#include <algorithm>
#include <array>
#include <bit>
#include <memory>

namespace {

// ---- Big-endian access; reads outside the data give 0 -------------------------

std::uint16_t U16(const QByteArray &data, qint64 offset) {
  // Reads that fall partly outside the data give 0, so damaged offsets never read out of bounds;
  // U32 inherits this through its two halves.
  if (offset < 0 || offset + 2 > data.size()) {
    return 0;
  }
  const auto *p = reinterpret_cast<const unsigned char *>(data.constData()) + offset;
  // For example, bytes 0x01 0x02 give 0x0102.
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

std::uint32_t U32(const QByteArray &data, qint64 offset) {
  return (static_cast<std::uint32_t>(U16(data, offset)) << 16) | U16(data, offset + 2);
}

// Writes without a bounds check; each caller sizes the array before writing.
void PutU16(QByteArray &data, qint64 offset, std::uint32_t value) {
  data[offset] = static_cast<char>((value >> 8) & 0xFF);
  data[offset + 1] = static_cast<char>(value & 0xFF);
}

void PutU32(QByteArray &data, qint64 offset, std::uint32_t value) {
  PutU16(data, offset, value >> 16);
  PutU16(data, offset + 2, value & 0xFFFF);
}

// floor(log2 n) for n >= 1.
int FloorLog2(std::uint32_t n) { return std::bit_width(n) - 1; }

// ---- Table directory ----------------------------------------------------------

constexpr qint64 kDirectoryHeader = 12;
// Directory layout: a 12-byte header, then one 16-byte record per table holding tag, checksum,
// offset and length.
constexpr qint64 kRecordSize = 16;

struct TDirectoryEntry {
  QByteArray Tag;
  qint64 Offset = 0;
  qint64 Length = 0;
};

// Every table record of the font, or false when the directory is damaged (too
// short, no tables, a negative or overlong record).
bool ReadDirectory(const QByteArray &font, std::vector<TDirectoryEntry> &entries) {
  entries.clear();
  if (font.size() < kDirectoryHeader) {
    return false;
  }
  // The table count sits at offset 4 of the header.
  const int count = U16(font, 4);
  if (count == 0 || font.size() < kDirectoryHeader + kRecordSize * count) {
    return false;
  }
  for (int i = 0; i < count; ++i) {
    const qint64 record = kDirectoryHeader + kRecordSize * i;
    // Casting to a signed 32-bit value turns offsets and lengths of 2^31 or more negative, so they
    // are refused.
    const auto offset = static_cast<std::int32_t>(U32(font, record + 8));
    const auto length = static_cast<std::int32_t>(U32(font, record + 12));
    // The sum is taken in 64 bits, so a large offset plus length cannot wrap.
    if (offset < 0 || length < 0 || qint64(offset) + length > font.size()) {
      return false;
    }
    // The tag is the first four bytes of the record.
    entries.push_back({font.mid(record, 4), offset, length});
  }
  return true;
}

const TDirectoryEntry *FindTable(const std::vector<TDirectoryEntry> &entries, const char *tag) {
  for (const auto &entry : entries) {
    if (entry.Tag == tag) {
      return &entry;
    }
  }
  return nullptr;
}

// ---- cmap ---------------------------------------------------------------------

// Offset of the first Windows (platform 3) cmap subtable with the given
// encoding and format, or -1.
qint64 FindWindowsSubtable(const QByteArray &font, int encoding, int format) {
  std::vector<TDirectoryEntry> entries;
  // On a damaged directory the records read before the damage are still searched, so a cmap listed
  // earlier is found.
  ReadDirectory(font, entries);
  const TDirectoryEntry *cmap = FindTable(entries, "cmap");
  if (cmap == nullptr) {
    return -1;
  }
  // The cmap header holds a version and a count. Its 8-byte encoding records start at offset 4:
  // platform, encoding, then a subtable offset relative to the cmap table.
  const int count = U16(font, cmap->Offset + 2);
  for (int i = 0; i < count; ++i) {
    const qint64 record = cmap->Offset + 4 + 8 * i;
    const qint64 subtable = cmap->Offset + U32(font, record + 4);
    if (U16(font, record) == 3 && U16(font, record + 2) == encoding && U16(font, subtable) == format) {
      return subtable;
    }
  }
  return -1;
}

// Offset of the first (3, 1) subtable of format 4, or -1.
qint64 FindUnicodeFormat4(const QByteArray &font) { return FindWindowsSubtable(font, 1, 4); }

// Glyph of character c in the format-4 subtable at offset s (0 when unmapped).
std::uint16_t LookupFormat4(const QByteArray &font, qint64 s, std::uint16_t c) {
  // segX2 is twice the segment count. The arrays follow as endCode at 14, 2 padding bytes, then
  // startCode, idDelta and idRangeOffset. For example, segX2 = 8 puts the ends at s+14, the starts
  // at s+24, the deltas at s+32 and the range offsets at s+40.
  const int segX2 = U16(font, s + 6);
  const qint64 ends = s + 14;
  const qint64 starts = ends + segX2 + 2;
  const qint64 deltas = starts + segX2;
  const qint64 rangeOffsets = deltas + segX2;
  // Linear scan for the first segment whose end is not below c. Segments are ordered, so when c is
  // below that segment's start, c is unmapped.
  for (int i = 0; i < segX2 / 2; ++i) {
    if (U16(font, ends + 2 * i) < c) {
      continue;
    }
    const std::uint16_t start = U16(font, starts + 2 * i);
    if (c < start) {
      return 0;
    }
    const std::uint16_t delta = U16(font, deltas + 2 * i);
    const std::uint16_t rangeOffset = U16(font, rangeOffsets + 2 * i);
    if (rangeOffset == 0) {
      // The sum wraps modulo 65536. For example, c = 0x41 with delta 0xFFE3 (that is, −29) gives
      // glyph 0x24.
      return static_cast<std::uint16_t>(c + delta);
    }
    // idRangeOffset counts bytes from its own slot in the array. The glyph therefore lies at that
    // slot plus the offset plus 2·(c − start).
    const std::uint16_t glyph = U16(font, rangeOffsets + 2 * i + rangeOffset + 2 * (c - start));
    // A zero from the glyph array stays unmapped; any other value still gets the delta.
    return glyph == 0 ? 0 : static_cast<std::uint16_t>(glyph + delta);
  }
  return 0;
}

struct TSegment {
  std::uint16_t Start = 0;
  std::uint16_t End = 0;
  std::uint16_t Delta = 0;
};

// Runs of consecutive characters with consecutive glyphs, closed by the
// obligatory 0xFFFF segment.
std::vector<TSegment> MakeSegments(const std::vector<std::pair<std::uint16_t, std::uint16_t>> &pairs) {
  std::vector<TSegment> segments;
  for (const auto &[c, glyph] : pairs) {
    // The delta wraps to 16 bits. For example, c = 0x41 with glyph 3 stores 0xFFC2.
    const auto delta = static_cast<std::uint16_t>(glyph - c);
    // A segment grows only when c follows its end directly with the same delta. For example, A→3
    // and B→4 share a segment, while C→10 starts a new one. UsedCharacters delivers the characters
    // in ascending order.
    if (!segments.empty() && segments.back().End + 1 == c && segments.back().Delta == delta) {
      segments.back().End = c;
    } else {
      segments.push_back({c, c, delta});
    }
  }
  // Delta 1 maps 0xFFFF to glyph 0 through the 16-bit wrap.
  segments.push_back({0xFFFF, 0xFFFF, 1});
  return segments;
}

QByteArray WriteCmap4(const std::vector<TSegment> &segments) {
  const auto n = static_cast<int>(segments.size());
  // Size is a 4-byte cmap header, one 8-byte encoding record and 16 bytes of format-4 header and
  // padding, plus four arrays of 2n bytes each: 28 + 8n. The zero fill leaves version, language
  // and every idRangeOffset at 0, so each segment uses its delta alone.
  QByteArray table(28 + 8 * n, '\0');
  // The search fields for n = 5 are searchRange 8, entrySelector 2 and rangeShift 2.
  const int searchRange = 2 * (1 << FloorLog2(n));
  PutU16(table, 2, 1);      // one encoding table
  PutU16(table, 4, 3);      // platform: Microsoft
  PutU16(table, 6, 1);      // encoding: Unicode BMP
  PutU32(table, 8, 12);     // subtable offset
  PutU16(table, 12, 4);     // format
  PutU16(table, 14, table.size() - 12);
  PutU16(table, 18, 2 * n);
  PutU16(table, 20, searchRange);
  PutU16(table, 22, FloorLog2(n));
  PutU16(table, 24, 2 * n - searchRange);
  for (int i = 0; i < n; ++i) {
    PutU16(table, 26 + 2 * i, segments[i].End);
    PutU16(table, 28 + 2 * n + 2 * i, segments[i].Start);
    PutU16(table, 28 + 4 * n + 2 * i, segments[i].Delta);
  }
  return table;
}

// ---- Table stripping ----------------------------------------------------------

// The naming table stays: the engine names an embedded font after its
// PostScript name and writes fonts of one name as one page resource, so
// faces without names would all be drawn with the first of them.
constexpr std::array<const char *, 13> kKeptTables = {
    "OS/2", "cmap", "cvt ", "fpgm", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "name", "post", "prep"};

bool IsKeptTable(const QByteArray &tag) {
  return std::any_of(kKeptTables.begin(), kKeptTables.end(), [&](const char *kept) { return tag == kept; });
}

// Rounds up to a multiple of 4; for example, 13 becomes 16.
qint64 Padded(qint64 length) { return (length + 3) & ~qint64(3); }

std::vector<TTableRef> KeptTables(const std::vector<TDirectoryEntry> &entries, const QByteArray &cmap) {
  std::vector<TTableRef> kept;
  for (const auto &entry : entries) {
    if (!IsKeptTable(entry.Tag)) {
      continue;
    }
    // An empty Data means AssembleFont copies the table from the source at this offset; only cmap
    // is replaced, and only when a new cmap is given.
    TTableRef ref{entry.Tag, static_cast<std::uint32_t>(entry.Offset),
                  static_cast<std::uint32_t>(entry.Length), {}};
    if (entry.Tag == "cmap" && !cmap.isEmpty()) {
      ref.Data = cmap;
      ref.Len = static_cast<std::uint32_t>(cmap.size());
    }
    kept.push_back(ref);
  }
  // Table records are written in tag order.
  std::sort(kept.begin(), kept.end(), [](const TTableRef &a, const TTableRef &b) { return a.Tag < b.Tag; });
  return kept;
}

QByteArray AssembleFont(const QByteArray &font, const std::vector<TTableRef> &tables) {
  const auto n = static_cast<int>(tables.size());
  qint64 size = kDirectoryHeader + kRecordSize * n;
  for (const auto &table : tables) {
    size += Padded(table.Len);
  }
  QByteArray out(size, '\0');
  // For 11 tables: searchRange 128, entrySelector 3 and rangeShift 48.
  const int searchRange = 16 * (1 << FloorLog2(n));
  // The sfnt version is copied from the source's first four bytes.
  out.replace(0, 4, font.left(4));
  PutU16(out, 4, n);
  PutU16(out, 6, searchRange);
  PutU16(out, 8, FloorLog2(n));
  PutU16(out, 10, 16 * n - searchRange);

  qint64 headOffset = -1;
  qint64 offset = kDirectoryHeader + kRecordSize * n;
  for (int i = 0; i < n; ++i) {
    const TTableRef &table = tables[i];
    const QByteArray bytes = table.Data.isEmpty() ? font.mid(table.Ofs, table.Len) : table.Data;
    out.replace(offset, bytes.size(), bytes);
    if (table.Tag == "head") {
      headOffset = offset;
      // The head checksum adjustment must be zero while the checksums are summed; it is filled in
      // at the end.
      PutU32(out, offset + 8, 0);  // checksum adjustment, computed last
    }
    const qint64 record = kDirectoryHeader + kRecordSize * i;
    out.replace(record, 4, table.Tag);
    PutU32(out, record + 8, static_cast<std::uint32_t>(offset));
    PutU32(out, record + 12, table.Len);
    offset += Padded(table.Len);
  }
  // Checksums run over padded lengths once every table is placed. The padding bytes are zero from
  // the initial fill.
  for (int i = 0; i < n; ++i) {
    const qint64 record = kDirectoryHeader + kRecordSize * i;
    PutU32(out, record + 4, TableChecksum(out.mid(U32(out, record + 8), Padded(tables[i].Len))));
  }
  if (headOffset >= 0) {
    // The whole-font sum includes the table checksums written above, so the adjustment has to come
    // last. Subtracting that sum from 0xB1B0AFBA gives the value TrueType requires.
    PutU32(out, headOffset + 8, 0xB1B0AFBAu - TableChecksum(out));
  }
  return out;
}

// ---- HarfBuzz -----------------------------------------------------------------

template <class T, void (*Destroy)(T *)>
struct THbDeleter {
  // Lets unique_ptr release HarfBuzz objects through their destroy functions on every return path.
  void operator()(T *object) const noexcept { Destroy(object); }
};
using THbBlob = std::unique_ptr<hb_blob_t, THbDeleter<hb_blob_t, hb_blob_destroy>>;
using THbFace = std::unique_ptr<hb_face_t, THbDeleter<hb_face_t, hb_face_destroy>>;
using THbInput = std::unique_ptr<hb_subset_input_t, THbDeleter<hb_subset_input_t, hb_subset_input_destroy>>;

// Tables that every TrueType glyph font has. HarfBuzz drops a table it
// cannot read instead of failing, so a subset without one of them means the
// source was damaged.
bool HasGlyphFontTables(const QByteArray &font) {
  std::vector<TDirectoryEntry> entries;
  if (!ReadDirectory(font, entries)) {
    return false;
  }
  for (const char *tag : {"cmap", "glyf", "head", "hhea", "hmtx", "loca", "maxp"}) {
    if (FindTable(entries, tag) == nullptr) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Adds big-endian 32-bit words, padding a short last word with zeros, modulo 2^32. For example,
// bytes 00 00 00 01 00 02 sum to 0x00020001.
std::uint32_t TableChecksum(const QByteArray &bytes) {
  std::uint32_t sum = 0;
  for (qint64 i = 0; i < bytes.size(); i += 4) {
    std::uint32_t word = 0;
    for (int k = 0; k < 4; ++k) {
      const unsigned char byte = i + k < bytes.size() ? static_cast<unsigned char>(bytes[i + k]) : 0;
      word = (word << 8) | byte;
    }
    sum += word;
  }
  return sum;
}

std::vector<std::uint16_t> UsedCharacters(const QString &text) {
  // One flag per BMP code makes the result sorted and free of duplicates, whatever the text's
  // order or repeats.
  std::vector<bool> used(0x10000, false);
  for (const QChar ch : text) {
    // Any surrogate gives an empty list, and SubsetFont then keeps the whole font, since the
    // rebuilt cmap covers the BMP only.
    if (ch.isSurrogate()) {
      return {};
    }
    used[ch.unicode()] = true;
  }
  std::vector<std::uint16_t> chars;
  for (std::uint32_t c = 0; c < used.size(); ++c) {
    if (used[c]) {
      chars.push_back(static_cast<std::uint16_t>(c));
    }
  }
  return chars;
}

// Offset of the first (3, 10) subtable of format 12 (the whole Unicode
// range), or -1.
qint64 FindUnicodeFormat12(const QByteArray &font) { return FindWindowsSubtable(font, 10, 12); }

// Whether the format-12 subtable at offset s maps character c to a glyph.
bool KnownInFormat12(const QByteArray &font, qint64 s, char32_t c) {
  const std::uint32_t groups = U32(font, s + 12);
  // The group count is at s+12, and 12-byte groups (start, end, start glyph) follow from s+16. The
  // scan also stops where a group would run past the data.
  for (std::uint32_t i = 0; i < groups && s + 16 + 12 * qint64(i) + 12 <= font.size(); ++i) {
    const qint64 group = s + 16 + 12 * qint64(i);
    if (c >= U32(font, group) && c <= U32(font, group + 4)) {
      // The glyph is the start glyph plus c's distance from the group start; only glyph 0 counts
      // as unmapped.
      return U32(font, group + 8) + (c - U32(font, group)) != 0;
    }
  }
  return false;
}

QString UnmappedCharacters(const QByteArray &font, const QString &text) {
  const qint64 subtable = FindUnicodeFormat4(font);
  const qint64 wide = FindUnicodeFormat12(font);
  QString missing;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar ch = text[i];
    // A high surrogate followed by a low one is one character. A lone surrogate is checked against
    // neither table and so is always reported.
    const bool pair = ch.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
    const QString shown = pair ? text.mid(i, 2) : QString(ch);
    if (pair) ++i;
    // Whitespace and control characters outside pairs are never reported.
    if (!pair && (ch.isSpace() || ch.category() == QChar::Other_Control)) {
      continue;
    }
    bool known = false;
    if (pair) {
      known = wide >= 0 && KnownInFormat12(font, wide, QChar::surrogateToUcs4(shown[0], shown[1]));
    } else if (!ch.isSurrogate()) {
      known = subtable >= 0 && LookupFormat4(font, subtable, ch.unicode()) != 0;
    }
    // Each missing character is listed once, in order of first appearance.
    if (!known && !missing.contains(shown)) {
      missing += shown;
    }
  }
  return missing;
}

QByteArray BuildCmap4(const QByteArray &font, const std::vector<std::uint16_t> &chars) {
  const qint64 subtable = FindUnicodeFormat4(font);
  if (subtable < 0) {
    return {};
  }
  std::vector<std::pair<std::uint16_t, std::uint16_t>> pairs;
  for (const std::uint16_t c : chars) {
    const std::uint16_t glyph = LookupFormat4(font, subtable, c);
    // 0xFFFF is left to the closing segment that MakeSegments appends.
    if (glyph != 0 && c != 0xFFFF) {
      pairs.emplace_back(c, glyph);
    }
  }
  // With no mapped character the cmap comes back empty, and StripTables keeps the subset's own
  // cmap.
  if (pairs.empty()) {
    return {};
  }
  return WriteCmap4(MakeSegments(pairs));
}

QByteArray StripTables(const QByteArray &font, const QByteArray &cmap) {
  std::vector<TDirectoryEntry> entries;
  if (!ReadDirectory(font, entries)) {
    return font;
  }
  const std::vector<TTableRef> kept = KeptTables(entries, cmap);
  const auto has = [&](const char *tag) {
    return std::any_of(kept.begin(), kept.end(), [&](const TTableRef &t) { return t.Tag == tag; });
  };
  // Without glyf or head the subset is returned unstripped.
  if (!has("glyf") || !has("head")) {
    return font;
  }
  return AssembleFont(font, kept);
}

QByteArray PlatformSubset(const QByteArray &font, const std::vector<std::uint16_t> &chars) {
  // Read-only mode with no destroy callback: the blob refers to the caller's bytes, which outlive
  // it here.
  THbBlob blob(hb_blob_create_or_fail(font.constData(), static_cast<unsigned>(font.size()),
                                      HB_MEMORY_MODE_READONLY, nullptr, nullptr));
  THbInput input(hb_subset_input_create_or_fail());
  if (!blob || !input) {
    return {};
  }
  // Index 0 selects the first face.
  THbFace face(hb_face_create(blob.get(), 0));
  hb_set_t *unicodes = hb_subset_input_unicode_set(input.get());
  for (const std::uint16_t c : chars) {
    hb_set_add(unicodes, c);
  }
  // Layout tables are dropped afterwards, so glyphs reachable only through
  // them (ligatures, alternates) are not wanted either.
  hb_set_clear(hb_subset_input_set(input.get(), HB_SUBSET_SETS_LAYOUT_FEATURE_TAG));
  // Layout features were cleared above, so the subset holds only glyphs reached through the
  // requested characters.
  THbFace subset(hb_subset_or_fail(face.get(), input.get()));
  if (!subset) {
    return {};
  }
  THbBlob result(hb_face_reference_blob(subset.get()));
  unsigned length = 0;
  const char *data = hb_blob_get_data(result.get(), &length);
  // Copies the bytes before the result blob is released.
  QByteArray bytes(data, length);
  // A subset missing a required table gives an empty result, so SubsetFont falls back to the
  // original font.
  return HasGlyphFontTables(bytes) ? bytes : QByteArray();
}

QByteArray SubsetFont(const QByteArray &font, const QString &text) {
  // An empty font or text is returned unchanged.
  if (font.isEmpty() || text.isEmpty()) {
    return font;
  }
  const std::vector<std::uint16_t> chars = UsedCharacters(text);
  if (chars.empty()) {
    return font;
  }
  const QByteArray subset = PlatformSubset(font, chars);
  if (subset.isEmpty()) {
    return font;
  }
  const QByteArray stripped = StripTables(subset, BuildCmap4(subset, chars));
  // The stripped font is used only when it is strictly smaller than the input.
  return stripped.size() < font.size() ? stripped : font;
}
