/*
 * Keeps the lists of unsaved edits and the operations the window calls on them: hit tests to find
 * an object, press, drag and nudge to move it, and add, replace, remove and duplicate to change
 * it. Nearly every change first calls PushUndo, which snapshots the page list and all lists into
 * FUndo, capped at kMaxUndo, and Undo pops the last snapshot back. Text lines belong to a box
 * through Block == box index + 1, so removing a box renumbers the lines of later boxes. A drag
 * pushes a single step, armed by StartMove and spent on the first real movement.
 */
#include "uPendingEdits.h"

#include <algorithm>
#include <cmath>

namespace {

TPointF Shifted(TPointF p, TPageDelta d) {
  return TPointF{static_cast<float>(p.X + d.DX), static_cast<float>(p.Y + d.DY)};
}

TRectF ShiftedRect(const TRectF &r, TPageDelta d) {
  return TRectF{static_cast<float>(r.Left + d.DX), static_cast<float>(r.Top + d.DY),
                static_cast<float>(r.Right + d.DX), static_cast<float>(r.Bottom + d.DY)};
}

bool IsZero(TPageDelta d) { return d.DX == 0 && d.DY == 0; }

// Finds the topmost (last) element on the page whose test accepts the point.
template <class T, class Test>
int TopmostAt(const QList<T> &list, int page, Test test) {
  // Walks from the end, so the element appended last wins. Returns -1 when nothing on the page
  // accepts the point.
  for (int i = static_cast<int>(list.size()) - 1; i >= 0; --i)
    if (list[i].PageIndex == page && test(list[i])) return i;
  return -1;
}

}  // namespace

TRectF NormalizedRect(TPointF a, TPointF b) {
  return TRectF{std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)};
}

bool RectContains(const TRectF &rect, TPointF point) {
  // Normalizes first, so corners stored in either order still test correctly. Points on the edges
  // count as inside.
  const TRectF r = NormalizedRect(TPointF{rect.Left, rect.Top}, TPointF{rect.Right, rect.Bottom});
  return point.X >= r.Left && point.X <= r.Right && point.Y >= r.Top && point.Y <= r.Bottom;
}

QList<TOutlineEntry> OutlineEntries(const QList<TViewerBookmark> &bookmarks) {
  QList<TOutlineEntry> entries;
  for (const TViewerBookmark &mark : bookmarks) {
    // Copies the outline fields. Spot's Left and Top are replaced only when the destination view
    // has them, otherwise they keep the bookmark's own values. Zoom is always taken.
    TOutlineEntry entry = mark;
    if (mark.View.HasLeft) entry.Spot.Left = mark.View.Left;
    if (mark.View.HasTop) entry.Spot.Top = mark.View.Top;
    entry.Spot.Zoom = mark.View.Zoom;
    entries << entry;
  }
  return entries;
}

// ---- Flags ------------------------------------------------------------------

bool TPendingEdits::HasPendingEdits() const {
  // FormDirty counts as a pending edit although no list holds it. Blocks or Bookmarks alone do not
  // count.
  return !Items.isEmpty() || !Shapes.isEmpty() || !Stamps.isEmpty() || !Redacts.isEmpty() || FormDirty;
}

bool TPendingEdits::IsDirty(const TPageList &pages) const {
  // A page list that has a proposed file makes the document dirty even with no edit at all.
  return Dirty || (HasPendingEdits() && !SavedAll) || !pages.ProposedFile().isEmpty();
}

// ---- Undo -------------------------------------------------------------------

TViewerStep TPendingEdits::MakeStep(const TPageList &pages, int index) const {
  // *this is sliced to its TEditLists base, so the step keeps only the lists, not the selections,
  // flags or undo stack.
  return TViewerStep{pages.Snapshot(), *this, index, Dirty, SavedAll};
}

void TPendingEdits::PushUndo(const TPageList &pages, int index) {
  // Appends, then trims from the oldest end. With kMaxUndo 20, the 21st push drops the first step.
  FUndo.append(MakeStep(pages, index));
  // Any new step means the state no longer matches what a save wrote.
  SavedAll = false;
  while (FUndo.size() > kMaxUndo) FUndo.removeFirst();
}

void TPendingEdits::MarkStepsUnsaved() {
  for (TViewerStep &step : FUndo) {
    step.Dirty = true;
    step.SavedAll = false;
  }
}

bool TPendingEdits::UndoRefersTo(const QString &file) const {
  for (const TViewerStep &step : FUndo)
    for (const TPageRef &ref : step.Pages)
      if (SameSourceFile(ref.SourceFile, file)) return true;
  return false;
}

