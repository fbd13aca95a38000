/*
 * Keeps the page area's scroll bars, the image's position and the zoom box in step with the
 * navigator and the renderer. The vertical bar spans the whole scroll layout: moving it picks the
 * page under its position through the host and shifts the image within that page, while the
 * horizontal bar only repaints. Every zoom change from the wheel, buttons, slider or edit box goes
 * through SetZoom. FScrolling marks bar changes made here so ScrollBarMoved ignores them.
 * FSyncing, held while the bar moves the host to another page, stops that page change from
 * scrolling back to the page's start.
 */
#include "uPageScroller.h"
#include "uPageScrollerHost.h"
#include "uPageGeometry.h"
#include "uPageNavigator.h"
#include "uPageRenderer.h"
#include "uViewerWidgets.h"

#include "uLang.h"
#include "uLog.h"
#include "uMsgIds.h"
#include "uPageList.h"
#include "uPdfium.h"
#include "uTiles.h"

#include <QAction>
#include <QFrame>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// The zoom box hides after this long, unless the mouse is over it or its edit box has focus.
constexpr int kZoomHideMs = 5000;

}  // namespace

TPageScroller::TPageScroller(TPageScrollerHost &host, TPageNavigator &nav, TPageRenderer &renderer, QObject *parent)
    : QObject(parent), FHost(host), FNav(nav), FRenderer(renderer) {}

void TPageScroller::SetArea(QWidget *pageArea, QScrollBar *vertical, QScrollBar *horizontal) {
  FArea = pageArea;
  FVScroll = vertical;
  FHScroll = horizontal;
  // Only the vertical bar changes pages; the horizontal value is read by ImagePos at paint time,
  // so a repaint is enough.
  connect(FVScroll, &QScrollBar::valueChanged, this, [this](int v) { ScrollBarMoved(v); });
  connect(FHScroll, &QScrollBar::valueChanged, FArea, qOverload<>(&QWidget::update));
}

bool TPageScroller::HasPages() const {
  const TPageList *pages = FHost.ShownPages();
  return pages && pages->Count() > 0;
}

const TScrollLayout &TPageScroller::Layout() { return FRenderer.Layout(); }

QPoint TPageScroller::ImagePos() const {
  // A hidden horizontal bar counts as zero, so a value left over from a wider page does not shift
  // a page that fits.
  return {FImageLeft - (FHScroll->isVisible() ? FHScroll->value() : 0), FImageTop};
}

void TPageScroller::PlaceImage(int top) {
  FImageTop = top;
  FArea->update();
}

void TPageScroller::CentreHorizontally() {
  const int imageW = FRenderer.ComposedSize().width();
  const int clientW = FArea->width();
  // Example: an image of 1200 in an area of 1000 scrolls over 200 plus both margins and starts one
  // margin in; an 800 image sits centred at 100.
  FHScroll->setRange(0, std::max(0, imageW + 2 * kPageMargin - clientW));
  FHScroll->setPageStep(std::max(1, clientW));
  FHScroll->setVisible(FHScroll->maximum() > 0);
  FImageLeft = clientW >= imageW ? (clientW - imageW) / 2 : kPageMargin;
  FArea->update();
}

// The horizontal value is zeroed before centring, and the vertical bar is set up before scrolling,
// because ScrollToCurrentPage clamps to its maximum.
void TPageScroller::ResetPagePosition() {
  FHScroll->setValue(0);
  CentreHorizontally();
  PlaceImage(kPageMargin);
  SetupScrollBar();
  if (!FSyncing) ScrollToCurrentPage();
}

void TPageScroller::ScrollToCurrentPage() {
  // Scrolling is clamped because the last pages may start beyond the bar's maximum.
  if (FLayoutPending) return;  // the deferred set-up scrolls there
  FScrolling = true;
  FVScroll->setValue(std::min(Layout().Offset(FNav.Index()), FVScroll->maximum()));
  FScrolling = false;
  ScrollToDestination();
}

