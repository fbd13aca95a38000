#pragma once

// The page area's mouse and keys in the arrow, write and text-box modes:
// placing new text with a click, drawing a text box with the mouse, opening a
// box with a double click, selecting and moving boxes, nudging them with the
// arrow keys, deleting them, and undo. The window hosts it over its page
// area and recomposes the page when it reports a change.

#include "uEditModes.h"
#include "uWriteEdit.h"

#include <QObject>
#include <QPoint>
#include <QRect>

#include <functional>
#include <memory>

class QKeyEvent;
class QMouseEvent;

class TPageEditor : public QObject {
  Q_OBJECT
public:
  // Rubber bands smaller than this make no text box.
  static constexpr int kMinBoxWidth = 24, kMinBoxHeight = 16;

  TPageEditor(QWidget *pageArea, TPendingEdits &edits, TPageList &pages, TTextSession::TPlaceFn place);
  ~TPageEditor() override;

  TModeState Modes;
  // Undo inside a focused form field; true when it took the step (the
  // edits' undo stack is then left alone).
  std::function<bool()> FormUndo;
  // The cursor over what the window handles in the arrow and markup modes
  // (links); unset or returning Qt::ArrowCursor means the default.
  std::function<Qt::CursorShape(QPoint areaPoint)> PointerCursor;
  TTextSession *Session() const { return FSession.get(); }
  // The rubber band being drawn (page-area pixels; empty when none).
  QRect RubberBand() const { return FBand; }

  void PressTile(TModeTile tile);
  // The font list: the editor's font (and the text font unless the script).
  void SetWriteFont(TStampFont font);
  void SetArrowMode();
  void Undo();
  // Handles a key of the page area; true when taken.
  bool HandleKey(QKeyEvent *event);

signals:
  // The pending edits, the selection or the editor changed: recompose.
  void Changed();
  // The mode changed: refresh the mode bar, option bar and hints.
  void ModeChanged();
  // Undo put back a step whose current page is this list index.
  void PageRestored(int index);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void Apply(const TModeActions &actions);
  // Each returns whether it took the event; what it leaves (a press in
  // arrow or markup mode off the boxes: links, fields, text selection) is
  // the window's.
  bool MousePress(QMouseEvent *event, bool doubleClick);
  bool MouseMove(QMouseEvent *event);
  bool MouseRelease();
  void PressOnBox(int box, bool toggle, TPointF pagePoint);
  bool PressOnShape(TPointF pagePoint, bool onPage);
  // Without a button the cursor tells what a press would do.
  void UpdateHoverCursor(QPoint areaPoint);
  void OpenBoxByDoubleClick(int box);
  TPointF PagePoint(QPointF areaPoint) const;

  QWidget *FArea;
  TPendingEdits &FEdits;
  TPageList &FPages;
  TTextSession::TPlaceFn FPlace;
  std::unique_ptr<TTextSession> FSession;
  bool FMoving = false;       // selected text boxes follow the mouse
  bool FMovingShape = false;  // the selected shape follows the mouse
  TPointF FLastPoint;
  bool FBanding = false;
  QPoint FBandStart;
  QRect FBand;
};
