/*
 * The pending edits of the viewer are exercised here: text boxes with their lines, shapes, image
 * stamps and redaction areas. Between them these tests cover undo steps, dirty flags, selection,
 * hit tests, moves, deletion and duplication. Small builders make a text line, a box with fixed
 * rich text, a one-file page list, and four boxes side by side. Texts turns each line into
 * text:block, so renumbering after an edit can be compared as one list. Changes are passed a
 * TPageList because an undo step also restores that list's pages.
 */
#include "uPendingEdits.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The page defaults to 0; only X, Y, the text and the page are set.
TPdfTextItem Line(const QString &text, double x, double y, int page = 0) {
  TPdfTextItem item;
  item.PageIndex = page;
  item.X = x;
  item.Y = y;
  item.Text = text;
  return item;
}

// The corners are kept in the order given, unsorted. The rich text is always "rtf", which the
// same-content edit case depends on.
TTextBlock Box(float x1, float y1, float x2, float y2, int page = 0) {
  TTextBlock b;
  b.PageIndex = page;
  b.P1 = TPointF{x1, y1};
  b.P2 = TPointF{x2, y2};
  b.Rtf = QStringLiteral("rtf");
  return b;
}

// A list of pageCount pages of one file.
TPageList Pages(int pageCount) {
  TPageList pages;
  pages.AddPages(QStringLiteral("/doc/a.pdf"), pageCount);
  return pages;
}

// Four boxes side by side on page 0, box k (1-based) holding the line "Tk".
void AddFourBoxes(TPendingEdits &e, const TPageList &pages) {
  // Box k spans x 100k..100k + 80 and y 100..140, with its line at (100k, 110). Each call adds one
  // undo step and selects the new box.
  for (int k = 1; k <= 4; ++k)
    e.AddTextBlock(pages, 0, Box(100.f * k, 100, 100.f * k + 80, 140),
                   {Line(QStringLiteral("T%1").arg(k), 100.0 * k, 110)});
}

QStringList Texts(const TPendingEdits &e) {
  QStringList texts;
  // Block numbers are 1-based, so the first box's line reads T1:1.
  for (const TPdfTextItem &item : e.Items) texts << QStringLiteral("%1:%2").arg(item.Text).arg(item.Block);
  return texts;
}

}  // namespace

// ---- Undo ---------------------------------------------------------------------

TEST(PendingEditsUndo, KeepsOnlyTheLastTwentySteps) {
  TPageList pages = Pages(3);
  TPendingEdits e;
  for (int i = 0; i < 25; ++i)
    e.AddTextBlock(pages, 0, Box(0, 0, 10, 10), {Line(QString::number(i), 1, 1)});
  // Twenty-five additions leave only kMaxUndo (20) steps. Twenty undos remove the last twenty
  // boxes, and the first five stay for good.
  EXPECT_EQ(e.UndoCount(), TPendingEdits::kMaxUndo);
  int index = 0;
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(e.Undo(pages, index));
  // The oldest five changes could not be undone.
  EXPECT_EQ(e.Blocks.size(), 5);
  EXPECT_EQ(e.Items.size(), 5);
  EXPECT_FALSE(e.Undo(pages, index));
  EXPECT_EQ(e.Blocks.size(), 5);
}

// The step pushed with five pages, index 4 and a clean state brings all of these back: the page
// count, the index and the flags. It also sets BmDirty, drops redaction areas and resets SelRedact
// to -1.
TEST(PendingEditsUndo, RestoresThePageListFlagsAndClampsTheIndex) {
  TPageList pages = Pages(5);
  TPendingEdits e;
  e.Dirty = false;
  e.PushUndo(pages, 4);
  pages.DeletePage(4);
  pages.DeletePage(3);
  e.Dirty = true;
  e.FormDirty = true;
  e.SavedAll = true;
  e.Redacts.append(TPdfRedactItem{0, TRectF{1, 1, 5, 5}, false});
  e.SelRedact = 0;

  int index = 2;
  ASSERT_TRUE(e.Undo(pages, index));
  EXPECT_EQ(pages.Count(), 5);
  EXPECT_EQ(index, 4);
  EXPECT_FALSE(e.Dirty);
  EXPECT_FALSE(e.FormDirty);
  EXPECT_FALSE(e.SavedAll);
  EXPECT_TRUE(e.BmDirty);
  EXPECT_TRUE(e.Redacts.isEmpty());
  EXPECT_EQ(e.SelRedact, -1);

  // A step taken with an index beyond a list that later shrank is clamped.
  e.PushUndo(pages, 4);
  TPageList shorter = Pages(2);
  // The newest step holds a 2-page list with index 9. Undo applies that list and clamps the index
  // to its last page, 1.
  e.PushUndo(shorter, 9);
  ASSERT_TRUE(e.Undo(pages, index));
  EXPECT_EQ(index, 1);
}

