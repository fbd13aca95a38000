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
};

// The pixels of an image XObject. Raises EPdfError "Obrázek se nepodařilo
// načíst." when the engine cannot decode it.
TDecodedImage DecodeImageXObject(QPDFObjectHandle image);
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
