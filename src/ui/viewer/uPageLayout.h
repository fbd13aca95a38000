#pragma once

// The scroll and zoom arithmetic of the page view. The vertical scroll bar is
// a virtual scroll over the whole document: every page (every pair in
// two-page view) has an extent computed from its height/width ratio alone, so
// the layout of a long document needs no page to be opened or rendered.

#include <QList>

inline constexpr int kPageMargin = 12;       // above and below the page image, and between a pair
inline constexpr int kMinPageWidth = 200;    // pixel width of a shown page ...
inline constexpr int kMaxTiledWidth = 32000;  // ... is kept within these
inline constexpr int kMaxPageWidth = 4000;   // wider pages are drawn in tiles, not as one picture
inline constexpr int kMinZoom = 25;          // percent
inline constexpr int kMaxZoom = 1600;
inline constexpr int kWheelStep = 90;        // pixels per wheel notch
inline constexpr double kA4Ratio = 1.4151260504201681;

// Width available to one page: client width - 24, at least 200; in two-page
// view half of what is left after the gap between the pages.
int ViewWidth(int clientWidth, bool dualPage);
// Height available to a page: client height - 24, at least 200.
int ViewHeight(int clientHeight);
int ClampPageWidth(int width);

// What fixes the pixel width of the pages.
struct TLayoutParams {
  int ClientWidth = 0;
  int ClientHeight = 0;
  bool DualPage = false;
  bool FitPage = false;
  int PageWidth = 0;  // fixed pixel width, 0 = fit the width
  bool operator==(const TLayoutParams &) const = default;
};

// Whole-pixel width of a page fitted into the view: never wider than the
// exact fit, so that its height never exceeds the room.
int FitPageWidth(double exactWidth);
// Pixel width of a page of the given ratio (height / width) under params.
int LayoutPageWidth(const TLayoutParams &params, double ratio);

// Extents and their running sums for a list of page ratios.
class TScrollLayout {
public:
  void Build(const QList<double> &ratios, const TLayoutParams &params);
  int Count() const { return static_cast<int>(FExtent.size()); }
  int Extent(int index) const;
  // Sum of the extents of the pages before index (index may be Count).
  int Offset(int index) const;
  int Total() const { return Offset(Count()); }
  // The page whose extent holds scroll position pos (the last page, or last
  // pair, when pos lies beyond the end).
  int PageAt(int pos) const;

private:
  QList<int> FExtent;
  QList<int> FStart;  // FStart[i] = Offset(i); one entry more than FExtent
  bool FDualPage = false;
};

// The virtual scroll bar for the current page.
struct TScrollBarSetup {
  int Maximum = 0;   // highest position the scroll bar takes
  int PageStep = 1;  // length of the thumb
  int LargeStep = 1;
  bool Visible = false;
};
TScrollBarSetup SetupFor(const TScrollLayout &layout, int current, int clientHeight, int imageHeight);

// Scroll positions after a scroll of step pixels (one wheel notch unless
// given): the view stops once at the bottom (top) of each page before moving
// on to the next (previous) one.
int WheelDownTarget(int position, int pageStart, int pageExtent, int maxPosition, int step = kWheelStep);
int WheelUpTarget(int position, int pageStart, int step = kWheelStep);

// The scroll position that brings row y of the image of the page at index
// to the top of the page area, the page's margin above it, within what the
// scroll bar reaches (maxPosition).
int RowScrollPosition(const TScrollLayout &layout, int index, int row, int maxPosition);

// Zoom shown for a scale (pixels per point) on a screen of dpi pixels per inch.
int ZoomPercentFor(double scale, double dpi);
// Pixel width asked for a zoom percent and a rotated page width in points.
int ZoomPixelWidth(int percent, double pageWidth, double dpi);
// The vertical zoom slider of height h: knob position of a zoom, and the
// zoom of a click at y. The scale is logarithmic from 25 % to 1600 %.
int SliderKnobY(int zoom, int h);
int SliderZoomAt(int y, int h);
