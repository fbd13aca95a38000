#pragma once

// The layers of the viewer's page view. The page view renders the pages;
// each overlay draws its marks over them and may take the mouse and keys
// before the page view's own handling. Overlays know the page view only
// through TPageViewHost, and nothing of each other.

#include "uPageGeometry.h"

#include <QPainter>
#include <QPoint>
#include <QRect>
#include <QString>

#include <optional>

class QImage;
class QKeyEvent;
class TPdfDocument;

// Where overlays draw one page: a painter in the pixels of the page image
// (origin at its top left corner), over the whole image or over a part of
// it (the visible tiles of a page too large for one image), clipped to
// that part. Each overlay starts from the painter's first state. On a whole
// image the painter opens at the first mark, so a page without marks keeps
// its pixels uncopied.
class TPageCanvas {
public:
  explicit TPageCanvas(QImage &page);
  TPageCanvas(QPainter &painter, const QRect &part);
  ~TPageCanvas();
  TPageCanvas(const TPageCanvas &) = delete;
  TPageCanvas &operator=(const TPageCanvas &) = delete;
  QPainter &Painter();
  // The pixels of the page image being drawn.
  QRect Part() const { return FPart; }
  // The next overlay draws from the first state.
  void NextLayer();

private:
  QImage *FImage = nullptr;
  std::optional<QPainter> FOwn;
  QPainter *FPainter = nullptr;
  QRect FPart;
  bool FSaved = false;
};

class TPageOverlay {
public:
  virtual ~TPageOverlay() = default;
  // Draws onto list page pageIndex, shown with view's geometry.
  virtual void Draw(TPageCanvas &canvas, int pageIndex, const TPageView &view) const;
  // Marks that lie under what every overlay paints (white-out).
  virtual void DrawUnder(TPageCanvas &canvas, int pageIndex, const TPageView &view) const;
  // The same onto a whole page image.
  void Paint(QImage &page, int pageIndex, const TPageView &view) const;
  void PaintUnder(QImage &page, int pageIndex, const TPageView &view) const;
  // Mouse and keys at points of the page area; true when the overlay took
  // the event (the ones after it do not see it).
  virtual bool Press(QPoint areaPoint);
  virtual bool Drag(QPoint areaPoint);
  virtual bool Release(QPoint areaPoint);
  virtual bool Key(QKeyEvent *key);
  // The pointer's shape over a point; false leaves it to the next.
  virtual bool Cursor(QPoint areaPoint, Qt::CursorShape &shape);
};

// What an overlay may ask of the page view it lies on. "Shown" is the left
// page (the only one in one-page view).
class TPageViewHost {
public:
  virtual ~TPageViewHost() = default;
  // The list index of the shown page, or -1 when nothing is shown.
  virtual int ShownIndex() const = 0;
  // The shown page's number in its own file.
  virtual int ShownSourcePage() const = 0;
  // The engine's document of the shown page (opened when needed; null when
  // it cannot be read), and whether one is open already.
  virtual TPdfDocument *ShownDocument() = 0;
  virtual bool ShownDocumentOpen() const = 0;
  virtual const TPageView &ShownView() const = 0;
  // The shown page's image in page-area pixels.
  virtual QRect ShownImage() const = 0;
  // Renders the shown page again (its document changed) and shows it.
  virtual void RenderAgain() = 0;
  // Composes the marks over the rendered pages again.
  virtual void ComposeAgain() = 0;
  virtual void ShowStatus(const QString &text) = 0;
};
