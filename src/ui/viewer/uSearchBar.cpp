#include "uSearchBar.h"
#include "uPageViewControl.h"

#include "uLang.h"
#include "uMsgIds.h"
#include "uTextSearch.h"

#include "uFormat.h"
#include "uOcr.h"
#include "uPageList.h"
#include "uPdfium.h"

#include <QEvent>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>

#include <memory>

namespace {

// Longer documents show the search's progress in the status line.
constexpr int kProgressFromPages = 50;
constexpr int kEditWidth = 260, kEditHeight = 28, kTileWidth = 34, kTileGap = 4, kBarHeight = 30;

}  // namespace

TSearchBar::TSearchBar(TSearchBarHost &host, std::function<TPageList *()> pages, QWidget *parent)
    : QWidget(parent), FHost(host), FPages(std::move(pages)) {
  setFixedSize(kEditWidth + kTileGap + kTileWidth, kBarHeight);
  FEdit = new QLineEdit(this);
  FEdit->setGeometry(0, 1, kEditWidth, kEditHeight);
  FEdit->setTextMargins(10, 0, 6, 0);
  FEdit->installEventFilter(this);
  auto *panel = new QWidget(this);
  panel->setGeometry(kEditWidth + kTileGap, 0, kTileWidth, kBarHeight);
  FTileFindNext = FTiles.Add(panel, QString(), [this](QWidget *) { FindNext(); });
  FTileFindNext->SetColors(TileColorsLight());
  // Like the other tiles of the top bar: a small icon left of the caption.
  FTileFindNext->SetIconSize(18);
  FTileFindNext->SetIconLeft(true);
  FTileFindNext->SetIconName(QStringLiteral("SEARCH"));
  FHost.Label([this] {
    FEdit->setPlaceholderText(MsgText(msg::kFindText));
    FTileFindNext->SetHint(MsgText(msg::kFindNextHint));
  });
  FSearch = new TTextSearch(this);
  connect(FSearch, &TTextSearch::Found, this,
          [this](int index, const QList<TRectF> &rects, const QList<int> &starts) { Found(index, rects, starts); });
  connect(FSearch, &TTextSearch::NotFound, this, [this](bool anyText) { NotFound(anyText); });
  connect(FSearch, &TTextSearch::Progress, this, [this](int visited, int total) { Progress(visited, total); });
  connect(FSearch, &TTextSearch::Abandoned, this, [this] { FHost.FrameControl().ShowStatus(MsgText(msg::kSearchCancelled)); });
}

const TSearchHits &TSearchBar::Hits() const { return FHost.PageViewControl().MarkedHits(); }

bool TSearchBar::Running() const { return FSearch->Running(); }

void TSearchBar::SetDocumentShown(bool shown, const QString &tileHint) {
  FTileFindNext->SetEnabled(shown);
  FTileFindNext->SetHint(tileHint);
  FEdit->setEnabled(shown);
}

void TSearchBar::ForgetDocument() {
  FOcrOffered = false;
  FSearch->Cancel();
}

void TSearchBar::Focus() {
  if (!Pages() || Pages()->Count() == 0) return;
  FEdit->setFocus(Qt::ShortcutFocusReason);
  FEdit->selectAll();
}

