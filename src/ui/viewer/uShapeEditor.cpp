/*
 * Handles mouse, wheel and keys on the page area for the draw and stamp modes, and for pictures
 * opened in the arrow and markup modes, and writes the results into the pending edits' shapes and
 * stamps. The event filter passes events to press, move and release handlers. These check a
 * placement first, then a figure being drawn, a shape being moved, and a band for a new picture. A
 * placement starts in BeginPlacement or EditImage, moves, resizes and scales, and ends in
 * ConfirmPlacement, which writes the stamp, or EndPlacement, which drops it. Each edit pushes undo
 * first and sets Dirty, and Done signals the repaint that Draw serves.
 */
#include "uShapeEditor.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kBandPen = 2;

// Normalized so the rect is valid whichever way PageToScreen orients the axes.
QRect ScreenRectOf(const TEditPlace &place, const TRectF &r) {
  return QRectF(place.PageToScreen(TPointF{r.Left, r.Top}), place.PageToScreen(TPointF{r.Right, r.Bottom}))
      .normalized()
      .toRect();
}

}  // namespace

TShapeEditor::TShapeEditor(QWidget *pageArea, TPageEditor *editor, TPendingEdits &edits, TPageList &pages,
                           TTextSession::TPlaceFn place)
    : QObject(pageArea), FArea(pageArea), FEditor(editor), FEdits(edits), FPages(pages), FPlace(std::move(place)) {
  // Installed after the text editor's filter, so it sees the events first.
  FArea->installEventFilter(this);
  // A mode change from the editor drops drag state that belongs to the old mode.
  connect(FEditor, &TPageEditor::ModeChanged, this, &TShapeEditor::ModeLeft);
  connect(FEditor, &TPageEditor::PageRestored, this, [this] {
    if (FPlacing) EndPlacement();
  });
}

// The area no longer sends its events to this object once it is gone.
TShapeEditor::~TShapeEditor() { FArea->removeEventFilter(this); }

TEditPlace TShapeEditor::Place() const { return FPlace(); }

// Screen pixels of the shown page image: the bounds the placement helpers keep the picture within.
QSize TShapeEditor::PageSize() const { return Place().Image.size(); }

TPointF TShapeEditor::ToPage(QPoint imagePoint) const { return Place().ScreenToPage(QPointF(imagePoint)); }

void TShapeEditor::Done() {
  emit ModeChanged();
  emit Changed();
}

// The mode was left: its drag state goes; a new picture being placed is
// discarded once image and stamp mode are off.
void TShapeEditor::ModeLeft() {
  const TEditMode mode = FEditor->Modes.Mode();
  if (mode != emDraw) {
    FDrawing = false;
    FDrawPts.clear();
  }
  if (mode != emStamp) {
    FBanding = false;
    FBand = QRect();
    // An existing stamp opened for editing (StampEdit >= 0) stays in placement, since EditImage
    // opens it from the arrow and markup modes.
    if (FPlacing && FEdits.StampEdit < 0) EndPlacement();
  }
}

// ---- Events ------------------------------------------------------------------------

bool TShapeEditor::eventFilter(QObject *watched, QEvent *event) {
  // Events of other objects pass on untouched.
  if (watched != FArea) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      auto *mouse = static_cast<QMouseEvent *>(event);
      if (mouse->button() != Qt::LeftButton) return false;  // the context menu
      return MousePress(mouse);
    }
    case QEvent::MouseMove: return MouseMove(static_cast<QMouseEvent *>(event));
    case QEvent::MouseButtonRelease:
      if (static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton) return false;
      return MouseRelease();
    case QEvent::Wheel: {
      auto *wheel = static_cast<QWheelEvent *>(event);
      // In image pixels, like FOverlayRect. Only a vertical wheel over the picture being placed is
      // taken, and turning it up enlarges the picture.
      const QPoint p = wheel->position().toPoint() - Place().Image.topLeft();
      if (!FPlacing || !FOverlayRect.contains(p) || wheel->angleDelta().y() == 0) return false;
      ScalePlacement(wheel->angleDelta().y() > 0);
      return true;
    }
    case QEvent::KeyPress: return HandleKey(static_cast<QKeyEvent *>(event));
    default: return false;
  }
}

