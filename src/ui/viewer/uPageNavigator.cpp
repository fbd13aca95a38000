/*
 * Holds the page view's navigation state: the current index, back and forward jump histories of at
 * most 32 entries each, a pending link destination, and the zoom mode. The zoom mode covers the
 * wanted percent, fit width, fit page, two-page view and a fixed pixel width. Setters emit
 * IndexChanged or ZoomModeChanged, and TargetPixelWidth turns the zoom mode into a page's pixel
 * width.
 */
#include "uPageNavigator.h"

#include "uPageLayout.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr int kHistoryLimit = 32;

void PushLimited(QList<int> &history, int index) {
  // Once the list is full, the oldest entry is dropped.
  if (history.size() >= kHistoryLimit) history.removeFirst();
  history.append(index);
}

}  // namespace

TPageNavigator::TPageNavigator(QObject *parent) : QObject(parent) {}

void TPageNavigator::SetIndex(int index) {
  if (index == FIndex) return;
  FIndex = index;
  emit IndexChanged(FIndex);
}

// Call this before a jump: it records the page being left, and a new jump discards the forward
// history.
void TPageNavigator::RememberJump() {
  PushLimited(FHistBack, FIndex);
  FHistFwd.clear();
}

int TPageNavigator::TakeHistoryStep(bool forward) {
  QList<int> &from = forward ? FHistFwd : FHistBack;
  if (from.isEmpty()) return -1;
  const int index = from.takeLast();
  // The current index moves onto the opposite list, so going back and then forward returns to it.
  // The caller is the one that moves to the returned index, and -1 means there is no step.
  PushLimited(forward ? FHistBack : FHistFwd, FIndex);
  return index;
}

void TPageNavigator::ClearHistory() {
  FHistBack.clear();
  FHistFwd.clear();
}

void TPageNavigator::SetDestination(int index, const TPdfDestView &view) { FDest = TDestination{index, view}; }

std::optional<TPageNavigator::TDestination> TPageNavigator::TakeDestination() {
  std::optional<TDestination> dest = std::exchange(FDest, std::nullopt);
  if (dest && Aligned(dest->Index) != FIndex) dest.reset();  // the view went elsewhere meanwhile
  return dest;
}

int TPageNavigator::DestinationZoom(const TPdfDestView &view) {
  // The negated test also rejects NaN. Zoom 1.5 gives 150, clamped to 25 through 1600.
  if (!(view.Zoom > 0)) return 0;
  return std::clamp(int(std::lround(view.Zoom * 100)), kMinZoom, kMaxZoom);
}

void TPageNavigator::Reset(int storedZoom) {
  FDest.reset();
  SetIndex(0);
  FZoomWanted = storedZoom;
  FPageWidth = 0;
  // A stored zoom of 0 means fit the width.
  FFitWidth = storedZoom == 0;
  ClearHistory();
  emit ZoomModeChanged();
}

void TPageNavigator::SetZoomWanted(int percent) {
  FFitPage = false;
  FFitWidth = false;
  // A fixed zoom clears both fit modes.
  FZoomWanted = std::clamp(percent, kMinZoom, kMaxZoom);
  emit ZoomModeChanged();
}

void TPageNavigator::FitToWidth() {
  FFitPage = false;
  FFitWidth = true;
  FPageWidth = 0;
  emit ZoomModeChanged();
}

void TPageNavigator::FitToPage() {
  FFitPage = true;
  emit ZoomModeChanged();
}

void TPageNavigator::ToggleDualPage() {
  FDualPage = !FDualPage;
  FPageWidth = 0;
  FFitWidth = true;
  emit ZoomModeChanged();
}

void TPageNavigator::KeepZoom(int zoomWanted, bool fitWidth) {
  FZoomWanted = zoomWanted;
  FFitWidth = fitWidth;
  emit ZoomModeChanged();
}

int TPageNavigator::ZoomToKeep(int shownPercent) const {
  if (FZoomWanted > 0) return FZoomWanted;
  // 0 means there is no fixed zoom to keep, because a fit mode decides the width.
  return !FFitPage && !FFitWidth ? shownPercent : 0;
}

int TPageNavigator::TargetPixelWidth(double w, double h, QSize area, double dpi) const {
  // A wanted zoom is checked first, then fit page, then a fixed width unless fit width is on.
  // Otherwise the full view width is used.
  if (FZoomWanted >= 1) return ZoomPixelWidth(FZoomWanted, w, dpi);
  if (FFitPage) return std::min(ViewWidth(area.width(), FDualPage), FitPageWidth(ViewHeight(area.height()) * w / h));
  return FPageWidth > 0 && !FFitWidth ? FPageWidth : ViewWidth(area.width(), FDualPage);
}
