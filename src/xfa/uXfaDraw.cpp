// Drawing a laid-out XFA page on a painter: the screen, thumbnails and
// printing share it.

#include "uXfa.h"

#include "uPdfBitmap.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// Colours are stored as 0x00BBGGRR, so the low byte is red: 0x0000FF gives pure red. Bits above
// the 24 colour bits are dropped, so kXfaNoColor must be tested before conversion, never passed
// here.
QColor ToColor(unsigned bgr) { return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF)); }

// The page as the destination shows it: page points to device pixels, and
// how many pixels one point along the page's x and y axes takes.
struct TPageMap {
  QTransform Transform;
  double AlongX = 1, AlongY = 1;
  int Turns = 0;
};

// Turns is the rotation reduced to 0..3 quarter turns, negatives included: -90 gives ((-1 % 4) +
// 4) % 4 = 3. When sideways, the page height spans the rect's width. In case 1, page (0,0) lands
// at the rect's top-right corner, page x runs down and page y runs left.
TPageMap MapPage(const QRectF &rect, double width, double height, int rotation) {
  TPageMap map;
  map.Turns = ((rotation / 90) % 4 + 4) % 4;
  const bool sideways = map.Turns % 2 == 1;
  const double sx = rect.width() / (sideways ? height : width);
  const double sy = rect.height() / (sideways ? width : height);
  const double l = rect.left(), t = rect.top();
  switch (map.Turns) {
    case 1: map.Transform = QTransform(0, sy, -sx, 0, sx * height + l, t); break;
    case 2: map.Transform = QTransform(-sx, 0, 0, -sy, sx * width + l, sy * height + t); break;
    case 3: map.Transform = QTransform(0, -sy, sx, 0, l, sy * width + t); break;
    default: map.Transform = QTransform(sx, 0, 0, sy, l, t); break;
  }
  // Sideways, page x runs along device y, so its pixels per point come from sy.
  map.AlongX = sideways ? sy : sx;
  map.AlongY = sideways ? sx : sy;
  return map;
}

QPen SolidPen(const TXfaEdge &edge, double scale) {
  QPen pen(ToColor(edge.Color));
  // Pen width is rounded to whole pixels and is at least 1: a 0.5pt edge at scale 1 gives 1 pixel,
  // and at scale 4 gives 2. Flat caps keep line ends at the corners.
  pen.setWidthF(std::max(1.0, std::round(edge.Thickness * scale)));
  pen.setCapStyle(Qt::FlatCap);
  return pen;
}

void DrawRect(QPainter &painter, const TPageMap &map, const TXfaBox &box) {
  // For quarter turns, the mapped bounding rectangle is exactly the box.
  const QRectF device = map.Transform.mapRect(QRectF(box.X, box.Y, box.W, box.H));
  if (box.Fill != kXfaNoColor) {
    // The diameter is rounded rather than the radius, so the radius lands on half pixels. Under
    // one pixel of radius, the fill is a plain rectangle.
    const double corner = std::round(box.Radius * map.AlongX * 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ToColor(box.Fill));
    if (corner >= 2) painter.drawRoundedRect(device, corner / 2, corner / 2);
    else painter.fillRect(device, ToColor(box.Fill));
    painter.setBrush(Qt::NoBrush);
  }
  // Each corner is mapped separately so every side follows the rotation. The index pairs name the
  // corners each side joins.
  const QPointF corners[4] = {map.Transform.map(QPointF(box.X, box.Y)), map.Transform.map(QPointF(box.X + box.W, box.Y)),
                              map.Transform.map(QPointF(box.X + box.W, box.Y + box.H)),
                              map.Transform.map(QPointF(box.X, box.Y + box.H))};
  // Sides in page terms: top, right, bottom, left.
  const int from[4] = {0, 1, 3, 0}, to[4] = {1, 2, 2, 3};
  for (int side = 0; side < 4; ++side) {
    if (!box.Edges[side].Visible) continue;
    // Top and bottom run along page x, so their thickness lies across page y and scales by AlongY.
    // The left and right sides scale by AlongX.
    painter.setPen(SolidPen(box.Edges[side], side % 2 == 0 ? map.AlongY : map.AlongX));
    painter.drawLine(corners[from[side]], corners[to[side]]);
  }
}

void DrawLine(QPainter &painter, const TPageMap &map, const TXfaBox &box) {
  // A line may run in any direction, so its thickness takes the larger of the two scales.
  painter.setPen(SolidPen(box.Edges[0], std::max(map.AlongX, map.AlongY)));
  painter.drawLine(map.Transform.map(QPointF(box.X, box.Y)), map.Transform.map(QPointF(box.X + box.W, box.Y + box.H)));
}

// Turns the painter so that the box's top-left corner is the origin and its
// page axes run right and down; returns the box in device pixels there.
QRectF EnterBox(QPainter &painter, const TPageMap &map, const TXfaBox &box) {
  // The painter is translated before it is rotated, so the turn pivots on the box corner rather
  // than the device origin.
  painter.translate(map.Transform.map(QPointF(box.X, box.Y)));
  painter.rotate(90.0 * map.Turns);
  return QRectF(0, 0, box.W * map.AlongX, box.H * map.AlongY);
}