void TPageScroller::ScrollToDestination() {
  const std::optional<TPageNavigator::TDestination> dest = FNav.TakeDestination();
  const TPageList *pages = FHost.ShownPages();
  if (!dest || !pages || !FNav.Contains(dest->Index)) return;
  // A destination on the right page of a pair uses the second view, and its x lies past the left
  // picture and the margin between them.
  const bool right = dest->Index != FNav.Index();
  const TPageRef ref = pages->Items(dest->Index);
  TImageSpot spot;
  try {
    std::unique_ptr<TPdfDocument> own;
    TPdfDocument *doc = FHost.ViewDocumentOrOwn(ref.SourceFile, own);
    spot = DestinationSpot(right ? FRenderer.SecondView() : FRenderer.View(), doc->ShownToPage(ref.SourceIndex).inverted(), dest->View);
  } catch (const EPdfError &e) {
    LogError(QStringLiteral("PROHLIZEC cil odkazu"), &e);  // the page's top then
    return;
  }
  if (spot.Y) FVScroll->setValue(RowScrollPosition(Layout(), FNav.Index(), *spot.Y, FVScroll->maximum()));
  if (spot.X && FHScroll->isVisible()) {
    const int x = *spot.X + (right ? FRenderer.Picture().width() + kPageMargin : 0);
    // This value puts the destination one margin from the area's left edge, since its screen x is
    // FImageLeft minus the value plus x.
    FHScroll->setValue(std::clamp(FImageLeft + x - kPageMargin, 0, FHScroll->maximum()));
  }
}

void TPageScroller::SetupScrollBar() {
  if (!FHost.ShownPages()) return;
  // The page sizes are read on a zero-delay timer, after the first page has been painted;
  // FLayoutPending keeps to one timer at a time.
  if (!FRenderer.LayoutUpToDate() && !FRenderer.RatiosKnown()) {
    // A document seen for the first time: the sizes of all its pages are
    // read once the first page is on the screen, not before.
    FVScroll->hide();
    if (FLayoutPending) return;
    FLayoutPending = true;
    QTimer::singleShot(0, this, [this] {
      FLayoutPending = false;
      if (!FHost.ShownPages()) return;
      Layout();  // reads the page sizes
      SetupScrollBar();
      if (!FSyncing) ScrollToCurrentPage();
    });
    return;
  }
  // setRange can clamp the value and emit valueChanged; FScrolling keeps that from being taken as
  // the user moving to another page.
  FScrolling = true;
  const TScrollBarSetup s = SetupFor(Layout(), FNav.Index(), FArea->height(), FRenderer.ComposedSize().height());
  FVScroll->setRange(0, s.Maximum);
  FVScroll->setPageStep(s.PageStep);
  FVScroll->setSingleStep(kWheelStep);
  FVScroll->setVisible(s.Visible);
  FScrolling = false;
}

void TPageScroller::ScrollBarMoved(int position) {
  if (FScrolling || !HasPages()) return;
  const int p = Layout().PageAt(position);
  if (p != FNav.Index()) {
    FSyncing = true;
    FHost.GoToPageIndex(p);
    FSyncing = false;
  }
  const int extent = Layout().Extent(p);
  // The image moves up by the position's distance into its page. Example: a page at offset 3000
  // with extent 1500 and position 3400 puts the image's top at the margin minus 400.
  PlaceImage(kPageMargin - std::clamp(position - Layout().Offset(p), 0, std::max(0, extent - 1)));
}

void TPageScroller::Wheel(QPoint angleDelta, QPoint pixelDelta, Qt::KeyboardModifiers modifiers, QPoint at) {
  if (!HasPages()) return;
  if (modifiers & Qt::ControlModifier) {
    WheelZoom(angleDelta.y() != 0 ? angleDelta.y() : angleDelta.x(), at);
    return;
  }
  const QPoint d = FWheel.Take(angleDelta, pixelDelta);
  if (d.x() != 0 && FHScroll->isVisible()) FHScroll->setValue(FHScroll->value() + d.x());
  ScrollBy(d.y());
}

void TPageScroller::ScrollBy(int pixels) {
  if (pixels == 0 || !HasPages()) return;
  const bool down = pixels > 0;
  // Turning the other way drops what was gathered at the page edge.
  if (down != (FWheelTurn > 0)) FWheelTurn = 0;
  const int position = FVScroll->value();
  const int start = Layout().Offset(FNav.Index());
  const int extent = Layout().Extent(FNav.Index());
  // Small steps add up at the edge of a page, so a touchpad does not turn
  // a page with every event.
  if (down ? position >= start + extent - 1 : position <= start) {
    FWheelTurn += pixels;
    if (std::abs(FWheelTurn) < kWheelStep) return;
  }
  FWheelTurn = 0;
  const int target = down ? WheelDownTarget(position, start, extent, FVScroll->maximum(), pixels)
                          : WheelUpTarget(position, start, -pixels);
  FVScroll->setValue(target);  // ScrollBarMoved follows
}

