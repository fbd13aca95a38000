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

QString RatioKey(const TPageRef &ref) {
  return ref.SourceFile + u'|' + QString::number(ref.SourceIndex) + u'|' + QString::number(ref.Rotation);
}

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
  FSearchDoc.reset();
  FSearchDocFile.clear();
}

// ---- The page view as its overlays see it ---------------------------------------------------

int TViewerForm::ShownIndex() const { return FPages && FNav.Contains(FNav.Index()) ? FNav.Index() : -1; }

int TViewerForm::ShownSourcePage() const { return FPages->Items(FNav.Index()).SourceIndex; }

bool TViewerForm::ShownDocumentOpen() const { return FSearchDoc != nullptr; }

const TPageView &TViewerForm::ShownView() const { return FView; }

QRect TViewerForm::ShownImage() const { return {ImagePos(), FPageBmp.size()}; }

void TViewerForm::RenderAgain() {
  RenderCurrentPage();
  ComposeView();
}

void TViewerForm::ComposeAgain() { ComposeView(); }

void TViewerForm::ShowStatus(const QString &text) { FStatus->setText(text); }

void TViewerForm::BuildOverlays() {
  FFormFields = new TFormFieldsOverlay(*this, this);
  FMarks = new TTextMarksOverlay(*this, this);
  FMarks->SelectionColour = [this] { return palette().color(QPalette::Highlight); };
  connect(FMarks, &TTextMarksOverlay::SelectionDropped, this, [this] { FSelBar->hide(); });
  connect(FMarks, &TTextMarksOverlay::SelectionChanged, this, [this] { SelectionChanged(); });
  connect(FMarks, &TTextMarksOverlay::SelectionFinished, this, [this] {
    OfferPrimarySelection();
    UpdateModeUi();  // the markup tiles follow the selection
    ShowSelectionBar();
  });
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

void TViewerForm::CachePageRatios(const QString &fileName) {
  std::unique_ptr<TPdfDocument> own;
  TPdfDocument *doc = ViewDocumentOrOwn(fileName, own);
  for (int i = 0; i < FPages->Count(); ++i) {
    const TPageRef ref = FPages->Items(i);
    if (!SameSourceFile(ref.SourceFile, fileName) || ref.SourceIndex >= doc->PageCount()) continue;
    const TSizeF size = doc->PageSizeFast(ref.SourceIndex);
    if (size.Width <= 0 || size.Height <= 0) continue;
    const bool turned = QuarterTurns(ref.Rotation) % 2 == 1;
    FRatios.insert(RatioKey(ref), turned ? size.Width / double(size.Height) : size.Height / double(size.Width));
  }
  FRatioFiles.append(fileName);
}

void TViewerForm::ForgetFile(const QString &fileName) {
  if (SameSourceFile(FSearchDocFile, fileName)) DropViewDocument();
  FRatioFiles.removeIf([&](const QString &known) { return SameSourceFile(known, fileName); });
  const QString prefix = fileName + u'|';
  FRatios.removeIf([&](const QHash<QString, double>::iterator it) { return it.key().startsWith(prefix); });
  FLayoutValid = false;
  FSignBar->ForgetFile(fileName);
}

bool TViewerForm::DerivedRatio(const TPageRef &ref, double &ratio) const {
  // The same page under another quarter turn: a turned page swaps its sides.
  TPageRef other = ref;
  for (int turn = 1; turn < 4; ++turn) {
    other.Rotation = (ref.Rotation + 90 * turn) % 360;
    const auto it = FRatios.constFind(RatioKey(other));
    if (it == FRatios.constEnd()) continue;
    ratio = turn % 2 == 1 ? 1 / *it : *it;
    return true;
  }
  return false;
}

bool TViewerForm::RatiosRead(const QString &fileName) const {
  return std::any_of(FRatioFiles.cbegin(), FRatioFiles.cend(),
                     [&](const QString &known) { return SameSourceFile(known, fileName); });
}

bool TViewerForm::RatiosKnown() const {
  const QStringList files = FPages ? FPages->SourceFiles() : QStringList();
  return std::all_of(files.cbegin(), files.cend(), [this](const QString &file) { return RatiosRead(file); });
}

double TViewerForm::PageRatio(int index) {
  const TPageRef ref = FPages->Items(index);
  const QString key = RatioKey(ref);
  auto it = FRatios.constFind(key);
  if (it != FRatios.constEnd()) return *it;
  double ratio = 0;
  if (DerivedRatio(ref, ratio)) {
    FRatios.insert(key, ratio);
    return ratio;
  }
  if (!RatiosRead(ref.SourceFile)) {
    try {
      CachePageRatios(ref.SourceFile);
    } catch (const EPdfError &e) {
      // Not tried again for every page of the file: they all take A4.
      LogFmt(QStringLiteral("PROHLIZEC pomer stranek: %s"), {e.Message()});
      FRatioFiles.append(ref.SourceFile);
    }
  }
  it = FRatios.constFind(key);
  if (it != FRatios.constEnd()) return *it;
  FRatios.insert(key, kA4Ratio);
  return kA4Ratio;
}

TLayoutParams TViewerForm::CurrentLayoutParams() const {
  return {FPageBox->width(), FPageBox->height(), FNav.DualPage(), FNav.FitPage(), FNav.PageWidth()};
}

bool TViewerForm::LayoutUpToDate() const {
  const TPageSnapshot pages = FPages ? FPages->Snapshot() : TPageSnapshot();
  const bool samePages = pages.constData() == FLayoutPages.constData() && pages.size() == FLayoutPages.size();
  return FLayoutValid && samePages && CurrentLayoutParams() == FLayoutParams;
}

const TScrollLayout &TViewerForm::Layout() {
  // The list is shared with the organizer and has no change signal. Holding
  // a copy of its (implicitly shared) page array makes any change detach the
  // list's array, so a different data pointer means a changed list, and an
  // unchanged list costs no ratio look-ups.
  if (LayoutUpToDate()) return FLayout;
  const TPageSnapshot pages = FPages ? FPages->Snapshot() : TPageSnapshot();
  const TLayoutParams params = CurrentLayoutParams();
  QList<double> ratios(pages.size());
  for (int i = 0; i < pages.size(); ++i) ratios[i] = PageRatio(i);
  FLayout.Build(ratios, params);
  FLayoutParams = params;
  FLayoutPages = pages;
  FLayoutValid = true;
  return FLayout;
}

// ---- Rendering and composition ---------------------------------------------------------------

int TViewerForm::TargetPixelWidth(const TPageView &view) const {
  const bool turned = QuarterTurns(view.Rotation) % 2 == 1;
  const double w = turned ? view.PageH : view.PageW;
  const double h = turned ? view.PageW : view.PageH;
  return FNav.TargetPixelWidth(w, h, FPageBox->size(), ScreenDpi());
}

void TViewerForm::RenderCurrentPage() {
  const TPageRef ref = FPages->Items(FNav.Index());
  try {
    TPdfDocument *doc = ViewDocument(ref.SourceFile);
    // Read from the page dictionary: the render below parses the page once.
    const TSizeF size = doc->PageSizeFast(ref.SourceIndex);
    if (size.Width <= 0 || size.Height <= 0) return;
    TPageView view{size.Width, size.Height, 1, ref.Rotation};
    const int width = ClampPageWidth(TargetPixelWidth(view));
    FNav.ZoomTaken();
    view.Scale = ScaleForWidth(view, width);
    const QSize pixels = PixelSize(view);
    // The spare picture is shown nowhere, so the engine draws straight into
    // it; the shown one stays until the new one is complete.
    doc->RenderPage(ref.SourceIndex, FSpareBmp, pixels.width(), pixels.height(), ref.Rotation);
    std::swap(FPageBmp, FSpareBmp);
    FNav.Rendered(width);
    FView = view;
    FFailedRender.clear();
  } catch (const EPdfError &e) {
    // Shown once per page until it is shown: the view is shown again by
    // resizes and layout, also while the message is open.
    const QString failed = RatioKey(ref);
    if (failed == FFailedRender) return;
    FFailedRender = failed;
    Msg(e.Message(), mtError);
  }
}

void TViewerForm::RenderSecondPage() {
  FPageBmp2 = QImage();
  if (!FNav.DualPage() || FNav.Index() + 1 >= FPages->Count() || FNav.PageWidth() <= 0) return;
  const TPageRef ref = FPages->Items(FNav.Index() + 1);
  try {
    // The view keeps the left page's document; a right page from another
    // file is read from a document of its own.
    std::unique_ptr<TPdfDocument> other;
    TPdfDocument *doc = ViewDocumentOrOwn(ref.SourceFile, other);
    const TSizeF size = doc->PageSizeFast(ref.SourceIndex);
    if (size.Width <= 0 || size.Height <= 0) return;
    TPageView view{size.Width, size.Height, 1, ref.Rotation};
    view.Scale = ScaleForWidth(view, FNav.PageWidth());
    const QSize pixels = PixelSize(view);
    doc->RenderPage(ref.SourceIndex, FPageBmp2, pixels.width(), pixels.height(), ref.Rotation);
    FView2 = view;
  } catch (const EPdfError &) {
    FPageBmp2 = QImage();  // the right page just stays empty
  }
}

void TViewerForm::ComposeView() {
  if (FPageBmp.isNull()) return;
  // Pending edits are drawn onto a copy of the current page; the grey page
  // frames are drawn by the page area.
  QList<QRect> pages{QRect(QPoint(0, 0), FPageBmp.size())};
  QImage page = FPageBmp;
  FPageBox->PaintOverlays(page, FNav.Index(), FView);
  if (!FNav.DualPage() || FPageBmp2.isNull()) {
    FComposed = page;
  } else {
    QImage second = FPageBmp2;
    FPageBox->PaintOverlays(second, FNav.Index() + 1, FView2);
    const int w = FPageBmp.width() + kPageMargin + FPageBmp2.width();
    QImage pair(w, std::max(FPageBmp.height(), FPageBmp2.height()), QImage::Format_RGB32);
    pair.fill(Qt::white);
    QPainter painter(&pair);
    painter.drawImage(0, 0, page);
    const QRect right(QPoint(FPageBmp.width() + kPageMargin, 0), FPageBmp2.size());
    painter.drawImage(right.topLeft(), second);
    painter.end();
    pages.append(right);
    FComposed = pair;
  }
  FPageBox->SetImage(FComposed, pages);
}

QPoint TViewerForm::ImagePos() const {
  return {FImageLeft - (FHScroll->isVisible() ? FHScroll->value() : 0), FImageTop};
}

void TViewerForm::PlaceImage(int top) {
  FImageTop = top;
  FPageBox->update();
}

void TViewerForm::CentreHorizontally() {
  const int imageW = FComposed.width();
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
    spot = DestinationSpot(right ? FView2 : FView, doc->ShownToPage(ref.SourceIndex).inverted(), dest->View);
  } catch (const EPdfError &e) {
    LogError(QStringLiteral("PROHLIZEC cil odkazu"), &e);  // the page's top then
    return;
  }
  if (spot.Y) FVScroll->setValue(RowScrollPosition(Layout(), FNav.Index(), *spot.Y, FVScroll->maximum()));
  if (spot.X && FHScroll->isVisible()) {
    const int x = *spot.X + (right ? FPageBmp.width() + kPageMargin : 0);
    FHScroll->setValue(std::clamp(FImageLeft + x - kPageMargin, 0, FHScroll->maximum()));
  }
}

