/*
 * Builds the page area's context menu once and prepares it again before each popup. ShowAt
 * finishes any text edit, and Prepare shows the remove-stamp item only while a picture is being
 * placed, finds a text box, stamp or shape under the press, and enables the page commands only
 * when pages exist. The Duplicate item later copies the object Prepare recorded. Copy, rotate,
 * search, print and properties are only emitted as signals for the window. Each item registers a
 * closure with the host's Label that reloads its text from MsgText.
 */
#include "uPageMenu.h"
#include "uEditModesControl.h"
#include "uEditPlace.h"
#include "uPageViewControl.h"

#include "uLang.h"
#include "uMsgIds.h"
#include "uPageList.h"
#include "uPendingEdits.h"
#include "uTextSelectionSource.h"

#include <QAction>

namespace {

// A copy lands this many screen pixels right of and below the original.
constexpr int kDuplicateOffset = 12;

}  // namespace

TPageMenu::TPageMenu(TPageMenuHost &host, TEditModesControl &modes, TTextSelectionSource &selection,
                     TPendingEdits &edits, std::function<TPageList *()> pages, QWidget *parent)
    : QMenu(parent), FHost(host), FModes(modes), FSelection(selection), FEdits(edits), FPagesOf(std::move(pages)) {
  FActDuplicate = AddItem(msg::kDuplicate, [this] { DuplicateObject(); });
  FActDuplicateSeparator = addSeparator();
  FActCopy = AddItem(msg::kCopy, [this] { emit CopyRequested(); });
  addSeparator();
  FActRotate = AddItem(msg::kRotatePage90, [this] { emit RotateRequested(); });
  FActSearch = AddItem(msg::kSearch, [this] { emit SearchRequested(); });
  addSeparator();
  FActPrint = AddItem(msg::kPrint, [this] { emit PrintRequested(); });
  FActProperties = AddItem(msg::kDocumentProperties, [this] { emit PropertiesRequested(); });
  // This runs last, because its items are inserted in front of the first existing action,
  // Duplicate.
  AddRemoveStampItem();
}

QAction *TPageMenu::AddItem(int messageId, std::function<void()> action) {
  QAction *a = addAction(MsgText(messageId));
  connect(a, &QAction::triggered, this, std::move(action));
  // The closure captures the action and its message id, so a relabel rereads the same text.
  FHost.Label([a, messageId] { a->setText(MsgText(messageId)); });
  return a;
}

// The menu's first item while a picture is being placed.
void TPageMenu::AddRemoveStampItem() {
  QAction *first = actions().value(0);
  FActRemoveStamp = new QAction(MsgText(msg::kRemoveStamp), this);
  connect(FActRemoveStamp, &QAction::triggered, this, [this] { FModes.EndPlacement(); });
  FActRemoveStampSeparator = new QAction(this);
  FActRemoveStampSeparator->setSeparator(true);
  insertActions(first, {FActRemoveStamp, FActRemoveStampSeparator});
  // Both items stay hidden until Prepare finds a placement in progress.
  FActRemoveStamp->setVisible(false);
  FActRemoveStampSeparator->setVisible(false);
  FHost.Label([this] { FActRemoveStamp->setText(MsgText(msg::kRemoveStamp)); });
}

void TPageMenu::Prepare(QPoint areaPoint) {
  const TPageList *pageList = FPagesOf();
  const bool pages = pageList && pageList->Count() > 0;
  const bool placing = FModes.Placing();
  FActRemoveStamp->setVisible(placing);
  FActRemoveStampSeparator->setVisible(placing);
  // The target is reset on every call so that a stale object from an earlier press is never
  // duplicated.
  FDuplicateKind = dkNone;
  FDuplicateIndex = -1;
  // A target is looked for only when there are pages and no picture is being placed.
  if (pages && !placing) FindDuplicate(areaPoint);
  FActDuplicate->setVisible(FDuplicateKind != dkNone);
  FActDuplicateSeparator->setVisible(FDuplicateKind != dkNone);
  // Copy needs a text selection on the page.
  FActCopy->setEnabled(FSelection.HasTextSelection());
  FActRotate->setEnabled(pages);
  FActSearch->setEnabled(pages);
  FActPrint->setEnabled(pages);
  FActProperties->setEnabled(pages);
}

// Only the left page of a pair carries edits.
void TPageMenu::FindDuplicate(QPoint areaPoint) {
  const TEditPlace place = FModes.EditPlace();
  // No target is found when no image is shown or the press lies outside it.
  if (FHost.PageViewControl().ShownImage().isEmpty() || !place.Image.contains(areaPoint)) return;
  // The point is made relative to the image's top-left corner before it is converted to page
  // space.
  const TPointF point = place.ScreenToPage(QPointF(areaPoint - place.Image.topLeft()));
  // The shape hit distance is given in pixels and converted to page units for ShapeAt.
  const double tolerance = PageDistance(place, kShapeHitPixels);
  const int page = FHost.PageViewControl().PageIndex();
  // Boxes are checked first, then stamps, then shapes, so where they overlap a box wins. The
  // assignment in each condition leaves FDuplicateIndex at -1 when nothing is hit.
  if ((FDuplicateIndex = FEdits.BlockAt(page, point)) >= 0)
    FDuplicateKind = dkBlock;
  else if ((FDuplicateIndex = FEdits.StampAt(page, point)) >= 0)
    FDuplicateKind = dkStamp;
  else if ((FDuplicateIndex = FEdits.ShapeAt(page, point, tolerance)) >= 0)
    FDuplicateKind = dkShape;
}

void TPageMenu::ShowAt(QPoint areaPoint, QPoint globalPoint) {
  // The menu works on finished text (ending the editor may remove a box).
  FModes.FinishTextEdit();
  Prepare(areaPoint);
  popup(globalPoint);
}

void TPageMenu::DuplicateObject() {
  TPageList *pages = FPagesOf();
  const int page = FHost.PageViewControl().PageIndex();
  // Nothing happens without a target, a page list, or a current page inside that list.
  if (FDuplicateKind == dkNone || !pages || page >= pages->Count()) return;
  // 12 pixels right and down on the screen, whatever the page's rotation.
  const TEditPlace place = FModes.EditPlace();
  const TPointF origin = place.ScreenToPage(QPointF(0, 0));
  const TPointF shifted = place.ScreenToPage(QPointF(kDuplicateOffset, kDuplicateOffset));
  // The offset is the page-space difference between the mapped screen origin and the point 12
  // pixels right and down, so whatever turn the place's mapping applies carries into it.
  const TPageDelta offset{double(shifted.X) - origin.X, double(shifted.Y) - origin.Y};
  switch (FDuplicateKind) {
    case dkBlock: FEdits.DuplicateBlock(*pages, page, FDuplicateIndex, offset); break;
    case dkStamp: FEdits.DuplicateStamp(*pages, page, FDuplicateIndex, offset); break;
    case dkShape: FEdits.DuplicateShape(*pages, page, FDuplicateIndex, offset); break;
    case dkNone: break;
  }
  // The target is cleared so that triggering again without a new Prepare copies nothing. The page
  // is then composed again and the mode UI refreshed.
  FDuplicateKind = dkNone;
  FHost.PageViewControl().ComposeAgain();
  FModes.UpdateModeUi();
}
