/*
 * Draws the viewer's page area, sends its input to the overlays, and supplies the page scroll bar,
 * the zoom slider and the quit watch. TPageBox places the image where the scroller says, or asks
 * the renderer for only the exposed part when pages are tiled, then lets the overlays draw onto
 * each page. Overlays sit in three lists: FPainted, sorted by layer, for drawing; FKeyed, in the
 * order added, for keys and cursors; FOverlays for presses through OverlayPress and for moves and
 * releases. Front overlays instead get their own event filter on the area. TPageScrollBar
 * remembers where it last painted its handle, so a plain value change repaints only the old and
 * new handle places.
 */
#include "uViewerWidgets.h"

#include "uPageLayout.h"
#include "uPageOverlay.h"
#include "uPageRenderer.h"
#include "uPageScroller.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>

#include <algorithm>

namespace {

// Used for the page frames and for the zoom slider's track.
const QColor kFrameGrey(200, 200, 200);

// The left button's press, drag and release for one front overlay.
class TOverlayMouse : public QObject {
public:
  // Parented to the area, so it is destroyed with it; it watches the area's events through its own
  // filter.
  TOverlayMouse(QWidget *area, TPageOverlay *overlay) : QObject(area), FArea(area), FOverlay(overlay) {
    FArea->installEventFilter(this);
  }
  ~TOverlayMouse() override { FArea->removeEventFilter(this); }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (watched != FArea) return false;
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Returning true consumes the event, so the area's mousePressEvent and its Clicked
        // callback never see a press the overlay took. A double click counts as a press.
        return mouse->button() == Qt::LeftButton && FOverlay->Press(mouse->position().toPoint());
      }
      // Every move is passed on whatever the buttons are; the overlay decides whether one of its
      // drags is running.
      case QEvent::MouseMove: return FOverlay->Drag(static_cast<QMouseEvent *>(event)->position().toPoint());
      case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        return mouse->button() == Qt::LeftButton && FOverlay->Release(mouse->position().toPoint());
      }
      default: return false;
    }
  }

private:
  QWidget *FArea;
  TPageOverlay *FOverlay;
};

}  // namespace

TPageBox::TPageBox(QWidget *parent) : QWidget(parent) {
  // The paint event fills what the page does not cover itself, so the page's
  // pixels are written once per paint.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Strong focus lets the area receive the keys that keyPressEvent hands to the overlays.
  setFocusPolicy(Qt::StrongFocus);
}

void TPageBox::SetImage(const QImage &image, const QList<QRect> &pageRects) {
  FImage = image;
  FPageRects = pageRects;
  update();
}

void TPageBox::paintEvent(QPaintEvent *event) {
  QPainter painter(this);
  // Without a scroller there is no image position, so nothing is drawn.
  if (!FScroller) return;
  const QPoint at = FScroller->ImagePos();
  const bool tiled = FRenderer && FRenderer->Tiled();
  const QRect image(at, tiled ? FRenderer->ComposedSize() : FImage.size());
  // Region subtraction leaves only the exposed parts outside the image. For example, a
  // 300-pixel-wide image placed at x 250 in an 800-pixel area leaves white strips over 0–249 and
  // 550–799.
  for (const QRect &r : event->region() - image) painter.fillRect(r, Qt::white);
  if (tiled) {
    // Only what is to be painted is drawn, the marks over it.
    const QRect part = event->region().boundingRect().intersected(image).translated(-at);
    painter.save();
    painter.translate(at);
    FRenderer->PaintPart(painter, part, [this](TPageCanvas &canvas, int index, const TPageView &view) {
      PaintOverlays(canvas, index, view);
    });
    painter.restore();
  } else if (FImage.isNull()) {
    // An untiled view with no image yet also draws no page frames.
    return;
  } else {
    painter.drawImage(at, FImage);
  }
  painter.setPen(kFrameGrey);
  // drawRect with a one-pixel pen covers one pixel more than the rectangle in each direction.
  // Shrinking by one keeps the frame exactly on the page's outer pixels.
  for (const QRect &r : FPageRects) painter.drawRect(r.translated(at).adjusted(0, 0, -1, -1));
}