void TPendingEdits::RepointUndo(const QString &oldFile, const QString &newFile) {
  for (TViewerStep &step : FUndo)
    for (TPageRef &ref : step.Pages)
      if (SameSourceFile(ref.SourceFile, oldFile)) ref.SourceFile = newFile;
}

void TPendingEdits::RestoreEdits(const TViewerStep &step) {
  const QList<TViewerBookmark> bookmarks = Bookmarks;  // a save does not change them
  // Only the TEditLists base is assigned. Selections are cleared below because their indices point
  // into the lists just replaced.
  static_cast<TEditLists &>(*this) = step.Lists;
  Bookmarks = bookmarks;
  SelBlocks.clear();
  SelShape = SelRedact = StampEdit = EditBlock = -1;
}

bool TPendingEdits::Undo(TPageList &pages, int &index) {
  if (FUndo.isEmpty()) return false;
  // takeLast removes the step, so a second Undo goes one step further back.
  const TViewerStep step = FUndo.takeLast();
  FormDirty = false;
  pages.Restore(step.Pages);
  RestoreEdits(step);
  // RestoreEdits keeps the current bookmarks, so Undo puts the step's bookmarks back explicitly
  // and marks them changed.
  Bookmarks = step.Lists.Bookmarks;
  BmDirty = true;
  Dirty = step.Dirty;
  SavedAll = step.SavedAll;
  // Example: step.Index 7 with 5 pages gives 4. With an empty list, max(0, -1) keeps the range at
  // 0..0, so index becomes 0.
  index = std::clamp(step.Index, 0, std::max(0, pages.Count() - 1));
  // Drops pending move and nudge state, so the next drag or arrow key starts a fresh undo step.
  FMoveUndoPending = false;
  FHasNudged = false;
  return true;
}

void TPendingEdits::MarkFormDirty(const TPageList &pages, int index) {
  // Only the first change since FormDirty was last cleared pushes a step. Later form edits fold
  // into it.
  if (!FormDirty) PushUndo(pages, index);
  FormDirty = true;
  Dirty = true;
}

// Assigning a default object also empties FUndo and the private move and nudge state.
void TPendingEdits::Reset() { *this = TPendingEdits(); }

// ---- Hit tests ----------------------------------------------------------------

int TPendingEdits::BlockAt(int page, TPointF point) const {
  return TopmostAt(Blocks, page, [&](const TTextBlock &b) { return RectContains(NormalizedRect(b.P1, b.P2), point); });
}

int TPendingEdits::ShapeAt(int page, TPointF point, double tolerance) const {
  return TopmostAt(Shapes, page, [&](const TPdfShapeItem &s) { return ShapeHit(s, point, tolerance); });
}

int TPendingEdits::StampAt(int page, TPointF point) const {
  return TopmostAt(Stamps, page, [&](const TPdfStampItem &s) { return RectContains(s.Rect, point); });
}

int TPendingEdits::RedactAt(int page, TPointF point) const {
  return TopmostAt(Redacts, page, [&](const TPdfRedactItem &r) { return RectContains(r.Rect, point); });
}

// ---- Text boxes -----------------------------------------------------------------

bool TPendingEdits::PressBlock(int block, bool toggle) {
  if (block < 0 || block >= Blocks.size()) return false;
  if (toggle && SelBlocks.contains(block)) {
    SelBlocks.removeAll(block);
    return false;
  }
  // Pressing an already selected box without toggle keeps the whole selection, so DragBlocks then
  // moves the group.
  if (!toggle && !SelBlocks.contains(block)) SelBlocks.clear();
  // Removing and then appending moves the box to the end as the primary selection without listing
  // it twice.
  SelBlocks.removeAll(block);
  SelBlocks.append(block);
  return true;
}

void TPendingEdits::MoveBlock(int block, TPageDelta delta) {
  // No bounds check here; both callers check the index first. Lines follow their box by number,
  // block + 1.
  TTextBlock &b = Blocks[block];
  b.P1 = Shifted(b.P1, delta);
  b.P2 = Shifted(b.P2, delta);
  for (TPdfTextItem &item : Items)
    if (item.Block == block + 1) {
      item.X += delta.DX;
      item.Y += delta.DY;
    }
}

void TPendingEdits::PushMoveUndoOnce(const TPageList &pages, int index) {
  // Only the first call after StartMove pushes. Later movements of the same drag share that step.
  if (!FMoveUndoPending) return;
  FMoveUndoPending = false;
  PushUndo(pages, index);
}

void TPendingEdits::DragBlocks(const TPageList &pages, int index, TPageDelta delta) {
  // A zero delta returns before the push, so a press without movement leaves no undo step.
  if (SelBlocks.isEmpty() || IsZero(delta)) return;
  PushMoveUndoOnce(pages, index);
  for (int block : SelBlocks)
    if (block >= 0 && block < Blocks.size()) MoveBlock(block, delta);
}

