#pragma once

// Where the viewer stands in the page list: the current page, how the
// page's width is chosen (fitted to the page area's width, to the whole
// page, or a zoom the user set) and the pages visited by jumps. No widgets:
// the page view asks it and shows what it says.

#include "uPdfium.h"

#include <QList>
#include <QObject>
#include <QSize>

#include <functional>
#include <optional>

class TPageNavigator : public QObject {
  Q_OBJECT
public:
  explicit TPageNavigator(QObject *parent = nullptr);

  // The list's page count, asked whenever it matters (the list may change
  // under the viewer).
  std::function<int()> PageCount;
  int Count() const { return PageCount ? PageCount() : 0; }

  // ---- The current page ----
  int Index() const { return FIndex; }
  // Sets the current page as it is (callers align pairs themselves).
  void SetIndex(int index);
  bool Contains(int index) const { return index >= 0 && index < Count(); }
  // One page, or one pair in two-page view.
  int Step() const { return FDualPage ? 2 : 1; }
  // The first page of the pair holding index (index itself in one-page view).
  int Aligned(int index) const { return FDualPage ? index - index % 2 : index; }
  bool HasNext() const { return FIndex + Step() < Count(); }
  bool HasPrevious() const { return FIndex > 0; }
  int NextIndex() const { return FIndex + Step(); }
  int PreviousIndex() const { return FIndex > Step() ? FIndex - Step() : 0; }
  // The last page, or the last pair's first page.
  int LastIndex() const { return Aligned(Count() - 1); }

  // ---- History of jumps (links, search hits, Home/End, the page box) ----
  // A jump away from the current page: it can be stepped back to.
  void RememberJump();
  // The page a step back (forward) goes to, or -1; the current page goes
  // onto the other side of the history.
  int TakeHistoryStep(bool forward);
  void ClearHistory();
  int HistoryBackCount() const { return int(FHistBack.size()); }
  int HistoryForwardCount() const { return int(FHistFwd.size()); }

  // ---- A destination's place on its page (links, outline entries) ----
  struct TDestination {
    int Index = -1;  // in the list; in two-page view either page of the pair
    TPdfDestView View;
  };
  // The place to show once the page at index is on the screen.
  void SetDestination(int index, const TPdfDestView &view);
  // The place waiting for the shown page (or pair), taken once; none: the
  // page is shown from its top.
  std::optional<TDestination> TakeDestination();
  // The zoom (percent) a destination asks for, within the viewer's range; 0
  // keeps the zoom.
  static int DestinationZoom(const TPdfDestView &view);

  // ---- Zoom ----
  bool DualPage() const { return FDualPage; }
  bool FitPage() const { return FFitPage; }
  bool FitWidth() const { return FFitWidth; }
  // The width the current page was last shown at (0: not yet shown).
  int PageWidth() const { return FPageWidth; }
  // A zoom (percent) waiting for the next render; 0 when none.
  int ZoomWanted() const { return FZoomWanted; }
  // A document starts at its first page with the stored zoom (0: fitted to
  // the width) and no history.
  void Reset(int storedZoom);
  void SetZoomWanted(int percent);
  void FitToWidth();
  void FitToPage();
  void ToggleDualPage();
  // Keeps a zoom over a reset: a zoom the user chose stays, a fitted page
  // is fitted again.
  void KeepZoom(int zoomWanted, bool fitWidth);
  // The zoom to keep over a reset, with shownPercent the zoom on the screen.
  int ZoomToKeep(int shownPercent) const;
  // The render took the wanted zoom; then it showed the page at width.
  void ZoomTaken() { FZoomWanted = 0; }
  void Rendered(int width) { FPageWidth = width; }
  // The pixel width to render a page of w x h points (as turned) at, in a
  // page area of the given size on a screen of dpi.
  int TargetPixelWidth(double w, double h, QSize area, double dpi) const;

signals:
  void IndexChanged(int index);
  // Fit or zoom mode, or the two-page view, changed.
  void ZoomModeChanged();

private:
  int FIndex = 0;
  int FPageWidth = 0;
  bool FFitPage = false;
  bool FFitWidth = true;  // the page width follows the page area
  bool FDualPage = false;
  int FZoomWanted = 0;
  QList<int> FHistBack, FHistFwd;
  std::optional<TDestination> FDest;
};
