/*
 * Turns presses, drags and releases on the page area into a text selection on the shown page, and
 * draws that selection and the search hits over a page. Every query goes through the host for the
 * shown index, document, source page, image rectangle and view. A TShownPageText is built fresh
 * for each query and dropped after it. Press drops any earlier selection and starts a new one at
 * the character under the point, Drag extends it only while selecting, and Release ends it. Draw
 * paints the hit frames first, so the translucent selection lies over them.
 */
#include "uTextMarks.h"

#include "uLang.h"
#include "uLog.h"
#include "uPdfium.h"

#include <QPainter>

namespace {

constexpr int kSelectionAlpha = 90;
constexpr int kHitInflate = 2;
const QColor kHitColour(255, 0, 0);

}  // namespace

TTextMarksOverlay::TTextMarksOverlay(TPageViewHost &host, QObject *parent) : QObject(parent), FHost(host) {}

// Returns null when no page is shown or when the page's text cannot be loaded. With report set, a
// load failure is logged and the status line says so.
std::unique_ptr<TShownPageText> TTextMarksOverlay::ShownText(bool report) {
  TPdfDocument *doc = FHost.ShownIndex() >= 0 ? FHost.ShownDocument() : nullptr;
  if (!doc) return nullptr;
  try {
    return std::make_unique<TShownPageText>(*doc, FHost.ShownSourcePage());
  } catch (const EPdfError &e) {
    if (report) {
      LogError(QStringLiteral("PROHLIZEC text stranky"), &e);
      FHost.ShowStatus(MsgText(msg::kTextUnreadable));
    }
    return nullptr;
  }
}

// An outside-the-image point gives -1 at once. Otherwise the point is made relative to the image's
// top-left, for example (120, 80) with the image at (20, 30) becomes (100, 50), and is then turned
// into page space through the shown view. Engine errors while querying give -1 without any report.
int TTextMarksOverlay::CharUnder(QPoint areaPoint, bool report) {
  const QRect image = FHost.ShownImage();
  if (!image.contains(areaPoint)) return -1;
  const QPoint inImage = areaPoint - image.topLeft();
  const std::unique_ptr<TShownPageText> text = ShownText(report);
  try {
    return text ? text->CharAt(ScreenToPage(FHost.ShownView(), inImage.x(), inImage.y())) : -1;
  } catch (const EPdfError &) {
    return -1;
  }
}

bool TTextMarksOverlay::Cursor(QPoint areaPoint, Qt::CursorShape &shape) {
  // Passes report = false so that moving over an unreadable page does not write the status line on
  // every mouse move.
  if (CharUnder(areaPoint, false) < 0) return false;
  shape = Qt::IBeamCursor;
  return true;
}

bool TTextMarksOverlay::Press(QPoint areaPoint) {
  // A press beside a field takes the focus out of it.
  if (TPdfDocument *doc = FHost.ShownIndex() >= 0 ? FHost.ShownDocument() : nullptr; doc && doc->FormFocused()) {
    doc->FormKillFocus();
    FHost.RenderAgain();
  }
  // The old selection is cleared and SelectionDropped is emitted before the new start.
  // SelectionChanged follows only when text had been selected.
  const bool had = FSel.Clear();
  emit SelectionDropped();
  const int c = CharUnder(areaPoint, true);
  // With c < 0 nothing starts, so a later Drag returns false.
  FSel.Begin(FHost.ShownIndex(), c);
  // A press inside the image that hits no character explains itself only when the page has no text
  // at all. A press between characters on a page with text stays silent.
  if (c < 0 && FHost.ShownImage().contains(areaPoint)) {
    const std::unique_ptr<TShownPageText> text = ShownText(false);
    try {
      if (text && text->Length() == 0) FHost.ShowStatus(MsgText(msg::kNoTextToSelect));
    } catch (const EPdfError &) {
      FHost.ShowStatus(MsgText(msg::kTextUnreadable));
    }
  }
  if (had) emit SelectionChanged();
  return true;
}

bool TTextMarksOverlay::Drag(QPoint areaPoint) {
  if (!FSel.Selecting()) return false;
  const int c = CharUnder(areaPoint, false);
  // Page text is built only when a character was hit. Extend ignores an unchanged end, so
  // ComposeAgain runs only when the end moved.
  const std::unique_ptr<TShownPageText> text = c >= 0 ? ShownText(false) : nullptr;
  try {
    if (text && FSel.Extend(c, *text)) FHost.ComposeAgain();
  } catch (const EPdfError &) {
    // the selection keeps its last end
  }
  return true;
}

bool TTextMarksOverlay::Release(QPoint) {
  if (!FSel.Selecting()) return false;
  // SelectionFinished is emitted whether or not any text ended up selected.
  FSel.Finish();
  emit SelectionFinished();
  return true;
}

bool TTextMarksOverlay::SelectAll() {
  if (FHost.ShownIndex() < 0) return false;
  const bool had = FSel.Clear();
  const std::unique_ptr<TShownPageText> text = ShownText(true);
  bool selected = false;
  try {
    selected = text && FSel.SelectAll(FHost.ShownIndex(), *text);
    if (text && !selected) FHost.ShowStatus(MsgText(msg::kNoTextToSelect));
  } catch (const EPdfError &) {
    FHost.ShowStatus(MsgText(msg::kTextUnreadable));
  }
  // Returns true when something was selected before or is selected now, since either way what is
  // drawn changes.
  return had || selected;
}

QRect TTextMarksOverlay::SelectionInArea() const {
  const TPageTextSelection &sel = FSel.Current();
  // Only a selection on the shown page has bounds. Its rectangles are united in image pixels, then
  // moved by the image's top-left into page-area coordinates.
  if (sel.IsEmpty() || sel.PageIndex != FHost.ShownIndex()) return {};
  QRect all;
  for (const TRectF &r : sel.Rects) all |= PageRectToScreen(FHost.ShownView(), r);
  return all.translated(FHost.ShownImage().topLeft());
}

// Search hits as red frames (the current one thicker), then the selection
// in the highlight colour.
void TTextMarksOverlay::Draw(TPageCanvas &canvas, int pageIndex, const TPageView &view) const {
  const bool hits = FHits.OnPage(pageIndex);
  const bool selection = FSel.HasSelection() && FSel.Current().PageIndex == pageIndex;
  if (!hits && !selection) return;
  QPainter &painter = canvas.Painter();
  if (hits) {
    painter.setBrush(Qt::NoBrush);
    for (int i = 0; i < FHits.Rects.size(); ++i) {
      // HitOf maps a rectangle to its hit, so every rectangle of the current hit gets the 3-pixel
      // pen. For example, with Starts {0, 2} and Current 1, rectangles 2 and on are thick.
      QPen pen(kHitColour, FHits.HitOf(i) == FHits.Current ? 3 : 1);
      pen.setJoinStyle(Qt::MiterJoin);
      painter.setPen(pen);
      // Each frame is grown by kHitInflate pixels on every side around the hit rectangle.
      painter.drawRect(PageRectToScreen(view, FHits.Rects[i]).adjusted(-kHitInflate, -kHitInflate, kHitInflate,
                                                                         kHitInflate));
    }
  }
  if (selection) {
    // Without a colour function the selection is blue. An alpha of 90 of 255 keeps the text
    // beneath it visible.
    QColor colour = SelectionColour ? SelectionColour() : QColor(Qt::blue);
    colour.setAlpha(kSelectionAlpha);
    for (const TRectF &r : FSel.Current().Rects) painter.fillRect(PageRectToScreen(view, r), colour);
  }
}