bool TShapeEditor::MousePress(QMouseEvent *event) {
  const TEditPlace place = Place();
  const QPoint area = event->position().toPoint();
  // Image pixels: the space of the band, the drawn points and the overlay rect.
  const QPoint p = area - place.Image.topLeft();
  // While placing, every press goes to the placement, even one off the page; a press outside the
  // picture confirms it.
  if (FPlacing) return PlacementPress(p);
  const bool onPage = place.Image.contains(area);
  const TEditMode mode = FEditor->Modes.Mode();
  if (!onPage) return false;  // beside the page: the text editor ends the mode
  const TPointF pagePoint = ToPage(p);
  if (mode == emDraw) {
    FEditor->Session()->EndTextEdit();
    // The hit tolerance of kShapeHitPixels is turned into page units at the current scale.
    const int shape = FEdits.ShapeAt(place.Page, pagePoint, PageDistance(place, kShapeHitPixels));
    if (shape >= 0) {
      FEdits.SelShape = shape;
      FShapeDragFrom = pagePoint;
      // StartMove here is paired with EndMove on release.
      FEdits.StartMove();
      FShapeDragging = true;
    } else {
      FEdits.SelShape = -1;
      FDrawing = true;
      FDrawPts = {QPointF(p)};
    }
    Done();
    return true;
  }
  if (mode == emStamp) {
    FBanding = true;
    FBandFrom = p;
    FBand = QRect(p, QSize(0, 0));
    emit Changed();
    return true;
  }
  if (mode == emArrow || mode == emMarkup) {
    const int image = FEdits.StampAt(place.Page, pagePoint);
    // A stamp under a text block is left to the text editor. If the picture cannot be loaded, the
    // press is still taken.
    if (image < 0 || FEdits.BlockAt(place.Page, pagePoint) >= 0) return false;
    FEditor->Session()->EndTextEdit();
    if (!EditImage(image)) return true;
    return PlacementPress(p);  // the same press may start moving it
  }
  return false;
}

bool TShapeEditor::MouseMove(QMouseEvent *event) {
  const QPoint p = event->position().toPoint() - Place().Image.topLeft();
  if (FPlacing) {
    if (FOverlayDrag)
      PlacementDrag(p);
    else
      PlacementCursor(p);
    return true;
  }
  if (FDrawing) {
    const QPointF last = FDrawPts.last();
    // Moves of at most one pixel on both axes are dropped, which thins the pencil path.
    if (std::abs(p.x() - last.x()) > 1 || std::abs(p.y() - last.y()) > 1) {
      FDrawPts.append(QPointF(p));
      emit Changed();
    }
    return true;
  }
  if (FShapeDragging) {
    const TPointF now = ToPage(p);
    // The delta since the last move, in page units; FShapeDragFrom then follows, so each step adds
    // only its own motion.
    FEdits.DragShape(FPages, Place().Page, TPageDelta{double(now.X) - FShapeDragFrom.X, double(now.Y) - FShapeDragFrom.Y});
    FShapeDragFrom = now;
    emit Changed();
    return true;
  }
  if (FBanding) {
    // As large as the mouse went: the press and the release are its corners.
    FBand = QRect(QPoint(std::min(FBandFrom.x(), p.x()), std::min(FBandFrom.y(), p.y())),
                  QSize(std::abs(p.x() - FBandFrom.x()), std::abs(p.y() - FBandFrom.y())));
    emit Changed();
    return true;
  }
  return false;
}

bool TShapeEditor::MouseRelease() {
  if (FPlacing) {
    // The drag ends; the picture stays placed until confirmed, dropped or deleted.
    FOverlayDrag = false;
    FOverlayCorner = 0;
    return true;
  }
  if (FDrawing) {
    FinishFigure();
    return true;
  }
  if (FShapeDragging) {
    FShapeDragging = false;
    FEdits.EndMove();
    emit Changed();
    return true;
  }
  if (FBanding) {
    FinishBand();
    return true;
  }
  return false;
}

// ---- Figures ---------------------------------------------------------------------