// While SavedAll is set, the existing text does not count as dirty. Pushing a step clears
// SavedAll.
TEST(PendingEditsUndo, PushingClearsSavedAllAndMakesTheDocumentDirty) {
  TPageList pages = Pages(1);
  TPendingEdits e;
  e.Items.append(Line(QStringLiteral("x"), 1, 1));
  e.SavedAll = true;
  EXPECT_FALSE(e.IsDirty(pages));
  e.PushUndo(pages, 0);
  EXPECT_TRUE(e.IsDirty(pages));
}

// Reading the table: any item, shape, stamp, redaction or form change is pending. SavedAll hides
// the pending edits but not a changed page list. A proposed file name makes the document dirty
// even with nothing pending.
TEST(PendingEditsFlags, DirtyAndPending) {
  struct Case {
    const char *name;
    bool items, shapes, stamps, redacts, form, dirty, savedAll, proposed;
    bool pending, isDirty;
  };
  const std::vector<Case> cases = {
      {"nothing", false, false, false, false, false, false, false, false, false, false},
      {"text", true, false, false, false, false, false, false, false, true, true},
      {"text saved", true, false, false, false, false, false, true, false, true, false},
      {"shape", false, true, false, false, false, false, false, false, true, true},
      {"stamp", false, false, true, false, false, false, false, false, true, true},
      {"redaction", false, false, false, true, false, false, false, false, true, true},
      {"form", false, false, false, false, true, false, false, false, true, true},
      {"list changed", false, false, false, false, false, true, true, false, false, true},
      {"never saved", false, false, false, false, false, false, false, true, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TPageList pages = Pages(1);
    if (c.proposed) pages.SetProposedFile(QStringLiteral("/doc/new.pdf"));
    TPendingEdits e;
    if (c.items) e.Items.append(Line(QStringLiteral("x"), 1, 1));
    if (c.shapes) e.Shapes.append(TPdfShapeItem{});
    if (c.stamps) e.Stamps.append(TPdfStampItem{});
    if (c.redacts) e.Redacts.append(TPdfRedactItem{});
    e.FormDirty = c.form;
    e.Dirty = c.dirty;
    e.SavedAll = c.savedAll;
    EXPECT_EQ(e.HasPendingEdits(), c.pending);
    EXPECT_EQ(e.IsDirty(pages), c.isDirty);
  }
}

// The second call finds the form already dirty and pushes no further step.
TEST(PendingEditsFlags, OnlyTheFirstFormChangePushesAStep) {
  TPageList pages = Pages(1);
  TPendingEdits e;
  e.MarkFormDirty(pages, 0);
  e.MarkFormDirty(pages, 0);
  EXPECT_EQ(e.UndoCount(), 1);
  EXPECT_TRUE(e.FormDirty);
  EXPECT_TRUE(e.Dirty);
}

// ---- Selection and moving --------------------------------------------------------

TEST(PendingEditsSelection, PressOnABox) {
  struct Case {
    const char *name;
    QList<int> before;
    int box;
    bool toggle;
    bool moves;
    QList<int> after;
  };
  const std::vector<Case> cases = {
      {"plain press on an unselected box replaces the selection", {0, 1}, 2, false, true, {2}},
      {"plain press on a selected box makes it primary", {0, 1}, 0, false, true, {1, 0}},
      {"shift press on an unselected box adds it", {0}, 2, true, true, {0, 2}},
      {"shift press on a selected box removes it without a move", {0, 1, 2}, 1, true, false, {0, 2}},
      {"a press on no box changes nothing", {0}, 7, false, false, {0}},
  };
  TPageList pages = Pages(1);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TPendingEdits e;
    AddFourBoxes(e, pages);
    e.SelBlocks = c.before;
    EXPECT_EQ(e.PressBlock(c.box, c.toggle), c.moves);
    EXPECT_EQ(e.SelBlocks, c.after);
  }
}

