// The viewer's area modes: redaction, text from an area and the placement
// of a certificate signature. The areas overlay takes the mouse and draws,
// the area commands act on what it hands over; the window makes them once
// a session is attached and signs through the session.

#include "uViewerForm.h"

#include "uAreaCommands.h"
#include "uAreasOverlay.h"
#include "uEditsOverlay.h"
#include "uModeBar.h"
#include "uPageViewPart.h"
#include "uViewerSave.h"
#include "uViewerWidgets.h"

void TViewerForm::BuildAreaTools() {
  FModeBar->SetAvailable(mdCert, true);
  FModeBar->SetAvailable(mdOcr, true);
  FModeBar->SetAvailable(mdRedact, true);
  const TAreaCommands::TParts parts{FEdits, *FPages, FPageView->Nav(), *FEditsPart->Editor(), *FCommitter, *FSelection};
  FAreaCommands = new TAreaCommands(*this, *FPageView, parts, this, FSecondBar);
  // Ahead of the text editor on the page area.
  FPageView->Box()->AddFrontOverlay(FAreaCommands->Areas(), TPageBox::olAreas);
}

void TViewerForm::RecognizeDocument() {
  if (FAreaCommands) FAreaCommands->RecognizeDocument();
}

void TViewerForm::SignPlaced(const TSignChoice &choice, const TSignPlace &place) {
  if (FSession) FSession->Sign(choice, &place);
}
