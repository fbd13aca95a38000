#pragma once

// What the user added in the viewer and has not written yet: typed text and
// text boxes, shapes, images and stamps, redaction areas, and the bookmark
// list, together with the selection, moving, nudging, duplicating, deleting
// and the undo stack over them. Plain records in page space (points, y up);
// PageIndex is an index into the viewer's page list. No widgets here: the
// window converts between screen and page and decides when to call what.

#include "uPageList.h"
#include "uPdfItems.h"
#include "uPdfOutline.h"

#include <QList>
#include <QString>

#include <cstdint>

// A text box (or the frame of a free text): two opposite corners, the
// page's rotation when it was placed, its rich text for later editing, and
// whether its text wraps. Its lines are the text items whose Block is its
// number (index + 1).
struct TTextBlock {
  int PageIndex = 0;
  TPointF P1;
  TPointF P2;
  int Rotation = 0;
  QString Rtf;
  bool Wrap = false;
};

// One entry of the bookmark list: title, level (0 = top), page-list index
// (-1 none), whether it came from the document's outline (false: a
// bookmark the user added) and where on its page the outline's entry leads.
// Saving writes the whole list as the outline.
struct TViewerBookmark : TOutlineEntry {
  bool FromDoc = true;
  TPdfDestView View = {};
};

// The list as the outline a save writes, each entry keeping the place on
// its page that the document's outline gave it.
QList<TOutlineEntry> OutlineEntries(const QList<TViewerBookmark> &bookmarks);

// The pending edits and the bookmark list, as held and as kept by an undo step.
struct TEditLists {
  QList<TPdfTextItem> Items;
  QList<TTextBlock> Blocks;
  QList<TPdfShapeItem> Shapes;
  QList<TPdfStampItem> Stamps;
  QList<TPdfRedactItem> Redacts;
  QList<TViewerBookmark> Bookmarks;
};

// One undo step, also the state put back after a save.
struct TViewerStep {
  TPageSnapshot Pages;
  TEditLists Lists;
  int Index = 0;
  bool Dirty = false;
  bool SavedAll = false;
};

// A page-space displacement.
struct TPageDelta {
  double DX = 0;
  double DY = 0;
};

class TPendingEdits : public TEditLists {
public:
  static constexpr int kMaxUndo = 20;
  // Arrow-key repeats closer together than this are one undo step.
  static constexpr std::int64_t kNudgeBurstMs = 1000;

  // ---- Selection (-1 = none); the last selected box is the primary one ----
  QList<int> SelBlocks;
  int SelShape = -1;
  int SelRedact = -1;
  int StampEdit = -1;
  int EditBlock = -1;

  // ---- Flags ----
  bool Dirty = false;      // list or edits changed since the last save
  bool FormDirty = false;  // form values changed through the engine
  bool SavedAll = false;   // the edits have just been written by a save
  bool BmDirty = false;    // bookmarks changed

  bool HasPendingEdits() const;
  // Dirty, or unsaved pending edits, or a never-saved document.
  bool IsDirty(const TPageList &pages) const;

  // ---- Undo ----
  // Records the page list, the edits, the current index, Dirty and SavedAll;
  // keeps the last kMaxUndo steps; clears SavedAll.
  void PushUndo(const TPageList &pages, int index);
  // Puts the last step back (page list, edits, Dirty, SavedAll, index
  // clamped into the list); false with an empty stack. Form values are to
  // be reloaded, so FormDirty is cleared; selections are cleared, bookmarks
  // marked changed.
  bool Undo(TPageList &pages, int &index);
  // The document was just saved: every state on the stack differs from the
  // file now, so undoing into any of them makes the document changed.
  void MarkStepsUnsaved();
  // Whether an undo step shows pages of file.
  bool UndoRefersTo(const QString &file) const;
  // The undo steps read the pages of oldFile from newFile.
  void RepointUndo(const QString &oldFile, const QString &newFile);
  int UndoCount() const { return static_cast<int>(FUndo.size()); }
  void ClearUndo() { FUndo.clear(); }
  // The first change of a form value pushes an undo step.
  void MarkFormDirty(const TPageList &pages, int index);

  // The current state as a step, and putting the edits of one back (the
  // state prepared by a save; the bookmarks stay); selections are cleared.
  TViewerStep MakeStep(const TPageList &pages, int index) const;
  void RestoreEdits(const TViewerStep &step);
  // Forgets every edit, selection, flag and undo step (another document).
  void Reset();

