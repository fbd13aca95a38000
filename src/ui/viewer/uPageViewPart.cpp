// The page view: its document, rendering, composition and navigation (the
// scrolling and the zoom commands are TPageScroller's), the clicks on its
// links and the search hits it marks.

#include "uPageViewPart.h"

#include "uEditModesControl.h"
#include "uEditPlace.h"
#include "uMsgIds.h"
#include "uPageScroller.h"
#include "uPageViewPartHost.h"
#include "uPendingEdits.h"
#include "uTextMarks.h"
#include "uTextSelectionSource.h"
#include "uTiles.h"
#include "uViewerFormFields.h"
#include "uViewerFrameControl.h"
#include "uViewerWidgets.h"

#include "uFormat.h"
#include "uLang.h"
#include "uLog.h"
#include "uSettings.h"

#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The page view widget: it owns the navigator, the renderer and the scroller, keeps one engine
// document open for the file of the shown page, and composes the overlays' marks over the rendered
// pages. A move to another page goes through GoToPageIndex, which finishes typing and drops
// selections and hits, sets the navigator's index and calls ShowPage. ShowPage renders both pages,
// composes them, resets the scroll position and refreshes the status and controls. The renderer,
// the form fields and the link lookup all reach the kept document through ViewDocument, so opening
// another file closes the one before.
constexpr unsigned kFieldHighlight = 0xFEE7E1;  // RGB(225, 231, 254) as 0x00BBGGRR
constexpr int kFieldHighlightAlpha = 200;
const QColor kEmptyTextGrey(118, 118, 118);

// Only web and mail links leave the program; a document must not start
// local files or programs through its links.
bool SafeLinkUrl(const QUrl &url) {
  // The scheme is lower-cased first, so "HTTPS" passes; a URL without a scheme has an empty one
  // and is refused.
  const QString scheme = url.scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto");
}

}  // namespace

TPageViewPart::TPageViewPart(TPageViewPartHost &host, TPendingEdits &edits, QWidget *parent)
    : QWidget(parent), FHost(host), FEdits(edits) {
  SetBackColour(this, Qt::white);
  // The count reads FPages at each call, so it is 0 until AttachList gives a list.
  FNav.PageCount = [this] { return FPages ? FPages->Count() : 0; };
  // The scroller must exist before BuildArea, which hands it the area and bars; the view serves as
  // its TPageScrollerHost through the private base.
  FScroller = new TPageScroller(*this, FNav, FRenderer, this);
  // BuildArea comes before BuildRenderer, which hands the renderer to the page box, and both
  // before BuildOverlays.
  BuildArea();
  BuildRenderer();
  BuildOverlays();
}

// Dropping the document also makes the renderer forget its tiles.
TPageViewPart::~TPageViewPart() { DropViewDocument(); }

// ---- Building ------------------------------------------------------------------------------

void TPageViewPart::BuildArea() {
  auto *grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  FPageBox = new TPageBox(this);
  FPageBox->Clicked = [this](QPoint pos, Qt::MouseButton button) { PageClicked(pos, button); };
  FVScroll = new TPageScrollBar(Qt::Vertical, this);
  FHScroll = new QScrollBar(Qt::Horizontal, this);
  FHScroll->hide();
  // The page area keeps its width whether the scroll bar shows or not, so a
  // page fitted to the width never has to be rendered twice.
  QSizePolicy keep = FVScroll->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  FVScroll->setSizePolicy(keep);
  FVScroll->hide();
  grid->addWidget(FPageBox, 0, 0);
  grid->addWidget(FVScroll, 0, 1);
  grid->addWidget(FHScroll, 1, 0);
  FScroller->SetArea(FPageBox, FVScroll, FHScroll);
  FPageBox->SetScroller(FScroller);
  // The empty panel is a child of the page box; its geometry follows the box in resizeEvent and
  // SetDocumentShown.
  FEmpty = NewColourPanel(FPageBox, Qt::white);
  auto *emptyLayout = new QVBoxLayout(FEmpty);
  FEmptyText = new QLabel(FEmpty);
  FEmptyText->setFont(UiFont(19));
  FEmptyText->setAlignment(Qt::AlignCenter);
  SetLabelColour(FEmptyText, kEmptyTextGrey);
  emptyLayout->addWidget(FEmptyText);
  // Label runs the lambda now if the window is labelled and again at each language change.
  FHost.Label([this] { FEmptyText->setText(MsgText(msg::kClickOpenSelectPdf)); });
}

