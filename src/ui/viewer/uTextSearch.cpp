/*
 * Holds a search's hits on one page and runs a search over the page list in timer-driven slices.
 * Start snapshots the list, and each timer tick runs Slice. Slice abandons the search when the
 * list has changed; otherwise it visits pages in SearchVisitPage order until one has hits or the
 * slice time is spent. When every page misses, a second pass looks for any page with text, so
 * NotFound can say whether there is text at all. Documents come from the window when it shows the
 * file; otherwise one privately opened document is kept, and files that failed to open are
 * remembered and skipped.
 */
#include "uTextSearch.h"

#include "uLog.h"
#include "uTextSelection.h"

#include <QTimer>

#include <algorithm>

// ---- TSearchHits -----------------------------------------------------------------------------

int TSearchHits::HitOf(int rectIndex) const {
  // Starts holds each hit's first rectangle in ascending order, and upper_bound finds the first
  // start past rectIndex. For example, with Starts {0, 2, 5}, rectangle 3 finds 5 at position 2,
  // which gives hit 1.
  return int(std::upper_bound(Starts.cbegin(), Starts.cend(), rectIndex) - Starts.cbegin()) - 1;
}

void TSearchHits::ClearRects() {
  PageIndex = -1;
  Rects.clear();
  Starts.clear();
  Current = -1;
}

bool TSearchHits::Step(const QString &term, bool backward) {
  // Steps only among the current page's hits and only for the same term, ignoring case. It returns
  // false at either end, leaving the caller free to search on.
  if (Rects.isEmpty() || Current < 0 || term.compare(Term, Qt::CaseInsensitive) != 0) return false;
  const int next = Current + (backward ? -1 : 1);
  if (next < 0 || next >= Count()) return false;
  Current = next;
  return true;
}

int SearchVisitPage(int current, int count, int step, bool backward) {
  if (count <= 0) return -1;
  // The offset runs 1, 2, … and then 0, so the current page comes last. From page 3 of 5, forward
  // gives 4, 0, 1, 2, 3 and backward gives 2, 1, 0, 4, 3. The added count keeps C++'s negative
  // remainder in range.
  const int offset = (step + 1) % count;
  return backward ? ((current - offset) % count + count) % count : (current + offset) % count;
}

// ---- TTextSearch -----------------------------------------------------------------------------

TTextSearch::TTextSearch(QObject *parent) : QObject(parent), FTimer(new QTimer(this)) {
  FTimer->setInterval(0);  // one slice per turn of the event loop
  connect(FTimer, &QTimer::timeout, this, &TTextSearch::Slice);
}

TTextSearch::~TTextSearch() = default;

void TTextSearch::Start(const TPageList &pages, int current, const QString &term, bool backward,
                        TShownDocumentFn shown) {
  // Cancelling first also releases the earlier search's privately opened document.
  Cancel();
  FList = &pages;
  FPages = pages.Snapshot();
  FShown = std::move(shown);
  FTerm = term;
  FBackward = backward;
  FCurrent = current;
  FVisited = 0;
  FTotal = int(FPages.size());
  FCheckingText = false;
  FUnreadable.clear();
  // An empty term ends the search silently. An empty list with a term reports NotFound(false) at
  // once.
  FRunning = FTotal > 0 && !term.isEmpty();
  if (!FRunning) {
    if (!term.isEmpty()) emit NotFound(false);
    return;
  }
  FTimer->start();
  // The first slice runs right away; the zero-interval timer runs the rest.
  Slice();
}

bool TTextSearch::Cancel() {
  const bool was = FRunning;
  Finish();
  return was;
}

void TTextSearch::Finish() {
  FRunning = false;
  FTimer->stop();
  FOwnDoc.reset();
  FShown = nullptr;
}

void TTextSearch::Slice() {
  if (!FRunning) return;
  const TPageSnapshot now = FList->Snapshot();
  // The list counts as changed when its fresh snapshot no longer shares the same data or has
  // another size.
  if (now.constData() != FPages.constData() || now.size() != FPages.size()) {
    Finish();
    emit Abandoned();
    return;
  }
  QElapsedTimer clock;
  clock.start();
  // The do-while visits at least one page per slice, even when FSliceMs is 0.
  do {
    if (FCheckingText ? CheckNextText() : VisitNext()) return;
  } while (clock.elapsed() < FSliceMs);
  // The look for any text after a search without hits counts as its end.
  emit Progress(FCheckingText ? FTotal : FVisited, FTotal);
}

TPdfDocument *TTextSearch::DocumentFor(const QString &file) {
  // The window's own document comes first, then the private one if it is the same source file. A
  // file that already failed returns null without a new attempt.
  if (TPdfDocument *doc = FShown ? FShown(file) : nullptr) return doc;
  if (FOwnDoc && SameSourceFile(FOwnDoc->FileName(), file)) return FOwnDoc.get();
  if (FUnreadable.contains(file)) return nullptr;
  // Only one private document is kept, so opening another file closes the previous one.
  FOwnDoc.reset();
  try {
    FOwnDoc = std::make_unique<TPdfDocument>(file, QString());
  } catch (const EPdfError &e) {
    // Its pages count as pages without text.
    LogError(QStringLiteral("PROHLIZEC hledani"), &e);
    FUnreadable.insert(file);
  }
  return FOwnDoc.get();
}

bool TTextSearch::VisitNext() {
  const int index = SearchVisitPage(FCurrent, FTotal, FVisited, FBackward);
  ++FVisited;
  const TPageRef &ref = FPages.at(index);
  QList<TRectF> rects;
  QList<int> starts;
  if (TPdfDocument *doc = DocumentFor(ref.SourceFile)) {
    try {
      rects = doc->FindText(ref.SourceIndex, FTerm, &starts);
      if (!rects.isEmpty()) {
        // The engine's rectangles are in page space; the inverse of ShownToPage maps them into
        // shown space, as TSearchHits expects.
        const QTransform toShown = doc->ShownToPage(ref.SourceIndex).inverted();
        for (TRectF &r : rects) r = MapRect(toShown, r);
      }
    } catch (const EPdfError &e) {
      LogError(QStringLiteral("PROHLIZEC hledani"), &e);  // a page that cannot be read has no hits
      rects.clear();
    }
  }
  if (!rects.isEmpty()) {
    // Finish runs before the signal, so a handler that starts a new search finds this one already
    // stopped.
    Finish();
    emit Found(index, rects, starts);
    return true;
  }
  if (FVisited < FTotal) return false;
  // No hits anywhere: is there text at all? Checked page by page too, and
  // a document with text answers at its first such page.
  FCheckingText = true;
  // The text pass restarts the counter and walks the snapshot from index 0 in list order, not in
  // search order.
  FVisited = 0;
  return false;
}

bool TTextSearch::CheckNextText() {
  const TPageRef &ref = FPages.at(FVisited++);
  bool text = false;
  if (TPdfDocument *doc = DocumentFor(ref.SourceFile)) {
    try {
      text = doc->PageTextLength(ref.SourceIndex) > 0;
    } catch (const EPdfError &) {
      text = false;
    }
  }
  // The search ends at the first page with text, giving NotFound(true), or after the last page
  // with none, giving NotFound(false).
  if (!text && FVisited < FTotal) return false;
  Finish();
  emit NotFound(text);
  return true;
}
