// Font subsetting: the cmap and table steps checked against the TrueType
// format, and the glyph outlines of the subset read back by HarfBuzz's own
// font reader compared with those of the whole font.

#include "TestSupport.h"
#include "uFontSubset.h"

#include <gtest/gtest.h>
#include <hb.h>

#include <QtEndian>

#include <map>
#include <random>
#include <memory>

using namespace korvane::test;

namespace {

// Sample texts full of accented letters, so every subset must keep characters beyond ASCII.
const QString kCzech = QStringLiteral("Příliš žluťoučký kůň úpěl ďábelské ódy");
const QString kPolish = QStringLiteral("Zażółć gęślą jaźń");
const QString kSlovak = QStringLiteral("Ďateľ ľúbi čučoriedky, ôsmy päť");

QByteArray FontBytes(const QString &name) { return ReadAll(BuildDir() + QStringLiteral("/bin/fonts/") + name); }

// Both read big-endian at byte offset o; o plus the width must lie inside d.
quint16 Be16(const QByteArray &d, qsizetype o) { return qFromBigEndian<quint16>(d.constData() + o); }
quint32 Be32(const QByteArray &d, qsizetype o) { return qFromBigEndian<quint32>(d.constData() + o); }

struct TTable {
  QByteArray Tag;
  quint32 Checksum, Offset, Length;
};

// numTables sits at byte 4 and each 16-byte record (tag, checksum, offset, length) follows the
// 12-byte header: record 2 starts at 12 + 32 = 44.
QList<TTable> Directory(const QByteArray &font) {
  QList<TTable> tables;
  for (int i = 0; i < Be16(font, 4); ++i) {
    const qsizetype r = 12 + 16 * i;
    tables.append({font.mid(r, 4), Be32(font, r + 4), Be32(font, r + 8), Be32(font, r + 12)});
  }
  return tables;
}

QByteArray TableBytes(const QByteArray &font, const char *tag) {
  for (const TTable &t : Directory(font))
    if (t.Tag == tag) return font.mid(t.Offset, t.Length);
  return {};
}

// ---- Outlines through HarfBuzz --------------------------------------------------

void Record(void *data, const char *op, std::initializer_list<float> xy) {
  QString &out = *static_cast<QString *>(data);
  out += QLatin1String(op);
  for (float v : xy) out += QLatin1Char(' ') + QString::number(v);
  out += QLatin1Char(';');
}

hb_draw_funcs_t *RecordingFuncs() {
  // Made once and made immutable, so every call shares one set of callbacks.
  static hb_draw_funcs_t *funcs = [] {
    hb_draw_funcs_t *f = hb_draw_funcs_create();
    hb_draw_funcs_set_move_to_func(
        f, [](hb_draw_funcs_t *, void *d, hb_draw_state_t *, float x, float y, void *) { Record(d, "M", {x, y}); },
        nullptr, nullptr);
    hb_draw_funcs_set_line_to_func(
        f, [](hb_draw_funcs_t *, void *d, hb_draw_state_t *, float x, float y, void *) { Record(d, "L", {x, y}); },
        nullptr, nullptr);
    hb_draw_funcs_set_quadratic_to_func(
        f,
        [](hb_draw_funcs_t *, void *d, hb_draw_state_t *, float cx, float cy, float x, float y, void *) {
          Record(d, "Q", {cx, cy, x, y});
        },
        nullptr, nullptr);
    hb_draw_funcs_set_close_path_func(
        f, [](hb_draw_funcs_t *, void *d, hb_draw_state_t *, void *) { Record(d, "Z", {}); }, nullptr, nullptr);
    hb_draw_funcs_make_immutable(f);
    return f;
  }();
  return funcs;
}

// Character -> outline and advance, for every character of text that the
// font's cmap maps (unmapped characters are left out).
std::map<char16_t, QString> Outlines(const QByteArray &fontData, const QString &text) {
  hb_blob_t *blob = hb_blob_create(fontData.constData(), unsigned(fontData.size()), HB_MEMORY_MODE_READONLY,
                                   nullptr, nullptr);
  hb_face_t *face = hb_face_create(blob, 0);
  hb_font_t *font = hb_font_create(face);
  std::map<char16_t, QString> outlines;
  for (const QChar ch : text) {
    hb_codepoint_t glyph = 0;
    // Characters without a glyph are skipped; the map also folds repeated characters into one
    // entry.
    if (!hb_font_get_nominal_glyph(font, ch.unicode(), &glyph)) continue;
    // The advance goes before the bar, so two fonts must agree on widths as well as on outlines
    // for their entries to match.
    QString path = QString::number(hb_font_get_glyph_h_advance(font, glyph)) + QLatin1Char('|');
    hb_font_get_glyph_shape(font, glyph, RecordingFuncs(), &path);
    outlines[ch.unicode()] = path;
  }
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  return outlines;
}

}  // namespace

