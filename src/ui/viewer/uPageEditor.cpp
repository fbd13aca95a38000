/*
 * Handles the page area's mouse and keys for typed text and text boxes as an event filter, and
 * keeps Modes in step with the text session it owns. A press selects, moves, opens or bands boxes
 * and shapes, in page units from the place function; a move drags the selection or grows the band;
 * a release ends the move and may start a text box. Mode changes go through Apply. Changed asks
 * for the edits to be drawn again, and ModeChanged updates the hints and tiles.
 */
#include "uPageEditor.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <cmath>

TPageEditor::TPageEditor(QWidget *pageArea, TPendingEdits &edits, TPageList &pages, TTextSession::TPlaceFn place)
    : QObject(pageArea), FArea(pageArea), FEdits(edits), FPages(pages), FPlace(std::move(place)),
      FSession(std::make_unique<TTextSession>(pageArea, edits, pages, FPlace)) {
  // Parented to the page area and filtering its events, so presses and keys reach this editor
  // first. StrongFocus lets the area take the keyboard focus that HandleKey needs.
  FArea->installEventFilter(this);
  FArea->setFocusPolicy(Qt::StrongFocus);
  FArea->setMouseTracking(true);  // the hover cursor
  connect(FSession.get(), &TTextSession::Changed, this, &TPageEditor::Changed);
  // The selection's font decides which write tile is active.
  connect(FSession.get(), &TTextSession::FormatChanged, this, [this] {
    if (Modes.WriteFont() == FSession->Settings.WriteFont) return;
    Modes.SetWriteFont(FSession->Settings.WriteFont);
    emit ModeChanged();
  });
  connect(FSession.get(), &TTextSession::Finished, this, [this](bool signaturePlaced) {
    // Placing a signature ends in arrow mode. Focus returns to the area in either case, so keys
    // come back through the filter.
    if (signaturePlaced) SetArrowMode();
    FArea->setFocus();
  });
}

TPageEditor::~TPageEditor() { FArea->removeEventFilter(this); }

TPointF TPageEditor::PagePoint(QPointF areaPoint) const {
  const TEditPlace place = FPlace();
  // ScreenToPage takes image-local pixels, so the image's top-left is subtracted first: with the
  // image at (20, 30), area point (120, 130) becomes (100, 100).
  return place.ScreenToPage(areaPoint - QPointF(place.Image.topLeft()));
}

// ---- Modes ----------------------------------------------------------------------------

void TPageEditor::Apply(const TModeActions &actions) {
  if (!actions.Changed) return;
  if (actions.FinishEditor) FSession->EndTextEdit();
  if (actions.ClearBoxSelection) FEdits.ClearBlockSelection();
  if (actions.ClearShapeSelection) FEdits.SelShape = -1;
  if (actions.StopDrag) {
    FMoving = FMovingShape = FBanding = false;
    FBand = QRect();
  }
  if (actions.Cursor == mcCross) FArea->setCursor(Qt::CrossCursor);
  if (actions.Cursor == mcDefault) FArea->unsetCursor();
  // After every change the session's fonts are copied from the modes, so the next text typed uses
  // them.
  FSession->Settings.WriteFont = Modes.WriteFont();
  FSession->Settings.TextFont = Modes.TextFont();
  emit ModeChanged();
  emit Changed();
}

void TPageEditor::PressTile(TModeTile tile) { Apply(Modes.PressTile(tile)); }

void TPageEditor::SetWriteFont(TStampFont font) {
  Modes.SetWriteFont(font);
  FSession->Settings.WriteFont = font;
  FSession->Settings.TextFont = Modes.TextFont();
  emit ModeChanged();
}

void TPageEditor::SetArrowMode() { Apply(Modes.SetArrowMode()); }

void TPageEditor::Undo() {
  // A focused form field's own undo takes the step first. Otherwise the text being typed is
  // cancelled before the pending edits are undone.
  if (FormUndo && FormUndo()) return;
  FSession->CancelTextEdit();
  int index = FPlace().Page;
  // index starts at the shown page and is handed to FEdits.Undo; PageRestored carries its value
  // afterwards. Nothing is emitted when there was nothing to undo.
  if (!FEdits.Undo(FPages, index)) return;
  emit PageRestored(index);
  emit ModeChanged();
  emit Changed();
}

// ---- Mouse ----------------------------------------------------------------------------

bool TPageEditor::eventFilter(QObject *watched, QEvent *event) {
  if (watched != FArea) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      auto *mouse = static_cast<QMouseEvent *>(event);
      // Returning true consumes the event. Only left-button presses and double-clicks are taken;
      // other buttons pass on to the area.
      if (mouse->button() != Qt::LeftButton) return false;
      return MousePress(mouse, event->type() == QEvent::MouseButtonDblClick);
    }
    case QEvent::MouseMove: return MouseMove(static_cast<QMouseEvent *>(event));
    case QEvent::MouseButtonRelease: return MouseRelease();
    case QEvent::KeyPress: return HandleKey(static_cast<QKeyEvent *>(event));
    default: return false;
  }
}

