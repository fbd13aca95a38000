/*
 * Turns text selections and draw settings into shape items, paints shapes over a page image, works
 * out where a picture goes while it is placed, resized and wheel-scaled, and reads and caches
 * those pictures. MarkupShapes makes items that DrawPageShapes later paints through the page's
 * PageToScreen mapping; DrawShapeOnScreen paints each one and asks ArrowPolyline for arrow heads.
 * The placement functions all work in page-image pixels and share KeepInside, CornerPoint and the
 * handle constants: FitIntoBand gives the first rectangle, then ResizeFromAnchor and
 * ScaleAboutCentre give the later ones. TStampPictures::Load reads through ReadUprightPicture and
 * keeps each picture it read under its file name.
 */
#include "uShapeTools.h"

#include "uFormat.h"
#include "uLang.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kArrowWingAngle = 0.4363323129985824;  // 25 degrees
// The wing grows with the line: line width times this, times the scale, in pixels, but never under
// kArrowMinWing. A 3 pt line at scale 2 gets 24 px wings.
constexpr double kArrowWingFactor = 4;
constexpr double kArrowMinWing = 8;
constexpr double kHighlightGrow = 0.12;  // of the line height, above and below
constexpr double kUnderlineWidth = 0.07;  // of the line height
constexpr double kMinMarkLine = 0.8;

// The box spanned by the first two points only, normalised so either diagonal works; fewer than
// two points give an empty rectangle, which fills nothing.
QRectF BoundsOf(const QList<QPointF> &points) {
  if (points.size() < 2) return {};
  return QRectF(points[0], points[1]).normalized();
}

}  // namespace

// ---- Markup ---------------------------------------------------------------------

QList<TPdfShapeItem> MarkupShapes(int page, const QList<TRectF> &rects, TMarkupKind kind,
                                  const TDrawSettings &settings) {
  QList<TPdfShapeItem> shapes;
  for (const TRectF &r : rects) {
    // Rectangles may come with either edge first, so both axes are put in order before the size
    // test; a reversed rectangle still counts and one with zero width or height is dropped.
    const float x0 = std::min(r.Left, r.Right), x1 = std::max(r.Left, r.Right);
    const float y0 = std::min(r.Top, r.Bottom), y1 = std::max(r.Top, r.Bottom);
    const float h = y1 - y0;
    if (x1 - x0 <= 0 || h <= 0) continue;
    TPdfShapeItem shape;
    shape.PageIndex = page;
    if (kind == mkHighlight) {
      shape.Kind = skRect;
      shape.StrokeColor = shape.FillColor = settings.MarkHigh;
      shape.LineWidth = 1.0;
      shape.Highlight = true;
      const float grow = float(kHighlightGrow * h);
      shape.Points = {TPointF{x0, y0 - grow}, TPointF{x1, y1 + grow}};
    } else {
      shape.Kind = skLine;
      shape.StrokeColor = settings.MarkLine;
      shape.FillColor = kNoColor;
      // Width follows the line height with a floor: h = 10 gives 0.7, raised to 0.8; h = 20 gives
      // 1.4.
      shape.LineWidth = std::max(kUnderlineWidth * h, kMinMarkLine);
      // An underline runs along y0, the smaller y of the rectangle; a strike-out runs along its
      // middle.
      const float y = kind == mkUnderline ? y0 : (y0 + y1) / 2;
      shape.Points = {TPointF{x0, y}, TPointF{x1, y}};
    }
    shapes.append(shape);
  }
  return shapes;
}

// ---- Drawing --------------------------------------------------------------------

QList<QPoint> ArrowPolyline(QPointF start, QPointF end, double wing) {
  // u is the unit vector from the tip back toward the start; each wing is u turned by plus or
  // minus kArrowWingAngle, scaled to wing pixels and hung off the tip.
  const QPointF back = start - end;
  const double length = std::hypot(back.x(), back.y());
  if (length <= 0) return {};
  const QPointF u = back / length;
  const auto turned = [&](double a) {
    const double c = std::cos(a), s = std::sin(a);
    return end + wing * QPointF(u.x() * c - u.y() * s, u.x() * s + u.y() * c);
  };
  // The path goes start, tip, one wing, back to the tip, the other wing, so shaft and head draw as
  // one polyline.
  return {start.toPoint(), end.toPoint(), turned(kArrowWingAngle).toPoint(), end.toPoint(),
          turned(-kArrowWingAngle).toPoint()};
}