// Characters come back sorted and without repeats; one surrogate pair in the text makes the whole
// result empty.
TEST(FontSubsetTest, UsedCharactersAreDistinctAscendingUnitsWithoutSurrogates) {
  EXPECT_EQ(UsedCharacters(QStringLiteral("baab ")), (std::vector<std::uint16_t>{' ', 'a', 'b'}));
  EXPECT_EQ(UsedCharacters(QStringLiteral("ží")), (std::vector<std::uint16_t>{0xED, 0x17E}));
  EXPECT_TRUE(UsedCharacters(QStringLiteral("a\U0001F600b")).empty());
  EXPECT_TRUE(UsedCharacters(QString()).empty());
}

// Bytes are summed as big-endian 32-bit words with a short last word padded with zeros, so five
// bytes give 0x12345678 + 0x9A000000.
TEST(FontSubsetTest, TableChecksumSumsBigEndianWordsWithZeroPadding) {
  const struct {
    QByteArray Bytes;
    std::uint32_t Sum;
  } cases[] = {
      {QByteArray(), 0},
      {QByteArray("\x00\x00\x00\x01", 4), 1},
      {QByteArray("\x01", 1), 0x01000000},
      {QByteArray("\x12\x34\x56\x78\x9A", 5), 0x12345678u + 0x9A000000u},
      {QByteArray("\xFF\xFF\xFF\xFF\x00\x00\x00\x02", 8), 1},  // wraps modulo 2^32
  };
  for (const auto &c : cases) EXPECT_EQ(TableChecksum(c.Bytes), c.Sum) << c.Bytes.toHex().constData();
}

TEST(FontSubsetTest, Cmap4OfConsecutiveCharactersIsOneSegmentPlusTheFinalOne) {
  const QByteArray font = FontBytes(QStringLiteral("DejaVuSans.ttf"));
  const QByteArray cmap = BuildCmap4(font, {'A', 'B'});
  // 44 bytes are the 4-byte cmap header, one 8-byte encoding record and a 32-byte format 4
  // subtable: 14 header bytes, then end codes, padding, start codes, deltas and range offsets for
  // two segments.
  ASSERT_EQ(cmap.size(), 44);
  EXPECT_EQ(Be16(cmap, 2), 1);                     // one encoding record
  EXPECT_EQ(Be16(cmap, 4), 3);                     // platform
  EXPECT_EQ(Be16(cmap, 6), 1);                     // encoding
  EXPECT_EQ(Be16(cmap, 12), 4);                    // format
  EXPECT_EQ(Be16(cmap, 14), 32);                   // subtable length
  EXPECT_EQ(Be16(cmap, 18), 4);                    // two segments
  // The search range is 2 times the largest power of two not above the 2 segments, that is 4, so
  // the selector is 1 and the shift 4 - 4 = 0.
  EXPECT_EQ(Be16(cmap, 20), 4);                    // search range
  EXPECT_EQ(Be16(cmap, 22), 1);                    // entry selector
  EXPECT_EQ(Be16(cmap, 24), 0);                    // range shift
  EXPECT_EQ(Be16(cmap, 26), 'B');                  // end codes
  EXPECT_EQ(Be16(cmap, 28), 0xFFFF);
  EXPECT_EQ(Be16(cmap, 32), 'A');                  // start codes
  EXPECT_EQ(Be16(cmap, 34), 0xFFFF);
  EXPECT_EQ(Be16(cmap, 38), 1);                    // delta of the final segment
  // Characters the font lacks give no table at all.
  EXPECT_TRUE(BuildCmap4(font, {0x4E00, 0xFFFF}).isEmpty());
  EXPECT_TRUE(BuildCmap4(QByteArray("not a font"), {'A'}).isEmpty());
}

