/*
 * Converts between a page's own space and its shown space for text queries, and keeps the
 * character range selected by dragging or by select-all. TShownPageText holds the page's
 * ShownToPage transform and its inverse. Points go into page space before the document is asked,
 * and the rectangles it returns are mapped back. TTextSelection keeps the two character ends and
 * rebuilds its rectangles and text from the engine through Update whenever an end changes.
 */
#include "uTextSelection.h"

#include <QPointF>
#include <QRectF>

#include <algorithm>

TRectF MapRect(const QTransform &map, const TRectF &rect) {
  // The corners are normalized, then mapped. mapRect gives the bounding box of the mapped corners,
  // which is exact for quarter turns.
  const QRectF r = map.mapRect(QRectF(QPointF(rect.Left, rect.Top), QPointF(rect.Right, rect.Bottom)).normalized());
  // QRectF's top is its smaller y: the lower edge in page space.
  return TRectF{float(r.left()), float(r.top()), float(r.right()), float(r.bottom())};
}

// ---- TShownPageText ------------------------------------------------------------------------

TShownPageText::TShownPageText(TPdfDocument &doc, int sourceIndex)
    : FDoc(doc), FIndex(sourceIndex), FToPage(doc.ShownToPage(sourceIndex)), FToShown(FToPage.inverted()) {}

TPointF TShownPageText::ToPage(TPointF shown) const {
  const QPointF p = FToPage.map(QPointF(shown.X, shown.Y));
  return TPointF{float(p.x()), float(p.y())};
}

int TShownPageText::CharAt(TPointF shown) const { return FDoc.TextCharAt(FIndex, ToPage(shown)); }

QList<TRectF> TShownPageText::Range(int from, int to, QString &text, QList<TRectF> *sourceRects) const {
  const QList<TRectF> rects = FDoc.TextRange(FIndex, from, to, text);
  // Page-space rectangles are passed back as well, for tools that work in the engine's
  // coordinates.
  if (sourceRects) *sourceRects = rects;
  QList<TRectF> shown;
  shown.reserve(rects.size());
  for (const TRectF &r : rects) shown.append(ToShown(r));
  return shown;
}

int TShownPageText::Length() const { return FDoc.PageTextLength(FIndex); }

QList<TRectF> TShownPageText::Find(const QString &term, QList<int> *matchStarts) const {
  QList<TRectF> rects = FDoc.FindText(FIndex, term, matchStarts);
  for (TRectF &r : rects) r = ToShown(r);
  return rects;
}

TPdfLink TShownPageText::LinkAt(TPointF shown) const { return FDoc.LinkAt(FIndex, ToPage(shown)); }

// ---- TTextSelection ------------------------------------------------------------------------

void TTextSelection::Begin(int pageIndex, int charIndex) {
  Clear();
  FCurrent.PageIndex = pageIndex;
  // Both ends start at the pressed character, but Update is not called here. Rectangles appear
  // only once a drag reaches another character, so a press alone selects nothing.
  FFrom = FTo = charIndex;
  FSelecting = charIndex >= 0;
}

bool TTextSelection::Extend(int charIndex, const TShownPageText &text) {
  if (!FSelecting || charIndex < 0 || charIndex == FTo) return false;
  FTo = charIndex;
  Update(text);
  return true;
}

bool TTextSelection::Finish() {
  FSelecting = false;
  // Only dragging stops; the selected range and its rectangles stay.
  return HasSelection();
}

bool TTextSelection::SelectAll(int pageIndex, const TShownPageText &text) {
  Clear();
  const int length = text.Length();
  if (length <= 0) return false;
  FCurrent.PageIndex = pageIndex;
  FFrom = 0;
  // Ends are inclusive, so a page of 120 characters selects 0 to 119.
  FTo = length - 1;
  Update(text);
  return HasSelection();
}

bool TTextSelection::Clear() {
  // Whether something was selected is judged by rectangles, not by the stored ends.
  const bool had = HasSelection();
  FFrom = FTo = -1;
  FSelecting = false;
  FCurrent = TPageTextSelection{};
  return had;
}

void TTextSelection::Update(const TShownPageText &text) {
  FCurrent.Rects.clear();
  FCurrent.SourceRects.clear();
  FCurrent.Text.clear();
  // Ends are -1 after Clear or a press outside text, and that leaves the selection empty.
  if (FFrom < 0 || FTo < 0) return;
  FCurrent.Rects = text.Range(FFrom, FTo, FCurrent.Text, &FCurrent.SourceRects);
}

QString ClipboardText(const QString &selected) {
#ifdef Q_OS_WIN
  return selected;
#else
  // Outside Windows, CR LF becomes LF; on Windows the text is passed unchanged.
  QString text = selected;
  return text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
#endif
}