void TViewerForm::SetupScrollBar() {
  if (!FPages) return;
  if (!LayoutUpToDate() && !RatiosKnown()) {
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
  const TScrollBarSetup s = SetupFor(Layout(), FNav.Index(), FPageBox->height(), FComposed.height());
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
  const QPoint onPage(std::clamp(inImage.x(), 0, std::max(0, FPageBmp.width() - 1)),
                      std::clamp(inImage.y(), 0, std::max(0, FPageBmp.height() - 1)));
  const TPointF point = ScreenToPage(FView, onPage.x(), onPage.y());
  const int index = FNav.Index();
  SetZoom(wanted);
  ShowZoomBox();
  if (FNav.Index() != index) return;
  // Scroll it back under the mouse as far as the page allows.
  const QPoint shift = PageToScreen(FView, point.X, point.Y) + ImagePos() - (at + (onPage - inImage));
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
    RenderCurrentPage();
    RenderSecondPage();
    ComposeView();
    ResetPagePosition();
    FStatus->setText(PageSizeText());
  }
  UpdateTitleAndControls();
}

QString TViewerForm::PageSizeText() const {
  if (FPageBmp.isNull()) return {};
  const bool turned = QuarterTurns(FView.Rotation) % 2 == 1;
  const int w = RoundEven((turned ? FView.PageH : FView.PageW) * 25.4 / 72);
  const int h = RoundEven((turned ? FView.PageW : FView.PageH) * 25.4 / 72);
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
  if (!QRect(QPoint(0, 0), FPageBmp.size()).contains(inImage)) return {};  // the right page has no links
  const std::unique_ptr<TShownPageText> text = FMarks->ShownText(false);
  if (!text) return {};
  try {
    return text->LinkAt(ScreenToPage(FView, inImage.x(), inImage.y()));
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

int TViewerForm::ZoomPercent() const { return ZoomPercentFor(FView.Scale, ScreenDpi()); }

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
