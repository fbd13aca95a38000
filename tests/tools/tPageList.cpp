/*
 * Unit tests of the page list and of split planning: edits and the edited flag, rotation kept
 * within one turn, selection, moves, snapshots and source file bookkeeping. They also cover the
 * qpdf argument list built from the list, page range parsing, file name cleaning and the split
 * plan of each mode. Some out-of-range calls are expected to throw EArgumentError, while
 * DeletePage past the end is expected to do nothing.
 */
#include "uPageList.h"

#include "uErrors.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Inserting into an empty list is not an edit, even at position 5, which adds at the end; a count
// of 0 adds nothing. Inserting b at 1 splits a into a0, b0, b1, a1, and mid(3) reduces each path
// to file name plus source index.
TEST(PageList, InsertingMarksEditedOnlyWhenTheListWasNotEmpty) {
  TPageList list;
  list.InsertPages(5, "/d/a.pdf", 2);
  EXPECT_FALSE(list.Edited());
  list.InsertPages(0, "/d/a.pdf", 0);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_FALSE(list.Edited());
  list.InsertPages(1, "/d/b.pdf", 2);
  EXPECT_TRUE(list.Edited());
  QStringList order;
  for (int i = 0; i < list.Count(); ++i)
    order << list.Items(i).SourceFile.mid(3) + QString::number(list.Items(i).SourceIndex);
  EXPECT_EQ(order, QStringList({"a.pdf0", "b.pdf0", "b.pdf1", "a.pdf1"}));
  // -1 appends, making c the fifth item; index 5 is then one past the end and throws.
  list.InsertPages(-1, "/d/c.pdf", 1);
  EXPECT_EQ(list.Items(4).SourceFile, "/d/c.pdf");
  EXPECT_THROW(list.Items(5), EArgumentError);
}

// Turns add up modulo 360 into 0 to 270: -90 gives 270, -450 also gives 270, 180+270=450 gives 90,
// and 810 gives 90.
TEST(PageList, RotationStaysInOneTurn) {
  const struct {
    QList<int> Turns;
    int Expected;
  } cases[] = {{{-90}, 270}, {{90, 90, 90, 90}, 0}, {{180, 270}, 90}, {{-450}, 270}, {{720 + 90}, 90}};
  for (const auto &c : cases) {
    TPageList list;
    list.AddPages("/d/a.pdf", 1);
    for (int t : c.Turns) list.RotatePage(0, t);
    EXPECT_EQ(list.Items(0).Rotation, c.Expected);
  }
}

// Selecting alone marks nothing; RotateSelected turns only items 1 and 3. Deleting them leaves a0,
// a2, a4, so item 1 is source page 2. The deleted pages take the selection with them, so a second
// DeleteSelected removes and marks nothing.
TEST(PageList, SelectionDrivesRotateAndDeleteWithoutMarkingByItself) {
  TPageList list;
  list.AddPages("/d/a.pdf", 5);
  list.SetSelected(1, true);
  list.SetSelected(3, true);
  EXPECT_FALSE(list.Edited());
  EXPECT_EQ(list.SelectedCount(), 2);
  list.RotateSelected(90);
  EXPECT_EQ(list.Items(1).Rotation, 90);
  EXPECT_EQ(list.Items(2).Rotation, 0);
  list.SetEdited(false);
  list.DeleteSelected();
  EXPECT_TRUE(list.Edited());
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Items(1).SourceIndex, 2);
  list.SetEdited(false);
  list.DeleteSelected();  // nothing selected any more
  EXPECT_FALSE(list.Edited());
  list.SelectAll();
  EXPECT_EQ(list.SelectedCount(), 3);
  list.ClearSelection();
  EXPECT_EQ(list.SelectedCount(), 0);
  // Deleting index 7 of three pages is ignored and is not an edit.
  list.DeletePage(7);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_FALSE(list.Edited());
}