bool TPageEditor::MousePress(QMouseEvent *event, bool doubleClick) {
  // An edit opened by double-click from arrow mode ends at the next press. That press returns to
  // arrow mode and is consumed.
  if (FSession->Editing() && FSession->OpenedFromArrow()) {
    FSession->EndTextEdit();
    SetArrowMode();
    return true;
  }
  const TEditPlace place = FPlace();
  const QPoint areaPoint = event->position().toPoint();
  // The union of the shown pages and the image is tested, so a press on the other page of a pair
  // is not beside the page. Arrow mode is never ended this way.
  if (!place.Shown.united(place.Image).contains(areaPoint) && Modes.Mode() != emArrow) {
    // A press beside the page ends the mode, keeping what was typed.
    FSession->EndTextEdit();
    SetArrowMode();
    return true;
  }
  const TPointF pagePoint = PagePoint(areaPoint);
  const int box = place.Image.contains(areaPoint) ? FEdits.BlockAt(place.Page, pagePoint) : -1;
  const TEditMode mode = Modes.Mode();
  if (mode == emBlock) {
    if (box >= 0) {
      FSession->EditTextBox(box);
      return true;
    }
    // In block mode, a press off any box ends the current edit and starts a rubber band. MouseMove
    // grows the band and MouseRelease turns it into a text box.
    FSession->EndTextEdit();
    FBanding = true;
    FBandStart = areaPoint;
    FBand = QRect();
    return true;
  }
  if (mode != emArrow && mode != emWrite && mode != emMarkup) return false;
  if (box >= 0 && doubleClick) {
    OpenBoxByDoubleClick(box);
    return true;
  }
  if (box >= 0) {
    const Qt::KeyboardModifiers mods = event->modifiers();
    PressOnBox(box, mods.testFlag(Qt::ShiftModifier) || mods.testFlag(Qt::ControlModifier), pagePoint);
    return true;
  }
  if (mode != emWrite && PressOnShape(pagePoint, place.Image.contains(areaPoint))) return true;
  if (mode == emWrite) {
    FSession->EndTextEdit();
    // The mode is read again because ending the edit can run the Finished handler, which switches
    // to arrow mode after a signature; no new text then starts.
    if (Modes.Mode() == emWrite && place.Image.contains(areaPoint))
      FSession->StartNewText(areaPoint - place.Image.topLeft());
    return true;
  }
  // A press on empty space drops the box selection but returns false, so the area still gets the
  // press.
  FEdits.ClearBlockSelection();
  emit Changed();
  return false;
}

void TPageEditor::PressOnBox(int box, bool toggle, TPointF pagePoint) {
  FSession->EndTextEdit();
  if (FEdits.PressBlock(box, toggle)) {
    FLastPoint = pagePoint;
    FEdits.StartMove();
    FMoving = true;
  }
  emit Changed();
}

// Arrow and markup modes: a shape under the press is selected and starts
// moving; a press elsewhere drops the shape selection.
bool TPageEditor::PressOnShape(TPointF pagePoint, bool onPage) {
  const TEditPlace place = FPlace();
  // The hit tolerance is kShapeHitPixels in page units at the current place. If ScreenToPage maps
  // 2 pixels to one point, 4 pixels give 2 points.
  const int shape = onPage ? FEdits.ShapeAt(place.Page, pagePoint, PageDistance(place, kShapeHitPixels)) : -1;
  if (shape < 0) {
    if (FEdits.SelShape < 0) return false;
    FEdits.SelShape = -1;
    emit ModeChanged();  // the hint and the markup tile follow the shape selection
    return false;
  }
  FSession->EndTextEdit();
  FEdits.SelShape = shape;
  FLastPoint = pagePoint;
  FEdits.StartMove();
  FMovingShape = true;
  emit ModeChanged();
  emit Changed();
  return true;
}

void TPageEditor::OpenBoxByDoubleClick(int box) {
  // Wrapping boxes open in text-box mode and others in text mode, and the tile is pressed only
  // when the mode differs. The opened-from-arrow flag makes the next press close the edit and
  // return to arrow mode.
  const TModeTile tile = FEdits.Blocks[box].Wrap ? mdTextBox : mdText;
  const TEditMode wanted = FEdits.Blocks[box].Wrap ? emBlock : emWrite;
  if (Modes.Mode() != wanted) PressTile(tile);
  FSession->EditTextBox(box);
  FSession->SetOpenedFromArrow(true);
}

