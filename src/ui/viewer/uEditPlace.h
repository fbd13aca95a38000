#pragma once

// Where the shown page lies for the editors and for whatever finds edits
// under the pointer (the page menu): the page, its scale and rotation, and
// the conversion between the page image's pixels and page space.

#include "uPdfium.h"  // TPointF

#include <QPointF>
#include <QRect>

#include <cmath>
#include <functional>

struct TEditPlace {
  int Page = 0;       // page-list index of the current page
  int Rotation = 0;   // the page's rotation as shown
  double Scale = 0;   // pixels per point
  int Dpi = 96;       // the screen's vertical pixels per inch
  QRect Image;        // the page image within the page area
  QRect Shown;        // all pages shown (both of a pair) within the page area
  // Image-local pixels to page space and back.
  std::function<TPointF(QPointF)> ScreenToPage;
  std::function<QPointF(TPointF)> PageToScreen;
};

// How near (screen pixels) the mouse must come to a shape to hit it.
inline constexpr double kShapeHitPixels = 4;

// A distance of so many screen pixels, in page units, at the place shown.
inline double PageDistance(const TEditPlace &place, double pixels) {
  const TPointF a = place.ScreenToPage(QPointF(0, 0));
  const TPointF b = place.ScreenToPage(QPointF(pixels, 0));
  return std::hypot(double(b.X) - a.X, double(b.Y) - a.Y);
}