// Move takes a page out and puts it at the target, shifting the pages between: 0 to 3 in 0,1,2,3
// gives 1,2,3,0. A move onto itself changes nothing and stays unedited.
TEST(PageList, MoveShiftsThePagesBetween) {
  const struct {
    int From, To;
    QList<int> Expected;
  } cases[] = {{0, 3, {1, 2, 3, 0}}, {3, 0, {3, 0, 1, 2}}, {1, 2, {0, 2, 1, 3}}, {2, 2, {0, 1, 2, 3}}};
  for (const auto &c : cases) {
    TPageList list;
    list.AddPages("/d/a.pdf", 4);
    list.SetEdited(false);
    list.Move(c.From, c.To);
    QList<int> order;
    for (int i = 0; i < list.Count(); ++i) order << list.Items(i).SourceIndex;
    EXPECT_EQ(order, c.Expected);
    EXPECT_EQ(list.Edited(), c.From != c.To);
  }
  TPageList list;
  list.AddPages("/d/a.pdf", 2);
  // With two pages, 2 is not a valid target, and -1 is not a valid index for selection.
  EXPECT_THROW(list.Move(0, 2), EArgumentError);
  EXPECT_THROW(list.SetSelected(-1, true), EArgumentError);
}

// A snapshot is a separate value: the later rotation and deletion leave it at three unrotated
// pages. Restoring it brings them back and counts as an edit.
TEST(PageList, SnapshotsAreIndependentAndRestoreKeepsEdited) {
  TPageList list;
  list.AddPages("/d/a.pdf", 3);
  const TPageSnapshot before = list.Snapshot();
  list.RotatePage(0, 90);
  list.DeletePage(2);
  EXPECT_EQ(before.size(), 3);
  EXPECT_EQ(before[0].Rotation, 0);
  list.Restore(before);
  EXPECT_TRUE(list.Edited());
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Items(0).Rotation, 0);
}

// Paths compare case-sensitively, so B.pdf and b.pdf are two files; the second a.pdf adds no
// entry, so files stay in order of first appearance. Repoint renames every a.pdf entry in place.
TEST(PageList, SourceFilesAndRepointTellFilesApartByExactPath) {
  TPageList list;
  list.AddPages("/d/a.pdf", 2);
  list.AddPages("/d/B.pdf", 1);
  list.AddPages("/d/a.pdf", 1);
  list.AddPages("/d/b.pdf", 1);
  EXPECT_EQ(list.SourceFiles(), QStringList({"/d/a.pdf", "/d/B.pdf", "/d/b.pdf"}));
  list.Repoint("/d/a.pdf", "/t/copy.pdf");
  EXPECT_EQ(list.SourceFiles(), QStringList({"/t/copy.pdf", "/d/B.pdf", "/d/b.pdf"}));
}

// Deleting page 4 and inserting b at 3 gives a1 a2 a3 b1 a5. Consecutive ascending pages of one
// file merge into one range (1-3), and a change of file starts a new one. --rotate names output
// positions (b1 at 4), not source pages. The first file becomes the primary input, decrypted and
// with restrictions removed.
TEST(PageList, BuildArgsGroupsAscendingRunsAndRotatesByOutputPosition) {
  TPageList list;  // a1 a2 a3 b1(90) a5
  list.AddPages("/d/a.pdf", 5);
  list.DeletePage(3);
  list.InsertPages(3, "/d/b.pdf", 1);
  list.RotatePage(3, 90);
  const QString out = "/t/out.pdf";
  const QStringList primaryA{"/d/a.pdf", "--decrypt", "--remove-restrictions"};
  EXPECT_EQ(list.BuildArgs(out, false), primaryA + QStringList({"--rotate=+90:4", "--pages", "/d/a.pdf", "1-3",
                                                                "/d/b.pdf", "1", "/d/a.pdf", "5", "--", out}));
  // The first file of the taken pages is the primary input, also when it is not the list's first.
  list.SetSelected(3, true);
  list.SetSelected(4, true);
  // Only the selected b1 and a5 are taken: b becomes primary, and b1's rotation moves to output
  // position 1.
  EXPECT_EQ(list.BuildArgs(out, true),
            QStringList({"/d/b.pdf", "--decrypt", "--remove-restrictions", "--rotate=+90:1", "--pages", "/d/b.pdf",
                         "1", "/d/a.pdf", "5", "--", out}));

  TPageList reversed;
  reversed.AddPages("/d/a.pdf", 3);
  reversed.Move(2, 0);
  reversed.Move(2, 1);
  // Descending pages do not merge: 3, 2, 1 stay three single-page ranges. With nothing selected, a
  // selection-only build gives an empty list.
  EXPECT_EQ(reversed.BuildArgs(out, false),
            primaryA + QStringList({"--pages", "/d/a.pdf", "3", "/d/a.pdf", "2", "/d/a.pdf", "1", "--", out}));
  EXPECT_TRUE(reversed.BuildArgs(out, true).isEmpty());

  reversed.RotatePage(0, 270);
  reversed.RotatePage(1, 180);
  reversed.RotatePage(2, 270);
  reversed.SetSelected(0, true);
  reversed.SetSelected(2, true);
  // Selected positions 0 and 2 both have 270 and become outputs 1 and 2, so one --rotate lists
  // both. In the whole list, the 180 group at index 3 comes before the 270 group at index 4, even
  // though a 270 page is first.
  EXPECT_EQ(reversed.BuildArgs(out, true),
            primaryA + QStringList({"--rotate=+270:1,2", "--pages", "/d/a.pdf", "3", "/d/a.pdf", "1", "--", out}));
  EXPECT_EQ(reversed.BuildArgs(out, false)[3], "--rotate=+180:2");
  EXPECT_EQ(reversed.BuildArgs(out, false)[4], "--rotate=+270:1,3");
}

