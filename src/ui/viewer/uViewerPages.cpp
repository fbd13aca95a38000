// The viewer window's side of the page view (the view itself is
// TPageViewPart's): the organizer's way back to a page, and the view and the
// frame as the window's parts see them.

#include "uViewerForm.h"
#include "uPageViewPart.h"
#include "uViewerFrame.h"

#include <algorithm>

void TViewerForm::GoToPage(int index) {
  if (!FPages || FPages->Count() == 0) return;
  FPageView->GoToPageIndex(std::clamp(index, 0, FPages->Count() - 1));
}

TPageViewControl &TViewerForm::PageViewControl() { return *FPageView; }
