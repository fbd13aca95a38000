#include "uPageOverlay.h"

// An overlay draws nothing and takes nothing unless it says so.

void TPageOverlay::Paint(QImage &, int, const TPageView &) const {}

void TPageOverlay::PaintUnder(QImage &, int, const TPageView &) const {}

bool TPageOverlay::Press(QPoint) { return false; }

bool TPageOverlay::Drag(QPoint) { return false; }

bool TPageOverlay::Release(QPoint) { return false; }

bool TPageOverlay::Key(QKeyEvent *) { return false; }

bool TPageOverlay::Cursor(QPoint, Qt::CursorShape &) { return false; }
