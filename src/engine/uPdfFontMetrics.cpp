/*
 * Works out glyph widths and the vertical extent of a PDF font dictionary, and splits string bytes
 * into character codes the way the font's encoding does. The constructor reads either a simple
 * font (Widths, FirstChar, a Type 3 FontMatrix) or a composite Type0 font (an encoding name or an
 * embedded CMap, plus the descendant's /W, /W2, /DW and /DW2) into range tables. Split picks each
 * code's length from a fixed length, from UTF-16 surrogates or from the CMap's codespace ranges.
 * Width maps a code of a composite font to its CID through the cidrange tables, then looks it up
 * in the horizontal or the vertical table. Widths are kept in text-space units, which are font
 * units times 0.001.
 */
#include "uPdfFontMetrics.h"
#include "uPdfiumEngine.h"

#include "uPdfContent.h"

#include <algorithm>
#include <sstream>

namespace {

// Reads the bytes as one big-endian number; beyond four bytes only the last four count. Example:
// bytes 0x01 0x2A give 0x012A.
uint32_t BytesValue(const std::string &bytes) {
  uint32_t v = 0;
  for (unsigned char c : bytes) v = (v << 8) | c;
  return v;
}

// The hex strings, numbers and keywords of a CMap program, in order.
std::vector<std::string> CMapTokens(const std::string &text) {
  // Each hex string becomes '<' followed by its decoded bytes, so IsHexToken can tell it from
  // names and numbers; brackets and whitespace are skipped and comments are dropped.
  std::vector<std::string> tokens;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '%') {
      while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
    } else if (c == '<' && i + 1 < text.size() && text[i + 1] != '<') {
      const size_t end = text.find('>', i);
      if (end == std::string::npos) break;
      std::string hex;
      for (size_t k = i + 1; k < end; ++k)
        if (std::isxdigit(static_cast<unsigned char>(text[k]))) hex += text[k];
      // An odd number of digits is padded with 0, as in PDF hex strings: <ABC> reads as the bytes
      // AB C0.
      if (hex.size() % 2) hex += '0';
      std::string bytes;
      for (size_t k = 0; k < hex.size(); k += 2) bytes += char(std::stoi(hex.substr(k, 2), nullptr, 16));
      tokens.push_back("<" + bytes);
      i = end + 1;
    } else if (std::isspace(static_cast<unsigned char>(c)) || c == '[' || c == ']' || c == '{' || c == '}') {
      ++i;
    } else {
      size_t end = i;
      while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) && text[end] != '<' &&
             text[end] != '[' && text[end] != ']' && text[end] != '%')
        ++end;
      // A character that stops a word at once, such as '<', becomes a one-character token, so the
      // loop always advances.
      tokens.push_back(text.substr(i, std::max<size_t>(end - i, 1)));
      i = std::max(end, i + 1);
    }
  }
  return tokens;
}

bool IsHexToken(const std::string &t) { return !t.empty() && t[0] == '<'; }

// Widths of a CID font's /W (or, with three values per CID, /W2) array:
// "c [w ...]" and "cfirst clast w".
void ReadCidWidths(QPDFObjectHandle array, int valuesPerCid, std::vector<std::pair<uint32_t, double>> &single,
                   std::vector<std::tuple<uint32_t, uint32_t, double>> &ranges) {
  // Example /W [10 [500 600] 20 30 250]: CIDs 10 and 11 get 500 and 600, and CIDs 20 to 30 get
  // 250. For /W2 each CID takes three numbers, and only the first of them is kept.
  if (!array.isArray()) return;
  std::vector<QPDFObjectHandle> items = array.getArrayAsVector();
  for (size_t i = 0; i + 1 < items.size();) {
    const uint32_t first = uint32_t(NumberOf(items[i]));
    if (items[i + 1].isArray()) {
      std::vector<QPDFObjectHandle> ws = items[i + 1].getArrayAsVector();
      for (size_t k = 0; k + valuesPerCid <= ws.size(); k += valuesPerCid)
        single.emplace_back(first + uint32_t(k / valuesPerCid), NumberOf(ws[k]));
      i += 2;
    } else if (i + 2 < items.size()) {
      ranges.emplace_back(first, uint32_t(NumberOf(items[i + 1])), NumberOf(items[i + 2]));
      // Steps past cfirst, clast and the valuesPerCid numbers of the range form.
      i += 2 + valuesPerCid;
    } else {
      // A trailing lone number ends the read.
      break;
    }
  }
}

}  // namespace

TFontMetrics::TFontMetrics(QPDFObjectHandle font) {
  // A font that is not a dictionary leaves code lengths unknown, so Split fails for it.
  if (!font.isDictionary()) {
    FKnownLengths = false;
    return;
  }
  if (font.getKey("/Subtype").isNameAndEquals("/Type0"))
    ReadComposite(font);
  else
    ReadSimple(font);
}