// Text is 1-based and gives 0-based pages in written order with repeats kept; a reversed range
// counts down ("5-3" gives 4, 3, 2). Any bad piece refuses the whole text. pages is overwritten in
// every case, so refused text leaves it empty rather than holding the 42 put in first.
TEST(PageRanges, ParsesListsAndRangesOrRefusesTheWholeText) {
  const struct {
    QString Text;
    int Count;
    bool Ok;
    QList<int> Pages;
  } cases[] = {
      {"1-3, 5, 8", 10, true, {0, 1, 2, 4, 7}},
      {"5-3", 10, true, {4, 3, 2}},
      {" 2 , 2,1 ", 3, true, {1, 1, 0}},
      {"4 - 4", 4, true, {3}},
      {"1-", 10, false, {}},
      {"-3", 10, false, {}},
      {"0", 10, false, {}},
      {"11", 10, false, {}},
      {"1--2", 10, false, {}},
      {"1-2-3", 10, false, {}},
      {"a", 10, false, {}},
      {"1,,2", 10, false, {}},
      {"1,", 10, false, {}},
      {"", 10, false, {}},
      {"   ", 10, false, {}},
      {"1.5", 10, false, {}},
      {"99999999999", 10, false, {}},
      {"2-9", 8, false, {}},
  };
  for (const auto &c : cases) {
    QList<int> pages{42};
    EXPECT_EQ(ParsePageRanges(c.Text, c.Count, pages), c.Ok) << c.Text.toStdString();
    // As vectors: Qt 6.4 compares two empty QList<int> with memcmp(nullptr).
    EXPECT_EQ(std::vector<int>(pages.cbegin(), pages.cend()), std::vector<int>(c.Pages.cbegin(), c.Pages.cend()))
        << c.Text.toStdString();
  }
}

TEST(SplitNames, SanitizeAndNumber) {
  const struct {
    QString In, Out;
  } names[] = {
      {"a/b: c?", "ab c"},        {"  Kapitola 1...  ", "Kapitola 1"}, {"x<>\"\\|*\ty", "xy"},
      {QString(70, u'ž'), QString(60, u'ž')}, {QString(59, u'a') + "  b", QString(59, u'a')}, {"...", ""},
  };
  for (const auto &n : names) EXPECT_EQ(SanitizeFileName(n.In), n.Out) << n.In.toStdString();
  // Part numbers are padded to two digits and widen past 99; a title follows after a dash.
  EXPECT_EQ(SplitPartName("base", 1, {}), "base-01");
  EXPECT_EQ(SplitPartName("base", 100, "End"), "base-100-End");
}

// Expected holds each part as its range and name joined by one space.
struct TPlanCase {
  const char *Label;
  TSplitOptions Options;
  int PageCount;
  QList<TSplitMark> Marks;
  QStringList Expected;  // "range name"
};

QStringList Describe(const QList<TSplitPart> &parts) {
  QStringList out;
  for (const TSplitPart &p : parts) out << p.Range + " " + p.Name;
  return out;
}

