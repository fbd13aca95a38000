/*
 * Lays page cells out in a fixed grid over a TPageList, paints them, renders their thumbnails
 * lazily, and turns mouse and key input into selection, reordering and scrolling. The free
 * PageGridGeometry functions convert between an index, a scroll offset, a viewport size and
 * pixels; every TPageGrid method goes through them with FScrollY, which follows the vertical
 * scroll bar's value. paintEvent draws only what is cached and arms the zero-interval single-shot
 * FFillTimer while a visible cell is still pending; FillStep then renders within a time budget and
 * re-arms the timer until nothing visible is pending. Source documents stay open in FDocs by file
 * name, thumbnails are cached by a file, page and rotation key, and failures are remembered in two
 * sets until ClearCache.
 */
#include "uPageGrid.h"

#include "uPageList.h"
#include "uPdfium.h"
#include "uTiles.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

using namespace PageGridGeometry;

namespace {

// Scroll distance of one arrow key press and of the scroll bar's single step; FWheel is
// constructed with it as well.
constexpr int kLineStep = 60;
// Work done in one turn of the event loop before input gets its turn again.
constexpr int kFillBudgetMs = 12;
// What one thumbnail costs at most in the cache, in KiB.
constexpr int kThumbCostKiB = kThumbMaxWidth * kThumbMaxHeight * 4 / 1024 + 1;

}  // namespace

// ---- Geometry ------------------------------------------------------------------

int PageGridGeometry::Columns(int clientWidth) { return std::max(1, (clientWidth - kMargin) / kColumnPitch); }

// Rows are rounded up: 7 pages in 3 columns take 3 rows, 3*214+14 = 656 pixels; no pages leave
// only the 14-pixel margin.
int PageGridGeometry::ContentHeight(int count, int columns) {
  const int rows = count <= 0 ? 0 : (count + columns - 1) / columns;
  return rows * kRowPitch + kMargin;
}

// Cells fill rows left to right: index 5 in 3 columns is column 2, row 1, at x = 2*164+14 = 342
// and y = 214+14-scrollY. columns must be at least 1, which Columns(int) guarantees.
QRect PageGridGeometry::CellRect(int index, int columns, int scrollY) {
  const int column = index % columns, row = index / columns;
  return QRect(column * kColumnPitch + kMargin, row * kRowPitch - scrollY + kMargin, kCellWidth, kCellHeight);
}

// Finds the cell under the point in content coordinates, then the gap before or after it. With 3
// columns, scrollY 0 and point (200, 30): row 0, column (200-14)/164 = 1, the cell starts at 178,
// and 200 is not past 178+75, so the result is 1; at x 260 it becomes 2. Points past the last page
// clamp to count.
int PageGridGeometry::DropPosition(QPoint point, int scrollY, int columns, int count) {
  const int row = std::max(0, (point.y() + scrollY - kMargin) / kRowPitch);
  const int column = std::clamp((point.x() - kMargin) / kColumnPitch, 0, columns - 1);
  int index = row * columns + column;
  // 75 is half of kCellWidth, so a point past a cell's middle inserts after it.
  if (point.x() > column * kColumnPitch + kMargin + 75) ++index;  // the right half of the cell
  return std::clamp(index, 0, count);
}

// Estimates rows by arithmetic, one cell height earlier so a partly shown top row is kept, then
// trims cells lying wholly above or below the viewport. With scrollY 500, height 400 and 3
// columns: firstRow (500-14-200)/214 = 1 and lastRow (886)/214 = 4 give 3..15, and trimming row 1
// (bottom at -73) leaves 6..15.
void PageGridGeometry::VisibleRange(int count, int columns, int scrollY, int clientHeight, int &first, int &last) {
  const int firstRow = std::max(0, (scrollY - kMargin - kCellHeight) / kRowPitch);
  const int lastRow = (scrollY + clientHeight - kMargin) / kRowPitch;
  first = std::min(count, firstRow * columns);
  last = std::min(count, (lastRow + 1) * columns);
  while (first < last && CellRect(first, columns, scrollY).bottom() < 0) ++first;
  while (last > first && CellRect(last - 1, columns, scrollY).top() >= clientHeight) --last;
}

// ---- TPageGrid -------------------------------------------------------------------

