#pragma once

// What following the document's file on disk asks of the viewer window:
// whether there is unsaved work, the page shown and a way back to it after
// the file is loaded again, and the window's way of asking.

#include "uMsgBox.h"

#include <QString>

class TPageViewControl;

class TFileFollowerHost {
public:
  virtual ~TFileFollowerHost() = default;
  // The page view: the page shown, moves to another, its documents.
  virtual TPageViewControl &PageViewControl() = 0;
  virtual bool IsDirty() const = 0;
  virtual int Msg(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons = mbOK) = 0;
};