void TPendingEdits::DragShape(const TPageList &pages, int index, TPageDelta delta) {
  if (SelShape < 0 || SelShape >= Shapes.size() || IsZero(delta)) return;
  PushMoveUndoOnce(pages, index);
  for (TPointF &p : Shapes[SelShape].Points) p = Shifted(p, delta);
  Dirty = true;
}

void TPendingEdits::DragStamp(const TPageList &pages, int index, TPageDelta delta) {
  if (StampEdit < 0 || StampEdit >= Stamps.size() || IsZero(delta)) return;
  PushMoveUndoOnce(pages, index);
  Stamps[StampEdit].Rect = ShiftedRect(Stamps[StampEdit].Rect, delta);
  Dirty = true;
}

bool TPendingEdits::Nudge(const TPageList &pages, int index, TPageDelta delta, std::int64_t nowMs) {
  if (SelBlocks.isEmpty()) return false;
  // The gap is measured from the previous nudge. Example: nudges at 0, 600 and 1500 ms make one
  // step (the gaps are 600 and 900), while a nudge at 2600 pushes a new step (the gap is 1100).
  if (!FHasNudged || nowMs - FLastNudge > kNudgeBurstMs) PushUndo(pages, index);
  FHasNudged = true;
  FLastNudge = nowMs;
  for (int block : SelBlocks)
    if (block >= 0 && block < Blocks.size()) MoveBlock(block, delta);
  return true;
}

int TPendingEdits::AddTextBlock(const TPageList &pages, int index, const TTextBlock &block,
                                QList<TPdfTextItem> lines) {
  if (lines.isEmpty()) return -1;
  PushUndo(pages, index);
  Blocks.append(block);
  // The number is the new size, which is index + 1. Example: with two boxes, the new one gets
  // index 2 and its lines get Block 3.
  const int number = static_cast<int>(Blocks.size());
  for (TPdfTextItem &line : lines) line.Block = number;
  Items.append(lines);
  SelBlocks = {number - 1};
  Dirty = true;
  return number - 1;
}

void TPendingEdits::ReplaceBlockText(const TPageList &pages, int index, int block, const QString &rtf,
                                     QList<TPdfTextItem> lines) {
  if (block < 0 || block >= Blocks.size()) return;
  // Unchanged rich text pushes no step, but the lines are still replaced.
  if (rtf != Blocks[block].Rtf) PushUndo(pages, index);
  if (lines.isEmpty()) {
    // Removing the emptied box renumbers the boxes after it, so the selection is cleared.
    RemoveBlock(block);
    SelBlocks.clear();
  } else {
    Items.removeIf([block](const TPdfTextItem &item) { return item.Block == block + 1; });
    Blocks[block].Rtf = rtf;
    for (TPdfTextItem &line : lines) line.Block = block + 1;
    Items.append(lines);
  }
  // Leaves editing, so DrawPendingText shows this box's lines again.
  EditBlock = -1;
  Dirty = true;
}

void TPendingEdits::RemoveBlock(int block) {
  if (block < 0 || block >= Blocks.size()) return;
  const int number = block + 1;
  // Example: removing index 2 (number 3) of five deletes lines numbered 3 and turns 4 and 5 into 3
  // and 4, matching the indices after removeAt.
  Items.removeIf([number](const TPdfTextItem &item) { return item.Block == number; });
  for (TPdfTextItem &item : Items)
    if (item.Block > number) --item.Block;
  Blocks.removeAt(block);
}

QList<TPdfTextItem> TPendingEdits::BlockLines(int block) const {
  QList<TPdfTextItem> lines;
  for (const TPdfTextItem &item : Items)
    if (item.Block == block + 1) lines.append(item);
  return lines;
}

// ---- Delete and duplicate ----------------------------------------------------

bool TPendingEdits::DeleteSelection(const TPageList &pages, int index) {
  // Priority: the redaction area, then the shape, then the boxes. Only one kind is deleted per
  // call.
  if (SelRedact >= 0 && SelRedact < Redacts.size()) {
    PushUndo(pages, index);
    Redacts.removeAt(SelRedact);
    SelRedact = -1;
    return true;
  }
  if (SelShape >= 0 && SelShape < Shapes.size()) {
    PushUndo(pages, index);
    Shapes.removeAt(SelShape);
    SelShape = -1;
    return true;
  }
  if (SelBlocks.isEmpty()) return false;
  PushUndo(pages, index);
  QList<int> chosen = SelBlocks;
  // Removes from the highest index down with duplicates dropped, so each removal's renumbering
  // cannot shift a box still to be removed. Example: {1, 3, 1} becomes {3, 1}.
  std::sort(chosen.begin(), chosen.end(), std::greater<int>());
  chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
  for (int block : chosen) RemoveBlock(block);
  SelBlocks.clear();
  return true;
}