void TPageScroller::WheelZoom(int angle, QPoint at) {
  if (angle == 0) return;
  // Partial notches add up; one notch is a factor of 1.25, so half a notch at 100 % asks for about
  // 112 %.
  if ((angle > 0) != (FZoomWheel > 0)) FZoomWheel = 0;
  FZoomWheel += angle;
  const int shown = FHost.ZoomPercent();
  const double factor = std::pow(1.25, double(FZoomWheel) / TWheelSteps::kNotch);
  const int wanted = std::clamp(RoundEven(shown * factor), kMinZoom, kMaxZoom);
  if (wanted == shown) {
    // Once a full notch is gathered, the count is dropped so it does not grow while the zoom sits
    // at kMinZoom or kMaxZoom.
    if (std::abs(FZoomWheel) >= TWheelSteps::kNotch) FZoomWheel = 0;  // at a limit
    return;
  }
  FZoomWheel = 0;
  // The page point under the mouse (the nearest one beside the page).
  const QPoint inImage = at - ImagePos();
  const QPoint onPage(std::clamp(inImage.x(), 0, std::max(0, FRenderer.Picture().width() - 1)),
                      std::clamp(inImage.y(), 0, std::max(0, FRenderer.Picture().height() - 1)));
  const TPointF point = ScreenToPage(FRenderer.View(), onPage.x(), onPage.y());
  const int index = FNav.Index();
  SetZoom(wanted);
  ShowZoomBox();
  // If showing the page again moved to another page, the point no longer lies on the shown page.
  if (FNav.Index() != index) return;
  // Scroll it back under the mouse as far as the page allows.
  const QPoint shift = PageToScreen(FRenderer.View(), point.X, point.Y) + ImagePos() - (at + (onPage - inImage));
  if (FHScroll->isVisible()) FHScroll->setValue(FHScroll->value() + shift.x());
  const int start = Layout().Offset(FNav.Index());
  const int last = start + std::max(0, Layout().Extent(FNav.Index()) - 1);
  // The vertical move stays within the current page's span, so zooming never moves to another
  // page.
  FVScroll->setValue(std::clamp(FVScroll->value() + shift.y(), start, std::min(last, FVScroll->maximum())));
}

void TPageScroller::PageAreaResized() {
  if (!HasPages()) return;
  emit ViewChanging();
  // Fitted modes, a page not yet shown, or a waiting zoom need a new render; a fixed zoom only
  // needs composing and placing again.
  if (FNav.FitPage() || FNav.FitWidth() || FNav.PageWidth() == 0 || FNav.ZoomWanted() > 0) {
    FHost.ShowPage();
    return;
  }
  FHost.ComposeAgain();
  CentreHorizontally();
  SetupScrollBar();
}

// ---- Zoom ------------------------------------------------------------------------------------

void TPageScroller::BuildZoomBox(QWidget *window, TTile *zoomInTile, QAction *twoPage) {
  FZoomInTile = zoomInTile;
  FTwoPage = twoPage;
  FZoomBox = new QFrame(window);
  FZoomBox->setFrameShape(QFrame::Box);
  FZoomBox->setStyleSheet(QStringLiteral("QFrame { background: white; border: 1px solid rgb(200,200,200); }"));
  FZoomBox->setFixedSize(56, 180);
  FZoomEdit = new QLineEdit(FZoomBox);
  FZoomEdit->setGeometry(1, 1, 54, 26);
  FZoomEdit->setFrame(false);
  FZoomEdit->setAlignment(Qt::AlignCenter);
  FZoomEdit->setFont(UiFont(14));
  FZoomEdit->setStyleSheet(QStringLiteral("border: none;"));
  FHost.Label([this] { FZoomEdit->setToolTip(MsgText(msg::kZoomPercentageTypeNumber)); });
  auto *separator = new QFrame(FZoomBox);
  separator->setGeometry(1, 27, 54, 1);
  // The slider sets the zoom directly; the edit box is applied through ApplyZoomEdit.
  FZoomSlider = new TZoomSlider(FZoomBox, [this](int zoom) { SetZoom(zoom); });
  FZoomSlider->setGeometry(13, 29, 30, 150);
  FZoomSlider->setStyleSheet(QStringLiteral("border: none;"));
  FZoomBox->hide();
  FZoomTimer = new QTimer(this);
  FZoomTimer->setInterval(kZoomHideMs);
  connect(FZoomTimer, &QTimer::timeout, this, [this] { ZoomBoxTimeout(); });
}

