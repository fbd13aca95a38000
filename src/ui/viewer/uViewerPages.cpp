// The viewer window's side of the page view (the view itself is
// TPageViewPart's): the organizer's way back to a page, the view as the
// window's parts see it, and the page number typed into the top bar.

#include "uViewerForm.h"
#include "uPageViewPart.h"

#include <QLabel>
#include <QLineEdit>

#include <algorithm>

void TViewerForm::GoToPage(int index) {
  if (!FPages || FPages->Count() == 0) return;
  FPageView->GoToPageIndex(std::clamp(index, 0, FPages->Count() - 1));
}

TPageViewControl &TViewerForm::PageViewControl() { return *FPageView; }

void TViewerForm::ShowStatus(const QString &text) { FStatus->setText(text); }

void TViewerForm::ApplyPageEdit() {
  if (!FPages) return;
  bool ok = false;
  const int n = FPageEdit->text().trimmed().toInt(&ok);
  if (ok && n >= 1 && n <= FPages->Count() && n - 1 != FPageView->PageIndex()) FPageView->GoToPageWithHistory(n - 1);
  FPageEdit->setText(QString::number(FPages->Count() > 0 ? FPageView->PageIndex() + 1 : 0));
}
