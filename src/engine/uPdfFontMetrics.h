#pragma once

// What the content-level writers need to know about a font to follow the
// text position through shown strings: how a string splits into character
// codes and how far each code advances. Read from the font dictionary
// through the qpdf library; private to the engine binding.

#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <string>
#include <vector>

struct TGlyphCode {
  uint32_t Code = 0;
  int Length = 1;  // bytes of the code in the string
};

class TFontMetrics {
public:
  explicit TFontMetrics(QPDFObjectHandle font);

  // The codes of a shown string; false when the font's code lengths are not
  // known (a predefined multi-byte CMap other than the Unicode ones).
  bool Split(const std::string &bytes, std::vector<TGlyphCode> &codes) const;
  // The advance of a code in text space per unit of font size (horizontal,
  // or downward as a negative number for vertical writing); negative
  // horizontal widths never occur, so -1 says the font does not tell.
  double Width(const TGlyphCode &code) const;
  bool Vertical() const { return FVertical; }
  // Extent of glyphs above and below the baseline per unit of font size.
  double Ascent() const { return FAscent; }
  double Descent() const { return FDescent; }

private:
  struct TRange {
    uint32_t Low = 0, High = 0;
    int Length = 1;
    double Value = 0;  // first CID of a CID range, or a width
  };

  void ReadSimple(QPDFObjectHandle font);
  void ReadComposite(QPDFObjectHandle font);
  void ReadCMap(QPDFObjectHandle cmap);
  void ReadExtent(QPDFObjectHandle descriptor, double scale);
  bool CidOf(uint32_t code, uint32_t &cid) const;

  bool FComposite = false;
  bool FVertical = false;
  bool FKnownLengths = true;
  bool FIdentity = false;       // code = CID
  int FFixedLength = 0;         // every code has this many bytes (0: by code space)
  bool FUtf16 = false;          // 2 bytes, 4 for a surrogate pair
  std::vector<TRange> FSpaces;  // code space ranges
  std::vector<TRange> FCids;    // code ranges to CIDs
  std::vector<TRange> FWidths;  // CID (or code) ranges to widths, text space per unit size
  double FDefaultWidth = -1;
  double FVerticalDefault = -1;
  std::vector<TRange> FVerticalWidths;
  double FAscent = 0.8, FDescent = -0.2;
};
