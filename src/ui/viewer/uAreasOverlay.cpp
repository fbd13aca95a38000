/*
 * Handles the mouse and the drawing for the three area modes: redaction, text recognition and
 * certificate signing. A press either selects an existing redaction area or starts a band in
 * widget coordinates. A drag stretches the band, and the release acts by mode: it adds a redaction
 * area to the pending edits, emits the band for recognition, or emits it in page coordinates for
 * signing. Stored areas are drawn on the shown page, white ones in DrawUnder and black ones with
 * the band in Draw.
 */
#include "uAreasOverlay.h"

#include "uPageGeometry.h"
#include "uPdfium.h"
#include "uRedactSearch.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>

namespace {

const QColor kRedactFrame(255, 0, 0);

bool IsAreaMode(TEditMode mode) { return mode == emRedact || mode == emOcr || mode == emCertSign; }

// How far the mouse went while dragging the band (its corners are the press
// and the release).
int BandWidth(const QRect &band) { return band.isNull() ? 0 : band.width() - 1; }
int BandHeight(const QRect &band) { return band.isNull() ? 0 : band.height() - 1; }
// The band with two points as its corners, in either order (QRect's own
// normalizing moves the corners of a reversed rectangle by a pixel).
QRect BandBetween(QPoint a, QPoint b) {
  // For example, a press at (50,40) released at (10,20) gives the inclusive rectangle
  // (10,20)–(50,40).
  return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())), QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}


}  // namespace

TAreasOverlay::TAreasOverlay(TPageViewHost &host, TPendingEdits &edits, TPageList &pages, QObject *parent)
    : QObject(parent), FHost(host), FEdits(edits), FPages(pages) {}

bool TAreasOverlay::Active() const { return Mode && IsAreaMode(Mode()); }

// ---- Mouse ---------------------------------------------------------------------------

bool TAreasOverlay::Press(QPoint areaPoint) {
  if (!Active()) return false;
  // With no page shown, the press is still taken so that nothing else reacts, but no band starts.
  if (FHost.ShownIndex() < 0) return true;
  if (Mode() == emRedact) {
    // A press on an existing area selects it instead of starting a band. A miss stores −1, which
    // clears the selection.
    FEdits.SelRedact = HitRedaction(areaPoint);
    if (FEdits.SelRedact >= 0) {
      emit Changed();
      return true;
    }
  }
  FDragging = true;
  FFrom = areaPoint;
  FBand = QRect(areaPoint, QSize(0, 0));
  emit Changed();
  return true;
}

bool TAreasOverlay::Drag(QPoint areaPoint) {
  if (!Active() || !FDragging) return false;
  FBand = BandBetween(FFrom, areaPoint);
  FHost.ComposeAgain();
  return true;
}

bool TAreasOverlay::Release(QPoint) {
  if (!Active() || !FDragging) return false;
  FDragging = false;
  const QRect band = FBand;
  FBand = QRect();
  switch (Mode()) {
    case emRedact:
      // A redaction needs more than kMaxIgnoredRedactDrag of travel both ways, while a signature
      // needs at least kMinSignatureDrag. The undo step is pushed only when an area is really
      // added.
      if (BandWidth(band) > kMaxIgnoredRedactDrag && BandHeight(band) > kMaxIgnoredRedactDrag) {
        FEdits.PushUndo(FPages, FHost.ShownIndex());
        AddRedaction(BandToPage(band), FWhite);
      }
      break;
    // The recognition band stays in widget pixels, unfiltered, and the receiver checks its size.
    case emOcr: emit OcrBand(band); break;
    case emCertSign:
      if (BandWidth(band) >= kMinSignatureDrag && BandHeight(band) >= kMinSignatureDrag)
        emit SignatureBand(BandToPage(band));
      break;
    default: break;
  }
  emit Changed();
  return true;
}

TRectF TAreasOverlay::BandToPage(const QRect &band) const {
  const QPoint at = FHost.ShownImage().topLeft();
  const TPageView &view = FHost.ShownView();
  // Both inclusive corners are converted after subtracting the image origin. NormalizedRect orders
  // them, since a rotated view can swap the sides.
  const TPointF a = ScreenToPage(view, band.left() - at.x(), band.top() - at.y());
  const TPointF b = ScreenToPage(view, band.right() - at.x(), band.bottom() - at.y());
  return NormalizedRect(a, b);
}

