// The viewer window's text tools: the commands on the selected text, the
// pop-up bar over a selection, the pointer over links and text, and
// searching the document from the search box in the top bar. The selection
// and the hits themselves are the text marks overlay's.

#include "uViewerForm.h"
#include "uMsgIds.h"
#include "uViewerWidgets.h"

#include "uFormat.h"
#include "uLog.h"
#include "uPageEditor.h"
#include "uSelectionBar.h"
#include "uTextMarks.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace {

// Longer documents show the search's progress in the status line.
constexpr int kProgressFromPages = 50;

}  // namespace

void TViewerForm::BuildTextTools() {
  FSearch = new TTextSearch(this);
  connect(FSearch, &TTextSearch::Found, this,
          [this](int index, const QList<TRectF> &rects, const QList<int> &starts) { SearchFound(index, rects, starts); });
  connect(FSearch, &TTextSearch::NotFound, this, [this](bool anyText) { SearchNotFound(anyText); });
  connect(FSearch, &TTextSearch::Progress, this, [this](int visited, int total) { SearchProgress(visited, total); });
  connect(FSearch, &TTextSearch::Abandoned, this, [this] { FStatus->setText(MsgText(msg::kSearchCancelled)); });
  FSearchEdit->setTextMargins(10, 0, 6, 0);
  FSelBar = new TSelectionBar(FPageBox);
  FSelBar->SetAvailable(saCopy, true);
  FSelBar->Where = [this](QRect &selection, QRect &image) {
    selection = FMarks->SelectionInArea();
    image = QRect(ImagePos(), FPageBmp.size());
  };
  connect(FSelBar, &TSelectionBar::Triggered, this, [this](TSelectionAction action) {
    if (action == saCopy) CopySelection();
  });
  Label([this] {
    FTileFindNext->SetHint(MsgText(msg::kFindNextHint));
    FSelBar->UpdateStrings();
  });
}

// ---- Selecting -------------------------------------------------------------------------------

Qt::CursorShape TViewerForm::PointerCursor(QPoint areaPoint) {
  const TPdfLink link = LinkUnder(areaPoint);
  if (link.Page >= 0 || !link.Url.isEmpty()) return Qt::PointingHandCursor;
  Qt::CursorShape shape = Qt::ArrowCursor;
  FPageBox->OverlayCursor(areaPoint, shape);
  return shape;
}

const TPageTextSelection &TViewerForm::TextSelection() const { return FMarks->Selection(); }

bool TViewerForm::HasTextSelection() const { return FMarks->HasSelection(); }

const TSearchHits &TViewerForm::SearchHits() const { return FMarks->Hits(); }

bool TViewerForm::ClearTextSelection() {
  const bool had = FMarks->ClearSelection();
  if (FSelBar) FSelBar->hide();
  return had;
}

void TViewerForm::SelectAllText() {
  if (ShownIndex() < 0) return;
  if (FSelBar) FSelBar->hide();
  if (FMarks->SelectAll()) SelectionChanged();
  OfferPrimarySelection();
  ShowSelectionBar();
}

void TViewerForm::SelectionChanged() {
  UpdateModeUi();
  ComposeView();
}

// As on every X desktop, selected text is ready for a middle-click paste;
// the clipboard itself changes only on Copy.
void TViewerForm::OfferPrimarySelection() {
  QClipboard *clipboard = QGuiApplication::clipboard();
  if (HasTextSelection() && clipboard->supportsSelection())
    clipboard->setText(ClipboardText(TextSelection().Text), QClipboard::Selection);
}

void TViewerForm::CopySelection() {
  if (!HasTextSelection()) return;
  QGuiApplication::clipboard()->setText(ClipboardText(TextSelection().Text));
}

void TViewerForm::ShowSelectionBar() {
  if (HasTextSelection()) FSelBar->ShowFor(FMarks->SelectionInArea());
}

// ---- Searching -------------------------------------------------------------------------------

void TViewerForm::FocusSearch() {
  if (!FPages || FPages->Count() == 0) return;
  FSearchEdit->setFocus(Qt::ShortcutFocusReason);
  FSearchEdit->selectAll();
}

void TViewerForm::FindNext() { StartSearch(false); }

void TViewerForm::FindPrevious() { StartSearch(true); }