void TPageViewPart::BuildRenderer() {
  // FPages is still null here; AttachList passes the list again.
  FRenderer.SetPages(FPages);
  // The renderer opens documents only through these callbacks, so it shares the view's single kept
  // document; DocumentOrOwn gives it a separate one for another file without closing the kept one.
  FRenderer.ViewDocument = [this](const QString &file) { return ViewDocument(file); };
  FRenderer.DocumentOrOwn = [this](const QString &file, std::unique_ptr<TPdfDocument> &own) {
    return ViewDocumentOrOwn(file, own);
  };
  FRenderer.AreaSize = [this] { return FPageBox->size(); };
  FRenderer.Dpi = [this] { return ScreenDpi(); };
  connect(&FRenderer, &TPageRenderer::RenderFailed, this, [this](const QString &message) { FHost.Msg(message, mtError); });
  FPageBox->SetRenderer(&FRenderer);
}

void TPageViewPart::BuildOverlays() {
  FFormFields = new TFormFieldsOverlay(*this, this);
  FMarks = new TTextMarksOverlay(*this, this);
  FMarks->SelectionColour = [this] { return palette().color(QPalette::Highlight); };
  // The editors see the page area's keys before the field: what they had
  // selected must not take the typing.
  connect(FFormFields, &TFormFieldsOverlay::FieldPressed, this, [this] {
    if (FSelection) FSelection->ClearTextSelection();
    FEdits.ClearSelections();
    ComposeView();
  });
  connect(FFormFields, &TFormFieldsOverlay::ValueChanged, this, [this] {
    // The edit is recorded against the current page's list index, then the title shows the change.
    FEdits.MarkFormDirty(*FPages, FNav.Index());
    FHost.FrameControl().UpdateTitleAndControls();
  });
  // A press on a field is the field's; elsewhere it selects text.
  FPageBox->AddOverlay(FFormFields);
  FPageBox->AddOverlay(FMarks);
}

void TPageViewPart::AttachList(TPageList *pages, TSettings *settings) {
  // The index goes back to 0 but nothing is shown; the caller shows the page.
  FPages = pages;
  FSettings = settings;
  FRenderer.SetPages(FPages);
  FNav.SetIndex(0);
}

void TPageViewPart::AttachParts(TEditModesControl &modes, TTextSelectionSource &selection) {
  FModes = &modes;
  FSelection = &selection;
}

// The page (its list index) as drawn, its image in the page area and the
// composed view (both pages of a pair).
TEditPlace TPageViewPart::EditPlace() const {
  TEditPlace place;
  // The lambdas below capture this copy of the view by value, so they keep converting with the
  // rotation and scale of this moment even after the zoom changes.
  const TPageView view = FRenderer.View();
  place.Page = FNav.Index();
  place.Rotation = view.Rotation;
  place.Scale = view.Scale;
  place.Dpi = static_cast<int>(std::lround(ScreenDpi()));
  // Image is the left page's picture alone; Shown covers the whole composition, both pages of a
  // pair.
  place.Image = QRect(ImagePos(), FRenderer.Picture().size());
  place.Shown = QRect(ImagePos(), FRenderer.ComposedSize());
  place.ScreenToPage = [view](QPointF p) {
    return ::ScreenToPage(view, static_cast<int>(std::lround(p.x())), static_cast<int>(std::lround(p.y())));
  };
  place.PageToScreen = [view](TPointF p) { return QPointF(::PageToScreen(view, p.X, p.Y)); };
  return place;
}

bool TPageViewPart::CommitFormFill() {
  // The callback drops the kept document when the commit needs it closed.
  return FFormFields->CommitFormFill(FSearchDoc.get(), FSearchDocFile, FEdits, FPages, [this] { DropViewDocument(); });
}

void TPageViewPart::ShowRestoredPage(int index) {
  // The restored list may name other files, so the kept document goes first; the index is set
  // directly, without finishing typing or aligning it to a pair.
  DropViewDocument();
  if (FSelection) FSelection->ClearTextSelection();
  ClearSearchHits();
  FNav.SetIndex(index);
  ShowPage();
}

// ---- The engine document ---------------------------------------------------------------------

TPdfDocument *TPageViewPart::ViewDocument(const QString &fileName) {
  // The kept document is reused when it belongs to the same source file; otherwise the old one's
  // form values are committed and it is dropped before the new one is opened, so if opening throws
  // the view is left with none.
  if (FSearchDoc && SameSourceFile(FSearchDocFile, fileName)) return FSearchDoc.get();
  // Form values typed into the document shown so far would go with it; a
  // failure to keep them has been reported to the user.
  CommitFormFill();
  DropViewDocument();
  auto doc = std::make_unique<TPdfDocument>(fileName, QString());
  // The field highlight is set only on documents that have a form.
  if (doc->HasForm()) doc->SetFieldHighlight(kFieldHighlight, kFieldHighlightAlpha);
  FSearchDoc = std::move(doc);
  FSearchDocFile = fileName;
  return FSearchDoc.get();
}

