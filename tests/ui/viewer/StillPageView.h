/*
 * A page view that does nothing and reports a fixed, empty state: shown index -1, no document,
 * zoom 100, an empty image rectangle and empty text. Its navigation, rendering and document calls
 * are all no-ops or return null. A fake host hands it out, and a test subclasses it to override
 * only the calls it watches, as the signature bar's fake does with ViewDocument.
 */
#pragma once

// A page view that shows nothing and never moves, for parts tested without
// a window: a fake host hands it out and overrides what its test watches.

#include "uPageViewControl.h"
#include "uTextSearch.h"

#include <QRect>

class TStillPageView : public TPageViewControl {
public:
  int ShownIndex() const override { return -1; }
  int ShownSourcePage() const override { return 0; }
  TPdfDocument *ShownDocument() override { return nullptr; }
  bool ShownDocumentOpen() const override { return false; }
  const TPageView &ShownView() const override { return FView; }
  QRect ShownImage() const override { return {}; }
  void RenderAgain() override {}
  void ComposeAgain() override {}
  void ShowStatus(const QString &) override {}
  int PageIndex() const override { return 0; }
  void ShowPage() override {}
  void GoToPageIndex(int) override {}
  void GoToPageWithHistory(int) override {}
  void GoToDestination(int, const TPdfDestView &) override {}
  TPdfDocument *ViewDocument(const QString &) override { return nullptr; }
  TPdfDocument *ViewDocumentOrOwn(const QString &, std::unique_ptr<TPdfDocument> &) override { return nullptr; }
  TPdfDocument *OpenViewDocument(const QString &) override { return nullptr; }
  void DropViewDocument() override {}
  void ForgetFile(const QString &) override {}
  void NextPage() override {}
  void PreviousPage() override {}
  void HistoryStep(bool) override {}
  void RotateCurrentPage() override {}
  int ZoomPercent() const override { return 100; }
  QString PageSizeText() const override { return {}; }
  TSearchHits &MarkedHits() override { return FHits; }
  void ClearSearchHits() override {}
  void ScrollToHit() override {}
  void FocusPageArea() override {}

private:
  // Default-constructed members so that ShownView and MarkedHits can return references that stay
  // valid as long as the view itself.
  TPageView FView;
  TSearchHits FHits;
};