TPageGrid::TPageGrid(QWidget *AOwner) : QAbstractScrollArea(AOwner), FWheel(kLineStep) {
  setFocusPolicy(Qt::StrongFocus);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // paintEvent fills the whole viewport itself, so Qt need not clear it first.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setMouseTracking(false);
  // The bound is kept in KiB, the same unit RenderThumb gives each entry as its cost.
  FThumbs.setMaxCost(static_cast<int>(kDefaultCacheBytes / 1024));
  // Zero interval and single shot: FillStep runs once control returns to the event loop, and only
  // when started again.
  FFillTimer.setSingleShot(true);
  FFillTimer.setInterval(0);
  connect(&FFillTimer, &QTimer::timeout, this, &TPageGrid::FillStep);
}

TPageGrid::~TPageGrid() {
  FThumbs.clear();
  FDocs.clear();
}

// Every index loop in the grid is bounded by Count(), so without a list no call reaches FPages.
int TPageGrid::Count() const { return FPages ? FPages->Count() : 0; }
int TPageGrid::Columns() const { return PageGridGeometry::Columns(viewport()->width()); }
int TPageGrid::ContentHeight() const { return PageGridGeometry::ContentHeight(Count(), Columns()); }

// The new list starts at the top; setValue(0) makes scrollContentsBy take the offset from the bar
// whenever it was not zero.
void TPageGrid::SetPages(TPageList *APages) {
  FPages = APages;
  FScrollY = 0;
  UpdateScrollBar();
  verticalScrollBar()->setValue(0);
  viewport()->update();
}

void TPageGrid::RefreshView() {
  UpdateScrollBar();
  viewport()->update();
}

// The failure sets are cleared too, so sources that would not open or render are tried again on
// the next paint.
void TPageGrid::ClearCache() {
  FThumbs.clear();
  FDocs.clear();
  FFailedDocs.clear();
  FFailedThumbs.clear();
  viewport()->update();
}

// Never below one full-size thumbnail: 10 000 bytes gives 9 KiB, raised to 86 KiB
// (134*164*4/1024+1). FillStep may raise the bound later to fit the screen.
void TPageGrid::SetCacheLimit(qint64 bytes) {
  FThumbs.setMaxCost(static_cast<int>(std::max<qint64>(bytes / 1024, kThumbCostKiB)));
}

// The range ends where the last row's bottom meets the viewport's bottom; content shorter than the
// viewport gives the range 0..0.
void TPageGrid::UpdateScrollBar() {
  QScrollBar *bar = verticalScrollBar();
  const int page = viewport()->height();
  bar->setRange(0, std::max(0, ContentHeight() - page));
  bar->setPageStep(page);
  bar->setSingleStep(kLineStep);
  FScrollY = bar->value();  // the bar clamps the offset
}

// Clamped to the bar's range, so callers can pass any value: End passes the whole content height
// and lands at the bottom.
void TPageGrid::SetScrollY(int value) {
  value = std::clamp(value, 0, std::max(0, ContentHeight() - viewport()->height()));
  verticalScrollBar()->setValue(value);  // scrollContentsBy follows when it changes
}

// The shift arguments are ignored: the viewport is repainted whole at the new offset instead of
// being scrolled.
void TPageGrid::scrollContentsBy(int, int) {
  FScrollY = verticalScrollBar()->value();
  viewport()->update();
}

// A width change alters the column count and so the content height, hence the range is recomputed
// on every resize.
void TPageGrid::resizeEvent(QResizeEvent *event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBar();
}

// Only visible cells are tested, so a point in the gaps between cells or below the last one gives
// -1.
int TPageGrid::HitTest(QPoint point) const {
  int first, last;
  const int columns = Columns();
  VisibleRange(Count(), columns, FScrollY, viewport()->height(), first, last);
  for (int i = first; i < last; ++i)
    if (CellRect(i, columns, FScrollY).contains(point)) return i;
  return -1;
}

// ---- Thumbnails ------------------------------------------------------------------

QString TPageGrid::ThumbKey(int index) const {
  // The key holds file, source page and rotation: a turned page is cached and rendered anew, while
  // a page moved within the list keeps its thumbnail.
  const TPageRef ref = FPages->Items(index);
  return ref.SourceFile + u'|' + QString::number(ref.SourceIndex) + u'|' + QString::number(ref.Rotation);
}

// Each source is opened once and stays open until ClearCache or destruction; a file that failed is
// answered with null without another attempt.
TPdfDocument *TPageGrid::Document(const QString &fileName) {
  auto it = FDocs.find(fileName);
  if (it != FDocs.end()) return it->second.get();
  if (FFailedDocs.contains(fileName)) return nullptr;
  try {
    auto doc = std::make_unique<TPdfDocument>(fileName, QString());
    return FDocs.emplace(fileName, std::move(doc)).first->second.get();
  } catch (const EKorvaneError &) {
    // The cell stays without a thumbnail; the grid reports nothing itself.
    FFailedDocs.insert(fileName);
    return nullptr;
  }
}

