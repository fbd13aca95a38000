#include "uWheelSteps.h"

#include <cmath>

namespace {

// Adds a delta to the remainder of one axis and takes its whole part.
int TakeAxis(double delta, double &rest) {
  if (delta == 0) return 0;
  if ((delta > 0) != (rest > 0)) rest = 0;
  rest += delta;
  const double whole = std::trunc(rest);
  rest -= whole;
  return static_cast<int>(whole);
}

}  // namespace

QPoint TWheelSteps::Take(QPoint angleDelta, QPoint pixelDelta) {
  // The wheel turned away from the user (positive) scrolls towards the start.
  const QPointF d = pixelDelta.isNull() ? -QPointF(angleDelta) * FPerNotch / kNotch : -QPointF(pixelDelta);
  double restX = FRest.x(), restY = FRest.y();
  const QPoint whole(TakeAxis(d.x(), restX), TakeAxis(d.y(), restY));
  FRest = QPointF(restX, restY);
  return whole;
}
