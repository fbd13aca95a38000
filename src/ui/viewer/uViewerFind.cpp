// The viewer window's text tools: selecting page text with the mouse,
// copying it, the pop-up bar over a selection, the hand and I-beam cursors,
// and searching the document from the search box in the top bar.

#include "uViewerForm.h"
#include "uMsgIds.h"
#include "uViewerWidgets.h"

#include "uFormat.h"
#include "uLog.h"
#include "uPageEditor.h"
#include "uSelectionBar.h"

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

// Catalogue texts of the search and the selection.
constexpr int kMsgSearchProgress = msg::kSearchProgress;   // "Hledám „%s“ — stránka %d z %d"
constexpr int kMsgSearchCancelled = msg::kSearchCancelled;  // "Hledání bylo zrušeno."
constexpr int kMsgSearchEmpty = msg::kSearchEmpty;      // "Napište do pole hledání text, …"
constexpr int kMsgNoTextToSelect = msg::kNoTextToSelect;   // "Na této stránce není žádný text, …"
constexpr int kMsgTextUnreadable = msg::kTextUnreadable;   // "Text této stránky se nepodařilo přečíst."
constexpr int kMsgFindNextHint = msg::kFindNextHint;     // "Najít další (F3), předchozí (Shift+F3)"
constexpr int kMsgWrappedToStart = msg::kWrappedToStart;
constexpr int kMsgWrappedToEnd = msg::kWrappedToEnd;

// Longer documents show the search's progress in the status line.
constexpr int kProgressFromPages = 50;
constexpr int kSelectionAlpha = 90;
constexpr int kHitInflate = 2;
const QColor kHitColour(255, 0, 0);

}  // namespace

void TViewerForm::BuildTextTools() {
  FSearch = new TTextSearch(this);
  connect(FSearch, &TTextSearch::Found, this,
          [this](int index, const QList<TRectF> &rects, const QList<int> &starts) { SearchFound(index, rects, starts); });
  connect(FSearch, &TTextSearch::NotFound, this, [this](bool anyText) { SearchNotFound(anyText); });
  connect(FSearch, &TTextSearch::Progress, this, [this](int visited, int total) { SearchProgress(visited, total); });
  connect(FSearch, &TTextSearch::Abandoned, this, [this] { FStatus->setText(MsgText(kMsgSearchCancelled)); });
  FSearchEdit->setTextMargins(10, 0, 6, 0);
  FSelBar = new TSelectionBar(FPageBox);
  FSelBar->SetAvailable(saCopy, true);
  FSelBar->Where = [this](QRect &selection, QRect &image) {
    selection = SelectionInArea();
    image = QRect(ImagePos(), FPageBmp.size());
  };
  connect(FSelBar, &TSelectionBar::Triggered, this, [this](TSelectionAction action) {
    if (action == saCopy) CopySelection();
  });
  Label([this] {
    FTileFindNext->SetHint(MsgText(kMsgFindNextHint));
    FSelBar->UpdateStrings();
  });
}

// ---- The text under the mouse ----------------------------------------------------------------

std::unique_ptr<TShownPageText> TViewerForm::ShownText(bool report) {
  TPdfDocument *doc = ShownDocument();
  if (!doc) return nullptr;
  try {
    return std::make_unique<TShownPageText>(*doc, FPages->Items(FIndex).SourceIndex);
  } catch (const EPdfError &e) {
    if (report) {
      LogError(QStringLiteral("PROHLIZEC text stranky"), &e);
      FStatus->setText(MsgText(kMsgTextUnreadable));
    }
    return nullptr;
  }
}

// The character under a point of the page area: -1 beside the left page,
// between characters or on a page without text.
int TViewerForm::CharUnder(QPoint areaPoint, bool report) {
  const QPoint inImage = areaPoint - ImagePos();
  if (!QRect(QPoint(0, 0), FPageBmp.size()).contains(inImage)) return -1;
  const std::unique_ptr<TShownPageText> text = ShownText(report);
  try {
    return text ? text->CharAt(ScreenToPage(FView, inImage.x(), inImage.y())) : -1;
  } catch (const EPdfError &) {
    return -1;
  }
}

Qt::CursorShape TViewerForm::PointerCursor(QPoint areaPoint) {
  const TPdfLink link = LinkUnder(areaPoint);
  if (link.Page >= 0 || !link.Url.isEmpty()) return Qt::PointingHandCursor;
  return CharUnder(areaPoint, false) >= 0 ? Qt::IBeamCursor : Qt::ArrowCursor;
}

// ---- Selecting -------------------------------------------------------------------------------

bool TViewerForm::ClearTextSelection() {
  const bool had = FSel.Clear();
  if (FSelBar) FSelBar->hide();
  return had;
}

void TViewerForm::PressForSelection(QPoint areaPoint) {
  if (TPdfDocument *doc = ShownDocument(); doc && doc->FormFocused()) {
    doc->FormKillFocus();
    RenderCurrentPage();
    ComposeView();
  }
  const bool had = ClearTextSelection();
  const int c = CharUnder(areaPoint, true);
  FSel.Begin(FIndex, c);
  if (c < 0 && QRect(ImagePos(), FPageBmp.size()).contains(areaPoint)) {
    const std::unique_ptr<TShownPageText> text = ShownText(false);
    try {
      if (text && text->Length() == 0) FStatus->setText(MsgText(kMsgNoTextToSelect));
    } catch (const EPdfError &) {
      FStatus->setText(MsgText(kMsgTextUnreadable));
    }
  }
  if (had) SelectionChanged();
}

