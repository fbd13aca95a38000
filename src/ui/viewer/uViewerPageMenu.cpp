// The page area's context menu: ending a picture's placement, duplicating
// the object under the mouse, copying selected text, turning the page,
// searching, printing and the document's properties.

#include "uViewerForm.h"
#include "uSearchBar.h"
#include "uEditsOverlay.h"

#include "uLang.h"
#include "uPageEditor.h"
#include "uShapeEditor.h"
#include "uWriteEdit.h"

#include <QAction>
#include <QMenu>

namespace {

// A copy lands this many screen pixels right of and below the original.
constexpr int kDuplicateOffset = 12;

}  // namespace

void TViewerForm::BuildPageMenu() {
  FPageMenu = new QMenu(this);
  const auto item = [this](int id, std::function<void()> action) {
    QAction *a = FPageMenu->addAction(MsgText(id));
    if (action) connect(a, &QAction::triggered, this, std::move(action));
    Label([a, id] { a->setText(MsgText(id)); });
    return a;
  };
  FActDuplicate = item(msg::kDuplicate, [this] { DuplicateObject(); });
  FActDuplicateSeparator = FPageMenu->addSeparator();
  FActCopy = item(msg::kCopy, [this] { CopySelection(); });
  FPageMenu->addSeparator();
  FActRotate = item(msg::kRotatePage90, [this] { RotateCurrentPage(); });
  FActSearch = item(msg::kSearch, [this] { FSearchBar->Focus(); });
  FPageMenu->addSeparator();
  FActPrint = item(msg::kPrint, [this] { Print(); });
  FActProperties = item(msg::kDocumentProperties, [this] { PropertiesCommand(); });
}

void TViewerForm::PreparePageMenu(QPoint areaPoint) {
  if (!FPageMenu) return;
  FDuplicateKind = dkNone;
  FDuplicateIndex = -1;
  const bool pages = FPages && FPages->Count() > 0;
  const TEditPlace place = EditPlace();
  const bool placing = FEditsPart && FEditsPart->Shapes()->Placing();
  if (FActRemoveStamp) {
    FActRemoveStamp->setVisible(placing);
    FActRemoveStampSeparator->setVisible(placing);
  }
  // Only the left page of a pair carries edits.
  if (pages && !placing && !FRenderer.Picture().isNull() && place.Image.contains(areaPoint)) {
    const TPointF point = place.ScreenToPage(QPointF(areaPoint - place.Image.topLeft()));
    const double tolerance = PageDistance(place, TPageEditor::kShapeHitPixels);
    if ((FDuplicateIndex = FEdits.BlockAt(FNav.Index(), point)) >= 0)
      FDuplicateKind = dkBlock;
    else if ((FDuplicateIndex = FEdits.StampAt(FNav.Index(), point)) >= 0)
      FDuplicateKind = dkStamp;
    else if ((FDuplicateIndex = FEdits.ShapeAt(FNav.Index(), point, tolerance)) >= 0)
      FDuplicateKind = dkShape;
  }
  FActDuplicate->setVisible(FDuplicateKind != dkNone);
  FActDuplicateSeparator->setVisible(FDuplicateKind != dkNone);
  FActCopy->setEnabled(HasTextSelection());
  FActRotate->setEnabled(pages);
  FActSearch->setEnabled(pages);
  FActPrint->setEnabled(pages && FSession != nullptr);
  FActProperties->setEnabled(pages);
}

void TViewerForm::ShowPageMenu(QPoint areaPoint, QPoint globalPoint) {
  if (!FPageMenu) return;
  // The menu works on finished text (ending the editor may remove a box).
  FEditsPart->Editor()->Session()->EndTextEdit();
  PreparePageMenu(areaPoint);
  FPageMenu->popup(globalPoint);
}

void TViewerForm::DuplicateObject() {
  if (FDuplicateKind == dkNone || !FPages || FNav.Index() >= FPages->Count()) return;
  // 12 pixels right and down on the screen, whatever the page's rotation.
  const TEditPlace place = EditPlace();
  const TPointF origin = place.ScreenToPage(QPointF(0, 0));
  const TPointF shifted = place.ScreenToPage(QPointF(kDuplicateOffset, kDuplicateOffset));
  const TPageDelta offset{double(shifted.X) - origin.X, double(shifted.Y) - origin.Y};
  switch (FDuplicateKind) {
    case dkBlock: FEdits.DuplicateBlock(*FPages, FNav.Index(), FDuplicateIndex, offset); break;
    case dkStamp: FEdits.DuplicateStamp(*FPages, FNav.Index(), FDuplicateIndex, offset); break;
    case dkShape: FEdits.DuplicateShape(*FPages, FNav.Index(), FDuplicateIndex, offset); break;
    case dkNone: break;
  }
  FDuplicateKind = dkNone;
  ComposeView();
  UpdateModeUi();
}
