#pragma once

// What the viewer's document commands ask of the window they run in: the
// page view following a changed list, and the window's way of reporting.
// The pending edits and the bookmarks are the edit modes'.

#include "uMsgBox.h"

#include <QString>

class TPageViewControl;

class TDocumentCommandsHost {
public:
  virtual ~TDocumentCommandsHost() = default;
  // The page view: the page shown, moves to another, its documents.
  virtual TPageViewControl &PageViewControl() = 0;
  virtual int Msg(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons = mbOK) = 0;
};
