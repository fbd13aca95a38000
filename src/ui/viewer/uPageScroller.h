#pragma once

// The page view's scrolling: the vertical scroll bar runs over the whole
// document (the layout gives every page its extent), the horizontal one over
// a page wider than the area; the wheel scrolls, waits at a page's edge
// before it turns the page, and zooms with Ctrl around the point under the
// mouse. The page image's place in the page area follows the bars. The
// zoom commands and the zoom box (a typed percentage over a slider, shown
// for a while after each change) belong here too.

#include "uPageLayout.h"
#include "uWheelSteps.h"

#include <QObject>
#include <QPoint>

class QAction;
class QFrame;
class QLineEdit;
class QScrollBar;
class QTimer;
class QWidget;
class TPageNavigator;
class TPageRenderer;
class TPageScrollerHost;
class TTile;
class TZoomSlider;

class TPageScroller : public QObject {
  Q_OBJECT
public:
  TPageScroller(TPageScrollerHost &host, TPageNavigator &nav, TPageRenderer &renderer, QObject *parent);
  // The page area and its bars (made by the page view, which lays them out).
  void SetArea(QWidget *pageArea, QScrollBar *vertical, QScrollBar *horizontal);

  // Where the page image's top left corner is in the page area.
  QPoint ImagePos() const;
  // The current page from its top, or at the destination it waits for.
  void ResetPagePosition();
  void CentreHorizontally();
  void SetupScrollBar();
  void ScrollToCurrentPage();
  // The place a destination waits for comes to the top left corner of the
  // page area, as far as the scroll bars reach.
  void ScrollToDestination();
  // A wheel event over the page area (at: page-area pixels).
  void Wheel(QPoint angleDelta, QPoint pixelDelta, Qt::KeyboardModifiers modifiers, QPoint at);
  // Scrolls by pixels (positive: down); at the edge of a page the view
  // waits for a notch's worth before it moves on to the next page.
  void ScrollBy(int pixels);
  void PageAreaResized();

  // The zoom box over window, beside the zoom-in tile; the two-page menu
  // item shows the view's state.
  void BuildZoomBox(QWidget *window, TTile *zoomInTile, QAction *twoPage);
  void SetZoom(int percent);
  void ZoomIn();
  void ZoomOut();
  void FitWidth();
  void FitPage();
  void ToggleTwoPage();
  void ShowZoomBox();
  void UpdateZoomBox();
  // The zoom typed into the box (digits only; nothing typed: unchanged).
  void ApplyZoomEdit();
  QLineEdit *ZoomEdit() const { return FZoomEdit; }
  QFrame *ZoomBox() const { return FZoomBox; }

  // The page sizes of a document seen for the first time are read after its
  // first page is shown; until then the scroll bar waits (and scrolls there).
  const bool &LayoutPending() const { return FLayoutPending; }
  // The image's left edge before the horizontal bar moves it.
  const int &ImageLeft() const { return FImageLeft; }

signals:
  // The zoom, the fit or the page area's width is about to change: the text
  // being typed on the page is kept first.
  void ViewChanging();

private:
  bool HasPages() const;
  const TScrollLayout &Layout();
  void ScrollBarMoved(int position);
  void PlaceImage(int top);
  // Zooms by an angle of the wheel, keeping the page point under at.
  void WheelZoom(int angle, QPoint at);
  void ZoomBoxTimeout();

  TPageScrollerHost &FHost;
  TPageNavigator &FNav;
  TPageRenderer &FRenderer;
  QWidget *FArea = nullptr;
  QScrollBar *FVScroll = nullptr;
  QScrollBar *FHScroll = nullptr;
  bool FLayoutPending = false;  // the scroll bar waits for the page sizes
  bool FScrolling = false;      // the bar moves for the page shown, not the user
  bool FSyncing = false;        // the bar's move shows another page
  int FImageLeft = kPageMargin;
  int FImageTop = kPageMargin;
  TWheelSteps FWheel{kWheelStep};
  int FWheelTurn = 0;  // pixels scrolled against the edge of a page
  int FZoomWheel = 0;  // wheel angle not yet turned into a zoom step
  QFrame *FZoomBox = nullptr;
  QLineEdit *FZoomEdit = nullptr;
  TZoomSlider *FZoomSlider = nullptr;
  QTimer *FZoomTimer = nullptr;
  TTile *FZoomInTile = nullptr;
  QAction *FTwoPage = nullptr;
};
