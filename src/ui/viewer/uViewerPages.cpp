// The page view of the viewer window: geometry, rendering, composition,
// scrolling, zoom and navigation.

#include "uViewerForm.h"
#include "uEditsOverlay.h"
#include "uMsgIds.h"
#include "uSelectionBar.h"
#include "uSignatureBar.h"
#include "uTextMarks.h"
#include "uViewerFormFields.h"
#include "uViewerWidgets.h"
#include "uPageEditor.h"

#include "uFormat.h"
#include "uLog.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

constexpr unsigned kFieldHighlight = 0xFEE7E1;  // RGB(225, 231, 254) as 0x00BBGGRR
constexpr int kFieldHighlightAlpha = 200;

// Only web and mail links leave the program; a document must not start
// local files or programs through its links.
bool SafeLinkUrl(const QUrl &url) {
  const QString scheme = url.scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto");
}

}  // namespace

// ---- The engine document ---------------------------------------------------------------------

TPdfDocument *TViewerForm::ViewDocument(const QString &fileName) {
  if (FSearchDoc && SameSourceFile(FSearchDocFile, fileName)) return FSearchDoc.get();
  // Form values typed into the document shown so far would go with it; a
  // failure to keep them has been reported to the user.
  CommitFormFill();
  DropViewDocument();
  auto doc = std::make_unique<TPdfDocument>(fileName, QString());
  if (doc->HasForm()) doc->SetFieldHighlight(kFieldHighlight, kFieldHighlightAlpha);
  FSearchDoc = std::move(doc);
  FSearchDocFile = fileName;
  return FSearchDoc.get();
}

TPdfDocument *TViewerForm::ViewDocumentOrOwn(const QString &fileName, std::unique_ptr<TPdfDocument> &own) {
  if (FSearchDoc && SameSourceFile(FSearchDocFile, fileName)) return FSearchDoc.get();
  own = std::make_unique<TPdfDocument>(fileName, QString());
  return own.get();
}

void TViewerForm::DropViewDocument() {
  FRenderer.ForgetTiles();
  FSearchDoc.reset();
  FSearchDocFile.clear();
}

// ---- The page view as its overlays see it ---------------------------------------------------

int TViewerForm::ShownIndex() const { return FPages && FNav.Contains(FNav.Index()) ? FNav.Index() : -1; }

int TViewerForm::ShownSourcePage() const { return FPages->Items(FNav.Index()).SourceIndex; }

bool TViewerForm::ShownDocumentOpen() const { return FSearchDoc != nullptr; }

const TPageView &TViewerForm::ShownView() const { return FRenderer.View(); }

QRect TViewerForm::ShownImage() const { return {ImagePos(), FRenderer.Picture().size()}; }

void TViewerForm::RenderAgain() {
  FRenderer.RenderCurrent();
  ComposeView();
}

void TViewerForm::ComposeAgain() { ComposeView(); }

void TViewerForm::ShowStatus(const QString &text) { FStatus->setText(text); }

void TViewerForm::BuildOverlays() {
  FFormFields = new TFormFieldsOverlay(*this, this);
  FMarks = new TTextMarksOverlay(*this, this);
  FMarks->SelectionColour = [this] { return palette().color(QPalette::Highlight); };
  // The editors see the page area's keys before the field: what they had
  // selected must not take the typing.
  connect(FFormFields, &TFormFieldsOverlay::FieldPressed, this, [this] {
    ClearTextSelection();
    FEdits.ClearSelections();
    ComposeView();
  });
  connect(FFormFields, &TFormFieldsOverlay::ValueChanged, this, [this] {
    FEdits.MarkFormDirty(*FPages, FNav.Index());
    UpdateTitleAndControls();
  });
  connect(FFormFields, &TFormFieldsOverlay::SignaturePressed, this, [this] { FSignBar->ShowDetails(); });
  // A press on a field is the field's; elsewhere it selects text.
  FPageBox->AddOverlay(FFormFields);
  FPageBox->AddOverlay(FMarks);
}

// ---- Page ratios and the layout --------------------------------------------------------------

void TViewerForm::ForgetFile(const QString &fileName) {
  if (SameSourceFile(FSearchDocFile, fileName)) DropViewDocument();
  FRenderer.ForgetFile(fileName);
  FSignBar->ForgetFile(fileName);
}

