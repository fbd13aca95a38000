#include "uPageLayout.h"

#include "uPageGeometry.h"

#include <algorithm>
#include <cmath>

namespace {

// 1600 / 25 = 64, which is the factor between the slider's two ends.
constexpr double kZoomSpan = double(kMaxZoom) / kMinZoom;  // the slider's range, as a factor

}  // namespace

int ViewWidth(int clientWidth, bool dualPage) {
  // Falls back to kMinPageWidth when the margins leave less than 200 pixels.
  const int w = clientWidth - 2 * kPageMargin >= kMinPageWidth ? clientWidth - 2 * kPageMargin : kMinPageWidth;
  // In two-page view the gap between the pages comes out before halving: a client 1024 pixels wide
  // gives w = 1000 and (1000 - 12) / 2 = 494 per page.
  return dualPage ? std::max(kMinPageWidth, (w - kPageMargin) / 2) : w;
}

int ViewHeight(int clientHeight) {
  return clientHeight - 2 * kPageMargin >= kMinPageWidth ? clientHeight - 2 * kPageMargin : kMinPageWidth;
}

int ClampPageWidth(int width) { return std::clamp(width, kMinPageWidth, kMaxTiledWidth); }

int FitPageWidth(double exactWidth) {
  // Rounding the width up could make the page one pixel taller than the
  // room it was fitted to, and the page would then scroll.
  return static_cast<int>(std::floor(exactWidth + 1e-9));
}

int LayoutPageWidth(const TLayoutParams &params, double ratio) {
  const int view = ViewWidth(params.ClientWidth, params.DualPage);
  int width = view;
  // Fit page takes priority over a fixed width. It takes the width whose height (ratio times
  // width) fits ViewHeight, but never more than the view width.
  if (params.FitPage)
    width = std::min(view, FitPageWidth(ViewHeight(params.ClientHeight) / ratio));
  else if (params.PageWidth > 0)
    width = params.PageWidth;
  return ClampPageWidth(width);
}

void TScrollLayout::Build(const QList<double> &ratios, const TLayoutParams &params) {
  const int n = static_cast<int>(ratios.size());
  FDualPage = params.DualPage;
  FExtent.resize(n);
  FStart.resize(n + 1);
  FStart[0] = 0;
  for (int i = 0; i < n; ++i) {
    int extent = 0;
    // In two-page view only even indices, the left page of each pair, get an extent, and the
    // taller ratio of the pair decides it. Odd pages get 0, so a pair scrolls as one unit.
    if (!params.DualPage || i % 2 == 0) {
      const double ratio = params.DualPage && i + 1 < n ? std::max(ratios[i], ratios[i + 1]) : ratios[i];
      const int d = RoundEven(LayoutPageWidth(params, ratio) * ratio);
      const int over = d + 2 * kPageMargin - params.ClientHeight;
      // The extent is the number of pixels the page plus its margins overflows the client, plus
      // one. A page that fits gets 1. For example, ratio 1.414 at width 600 gives d = 848, and
      // with a client height of 700, over = 172 and the extent is 173.
      extent = over >= 0 ? over + 1 : 1;
    }
    FExtent[i] = extent;
    FStart[i + 1] = FStart[i] + extent;
  }
}

int TScrollLayout::Extent(int index) const { return index >= 0 && index < Count() ? FExtent[index] : 0; }

int TScrollLayout::Offset(int index) const { return FStart[std::clamp(index, 0, Count())]; }

int TScrollLayout::PageAt(int pos) const {
  // The first page whose running sum exceeds pos.
  const auto it = std::upper_bound(FStart.cbegin() + 1, FStart.cend(), pos);
  if (it != FStart.cend()) return static_cast<int>(it - FStart.cbegin()) - 1;
  const int last = std::max(0, Count() - 1);
  // Past the end, in two-page view, the result is rounded down to an even index so that it names
  // the left page of the last pair.
  return FDualPage ? last - last % 2 : last;
}

TScrollBarSetup SetupFor(const TScrollLayout &layout, int current, int clientHeight, int imageHeight) {
  TScrollBarSetup s;
  const int a = layout.Extent(std::clamp(current, 0, std::max(0, layout.Count() - 1)));
  // c is the client height expressed in the current page's extent units, so the thumb length
  // reflects how much of the page is visible.
  const int c = std::max(1, RoundEven(double(clientHeight) * a / std::max(1, imageHeight + 2 * kPageMargin)));
  const int max = std::max(0, layout.Total() + c - 2);
  s.PageStep = std::max(1, std::min(c, max));
  s.Maximum = std::max(0, max - s.PageStep + 1);
  s.LargeStep = std::max(1, std::min(a, clientHeight - 40));
  // The bar shows only when there is more than one scroll position.
  s.Visible = layout.Total() > 1;
  return s;
}

int WheelDownTarget(int position, int pageStart, int pageExtent, int maxPosition, int step) {
  const int e = pageStart + pageExtent;
  int target = position + step;
  // A notch that would cross e - 1, the last position of this page, stops there first. The next
  // notch moves to e, the start of the next page. For example, with start 0 and extent 173, from
  // 100 the target is 172, and from 172 it is 173.
  if (target > e - 1) target = position < e - 1 ? e - 1 : e;
  return std::min(target, maxPosition);
}

int WheelUpTarget(int position, int pageStart, int step) {
  int target = position - step;
  // This mirrors WheelDownTarget. A notch stops at pageStart first, and the next one goes to
  // pageStart - 1 in the previous page.
  if (target < pageStart) target = position > pageStart ? pageStart : pageStart - 1;
  return std::max(target, 0);
}

// Scale is pixels per point and dpi is pixels per inch. With 72 points to the inch and 100 for
// percent, the factor is 7200, so scale 1.3333 at 96 dpi gives 100.
int ZoomPercentFor(double scale, double dpi) { return scale > 0 ? RoundEven(scale * 7200 / dpi) : 0; }

int ZoomPixelWidth(int percent, double pageWidth, double dpi) { return RoundEven(pageWidth * percent * dpi / 7200); }

int SliderKnobY(int zoom, int h) {
  const double z = std::clamp(zoom, kMinZoom, kMaxZoom);
  // There are 10 pixels of padding at each end, and the position is logarithmic. Zoom 25 lies at h
  // - 10, zoom 1600 at 10, and zoom 200 (log 8 / log 64 = 0.5) halfway between.
  return h - 10 - RoundEven(std::log(z / kMinZoom) / std::log(kZoomSpan) * (h - 20));
}

int SliderZoomAt(int y, int h) {
  // This is the inverse of SliderKnobY. Clicks in the padding clamp to the ends of the zoom range.
  const double t = std::clamp(double(h - y - 10) / std::max(1, h - 20), 0.0, 1.0);
  return RoundEven(kMinZoom * std::pow(kZoomSpan, t));
}

int RowScrollPosition(const TScrollLayout &layout, int index, int row, int maxPosition) {
  // The row is clamped into the page's extent first, and then the position is clamped to what the
  // scroll bar reaches.
  const int inPage = std::clamp(row, 0, std::max(0, layout.Extent(index) - 1));
  return std::clamp(layout.Offset(index) + inPage, 0, std::max(0, maxPosition));
}