// The subset keeps only tables from the list, in tag order, each on a four-byte boundary with a
// checksum that matches its padded bytes.
TEST(FontSubsetTest, SubsetKeepsOnlyViewerTablesSortedAlignedWithValidChecksums) {
  const QByteArray font = FontBytes(QStringLiteral("DejaVuSerif.ttf"));
  const QByteArray subset = SubsetFont(font, QStringLiteral("Hello World"));
  ASSERT_LT(subset.size(), font.size() / 20);
  const QList<TTable> tables = Directory(subset);
  ASSERT_LE(tables.size(), 13);
  const QList<QByteArray> kept = {"OS/2", "cmap", "cvt ", "fpgm", "glyf", "head", "hhea",
                                  "hmtx", "loca", "maxp", "name", "post", "prep"};
  const int n = int(tables.size());
  int log2n = 0;
  while ((2 << log2n) <= n) ++log2n;
  EXPECT_EQ(Be16(subset, 6), 16 * (1 << log2n));
  EXPECT_EQ(Be16(subset, 8), log2n);
  EXPECT_EQ(Be16(subset, 10), 16 * n - 16 * (1 << log2n));
  for (int i = 0; i < n; ++i) {
    const TTable &t = tables[i];
    EXPECT_TRUE(kept.contains(t.Tag)) << t.Tag.constData();
    if (i > 0) {
      EXPECT_LT(tables[i - 1].Tag, t.Tag);
    }
    EXPECT_EQ(t.Offset % 4, 0u);
    QByteArray padded = subset.mid(t.Offset, (t.Length + 3) & ~3u);
    // The head table's checksum is taken with its checkSumAdjustment field, at byte 8, set to
    // zero, as the TrueType format requires.
    if (t.Tag == "head") padded.replace(8, 4, QByteArray(4, '\0'));
    EXPECT_EQ(TableChecksum(padded), t.Checksum) << t.Tag.constData();
  }
  // With checkSumAdjustment set as the format requires, the sum over the whole file always comes
  // to this fixed value.
  EXPECT_EQ(TableChecksum(subset), 0xB1B0AFBAu);
  EXPECT_TRUE(TableBytes(subset, "GSUB").isEmpty());
  // The names stay (the engine names embedded fonts after them), but only the
  // short ones: no licence text.
  const QByteArray names = TableBytes(subset, "name");
  EXPECT_GT(names.size(), 0);
  EXPECT_LT(names.size(), 2000);
}

// In each program font the subset must give each used character the same outline and advance as
// the whole font, and must map no other character.
TEST(FontSubsetTest, EveryProgramFontKeepsTheOutlinesOfTheUsedCharacters) {
  const QString text = kCzech + kPolish + kSlovak + QStringLiteral(" 0123456789 / {}");
  for (const char *name : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf",
                           "DejaVuSans-BoldOblique.ttf", "DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf",
                           "DejaVuSerif-Italic.ttf", "DejaVuSerif-BoldItalic.ttf", "GreatVibes-Regular.ttf"}) {
    SCOPED_TRACE(name);
    const QByteArray font = FontBytes(QString::fromLatin1(name));
    ASSERT_FALSE(font.isEmpty());
    const QByteArray subset = SubsetFont(font, text);
    EXPECT_LT(subset.size(), font.size() / 4);
    const auto whole = Outlines(font, text);
    // More than 40 mapped characters keep the equality below from passing on an almost empty map.
    EXPECT_GT(whole.size(), 40u);
    EXPECT_EQ(Outlines(subset, text), whole);
    // The new cmap holds exactly the used characters the font has.
    EXPECT_TRUE(Outlines(subset, QStringLiteral("QXqx")).empty());
  }
}

// A surrogate pair or an empty text returns the font as it is; an empty font gives empty bytes.
TEST(FontSubsetTest, SurrogatesAndEmptyInputKeepTheWholeFont) {
  const QByteArray font = FontBytes(QStringLiteral("DejaVuSans.ttf"));
  EXPECT_EQ(SubsetFont(font, QStringLiteral("Ahoj \U0001F600")), font);
  EXPECT_EQ(SubsetFont(font, QString()), font);
  EXPECT_TRUE(SubsetFont(QByteArray(), QStringLiteral("A")).isEmpty());
}

