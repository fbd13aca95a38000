// The viewer window's text tools: the pointer over links and text, and the
// hits of the search box shown on the page. The selection and the hits
// themselves are the text marks overlay's, the commands on the selection
// the selection part's, the search the search bar's.

#include "uViewerForm.h"
#include "uMsgIds.h"
#include "uViewerWidgets.h"

#include "uFormat.h"
#include "uLog.h"
#include "uPageEditor.h"
#include "uPageScroller.h"
#include "uSelectionCommands.h"
#include "uTextMarks.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

// ---- Selecting -------------------------------------------------------------------------------

Qt::CursorShape TViewerForm::PointerCursor(QPoint areaPoint) {
  const TPdfLink link = LinkUnder(areaPoint);
  if (link.Page >= 0 || !link.Url.isEmpty()) return Qt::PointingHandCursor;
  Qt::CursorShape shape = Qt::ArrowCursor;
  FPageBox->OverlayCursor(areaPoint, shape);
  return shape;
}

TSearchHits &TViewerForm::MarkedHits() { return FMarks->Hits(); }

// ---- Searching -------------------------------------------------------------------------------

TPdfDocument *TViewerForm::OpenViewDocument(const QString &file) {
  return FSearchDoc && SameSourceFile(FSearchDocFile, file) ? FSearchDoc.get() : nullptr;
}

void TViewerForm::ClearSearchHits() { FMarks->Hits().ClearRects(); }

// The current hit about a third of the way down the page area, and inside
// it horizontally when the page is wider than the area.
void TViewerForm::ScrollToHit() {
  const TSearchHits &hits = FMarks->Hits();
  if (hits.Current < 0 || hits.Current >= hits.Count() || !FPages) return;
  const bool right = hits.PageIndex != FNav.Index();
  QRect r = PageRectToScreen(right ? FRenderer.SecondView() : FRenderer.View(),
                             hits.Rects.value(hits.Starts[hits.Current]));
  if (right) r.translate(FRenderer.Picture().width() + kPageMargin, 0);
  if (!FScroller->LayoutPending()) {
    const int extent = Layout().Extent(FNav.Index());
    const int target = Layout().Offset(FNav.Index()) + std::clamp(r.top() - FPageBox->height() / 3, 0, std::max(0, extent - 1));
    FVScroll->setValue(std::min(target, FVScroll->maximum()));
  }
  if (FHScroll->isVisible()) {
    const int left = ImagePos().x() + r.left();
    if (left < 0 || left + r.width() > FPageBox->width())
      FHScroll->setValue(std::clamp(FScroller->ImageLeft() + r.center().x() - FPageBox->width() / 2, 0, FHScroll->maximum()));
  }
}