int TPendingEdits::DuplicateBlock(const TPageList &pages, int index, int block, TPageDelta offset) {
  if (block < 0 || block >= Blocks.size()) return -1;
  PushUndo(pages, index);
  TTextBlock copy = Blocks[block];
  copy.P1 = Shifted(copy.P1, offset);
  copy.P2 = Shifted(copy.P2, offset);
  // Lines are read from the original box before the copy is appended. They then take the new
  // number and the same offset as the corners.
  QList<TPdfTextItem> lines = BlockLines(block);
  Blocks.append(copy);
  const int number = static_cast<int>(Blocks.size());
  for (TPdfTextItem &line : lines) {
    line.X += offset.DX;
    line.Y += offset.DY;
    line.Block = number;
  }
  Items.append(lines);
  SelBlocks = {number - 1};
  return number - 1;
}

int TPendingEdits::DuplicateShape(const TPageList &pages, int index, int shape, TPageDelta offset) {
  if (shape < 0 || shape >= Shapes.size()) return -1;
  PushUndo(pages, index);
  TPdfShapeItem copy = Shapes[shape];
  for (TPointF &p : copy.Points) p = Shifted(p, offset);
  Shapes.append(copy);
  SelShape = static_cast<int>(Shapes.size()) - 1;
  return SelShape;
}

int TPendingEdits::DuplicateStamp(const TPageList &pages, int index, int stamp, TPageDelta offset) {
  if (stamp < 0 || stamp >= Stamps.size()) return -1;
  PushUndo(pages, index);
  TPdfStampItem copy = Stamps[stamp];
  copy.Rect = ShiftedRect(copy.Rect, offset);
  Stamps.append(copy);
  return static_cast<int>(Stamps.size()) - 1;
}

void TPendingEdits::SetPageRotation(int page, int rotation) {
  for (TPdfTextItem &item : Items)
    if (item.PageIndex == page) item.Rotation = rotation;
  for (TTextBlock &box : Blocks)
    if (box.PageIndex == page) box.Rotation = rotation;
}

// ---- Commit helpers -----------------------------------------------------------

QList<TPdfRedactItem> TPendingEdits::TakeRedacts(bool white) {
  QList<TPdfRedactItem> taken, kept;
  // Splits in one pass, keeping the order in both parts.
  for (const TPdfRedactItem &r : Redacts) (r.White == white ? taken : kept).append(r);
  Redacts = kept;
  return taken;
}

void TPendingEdits::ClearText() {
  Items.clear();
  Blocks.clear();
  SelBlocks.clear();
  EditBlock = -1;
}

double SegmentDistance(TPointF p, TPointF a, TPointF b) {
  const double dx = double(b.X) - a.X, dy = double(b.Y) - a.Y;
  const double length2 = dx * dx + dy * dy;
  double t = 0;
  // Projects p onto the line a-b and clamps t to [0, 1], so points past an end measure to that
  // end. For a near-zero segment t stays 0 and the distance is to a. Example: a (0,0), b (10,0), p
  // (15,3) gives t 1.5 clamped to 1 and a distance of hypot(5, 3) ≈ 5.83.
  if (length2 >= 1e-18) t = std::clamp(((double(p.X) - a.X) * dx + (double(p.Y) - a.Y) * dy) / length2, 0.0, 1.0);
  return std::hypot(double(p.X) - (a.X + t * dx), double(p.Y) - (a.Y + t * dy));
}

bool ShapeHit(const TPdfShapeItem &shape, TPointF point, double tolerance) {
  if (shape.Points.size() < 2) return false;
  // A thick shape widens the hit: line width 4 with tolerance 2 accepts points up to 4 away.
  const double t = std::max(tolerance, shape.LineWidth);
  const TPointF a = shape.Points[0], b = shape.Points[1];
  switch (shape.Kind) {
    case skRect:
    case skEllipse: {
      // Rectangles and ellipses are hit anywhere inside their box widened by t, not only on the
      // outline.
      const TRectF r = NormalizedRect(a, b);
      return point.X >= r.Left - t && point.X <= r.Right + t && point.Y >= r.Top - t && point.Y <= r.Bottom + t;
    }
    case skLine:
    case skArrow: return SegmentDistance(point, a, b) <= t;
    case skPencil:
      // A pencil stroke is hit near any of its consecutive segments.
      for (qsizetype i = 1; i < shape.Points.size(); ++i)
        if (SegmentDistance(point, shape.Points[i - 1], shape.Points[i]) <= t) return true;
      return false;
  }
  // Any kind not listed returns no hit.
  return false;
}