void TPageScroller::SetZoom(int percent) {
  if (!HasPages()) return;
  emit ViewChanging();
  FNav.SetZoomWanted(percent);
  FHost.ShowPage();
  // This stores the zoom the host shows after rendering, which can differ from the percent asked
  // for.
  FHost.StoreZoom(FHost.ZoomPercent());
  UpdateZoomBox();
}

void TPageScroller::ZoomIn() {
  SetZoom(RoundEven(FHost.ZoomPercent() * 1.25));
  ShowZoomBox();
}

void TPageScroller::ZoomOut() {
  SetZoom(RoundEven(FHost.ZoomPercent() / 1.25));
  ShowZoomBox();
}

void TPageScroller::FitWidth() {
  emit ViewChanging();
  FNav.FitToWidth();
  FHost.StoreZoom(0);
  FHost.ShowPage();
}

void TPageScroller::FitPage() {
  emit ViewChanging();
  FNav.FitToPage();
  FHost.StoreZoom(0);
  FHost.ShowPage();
}

void TPageScroller::ToggleTwoPage() {
  emit ViewChanging();
  FNav.ToggleDualPage();
  FTwoPage->setChecked(FNav.DualPage());
  FHost.StoreZoom(0);
  // Turning on two-page view at an odd index needs a page change through the host, not just a new
  // render.
  if (FNav.Aligned(FNav.Index()) != FNav.Index())
    FHost.GoToPageIndex(FNav.Index());
  else
    FHost.ShowPage();
}

void TPageScroller::ShowZoomBox() {
  if (!FZoomBox || !HasPages()) return;  // a page view without the window's zoom box
  QWidget *window = FZoomBox->parentWidget();
  const QPoint tile = FZoomInTile->Panel()->mapTo(window, QPoint(0, 0));
  // The box sits 8 pixels right of the zoom-in tile and 60 above it, but never above the window's
  // top.
  FZoomBox->move(tile.x() + FZoomInTile->Panel()->width() + 8, std::max(0, tile.y() - 60));
  FZoomBox->show();
  FZoomBox->raise();
  FZoomTimer->start();
  UpdateZoomBox();
}

void TPageScroller::UpdateZoomBox() {
  if (!FZoomBox || (!FZoomBox->isVisible() && !FZoomTimer->isActive())) return;
  // The text is left alone while the user is typing in it.
  if (!FZoomEdit->hasFocus()) FZoomEdit->setText(QString::number(FHost.ZoomPercent()) + QStringLiteral(" %"));
  FZoomSlider->SetZoom(FHost.ZoomPercent());
}

void TPageScroller::ZoomBoxTimeout() {
  const bool keep = FZoomBox->underMouse() || FZoomEdit->hasFocus();
  // With no pages, the box hides even while it is hovered or focused.
  if (keep && HasPages()) return;  // the timer runs on
  FZoomTimer->stop();
  FZoomBox->hide();
}

void TPageScroller::ApplyZoomEdit() {
  QString digits;
  for (const QChar c : FZoomEdit->text())
    if (c.isDigit()) digits += c;
  const int shown = FHost.ZoomPercent();
  // Only digits count, so "150 %" reads as 150 and "1a2b0" as 120. At most six digits are read,
  // which stays within int range; empty input keeps the zoom.
  const int wanted = digits.isEmpty() ? shown : digits.left(6).toInt();
  if (wanted != shown) SetZoom(wanted);
  // The box always shows the zoom in effect, so it corrects a value that was out of range.
  FZoomEdit->setText(QString::number(FHost.ZoomPercent()) + QStringLiteral(" %"));
}
