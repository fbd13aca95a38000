/*
 * Gathers the text editor and the shape editor into one page overlay. The constructor makes the
 * text editor at once; BuildShapes adds the shape editor later, which works through the text
 * editor. Both share the pending edits, the page list and the place function. Draw paints only the
 * shown page, and only when HasMarks finds something. Key offers each key to the shape editor
 * before the text editor.
 */
#include "uEditsOverlay.h"

#include "uPageEditor.h"
#include "uPendingDraw.h"
#include "uShapeEditor.h"

#include <QPainter>

#include <algorithm>

TEditsOverlay::TEditsOverlay(TPageViewHost &host, QWidget *pageArea, TPendingEdits &edits, TPageList &pages,
                             TTextSession::TPlaceFn place, QObject *parent)
    : QObject(parent), FHost(host), FArea(pageArea), FEdits(edits), FPages(pages), FPlace(std::move(place)),
      FEditor(new TPageEditor(pageArea, edits, pages, FPlace)) {}

TEditsOverlay::~TEditsOverlay() {
  // The shape editor works through the text editor: it goes first.
  delete FShapes;
  delete FEditor;
}

TPageEditor *TEditsOverlay::Editor() const { return FEditor.data(); }

TShapeEditor *TEditsOverlay::Shapes() const { return FShapes.data(); }

TShapeEditor *TEditsOverlay::BuildShapes() {
  // Builds at most once; later calls return the same editor.
  if (!FShapes) FShapes = new TShapeEditor(FArea, FEditor, FEdits, FPages, FPlace);
  return FShapes;
}

bool TEditsOverlay::HasMarks() const {
  const int shown = FHost.ShownIndex();
  const auto onPage = [shown](const auto &list) {
    return std::any_of(list.cbegin(), list.cend(), [shown](const auto &e) { return e.PageIndex == shown; });
  };
  // An empty rubber band, with no items, boxes or shapes on the shown index, leaves nothing to
  // draw.
  return !FEditor->RubberBand().isEmpty() || onPage(FEdits.Items) || onPage(FEdits.Blocks) ||
         (FShapes && FShapes->HasMarks(shown));
}

void TEditsOverlay::Draw(TPageCanvas &canvas, int pageIndex, const TPageView &view) const {
  // A page without edits keeps its pixels uncopied.
  if (pageIndex != FHost.ShownIndex() || !HasMarks()) return;
  const TEditPlace place = FPlace();
  QPainter &painter = canvas.Painter();
  DrawPendingText(painter, FEdits, place);
  if (FShapes) FShapes->Draw(painter, QRect(QPoint(0, 0), PixelSize(view)));
  const QRect band = FEditor->RubberBand();
  // The rubber band is in page-area pixels. It is moved by the image's top-left into image-local
  // pixels, and an empty band is passed unchanged.
  DrawBoxFrames(painter, FEdits, place, band.isEmpty() ? band : band.translated(-place.Image.topLeft()));
}

bool TEditsOverlay::Key(QKeyEvent *key) {
  if (FShapes && FShapes->HandleKey(key)) return true;
  return FEditor->HandleKey(key);
}
