/*
 * Builds font objects for generated PDF fixtures through TPdfWriter. TSansMetrics loads DejaVu
 * Sans once, behind the static in Sans(), and gives glyph ids and advances in thousandths of an em
 * through HarfBuzz. AddDescriptor embeds the font file again on each call and returns the
 * descriptor object. Each public Add function writes its font dictionary and returns its object
 * number with a Show function that turns text into a hex string: Latin-1 bytes for the TrueType
 * and Type 3 fonts, big-endian two-byte glyph ids for the composite font.
 */
#include "FontFixtures.h"

#include "uPdfium.h"

#include <hb.h>

#include <QFile>
#include <QMap>

#include <memory>
#include <stdexcept>

namespace korvane::test {

namespace {

// Upper-case hex in angle brackets, the PDF hex string form: "Ab" gives <4162>.
QByteArray Hex(const QByteArray &bytes) { return "<" + bytes.toHex().toUpper() + ">"; }

// DejaVu Sans: its file, and through HarfBuzz its glyphs and advances in
// thousandths of an em.
class TSansMetrics {
public:
  TSansMetrics() {
    const QString path = FontFileFor(sfSans, 0);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("DejaVu Sans is missing");
    FData = file.readAll();
    // The blob points into FData without copying, so FData must live as long as the face; as a
    // member it does.
    hb_blob_t *blob =
        hb_blob_create(FData.constData(), unsigned(FData.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    FFace = hb_face_create(blob, 0);
    // The face keeps its own reference to the blob, so this one can be dropped at once.
    hb_blob_destroy(blob);
    FFont = hb_font_create(FFace);
    FUpem = hb_face_get_upem(FFace);
    // A scale equal to units per em makes HarfBuzz report advances in font units, which Advance
    // then rescales to thousandths.
    hb_font_set_scale(FFont, int(FUpem), int(FUpem));
  }
  ~TSansMetrics() {
    hb_font_destroy(FFont);
    hb_face_destroy(FFace);
  }
  const QByteArray &Data() const { return FData; }
  unsigned Glyph(uint32_t unicode) const {
    hb_codepoint_t glyph = 0;
    hb_font_get_nominal_glyph(FFont, unicode, &glyph);
    return glyph;
  }
  // Integer division truncates: an advance of 1233 in a 2048-unit em gives 1233 * 1000 / 2048 =
  // 602.
  int Advance(unsigned glyph) const { return int(hb_font_get_glyph_h_advance(FFont, glyph) * 1000 / int(FUpem)); }

private:
  QByteArray FData;
  hb_face_t *FFace = nullptr;
  hb_font_t *FFont = nullptr;
  unsigned FUpem = 1000;
};

const TSansMetrics &Sans() {
  // Built on first use and shared by every fixture; the constructor's exception surfaces at that
  // first call if the font file is missing.
  static const TSansMetrics metrics;
  return metrics;
}

int AddDescriptor(TPdfWriter &w, const QByteArray &name) {
  // /Length1 is the length of the unencoded font program, here the whole file.
  const int file = w.Add(TPdfWriter::Stream("/Length1 " + QByteArray::number(Sans().Data().size()), Sans().Data()));
  return w.Add("<< /Type /FontDescriptor /FontName /" + name +
               " /Flags 32 /FontBBox [-1021 -463 1793 1232] "
               "/ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 /FontFile2 " +
               TPdfWriter::Ref(file) + " >>");
}

}  // namespace

// /Widths gets one advance per code from 32 to 255, 224 entries, matching /FirstChar and
// /LastChar.
TFixtureFont AddTrueTypeFont(TPdfWriter &w) {
  QByteArray widths;
  for (int code = 32; code <= 255; ++code) {
    // Each code is taken as a Latin-1 byte to find its character: code 0xE9 gives U+00E9.
    const uint32_t unicode = QString::fromLatin1(QByteArray(1, char(code))).at(0).unicode();
    widths += QByteArray::number(Sans().Advance(Sans().Glyph(unicode))) + " ";
  }
  TFixtureFont font;
  font.Object = w.Add(
      "<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /FirstChar 32 /LastChar 255 "
      "/Widths [" +
      widths + "] /Encoding /WinAnsiEncoding /FontDescriptor " + TPdfWriter::Ref(AddDescriptor(w, "DejaVuSans")) +
      " >>");
  font.Show = [](const QString &text) { return Hex(text.toLatin1()); };
  return font;
}

TFixtureFont AddCidFont(TPdfWriter &w, const QString &text) {
  // Keyed by glyph id, so /W and the ToUnicode entries come out in ascending glyph order and a
  // repeated character adds only one entry.
  QMap<unsigned, uint32_t> glyphs;  // glyph -> unicode
  for (const QChar c : text) glyphs[Sans().Glyph(c.unicode())] = c.unicode();
  QByteArray widthArray, toUnicode;
  for (auto it = glyphs.begin(); it != glyphs.end(); ++it) {
    widthArray += QByteArray::number(it.key()) + " [" + QByteArray::number(Sans().Advance(it.key())) + "] ";
    // Each bfchar line pairs a glyph id with its character, both padded to four hex digits: glyph
    // 0x2A for é gives <002a> <00e9>.
    toUnicode += "<" + QByteArray::number(it.key(), 16).rightJustified(4, '0') + "> <" +
                 QByteArray::number(it.value(), 16).rightJustified(4, '0') + ">\n";
  }
  const QByteArray cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Fixture def "
      "1 begincodespacerange <0000> <FFFF> endcodespacerange " +
      QByteArray::number(glyphs.size()) + " beginbfchar\n" + toUnicode +
      "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
  const int unicodeMap = w.Add(TPdfWriter::Stream({}, cmap));
  // With /CIDToGIDMap /Identity a code is the glyph id itself, which is what Show writes; glyphs
  // without a /W entry take /DW 1000.
  const int descendant = w.Add(
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /CIDSystemInfo << "
      "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
      TPdfWriter::Ref(AddDescriptor(w, "DejaVuSans")) + " /CIDToGIDMap /Identity /DW 1000 /W [" + widthArray + "] >>");
  TFixtureFont font;
  font.Object = w.Add(
      "<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-H "
      "/DescendantFonts [" +
      TPdfWriter::Ref(descendant) + "] /ToUnicode " + TPdfWriter::Ref(unicodeMap) + " >>");
  // Each glyph id becomes its high byte then its low byte: glyph 0x0123 gives <0123>.
  font.Show = [](const QString &shown) {
    QByteArray codes;
    for (const QChar c : shown) {
      const unsigned glyph = Sans().Glyph(c.unicode());
      codes += char(glyph >> 8);
      codes += char(glyph & 0xFF);
    }
    return Hex(codes);
  };
  return font;
}

// Each glyph procedure starts with d1, giving its width and box, then fills its shape.
TFixtureFont AddType3Font(TPdfWriter &w) {
  const int square = w.Add(TPdfWriter::Stream({}, "600 0 50 0 550 700 d1 50 0 500 700 re f"));
  const int triangle = w.Add(TPdfWriter::Stream({}, "700 0 50 0 650 700 d1 50 0 m 650 0 l 350 700 l f"));
  const int bar = w.Add(TPdfWriter::Stream({}, "500 0 150 0 350 700 d1 150 0 200 700 re f"));
  // The even-odd fill f* leaves the inner rectangle as a hole, which gives the ring.
  const int ring = w.Add(TPdfWriter::Stream({}, "800 0 50 0 750 700 d1 50 0 700 700 re 150 100 500 500 re f*"));
  TFixtureFont font;
  font.Object = w.Add(
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 750 700] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/CharProcs << /A " +
      TPdfWriter::Ref(square) + " /B " + TPdfWriter::Ref(triangle) + " /C " + TPdfWriter::Ref(bar) + " /copyright " +
      TPdfWriter::Ref(ring) +
      " >> /Encoding << /Type /Encoding /Differences [65 /A /B /C 169 /copyright] >> "
      "/FirstChar 65 /LastChar 169 /Widths [600 700 500" +
      QByteArray(" 0").repeated(169 - 68) + " 800] /Resources << >> >>");
  font.Show = [](const QString &text) { return Hex(text.toLatin1()); };
  return font;
}

}  // namespace korvane::test
