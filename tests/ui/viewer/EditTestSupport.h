#pragma once

#include "uWriteEdit.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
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

// Moves the mouse over a point of widget without a button and returns the
// cursor the widget then shows. The event is sent directly: the test screen
// may be smaller than the widget, and a move to where the mouse already is
// would not be delivered.
inline Qt::CursorShape CursorAfterHover(QWidget *widget, QPoint p) {
  QMouseEvent move(QEvent::MouseMove, QPointF(p), widget->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(widget, &move);
  return widget->testAttribute(Qt::WA_SetCursor) ? widget->cursor().shape() : Qt::ArrowCursor;
}

}  // namespace korvane::test
