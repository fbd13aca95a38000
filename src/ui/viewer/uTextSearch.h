#pragma once

// Searching the viewer's page list for a term, and the hits shown on a page.
//
// The engine runs on the interface thread, so a search of a long document
// runs in slices from the event loop: each turn visits pages for at most
// kSliceMs, and the window stays responsive in between. The pages are
// visited in the order the viewer searches (after the current page,
// wrapping around, the current page last; or backwards), each through the
// engine's FindText on its source document and source page. No widgets.

#include "uPageList.h"
#include "uPdfium.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSet>

#include <functional>
#include <memory>

class QTimer;

// The hits of the last successful search on one page of the list. A hit
// may take several rectangles (a word split between text objects, a term
// over a line end); F3 steps from hit to hit.
struct TSearchHits {
  QString Term;          // the term of the last successful search
  int PageIndex = -1;    // the page the rectangles belong to
  QList<TRectF> Rects;   // in that page's shown space
  QList<int> Starts;     // the index of each hit's first rectangle
  int Current = -1;      // the current hit, -1 = none
  int Count() const { return int(Starts.size()); }
  bool OnPage(int index) const { return index == PageIndex && !Rects.isEmpty(); }
  // The hit a rectangle belongs to.
  int HitOf(int rectIndex) const;
  // Drops the rectangles; the term stays, so the next search continues.
  void ClearRects();
  // The next (or previous) hit of the same term on the same page; false at
  // the end (start) of the page or for another term (case ignored).
  bool Step(const QString &term, bool backward);
};

// The pages visited by a search from current over count pages: forward
// current + 1, ..., wrapping around, current last; backward the reverse.
int SearchVisitPage(int current, int count, int step, bool backward);

class TTextSearch : public QObject {
  Q_OBJECT
public:
  // How long one turn of the event loop searches at most.
  static constexpr int kSliceMs = 15;
  // The document the window shows for a file, or null when it shows
  // another; the search then reads the file itself.
  using TShownDocumentFn = std::function<TPdfDocument *(const QString &file)>;

  explicit TTextSearch(QObject *parent = nullptr);
  ~TTextSearch() override;

  // Starts a search of term over pages from the page current; a running
  // search is dropped. The first slice runs at once. The list is read
  // again for each slice; a list that changed meanwhile cancels the search.
  void Start(const TPageList &pages, int current, const QString &term, bool backward, TShownDocumentFn shown);
  // Stops a running search; true when one was running.
  bool Cancel();

  // The time one turn may take (tests slice finer).
  void SetSliceMs(int ms) { FSliceMs = ms; }

  bool Running() const { return FRunning; }
  const QString &Term() const { return FTerm; }
  bool Backward() const { return FBackward; }
  int StartPage() const { return FCurrent; }
  int Visited() const { return FVisited; }
  int Total() const { return FTotal; }

signals:
  // The first page with hits, its hit rectangles (its shown space) and
  // where each hit starts among them.
  void Found(int index, const QList<TRectF> &rects, const QList<int> &starts);
  // No page had hits; anyText tells whether any page has text at all.
  void NotFound(bool anyText);
  // After each slice that did not finish the search.
  void Progress(int visited, int total);
  // The list changed under a running search.
  void Abandoned();

private:
  void Slice();
  bool VisitNext();      // true when the search ended
  bool CheckNextText();  // true when the search ended
  TPdfDocument *DocumentFor(const QString &file);
  void Finish();

  QTimer *FTimer;
  const TPageList *FList = nullptr;
  TPageSnapshot FPages;
  TShownDocumentFn FShown;
  QString FTerm;
  bool FBackward = false;
  bool FRunning = false;
  bool FCheckingText = false;  // no hits: looking for any text at all
  int FSliceMs = kSliceMs;
  int FCurrent = 0;
  int FVisited = 0;
  int FTotal = 0;
  std::unique_ptr<TPdfDocument> FOwnDoc;  // a file the window does not show
  QSet<QString> FUnreadable;              // files the engine could not open
};