// Asks for a size fitting within 134x164 at the page's rotation, renders into a new image and
// hands it to the cache at its cost in KiB, at least 1. A failing render marks only this key; a
// failing document leaves its mark in FFailedDocs through Document.
bool TPageGrid::RenderThumb(int index) {
  const QString key = ThumbKey(index);
  const TPageRef ref = FPages->Items(index);
  TPdfDocument *doc = Document(ref.SourceFile);
  if (!doc) return false;
  try {
    const QSize size = doc->ThumbSize(ref.SourceIndex, kThumbMaxWidth, kThumbMaxHeight, ref.Rotation);
    auto image = std::make_unique<QImage>();
    doc->RenderPage(ref.SourceIndex, *image, size.width(), size.height(), ref.Rotation);
    const int cost = std::max<int>(1, static_cast<int>(image->sizeInBytes() / 1024));
    // From here the cache owns the image; release keeps the unique_ptr from freeing it.
    FThumbs.insert(key, image.release(), cost);
    ++FRenderCount;
    return true;
  } catch (const EKorvaneError &) {
    FFailedThumbs.insert(key);
    return false;
  }
}

// A cell waits while its image is not cached and neither its key nor its source file is known to
// fail; a thumbnail evicted from the cache becomes pending again.
bool TPageGrid::ThumbPending(int index) const {
  const QString key = ThumbKey(index);
  return !FThumbs.contains(key) && !FFailedThumbs.contains(key) &&
         !FFailedDocs.contains(FPages->Items(index).SourceFile);
}

bool TPageGrid::VisibleThumbsReady() const {
  int first, last;
  VisibleRange(Count(), Columns(), FScrollY, viewport()->height(), first, last);
  for (int i = first; i < last; ++i)
    if (ThumbPending(i)) return false;
  return true;
}

// One batch of missing thumbnails, for the cells visible now; cells scrolled
// away since the paint that queued them are simply not visited.
void TPageGrid::FillStep() {
  int first, last;
  const int columns = Columns();
  VisibleRange(Count(), columns, FScrollY, viewport()->height(), first, last);
  // The cache must hold at least what is on screen, or the cells would
  // push each other out for ever.
  FThumbs.setMaxCost(std::max<qsizetype>(FThumbs.maxCost(), 2 * (last - first) * kThumbCostKiB));
  // The budget is checked before each render, so each call renders at least one page and one slow
  // page may exceed 12 ms; the rest resumes on the next shot, from the cells visible then.
  QElapsedTimer clock;
  clock.start();
  for (int i = first; i < last; ++i) {
    if (!ThumbPending(i)) continue;
    if (clock.elapsed() >= kFillBudgetMs) {
      FFillTimer.start();
      return;
    }
    RenderThumb(i);
    // Only the finished cell is repainted; its paint finds the image in the cache.
    viewport()->update(CellRect(i, columns, FScrollY));
  }
}

// Renders every pending visible cell in one go, with no budget and without the timer, then
// repaints the whole viewport.
void TPageGrid::FillVisibleThumbs() {
  int first, last;
  const int columns = Columns();
  VisibleRange(Count(), columns, FScrollY, viewport()->height(), first, last);
  // The same floor as in FillStep: 15 visible cells raise the bound to at least 2*15*86 = 2580
  // KiB; it is never lowered here.
  FThumbs.setMaxCost(std::max<qsizetype>(FThumbs.maxCost(), 2 * (last - first) * kThumbCostKiB));
  for (int i = first; i < last; ++i)
    if (ThumbPending(i)) RenderThumb(i);
  viewport()->update();
}

// ---- Painting ----------------------------------------------------------------------