void TFontMetrics::ReadSimple(QPDFObjectHandle font) {
  // A simple font uses one byte per code.
  FFixedLength = 1;
  const bool type3 = font.getKey("/Subtype").isNameAndEquals("/Type3");
  // Type 3 widths are in glyph space and scale through FontMatrix; other simple fonts use the
  // 1/1000 scale. Only the horizontal scale m11 applies to widths.
  const QTransform fontMatrix = type3 ? ArrayMatrix(font.getKey("/FontMatrix")) : QTransform(0.001, 0, 0, 0.001, 0, 0);
  QPDFObjectHandle widths = font.getKey("/Widths");
  QPDFObjectHandle descriptor = font.getKey("/FontDescriptor");
  if (widths.isArray()) {
    const uint32_t first = uint32_t(NumberOf(font.getKey("/FirstChar")));
    const std::vector<QPDFObjectHandle> ws = widths.getArrayAsVector();
    for (size_t i = 0; i < ws.size(); ++i)
      FWidths.push_back({first + uint32_t(i), first + uint32_t(i), 1, NumberOf(ws[i]) * fontMatrix.m11()});
    // Codes outside /Widths take MissingWidth, or 0 when there is no descriptor.
    FDefaultWidth = descriptor.isDictionary() ? NumberOf(descriptor.getKey("/MissingWidth")) * 0.001 : 0.0;
  }
  if (type3) {
    const QRectF box = fontMatrix.mapRect(ArrayRect(font.getKey("/FontBBox")));
    // The font box mapped through FontMatrix gives the ascent and descent; for Type 3 no
    // descriptor extent is read.
    if (box.height() > 0) FAscent = box.bottom(), FDescent = box.top();
  } else {
    ReadExtent(descriptor, 0.001);
  }
}

void TFontMetrics::ReadComposite(QPDFObjectHandle font) {
  FComposite = true;
  QPDFObjectHandle encoding = font.getKey("/Encoding");
  if (encoding.isName()) {
    const std::string name = encoding.getName();
    // An encoding name ending in -V turns on vertical writing.
    FVertical = name.size() > 2 && name.compare(name.size() - 2, 2, "-V") == 0;
    if (name == "/Identity-H" || name == "/Identity-V") {
      FFixedLength = 2;
      FIdentity = true;
    } else if (name.find("UCS2") != std::string::npos) {
      FFixedLength = 2;
    } else if (name.find("UTF16") != std::string::npos) {
      FUtf16 = true;
    } else {
      FKnownLengths = false;
    }
  } else if (encoding.isStream()) {
    ReadCMap(encoding);
  } else {
    FKnownLengths = false;
  }
  QPDFObjectHandle descendant = font.getKey("/DescendantFonts");
  // Only the first descendant font is read.
  descendant = descendant.isArray() && descendant.getArrayNItems() > 0 ? descendant.getArrayItem(0) : descendant;
  if (!descendant.isDictionary()) return;
  // A missing /DW means 1000 units, which is 1.0.
  FDefaultWidth = descendant.hasKey("/DW") ? NumberOf(descendant.getKey("/DW")) * 0.001 : 1.0;
  std::vector<std::pair<uint32_t, double>> single;
  std::vector<std::tuple<uint32_t, uint32_t, double>> ranges;
  ReadCidWidths(descendant.getKey("/W"), 1, single, ranges);
  for (const auto &[cid, w] : single) FWidths.push_back({cid, cid, 0, w * 0.001});
  for (const auto &[lo, hi, w] : ranges) FWidths.push_back({lo, hi, 0, w * 0.001});
  QPDFObjectHandle dw2 = descendant.getKey("/DW2");
  // The second number of DW2 is the default vertical displacement; without it the default is -1.0,
  // the value a DW2 of [880 -1000] would give.
  FVerticalDefault = dw2.isArray() && dw2.getArrayNItems() == 2 ? NumberOf(dw2.getArrayItem(1)) * 0.001 : -1.0;
  single.clear();
  ranges.clear();
  ReadCidWidths(descendant.getKey("/W2"), 3, single, ranges);
  for (const auto &[cid, w] : single) FVerticalWidths.push_back({cid, cid, 0, w * 0.001});
  for (const auto &[lo, hi, w] : ranges) FVerticalWidths.push_back({lo, hi, 0, w * 0.001});
  ReadExtent(descendant.getKey("/FontDescriptor"), 0.001);
}

