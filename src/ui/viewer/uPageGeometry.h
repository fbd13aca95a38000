#pragma once

// The geometry of a shown page: how page space (points, y upward) maps to the
// pixels of the rendered, possibly rotated page image.

#include "uPdfium.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QTransform>

#include <optional>

struct TPageView {
  double PageW = 0;  // unrotated page width in points
  double PageH = 0;  // unrotated page height in points
  double Scale = 0;  // view pixels per point
  int Rotation = 0;  // clockwise degrees
};

// Pixel size of the rotated page image at the view's scale.
QSize PixelSize(const TPageView &view);
// The scale at which the turned page is exactly width pixels wide. (Dividing
// by the page width rounded to whole points would make a page of 595.3
// points one pixel wider than the room it was fitted to.)
double ScaleForWidth(const TPageView &view, int width);
// A pixel of the page image to page coordinates (origin bottom-left, y up).
TPointF ScreenToPage(const TPageView &view, int x, int y);
// The inverse of ScreenToPage, rounded to whole pixels.
QPoint PageToScreen(const TPageView &view, double px, double py);
// A page-space rectangle as pixels of the page image: its corners (Left,
// Bottom) and (Right, Top) through PageToScreen, normalized; the pixel rows
// and columns of both corners are inside.
QRect PageRectToScreen(const TPageView &view, const TRectF &rect);
// A page-space rectangle (any corner order) as it lies on the page turned by
// rotation; (W, H) is the unrotated page size.
TRectF RotatePageRect(const TRectF &rect, const TSizeF &pageSize, int rotation);
// A page rectangle as Qt's (normalized), for mapping through a QTransform,
// and back.
QRectF AsQRect(const TRectF &r);
TRectF AsTRect(const QRectF &r);

// The pixel of the page image where a destination's place lies; toShown
// maps the page's own space to the shown page's. An axis the destination
// leaves open (or that its open coordinate decides on a turned page) is
// none.
struct TImageSpot {
  std::optional<int> X, Y;
};
TImageSpot DestinationSpot(const TPageView &view, const QTransform &toShown, const TPdfDestView &dest);

// Rounds to nearest with halves to even, as every pixel size here does.
int RoundEven(double value);
