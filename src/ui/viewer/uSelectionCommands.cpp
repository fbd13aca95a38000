/*
 * Joins the text marks overlay's selection to the pop-up bar and the clipboard. The overlay's
 * signals hide the bar, update the mode's tiles and compose the page again. A finished selection
 * goes to the X primary selection and shows the bar. Here only copy is made available and handled.
 * The bar's Where takes the selection from the overlay and the image rect from the page view.
 */
#include "uSelectionCommands.h"
#include "uPageViewControl.h"

#include "uEditModesControl.h"
#include "uSelectionBar.h"
#include "uTextMarks.h"

#include <QClipboard>
#include <QGuiApplication>

TSelectionCommands::TSelectionCommands(TSelectionCommandsHost &host, TTextMarksOverlay &marks,
                                       TEditModesControl &modes, QWidget *pageArea, QObject *parent)
    : QObject(parent), FHost(host), FMarks(marks), FModes(modes), FBar(new TSelectionBar(pageArea)) {
  FBar->SetAvailable(saCopy, true);
  FBar->Where = [this](QRect &selection, QRect &image) {
    selection = FMarks.SelectionInArea();
    image = FHost.PageViewControl().ShownImage();
  };
  connect(FBar, &TSelectionBar::Triggered, this, [this](TSelectionAction action) {
    if (action == saCopy) CopySelection();
  });
  connect(&FMarks, &TTextMarksOverlay::SelectionDropped, FBar, &QWidget::hide);
  connect(&FMarks, &TTextMarksOverlay::SelectionChanged, this, &TSelectionCommands::SelectionChanged);
  connect(&FMarks, &TTextMarksOverlay::SelectionFinished, this, &TSelectionCommands::SelectionFinished);
  FHost.Label([this] { FBar->UpdateStrings(); });
}

const TPageTextSelection &TSelectionCommands::TextSelection() const { return FMarks.Selection(); }

bool TSelectionCommands::HasTextSelection() const { return FMarks.HasSelection(); }

bool TSelectionCommands::ClearTextSelection() {
  const bool had = FMarks.ClearSelection();
  FBar->hide();
  return had;
}

void TSelectionCommands::SelectAllText() {
  // A negative index means no page is shown, so there is nothing to select.
  if (FHost.PageViewControl().ShownIndex() < 0) return;
  FBar->hide();
  // The page and tiles are updated only when SelectAll reports a change.
  if (FMarks.SelectAll()) SelectionChanged();
  OfferPrimarySelection();
  ShowSelectionBar();
}

void TSelectionCommands::SelectionChanged() {
  FModes.UpdateModeUi();
  FHost.PageViewControl().ComposeAgain();
}

void TSelectionCommands::SelectionFinished() {
  OfferPrimarySelection();
  FModes.UpdateModeUi();  // the markup tiles follow the selection
  ShowSelectionBar();
}

// As on every X desktop, selected text is ready for a middle-click paste;
// the clipboard itself changes only on Copy.
void TSelectionCommands::OfferPrimarySelection() {
  QClipboard *clipboard = QGuiApplication::clipboard();
  if (HasTextSelection() && clipboard->supportsSelection())
    clipboard->setText(ClipboardText(TextSelection().Text), QClipboard::Selection);
}

void TSelectionCommands::CopySelection() {
  // Copy with nothing selected leaves the clipboard as it was.
  if (!HasTextSelection()) return;
  QGuiApplication::clipboard()->setText(ClipboardText(TextSelection().Text));
}

void TSelectionCommands::ShowSelectionBar() {
  // An empty selection shows no bar.
  if (HasTextSelection()) FBar->ShowFor(FMarks.SelectionInArea());
}
