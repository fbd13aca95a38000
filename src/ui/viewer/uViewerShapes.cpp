// The viewer's drawn edits: the draw and markup option bars, markup from the
// text selection (also from the selection bar), pictures placed in image
// and stamp mode, and the stamp gallery behind the stamp tile. The shape
// editor does the mouse work; this joins it to the window.

#include "uViewerForm.h"
#include "uViewerWidgets.h"

#include "uDrawOptions.h"
#include "uModeBar.h"
#include "uPageEditor.h"
#include "uSelectionBar.h"
#include "uShapeEditor.h"
#include "uStampForm.h"
#include "uStampGallery.h"

#include "uLang.h"

#include <QAction>
#include <QMenu>
#include <QPainter>

namespace {

constexpr int kMsgPickImage = 156, kMsgRemoveStamp = 345;

}  // namespace

void TViewerForm::BuildShapeTools() {
  for (TModeTile tile : {mdAddImage, mdStamp, mdDraw, mdMarkup}) FModeBar->SetAvailable(tile, true);
  FShapeEd = new TShapeEditor(FPageBox, FEditor, FEdits, *FPages, [this] { return EditPlace(); });
  FShapeEd->AskImageFile = [this] { return AskPictureFile(this, kMsgPickImage); };
  FShapeEd->Report = [this](const QString &text) { Msg(text, mtError); };
  connect(FShapeEd, &TShapeEditor::Changed, this, [this] {
    ComposeView();
    UpdateTitleAndControls();
  });
  connect(FShapeEd, &TShapeEditor::ModeChanged, this, [this] { UpdateModeUi(); });
  FEditor->Modes.AskGalleryStamp = [this] {
    QString path;
    return AskGalleryStamp(this, path) ? path : QString();
  };

  FDrawOptions = new TDrawOptions(FShapeEd, FSecondBar);
  FDrawOptions->hide();
  FDrawOptions->Markup = [this](TMarkupKind kind) { AddMarkup(kind); };
  Label([this] { FDrawOptions->UpdateStrings(); });

  connect(FSelBar, &TSelectionBar::Triggered, this, [this](TSelectionAction action) {
    if (action == saHighlight) AddMarkup(mkHighlight);
    if (action == saUnderline) AddMarkup(mkUnderline);
    if (action == saStrikeOut) AddMarkup(mkStrikeOut);
  });
  for (TSelectionAction action : {saHighlight, saUnderline, saStrikeOut}) FSelBar->SetAvailable(action, true);

  // The page menu's first item while a picture is being placed.
  QAction *first = FPageMenu->actions().value(0);
  FActRemoveStamp = new QAction(MsgText(kMsgRemoveStamp), FPageMenu);
  connect(FActRemoveStamp, &QAction::triggered, this, [this] { FShapeEd->EndPlacement(); });
  FActRemoveStampSeparator = new QAction(FPageMenu);
  FActRemoveStampSeparator->setSeparator(true);
  FPageMenu->insertActions(first, {FActRemoveStamp, FActRemoveStampSeparator});
  FActRemoveStamp->setVisible(false);
  FActRemoveStampSeparator->setVisible(false);
  Label([this] { FActRemoveStamp->setText(MsgText(kMsgRemoveStamp)); });
}

void TViewerForm::AddMarkup(int kind) {
  if (!FShapeEd || !HasTextSelection()) return;
  const TPageTextSelection selection = TextSelection();
  FShapeEd->AddMarkup(selection.PageIndex, selection.Rects, static_cast<TMarkupKind>(kind));
  ClearTextSelection();
  UpdateModeUi();
  ComposeView();
}

void TViewerForm::DrawShapeTools(QPainter &painter, const QRect &page) const {
  if (FShapeEd) FShapeEd->Draw(painter, page);
}

bool TViewerForm::HasShapeMarks() const { return FShapeEd && FShapeEd->HasMarks(FNav.Index()); }