void TViewerForm::StartSearch(bool backward) {
  if (!FPages || FPages->Count() == 0) return;
  const QString term = FSearchEdit->text().trimmed();
  if (term.isEmpty()) {
    FStatus->setText(MsgText(msg::kSearchEmpty));
    return;
  }
  if (OfferRecognition()) return;
  if (FSearch->Running()) {
    // Pressed again while the same search runs: it goes on.
    if (FSearch->Term() == term && FSearch->Backward() == backward) return;
    FSearch->Cancel();
  }
  // Hits of the last search are on the shown page (in two-page view
  // possibly on the right one); the search goes on from there.
  TSearchHits &hits = FMarks->Hits();
  const int from = hits.Rects.isEmpty() ? FNav.Index() : hits.PageIndex;
  if (hits.Step(term, backward)) {
    ScrollToHit();
    ComposeView();
    return;
  }
  FSearch->Start(*FPages, from, term, backward, [this](const QString &file) {
    return FSearchDoc && SameSourceFile(FSearchDocFile, file) ? FSearchDoc.get() : nullptr;
  });
}

void TViewerForm::SearchFound(int index, const QList<TRectF> &rects, const QList<int> &starts) {
  const bool backward = FSearch->Backward();
  const int start = FSearch->StartPage();
  TSearchHits &hits = FMarks->Hits();
  hits.Term = FSearch->Term();
  GoToPageWithHistory(index);  // a new page drops the old hits
  hits.PageIndex = index;
  hits.Rects = rects;
  hits.Starts = starts;
  hits.Current = backward ? hits.Count() - 1 : 0;
  ScrollToHit();
  ComposeView();
  const bool wrapped = backward ? index >= start : index <= start;
  FStatus->setText(wrapped ? MsgText(backward ? msg::kWrappedToEnd : msg::kWrappedToStart) : PageSizeText());
}

void TViewerForm::SearchNotFound(bool anyText) {
  FStatus->setText(PageSizeText());
  // Marks of an earlier term would pass for hits of this one.
  if (FMarks->Hits().Term.compare(FSearch->Term(), Qt::CaseInsensitive) != 0) {
    FMarks->Hits() = TSearchHits{};
    ComposeView();
  }
  Msg(anyText ? Format(MsgText(msg::kTextWasNotFoundInDocument), {FSearch->Term()}) : MsgText(msg::kThereNoSearchableTextInThisDocumentIt), mtInformation);
}

void TViewerForm::SearchProgress(int visited, int total) {
  if (total > kProgressFromPages)
    FStatus->setText(Format(MsgText(msg::kSearchProgress), {FSearch->Term(), visited, total}));
}

bool TViewerForm::CancelSearch() {
  if (!FSearch || !FSearch->Cancel()) return false;
  FStatus->setText(MsgText(msg::kSearchCancelled));
  return true;
}

void TViewerForm::ClearSearchHits() { FMarks->Hits().ClearRects(); }

// The current hit about a third of the way down the page area, and inside
// it horizontally when the page is wider than the area.
void TViewerForm::ScrollToHit() {
  const TSearchHits &hits = FMarks->Hits();
  if (hits.Current < 0 || hits.Current >= hits.Count() || !FPages) return;
  const bool right = hits.PageIndex != FNav.Index();
  QRect r = PageRectToScreen(right ? FView2 : FView, hits.Rects.value(hits.Starts[hits.Current]));
  if (right) r.translate(FPageBmp.width() + kPageMargin, 0);
  if (!FLayoutPending) {
    const int extent = Layout().Extent(FNav.Index());
    const int target = Layout().Offset(FNav.Index()) + std::clamp(r.top() - FPageBox->height() / 3, 0, std::max(0, extent - 1));
    FVScroll->setValue(std::min(target, FVScroll->maximum()));
  }
  if (FHScroll->isVisible()) {
    const int left = ImagePos().x() + r.left();
    if (left < 0 || left + r.width() > FPageBox->width())
      FHScroll->setValue(std::clamp(FImageLeft + r.center().x() - FPageBox->width() / 2, 0, FHScroll->maximum()));
  }
}

// Enter (Shift+Enter) and F3 (Shift+F3) search on, Esc ends the search:
// the hits go, the focus returns to the page.
bool TViewerForm::SearchKey(QKeyEvent *key) {
  const bool shift = key->modifiers() & Qt::ShiftModifier;
  switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F3: StartSearch(shift); return true;
    case Qt::Key_Escape:
      CancelSearch();
      FMarks->Hits() = TSearchHits{};
      ComposeView();
      FocusPageArea();
      return true;
    default: return false;
  }
}
