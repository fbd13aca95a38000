#pragma once

// A page too large for one image (a high zoom) is drawn in square tiles,
// rendered by the engine when they come into view and kept in a cache
// bounded in bytes, the least recently used going first. Only the visible
// tiles need to exist, so memory stays flat whatever the zoom.

#include <QHash>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <list>

class QPainter;
class TPdfDocument;

inline constexpr int kTileSide = 512;              // pixels
inline constexpr qint64 kTileCacheBytes = 48 << 20;  // about 48 tiles

// The rectangle of tile (column, row) inside a page image of pageSize
// pixels; tiles of the last row and column are cut to the page.
QRect TileRect(QSize pageSize, QPoint tile);
// The tiles (column, row) that part of the page image touches, row by row.
QList<QPoint> TilesIn(QSize pageSize, const QRect &part);

// Which page is drawn, and how: a tile belongs to one page image.
struct TTiledPage {
  QString File;
  int SourcePage = 0;
  int Rotation = 0;
  QSize Pixels;  // the whole page image at this zoom
  bool operator==(const TTiledPage &) const = default;
};

class TTileCache {
public:
  explicit TTileCache(qint64 maxBytes = kTileCacheBytes);
  // The tile, made the most recently used; null when it is not kept.
  const QImage *Find(const TTiledPage &page, QPoint tile);
  // Keeps a tile, dropping the least recently used ones beyond the bound.
  void Insert(const TTiledPage &page, QPoint tile, const QImage &image);
  void Clear();
  qint64 Bytes() const { return FBytes; }
  qint64 MaxBytes() const { return FMaxBytes; }
  int Count() const { return int(FOrder.size()); }

private:
  struct TEntry {
    TTiledPage Page;
    QPoint Tile;
    QImage Image;
  };
  using TOrder = std::list<TEntry>;  // the most recently used first
  static QString KeyOf(const TTiledPage &page, QPoint tile);
  qint64 FMaxBytes;
  qint64 FBytes = 0;
  TOrder FOrder;
  QHash<QString, TOrder::iterator> FIndex;
};

// Draws the parts of tiled pages, rendering what the cache does not hold.
// The tiles of one page image only are kept: another page, rotation, zoom
// or document drops them.
class TPageTiles {
public:
  explicit TPageTiles(qint64 maxBytes = kTileCacheBytes) : FCache(maxBytes) {}
  // Draws part (pixels of the page image) of page onto painter, which is
  // set to the page image's pixels. An engine error leaves the tile white
  // and is raised after the part is drawn.
  void Draw(QPainter &painter, TPdfDocument &doc, const TTiledPage &page, const QRect &part);
  // Forgets every tile (the page's content changed).
  void Clear();
  // Keeps only the tiles of these pages (one, or a pair).
  void KeepOnly(const QList<TTiledPage> &pages);
  const TTileCache &Cache() const { return FCache; }
  // The tiles the engine rendered so far.
  int Rendered() const { return FRendered; }

private:
  QImage Tile(TPdfDocument &doc, const TTiledPage &page, QPoint tile);
  TTileCache FCache;
  QList<TTiledPage> FPages;
  int FRendered = 0;
};
