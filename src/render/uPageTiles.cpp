/*
 * Splits a rendered page into square tiles of kTileSide pixels, renders only the tiles covering
 * the visible part, and keeps them in a cache bounded by bytes that evicts the least recently used
 * tile. TPageTiles::Draw takes each tile from the cache or renders it through TPdfDocument, and
 * records which pages are on view so the cache can be emptied once the view moves to other pages.
 */
#include "uPageTiles.h"

#include "uPdfium.h"

#include <QPainter>

#include <algorithm>
#include <exception>

QRect TileRect(QSize pageSize, QPoint tile) {
  return QRect(tile.x() * kTileSide, tile.y() * kTileSide, kTileSide, kTileSide)
      .intersected(QRect(QPoint(0, 0), pageSize));
}

QList<QPoint> TilesIn(QSize pageSize, const QRect &part) {
  const QRect inside = part.intersected(QRect(QPoint(0, 0), pageSize));
  QList<QPoint> tiles;
  if (inside.isEmpty()) return tiles;
  // QRect's right() and bottom() are inclusive, so a part one tile wide starting at 0 ends at
  // kTileSide - 1 and covers one column only.
  for (int row = inside.top() / kTileSide; row <= inside.bottom() / kTileSide; ++row)
    for (int column = inside.left() / kTileSide; column <= inside.right() / kTileSide; ++column)
      tiles.append(QPoint(column, row));
  return tiles;
}

// ---- The cache ------------------------------------------------------------------------------

TTileCache::TTileCache(qint64 maxBytes) : FMaxBytes(maxBytes) {}

QString TTileCache::KeyOf(const TTiledPage &page, QPoint tile) {
  // Pixel size and rotation are in the key, so tiles of another zoom or turn never match.
  return page.File + u'|' + QString::number(page.SourcePage) + u'|' + QString::number(page.Rotation) + u'|' +
         QString::number(page.Pixels.width()) + u'x' + QString::number(page.Pixels.height()) + u'|' +
         QString::number(tile.x()) + u',' + QString::number(tile.y());
}

const QImage *TTileCache::Find(const TTiledPage &page, QPoint tile) {
  const auto it = FIndex.constFind(KeyOf(page, tile));
  if (it == FIndex.constEnd()) return nullptr;
  // Moves the entry to the front, marking it most recently used; list nodes stay where they are,
  // so the iterators held in FIndex remain valid.
  FOrder.splice(FOrder.begin(), FOrder, *it);
  return &FOrder.front().Image;
}

void TTileCache::Insert(const TTiledPage &page, QPoint tile, const QImage &image) {
  const QString key = KeyOf(page, tile);
  if (const auto it = FIndex.constFind(key); it != FIndex.constEnd()) {
    FBytes -= (*it)->Image.sizeInBytes();
    FOrder.erase(*it);
    FIndex.erase(it);
  }
  const qint64 size = image.sizeInBytes();
  if (size > FMaxBytes) return;  // drawn once, never kept
  // Evicts from the back, the least recently used end, until the new image fits within FMaxBytes.
  while (!FOrder.empty() && FBytes + size > FMaxBytes) {
    FBytes -= FOrder.back().Image.sizeInBytes();
    FIndex.remove(KeyOf(FOrder.back().Page, FOrder.back().Tile));
    FOrder.pop_back();
  }
  FOrder.push_front({page, tile, image});
  FIndex.insert(key, FOrder.begin());
  FBytes += size;
}

void TTileCache::Clear() {
  FOrder.clear();
  FIndex.clear();
  FBytes = 0;
}

// ---- Drawing --------------------------------------------------------------------------------

QImage TPageTiles::Tile(TPdfDocument &doc, const TTiledPage &page, QPoint tile) {
  if (const QImage *kept = FCache.Find(page, tile)) return *kept;
  QImage image;
  doc.RenderPageRegion(page.SourcePage, image, page.Pixels, TileRect(page.Pixels, tile), page.Rotation);
  ++FRendered;
  FCache.Insert(page, tile, image);
  return image;
}

void TPageTiles::Draw(QPainter &painter, TPdfDocument &doc, const TTiledPage &page, const QRect &part) {
  if (!FPages.contains(page)) {
    // A third distinct page empties the whole cache, not just the oldest page's tiles.
    if (FPages.size() >= 2) Clear();  // at most a pair is shown at once
    FPages.append(page);
  }
  std::exception_ptr failure;
  for (const QPoint &tile : TilesIn(page.Pixels, part)) {
    const QRect place = TileRect(page.Pixels, tile);
    try {
      painter.drawImage(place.topLeft(), Tile(doc, page, tile));
    } catch (const EPdfError &) {
      painter.fillRect(place, Qt::white);
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

void TPageTiles::Clear() {
  FCache.Clear();
  FPages.clear();
}

void TPageTiles::KeepOnly(const QList<TTiledPage> &pages) {
  // The cache holds at most the pages shown together; any other page
  // image is out of view for good (another zoom or page).
  const bool others = std::any_of(FPages.cbegin(), FPages.cend(), [&](const TTiledPage &p) { return !pages.contains(p); });
  if (others) FCache.Clear();
  FPages = pages;
}
