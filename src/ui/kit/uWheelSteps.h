#pragma once

// Wheel input as scroll distances. A classic wheel sends one event of 120
// eighths of a degree per notch, but fine-step wheels and touchpads send many
// small events (or exact pixel distances): these add up, so every kind of
// wheel scrolls at the same speed per turn.

#include <QPoint>
#include <QPointF>

class TWheelSteps {
public:
  static constexpr int kNotch = 120;  // angle delta of one classic notch

  explicit TWheelSteps(double pixelsPerNotch) : FPerNotch(pixelsPerNotch) {}
  // The whole pixels to scroll for one event, positive towards the end of
  // the content (down, right); pixelDelta is taken when the platform gives
  // it. What is left below a pixel waits for the next event; turning the
  // wheel the other way drops it.
  QPoint Take(QPoint angleDelta, QPoint pixelDelta);
  void Reset() { FRest = QPointF(); }

private:
  double FPerNotch;
  QPointF FRest;
};
