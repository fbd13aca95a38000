#pragma once

// What the window's parts may ask of the page view: the page shown and the
// moves to another, the view's engine documents, the search hits it marks,
// and the focus of the page area. Overlays see only the smaller
// TPageViewHost underneath.

#include "uPageOverlay.h"

#include <QString>

#include <memory>

class TPdfDocument;
struct TPdfDestView;
struct TSearchHits;

class TPageViewControl : public TPageViewHost {
public:
  // The current page's list index (the left page in two-page view).
  virtual int PageIndex() const = 0;
  // Renders and shows the current page (and its partner in two-page view).
  virtual void ShowPage() = 0;
  // Moves to a page of the list (ignored outside it; even in two-page view).
  virtual void GoToPageIndex(int index) = 0;
  // The same, remembered in the history of jumps (Alt+Left comes back).
  virtual void GoToPageWithHistory(int index) = 0;
  // A link's or outline entry's destination: the page, scrolled to the
  // destination's place and at its zoom when it gives them.
  virtual void GoToDestination(int index, const TPdfDestView &view) = 0;

  // Moves by a page, back or forward in the history of jumps; turns the
  // page shown (one undo step).
  virtual void NextPage() = 0;
  virtual void PreviousPage() = 0;
  virtual void HistoryStep(bool forward) = 0;
  virtual void RotateCurrentPage() = 0;
  // Zoom shown for the current page: 100 % is the page's physical size.
  virtual int ZoomPercent() const = 0;

  // The view keeps one engine document open, that of the file shown last.
  // ViewDocument opens fileName's in its place; ViewDocumentOrOwn opens one
  // into own unless the view's is fileName's; OpenViewDocument is the view's
  // when it is file's, else null (nothing is opened).
  virtual TPdfDocument *ViewDocument(const QString &fileName) = 0;
  virtual TPdfDocument *ViewDocumentOrOwn(const QString &fileName, std::unique_ptr<TPdfDocument> &own) = 0;
  virtual TPdfDocument *OpenViewDocument(const QString &file) = 0;
  // Closes the view's document (its file is about to change).
  virtual void DropViewDocument() = 0;
  // Forgets what was read from a file that has just been written over.
  virtual void ForgetFile(const QString &fileName) = 0;

  // The status line of the page shown: its size in millimetres.
  virtual QString PageSizeText() const = 0;
  // The hits the page view marks (the current one stands out).
  virtual TSearchHits &MarkedHits() = 0;
  virtual void ClearSearchHits() = 0;
  // Scrolls the current hit into the page area.
  virtual void ScrollToHit() = 0;
  // The page area takes the keys.
  virtual void FocusPageArea() = 0;
};