TPageScrollBar::TPageScrollBar(Qt::Orientation orientation, QWidget *parent) : QScrollBar(orientation, parent) {}

QRect TPageScrollBar::HandleRect() const {
  QStyleOptionSlider option;
  initStyleOption(&option);
  // The style computes the handle rectangle from the bar's current range, value and size.
  return style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
}

bool TPageScrollBar::AtEnd(int value) const { return value <= minimum() || value >= maximum(); }

void TPageScrollBar::sliderChange(SliderChange change) {
  // At either end the arrows change their look; transient bars fade as a
  // whole; a bar not painted yet has no handle to take back.
  const bool handleOnly = change == SliderValueChange && !FPaintedHandle.isEmpty() && !AtEnd(value()) &&
                          !AtEnd(FPaintedValue) &&
                          !style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this);
  if (!handleOnly) {
    QScrollBar::sliderChange(change);
    return;
  }
  // A margin for the handle's frame and shadow, which some styles draw just
  // outside its rectangle.
  const int m = 2;
  // Both the old and the new handle places are invalidated, so the old handle is erased and the
  // new one drawn.
  update(FPaintedHandle.adjusted(-m, -m, m, m));
  update(HandleRect().adjusted(-m, -m, m, m));
}

void TPageScrollBar::paintEvent(QPaintEvent *event) {
  // Recorded before painting, so the next sliderChange knows which rectangle and value are on
  // screen.
  FPaintedHandle = HandleRect();
  FPaintedValue = value();
  QScrollBar::paintEvent(event);
}

void TPageBox::wheelEvent(QWheelEvent *event) {
  if (FScroller) FScroller->Wheel(event->angleDelta(), event->pixelDelta(), event->modifiers(), event->position().toPoint());
  // Always accepted, so the wheel never reaches a parent widget.
  event->accept();
}

void TPageBox::mousePressEvent(QMouseEvent *event) {
  // Every button is reported to the form; the overlays get presses only through OverlayPress or
  // their own filters.
  if (Clicked) Clicked(event->position().toPoint(), event->button());
  event->accept();
}

void TPageBox::mouseMoveEvent(QMouseEvent *event) {
  // Only while a press on an overlay or a selection drag runs.
  const QPoint at = event->position().toPoint();
  // The first overlay that takes the move ends the loop, so earlier-added overlays win.
  for (TPageOverlay *o : FOverlays)
    if (o->Drag(at)) break;
  event->accept();
}

void TPageBox::mouseReleaseEvent(QMouseEvent *event) {
  const QPoint at = event->position().toPoint();
  // Only a left release ends an overlay's drag, matching the left presses the overlays take.
  if (event->button() == Qt::LeftButton)
    for (TPageOverlay *o : FOverlays)
      if (o->Release(at)) break;
  event->accept();
}

void TPageBox::Painted(TPageOverlay *overlay, TOverlayLayer layer) {
  // upper_bound keeps FPainted sorted by layer and puts a new overlay after those already in its
  // layer. For example, with [olEdits, olMarks], a new olAreas entry goes between them and another
  // olMarks entry goes last.
  const auto above = std::upper_bound(FPainted.begin(), FPainted.end(), layer,
                                      [](TOverlayLayer l, const auto &entry) { return l < entry.first; });
  FPainted.insert(above, {layer, overlay});
  // Every overlay, of any layer, also takes keys and cursors in the order added.
  FKeyed.append(overlay);
}

void TPageBox::AddOverlay(TPageOverlay *overlay) {
  FOverlays.append(overlay);
  // Overlays that take the mouse after the form always draw in the marks layer.
  Painted(overlay, olMarks);
}

void TPageBox::AddFrontOverlay(TPageOverlay *overlay, TOverlayLayer layer) {
  Painted(overlay, layer);
  // Qt runs the filter installed most recently first. This overlay therefore sees the left button
  // before filters installed earlier and before the area's own handlers.
  new TOverlayMouse(this, overlay);
}

// Drawn and keyed only; the box passes it no mouse events.
void TPageBox::AddEditingOverlay(TPageOverlay *overlay, TOverlayLayer layer) { Painted(overlay, layer); }

