#pragma once

// The pictures of the page view: the current page (and its partner in
// two-page view) rendered at the shown size, or, once a page is wider than
// one picture may be, drawn in tiles as they come into view; the marks of
// the overlays composed over them; the page ratios and the scroll layout
// built from them; and the one report of a page the engine cannot render. The
// window builds it and shows what it holds.

#include "uPageGeometry.h"
#include "uPageLayout.h"
#include "uPageList.h"
#include "uPageTiles.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QStringList>

#include <functional>
#include <memory>

class QPainter;
class TPageCanvas;
class TPageList;
class TPageNavigator;
class TPdfDocument;
struct TPageRef;

// The size of a shown page's picture, also when only tiles of it exist.
// (Spelled as the picture's own, for the parts that measured the picture.)
class TPictureSize {
public:
  QSize size() const { return FSize; }
  int width() const { return FSize.width(); }
  int height() const { return FSize.height(); }
  bool isNull() const { return FSize.isEmpty(); }

private:
  friend class TPageRenderer;
  QSize FSize;
};

class TPageRenderer : public QObject {
  Q_OBJECT
public:
  explicit TPageRenderer(TPageNavigator &nav, QObject *parent = nullptr);
  ~TPageRenderer() override;

  // ---- What it asks of the window ----
  // The view's engine document of a file (the window keeps one open), and
  // one opened into own when the view's is another file's.
  std::function<TPdfDocument *(const QString &file)> ViewDocument;
  std::function<TPdfDocument *(const QString &file, std::unique_ptr<TPdfDocument> &own)> DocumentOrOwn;
  // The page area's size and the screen's pixels per inch, which fix the
  // width a page is shown at.
  std::function<QSize()> AreaSize;
  std::function<double()> Dpi;
  void SetPages(TPageList *pages);

  // ---- Page ratios (height / width as turned), for the layout ----
  double PageRatio(int index);
  // Every source file of the list has had its ratios read.
  bool RatiosKnown() const;
  // Forgets what was read from a file that has just been written over.
  void ForgetFile(const QString &fileName);
  // The scroll layout of the list for the page area and zoom now, built
  // again only when they or the list changed.
  const TScrollLayout &Layout();
  bool LayoutUpToDate() const;

  // ---- Rendering the current page (and the right page of a pair) ----
  void RenderCurrent();
  void RenderSecond();
  // Drops every tile (the document shown changed).
  void ForgetTiles();
  const TPageView &View() const { return FView; }
  const TPageView &SecondView() const { return FView2; }
  // The left page's picture size (none before a page was rendered).
  const TPictureSize &Picture() const { return FPicture; }
  bool HasSecond() const { return FSecondShown; }
  // The pages are drawn from tiles: no whole picture of them exists.
  bool Tiled() const { return FTiled; }
  // The tiles of a rendered picture wider than this.
  static int TiledAbove();

  // ---- Composition ----
  // Draws the overlays' marks over one page.
  using TMarks = std::function<void(TPageCanvas &canvas, int pageIndex, const TPageView &view)>;
  // Composes the marks over the rendered pages (a pair side by side); a
  // tiled view is composed while it is painted. False when no page is rendered.
  bool Compose(const TMarks &marks);
  // The composed picture (null for tiled pages), and the size it stands for.
  const QImage &Composed() const { return FComposed; }
  QSize ComposedSize() const;
  // The pages' rectangles within the composed picture.
  const QList<QRect> &PageRects() const { return FPageRects; }
  // Paints part of the composed picture (its pixels) onto painter, which
  // is set to those pixels: tiles, with the marks drawn over them. An
  // engine error leaves its tiles white and is reported once.
  void PaintPart(QPainter &painter, const QRect &part, const TMarks &marks);
  const TPageTiles &Tiles() const { return FTiles; }

signals:
  // The engine could not render the shown page: its message, once per page
  // until a page is rendered.
  void RenderFailed(const QString &message);

private:
  void CachePageRatios(const QString &fileName);
  bool DerivedRatio(const TPageRef &ref, double &ratio) const;
  bool RatiosRead(const QString &fileName) const;
  int TargetPixelWidth(const TPageView &view) const;
  TLayoutParams CurrentLayoutParams() const;
  TTiledPage TiledPageOf(int index, const TPageView &view) const;
  void PaintTiles(QPainter &painter, int which, const QRect &part);
  void ReportFailure(const QString &key, const QString &message);

  TPageNavigator &FNav;
  TPageList *FPages = nullptr;
  TPageView FView, FView2;
  QImage FPageBmp, FPageBmp2, FComposed;
  QImage FSpareBmp;  // the next render goes here
  TPictureSize FPicture;
  bool FSecondShown = false;
  bool FTiled = false;
  QList<QRect> FPageRects;
  TPageTiles FTiles;
  std::unique_ptr<TPdfDocument> FTileDoc;  // a right page's own file, while tiled
  QString FFailedRender;  // the page whose failure was reported
  QHash<QString, double> FRatios;
  QStringList FRatioFiles;  // files whose pages are all in FRatios
  // The layout as last built, and what it was built from.
  TScrollLayout FLayout;
  TLayoutParams FLayoutParams;
  TPageSnapshot FLayoutPages;
  bool FLayoutValid = false;
};
