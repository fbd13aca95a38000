#pragma once

// The pieces of the drawing, markup and image tools that need no window:
// the draw settings and their width table, the shapes made from a text
// selection, how shapes and placed pictures are drawn over the page image,
// the geometry of placing, resizing and scaling a picture, and the picture
// cache of the placed files. Screen coordinates are page-image pixels.

#include "uMsgIds.h"
#include "uPdfItems.h"
#include "uWriteEdit.h"  // TEditPlace

#include <QHash>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QString>

#include <array>

class QPainter;

// Line widths (points) of the width tile.
inline constexpr std::array<double, 5> kDrawWidths = {1, 2, 3, 5, 8};

struct TDrawSettings {
  TPdfShapeKind Kind = skRect;
  unsigned Stroke = 0x0000FF;  // red (0x00BBGGRR)
  unsigned Fill = kNoColor;
  int WidthIndex = 1;
  bool Dashed = false;
  unsigned MarkHigh = 0x00FFFF;  // yellow
  unsigned MarkLine = 0x0000FF;  // red

  double Width() const { return kDrawWidths.at(static_cast<std::size_t>(WidthIndex)); }
};

enum TMarkupKind { mkUnderline, mkStrikeOut, mkHighlight };

// The shapes of one markup over the selection rectangles of a page (page
// space); rectangles without positive width and height are left out.
QList<TPdfShapeItem> MarkupShapes(int page, const QList<TRectF> &rects, TMarkupKind kind,
                                  const TDrawSettings &settings);

// The five points of an arrow drawn from start to end with wings of length
// wing pixels, rounded; empty for a zero-length arrow.
QList<QPoint> ArrowPolyline(QPointF start, QPointF end, double wing);

// Draws one shape given in screen points (pixels of the painter) at the
// page scale (pixels per point).
void DrawShapeOnScreen(QPainter &painter, const TPdfShapeItem &shape, const QList<QPointF> &points, double scale);
// Draws the shapes of place.Page through place.PageToScreen; highlights
// multiply the pixels under them (clipped to page).
void DrawPageShapes(QPainter &painter, const QList<TPdfShapeItem> &shapes, const TEditPlace &place,
                    const QRect &page, int selected);

// ---- Placing a picture ----

// Handles are squares of this size at the corners, hit within a margin.
inline constexpr int kHandleSize = 10;
inline constexpr int kHandleMargin = 2;
inline constexpr int kMinBandSize = 24;
inline constexpr int kMinResizeSide = 16;
inline constexpr int kMinPlacedSide = 8;
inline constexpr int kMinScaledHalf = 8;
inline constexpr double kWheelScale = 1.1;

// r shifted so that it lies inside page (as far as it fits).
QRect KeepInside(const QRect &r, const QSize &page);
// The largest rectangle of the picture's aspect centred in area.
QRect FitCentred(const QSize &picture, const QRect &area);
// The picture's aspect fitted into the rubber band, centred, then kept in the page.
QRect FitIntoBand(const QSize &picture, const QRect &band, const QSize &page);
// The corner handle under a point: 0 none, 1 top-left, 2 top-right,
// 3 bottom-right, 4 bottom-left.
int CornerAt(const QRect &r, QPoint p);
QPoint CornerPoint(const QRect &r, int corner);
QPoint OppositeCorner(const QRect &r, int corner);
// The rectangle from the fixed anchor toward the mouse, aspect kept, at
// least kMinResizeSide and at most the room to the page edge.
QRect ResizeFromAnchor(const QSize &picture, QPoint anchor, QPoint mouse, const QSize &page);
// One wheel step about the centre: larger (up) or smaller, at most the
// page, kept inside.
QRect ScaleAboutCentre(const QRect &r, bool up, const QSize &page);

// The message for a picture above TStampPictures::kMaxPixels.
inline constexpr int kMsgImageTooLarge = msg::kImageTooLarge;

// Pictures of placed files: JPEG photos turned upright as their camera
// recorded, other formats drawn on white. Pictures above kMaxMegapixels are
// refused.
class TStampPictures {
public:
  static constexpr qint64 kMaxPixels = 100'000'000;
  // The picture, or a null image with error set to the message for the user.
  QImage Load(const QString &file, QString &error);
  void Clear() { FCache.clear(); }

private:
  QHash<QString, QImage> FCache;
};

// Reads a picture upright (its recorded orientation applied); a null image
// when unreadable; tooLarge tells the pictures above kMaxPixels.
QImage ReadUprightPicture(const QString &file, bool *tooLarge = nullptr, const QSize &scaledTo = QSize());
