#pragma once

// The edit modes as the viewer's other parts reach them: the mode's tiles,
// option bar and hint following a change, the text being typed kept before
// the view or the list changes, the pending edits written into the pages
// before a service, the bookmarks following a changed list, and the editors'
// place on the page.

#include "uDocumentResult.h"
#include "uEditModes.h"
#include "uEditPlace.h"
#include "uPageList.h"

#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>

class TEditModesControl {
public:
  virtual ~TEditModesControl() = default;
  // The mode that is on (arrow mode until the editors are attached).
  virtual TEditMode Mode() const = 0;
  // The mode bar, the option bar and the hint follow the mode, the
  // selection and the editors.
  virtual void UpdateModeUi() = 0;
  // The hint fills the option bar after the mode's controls.
  virtual void LayOutHint() = 0;
  // Keeps the text of the open editor (a view change would move it, ending
  // it may remove a box).
  virtual void FinishTextEdit() = 0;
  // Finishes the editor and writes the pending edits into the pages; false
  // when some stay pending.
  virtual bool ApplyEditsForService() = 0;
  // Finishes the editor and saves through service; true when written.
  virtual bool SaveEdits(const std::function<TDocResult()> &service, bool overwritesDocFile) = 0;
  // Points the bookmarks at the pages they showed before the list changed.
  virtual void FollowPagesWithBookmarks(const TPageSnapshot &before, const TPageSnapshot &after) = 0;
  // Where the shown page lies for the editors.
  virtual TEditPlace EditPlace() const = 0;
  // A picture or stamp is being placed (it follows the pointer until a
  // click puts it down).
  virtual bool Placing() const = 0;
  // Drops the picture being placed.
  virtual void EndPlacement() = 0;
  // Back to the arrow mode, ending the mode that is on.
  virtual void SetArrowMode() = 0;
  // Enters the write mode (ending another); false when it stays off.
  virtual bool EnterWriteMode() = 0;
  // Opens a new text in the write mode holding text: a box over box (page
  // area pixels) when it is valid, else a line from start; size: its points
  // (0 keeps the size set).
  virtual void StartNewText(const QRect &box, QPoint start, int size, const QString &text) = 0;
};
