// The viewer's area modes: redaction (areas dragged on the page, taken from
// the text selection or found by the redaction bar's term, black or white),
// text from an area (recognised and put on the clipboard) and the placement
// of a certificate signature. Redaction areas are pending edits, kept as the
// page is shown (its own rotation applied) and written on commit; the areas
// overlay takes the mouse and draws them, the window runs the commands.

#include "uViewerForm.h"

#include "uAreasOverlay.h"
#include "uEditsOverlay.h"

#include "uEditModes.h"
#include "uModeBar.h"
#include "uSelectionBar.h"
#include "uViewerWidgets.h"
#include "uFormat.h"
#include "uLang.h"
#include "uLog.h"
#include "uPageEditor.h"
#include "uRedactBar.h"
#include "uSignForm.h"
#include "uTextSelection.h"
#include "uTiles.h"
#include "uWriteEdit.h"

#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <cmath>

namespace {

QRectF AsQRect(const TRectF &r) { return QRectF(QPointF(r.Left, r.Top), QPointF(r.Right, r.Bottom)).normalized(); }

}  // namespace

// ---- Building ------------------------------------------------------------------------

void TViewerForm::BuildAreaTools() {
  FModeBar->SetAvailable(mdCert, true);
  FModeBar->SetAvailable(mdOcr, true);
  FModeBar->SetAvailable(mdRedact, true);
  FEditsPart->Editor()->Modes.CanSignWithCertificate = [this] {
    if (!FPages || FPages->Count() == 0) return false;
    return AreaDialogs.AlreadySigned ? !AreaDialogs.AlreadySigned() : !CheckAlreadySigned(this, FPages->SourceFiles());
  };
  FAreas = new TAreasOverlay(*this, FEdits, *FPages, this);
  FAreas->Mode = [this] { return FEditsPart->Editor()->Modes.Mode(); };
  FAreas->BandColour = [this] { return palette().color(QPalette::Highlight); };
  connect(FAreas, &TAreasOverlay::Changed, this, [this] {
    UpdateModeUi();
    ComposeView();
  });
  connect(FAreas, &TAreasOverlay::OcrBand, this, [this](const QRect &band) { RecognizeArea(band); });
  connect(FAreas, &TAreasOverlay::SignatureBand, this, [this](const TRectF &rect) { PlaceSignature(rect); });
  // Ahead of the text editor on the page area.
  FPageBox->AddFrontOverlay(FAreas, TPageBox::olAreas);

  FRedactBar = new TRedactBar(*this, FEdits, [this] { return FPages; }, FSecondBar);

  connect(FSelBar, &TSelectionBar::Triggered, this, [this](TSelectionAction action) {
    if (action == saRedactBlack) RedactSelection(false);
    if (action == saRedactWhite) RedactSelection(true);
    if (action == saRedactRewrite) WhiteoutAndOverwrite();
  });
  for (TSelectionAction action : {saRedactBlack, saRedactWhite, saRedactRewrite}) FSelBar->SetAvailable(action, true);
}

bool TViewerForm::RedactWhite() const { return FAreas->RedactWhite(); }

void TViewerForm::SetAreasWhite(bool white) { FAreas->SetRedactWhite(white); }

// ---- Redaction -----------------------------------------------------------------------

void TViewerForm::RedactSelection(bool white) {
  if (!HasTextSelection()) return;
  FEdits.PushUndo(*FPages, FNav.Index());
  const TPageTextSelection selection = TextSelection();
  // The areas go onto the selection's page (in two-page view possibly the
  // right one) without showing it.
  const int shown = FNav.Index();
  const QSignalBlocker quiet(&FNav);
  FNav.SetIndex(selection.PageIndex);
  for (const TRectF &r : selection.Rects)
    if (r.Right > r.Left && r.Bottom > r.Top) FAreas->AddRedaction(r, white);
  FNav.SetIndex(shown);
  ClearTextSelection();
  UpdateModeUi();
  ComposeView();
}

// ---- Whiteout and overwrite ----------------------------------------------------------

void TViewerForm::WhiteoutAndOverwrite() {
  if (!HasTextSelection()) return;
  const TPageTextSelection selection = TextSelection();
  QString text = selection.Text;
  const bool multi = selection.Rects.size() > 1;
  const TRectF first = selection.Rects.first();
  TRectF all = first;
  double tallest = 0;
  for (const TRectF &r : selection.Rects) {
    all = TRectF{std::min(all.Left, r.Left), std::min(all.Top, r.Top), std::max(all.Right, r.Right),
                 std::max(all.Bottom, r.Bottom)};
    tallest = std::max<double>(tallest, r.Bottom - r.Top);
  }
  RedactSelection(true);
  TTextSession *session = FEditsPart->Editor()->Session();
  if (FEditsPart->Editor()->Modes.Mode() != emWrite) {
    FEditsPart->Editor()->PressTile(mdText);
    if (FEditsPart->Editor()->Modes.Mode() != emWrite) return;
  }
  if (tallest > 0) session->Settings.Size = std::clamp(static_cast<int>(std::lround(tallest * 0.8)), 4, 300);
  if (multi) {
    const QPoint a = PageToScreen(FView, all.Left, all.Bottom), b = PageToScreen(FView, all.Right, all.Top);
    session->StartNewTextBox(QRect(a, b).normalized());
  } else {
    session->StartNewText(PageToScreen(FView, first.Left, (first.Top + first.Bottom) / 2));
  }
  if (!text.isEmpty() && session->Editor()) {
    if (!multi) text.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\r', u' ').replace(u'\n', u' ');
    QTextCursor cursor = session->Editor()->textCursor();
    cursor.movePosition(QTextCursor::Start);
    cursor.insertText(text);
    session->Editor()->setTextCursor(cursor);
    session->AutoGrow();
  }
  UpdateModeUi();
  ComposeView();
}

// ---- Certificate signature -----------------------------------------------------------

void TViewerForm::PlaceSignature(const TRectF &rect) {
  TSignPlace place;
  place.PageIndex = FNav.Index();
  place.Rect = AsQRect(rect);
  place.Rotation = FView.Rotation;
  TSignChoice choice;
  const bool chosen = AreaDialogs.Signature ? AreaDialogs.Signature(choice) : ChooseSignature(this, false, false, choice);
  if (!chosen) return;
  if (!ApplyEditsForService()) return;
  FEditsPart->Editor()->SetArrowMode();
  UpdateTitleAndControls();
  if (AreaDialogs.Sign)
    AreaDialogs.Sign(place, choice);
  else if (FSession)
    FSession->Sign(choice, &place);
  choice.Release();
}
