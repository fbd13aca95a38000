#pragma once

// Image XObjects read through the engine and written through the qpdf
// library, for the writers that change images in place. The engine decodes
// every filter and colour space; the pixels come back as the image stores
// them (its own size, first row on top, no placement applied). The caller
// holds a TEngineLock. Private to the engine binding.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <QByteArray>
#include <QImage>

#include <string>

struct TDecodedImage {
  QImage Pixels;          // RGB32, ARGB32 for colour-key masks; a stencil is white where it paints
  bool HasAlpha = false;  // the engine applied a colour-key mask
  bool Stencil = false;   // an image mask: white where it paints
  QSize Stored;           // the size the image claims to store
  // Whether the pixels are fewer than the image stores (see DecodeImageXObject).
  bool Reduced() const { return Pixels.size() != Stored; }
};

// The most pixels an image is decoded with unless a caller asks for fewer.
// Sixty-four million pixels take 256 MB as RGB32; an image that claims more
// (a scan of a poster at 1200 dpi, or a file that lies) is drawn reduced.
inline constexpr qint64 kMaxDecodedPixels = 64'000'000;

// The size an image XObject claims (/Width, /Height); empty when it claims none.
QSize StoredImageSize(QPDFObjectHandle image);

// The pixels of an image XObject. An image of more than maxPixels pixels is
// drawn by the engine at a reduced size of at most maxPixels pixels instead
// (without its soft mask or colour key), so that neither the time nor the
// memory grows with what a file claims. The pixels are charged to the work
// budget. Raises EPdfError "Obrázek se nepodařilo načíst." when the engine
// cannot decode it.
TDecodedImage DecodeImageXObject(QPDFObjectHandle image, qint64 maxPixels = kMaxDecodedPixels);
// The pixels of an inline image: its content bytes from BI to EI, read with
// the resources of the content that draws it.
TDecodedImage DecodeInlineImage(const std::string &biToEi, QPDFObjectHandle resources, bool stencil);

// A new image XObject of pixels: JPEG data at quality when jpeg is set,
// otherwise samples the writer compresses without loss; grey pixels are
// stored as one channel.
QPDFObjectHandle NewImageXObject(QPDF &pdf, const QImage &pixels, bool jpeg, int quality);
// A new stencil mask of a Grayscale8 picture (white paints).
QPDFObjectHandle NewStencilXObject(QPDF &pdf, const QImage &mask);
// A new 8-bit soft mask of a picture's alpha channel.
QPDFObjectHandle NewSoftMask(QPDF &pdf, const QImage &alpha);
// Whether every pixel is grey.
bool IsGrey(const QImage &pixels);
// JPEG data of pixels, one channel when they are grey.
QByteArray JpegOf(const QImage &pixels, int quality);