bool TPageBox::OverlayPress(QPoint areaPoint) {
  // any_of stops at the first overlay that accepts, so the order of adding decides priority.
  return std::any_of(FOverlays.cbegin(), FOverlays.cend(), [areaPoint](TPageOverlay *o) { return o->Press(areaPoint); });
}

bool TPageBox::OverlayCursor(QPoint areaPoint, Qt::CursorShape &shape) {
  // The first overlay that sets a shape decides the cursor.
  return std::any_of(FKeyed.cbegin(), FKeyed.cend(), [&](TPageOverlay *o) { return o->Cursor(areaPoint, shape); });
}

void TPageBox::PaintOverlays(TPageCanvas &canvas, int pageIndex, const TPageView &view) const {
  // Two passes: every overlay's DrawUnder in layer order, then every Draw. Anything drawn under
  // lies beneath all overlays' marks. Each call gets its own canvas layer, so two overlays make
  // four layers.
  for (const auto &entry : FPainted) {
    entry.second->DrawUnder(canvas, pageIndex, view);
    canvas.NextLayer();
  }
  for (const auto &entry : FPainted) {
    entry.second->Draw(canvas, pageIndex, view);
    canvas.NextLayer();
  }
}

bool TPageBox::OverlayKey(QKeyEvent *key) {
  return std::any_of(FKeyed.cbegin(), FKeyed.cend(), [key](TPageOverlay *o) { return o->Key(key); });
}

void TPageBox::keyPressEvent(QKeyEvent *event) {
  // An ignored key goes on to the parent window.
  if (!OverlayKey(event)) event->ignore();
}

void TPageBox::contextMenuEvent(QContextMenuEvent *event) {
  // Nothing happens until MenuRequested is set; the event is still accepted.
  if (MenuRequested) MenuRequested(event->pos(), event->globalPos());
  event->accept();
}

void TPageBox::resizeEvent(QResizeEvent *) {
  // The scroller recomputes its layout for the new area size.
  if (FScroller) FScroller->PageAreaResized();
}

TZoomSlider::TZoomSlider(QWidget *parent, TChanged changed) : QWidget(parent), FChanged(std::move(changed)) {
  setCursor(Qt::PointingHandCursor);
}

void TZoomSlider::SetZoom(int zoom) {
  FZoom = zoom;
  update();
}

void TZoomSlider::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const int cx = width() / 2;
  painter.setPen(kFrameGrey);
  painter.drawLine(cx, 10, cx, height() - 9);
  // The knob's height comes from the zoom and the widget's height.
  const int y = SliderKnobY(FZoom, height());
  painter.setPen(QColor(118, 118, 118));
  painter.setBrush(Qt::white);
  // A 13-pixel circle centred on the track at the knob's height.
  painter.drawEllipse(QRectF(cx - 6.5, y - 6.5, 13, 13));
}

void TZoomSlider::mousePressEvent(QMouseEvent *event) {
  // Only the left button starts a drag; the press itself already sets the zoom at the pointer.
  if (event->button() != Qt::LeftButton) return;
  FDragging = true;
  FChanged(SliderZoomAt(event->position().toPoint().y(), height()));
}

void TZoomSlider::mouseMoveEvent(QMouseEvent *event) {
  // Moves change the zoom only between a left press and its release.
  if (FDragging) FChanged(SliderZoomAt(event->position().toPoint().y(), height()));
}

void TZoomSlider::mouseReleaseEvent(QMouseEvent *) { FDragging = false; }

// ---- Quitting -----------------------------------------------------------------------------------

TQuitWatch::TQuitWatch(bool &requested) : FRequested(requested) { qApp->installEventFilter(this); }

// The flag is held by reference, so the application-wide filter is removed before the watch goes.
TQuitWatch::~TQuitWatch() { qApp->removeEventFilter(this); }

bool TQuitWatch::eventFilter(QObject *watched, QEvent *event) {
  // Returns false, so the quit still goes on; the filter only records it.
  if (watched == qApp && event->type() == QEvent::Quit) FRequested = true;
  return false;
}
