#pragma once

// The small controls of the viewer window: the page area that paints the
// composed page image, and the logarithmic zoom slider of the zoom box.

#include <QImage>
#include <QScrollBar>
#include <QWidget>

#include <functional>

class QKeyEvent;
struct TPageView;
class TPageCanvas;
class TPageRenderer;
class TPageScroller;
class TPageOverlay;
class TViewerForm;

// The page area: paints the page image where the scroller places it (or,
// for pages drawn in tiles, the visible part of it), with a thin grey frame
// around each page; the mouse and keys go to its overlays in turn, the
// wheel and a resize to the scroller, a click's links and history buttons
// to the form.
class TPageBox : public QWidget {
public:
  TPageBox(TViewerForm *form, QWidget *parent);
  // The pages' rectangles inside the image (one, or two in two-page view).
  void SetImage(const QImage &image, const QList<QRect> &pageRects);
  // Where the visible part of tiled pages comes from.
  void SetRenderer(TPageRenderer *renderer) { FRenderer = renderer; }
  // Where the image is placed, and what the wheel and a resize move.
  void SetScroller(TPageScroller *scroller) { FScroller = scroller; }
  const QImage &Image() const { return FImage; }
  // The layers the overlays draw in, the lowest first; what any overlay
  // paints under the others goes before all of them.
  enum TOverlayLayer { olEdits, olAreas, olMarks };
  // The overlays take the keys in the order they were added. These take
  // the mouse after the page's own links, in the order they were added.
  void AddOverlay(TPageOverlay *overlay);
  // An overlay that sees the mouse before the editors watching the area so
  // far and before the overlays of AddOverlay.
  void AddFrontOverlay(TPageOverlay *overlay, TOverlayLayer layer);
  // An overlay whose editors watch the mouse themselves.
  void AddEditingOverlay(TPageOverlay *overlay, TOverlayLayer layer);
  bool OverlayPress(QPoint areaPoint);
  bool OverlayKey(QKeyEvent *key);
  bool OverlayCursor(QPoint areaPoint, Qt::CursorShape &shape);
  // Each overlay draws its marks onto one page of the composed view.
  void PaintOverlays(TPageCanvas &canvas, int pageIndex, const TPageView &view) const;
  // Opens the context menu for a press at a point of the area (at a point
  // of the screen); none until the menu is built.
  std::function<void(QPoint areaPoint, QPoint globalPoint)> ContextMenu;

protected:
  void paintEvent(QPaintEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  // The overlays first; what they leave goes on to the window.
  void keyPressEvent(QKeyEvent *event) override;
  void contextMenuEvent(QContextMenuEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  TViewerForm *FForm;
  void Painted(TPageOverlay *overlay, TOverlayLayer layer);
  QList<TPageOverlay *> FOverlays;  // the mouse after the links
  QList<TPageOverlay *> FKeyed;     // every overlay, in the order added
  QList<std::pair<TOverlayLayer, TPageOverlay *>> FPainted;  // in the order painted
  QImage FImage;
  QList<QRect> FPageRects;
  TPageRenderer *FRenderer = nullptr;
  TPageScroller *FScroller = nullptr;
};

// Notes that the application is quitting (a termination signal quits it),
// so that the window closes without asking; nothing else is watched.
class TQuitWatch : public QObject {
public:
  explicit TQuitWatch(bool &requested);
  ~TQuitWatch() override;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  bool &FRequested;
};

// The page view's scroll bar. A page turn moves its handle; only the places
// where the handle was and is are painted again, because the styles fill the
// whole groove with a gradient, which costs more than the page image itself.
class TPageScrollBar : public QScrollBar {
public:
  TPageScrollBar(Qt::Orientation orientation, QWidget *parent);

protected:
  void sliderChange(SliderChange change) override;
  void paintEvent(QPaintEvent *event) override;

private:
  QRect HandleRect() const;
  bool AtEnd(int value) const;
  QRect FPaintedHandle;  // where the last paint put the handle
  int FPaintedValue = 0;
};

// The vertical zoom slider: 25 % at the bottom, 1600 % at the top.
class TZoomSlider : public QWidget {
public:
  using TChanged = std::function<void(int zoom)>;
  TZoomSlider(QWidget *parent, TChanged changed);
  void SetZoom(int zoom);

protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;

private:
  TChanged FChanged;
  int FZoom = 100;
  bool FDragging = false;
};