// The font has no glyph for these characters, yet the subset is still smaller, and its cmap is the
// one PlatformSubset builds for the same characters.
TEST(FontSubsetTest, CharactersTheFontLacksKeepTheSubsettersOwnCmap) {
  const QByteArray font = FontBytes(QStringLiteral("GreatVibes-Regular.ttf"));
  const QString text = QStringLiteral("中文");
  const QByteArray subset = SubsetFont(font, text);
  ASSERT_LT(subset.size(), font.size());
  EXPECT_EQ(TableBytes(subset, "cmap"), TableBytes(PlatformSubset(font, UsedCharacters(text)), "cmap"));
}

// Each kind of damage must leave the input unchanged rather than give a broken subset.
TEST(FontSubsetTest, DamagedFontsFallBackToTheWholeFont) {
  const QByteArray font = FontBytes(QStringLiteral("DejaVuSans.ttf"));
  const auto tableOffset = [&](const char *tag) {
    for (const TTable &t : Directory(font))
      if (t.Tag == tag) return qsizetype(t.Offset);
    return qsizetype(-1);
  };
  const auto recordOf = [&](const char *tag) {
    const QList<TTable> tables = Directory(font);
    for (int i = 0; i < tables.size(); ++i)
      if (tables[i].Tag == tag) return qsizetype(12 + 16 * i);
    return qsizetype(-1);
  };
  const struct {
    const char *What;
    std::function<QByteArray()> Damage;
  } cases[] = {
      {"random bytes", [] { return QByteArray(5000, '\x5A'); }},
      {"cut in the table directory", [&] { return font.left(40); }},
      {"cut in half", [&] { return font.left(font.size() / 2); }},
      {"no tables", [&] { return QByteArray(font).replace(4, 2, QByteArray(2, '\0')); }},
      {"glyf offset past the end",
       [&] { return QByteArray(font).replace(recordOf("glyf") + 8, 4, QByteArray("\x7F\xFF\xFF\x00", 4)); }},
      {"cmap overwritten",
       [&] { return QByteArray(font).replace(tableOffset("cmap"), 64, QByteArray(64, '\xFF')); }},
      {"maxp overwritten", [&] { return QByteArray(font).replace(tableOffset("maxp"), 32, QByteArray(32, '\0')); }},
      {"head overwritten", [&] { return QByteArray(font).replace(tableOffset("head"), 54, QByteArray(54, '\0')); }},
  };
  for (const auto &c : cases) {
    const QByteArray damaged = c.Damage();
    EXPECT_EQ(SubsetFont(damaged, kCzech), damaged) << c.What;
  }
}

// The seed is fixed, so every run replays the same 300 damaged fonts and a failing round can be
// reproduced by its number.
TEST(FontSubsetTest, RandomDamageNeverBreaksTheSubsetter) {
  // A small font keeps this quick; every read of the cmap and table steps
  // must stay inside the data however the bytes are scrambled.
  const QByteArray font = SubsetFont(FontBytes(QStringLiteral("DejaVuSans.ttf")), kCzech);
  ASSERT_GT(font.size(), 1000);
  std::mt19937 random(13);
  for (int round = 0; round < 300; ++round) {
    QByteArray damaged = font;
    // Twelve random bytes are overwritten in a fresh copy each round, and every third round the
    // copy is also cut short.
    for (int k = 0; k < 12; ++k) damaged[random() % damaged.size()] = char(random());
    if (round % 3 == 0) damaged.truncate(random() % damaged.size());
    const QByteArray result = SubsetFont(damaged, kCzech + kPolish);
    // A result is either the damaged input returned as it is or a subset with no more tables than
    // the kept list holds.
    EXPECT_TRUE(result == damaged || Directory(result).size() <= 13) << round;
    // The results of these two calls are not checked; they run only so their reads of the damaged
    // data are exercised too.
    BuildCmap4(damaged, UsedCharacters(kPolish));
    StripTables(damaged, QByteArray());
  }
}