void TViewerForm::DragSelection(QPoint areaPoint) {
  if (!FSel.Selecting()) return;
  const int c = CharUnder(areaPoint, false);
  const std::unique_ptr<TShownPageText> text = c >= 0 ? ShownText(false) : nullptr;
  try {
    if (text && FSel.Extend(c, *text)) ComposeView();
  } catch (const EPdfError &) {
    // the selection keeps its last end
  }
}

void TViewerForm::ReleaseSelection() {
  if (!FSel.Selecting()) return;
  FSel.Finish();
  UpdateModeUi();  // the markup tiles follow the selection
  ShowSelectionBar();
}

void TViewerForm::SelectAllText() {
  if (!FPages || FIndex >= FPages->Count()) return;
  const bool had = ClearTextSelection();
  const std::unique_ptr<TShownPageText> text = ShownText(true);
  bool selected = false;
  try {
    selected = text && FSel.SelectAll(FIndex, *text);
    if (text && !selected) FStatus->setText(MsgText(kMsgNoTextToSelect));
  } catch (const EPdfError &) {
    FStatus->setText(MsgText(kMsgTextUnreadable));
  }
  if (had || selected) SelectionChanged();
  ShowSelectionBar();
}

void TViewerForm::SelectionChanged() {
  UpdateModeUi();
  ComposeView();
}

void TViewerForm::CopySelection() {
  if (!HasTextSelection()) return;
  QGuiApplication::clipboard()->setText(ClipboardText(FSel.Current().Text));
}

QRect TViewerForm::SelectionInArea() const {
  const TPageTextSelection &sel = FSel.Current();
  if (sel.IsEmpty() || sel.PageIndex != FIndex) return {};
  QRect all;
  for (const TRectF &r : sel.Rects) all |= PageRectToScreen(FView, r);
  return all.translated(ImagePos());
}

void TViewerForm::ShowSelectionBar() {
  if (HasTextSelection()) FSelBar->ShowFor(SelectionInArea());
}

// Search hits as red frames (the current one thicker), then the selection
// in the system's highlight colour, over one page of the composed view.
void TViewerForm::DrawTextMarks(QImage &page, int pageIndex, const TPageView &view) const {
  const bool hits = FHits.OnPage(pageIndex);
  const bool selection = FSel.HasSelection() && FSel.Current().PageIndex == pageIndex;
  if (!hits && !selection) return;
  QPainter painter(&page);
  if (hits) {
    painter.setBrush(Qt::NoBrush);
    for (int i = 0; i < FHits.Rects.size(); ++i) {
      QPen pen(kHitColour, FHits.HitOf(i) == FHits.Current ? 3 : 1);
      pen.setJoinStyle(Qt::MiterJoin);
      painter.setPen(pen);
      painter.drawRect(PageRectToScreen(view, FHits.Rects[i]).adjusted(-kHitInflate, -kHitInflate, kHitInflate,
                                                                         kHitInflate));
    }
  }
  if (selection) {
    QColor colour = palette().color(QPalette::Highlight);
    colour.setAlpha(kSelectionAlpha);
    for (const TRectF &r : FSel.Current().Rects) painter.fillRect(PageRectToScreen(view, r), colour);
  }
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
    FStatus->setText(MsgText(kMsgSearchEmpty));
    return;
  }
  if (FSearch->Running()) {
    // Pressed again while the same search runs: it goes on.
    if (FSearch->Term() == term && FSearch->Backward() == backward) return;
    FSearch->Cancel();
  }
  // Hits of the last search are on the shown page (in two-page view
  // possibly on the right one); the search goes on from there.
  const int from = FHits.Rects.isEmpty() ? FIndex : FHits.PageIndex;
  if (FHits.Step(term, backward)) {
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
  FHits.Term = FSearch->Term();
  GoToPageWithHistory(index);  // a new page drops the old hits
  FHits.PageIndex = index;
  FHits.Rects = rects;
  FHits.Starts = starts;
  FHits.Current = backward ? FHits.Count() - 1 : 0;
  ScrollToHit();
  ComposeView();
  const bool wrapped = backward ? index >= start : index <= start;
  FStatus->setText(wrapped ? MsgText(backward ? kMsgWrappedToEnd : kMsgWrappedToStart) : PageSizeText());
}

void TViewerForm::SearchNotFound(bool anyText) {
  FStatus->setText(PageSizeText());
  Msg(anyText ? Format(MsgText(msg::kTextWasNotFoundInDocument), {FSearch->Term()}) : MsgText(msg::kThereNoSearchableTextInThisDocumentIt), mtInformation);
}

void TViewerForm::SearchProgress(int visited, int total) {
  if (total > kProgressFromPages) FStatus->setText(Format(MsgText(kMsgSearchProgress), {FSearch->Term(), visited, total}));
}

bool TViewerForm::CancelSearch() {
  if (!FSearch || !FSearch->Cancel()) return false;
  FStatus->setText(MsgText(kMsgSearchCancelled));
  return true;
}

void TViewerForm::ClearSearchHits() { FHits.ClearRects(); }

// The current hit about a third of the way down the page area, and inside
// it horizontally when the page is wider than the area.
void TViewerForm::ScrollToHit() {
  if (FHits.Current < 0 || FHits.Current >= FHits.Count() || !FPages) return;
  const bool right = FHits.PageIndex != FIndex;
  QRect r = PageRectToScreen(right ? FView2 : FView, FHits.Rects.value(FHits.Starts[FHits.Current]));
  if (right) r.translate(FPageBmp.width() + kPageMargin, 0);
  if (!FLayoutPending) {
    const int extent = Layout().Extent(FIndex);
    const int target = Layout().Offset(FIndex) + std::clamp(r.top() - FPageBox->height() / 3, 0, std::max(0, extent - 1));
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
      FHits = TSearchHits{};
      ComposeView();
      FocusPageArea();
      return true;
    default: return false;
  }
}
