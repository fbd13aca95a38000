/*
 * Maps between page space (points, origin bottom-left, y up) and pixels of the rendered page image
 * for each of the four quarter turns. PixelSize and ScaleForWidth size the image, ScreenToPage and
 * PageToScreen convert single points, and PageRectToScreen builds on PageToScreen. DestinationSpot
 * probes PageToScreen to learn which screen axes a link destination fixes. Every pixel result
 * passes through RoundEven.
 */
#include "uPageGeometry.h"

#include "uPdfSignature.h"

#include <algorithm>
#include <cmath>

// std::nearbyint follows the current rounding mode, which is round-to-nearest-even by default, so
// 2.5 gives 2 and 3.5 gives 4.
int RoundEven(double value) { return static_cast<int>(std::nearbyint(value)); }

QSize PixelSize(const TPageView &view) {
  const int w = RoundEven(view.PageW * view.Scale);
  const int h = RoundEven(view.PageH * view.Scale);
  // On an odd number of quarter turns the image's width is the page's height: a 600 by 800 point
  // page at scale 1 turned 90 degrees gives 800 by 600 pixels.
  return QuarterTurns(view.Rotation) % 2 == 1 ? QSize(h, w) : QSize(w, h);
}

double ScaleForWidth(const TPageView &view, int width) {
  const double turnedWidth = QuarterTurns(view.Rotation) % 2 == 1 ? view.PageH : view.PageW;
  return turnedWidth > 0 ? width / turnedWidth : 0;
}

TPointF ScreenToPage(const TPageView &view, int x, int y) {
  const double s = view.Scale;
  double f = x;
  double g = y;
  switch (QuarterTurns(view.Rotation)) {
    // Each case undoes the clockwise turn in pixels before dividing by the scale. For example, at
    // 90 degrees with a 600 by 800 page at scale 1, pixel (800, 0) gives f = 0 and g = 0, which is
    // page point (0, 800), the top-left corner.
    case 1: f = y; g = view.PageH * s - x; break;
    case 2: f = view.PageW * s - x; g = view.PageH * s - y; break;
    case 3: f = view.PageW * s - y; g = x; break;
    default: break;
  }
  // g counts down from the top of the unturned page, so the page y is the height minus it.
  return {static_cast<float>(f / s), static_cast<float>(view.PageH - g / s)};
}

QPoint PageToScreen(const TPageView &view, double px, double py) {
  const double s = view.Scale;
  const double w = view.PageW;
  const double h = view.PageH;
  double x = px * s;
  double y = (h - py) * s;
  switch (QuarterTurns(view.Rotation)) {
    case 1: x = py * s; y = px * s; break;
    case 2: x = (w - px) * s; y = py * s; break;
    case 3: x = (h - py) * s; y = (w - px) * s; break;
    default: break;
  }
  return {RoundEven(x), RoundEven(y)};
}

QRect PageRectToScreen(const TPageView &view, const TRectF &rect) {
  // The two corners are opposite, and a turn may swap their order, so normalized() puts them back
  // in order.
  return QRect(PageToScreen(view, rect.Left, rect.Bottom), PageToScreen(view, rect.Right, rect.Top)).normalized();
}

TRectF RotatePageRect(const TRectF &rect, const TSizeF &pageSize, int rotation) {
  return ShownRectToPage(rect, pageSize, rotation);
}

TImageSpot DestinationSpot(const TPageView &view, const QTransform &toShown, const TPdfDestView &dest) {
  const auto pixel = [&](double x, double y) {
    const QPointF shown = toShown.map(QPointF(x, y));
    return PageToScreen(view, shown.x(), shown.y());
  };
  // An open coordinate stands in as 0. If neither coordinate is given, both axes start out
  // unfixed.
  const double x = dest.HasLeft ? dest.Left : 0, y = dest.HasTop ? dest.Top : 0;
  const QPoint spot = pixel(x, y);
  // A screen axis the open coordinate moves is not the destination's to set.
  bool xFixed = dest.HasLeft || dest.HasTop, yFixed = xFixed;
  // Moving an open coordinate by 100 points shows which screen axes depend on it, and those axes
  // are left unset. For example, with no turn and only HasTop, the x probe shifts the screen x, so
  // only Y is set.
  constexpr double kProbe = 100;
  if (!dest.HasLeft) {
    const QPoint moved = pixel(x + kProbe, y);
    xFixed = xFixed && moved.x() == spot.x();
    yFixed = yFixed && moved.y() == spot.y();
  }
  if (!dest.HasTop) {
    const QPoint moved = pixel(x, y + kProbe);
    xFixed = xFixed && moved.x() == spot.x();
    yFixed = yFixed && moved.y() == spot.y();
  }
  TImageSpot result;
  if (xFixed) result.X = spot.x();
  if (yFixed) result.Y = spot.y();
  return result;
}

QRectF AsQRect(const TRectF &r) { return QRectF(QPointF(r.Left, r.Top), QPointF(r.Right, r.Bottom)).normalized(); }

TRectF AsTRect(const QRectF &r) {
  return TRectF{float(r.left()), float(r.top()), float(r.right()), float(r.bottom())};
}