void TFontMetrics::ReadCMap(QPDFObjectHandle cmap) {
  std::string text;
  try {
    // An unreadable stream leaves code lengths unknown.
    text = ContentBytes(cmap);
  } catch (const std::exception &) {
    FKnownLengths = false;
    return;
  }
  // WMode can come from the stream dictionary or from the program text; either one sets vertical
  // writing.
  FVertical = NumberOf(cmap.getDict().getKey("/WMode")) == 1;
  const std::vector<std::string> t = CMapTokens(text);
  std::string section;
  for (size_t i = 0; i < t.size(); ++i) {
    // section records which begin...end block the tokens belong to; any token starting with "end"
    // closes it.
    if (t[i] == "begincodespacerange" || t[i] == "begincidrange" || t[i] == "begincidchar") {
      section = t[i];
    } else if (t[i].rfind("end", 0) == 0) {
      section.clear();
    } else if (t[i] == "/WMode" && i + 1 < t.size()) {
      FVertical = FVertical || t[i + 1] == "1";
    } else if (t[i] == "/Identity-H" || t[i] == "/Identity-V") {
      FIdentity = true;  // usecmap of the identity mapping
      // A usecmap of Identity with no codespace of its own gets one two-byte space that covers
      // every code.
      if (FSpaces.empty()) FSpaces.push_back({0, 0xFFFF, 2, 0});
    } else if (section == "begincodespacerange" && i + 1 < t.size() && IsHexToken(t[i]) && IsHexToken(t[i + 1])) {
      // The code length is the byte count of the low bound: <0000> <FFFF> makes a two-byte space.
      FSpaces.push_back({BytesValue(t[i].substr(1)), BytesValue(t[i + 1].substr(1)), int(t[i].size() - 1), 0});
      ++i;
    } else if (section == "begincidrange" && i + 2 < t.size() && IsHexToken(t[i]) && IsHexToken(t[i + 1])) {
      // Example: <0020> <007E> 1 maps 0x20 to CID 1 and 0x7E to CID 95.
      FCids.push_back({BytesValue(t[i].substr(1)), BytesValue(t[i + 1].substr(1)), int(t[i].size() - 1),
                       std::atof(t[i + 2].c_str())});
      i += 2;
    } else if (section == "begincidchar" && i + 1 < t.size() && IsHexToken(t[i])) {
      const uint32_t code = BytesValue(t[i].substr(1));
      FCids.push_back({code, code, int(t[i].size() - 1), std::atof(t[i + 1].c_str())});
      ++i;
    }
  }
  if (FSpaces.empty()) FKnownLengths = false;
  // Explicit CID mappings replace the identity fallback, so codes outside them get no width.
  if (!FCids.empty()) FIdentity = false;
}

void TFontMetrics::ReadExtent(QPDFObjectHandle descriptor, double scale) {
  // A descriptor value is kept only when its sign is right; a zero ascent or a non-negative
  // descent falls back to the font box.
  if (!descriptor.isDictionary()) return;
  double ascent = NumberOf(descriptor.getKey("/Ascent")) * scale;
  double descent = NumberOf(descriptor.getKey("/Descent")) * scale;
  const QRectF box = ArrayRect(descriptor.getKey("/FontBBox"));
  if (ascent <= 0 && box.height() > 0) ascent = box.bottom() * scale;
  if (descent >= 0 && box.height() > 0) descent = box.top() * scale;
  if (ascent > 0) FAscent = ascent;
  if (descent < 0) FDescent = descent;
}

// Returns false when code lengths are unknown, when the bytes match no codespace, or when the last
// code is cut short; codes then holds what was split so far.
bool TFontMetrics::Split(const std::string &bytes, std::vector<TGlyphCode> &codes) const {
  codes.clear();
  if (!FKnownLengths) return false;
  for (size_t i = 0; i < bytes.size();) {
    int length = FFixedLength;
    if (FUtf16) {
      const unsigned char high = static_cast<unsigned char>(bytes[i]);
      // A high byte from 0xD8 to 0xDB starts a surrogate pair, so that code takes four bytes.
      length = high >= 0xD8 && high <= 0xDB ? 4 : 2;
    } else if (length == 0) {
      for (const TRange &space : FSpaces) {
        if (i + size_t(space.Length) > bytes.size()) continue;
        const uint32_t v = BytesValue(bytes.substr(i, size_t(space.Length)));
        // Among matching codespace ranges the shortest length wins. Example: with spaces <00>-<80>
        // and <8140>-<9FFC>, byte 0x41 is a one-byte code, while 0x81 0x40 is a two-byte code.
        if (v >= space.Low && v <= space.High && (length == 0 || space.Length < length)) length = space.Length;
      }
      if (length == 0) return false;
    }
    if (i + size_t(length) > bytes.size()) return false;
    codes.push_back({BytesValue(bytes.substr(i, size_t(length))), length});
    i += size_t(length);
  }
  return true;
}

// The first cidrange that holds the code wins; otherwise the code is its own CID, which counts
// only for an identity mapping.
bool TFontMetrics::CidOf(uint32_t code, uint32_t &cid) const {
  for (const TRange &r : FCids)
    if (code >= r.Low && code <= r.High) {
      cid = uint32_t(r.Value) + (code - r.Low);
      return true;
    }
  cid = code;
  return FIdentity;
}

double TFontMetrics::Width(const TGlyphCode &code) const {
  uint32_t key = code.Code;
  // -1 marks a code of a composite font that has no CID.
  if (FComposite && !CidOf(code.Code, key)) return -1;
  if (FVertical) {
    for (const TRange &r : FVerticalWidths)
      if (key >= r.Low && key <= r.High) return r.Value;
    // Vertical writing uses the /W2 displacement or the DW2 default, never the horizontal widths.
    return FVerticalDefault;
  }
  for (const TRange &r : FWidths)
    if (key >= r.Low && key <= r.High) return r.Value;
  return FDefaultWidth;
}