TPdfDocument *TPageViewPart::ViewDocumentOrOwn(const QString &fileName, std::unique_ptr<TPdfDocument> &own) {
  if (FSearchDoc && SameSourceFile(FSearchDocFile, fileName)) return FSearchDoc.get();
  // Whatever own held is replaced; the kept document stays as it is, and the caller owns the new
  // one.
  own = std::make_unique<TPdfDocument>(fileName, QString());
  return own.get();
}

TPdfDocument *TPageViewPart::OpenViewDocument(const QString &file) {
  // Never opens anything: the kept document or null.
  return FSearchDoc && SameSourceFile(FSearchDocFile, file) ? FSearchDoc.get() : nullptr;
}

void TPageViewPart::DropViewDocument() {
  FRenderer.ForgetTiles();
  FSearchDoc.reset();
  FSearchDocFile.clear();
}

TPdfDocument *TPageViewPart::ShownDocument() {
  // Null with no list or an index outside it; an engine error on opening also gives null.
  if (!FPages || FNav.Index() < 0 || FNav.Index() >= FPages->Count()) return nullptr;
  try {
    return ViewDocument(FPages->Items(FNav.Index()).SourceFile);
  } catch (const EPdfError &) {
    return nullptr;
  }
}

void TPageViewPart::ForgetFile(const QString &fileName) {
  // The kept document is dropped only when it is fileName's; the renderer forgets the file either
  // way, and the signal follows.
  if (SameSourceFile(FSearchDocFile, fileName)) DropViewDocument();
  FRenderer.ForgetFile(fileName);
  emit FileForgotten(fileName);
}

// ---- The page view as its overlays see it ---------------------------------------------------

int TPageViewPart::ShownIndex() const { return FPages && FNav.Contains(FNav.Index()) ? FNav.Index() : -1; }

int TPageViewPart::ShownSourcePage() const { return FPages->Items(FNav.Index()).SourceIndex; }

bool TPageViewPart::ShownDocumentOpen() const { return FSearchDoc != nullptr; }

const TPageView &TPageViewPart::ShownView() const { return FRenderer.View(); }

QRect TPageViewPart::ShownImage() const { return {ImagePos(), FRenderer.Picture().size()}; }

void TPageViewPart::RenderAgain() {
  FRenderer.RenderCurrent();
  ComposeView();
}

void TPageViewPart::ComposeAgain() { ComposeView(); }

void TPageViewPart::ShowStatus(const QString &text) { FHost.FrameControl().ShowStatus(text); }

const TPageList *TPageViewPart::ShownPages() const { return FPages; }

void TPageViewPart::StoreZoom(int percent) {
  if (FSettings) FSettings->SetZoomPercent(percent);
}

void TPageViewPart::Label(std::function<void()> relabel) { FHost.Label(std::move(relabel)); }

// ---- Composition -----------------------------------------------------------------------------

void TPageViewPart::ComposeView() {
  // Compose returns true when it made a new composed image; only then does the page box get it
  // with the page rectangles. Each page is painted over by the overlays with its own index and
  // view.
  if (FRenderer.Compose([this](TPageCanvas &canvas, int index, const TPageView &view) {
        FPageBox->PaintOverlays(canvas, index, view);
      }))
    FPageBox->SetImage(FRenderer.Composed(), FRenderer.PageRects());
}

QPoint TPageViewPart::ImagePos() const { return FScroller->ImagePos(); }

const TScrollLayout &TPageViewPart::Layout() { return FRenderer.Layout(); }

QWidget *TPageViewPart::PageArea() const { return FPageBox; }

void TPageViewPart::FocusPageArea() { FPageBox->setFocus(Qt::OtherFocusReason); }

void TPageViewPart::SetDocumentShown(bool shown) {
  // Hiding clears the image and both bars; the panel's geometry is set again because the box may
  // have resized while it was hidden.
  if (!shown) {
    FPageBox->SetImage(QImage(), {});
    FVScroll->hide();
    FHScroll->hide();
    // The zoom box is the window's to place; a view without one has none.
    if (QFrame *box = FScroller->ZoomBox()) box->hide();
  }
  // The vertical bar is disabled whenever no document is shown.
  FVScroll->setEnabled(shown);
  FEmpty->setVisible(!shown);
  FEmpty->setGeometry(FPageBox->rect());
}

