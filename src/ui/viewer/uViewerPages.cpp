// The page view of the viewer window: its document, rendering, composition
// and navigation (the scrolling and the zoom commands are TPageScroller's).

#include "uViewerForm.h"
#include "uEditsOverlay.h"
#include "uMsgIds.h"
#include "uPageScroller.h"
#include "uSelectionBar.h"
#include "uSelectionCommands.h"
#include "uSignatureBar.h"
#include "uTextMarks.h"
#include "uViewerFormFields.h"
#include "uViewerFrame.h"
#include "uViewerWidgets.h"
#include "uPageEditor.h"

#include "uFormat.h"
#include "uLog.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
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

void TViewerForm::ShowStatus(const QString &text) { FFrame->ShowStatus(text); }

void TViewerForm::BuildOverlays() {
  FFormFields = new TFormFieldsOverlay(*this, this);
  FMarks = new TTextMarksOverlay(*this, this);
  FMarks->SelectionColour = [this] { return palette().color(QPalette::Highlight); };
  // The editors see the page area's keys before the field: what they had
  // selected must not take the typing.
  connect(FFormFields, &TFormFieldsOverlay::FieldPressed, this, [this] {
    FSelection->ClearTextSelection();
    FEdits.ClearSelections();
    ComposeView();
  });
  connect(FFormFields, &TFormFieldsOverlay::ValueChanged, this, [this] {
    FEdits.MarkFormDirty(*FPages, FNav.Index());
    FFrame->UpdateTitleAndControls();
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

QPoint TViewerForm::ImagePos() const { return FScroller->ImagePos(); }

const TPageList *TViewerForm::ShownPages() const { return FPages; }

void TViewerForm::StoreZoom(int percent) {
  if (FSettings) FSettings->SetZoomPercent(percent);
}

void TViewerForm::FinishTextEdit() {
  if (FEditsPart) FEditsPart->Editor()->Session()->EndTextEdit();
}

// ---- Showing a page --------------------------------------------------------------------------

void TViewerForm::ShowPage() {
  FSignBar->Check();
  if (FPages && FNav.Contains(FNav.Index())) {
    FRenderer.RenderCurrent();
    FRenderer.RenderSecond();
    ComposeView();
    FScroller->ResetPagePosition();
    FFrame->ShowStatus(PageSizeText());
  }
  FFrame->UpdateTitleAndControls();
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
  FSelection->ClearTextSelection();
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
  FScroller->UpdateZoomBox();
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

void TViewerForm::FocusPageArea() { FPageBox->setFocus(Qt::OtherFocusReason); }
