// The viewer's drawn edits: the draw and markup option bars, markup from the
// text selection (also from the selection bar), pictures placed in image
// and stamp mode, and the stamp gallery behind the stamp tile. The shape
// editor does the mouse work; this joins it to the window.

#include "uViewerForm.h"
#include "uViewerWidgets.h"

#include "uDrawOptions.h"
#include "uEditsOverlay.h"
#include "uModeBar.h"
#include "uPageEditor.h"
#include "uSelectionBar.h"
#include "uShapeEditor.h"
#include "uStampForm.h"
#include "uStampGallery.h"

#include "uLang.h"

#include <QPainter>

namespace {

constexpr int kMsgPickImage = msg::kChooseImage;

}  // namespace

void TViewerForm::BuildShapeTools() {
  for (TModeTile tile : {mdAddImage, mdStamp, mdDraw, mdMarkup}) FModeBar->SetAvailable(tile, true);
  TShapeEditor *shapes = FEditsPart->BuildShapes();
  FEditsPart->Shapes()->AskImageFile = [this] { return AskPictureFile(this, kMsgPickImage); };
  FEditsPart->Shapes()->Report = [this](const QString &text) { Msg(text, mtError); };
  connect(shapes, &TShapeEditor::Changed, this, [this] {
    ComposeView();
    UpdateTitleAndControls();
  });
  connect(shapes, &TShapeEditor::ModeChanged, this, [this] { UpdateModeUi(); });
  FEditsPart->Editor()->Modes.AskGalleryStamp = [this] {
    QString path;
    return AskGalleryStamp(this, path) ? path : QString();
  };

  FDrawOptions = new TDrawOptions(shapes, FSecondBar);
  FDrawOptions->hide();
  FDrawOptions->Markup = [this](TMarkupKind kind) { AddMarkup(kind); };
  Label([this] { FDrawOptions->UpdateStrings(); });

  connect(FSelBar, &TSelectionBar::Triggered, this, [this](TSelectionAction action) {
    if (action == saHighlight) AddMarkup(mkHighlight);
    if (action == saUnderline) AddMarkup(mkUnderline);
    if (action == saStrikeOut) AddMarkup(mkStrikeOut);
  });
  for (TSelectionAction action : {saHighlight, saUnderline, saStrikeOut}) FSelBar->SetAvailable(action, true);
}

void TViewerForm::AddMarkup(int kind) {
  if (!FEditsPart || !HasTextSelection()) return;
  const TPageTextSelection selection = TextSelection();
  FEditsPart->Shapes()->AddMarkup(selection.PageIndex, selection.Rects, static_cast<TMarkupKind>(kind));
  ClearTextSelection();
  UpdateModeUi();
  ComposeView();
}