void TShapeEditor::FinishFigure() {
  FDrawing = false;
  // Cleared before the checks, so an early return still ends the drawing.
  const QList<QPointF> pts = FDrawPts;
  FDrawPts.clear();
  // Too short a figure adds nothing; Changed only repaints to remove the preview.
  if (pts.size() < 2) return emit Changed();
  const QPointF a = pts.first(), b = pts.last();
  // Only the ends count, so a pencil loop that ends within kMinFigure pixels of its start is
  // dropped too.
  if (std::hypot(b.x() - a.x(), b.y() - a.y()) < kMinFigure) return emit Changed();
  const TEditPlace place = Place();
  FEdits.PushUndo(FPages, place.Page);
  TPdfShapeItem shape;
  shape.PageIndex = place.Page;
  shape.Kind = Settings.Kind;
  shape.StrokeColor = Settings.Stroke;
  shape.FillColor = Settings.Fill;
  shape.LineWidth = Settings.Width();
  shape.Dashed = Settings.Dashed;
  // Pencil keeps every point; the other kinds keep only the ends, so a line from (10, 10) to (80,
  // 40) stores two points.
  const QList<QPointF> kept = Settings.Kind == skPencil ? pts : QList<QPointF>{a, b};
  for (const QPointF &p : kept) shape.Points.append(place.ScreenToPage(p));
  FEdits.Shapes.append(shape);
  FEdits.Dirty = true;
  Done();
}

bool TShapeEditor::AddMarkup(int page, const QList<TRectF> &rects, TMarkupKind kind) {
  const QList<TPdfShapeItem> shapes = MarkupShapes(page, rects, kind, Settings);
  // Nothing to add means no undo step is pushed.
  if (shapes.isEmpty()) return false;
  FEdits.PushUndo(FPages, Place().Page);
  FEdits.Shapes.append(shapes);
  FEdits.Dirty = true;
  Done();
  return true;
}

void TShapeEditor::ApplyStrokeOrFill(bool stroke) {
  const int s = FEdits.SelShape;
  // Highlights are left out: their colour changes only through ApplyMarkupColour.
  if (s < 0 || s >= FEdits.Shapes.size() || FEdits.Shapes[s].Highlight) return;
  FEdits.PushUndo(FPages, Place().Page);
  if (stroke)
    FEdits.Shapes[s].StrokeColor = Settings.Stroke;
  else
    FEdits.Shapes[s].FillColor = Settings.Fill;
  FEdits.Dirty = true;
  Done();
}

void TShapeEditor::ApplyMarkupColour(bool highlight) {
  const int s = FEdits.SelShape;
  // Only when the selected shape's Highlight matches. A highlight takes MarkHigh as both stroke
  // and fill; other markup changes only its stroke.
  if (s < 0 || s >= FEdits.Shapes.size() || FEdits.Shapes[s].Highlight != highlight) return;
  FEdits.PushUndo(FPages, Place().Page);
  TPdfShapeItem &shape = FEdits.Shapes[s];
  if (highlight)
    shape.StrokeColor = shape.FillColor = Settings.MarkHigh;
  else
    shape.StrokeColor = Settings.MarkLine;
  FEdits.Dirty = true;
  Done();
}

// ---- Placing a picture ----------------------------------------------------------------

void TShapeEditor::FinishBand() {
  FBanding = false;
  const QRect band = FBand;
  FBand = QRect();
  // A band under kMinBandSize on either side, or a mode changed meanwhile, places nothing.
  if (band.width() < kMinBandSize || band.height() < kMinBandSize || FEditor->Modes.Mode() != emStamp)
    return emit Changed();
  BeginPlacement(FEditor->Modes.StampFile(), band);
}

void TShapeEditor::BeginPlacement(const QString &given, const QRect &band) {
  // With no file given the user is asked, if AskImageFile is set. A cancel, or no asker, places
  // nothing.
  const QString file = given.isEmpty() && AskImageFile ? AskImageFile() : given;
  if (file.isEmpty()) return emit Changed();
  QString error;
  const QImage picture = FPictures.Load(file, error);
  if (picture.isNull()) {
    if (Report) Report(error);
    // Clears any placement state and repaints.
    return EndPlacement();
  }
  const QRect placed = FitIntoBand(picture.size(), band, PageSize());
  // A fit with no area places nothing.
  if (placed.isEmpty()) return EndPlacement();
  FOverlay = picture;
  FOverlayFile = file;
  FOverlayRect = placed;
  // -1 marks a new picture, so ConfirmPlacement appends it.
  FEdits.StampEdit = -1;
  FPlacing = true;
  FArea->setCursor(Qt::SizeAllCursor);
  Done();
}