// Point (60, 30) lies in both box 0 and the reversed box 1 (50..90 by 20..40). The later box wins.
// The same point on page 1 finds only the box placed there.
TEST(PendingEditsSelection, HitTestsFindTheTopmostObjectOnThePage) {
  TPendingEdits e;
  TPageList pages = Pages(2);
  e.AddTextBlock(pages, 0, Box(10, 10, 100, 50), {Line(QStringLiteral("a"), 10, 20)});
  e.AddTextBlock(pages, 0, Box(90, 40, 50, 20), {Line(QStringLiteral("b"), 50, 30)});  // corners reversed
  e.AddTextBlock(pages, 0, Box(10, 10, 100, 50, 1), {Line(QStringLiteral("c"), 10, 20, 1)});
  EXPECT_EQ(e.BlockAt(0, TPointF{60, 30}), 1);
  EXPECT_EQ(e.BlockAt(0, TPointF{20, 15}), 0);
  EXPECT_EQ(e.BlockAt(1, TPointF{60, 30}), 2);
  EXPECT_EQ(e.BlockAt(0, TPointF{200, 30}), -1);

  TPdfShapeItem line;
  line.Kind = skLine;
  line.Points = {TPointF{0, 0}, TPointF{100, 0}};
  e.Shapes.append(line);
  // The third argument is the hit tolerance. With it a point 2 units off the line hits and one 10
  // units off misses.
  EXPECT_EQ(e.ShapeAt(0, TPointF{50, 2}, 3), 0);
  EXPECT_EQ(e.ShapeAt(0, TPointF{50, 10}, 3), -1);
  EXPECT_EQ(e.ShapeAt(1, TPointF{50, 0}, 3), -1);

  e.Stamps.append(TPdfStampItem{1, QStringLiteral("x.png"), TRectF{0, 0, 50, 50}});
  e.Redacts.append(TPdfRedactItem{0, TRectF{50, 50, 0, 0}, true});
  EXPECT_EQ(e.StampAt(1, TPointF{25, 25}), 0);
  EXPECT_EQ(e.StampAt(0, TPointF{25, 25}), -1);
  // A redaction area with reversed corners still contains (25, 25).
  EXPECT_EQ(e.RedactAt(0, TPointF{25, 25}), 0);
}

// A zero drag changes nothing and adds no step. The two drags of (5, -3) add up to (10, -6) but
// make one step between StartMove and EndMove. Box 0 goes 100 to 110 in x and 140 to 134 at the
// bottom, and its line moves with it to (110, 104).
TEST(PendingEditsMoving, ADragMovesEverySelectedBoxWithItsLinesAsOneStep) {
  TPageList pages = Pages(1);
  TPendingEdits e;
  AddFourBoxes(e, pages);
  const int stepsBefore = e.UndoCount();
  e.SelBlocks = {0, 2};
  e.StartMove();
  e.DragBlocks(pages, 0, TPageDelta{0, 0});
  EXPECT_EQ(e.UndoCount(), stepsBefore) << "a zero movement is no change";
  e.DragBlocks(pages, 0, TPageDelta{5, -3});
  e.DragBlocks(pages, 0, TPageDelta{5, -3});
  e.EndMove();
  EXPECT_EQ(e.UndoCount(), stepsBefore + 1);
  EXPECT_FLOAT_EQ(e.Blocks[0].P1.X, 110);
  EXPECT_FLOAT_EQ(e.Blocks[0].P2.Y, 134);
  EXPECT_FLOAT_EQ(e.Blocks[2].P1.X, 310);
  EXPECT_FLOAT_EQ(e.Blocks[1].P1.X, 200) << "an unselected box stays";
  EXPECT_DOUBLE_EQ(e.Items[0].X, 110);
  EXPECT_DOUBLE_EQ(e.Items[0].Y, 104);
  EXPECT_DOUBLE_EQ(e.Items[1].X, 200);
  EXPECT_DOUBLE_EQ(e.Items[2].X, 310);

  int index = 0;
  ASSERT_TRUE(e.Undo(pages, index));
  EXPECT_DOUBLE_EQ(e.Items[0].X, 100);
}

