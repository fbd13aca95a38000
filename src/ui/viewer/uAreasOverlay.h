#pragma once

// The area modes on the page: a band dragged over the shown page becomes a
// redaction area (black or white), the rectangle whose text is recognised,
// or the place of a certificate signature; in redaction mode a press on an
// area selects it. It owns the band and the colour of new areas, keeps the
// areas among the pending edits and draws them; what the recognition and
// the signing do with their band is the window's.

#include "uEditModes.h"
#include "uPageOverlay.h"
#include "uPendingEdits.h"

#include <QColor>
#include <QObject>

#include <functional>

class QPainter;

class TAreasOverlay : public QObject, public TPageOverlay {
  Q_OBJECT
public:
  // Bands at most this size (pixels, either side) add no redaction area,
  // and smaller ones than this place no signature.
  static constexpr int kMaxIgnoredRedactDrag = 7;
  static constexpr int kMinSignatureDrag = 24;

  TAreasOverlay(TPageViewHost &host, TPendingEdits &edits, TPageList &pages, QObject *parent = nullptr);

  // The window's edit mode: outside the area modes nothing is taken.
  std::function<TEditMode()> Mode;
  // The band's colour outside redaction (the window's highlight colour).
  std::function<QColor()> BandColour;

  // Black areas and the band, over the other pending content.
  void Draw(TPageCanvas &canvas, int pageIndex, const TPageView &view) const override;
  // White areas go under the other pending content.
  void DrawUnder(TPageCanvas &canvas, int pageIndex, const TPageView &view) const override;
  // A press selects the redaction area under it or starts a band; the
  // release hands the band to its mode.
  bool Press(QPoint areaPoint) override;
  bool Drag(QPoint areaPoint) override;
  bool Release(QPoint areaPoint) override;

  bool RedactWhite() const { return FWhite; }
  void SetRedactWhite(bool white) { FWhite = white; }
  // The band being dragged (page-area pixels; null when none).
  QRect Band() const { return FBand; }
  // The redaction area of the shown page under a point of the page area, or -1.
  int HitRedaction(QPoint areaPoint) const;
  // An area of the shown page (its shown space), grown to the characters
  // under it; no undo step of its own.
  void AddRedaction(const TRectF &rect, bool white);
  // Whether the shown page has anything of this overlay to draw.
  bool HasMarks() const;

signals:
  // A press selected an area or started a band, or a release ended one:
  // the hints and the page follow.
  void Changed();
  // A band let go in the text-from-area mode (page-area pixels).
  void OcrBand(const QRect &band);
  // A band of signature size let go in the signature mode, on the shown
  // page (its shown space).
  void SignatureBand(const TRectF &pageRect);

private:
  bool Active() const;
  // The band's corners on the shown page, normalized.
  TRectF BandToPage(const QRect &band) const;
  void DrawAreas(QPainter &painter, const TPageView &view, bool white) const;
  TPageViewHost &FHost;
  TPendingEdits &FEdits;
  TPageList &FPages;
  bool FWhite = false;
  bool FDragging = false;
  QPoint FFrom;
  QRect FBand;
};