void TSearchBar::Start(bool backward) {
  TPageList *pages = Pages();
  if (!pages || pages->Count() == 0) return;
  const QString term = FEdit->text().trimmed();
  if (term.isEmpty()) {
    FHost.FrameControl().ShowStatus(MsgText(msg::kSearchEmpty));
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
  TSearchHits &hits = FHost.PageViewControl().MarkedHits();
  const int from = hits.Rects.isEmpty() ? FHost.PageViewControl().PageIndex() : hits.PageIndex;
  if (hits.Step(term, backward)) {
    FHost.PageViewControl().ScrollToHit();
    FHost.PageViewControl().ComposeAgain();
    return;
  }
  FSearch->Start(*pages, from, term, backward, [this](const QString &file) { return FHost.PageViewControl().OpenViewDocument(file); });
}

void TSearchBar::Found(int index, const QList<TRectF> &rects, const QList<int> &starts) {
  const bool backward = FSearch->Backward();
  const int start = FSearch->StartPage();
  TSearchHits &hits = FHost.PageViewControl().MarkedHits();
  hits.Term = FSearch->Term();
  FHost.PageViewControl().GoToPageWithHistory(index);  // a new page drops the old hits
  hits.PageIndex = index;
  hits.Rects = rects;
  hits.Starts = starts;
  hits.Current = backward ? hits.Count() - 1 : 0;
  FHost.PageViewControl().ScrollToHit();
  FHost.PageViewControl().ComposeAgain();
  const bool wrapped = backward ? index >= start : index <= start;
  FHost.FrameControl().ShowStatus(wrapped ? MsgText(backward ? msg::kWrappedToEnd : msg::kWrappedToStart) : FHost.PageViewControl().PageSizeText());
}

void TSearchBar::NotFound(bool anyText) {
  FHost.FrameControl().ShowStatus(FHost.PageViewControl().PageSizeText());
  // Marks of an earlier term would pass for hits of this one.
  TSearchHits &hits = FHost.PageViewControl().MarkedHits();
  if (hits.Term.compare(FSearch->Term(), Qt::CaseInsensitive) != 0) {
    hits = TSearchHits{};
    FHost.PageViewControl().ComposeAgain();
  }
  FHost.Msg(anyText ? Format(MsgText(msg::kTextWasNotFoundInDocument), {FSearch->Term()})
                    : MsgText(msg::kThereNoSearchableTextInThisDocumentIt),
            mtInformation);
}

void TSearchBar::Progress(int visited, int total) {
  if (total > kProgressFromPages)
    FHost.FrameControl().ShowStatus(Format(MsgText(msg::kSearchProgress), {FSearch->Term(), visited, total}));
}

bool TSearchBar::Cancel() {
  if (!FSearch->Cancel()) return false;
  FHost.FrameControl().ShowStatus(MsgText(msg::kSearchCancelled));
  return true;
}

bool TSearchBar::eventFilter(QObject *watched, QEvent *event) {
  if (watched == FEdit && event->type() == QEvent::KeyPress && Key(static_cast<QKeyEvent *>(event))) return true;
  return QWidget::eventFilter(watched, event);
}

// Enter (Shift+Enter) and F3 (Shift+F3) search on, Esc ends the search:
// the hits go, the focus returns to the page.
bool TSearchBar::Key(QKeyEvent *key) {
  const bool shift = key->modifiers() & Qt::ShiftModifier;
  switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F3: Start(shift); return true;
    case Qt::Key_Escape:
      Cancel();
      FHost.PageViewControl().MarkedHits() = TSearchHits{};
      FHost.PageViewControl().ComposeAgain();
      FHost.PageViewControl().FocusPageArea();
      return true;
    default: return false;
  }
}

bool TSearchBar::OfferRecognition() {
  TPageList *pages = Pages();
  if (FOcrOffered || !pages || pages->Count() == 0 || TesseractPath().isEmpty()) return false;
  TPdfDocument *shown = FHost.PageViewControl().ShownDocument();
  if (shown && shown->DynamicXfa()) return false;
  FOcrOffered = true;  // each document is looked through once
  QHash<QString, std::shared_ptr<TPdfDocument>> docs;
  for (int i = 0; i < pages->Count(); ++i) {
    const TPageRef ref = pages->Items(i);
    try {
      if (!docs.contains(ref.SourceFile))
        docs.insert(ref.SourceFile, std::make_shared<TPdfDocument>(ref.SourceFile, QString()));
      if (!PageNeedsOcr(*docs.value(ref.SourceFile), ref.SourceIndex, omAuto)) return false;
    } catch (const EPdfError &) {
      return false;  // what cannot be read is not offered for reading
    }
  }
  // Asked only once the search is run, so no keystroke meant for the search
  // box can answer it.
  if (FHost.Msg(MsgText(msg::kOcrNoSearchableText), mtConfirmation, mbYes | mbNo) == mrYes) emit RecognitionRequested();
  FEdit->setFocus();
  return true;
}