// Each StartMove followed by a drag already pushes a step and marks the document dirty, without an
// EndMove. The shape point (10, 10) becomes (12, 13). The stamp's Right goes 10 to 9 and its Top 0
// to 1.
TEST(PendingEditsMoving, ShapesAndImagesMoveAndMarkTheDocumentChanged) {
  TPageList pages = Pages(1);
  TPendingEdits e;
  TPdfShapeItem rect;
  rect.Points = {TPointF{0, 0}, TPointF{10, 10}};
  e.Shapes.append(rect);
  e.Stamps.append(TPdfStampItem{0, QStringLiteral("x.png"), TRectF{0, 0, 10, 10}});
  e.SelShape = 0;
  e.StartMove();
  e.DragShape(pages, 0, TPageDelta{2, 3});
  EXPECT_TRUE(e.Dirty);
  EXPECT_FLOAT_EQ(e.Shapes[0].Points[1].Y, 13);
  e.StampEdit = 0;
  e.StartMove();
  e.DragStamp(pages, 0, TPageDelta{-1, 1});
  EXPECT_FLOAT_EQ(e.Stamps[0].Rect.Right, 9);
  EXPECT_FLOAT_EQ(e.Stamps[0].Rect.Top, 1);
  EXPECT_EQ(e.UndoCount(), 2);
}

// Nudges at most 1000 ms apart join one step: 0 and 1000 make one, 0 and 1001 make two. A key held
// for three seconds at 33 ms repeats is still one step. Each nudge moves box 1, starting at x 200,
// one unit right along with its line.
TEST(PendingEditsMoving, ArrowKeyBurstsAreOneUndoStep) {
  struct Case {
    const char *name;
    std::vector<std::int64_t> times;
    int steps;
  };
  std::vector<std::int64_t> held;  // key repeat every 33 ms for three seconds
  for (std::int64_t t = 0; t <= 3000; t += 33) held.push_back(t);
  const std::vector<Case> cases = {
      {"held for three seconds", held, 1},
      {"two presses 1.5 s apart", {0, 1500}, 2},
      {"exactly one second apart", {0, 1000}, 1},
      {"just over one second apart", {0, 1001}, 2},
      {"three separate presses", {0, 2000, 4000}, 3},
  };
  TPageList pages = Pages(1);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TPendingEdits e;
    AddFourBoxes(e, pages);
    e.ClearUndo();
    e.SelBlocks = {1};
    for (std::int64_t t : c.times) EXPECT_TRUE(e.Nudge(pages, 0, TPageDelta{1, 0}, 10000 + t));
    EXPECT_EQ(e.UndoCount(), c.steps);
    EXPECT_FLOAT_EQ(e.Blocks[1].P1.X, 200 + static_cast<float>(c.times.size()));
    EXPECT_DOUBLE_EQ(e.Items[1].X, 200 + static_cast<double>(c.times.size()));
  }
  TPendingEdits none;
  EXPECT_FALSE(none.Nudge(pages, 0, TPageDelta{1, 0}, 0)) << "no box selected";
  EXPECT_EQ(none.UndoCount(), 0);
}

// ---- Text boxes from the editor ---------------------------------------------------------

