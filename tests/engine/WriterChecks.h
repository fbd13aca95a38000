#pragma once

// Helpers for the tests of the image, drawing and redaction writers:
// pictures made in the test, page rendering and outside checks of written
// files (qpdf, pdftotext, every stream of the file decompressed); the
// readers' checks are in ReaderChecks.h.

#include "PageMeasures.h"
#include "ReaderChecks.h"
#include "uPdfium.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

namespace korvane::test {

// A picture of the given size split into a top half and a bottom half.
QImage TwoColourImage(int width, int height, QColor top, QColor bottom);
// A noisy picture that compresses like a photo.
QImage PhotoLikeImage(int width, int height, int seed);
QByteArray JpegBytes(const QImage &image, int quality = 90);
// The JPEG with an EXIF orientation record (1..8) inserted after its start marker.
QByteArray WithExifOrientation(const QByteArray &jpeg, int orientation);
// Writes an image file in a fresh folder (format by extension).
QString WriteImageFile(const QString &name, const QImage &image);

// The page rendered at one pixel per point as the reader sees it.
QImage RenderPage(const QString &pdf, int page);

// Bounds (x = left, y = lower edge) of the page's objects of one engine type.
QList<QRectF> ObjectBounds(const QString &pdf, int page, int type);
// Pixel size of the page's image objects as stored.
QList<QSize> ImagePixelSizes(const QString &pdf, int page);
// The same for every image the page draws, inside form XObjects too, with
// the page-space bounds of each drawing.
struct TDrawnImage {
  QSize Pixels;
  QRectF Bounds;
};
QList<TDrawnImage> DrawnImages(const QString &pdf, int page);
int AnnotationCount(const QString &pdf, int page);
// The stored pixels of every image object drawn directly on the page that
// lie under a page point (as the image holds them, before its mask and the
// page's other content apply).
QList<QRgb> ImagePixelsAt(const QString &pdf, int page, const QPointF &point);

// qpdf --check passes.
bool QpdfCheckPasses(const QString &pdf, QByteArray *output = nullptr);
QString PdfToText(const QString &pdf);
// The file as qpdf writes it uncompressed (--qdf --object-streams=disable).
QByteArray QdfText(const QString &pdf);
// The file itself with every Flate stream decompressed in place, so that
// objects nobody refers to any more are searched as well.
QByteArray RawInflated(const QString &pdf);
// Whether text occurs in data literally or as a hex string of its bytes.
bool ContainsText(const QByteArray &data, const QByteArray &text);

bool IsNear(QRgb pixel, QColor colour, int tolerance = 60);



// The message of the program error that body raises, or empty.
template <class F>
QString ErrorOf(F body) {
  try {
    body();
  } catch (const EKorvaneError &e) {
    return e.Message();
  }
  return {};
}

}  // namespace korvane::test