  // ---- Hit tests (page space; the topmost object wins) ----
  int BlockAt(int page, TPointF point) const;
  int ShapeAt(int page, TPointF point, double tolerance) const;
  int StampAt(int page, TPointF point) const;
  int RedactAt(int page, TPointF point) const;

  // ---- Text boxes ----
  // A press on a box: without toggle an unselected box replaces the
  // selection; with toggle (Shift or Ctrl) a selected box leaves it and
  // false is returned (no move). Otherwise the box becomes the primary
  // selection and true is returned (a move may start).
  bool PressBlock(int block, bool toggle);
  void ClearBlockSelection() { SelBlocks.clear(); }
  // Boxes, the shape and the redaction area: nothing stays selected for
  // Delete to remove while another part takes the keys.
  void ClearSelections() {
    SelBlocks.clear();
    SelShape = SelRedact = -1;
  }
  bool IsBlockSelected(int block) const { return SelBlocks.contains(block); }
  // A drag is about to start: its first real movement pushes an undo step.
  void StartMove() { FMoveUndoPending = true; }
  void EndMove() { FMoveUndoPending = false; }
  // Moves the selected boxes and their lines; nothing for a zero delta.
  void DragBlocks(const TPageList &pages, int index, TPageDelta delta);
  void DragShape(const TPageList &pages, int index, TPageDelta delta);
  void DragStamp(const TPageList &pages, int index, TPageDelta delta);
  // An arrow key: moves the selected boxes; a new undo step unless the
  // previous nudge was within kNudgeBurstMs. False without a selected box.
  bool Nudge(const TPageList &pages, int index, TPageDelta delta, std::int64_t nowMs);

  // A new text or box from the editor; its lines get the new box's number.
  // Nothing is kept (returns -1) when there is no line. Returns the index.
  int AddTextBlock(const TPageList &pages, int index, const TTextBlock &block,
                   QList<TPdfTextItem> lines);
  // New content of an existing box: an undo step when the rich text
  // changed; the old lines are replaced; with no line the box is deleted.
  void ReplaceBlockText(const TPageList &pages, int index, int block, const QString &rtf,
                        QList<TPdfTextItem> lines);
  // Removes one box and its lines and renumbers the lines of later boxes.
  void RemoveBlock(int block);
  QList<TPdfTextItem> BlockLines(int block) const;

  // ---- Delete and duplicate ----
  // Backspace or Delete: the selected redaction area, else the selected
  // shape, else the selected boxes. False when nothing was selected.
  bool DeleteSelection(const TPageList &pages, int index);
  // Copies shifted by offset (12 screen pixels right and down, in page
  // units); a copied box becomes the only selection, a copied shape the
  // selected shape. Return the index of the copy (-1 for a bad index).
  int DuplicateBlock(const TPageList &pages, int index, int block, TPageDelta offset);
  int DuplicateShape(const TPageList &pages, int index, int shape, TPageDelta offset);
  int DuplicateStamp(const TPageList &pages, int index, int stamp, TPageDelta offset);

  // The page was turned: its text lines and boxes take the new rotation.
  void SetPageRotation(int page, int rotation);

  // ---- Commit helpers ----
  // The redaction areas of one colour, removed from the pending list.
  QList<TPdfRedactItem> TakeRedacts(bool white);
  void ClearText();

private:
  void MoveBlock(int block, TPageDelta delta);
  void PushMoveUndoOnce(const TPageList &pages, int index);

  QList<TViewerStep> FUndo;
  bool FMoveUndoPending = false;
  bool FHasNudged = false;
  std::int64_t FLastNudge = 0;
};

// A page-space rectangle with Left <= Right and Top <= Bottom (Top is the
// lower y).
TRectF NormalizedRect(TPointF a, TPointF b);
bool RectContains(const TRectF &rect, TPointF point);
// Distance from p to the segment a-b (a segment shorter than 1e-9 is a point).
double SegmentDistance(TPointF p, TPointF a, TPointF b);
// Whether a point lies on a shape within tolerance (page units), or within
// the shape's line width when that is larger: rectangles, ellipses and
// highlights anywhere in their box, lines, arrows and strokes near a segment.
bool ShapeHit(const TPdfShapeItem &shape, TPointF point, double tolerance);