// Every N gives N-page parts with a shorter last one (7 by 3 ends 7-7), and nothing when N is 0 or
// not below the page count. Bookmark marks are 1-based starts: they are sorted, 0 and 11 are
// dropped, a duplicate 7 keeps its first title, and pages before the first mark form an untitled
// part. Odd/even uses one-digit numbers and qpdf's z:odd syntax, and gives nothing for one page.
// In ranges mode "13-" runs to the last page, and any bad or too-far piece refuses the whole text.
TEST(PlanSplit, PlansEveryModeAndRefusesMalformedRanges) {
  using enum TSplitMode;
  const TPlanCase cases[] = {
      {"every 4 of 10", {smEveryN, 4, {}}, 10, {}, {"1-4 base-01", "5-8 base-02", "9-10 base-03"}},
      {"every 3 of 7", {smEveryN, 3, {}}, 7, {}, {"1-3 base-01", "4-6 base-02", "7-7 base-03"}},
      {"every n not below count", {smEveryN, 10, {}}, 10, {}, {}},
      {"every 0", {smEveryN, 0, {}}, 10, {}, {}},
      {"one page", {smOddEven, 0, {}}, 1, {}, {}},
      {"bookmarks", {smBookmarks, 0, {}}, 10, {{3, "Intro"}, {7, "End"}},
       {"1-2 base-01", "3-6 base-02-Intro", "7-10 base-03-End"}},
      {"bookmarks normalised", {smBookmarks, 0, {}}, 10, {{7, "b/c"}, {1, "A"}, {0, "x"}, {11, "y"}, {7, "dup"}},
       {"1-6 base-01-A", "7-10 base-02-bc"}},
      {"no usable bookmark", {smBookmarks, 0, {}}, 10, {{12, "x"}}, {}},
      {"odd even", {smOddEven, 0, {}}, 5, {}, {"1-z:odd base-1", "1-z:even base-2"}},
      {"ranges", {smRanges, 0, "1-5, 6-12, 13-"}, 20, {}, {"1-5 base-01", "6-12 base-02", "13-20 base-03"}},
      {"ranges beyond the end", {smRanges, 0, "1-5, 6-12, 13-"}, 10, {}, {}},
      {"ranges with an empty piece", {smRanges, 0, "1-2,,3"}, 10, {}, {}},
      {"ranges garbage", {smRanges, 0, "1-2, x"}, 10, {}, {}},
      {"ranges empty", {smRanges, 0, "  "}, 10, {}, {}},
  };
  for (const TPlanCase &c : cases)
    EXPECT_EQ(Describe(PlanSplit(c.Options, c.PageCount, c.Marks, "base")), c.Expected) << c.Label;
}

// Pages are 0-based and follow the part's order: odd gives 0, 2, 4; "3-1" gives 2, 1, 0; a mark at
// 2 starts the second part at index 1.
TEST(PlanSplit, PartsListTheirPages) {
  const QList<TSplitPart> odd = PlanSplit({TSplitMode::smOddEven, 0, {}}, 5, {}, "b");
  EXPECT_EQ(odd[0].Pages, QList<int>({0, 2, 4}));
  EXPECT_EQ(odd[1].Pages, QList<int>({1, 3}));
  const QList<TSplitPart> ranges = PlanSplit({TSplitMode::smRanges, 0, "3-1, 4-"}, 5, {}, "b");
  EXPECT_EQ(ranges[0].Pages, QList<int>({2, 1, 0}));
  EXPECT_EQ(ranges[1].Pages, QList<int>({3, 4}));
  const QList<TSplitPart> marks = PlanSplit({TSplitMode::smBookmarks, 0, {}}, 4, {{2, "x"}}, "b");
  EXPECT_EQ(marks[0].Pages, QList<int>({0}));
  EXPECT_EQ(marks[1].Pages, QList<int>({1, 2, 3}));
}

// Only level-0 entries with a page become marks, so "sub" and "none" (page -1) are skipped.
// Position is the 1-based page: A on 0 becomes 1 and B on 4 becomes 5.
TEST(PlanSplit, MarksComeFromTopLevelOutlineEntriesWithAPage) {
  struct TEntry {
    QString Title;
    int Level;
    int Page;
  };
  const QList<TSplitMark> marks =
      SplitMarksFromOutline(QList<TEntry>{{"A", 0, 0}, {"sub", 1, 3}, {"none", 0, -1}, {"B", 0, 4}});
  ASSERT_EQ(marks.size(), 2);
  EXPECT_EQ(marks[0].Position, 1);
  EXPECT_EQ(marks[0].Title, "A");
  EXPECT_EQ(marks[1].Position, 5);
}

}  // namespace
