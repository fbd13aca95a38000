/*
 * Paints one page's pending edits onto a painter already set up in page-image pixels.
 * DrawPendingText draws each text line in its own font, size, style and colour. DrawBoxFrames
 * draws dotted frames around the selected boxes, and then the rubber band. Both save and restore
 * the painter, so the caller gets its pen, brush and font back unchanged.
 */
#include "uPendingDraw.h"

#include <QPainter>
#include <QPen>

void DrawPendingText(QPainter &painter, const TPendingEdits &edits, const TEditPlace &place) {
  painter.save();
  painter.setRenderHint(QPainter::TextAntialiasing);
  for (const TPdfTextItem &item : edits.Items) {
    // A line's Block is its box's index + 1, so the lines of the box open in the editor (Block ==
    // EditBlock + 1) are skipped and do not show twice.
    if (item.PageIndex != place.Page || (edits.EditBlock >= 0 && item.Block == edits.EditBlock + 1)) continue;
    QFont font(FontFamilyOf(item.Font));
    font.setPixelSize(PixelFontHeight(item.FontSize, place.Scale, place.Dpi));
    font.setBold(item.Style.testFlag(fsBold));
    font.setItalic(item.Style.testFlag(fsItalic));
    font.setUnderline(item.Style.testFlag(fsUnderline));
    font.setStrikeOut(item.Style.testFlag(fsStrikeOut));
    painter.setFont(font);
    painter.setPen(ColorOfRef(item.Color));
    painter.drawText(place.PageToScreen(TPointF{float(item.X), float(item.Y)}), item.Text);  // at the baseline
  }
  painter.restore();
}

void DrawBoxFrames(QPainter &painter, const TPendingEdits &edits, const TEditPlace &place, const QRect &band) {
  painter.save();
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
  for (int index : edits.SelBlocks) {
    // Indices that no longer fit the list are skipped, and the box being edited gets no frame.
    if (index < 0 || index >= edits.Blocks.size() || index == edits.EditBlock) continue;
    const TTextBlock &box = edits.Blocks[index];
    if (box.PageIndex != place.Page) continue;
    const QRect r = QRectF(place.PageToScreen(box.P1), place.PageToScreen(box.P2)).normalized().toRect();
    painter.drawRect(r.adjusted(-2, -2, 2, 2));
  }
  if (!band.isEmpty()) painter.drawRect(band);
  painter.restore();
}