bool TShapeEditor::EditImage(int index) {
  if (index < 0 || index >= FEdits.Stamps.size()) return false;
  const TPdfStampItem &item = FEdits.Stamps[index];
  QString error;
  const QImage picture = FPictures.Load(item.ImageFile, error);
  if (picture.isNull()) return false;
  FOverlay = picture;
  FOverlayFile = item.ImageFile;
  // Starts at the stamp's current rect. Draw skips that stamp while it is placed, so it is not
  // drawn twice.
  FOverlayRect = ScreenRectOf(Place(), item.Rect);
  FEdits.StampEdit = index;
  FPlacing = true;
  FArea->setCursor(Qt::SizeAllCursor);
  Done();
  return true;
}

void TShapeEditor::ConfirmPlacement() {
  if (!FPlacing) return;
  // Below kMinPlacedSide the placement is dropped. An existing stamp stays as it was, since
  // EndPlacement changes only StampEdit.
  if (FOverlayRect.width() < kMinPlacedSide || FOverlayRect.height() < kMinPlacedSide) return EndPlacement();
  const TEditPlace place = Place();
  FEdits.PushUndo(FPages, place.Page);
  const QRect r = FOverlayRect;
  // The right and bottom are left + width and top + height, the outer edges rather than the last
  // pixels.
  const TPdfStampItem item{place.Page, FOverlayFile,
                           NormalizedRect(ToPage(r.topLeft()), ToPage(QPoint(r.left() + r.width(), r.top() + r.height())))};
  if (FEdits.StampEdit >= 0 && FEdits.StampEdit < FEdits.Stamps.size())
    FEdits.Stamps[FEdits.StampEdit] = item;
  else
    FEdits.Stamps.append(item);
  FEdits.Dirty = true;
  EndPlacement();
  // A new picture placed in stamp mode leaves that mode.
  if (FEditor->Modes.Mode() == emStamp) FEditor->SetArrowMode();
}

void TShapeEditor::EndPlacement() {
  FPlacing = false;
  FOverlayDrag = false;
  FOverlayCorner = 0;
  FOverlay = QImage();
  FOverlayFile.clear();
  FOverlayRect = QRect();
  FEdits.StampEdit = -1;
  if (FEditor->Modes.Mode() == emStamp)
    FArea->setCursor(Qt::CrossCursor);
  else
    FArea->unsetCursor();
  Done();
}

void TShapeEditor::DeletePlacement() {
  if (!FPlacing) return;
  const int index = FEdits.StampEdit;
  // A new picture is only discarded, with no undo step; an existing stamp is removed.
  if (index >= 0 && index < FEdits.Stamps.size()) {
    FEdits.PushUndo(FPages, Place().Page);
    FEdits.Stamps.removeAt(index);
    FEdits.Dirty = true;
  }
  EndPlacement();
}

void TShapeEditor::ScalePlacement(bool up) {
  if (!FPlacing) return;
  FOverlayRect = ScaleAboutCentre(FOverlayRect, up, PageSize());
  emit Changed();
}

bool TShapeEditor::PlacementPress(QPoint p) {
  // CornerAt gives 1 to 4 for a handle and 0 elsewhere. A handle resizes from the opposite corner,
  // the inside moves from FOverlayStart, and outside confirms. true in each case, so the text
  // editor never sees the press.
  const int corner = CornerAt(FOverlayRect, p);
  if (corner > 0) {
    FOverlayCorner = corner;
    FOverlayAnchor = OppositeCorner(FOverlayRect, corner);
    FOverlayDrag = true;
  } else if (FOverlayRect.contains(p)) {
    FOverlayCorner = 0;
    FOverlayDrag = true;
    FOverlayDragFrom = p;
    FOverlayStart = FOverlayRect;
  } else {
    ConfirmPlacement();
  }
  return true;
}