void DrawShapeOnScreen(QPainter &painter, const TPdfShapeItem &shape, const QList<QPointF> &points, double scale) {
  if (points.size() < 2) return;
  // A highlight is filled with Multiply composition, so dark text under it stays dark and only the
  // light background takes the colour; its stroke, width and dash are not used.
  if (shape.Highlight) {
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    painter.fillRect(BoundsOf(points).toRect(), ColorOfRef(shape.FillColor));
    painter.restore();
    return;
  }
  // Point width times pixels per point, rounded, at least one pixel: 0.3 pt at scale 1 rounds to 0
  // and is drawn 1 px wide.
  const int w = std::max(1, static_cast<int>(std::lround(shape.LineWidth * scale)));
  QPen pen(ColorOfRef(shape.StrokeColor), w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  if (shape.Dashed) pen.setDashPattern({3, 3});  // in pen widths: 3w each
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(pen);
  // Only rectangles and ellipses take a fill, and only when the fill is not kNoColor; lines,
  // arrows and pencil strokes get no brush.
  const bool filled = (shape.Kind == skRect || shape.Kind == skEllipse) && shape.FillColor != kNoColor;
  painter.setBrush(filled ? QBrush(ColorOfRef(shape.FillColor)) : Qt::NoBrush);
  // Rectangles, ellipses, lines and arrows use the first and last screen points; a pencil stroke
  // is drawn through all of its points.
  const QPointF a = points.first(), b = shape.Kind == skPencil ? points[1] : points.last();
  switch (shape.Kind) {
    case skRect: painter.drawRect(QRectF(a, b).normalized()); break;
    case skEllipse: painter.drawEllipse(QRectF(a, b).normalized()); break;
    case skLine: painter.drawLine(a, b); break;
    case skArrow: {
      const QList<QPoint> arrow =
          ArrowPolyline(a, b, std::max(kArrowMinWing, shape.LineWidth * kArrowWingFactor * scale));
      if (!arrow.isEmpty()) painter.drawPolyline(arrow.constData(), int(arrow.size()));
      break;
    }
    case skPencil: painter.drawPolyline(points.constData(), int(points.size())); break;
  }
  painter.restore();
}

void DrawPageShapes(QPainter &painter, const QList<TPdfShapeItem> &shapes, const TEditPlace &place,
                    const QRect &page, int selected) {
  painter.save();
  // Within what the painter draws already (a tile of the page).
  painter.setClipRect(page, painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
  for (int i = 0; i < shapes.size(); ++i) {
    const TPdfShapeItem &shape = shapes[i];
    // Only shapes of the page being drawn are painted, but i stays the index in the full list, so
    // selected is matched against that index and a value matching none draws no outline.
    if (shape.PageIndex != place.Page) continue;
    QList<QPointF> points;
    for (const TPointF &p : shape.Points) points.append(place.PageToScreen(p));
    DrawShapeOnScreen(painter, shape, points, place.Scale);
    if (i == selected) {
      QPolygonF outline(points);
      painter.save();
      painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
      painter.setBrush(Qt::NoBrush);
      // The selected shape gets a dotted 1 px frame 3 px outside the box of its screen points,
      // drawn after the shape so it lies on top.
      painter.drawRect(outline.boundingRect().adjusted(-3, -3, 3, 3));
      painter.restore();
    }
  }
  painter.restore();
}

// ---- Placement geometry -------------------------------------------------------------

QRect KeepInside(const QRect &r, const QSize &page) {
  QRect k = r;
  // Each axis is clamped to [0, page − size]; when r is larger than the page on an axis the upper
  // bound becomes 0 and r starts at 0 there. Only the position changes, never the size.
  k.moveLeft(std::clamp(r.left(), 0, std::max(0, page.width() - r.width())));
  k.moveTop(std::clamp(r.top(), 0, std::max(0, page.height() - r.height())));
  return k;
}

QRect FitCentred(const QSize &picture, const QRect &area) {
  // Sizes are widened to 64 bits so the cross products below cannot overflow int.
  const qint64 W = picture.width(), H = picture.height(), w = area.width(), h = area.height();
  if (W <= 0 || H <= 0 || w <= 0 || h <= 0) return {};
  QSize size;
  // H·w < h·W means the picture is relatively wider than the area, so the width limits it. A
  // 400×200 picture in a 100×100 area gives 20000 < 40000 and size 100×50 (height rounded by
  // adding W/2 before dividing), placed 25 px down to centre it.
  if (H * w < h * W)
    size = QSize(int(w), int((H * w + W / 2) / W));  // fills the width
  else
    size = QSize(int((W * h + H / 2) / H), int(h));
  return QRect(QPoint(area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height()) / 2),
               size);
}

QRect FitIntoBand(const QSize &picture, const QRect &band, const QSize &page) {
  const QRect r = FitCentred(picture, band);
  // An empty fit is passed back as it is rather than moved.
  return r.isEmpty() ? r : KeepInside(r, page);
}

int CornerAt(const QRect &r, QPoint p) {
  for (int corner = 1; corner <= 4; ++corner) {
    // Each handle is a kHandleSize square centred on the corner, hit within kHandleMargin more on
    // each side (a 14 px square); corners are tried 1 to 4, so where handles overlap on a small
    // rectangle the lower number wins.
    QRect handle(QPoint(0, 0), QSize(kHandleSize, kHandleSize));
    handle.moveCenter(CornerPoint(r, corner));
    if (handle.adjusted(-kHandleMargin, -kHandleMargin, kHandleMargin, kHandleMargin).contains(p)) return corner;
  }
  return 0;
}

QPoint CornerPoint(const QRect &r, int corner) {
  // right and bottom are left + width and top + height, one past QRect::right() and bottom(), so
  // the handles sit on the outer edge of the picture's pixels. Any corner number outside 1 to 4
  // gives the centre.
  const int right = r.left() + r.width(), bottom = r.top() + r.height();
  switch (corner) {
    case 1: return r.topLeft();
    case 2: return {right, r.top()};
    case 3: return {right, bottom};
    case 4: return {r.left(), bottom};
    default: return r.center();
  }
}

// (corner + 1) % 4 + 1 maps 1 to 3, 2 to 4, 3 to 1 and 4 to 2, the diagonally opposite corner.
QPoint OppositeCorner(const QRect &r, int corner) { return CornerPoint(r, (corner + 1) % 4 + 1); }

QRect ResizeFromAnchor(const QSize &picture, QPoint anchor, QPoint mouse, const QSize &page) {
  const double W = picture.width(), H = picture.height();
  if (W <= 0 || H <= 0) return {};
  // sx and sy tell on which side of the anchor the mouse is; the rectangle grows from the anchor
  // toward it.
  const int sx = mouse.x() >= anchor.x() ? 1 : -1, sy = mouse.y() >= anchor.y() ? 1 : -1;
  const double dx = std::abs(mouse.x() - anchor.x()), dy = std::abs(mouse.y() - anchor.y());
  // The width is chosen so the aspect rectangle reaches the farther mouse distance. Picture
  // 200×100, anchor (100,100), mouse (150,140): dx 50, dy 40, W·dy 8000 is not below H·dx 5000, so
  // w = 40·2 = 80 and the result is (100,100) 80×40.
  double w = W * dy < H * dx ? dx : dy * W / H;
  // At least kMinResizeSide on each side, the other following the ratio.
  w = std::max({w, double(kMinResizeSide), kMinResizeSide * W / H});
  // At most the room between the anchor and the page edge on the dragged side.
  const double roomX = sx > 0 ? page.width() - anchor.x() : anchor.x();
  const double roomY = sy > 0 ? page.height() - anchor.y() : anchor.y();
  w = std::min({w, roomX, roomY * W / H});
  // The height comes from the capped width, so the aspect holds up to rounding; both sides stay at
  // least 1 px.
  const int iw = std::max(1, int(std::lround(w))), ih = std::max(1, int(std::lround(w * H / W)));
  const int left = sx > 0 ? anchor.x() : anchor.x() - iw;
  const int top = sy > 0 ? anchor.y() : anchor.y() - ih;
  return QRect(left, top, iw, ih);
}

QRect ScaleAboutCentre(const QRect &r, bool up, const QSize &page) {
  // One step multiplies or divides both sides by kWheelScale: 100×50 grows to 110×55 or shrinks to
  // about 91×45, about the same centre.
  const double factor = up ? kWheelScale : 1 / kWheelScale;
  const QPointF centre = QRectF(r).center();
  double halfW = std::max(double(kMinScaledHalf), r.width() * factor / 2);
  double halfH = std::max(double(kMinScaledHalf), r.height() * factor / 2);
  // Each half has a floor of kMinScaledHalf. A result wider or taller than the page is shrunk on
  // both axes by the same factor so the aspect survives; the height test runs after the width
  // test, on the already reduced height.
  if (2 * halfW > page.width()) {
    halfH *= page.width() / (2 * halfW);
    halfW = page.width() / 2.0;
  }
  if (2 * halfH > page.height()) {
    halfW *= page.height() / (2 * halfH);
    halfH = page.height() / 2.0;
  }
  const QRect scaled(int(std::lround(centre.x() - halfW)), int(std::lround(centre.y() - halfH)),
                     int(std::lround(2 * halfW)), int(std::lround(2 * halfH)));
  return KeepInside(scaled, page);
}

// ---- Pictures -------------------------------------------------------------------

QImage ReadUprightPicture(const QString &file, bool *tooLarge, const QSize &scaledTo) {
  if (tooLarge) *tooLarge = false;
  QImageReader reader(file);
  reader.setAutoTransform(true);  // a photo stands as its camera recorded
  const QSize size = reader.size();
  // The size comes from the reader before read() decodes, so a picture above kMaxPixels is refused
  // without its pixels being loaded; an unknown size skips this test.
  if (size.isValid() && qint64(size.width()) * size.height() > TStampPictures::kMaxPixels) {
    if (tooLarge) *tooLarge = true;
    return {};
  }
  if (scaledTo.isValid() && size.isValid()) {
    // The scaled size applies to the stored image, before its orientation is applied, so for a
    // picture stored turned by 90 degrees the target is fitted on the upright size and transposed
    // back. expandedTo keeps each side at least 1 px.
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    const QSize upright = turned ? size.transposed() : size;
    const QSize fitted = upright.scaled(scaledTo, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    reader.setScaledSize(turned ? fitted.transposed() : fitted);
  }
  QImage picture = reader.read();
  if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0) return {};
  return picture;
}

QImage TStampPictures::Load(const QString &file, QString &error) {
  error.clear();
  // A cached picture is returned with error cleared; failures are not cached, so an unreadable
  // file is tried again on the next call.
  if (FCache.contains(file)) return FCache.value(file);
  bool tooLarge = false;
  QImage picture = ReadUprightPicture(file, &tooLarge);
  const QString name = QFileInfo(file).fileName();
  if (picture.isNull()) {
    // The message names only the file name, not its path, and differs for too-large and unreadable
    // pictures.
    error = Format(MsgText(tooLarge ? kMsgImageTooLarge : msg::kImageUnreadable), {name});
    return {};
  }
  // Pictures without an alpha channel are converted to RGB32 once, before they enter the cache.
  if (!picture.hasAlphaChannel()) picture = picture.convertToFormat(QImage::Format_RGB32);
  FCache.insert(file, picture);
  return picture;
}
