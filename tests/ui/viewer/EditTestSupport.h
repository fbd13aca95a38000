#pragma once

#include "uWriteEdit.h"

#include <QtGlobal>

namespace korvane::test {

inline constexpr double kA4Height = 842;

// Page 1 of the list shown as an A4 page at scale pixels per point, the
// page image 20 px from the page area's corner (unrotated).
inline TEditPlace A4Place(double scale) {
  TEditPlace p;
  p.Page = 1;
  p.Scale = scale;
  p.Dpi = 96;
  p.Image = QRect(20, 20, qRound(595 * scale), qRound(kA4Height * scale));
  p.ScreenToPage = [scale](QPointF v) { return TPointF{float(v.x() / scale), float(kA4Height - v.y() / scale)}; };
  p.PageToScreen = [scale](TPointF q) { return QPointF(q.X * scale, (kA4Height - q.Y) * scale); };
  return p;
}

}  // namespace korvane::test