void DrawText(QPainter &painter, const TPageMap &map, const TXfaBox &box) {
  QString text = box.Text;
  // CRLF is replaced before lone CR, so "a\r\nb" keeps one break, not two.
  text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  if (text.trimmed().isEmpty()) return;
  painter.save();
  QRectF area = EnterBox(painter, map, box);
  // Insets run top, right, bottom, left, while adjust takes left, top, right, bottom deltas.
  area.adjust(box.Insets[3] * map.AlongX, box.Insets[0] * map.AlongY, -box.Insets[1] * map.AlongX,
              -box.Insets[2] * map.AlongY);
  // Insets wider than the box would leave an empty or negative area; it is kept at least one
  // pixel.
  area.setWidth(std::max(1.0, area.width()));
  area.setHeight(std::max(1.0, area.height()));
  QFont font(box.FontName);
  // Points become pixels along page y: 10pt at 2 px/pt gives 20 px.
  font.setPixelSize(int(std::clamp(std::lround(box.FontSize * map.AlongY), 1L, 100000L)));
  font.setBold(box.FontStyle & xfBold);
  font.setItalic(box.FontStyle & xfItalic);
  font.setUnderline(box.FontStyle & xfUnderline);
  painter.setFont(font);
  painter.setPen(ToColor(box.FontColor));
  int flags = box.HAlign == xhCenter ? Qt::AlignHCenter : box.HAlign == xhRight ? Qt::AlignRight : Qt::AlignLeft;
  // Middle and bottom alignment apply only to single-line text. Multi-line text wraps from the
  // top.
  if (box.VAlign != xaTop && !text.contains(QLatin1Char('\n')))
    flags |= Qt::TextSingleLine | (box.VAlign == xaMiddle ? Qt::AlignVCenter : Qt::AlignBottom);
  else
    flags |= Qt::TextWordWrap | Qt::AlignTop;
  // Text never spills over its neighbours: what does not fit is cut off.
  painter.setClipRect(area, Qt::IntersectClip);
  painter.drawText(area, flags, text);
  painter.restore();
}

void DrawArc(QPainter &painter, const TPageMap &map, const TXfaBox &box) {
  painter.save();
  QRectF area = EnterBox(painter, map, box);
  if (box.Circular) {
    // Circular arcs use the largest centred square: a 100x40 area gives a 40x40 square at x 30.
    const double side = std::min(area.width(), area.height());
    area = QRectF(area.center().x() - side / 2, area.center().y() - side / 2, side, side);
  }
  // Qt takes angles in sixteenths of a degree: 90 degrees becomes 1440.
  const int start = int(std::lround(box.StartAngle * 16)), sweep = int(std::lround(box.SweepAngle * 16));
  painter.setRenderHint(QPainter::Antialiasing, true);
  if (box.Fill != kXfaNoColor) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(ToColor(box.Fill));
    // A full sweep in either direction is filled as a whole ellipse rather than a pie.
    if (std::abs(box.SweepAngle) >= 360) painter.drawEllipse(area);
    else painter.drawPie(area, start, sweep);
  }
  if (box.Edges[0].Visible) {
    painter.setPen(SolidPen(box.Edges[0], std::max(map.AlongX, map.AlongY)));
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(area, start, sweep);
  }
  painter.restore();
}

void DrawImage(QPainter &painter, const TPageMap &map, const TXfaBox &box, const QList<QImage> &images) {
  // An index outside the image list draws nothing.
  if (box.ImageIndex < 0 || box.ImageIndex >= images.size()) return;
  painter.save();
  SmoothStretchDraw(painter, EnterBox(painter, map, box), images[box.ImageIndex]);
  painter.restore();
}

}  // namespace

// Blank text is skipped, as in DrawText. Positions stay in page points, unrotated.
QList<TXfaLayoutView::TTextBox> TXfaLayout::TextBoxes() const {
  QList<TTextBox> boxes;
  for (const TXfaBox &box : FBoxes)
    if (box.Kind == xkText && !box.Text.trimmed().isEmpty()) boxes.append({box.Text, box.X, box.Y, box.W, box.H});
  return boxes;
}

void TXfaLayout::Draw(QPainter &painter, const QRectF &rect, int rotation) const {
  // Nothing is painted, not even the white page, for an empty target or a page with no size.
  if (rect.isEmpty() || FWidth <= 0 || FHeight <= 0) return;
  painter.save();
  painter.fillRect(rect, Qt::white);
  painter.setClipRect(rect, Qt::IntersectClip);
  // With antialiasing off, rectangle fills and edges stay crisp on whole pixels. DrawArc turns it
  // back on inside its own save.
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  const TPageMap map = MapPage(rect, FWidth, FHeight, rotation);
  // Boxes are painted in list order, so later boxes cover earlier ones.
  for (const TXfaBox &box : FBoxes) {
    switch (box.Kind) {
      case xkRect: DrawRect(painter, map, box); break;
      case xkLine: DrawLine(painter, map, box); break;
      case xkText: DrawText(painter, map, box); break;
      case xkImage: DrawImage(painter, map, box, FImages); break;
      case xkArc: DrawArc(painter, map, box); break;
    }
  }
  painter.restore();
}