int TAreasOverlay::HitRedaction(QPoint areaPoint) const {
  const QPoint inImage = areaPoint - FHost.ShownImage().topLeft();
  return FEdits.RedactAt(FHost.ShownIndex(), ScreenToPage(FHost.ShownView(), inImage.x(), inImage.y()));
}

// ---- Redaction areas -----------------------------------------------------------------

void TAreasOverlay::AddRedaction(const TRectF &rect, bool white) {
  // The rectangle is normalised first. An area with no width or height is not stored.
  TRectF area = NormalizedRect({rect.Left, rect.Top}, {rect.Right, rect.Bottom});
  if (area.Right <= area.Left || area.Bottom <= area.Top) return;
  const int index = FHost.ShownIndex();
  // Snapping works in the page's own space.
  if (index >= 0) {
    if (TPdfDocument *doc = FHost.ShownDocument()) {
      try {
        const int page = FHost.ShownSourcePage();
        // The area is mapped into the page's own coordinates, snapped there by SnapRedaction, and
        // mapped back through the inverse transform. If the PDF layer fails, the area is kept as
        // drawn.
        const QTransform toPage = doc->ShownToPage(page);
        const TRectF own = AsTRect(toPage.mapRect(AsQRect(area)));
        area = AsTRect(toPage.inverted().mapRect(AsQRect(SnapRedaction(*doc, page, own))));
      } catch (const EPdfError &) {
        // the rectangle as drawn
      }
    }
  }
  FEdits.Redacts.append(TPdfRedactItem{index, area, white});
  FEdits.Dirty = true;
}

// ---- Drawing -------------------------------------------------------------------------

bool TAreasOverlay::HasMarks() const {
  // Marks exist while a band is being dragged or when any area lies on the shown page.
  if (!FBand.isNull()) return true;
  const int shown = FHost.ShownIndex();
  return std::any_of(FEdits.Redacts.cbegin(), FEdits.Redacts.cend(),
                     [shown](const TPdfRedactItem &r) { return r.PageIndex == shown; });
}

// White areas get their red frame only in redaction mode.
void TAreasOverlay::DrawAreas(QPainter &painter, const TPageView &view, bool white) const {
  const bool redactMode = Mode && Mode() == emRedact;
  const int shown = FHost.ShownIndex();
  for (int i = 0; i < FEdits.Redacts.size(); ++i) {
    const TPdfRedactItem &area = FEdits.Redacts[i];
    if (area.PageIndex != shown || area.White != white) continue;
    // Each area grows by one pixel on every side. The selected area's dashed frame is 3 pixels
    // wide, the others 1 pixel.
    const QRect r = PageRectToScreen(view, area.Rect).adjusted(-1, -1, 1, 1);
    painter.fillRect(r, white ? Qt::white : Qt::black);
    if (white && !redactMode) continue;
    QPen pen(kRedactFrame, i == FEdits.SelRedact ? 3 : 1, Qt::DashLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(r);
  }
}

void TAreasOverlay::DrawUnder(TPageCanvas &canvas, int pageIndex, const TPageView &view) const {
  const auto white = [pageIndex](const TPdfRedactItem &r) { return r.White && r.PageIndex == pageIndex; };
  // As in Draw, the painter is not requested unless the shown page has white areas.
  if (pageIndex != FHost.ShownIndex() || std::none_of(FEdits.Redacts.cbegin(), FEdits.Redacts.cend(), white)) return;
  QPainter &painter = canvas.Painter();
  DrawAreas(painter, view, true);
}

void TAreasOverlay::Draw(TPageCanvas &canvas, int pageIndex, const TPageView &view) const {
  // A page without marks keeps its pixels uncopied.
  if (pageIndex != FHost.ShownIndex() || !HasMarks()) return;
  QPainter &painter = canvas.Painter();
  DrawAreas(painter, view, false);
  if (FBand.isNull()) return;
  // The band is red in redaction mode. Otherwise it takes the owner's colour, or blue when none is
  // set, and is drawn in image coordinates.
  const QColor colour = Mode && Mode() == emRedact ? kRedactFrame : BandColour ? BandColour() : QColor(Qt::blue);
  painter.setPen(QPen(colour, 2));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(FBand.translated(-FHost.ShownImage().topLeft()));
}