void TShapeEditor::PlacementDrag(QPoint p) {
  if (FOverlayCorner > 0)
    FOverlayRect = ResizeFromAnchor(FOverlay.size(), FOverlayAnchor, p, PageSize());
  else
    FOverlayRect = KeepInside(FOverlayStart.translated(p - FOverlayDragFrom), PageSize());
  emit Changed();
}

void TShapeEditor::PlacementCursor(QPoint p) {
  const int corner = CornerAt(FOverlayRect, p);
  if (corner == 1 || corner == 3)
    FArea->setCursor(Qt::SizeFDiagCursor);
  else if (corner == 2 || corner == 4)
    FArea->setCursor(Qt::SizeBDiagCursor);
  else if (FOverlayRect.contains(p))
    FArea->setCursor(Qt::SizeAllCursor);
  else
    FArea->unsetCursor();
}

bool TShapeEditor::HandleKey(QKeyEvent *event) {
  // Keys count only while placing, so the text editor gets them otherwise.
  if (!FPlacing) return false;
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: ConfirmPlacement(); return true;
    case Qt::Key_Escape: EndPlacement(); return true;
    case Qt::Key_Delete:
    case Qt::Key_Backspace: DeletePlacement(); return true;
    default: return false;
  }
}

// ---- Drawing ---------------------------------------------------------------------

bool TShapeEditor::HasMarks(int page) const {
  const auto onPage = [page](const auto &list) {
    return std::any_of(list.cbegin(), list.cend(), [page](const auto &e) { return e.PageIndex == page; });
  };
  // Any running drag or placement counts, whatever the page.
  return FDrawing || FBanding || FPlacing || onPage(FEdits.Shapes) || onPage(FEdits.Stamps);
}

void TShapeEditor::Draw(QPainter &painter, const QRect &page) const {
  const TEditPlace place = Place();
  QString error;
  for (int i = 0; i < FEdits.Stamps.size(); ++i) {
    const TPdfStampItem &item = FEdits.Stamps[i];
    // Stamps of other pages are skipped, as is the one being placed, which the overlay draws.
    if (item.PageIndex != place.Page || (FPlacing && i == FEdits.StampEdit)) continue;
    const QImage picture = FPictures.Load(item.ImageFile, error);
    const QRect r = ScreenRectOf(place, item.Rect);
    if (picture.isNull()) {
      // A picture that cannot be loaded shows as a grey rect.
      painter.fillRect(r, QColor(220, 220, 220));
      continue;
    }
    // Fitted as the writer fits it: centred, aspect kept.
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(FitCentred(picture.size(), r), picture);
    painter.restore();
  }
  DrawPageShapes(painter, FEdits.Shapes, place, page, FEdits.SelShape);
  if (FDrawing && FDrawPts.size() >= 2) {
    TPdfShapeItem figure;
    figure.Kind = Settings.Kind;
    figure.StrokeColor = Settings.Stroke;
    figure.FillColor = Settings.Fill;
    figure.LineWidth = Settings.Width();
    figure.Dashed = Settings.Dashed;
    // The preview keeps the same points as FinishFigure would, but nothing is stored.
    DrawShapeOnScreen(painter, figure, Settings.Kind == skPencil ? FDrawPts : QList<QPointF>{FDrawPts.first(), FDrawPts.last()},
                      place.Scale);
  }
  const QColor highlight = FArea->palette().color(QPalette::Highlight);
  if (FBanding && !FBand.isEmpty()) {
    painter.setPen(QPen(highlight, kBandPen));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(FBand);
  }
  if (FPlacing) {
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(FOverlayRect, FOverlay);
    painter.setPen(QPen(highlight, kBandPen));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(FOverlayRect);
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(highlight);
    // Four handles of kHandleSize centred on the corners, white-edged in the highlight colour.
    for (int corner = 1; corner <= 4; ++corner) {
      QRect handle(QPoint(0, 0), QSize(kHandleSize, kHandleSize));
      handle.moveCenter(CornerPoint(FOverlayRect, corner));
      painter.drawRect(handle);
    }
    painter.restore();
  }
}
