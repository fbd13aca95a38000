#pragma once

// Conversions between engine bitmaps and the program's images.

#include "uPdfium.h"

#include <QImage>
#include <QRectF>

class QPainter;

// A new opaque image (QImage::Format_RGB32, rows top first) of an engine
// bitmap: grey is copied to all three channels, padding dropped, alpha
// composited over white. Raises EPdfError "Obrázek má neznámý formát." for an
// unknown format and "Obrázek se nepodařilo načíst." for an empty bitmap.
// The caller holds a TEngineLock.
QImage EngineBitmapToBitmap(FPDF_BITMAP bitmap);

// The pixels of an image object as its page shows them, top row first.
// An opaque image drawn without turn or shear gives its own pixels at full
// resolution (mirrored as its matrix mirrors them); any other image gives
// the engine's rendering of the object, one pixel per point of its bounds,
// composited over white. Raises EPdfError when the engine gives no pixels.
struct TImagePixels {
  QImage Image;
  bool Transparent = false;     // the rendering has pixels that are not opaque
  bool FullResolution = false;  // Image holds the image's own pixels
};
TImagePixels ImageObjectPixels(FPDF_DOCUMENT doc, FPDF_PAGE page, FPDF_PAGEOBJECT image);

// Draws picture scaled into rect with smooth (bilinear, high quality) scaling.
void SmoothStretchDraw(QPainter &canvas, const QRectF &rect, const QImage &picture);
