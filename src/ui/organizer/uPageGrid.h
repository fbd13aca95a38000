#pragma once

// The thumbnail grid of the page organizer: one cell per page reference in
// reading order, with selection by click, Ctrl+click and rubber band,
// reordering by dragging, scrolling, and a double-click to open a page.
//
// Thumbnails are rendered on the interface thread (the engine is
// single-threaded), never while painting: a paint draws every visible cell at
// once and queues the missing thumbnails, which the event loop then renders
// one short batch at a time, always for the cells visible at that moment.
// Dragging the scroll bar through a long document thus never waits for
// pages scrolled past. Rendered thumbnails live in a cache bounded by bytes,
// the least recently used going first.

#include <QAbstractScrollArea>
#include <QCache>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSet>
#include <QTimer>

#include "uWheelSteps.h"

#include <map>
#include <memory>

class QMenu;
class TPageList;
class TPdfDocument;

// Cell geometry in pixels.
namespace PageGridGeometry {
inline constexpr int kMargin = 14;
inline constexpr int kColumnPitch = 164;
inline constexpr int kRowPitch = 214;
inline constexpr int kCellWidth = 150;
inline constexpr int kCellHeight = 200;
inline constexpr int kThumbAreaHeight = 180;
inline constexpr int kThumbMaxWidth = 134;
inline constexpr int kThumbMaxHeight = 164;

int Columns(int clientWidth);
int ContentHeight(int count, int columns);
QRect CellRect(int index, int columns, int scrollY);
// The insertion index (0 ... count) for a point of the view.
int DropPosition(QPoint point, int scrollY, int columns, int count);
// The first and one past the last index whose cells meet the view vertically.
void VisibleRange(int count, int columns, int scrollY, int clientHeight, int &first, int &last);
}  // namespace PageGridGeometry

class TPageGrid : public QAbstractScrollArea {
  Q_OBJECT
public:
  // Default bound of the thumbnail cache in bytes.
  static constexpr qint64 kDefaultCacheBytes = 96LL * 1024 * 1024;

  explicit TPageGrid(QWidget *AOwner = nullptr);
  ~TPageGrid() override;

  // Shows a list (not owned); resets the scroll offset.
  void SetPages(TPageList *APages);
  TPageList *Pages() const { return FPages; }
  // Updates the scroll bar and repaints after the list changed.
  void RefreshView();
  // Forgets every thumbnail and closes every source document (after files
  // were replaced on disk or another document was opened).
  void ClearCache();
  void SetPopupMenu(QMenu *menu) { FPopupMenu = menu; }
  QMenu *PopupMenu() const { return FPopupMenu; }

  int ScrollY() const { return FScrollY; }
  void SetScrollY(int value);
  int Columns() const;
  int ContentHeight() const;
  // The first cell containing the point of the view, or -1.
  int HitTest(QPoint point) const;
  int DropAt() const { return FDropAt; }
  bool Dragging() const { return FDragging; }

  // The thumbnail cache: a byte bound, what it holds now, and how many
  // thumbnails were rendered since the grid was created (for tests and
  // measurements).
  void SetCacheLimit(qint64 bytes);
  qint64 CachedBytes() const { return FThumbs.totalCost() * 1024; }
  int CachedThumbs() const { return FThumbs.count(); }
  int RenderCount() const { return FRenderCount; }
  int OpenDocuments() const { return static_cast<int>(FDocs.size()); }
  // True when every visible cell has its thumbnail or cannot have one.
  bool VisibleThumbsReady() const;
  // Renders the thumbnails still missing for the visible cells at once.
  void FillVisibleThumbs();

signals:
  void SelectionChanged();
  void OrderChanged();
  void PageDblClick();

protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void contextMenuEvent(QContextMenuEvent *event) override;

private:
  int Count() const;
  QString ThumbKey(int index) const;
  TPdfDocument *Document(const QString &fileName);
  bool RenderThumb(int index);
  bool ThumbPending(int index) const;
  void FillStep();
  void PaintCell(QPainter &painter, int index);
  void PaintDropMarker(QPainter &painter);
  void UpdateScrollBar();
  void ResetDrag();
  void BandTo(QPoint point);

  TPageList *FPages = nullptr;
  std::map<QString, std::unique_ptr<TPdfDocument>> FDocs;
  QCache<QString, QImage> FThumbs;  // cost in KiB
  QSet<QString> FFailedDocs;        // sources that would not open, until ClearCache
  QSet<QString> FFailedThumbs;      // pages that would not render, until ClearCache
  QTimer FFillTimer;
  int FRenderCount = 0;
  int FScrollY = 0;
  int FDragIndex = -1;
  QPoint FDragStart;
  bool FDragging = false;
  int FDropAt = -1;
  bool FBanding = false;
  QPoint FBandFrom, FBandTo;
  QMenu *FPopupMenu = nullptr;
  TWheelSteps FWheel;
};