void TPageViewPart::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  FEmpty->setGeometry(FPageBox->rect());
}

// ---- Showing a page --------------------------------------------------------------------------

void TPageViewPart::ShowPage() {
  // The signal and the title update happen even when there is no page to show.
  emit PageShowing();
  if (FPages && FNav.Contains(FNav.Index())) {
    FRenderer.RenderCurrent();
    FRenderer.RenderSecond();
    ComposeView();
    // The position is reset after composing, so the new picture's size is known.
    FScroller->ResetPagePosition();
    FHost.FrameControl().ShowStatus(PageSizeText());
  }
  FHost.FrameControl().UpdateTitleAndControls();
}

QString TPageViewPart::PageSizeText() const {
  if (FRenderer.Picture().isNull()) return {};
  // An odd number of quarter turns swaps width and height. Points become millimetres as pt × 25.4
  // / 72: an A4 page of 595 × 842 pt gives 209.9 and 297.04, shown as 210 × 297.
  const bool turned = QuarterTurns(FRenderer.View().Rotation) % 2 == 1;
  const int w = RoundEven((turned ? FRenderer.View().PageH : FRenderer.View().PageW) * 25.4 / 72);
  const int h = RoundEven((turned ? FRenderer.View().PageW : FRenderer.View().PageH) * 25.4 / 72);
  return Format(MsgText(msg::kNNMm), {w, h});
}

void TPageViewPart::GoToPageIndex(int index) {
  if (!FPages || !FNav.Contains(index)) return;
  // The editor's text belongs to the page it was typed on, and objects
  // selected there are out of reach on another page.
  if (FModes) FModes->FinishTextEdit();
  // Aligned makes the index the pair's left page in two-page view.
  FNav.SetIndex(FNav.Aligned(index));
  FEdits.ClearBlockSelection();
  // -1 marks no shape and no redaction selected.
  FEdits.SelShape = -1;
  FEdits.SelRedact = -1;
  if (FSelection) FSelection->ClearTextSelection();
  ClearSearchHits();
  ShowPage();
}

void TPageViewPart::GoToPageWithHistory(int index) {
  // A move to the current page is ignored, so the history gets no entry that leads nowhere.
  if (!FPages || !FNav.Contains(index) || index == FNav.Index()) return;
  FNav.RememberJump();
  GoToPageIndex(index);
}

void TPageViewPart::GoToDestination(int index, const TPdfDestView &view) {
  if (!FPages || !FNav.Contains(index)) return;
  // A destination on the current page records no jump but still scrolls there; a zero zoom from
  // the destination leaves the zoom alone.
  if (index != FNav.Index()) FNav.RememberJump();
  if (const int zoom = TPageNavigator::DestinationZoom(view)) FNav.SetZoomWanted(zoom);
  FNav.SetDestination(index, view);
  GoToPageIndex(index);
  // The zoom box is refreshed after the move, since the wanted zoom may have changed.
  FScroller->UpdateZoomBox();
}

void TPageViewPart::HistoryStep(bool forward) {
  const int index = FNav.TakeHistoryStep(forward);
  // A negative index means there is no step in that direction.
  if (index >= 0) GoToPageIndex(index);
}

void TPageViewPart::NextPage() {
  if (FPages && FNav.HasNext()) GoToPageIndex(FNav.NextIndex());
}

void TPageViewPart::PreviousPage() {
  if (FNav.HasPrevious()) GoToPageIndex(FNav.PreviousIndex());
}

void TPageViewPart::RotateCurrentPage() {
  if (!FPages || FNav.Index() >= FPages->Count()) return;
  if (FModes) FModes->FinishTextEdit();
  // The undo step is pushed after typing is finished, so undoing the turn keeps the finished text.
  FEdits.PushUndo(*FPages, FNav.Index());
  FPages->RotatePage(FNav.Index(), 90);
  FEdits.Dirty = true;
  // Text placed on the page stays upright for the reader of the turned page.
  FEdits.SetPageRotation(FNav.Index(), FPages->Items(FNav.Index()).Rotation);
  ClearSearchHits();
  ShowPage();
  if (FModes) FModes->UpdateModeUi();
}

// ---- Clicks on the page ----------------------------------------------------------------------