const TScrollLayout &TViewerForm::Layout() { return FRenderer.Layout(); }

// ---- Composition -----------------------------------------------------------------------------

void TViewerForm::BuildRenderer() {
  FRenderer.SetPages(FPages);
  FRenderer.ViewDocument = [this](const QString &file) { return ViewDocument(file); };
  FRenderer.DocumentOrOwn = [this](const QString &file, std::unique_ptr<TPdfDocument> &own) {
    return ViewDocumentOrOwn(file, own);
  };
  FRenderer.AreaSize = [this] { return FPageBox->size(); };
  FRenderer.Dpi = [this] { return ScreenDpi(); };
  connect(&FRenderer, &TPageRenderer::RenderFailed, this, [this](const QString &message) { Msg(message, mtError); });
  FPageBox->SetRenderer(&FRenderer);
}

void TViewerForm::ComposeView() {
  if (FRenderer.Compose([this](TPageCanvas &canvas, int index, const TPageView &view) {
        FPageBox->PaintOverlays(canvas, index, view);
      }))
    FPageBox->SetImage(FRenderer.Composed(), FRenderer.PageRects());
}

QPoint TViewerForm::ImagePos() const {
  return {FImageLeft - (FHScroll->isVisible() ? FHScroll->value() : 0), FImageTop};
}

void TViewerForm::PlaceImage(int top) {
  FImageTop = top;
  FPageBox->update();
}

void TViewerForm::CentreHorizontally() {
  const int imageW = FRenderer.ComposedSize().width();
  const int clientW = FPageBox->width();
  FHScroll->setRange(0, std::max(0, imageW + 2 * kPageMargin - clientW));
  FHScroll->setPageStep(std::max(1, clientW));
  FHScroll->setVisible(FHScroll->maximum() > 0);
  FImageLeft = clientW >= imageW ? (clientW - imageW) / 2 : kPageMargin;
  FPageBox->update();
}

void TViewerForm::ResetPagePosition() {
  FHScroll->setValue(0);
  CentreHorizontally();
  PlaceImage(kPageMargin);
  SetupScrollBar();
  if (!FSyncing) ScrollToCurrentPage();
}

void TViewerForm::ScrollToCurrentPage() {
  if (FLayoutPending) return;  // the deferred set-up scrolls there
  FScrolling = true;
  FVScroll->setValue(std::min(Layout().Offset(FNav.Index()), FVScroll->maximum()));
  FScrolling = false;
  ScrollToDestination();
}

// The place a destination waits for comes to the top left corner of the
// page area, as far as the scroll bars reach.
void TViewerForm::ScrollToDestination() {
  const std::optional<TPageNavigator::TDestination> dest = FNav.TakeDestination();
  if (!dest || !FPages || !FNav.Contains(dest->Index)) return;
  const bool right = dest->Index != FNav.Index();
  const TPageRef ref = FPages->Items(dest->Index);
  TImageSpot spot;
  try {
    std::unique_ptr<TPdfDocument> own;
    TPdfDocument *doc = ViewDocumentOrOwn(ref.SourceFile, own);
    spot = DestinationSpot(right ? FRenderer.SecondView() : FRenderer.View(), doc->ShownToPage(ref.SourceIndex).inverted(), dest->View);
  } catch (const EPdfError &e) {
    LogError(QStringLiteral("PROHLIZEC cil odkazu"), &e);  // the page's top then
    return;
  }
  if (spot.Y) FVScroll->setValue(RowScrollPosition(Layout(), FNav.Index(), *spot.Y, FVScroll->maximum()));
  if (spot.X && FHScroll->isVisible()) {
    const int x = *spot.X + (right ? FRenderer.Picture().width() + kPageMargin : 0);
    FHScroll->setValue(std::clamp(FImageLeft + x - kPageMargin, 0, FHScroll->maximum()));
  }
}

