/*
 * Gives overlays a painter that is either opened on a page image at first use or borrowed already
 * set to part of a tiled page. Its state is saved on first use and restored between layers, so
 * each overlay starts from the same state. The overlay base draws nothing and declines every
 * event.
 */
#include "uPageOverlay.h"

#include <QImage>

TPageCanvas::TPageCanvas(QImage &page) : FImage(&page), FPart(QPoint(0, 0), page.size()) {}

TPageCanvas::TPageCanvas(QPainter &painter, const QRect &part) : FPainter(&painter), FPart(part) {}

TPageCanvas::~TPageCanvas() { NextLayer(); }

// On an image canvas the painter is created only at the first call, so a page nobody marks is
// never copied. The save here pairs with the restore in NextLayer and in the destructor.
QPainter &TPageCanvas::Painter() {
  if (!FPainter) {
    FOwn.emplace(FImage);
    FPainter = &*FOwn;
  }
  if (!FSaved) {
    FPainter->save();
    FSaved = true;
  }
  return *FPainter;
}

void TPageCanvas::NextLayer() {
  if (!FSaved) return;
  FPainter->restore();
  FSaved = false;
}

// An overlay draws nothing and takes nothing unless it says so.

void TPageOverlay::Draw(TPageCanvas &, int, const TPageView &) const {}

void TPageOverlay::DrawUnder(TPageCanvas &, int, const TPageView &) const {}

void TPageOverlay::Paint(QImage &page, int pageIndex, const TPageView &view) const {
  TPageCanvas canvas(page);
  Draw(canvas, pageIndex, view);
}

void TPageOverlay::PaintUnder(QImage &page, int pageIndex, const TPageView &view) const {
  TPageCanvas canvas(page);
  DrawUnder(canvas, pageIndex, view);
}

bool TPageOverlay::Press(QPoint) { return false; }

bool TPageOverlay::Drag(QPoint) { return false; }

bool TPageOverlay::Release(QPoint) { return false; }

bool TPageOverlay::Key(QKeyEvent *) { return false; }

bool TPageOverlay::Cursor(QPoint, Qt::CursorShape &) { return false; }