bool TPageEditor::MouseMove(QMouseEvent *event) {
  const QPoint areaPoint = event->position().toPoint();
  if (FBanding) {
    // normalized keeps the band's size positive when it is dragged up or left of its start.
    FBand = QRect(FBandStart, areaPoint).normalized();
    emit Changed();
    return true;
  }
  if (!FMoving && !FMovingShape) {
    if (event->buttons() == Qt::NoButton) UpdateHoverCursor(areaPoint);
    return false;
  }
  const TPointF p = PagePoint(areaPoint);
  // Each delta is taken from the previous move's point, not from the press, so every move drags by
  // its own step.
  const TPageDelta delta{double(p.X) - FLastPoint.X, double(p.Y) - FLastPoint.Y};
  if (FMoving)
    FEdits.DragBlocks(FPages, FPlace().Page, delta);
  else
    FEdits.DragShape(FPages, FPlace().Page, delta);
  FLastPoint = p;
  emit Changed();
  return true;
}

void TPageEditor::UpdateHoverCursor(QPoint areaPoint) {
  const TEditPlace place = FPlace();
  const bool onPage = place.Image.contains(areaPoint);
  const TPointF p = PagePoint(areaPoint);
  const bool onBox = onPage && FEdits.BlockAt(place.Page, p) >= 0;
  const TEditMode mode = Modes.Mode();
  const bool pointing = mode == emArrow || mode == emMarkup;
  // A lambda, so the stamp and shape hit tests run only when no box is under the pointer.
  const auto onObject = [&] {
    return onPage && (FEdits.StampAt(place.Page, p) >= 0 ||
                      FEdits.ShapeAt(place.Page, p, PageDistance(place, kShapeHitPixels)) >= 0);
  };
  if (mode == emWrite) {
    FArea->setCursor(Qt::IBeamCursor);
  } else if (mode == emBlock) {
    FArea->setCursor(onBox ? Qt::IBeamCursor : Qt::CrossCursor);
  } else if (pointing && (onBox || onObject())) {
    FArea->setCursor(Qt::SizeAllCursor);
  } else if (pointing) {
    // PointerCursor, when set, may choose another cursor for the spot. An arrow result unsets the
    // cursor so the area's default shows.
    const Qt::CursorShape shape = PointerCursor ? PointerCursor(areaPoint) : Qt::ArrowCursor;
    if (shape == Qt::ArrowCursor)
      FArea->unsetCursor();
    else
      FArea->setCursor(shape);
  }
  // The other modes keep the crosshair they set when entered.
}

bool TPageEditor::MouseRelease() {
  const bool moved = FMoving || FMovingShape;
  FMoving = FMovingShape = false;
  FEdits.EndMove();
  if (!FBanding) return moved;
  FBanding = false;
  const QRect band = FBand;
  FBand = QRect();
  // A band smaller than kMinBoxWidth by kMinBoxHeight starts no box, and neither does a mode
  // changed in the meantime. The session gets the band in image-local pixels.
  if (band.width() >= kMinBoxWidth && band.height() >= kMinBoxHeight && Modes.Mode() == emBlock)
    FSession->StartNewTextBox(band.translated(-FPlace().Image.topLeft()));
  emit Changed();
  return true;
}

// ---- Keys -----------------------------------------------------------------------------

bool TPageEditor::HandleKey(QKeyEvent *event) {
  if (event->matches(QKeySequence::Undo)) {
    Undo();
    return true;
  }
  const int key = event->key();
  if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
    // When nothing was deleted, the key goes unhandled and passes on.
    if (!FEdits.DeleteSelection(FPages, FPlace().Page)) return false;
    emit ModeChanged();
    emit Changed();
    return true;
  }
  QPoint step;
  if (key == Qt::Key_Left) step = {-1, 0};
  if (key == Qt::Key_Right) step = {1, 0};
  if (key == Qt::Key_Up) step = {0, -1};
  if (key == Qt::Key_Down) step = {0, 1};
  // Arrow keys nudge only selected boxes. With none selected, or with any other key, the key
  // passes on.
  if (step.isNull() || FEdits.SelBlocks.isEmpty()) return false;
  // One screen pixel in the key's direction, in page units.
  const TEditPlace place = FPlace();
  const TPointF from = place.ScreenToPage(QPointF(0, 0));
  // The step is one screen pixel converted through ScreenToPage, so a nudge moves the same
  // distance on screen at any scale.
  const TPointF to = place.ScreenToPage(QPointF(step));
  FEdits.Nudge(FPages, place.Page, TPageDelta{double(to.X) - from.X, double(to.Y) - from.Y},
               QDateTime::currentMSecsSinceEpoch());
  emit Changed();
  return true;
}