void TViewerForm::SetupScrollBar() {
  if (!FPages) return;
  if (!FRenderer.LayoutUpToDate() && !FRenderer.RatiosKnown()) {
    // A document seen for the first time: the sizes of all its pages are
    // read once the first page is on the screen, not before.
    FVScroll->hide();
    if (FLayoutPending) return;
    FLayoutPending = true;
    QTimer::singleShot(0, this, [this] {
      FLayoutPending = false;
      if (!FPages) return;
      Layout();  // reads the page sizes
      SetupScrollBar();
      if (!FSyncing) ScrollToCurrentPage();
    });
    return;
  }
  FScrolling = true;
  const TScrollBarSetup s = SetupFor(Layout(), FNav.Index(), FPageBox->height(), FRenderer.ComposedSize().height());
  FVScroll->setRange(0, s.Maximum);
  FVScroll->setPageStep(s.PageStep);
  FVScroll->setSingleStep(kWheelStep);
  FVScroll->setVisible(s.Visible);
  FScrolling = false;
}

void TViewerForm::ScrollBarMoved(int position) {
  if (FScrolling || !FPages || FPages->Count() == 0) return;
  const int p = Layout().PageAt(position);
  if (p != FNav.Index()) {
    FSyncing = true;
    GoToPageIndex(p);
    FSyncing = false;
  }
  const int extent = Layout().Extent(p);
  PlaceImage(kPageMargin - std::clamp(position - Layout().Offset(p), 0, std::max(0, extent - 1)));
}

void TViewerForm::Wheel(QPoint angleDelta, QPoint pixelDelta, Qt::KeyboardModifiers modifiers, QPoint at) {
  if (!FPages || FPages->Count() == 0) return;
  if (modifiers & Qt::ControlModifier) {
    WheelZoom(angleDelta.y() != 0 ? angleDelta.y() : angleDelta.x(), at);
    return;
  }
  const QPoint d = FWheel.Take(angleDelta, pixelDelta);
  if (d.x() != 0 && FHScroll->isVisible()) FHScroll->setValue(FHScroll->value() + d.x());
  ScrollBy(d.y());
}