TEST(PendingEditsText, ANewBoxNumbersItsLinesAndIsSelected) {
  TPageList pages = Pages(1);
  TPendingEdits e;
  EXPECT_EQ(e.AddTextBlock(pages, 0, Box(0, 0, 1, 1), {}), -1) << "blank text is dropped";
  EXPECT_EQ(e.UndoCount(), 0);
  EXPECT_FALSE(e.Dirty);
  AddFourBoxes(e, pages);
  EXPECT_EQ(Texts(e), QStringList({"T1:1", "T2:2", "T3:3", "T4:4"}));
  EXPECT_EQ(e.SelBlocks, QList<int>{3});
  EXPECT_TRUE(e.Dirty);
}

// ReplaceBlockText always ends the edit. With the same rich text, the box's lines are re-laid at
// the end of Items without a step. New text makes one step and puts its lines at the end under
// block 2. Empty text deletes the box, and later boxes shift down one number.
TEST(PendingEditsText, EditingAnExistingBox) {
  struct Case {
    const char *name;
    QString rtf;
    QStringList lines;
    int steps;
    QStringList texts;
    int boxes;
  };
  const std::vector<Case> cases = {
      {"same content: lines re-laid without a step", "rtf", {"T2"}, 0, {"T1:1", "T3:3", "T4:4", "T2:2"}, 4},
      {"changed content: one step", "new", {"A", "B"}, 1, {"T1:1", "T3:3", "T4:4", "A:2", "B:2"}, 4},
      {"erased text deletes the box", "", {}, 1, {"T1:1", "T3:2", "T4:3"}, 3},
  };
  TPageList pages = Pages(1);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TPendingEdits e;
    AddFourBoxes(e, pages);
    e.ClearUndo();
    e.EditBlock = 1;
    QList<TPdfTextItem> lines;
    for (const QString &t : c.lines) lines.append(Line(t, 200, 110));
    e.ReplaceBlockText(pages, 0, 1, c.rtf, lines);
    EXPECT_EQ(e.UndoCount(), c.steps);
    EXPECT_EQ(Texts(e), c.texts);
    EXPECT_EQ(e.Blocks.size(), c.boxes);
    EXPECT_EQ(e.EditBlock, -1);
  }
}

// ---- Delete and duplicate -----------------------------------------------------------

TEST(PendingEditsDelete, DeletingBoxesOneAndThreeRenumbersTheRest) {
  TPageList pages = Pages(1);
  TPendingEdits e;
  AddFourBoxes(e, pages);
  e.SelBlocks = {2, 0};
  ASSERT_TRUE(e.DeleteSelection(pages, 0));
  EXPECT_EQ(Texts(e), QStringList({"T2:1", "T4:2"}));
  ASSERT_EQ(e.Blocks.size(), 2);
  EXPECT_FLOAT_EQ(e.Blocks[0].P1.X, 200);
  EXPECT_FLOAT_EQ(e.Blocks[1].P1.X, 400);
  EXPECT_TRUE(e.SelBlocks.isEmpty());
  int index = 0;
  ASSERT_TRUE(e.Undo(pages, index));
  EXPECT_EQ(e.Blocks.size(), 4);
}

// With a redaction area, a shape and a box all selected, each delete removes one kind in that
// order and pushes one step. Once nothing is selected, the call returns false and adds no step.
TEST(PendingEditsDelete, ARedactionAreaGoesFirstThenAShapeThenBoxes) {
  TPageList pages = Pages(1);
  TPendingEdits e;
  AddFourBoxes(e, pages);
  e.Shapes.append(TPdfShapeItem{});
  e.Redacts.append(TPdfRedactItem{});
  e.SelBlocks = {0};
  e.SelShape = 0;
  e.SelRedact = 0;
  e.ClearUndo();

  ASSERT_TRUE(e.DeleteSelection(pages, 0));
  EXPECT_TRUE(e.Redacts.isEmpty());
  EXPECT_EQ(e.Shapes.size(), 1);
  ASSERT_TRUE(e.DeleteSelection(pages, 0));
  EXPECT_TRUE(e.Shapes.isEmpty());
  EXPECT_EQ(e.Blocks.size(), 4);
  ASSERT_TRUE(e.DeleteSelection(pages, 0));
  EXPECT_EQ(e.Blocks.size(), 3);
  EXPECT_FALSE(e.DeleteSelection(pages, 0)) << "nothing selected any more";
  EXPECT_EQ(e.UndoCount(), 3);
}

