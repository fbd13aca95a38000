#pragma once

// What the viewer's document commands ask of the window they run in: the
// pending edits written into the pages before a command that works on whole
// pages, the bookmarks and the page view following a changed list, and the
// window's way of reporting.

#include "uMsgBox.h"
#include "uPageList.h"

#include <QString>

class TPageViewControl;

class TDocumentCommandsHost {
public:
  virtual ~TDocumentCommandsHost() = default;
  // The page view: the page shown, moves to another, its documents.
  virtual TPageViewControl &PageViewControl() = 0;
  // Finishes the editor and writes the pending edits into the pages; false
  // when some stay pending.
  virtual bool ApplyEditsForService() = 0;
  // Keeps the text of the open editor.
  virtual void FinishTextEdit() = 0;
  // Points the bookmarks at the pages they showed before the list changed.
  virtual void FollowPagesWithBookmarks(const TPageSnapshot &before, const TPageSnapshot &after) = 0;
  virtual void UpdateModeUi() = 0;
  virtual int Msg(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons = mbOK) = 0;
};
