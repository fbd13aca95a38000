#include "OrganizerTestSupport.h"
#include "TestSupport.h"
#include "uPageGrid.h"
#include "uPageList.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace korvane::test;
using namespace PageGridGeometry;

namespace {

TEST(PageGridGeometryTest, ColumnsContentAndDropPosition) {
  EXPECT_EQ(Columns(100), 1);
  EXPECT_EQ(Columns(14 + 4 * 164), 4);
  EXPECT_EQ(ContentHeight(11, 4), 3 * 214 + 14);
  EXPECT_EQ(ContentHeight(0, 4), 14);
  EXPECT_EQ(CellRect(5, 4, 100), QRect(164 + 14, 214 - 100 + 14, 150, 200));
  struct TCase {
    QPoint Point;
    int ScrollY, Expected;
  };
  const TCase cases[] = {
      {{20, 20}, 0, 0},                  // left half of cell 0
      {{14 + 80, 20}, 0, 1},             // right half of cell 0
      {{2 * 164 + 14 + 100, 50}, 0, 3},  // right half of cell 2
      {{3 * 164 + 100, 20}, 0, 4},       // right half of the last column
      {{5000, 20}, 0, 4},                // beyond the last column: clamped to it
      {{20, 214 + 20}, 0, 4},            // second row
      {{20, 20}, 214, 4},                // scrolled by one row
      {{20, 5000}, 0, 11},               // below the end: count
  };
  for (const TCase &c : cases) EXPECT_EQ(DropPosition(c.Point, c.ScrollY, 4, 11), c.Expected) << c.Point.x();
}

// A grid over a list of pages from small generated files, shown offscreen.
struct TGridFixture {
  TPageList Pages;
  std::unique_ptr<TPageGrid> Grid;
  QString Dir;
  explicit TGridFixture(int pageCount, QSize size = QSize(4 * 164 + 14 + 20, 500)) {
    EnsureApp();
    Dir = NewTempDir(QStringLiteral("grid"));
    Pages.AddPages(WritePdf(Dir, QStringLiteral("a.pdf"), pageCount, 300, 400), pageCount);
    Grid = std::make_unique<TPageGrid>();
    Grid->resize(size);
    Grid->SetPages(&Pages);
    Grid->show();
    QApplication::processEvents();
  }
  QWidget *View() const { return Grid->viewport(); }
  QPoint CellCentre(int i) const { return CellRect(i, Grid->Columns(), Grid->ScrollY()).center(); }
  void Send(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons,
            Qt::KeyboardModifiers mods = {}) {
    QMouseEvent event(type, at, View()->mapToGlobal(at), button, buttons, mods);
    QApplication::sendEvent(View(), &event);
  }
  void Press(QPoint at, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = {}) {
    Send(QEvent::MouseButtonPress, at, button, button, mods);
  }
  void Drag(QPoint from, QPoint to) {
    Press(from);
    Send(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
    Send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    Send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
  }
  QList<int> Order() const {
    QList<int> order;
    for (int i = 0; i < Pages.Count(); ++i) order << Pages.Items(i).SourceIndex;
    return order;
  }
  QList<int> Selected() const {
    QList<int> selected;
    for (int i = 0; i < Pages.Count(); ++i)
      if (Pages.Items(i).Selected) selected << i;
    return selected;
  }
};

TEST(PageGridTest, DragReordersAndOwnCellChangesNothing) {
  TGridFixture f(6);
  QSignalSpy ordered(f.Grid.get(), &TPageGrid::OrderChanged);
  // Page 1 onto the right half of the cell at index 2 lands at index 2.
  const QRect target = CellRect(2, f.Grid->Columns(), 0);
  f.Drag(f.CellCentre(0), QPoint(target.left() + 120, target.center().y()));
  EXPECT_EQ(f.Order(), (QList<int>{1, 2, 0, 3, 4, 5}));
  EXPECT_EQ(ordered.count(), 1);
  EXPECT_FALSE(f.Grid->Dragging());

  f.Drag(f.CellCentre(3), f.CellCentre(3) + QPoint(-30, 10));  // onto its own cell
  EXPECT_EQ(f.Order(), (QList<int>{1, 2, 0, 3, 4, 5}));
  EXPECT_EQ(ordered.count(), 1);

  // Dragging the last page to the front.
  f.Drag(f.CellCentre(5), QPoint(20, 30));
  EXPECT_EQ(f.Order(), (QList<int>{5, 1, 2, 0, 3, 4}));
  EXPECT_EQ(ordered.count(), 2);
}

TEST(PageGridTest, SelectionByClickCtrlRightAndBand) {
  TGridFixture f(8);
  QSignalSpy changed(f.Grid.get(), &TPageGrid::SelectionChanged);
  f.Press(f.CellCentre(1));
  f.Send(QEvent::MouseButtonRelease, f.CellCentre(1), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(f.Selected(), (QList<int>{1}));
  f.Press(f.CellCentre(3), Qt::LeftButton, Qt::ControlModifier);
  f.Press(f.CellCentre(4), Qt::LeftButton, Qt::ControlModifier);
  EXPECT_EQ(f.Selected(), (QList<int>{1, 3, 4}));
  f.Press(f.CellCentre(3), Qt::LeftButton, Qt::ControlModifier);  // Ctrl+click deselects
  EXPECT_EQ(f.Selected(), (QList<int>{1, 4}));
  f.Press(f.CellCentre(4), Qt::RightButton);  // keeps the multi-selection
  EXPECT_EQ(f.Selected(), (QList<int>{1, 4}));
  f.Press(f.CellCentre(6), Qt::RightButton);  // an unselected page: only it
  EXPECT_EQ(f.Selected(), (QList<int>{6}));

  // A band from the gap left of the first cell across cells 0 and 1 of both rows.
  const QPoint from(4, 4), to(CellRect(1, 4, 0).left() + 10, CellRect(5, 4, 0).top() + 10);
  f.Press(from);
  EXPECT_TRUE(f.Selected().isEmpty());  // a press outside every cell clears
  f.Send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
  f.Send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(f.Selected(), (QList<int>{0, 1, 4, 5}));
  EXPECT_GE(changed.count(), 7);
}

TEST(PageGridTest, ScrollingByWheelAndKeys) {
  TGridFixture f(40);
  const int bottom = f.Grid->ContentHeight() - f.View()->height();
  QWheelEvent up(QPointF(50, 50), f.View()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120), Qt::NoButton,
                 Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(f.View(), &up);
  EXPECT_EQ(f.Grid->ScrollY(), 0);  // at the top it stays at 0
  QWheelEvent down(QPointF(50, 50), f.View()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -240),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(f.View(), &down);
  EXPECT_EQ(f.Grid->ScrollY(), 120);
  QTest::keyClick(f.Grid.get(), Qt::Key_End);
  EXPECT_EQ(f.Grid->ScrollY(), bottom);
  QTest::keyClick(f.Grid.get(), Qt::Key_PageUp);
  EXPECT_EQ(f.Grid->ScrollY(), bottom - f.View()->height());
  QTest::keyClick(f.Grid.get(), Qt::Key_Home);
  EXPECT_EQ(f.Grid->ScrollY(), 0);
  EXPECT_EQ(f.Grid->verticalScrollBar()->maximum(), bottom);
}

// Fine-step wheels and touchpads: small angle deltas add up to the 60 px
// of a notch, pixel deltas scroll by their pixels, and turning back drops
// what was left.
TEST(PageGridTest, WheelScrollsInProportionToTheTurn) {
  TGridFixture f(40);
  const struct {
    const char *Name;
    QPoint Angle, Pixels;
    int Events, Moved;
  } cases[] = {
      {"one notch", {0, -120}, {}, 1, 60},
      {"eighths of a notch", {0, -15}, {}, 8, 60},
      {"a single eighth", {0, -15}, {}, 1, 7},
      {"thirds of a notch", {0, -40}, {}, 3, 60},
      {"touchpad pixels", {0, -120}, {0, -9}, 5, 45},
      {"back up by pixels", {0, 120}, {0, 30}, 1, -30},
      {"half a notch up", {0, 60}, {}, 2, -60},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    f.Grid->SetScrollY(300);
    for (int i = 0; i < c.Events; ++i) {
      QWheelEvent wheel(QPointF(50, 50), f.View()->mapToGlobal(QPointF(50, 50)), c.Pixels, c.Angle, Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(f.View(), &wheel);
    }
    EXPECT_EQ(f.Grid->ScrollY(), 300 + c.Moved);
  }
}

// Thumbnails are filled in from the event loop, only for visible cells, and
// cached per page and rotation; the cache keeps to its bound.
TEST(PageGridTest, ThumbnailsAreLazyCachedAndBounded) {
  TGridFixture f(200);
  f.Grid->ClearCache();
  const int before = f.Grid->RenderCount();
  f.View()->grab();  // a paint draws the cells and renders nothing itself
  EXPECT_EQ(f.Grid->RenderCount(), before);
  EXPECT_FALSE(f.Grid->VisibleThumbsReady());
  QTRY_VERIFY_WITH_TIMEOUT(f.Grid->VisibleThumbsReady(), 5000);
  const int visible = f.Grid->RenderCount() - before;
  EXPECT_GT(visible, 0);
  EXPECT_LE(visible, 12);  // three rows of four at most in 500 px
  EXPECT_EQ(f.Grid->OpenDocuments(), 1);

  // The thumbnail shows the page: its centre is lighter than black, its
  // size keeps the page's 3:4 shape within 134 x 164.
  const QImage shot = f.View()->grab().toImage();
  const QRect cell = CellRect(0, f.Grid->Columns(), 0);
  EXPECT_EQ(shot.pixelColor(cell.left() + 75, cell.top() + 90), QColor(255, 255, 255));

  f.Pages.RotatePage(0, 90);
  f.Grid->RefreshView();
  QTRY_VERIFY_WITH_TIMEOUT(f.Grid->VisibleThumbsReady(), 5000);
  EXPECT_EQ(f.Grid->RenderCount(), before + visible + 1);  // the rotated page only
  f.Pages.RotatePage(0, -90);
  f.Grid->RefreshView();
  QApplication::processEvents();
  EXPECT_EQ(f.Grid->RenderCount(), before + visible + 1);  // the unrotated one is reused

  const qint64 limit = 4 * 1024 * 1024;  // above the floor of twice the visible cells
  f.Grid->SetCacheLimit(limit);
  for (int y = 0; y <= f.Grid->ContentHeight(); y += 400) {
    f.Grid->SetScrollY(y);
    f.Grid->FillVisibleThumbs();
  }
  EXPECT_LE(f.Grid->CachedBytes(), limit);
  EXPECT_GT(f.Grid->RenderCount(), 150);
}

TEST(PageGridTest, UnreadableSourceLeavesCellsEmpty) {
  EnsureApp();
  const QString dir = NewTempDir();
  const QString broken = dir + QStringLiteral("/broken.pdf");
  WriteAll(broken, "%PDF-1.7\nthis is not a document\n");
  TPageList pages;
  pages.AddPages(broken, 3);
  TPageGrid grid;
  grid.resize(700, 500);
  grid.SetPages(&pages);
  grid.show();
  QTRY_VERIFY_WITH_TIMEOUT(grid.VisibleThumbsReady(), 5000);
  EXPECT_EQ(grid.RenderCount(), 0);
  EXPECT_EQ(grid.OpenDocuments(), 0);
  grid.viewport()->grab();  // painting after the failure neither throws nor retries
  QApplication::processEvents();
  EXPECT_EQ(grid.RenderCount(), 0);
}

}  // namespace