TEST(PendingEditsDuplicate, CopiesAreShiftedAndSelected) {
  TPageList pages = Pages(1);
  TPendingEdits e;
  AddFourBoxes(e, pages);
  TPdfShapeItem shape;
  shape.Points = {TPointF{0, 0}, TPointF{10, 10}};
  e.Shapes.append(shape);
  e.Stamps.append(TPdfStampItem{0, QStringLiteral("x.png"), TRectF{0, 0, 10, 10}});
  e.ClearUndo();
  // 12 screen pixels right and down on a page turned a quarter: page x
  // down, page y right.
  const TPageDelta offset{-9, 9};

  // Box 1 (x 200..280, y 100..140) is copied shifted by (-9, 9), giving P1.X 191, P2.Y 149 and its
  // line at (191, 119). The copy is appended as index 4 and becomes the only selection.
  EXPECT_EQ(e.DuplicateBlock(pages, 0, 1, offset), 4);
  EXPECT_EQ(e.SelBlocks, QList<int>{4});
  EXPECT_FLOAT_EQ(e.Blocks[4].P1.X, 191);
  EXPECT_FLOAT_EQ(e.Blocks[4].P2.Y, 149);
  ASSERT_EQ(e.BlockLines(4).size(), 1);
  EXPECT_EQ(e.BlockLines(4)[0].Text, QStringLiteral("T2"));
  EXPECT_DOUBLE_EQ(e.BlockLines(4)[0].X, 191);
  EXPECT_DOUBLE_EQ(e.BlockLines(4)[0].Y, 119);

  EXPECT_EQ(e.DuplicateShape(pages, 0, 0, offset), 1);
  EXPECT_EQ(e.SelShape, 1);
  EXPECT_FLOAT_EQ(e.Shapes[1].Points[1].X, 1);
  // The stamp's Bottom moves from 10 to 19. An index past the stamps returns -1 and pushes no
  // step, so there are three steps in all.
  EXPECT_EQ(e.DuplicateStamp(pages, 0, 0, offset), 1);
  EXPECT_FLOAT_EQ(e.Stamps[1].Rect.Bottom, 19);
  EXPECT_EQ(e.DuplicateStamp(pages, 0, 5, offset), -1);
  EXPECT_EQ(e.UndoCount(), 3);
}

// Areas whose flag matches are removed and returned in list order. The others stay, and a second
// call finds none left.
TEST(PendingEditsCommit, RedactionAreasAreTakenByColour) {
  TPendingEdits e;
  e.Redacts = {TPdfRedactItem{0, {}, true}, TPdfRedactItem{1, {}, false}, TPdfRedactItem{2, {}, true}};
  const QList<TPdfRedactItem> white = e.TakeRedacts(true);
  ASSERT_EQ(white.size(), 2);
  EXPECT_EQ(white[1].PageIndex, 2);
  ASSERT_EQ(e.Redacts.size(), 1);
  EXPECT_EQ(e.Redacts[0].PageIndex, 1);
  EXPECT_TRUE(e.TakeRedacts(true).isEmpty());
}

// Only items and blocks whose page index is 1 take the new rotation.
TEST(PendingEditsText, TurningAPageTurnsOnlyItsText) {
  TPageList pages = Pages(2);
  TPendingEdits e;
  e.AddTextBlock(pages, 0, Box(0, 0, 10, 10, 0), {Line(QStringLiteral("a"), 1, 1, 0)});
  e.AddTextBlock(pages, 0, Box(0, 0, 10, 10, 1), {Line(QStringLiteral("b"), 1, 1, 1)});
  e.SetPageRotation(1, 90);
  EXPECT_EQ(e.Items[0].Rotation, 0);
  EXPECT_EQ(e.Blocks[0].Rotation, 0);
  EXPECT_EQ(e.Items[1].Rotation, 90);
  EXPECT_EQ(e.Blocks[1].Rotation, 90);
}