void TPageGrid::paintEvent(QPaintEvent *) {
  QPainter painter(viewport());
  painter.fillRect(viewport()->rect(), Pal().ContentBack);
  if (Count() == 0) return;
  painter.setFont(UiFont(14));
  int first, last;
  VisibleRange(Count(), Columns(), FScrollY, viewport()->height(), first, last);
  bool missing = false;
  for (int i = first; i < last; ++i) {
    PaintCell(painter, i);
    // Missing thumbnails are only noted while painting; FillStep renders them.
    missing = missing || ThumbPending(i);
  }
  // An already armed timer is left alone, so repeated paints do not keep pushing the fill back.
  if (missing && !FFillTimer.isActive()) FFillTimer.start();
  if (FDragging && FDropAt >= 0) PaintDropMarker(painter);
  if (FBanding) {
    painter.setPen(QPen(Pal().Selection, 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    // The band corners are kept in content coordinates and shifted by the current offset, so the
    // band stays fixed to the pages while scrolling.
    painter.drawRect(QRect(FBandFrom - QPoint(0, FScrollY), FBandTo - QPoint(0, FScrollY)).normalized());
  }
}

void TPageGrid::PaintCell(QPainter &painter, int index) {
  const TPageRef ref = FPages->Items(index);
  const QRect cell = CellRect(index, Columns(), FScrollY);
  const TPalette &pal = Pal();
  painter.fillRect(cell, ref.Selected ? pal.SelectedBack : pal.CellBack);
  painter.setBrush(Qt::NoBrush);
  if (ref.Selected) {
    painter.setPen(QPen(pal.Selection, 2));
    // The inset QRectF keeps the 2-pixel pen inside the cell.
    painter.drawRect(QRectF(cell).adjusted(1, 1, -1, -1));
  } else {
    painter.setPen(QPen(pal.Border, 1));
    painter.drawRect(cell.adjusted(0, 0, -1, -1));
  }
  if (const QImage *thumb = FThumbs.object(ThumbKey(index))) {
    // Centres the image across the cell and vertically in the 180-pixel area above the caption: a
    // 134x100 image in a cell at (14,14) lands at (22,54).
    const QPoint at(cell.left() + (kCellWidth - thumb->width()) / 2,
                    cell.top() + (kThumbAreaHeight - thumb->height()) / 2);
    painter.drawImage(at, *thumb);
    painter.setPen(QPen(pal.Border, 1));
    painter.drawRect(QRect(at, thumb->size()).adjusted(-1, -1, 0, 0));
  }
  // The caption is the list position counted from 1, not the source page; a turned page adds its
  // angle, e.g. "3  90°".
  QString caption = QString::number(index + 1);
  if (ref.Rotation != 0) caption += QStringLiteral("  %1°").arg(ref.Rotation);
  painter.setPen(ref.Selected ? pal.Selection : pal.HintText);
  painter.drawText(QRect(cell.left(), cell.top() + kThumbAreaHeight, kCellWidth, kCellHeight - kThumbAreaHeight),
                   Qt::AlignCenter | Qt::TextSingleLine, caption);
}

// Before a cell the 3-pixel bar sits in the middle of the 14-pixel gap to its left (left minus 7);
// at the end it sits right after the last cell. count is at least 1 here, since paintEvent returns
// early on an empty list.
void TPageGrid::PaintDropMarker(QPainter &painter) {
  const int columns = Columns(), count = Count();
  int x;
  QRect cell;
  if (FDropAt < count) {
    cell = CellRect(FDropAt, columns, FScrollY);
    x = cell.left() - 7;
  } else {
    cell = CellRect(count - 1, columns, FScrollY);
    x = cell.left() + kCellWidth;
  }
  painter.fillRect(QRect(x - 1, cell.top(), 3, kCellHeight), Pal().Selection);
}

// ---- Mouse and keyboard ------------------------------------------------------------

void TPageGrid::ResetDrag() {
  FDragIndex = -1;
  FDragging = false;
  FDropAt = -1;
}

void TPageGrid::mousePressEvent(QMouseEvent *event) {
  setFocus(Qt::MouseFocusReason);
  const QPoint pos = event->position().toPoint();
  // The hit cell is recorded even without a list; a later move or release reads it.
  FDragIndex = HitTest(pos);
  FDragStart = pos;
  if (!FPages) return;
  // A press on empty space clears the selection, and only the left button starts a band, anchored
  // in content coordinates.
  if (FDragIndex < 0) {
    FPages->ClearSelection();
    if (event->button() == Qt::LeftButton) {
      FBanding = true;
      FBandFrom = FBandTo = pos + QPoint(0, FScrollY);
    }
  } else if (event->modifiers() & Qt::ControlModifier) {
    // Ctrl toggles this cell and leaves the rest of the selection.
    FPages->SetSelected(FDragIndex, !FPages->Items(FDragIndex).Selected);
  } else if (event->button() == Qt::RightButton && FPages->Items(FDragIndex).Selected) {
    // keeps the multi-selection for the context menu
  } else {
    // A plain click, or a right click on an unselected cell, selects only that cell.
    FPages->ClearSelection();
    FPages->SetSelected(FDragIndex, true);
  }
  viewport()->update();
  // Emitted on every press that gets this far, even when the selection stayed the same.
  emit SelectionChanged();
}

// Every cell, not only the visible ones, is selected afresh by whether it meets the band, so cells
// the band leaves again are deselected.
void TPageGrid::BandTo(QPoint point) {
  FBandTo = point + QPoint(0, FScrollY);
  const QRect band = QRect(FBandFrom - QPoint(0, FScrollY), FBandTo - QPoint(0, FScrollY)).normalized();
  const int columns = Columns();
  for (int i = 0; i < Count(); ++i) FPages->SetSelected(i, CellRect(i, columns, FScrollY).intersects(band));
  viewport()->update();
}

void TPageGrid::mouseMoveEvent(QMouseEvent *event) {
  const QPoint pos = event->position().toPoint();
  const bool leftDown = event->buttons() & Qt::LeftButton;
  if (FBanding) {
    // The band goes on only while the left button is held; a move without it ends the band even
    // though no release arrived.
    if (leftDown)
      BandTo(pos);
    else
      FBanding = false;
    return;
  }
  if (FDragIndex < 0 || !leftDown || !FPages) return;
  if (!FDragging) {
    const QPoint moved = pos - FDragStart;
    const int distance = QApplication::startDragDistance();
    // Dragging starts only once the pointer leaves the platform's drag distance around the press,
    // so a shaky click stays a click.
    if (std::abs(moved.x()) < distance && std::abs(moved.y()) < distance) return;
    FDragging = true;
    viewport()->setCursor(Qt::DragMoveCursor);
  }
  const int dropAt = DropPosition(pos, FScrollY, Columns(), Count());
  // Repaints only when the insertion gap changes.
  if (dropAt != FDropAt) {
    FDropAt = dropAt;
    viewport()->update();
  }
}

void TPageGrid::mouseReleaseEvent(QMouseEvent *event) {
  if (FBanding) {
    FBanding = false;
    ResetDrag();
    viewport()->update();
    emit SelectionChanged();
    return;
  }
  if (!FDragging || !FPages) {
    ResetDrag();
    return;
  }
  viewport()->unsetCursor();
  int target = DropPosition(event->position().toPoint(), FScrollY, Columns(), Count());
  // DropPosition counts gaps of the list still holding the dragged page; taking it out shifts
  // later gaps down by one. Dragging index 1 to gap 4 gives target 3, and [0,1,2,3,4] becomes
  // [0,2,3,1,4].
  if (target > FDragIndex) --target;
  const int from = FDragIndex;
  ResetDrag();
  // Dropping into either gap beside the dragged cell gives target == from and changes nothing; the
  // end gap becomes count-1 after the shift.
  if (target != from && from >= 0 && from < Count() && target >= 0 && target < Count()) {
    FPages->Move(from, target);
    viewport()->update();
    emit OrderChanged();
    return;
  }
  // A drag that moved nothing still repaints to remove the drop marker.
  viewport()->update();
}

void TPageGrid::mouseDoubleClickEvent(QMouseEvent *) { emit PageDblClick(); }

void TPageGrid::wheelEvent(QWheelEvent *event) {
  // The event is accepted even when no scroll results, so it does not propagate to the parent.
  const int dy = FWheel.Take(event->angleDelta(), event->pixelDelta()).y();
  if (dy != 0) SetScrollY(FScrollY + dy);
  event->accept();
}

void TPageGrid::keyPressEvent(QKeyEvent *event) {
  const int page = viewport()->height();
  switch (event->key()) {
    case Qt::Key_PageUp: SetScrollY(FScrollY - page); break;
    case Qt::Key_PageDown: SetScrollY(FScrollY + page); break;
    case Qt::Key_Home: SetScrollY(0); break;
    case Qt::Key_End: SetScrollY(ContentHeight()); break;
    case Qt::Key_Up: SetScrollY(FScrollY - kLineStep); break;
    case Qt::Key_Down: SetScrollY(FScrollY + kLineStep); break;
    // Only these six keys scroll; every other key goes to the base class unaccepted.
    default: QAbstractScrollArea::keyPressEvent(event); return;
  }
  event->accept();
}

void TPageGrid::contextMenuEvent(QContextMenuEvent *event) {
  // Without a menu a right click only does what mousePressEvent did to the selection.
  if (FPopupMenu) FPopupMenu->exec(event->globalPos());
}