TPdfLink TPageViewPart::LinkUnder(QPoint areaPoint) {
  // Points on the right page or the margin fall outside the left picture and give no link.
  const QPoint inImage = areaPoint - ImagePos();
  if (!QRect(QPoint(0, 0), FRenderer.Picture().size()).contains(inImage)) return {};  // the right page has no links
  const std::unique_ptr<TShownPageText> text = FMarks->ShownText(false);
  if (!text) return {};
  try {
    // The image pixel is turned into page coordinates with the left page's view; engine errors
    // give no link.
    return text->LinkAt(ScreenToPage(FRenderer.View(), inImage.x(), inImage.y()));
  } catch (const EPdfError &) {
    return {};
  }
}

void TPageViewPart::PageClicked(const QPoint &pos, Qt::MouseButton button) {
  // The back and forward mouse buttons step through the history without taking the focus.
  if (button == Qt::BackButton || button == Qt::ForwardButton) {
    HistoryStep(button == Qt::ForwardButton);
    return;
  }
  FocusPageArea();
  if (button != Qt::LeftButton) return;
  const TPdfLink link = LinkUnder(pos);
  // The source file is empty with no list or an index outside it.
  const QString sourceFile = FPages && FNav.Index() < FPages->Count() ? FPages->Items(FNav.Index()).SourceFile : QString();
  if (link.Page >= 0) {
    // The link's page is a page of the source file; the first list entry from the same file with
    // that source page is taken.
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
    // Links with any other scheme are logged and not opened.
    if (SafeLinkUrl(url))
      QDesktopServices::openUrl(url);
    else
      LogFmt(QStringLiteral("PROHLIZEC odkaz neotevren: %s"), {link.Url});
    return;
  }
  // Arrow and markup modes select text (the edit modes took their presses).
  const TEditMode mode = FModes ? FModes->Mode() : emArrow;
  if (mode != emArrow && mode != emMarkup) return;
  FPageBox->OverlayPress(pos);
}

Qt::CursorShape TPageViewPart::PointerCursor(QPoint areaPoint) {
  const TPdfLink link = LinkUnder(areaPoint);
  if (link.Page >= 0 || !link.Url.isEmpty()) return Qt::PointingHandCursor;
  // The overlays may change the arrow; a link's hand takes precedence.
  Qt::CursorShape shape = Qt::ArrowCursor;
  FPageBox->OverlayCursor(areaPoint, shape);
  return shape;
}

// ---- Zoom ------------------------------------------------------------------------------------

double TPageViewPart::ScreenDpi() const { return logicalDpiX() > 0 ? logicalDpiX() : 96; }

// The zoom is derived from the renderer's scale and the screen's dots per inch.
int TPageViewPart::ZoomPercent() const { return ZoomPercentFor(FRenderer.View().Scale, ScreenDpi()); }

// ---- Search hits -----------------------------------------------------------------------------

TSearchHits &TPageViewPart::MarkedHits() { return FMarks->Hits(); }

// Only the rectangles are cleared.
void TPageViewPart::ClearSearchHits() { FMarks->Hits().ClearRects(); }

// The current hit about a third of the way down the page area, and inside
// it horizontally when the page is wider than the area.
void TPageViewPart::ScrollToHit() {
  const TSearchHits &hits = FMarks->Hits();
  // Nothing happens with no current hit or no list.
  if (hits.Current < 0 || hits.Current >= hits.Count() || !FPages) return;
  // A hit on another page than the current one is on the right page of the pair: its rectangle
  // comes from the second view and is shifted right by the left picture's width plus the margin.
  const bool right = hits.PageIndex != FNav.Index();
  QRect r = PageRectToScreen(right ? FRenderer.SecondView() : FRenderer.View(),
                             hits.Rects.value(hits.Starts[hits.Current]));
  if (right) r.translate(FRenderer.Picture().width() + kPageMargin, 0);
  // While the layout is pending the vertical bar is left alone.
  if (!FScroller->LayoutPending()) {
    const int extent = Layout().Extent(FNav.Index());
    // The target is the page's offset plus the hit's top minus a third of the area height, clamped
    // within the page: in a 600-pixel area a hit at 500 scrolls to 300 into the page, one at 100
    // to its top.
    const int target = Layout().Offset(FNav.Index()) + std::clamp(r.top() - FPageBox->height() / 3, 0, std::max(0, extent - 1));
    FVScroll->setValue(std::min(target, FVScroll->maximum()));
  }
  if (FHScroll->isVisible()) {
    const int left = ImagePos().x() + r.left();
    // The horizontal bar moves only when the hit is not wholly inside the area, and then centres
    // it, clamped to the bar's range.
    if (left < 0 || left + r.width() > FPageBox->width())
      FHScroll->setValue(std::clamp(FScroller->ImageLeft() + r.center().x() - FPageBox->width() / 2, 0, FHScroll->maximum()));
  }
}