void TViewerForm::ScrollBy(int pixels) {
  if (pixels == 0 || !FPages || FPages->Count() == 0) return;
  const bool down = pixels > 0;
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

void TViewerForm::WheelZoom(int angle, QPoint at) {
  if (angle == 0) return;
  if ((angle > 0) != (FZoomWheel > 0)) FZoomWheel = 0;
  FZoomWheel += angle;
  const int shown = ZoomPercent();
  const double factor = std::pow(1.25, double(FZoomWheel) / TWheelSteps::kNotch);
  const int wanted = std::clamp(RoundEven(shown * factor), kMinZoom, kMaxZoom);
  if (wanted == shown) {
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
  if (FNav.Index() != index) return;
  // Scroll it back under the mouse as far as the page allows.
  const QPoint shift = PageToScreen(FRenderer.View(), point.X, point.Y) + ImagePos() - (at + (onPage - inImage));
  if (FHScroll->isVisible()) FHScroll->setValue(FHScroll->value() + shift.x());
  const int start = Layout().Offset(FNav.Index());
  const int last = start + std::max(0, Layout().Extent(FNav.Index()) - 1);
  FVScroll->setValue(std::clamp(FVScroll->value() + shift.y(), start, std::min(last, FVScroll->maximum())));
}

void TViewerForm::PageAreaResized() {
  if (!FPages || FPages->Count() == 0) return;
  FinishTextEdit();
  if (FNav.FitPage() || FNav.FitWidth() || FNav.PageWidth() == 0 || FNav.ZoomWanted() > 0) {
    ShowPage();
    return;
  }
  ComposeView();
  CentreHorizontally();
  SetupScrollBar();
}

void TViewerForm::FinishTextEdit() {
  if (FEditsPart) FEditsPart->Editor()->Session()->EndTextEdit();
}

// ---- Showing a page --------------------------------------------------------------------------

void TViewerForm::ShowPage() {
  if (FFullScreen) FTopBar->hide();
  FSignBar->Check();
  if (FPages && FNav.Contains(FNav.Index())) {
    FRenderer.RenderCurrent();
    FRenderer.RenderSecond();
    ComposeView();
    ResetPagePosition();
    FStatus->setText(PageSizeText());
  }
  UpdateTitleAndControls();
}

QString TViewerForm::PageSizeText() const {
  if (FRenderer.Picture().isNull()) return {};
  const bool turned = QuarterTurns(FRenderer.View().Rotation) % 2 == 1;
  const int w = RoundEven((turned ? FRenderer.View().PageH : FRenderer.View().PageW) * 25.4 / 72);
  const int h = RoundEven((turned ? FRenderer.View().PageW : FRenderer.View().PageH) * 25.4 / 72);
  return Format(MsgText(msg::kNNMm), {w, h});
}

void TViewerForm::GoToPageIndex(int index) {
  if (!FPages || !FNav.Contains(index)) return;
  // The editor's text belongs to the page it was typed on, and objects
  // selected there are out of reach on another page.
  FinishTextEdit();
  FNav.SetIndex(FNav.Aligned(index));
  FEdits.ClearBlockSelection();
  FEdits.SelShape = -1;
  FEdits.SelRedact = -1;
  ClearTextSelection();
  ClearSearchHits();
  ShowPage();
}

void TViewerForm::GoToPage(int index) {
  if (!FPages || FPages->Count() == 0) return;
  GoToPageIndex(std::clamp(index, 0, FPages->Count() - 1));
}

void TViewerForm::GoToPageWithHistory(int index) {
  if (!FPages || !FNav.Contains(index) || index == FNav.Index()) return;
  FNav.RememberJump();
  GoToPageIndex(index);
}

void TViewerForm::GoToDestination(int index, const TPdfDestView &view) {
  if (!FPages || !FNav.Contains(index)) return;
  if (index != FNav.Index()) FNav.RememberJump();
  if (const int zoom = TPageNavigator::DestinationZoom(view)) FNav.SetZoomWanted(zoom);
  FNav.SetDestination(index, view);
  GoToPageIndex(index);
  UpdateZoomBox();
}

void TViewerForm::HistoryStep(bool forward) {
  const int index = FNav.TakeHistoryStep(forward);
  if (index >= 0) GoToPageIndex(index);
}

void TViewerForm::NextPage() {
  if (FPages && FNav.HasNext()) GoToPageIndex(FNav.NextIndex());
}

void TViewerForm::PreviousPage() {
  if (FNav.HasPrevious()) GoToPageIndex(FNav.PreviousIndex());
}

void TViewerForm::RotateCurrentPage() {
  if (!FPages || FNav.Index() >= FPages->Count()) return;
  FinishTextEdit();
  FEdits.PushUndo(*FPages, FNav.Index());
  FPages->RotatePage(FNav.Index(), 90);
  FEdits.Dirty = true;
  // Text placed on the page stays upright for the reader of the turned page.
  FEdits.SetPageRotation(FNav.Index(), FPages->Items(FNav.Index()).Rotation);
  ClearSearchHits();
  ShowPage();
  UpdateModeUi();
}

TPdfLink TViewerForm::LinkUnder(QPoint areaPoint) {
  const QPoint inImage = areaPoint - ImagePos();
  if (!QRect(QPoint(0, 0), FRenderer.Picture().size()).contains(inImage)) return {};  // the right page has no links
  const std::unique_ptr<TShownPageText> text = FMarks->ShownText(false);
  if (!text) return {};
  try {
    return text->LinkAt(ScreenToPage(FRenderer.View(), inImage.x(), inImage.y()));
  } catch (const EPdfError &) {
    return {};
  }
}

void TViewerForm::PageClicked(const QPoint &pos, Qt::MouseButton button) {
  if (button == Qt::BackButton || button == Qt::ForwardButton) {
    HistoryStep(button == Qt::ForwardButton);
    return;
  }
  FocusPageArea();
  if (button != Qt::LeftButton) return;
  const TPdfLink link = LinkUnder(pos);
  const QString sourceFile = FPages && FNav.Index() < FPages->Count() ? FPages->Items(FNav.Index()).SourceFile : QString();
  if (link.Page >= 0) {
    for (int i = 0; i < FPages->Count(); ++i) {
      const TPageRef target = FPages->Items(i);
      if (target.SourceIndex == link.Page && SameSourceFile(target.SourceFile, sourceFile)) {
        GoToDestination(i, link.View);
        return;
      }
    }
    return;  // a link to a page the list no longer holds does nothing
  }
  if (!link.Url.isEmpty()) {
    const QUrl url(link.Url);
    if (SafeLinkUrl(url))
      QDesktopServices::openUrl(url);
    else
      LogFmt(QStringLiteral("PROHLIZEC odkaz neotevren: %s"), {link.Url});
    return;
  }
  // Arrow and markup modes select text (the edit modes took their presses).
  const TEditMode mode = FEditsPart ? FEditsPart->Editor()->Modes.Mode() : emArrow;
  if (mode != emArrow && mode != emMarkup) return;
  FPageBox->OverlayPress(pos);
}

// ---- Zoom ------------------------------------------------------------------------------------

double TViewerForm::ScreenDpi() const { return logicalDpiX() > 0 ? logicalDpiX() : 96; }

int TViewerForm::ZoomPercent() const { return ZoomPercentFor(FRenderer.View().Scale, ScreenDpi()); }

void TViewerForm::SetZoom(int percent) {
  if (!FPages || FPages->Count() == 0) return;
  FinishTextEdit();
  FNav.SetZoomWanted(percent);
  ShowPage();
  if (FSettings) FSettings->SetZoomPercent(ZoomPercent());
  UpdateZoomBox();
}

void TViewerForm::ZoomIn() {
  SetZoom(RoundEven(ZoomPercent() * 1.25));
  ShowZoomBox();
}

void TViewerForm::ZoomOut() {
  SetZoom(RoundEven(ZoomPercent() / 1.25));
  ShowZoomBox();
}

void TViewerForm::FitWidth() {
  FinishTextEdit();
  FNav.FitToWidth();
  if (FSettings) FSettings->SetZoomPercent(0);
  ShowPage();
}

void TViewerForm::FitPage() {
  FinishTextEdit();
  FNav.FitToPage();
  if (FSettings) FSettings->SetZoomPercent(0);
  ShowPage();
}

void TViewerForm::ToggleTwoPage() {
  FinishTextEdit();
  FNav.ToggleDualPage();
  FActTwoPage->setChecked(FNav.DualPage());
  if (FSettings) FSettings->SetZoomPercent(0);
  if (FNav.Aligned(FNav.Index()) != FNav.Index())
    GoToPageIndex(FNav.Index());
  else
    ShowPage();
}

void TViewerForm::ShowZoomBox() {
  if (!FPages || FPages->Count() == 0) return;
  const QPoint tile = FTileZoomIn->Panel()->mapTo(this, QPoint(0, 0));
  FZoomBox->move(tile.x() + FTileZoomIn->Panel()->width() + 8, std::max(0, tile.y() - 60));
  FZoomBox->show();
  FZoomBox->raise();
  FZoomTimer->start();
  UpdateZoomBox();
}

void TViewerForm::UpdateZoomBox() {
  if (!FZoomBox->isVisible() && !FZoomTimer->isActive()) return;
  if (!FZoomEdit->hasFocus()) FZoomEdit->setText(QString::number(ZoomPercent()) + QStringLiteral(" %"));
  FZoomSlider->SetZoom(ZoomPercent());
}

void TViewerForm::ZoomBoxTimeout() {
  const bool keep = FZoomBox->underMouse() || FZoomEdit->hasFocus();
  if (keep && FPages && FPages->Count() > 0) return;  // the timer runs on
  FZoomTimer->stop();
  FZoomBox->hide();
}

void TViewerForm::ApplyZoomEdit() {
  QString digits;
  for (const QChar c : FZoomEdit->text())
    if (c.isDigit()) digits += c;
  const int shown = ZoomPercent();
  const int wanted = digits.isEmpty() ? shown : digits.left(6).toInt();
  if (wanted != shown) SetZoom(wanted);
  FZoomEdit->setText(QString::number(ZoomPercent()) + QStringLiteral(" %"));
}

void TViewerForm::ApplyPageEdit() {
  if (!FPages) return;
  bool ok = false;
  const int n = FPageEdit->text().trimmed().toInt(&ok);
  if (ok && n >= 1 && n <= FPages->Count() && n - 1 != FNav.Index()) GoToPageWithHistory(n - 1);
  FPageEdit->setText(QString::number(FPages->Count() > 0 ? FNav.Index() + 1 : 0));
}
