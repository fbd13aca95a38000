#pragma once

// What following the document's file on disk asks of the viewer window:
// whether there is unsaved work, the page shown and a way back to it after
// the file is loaded again, and the window's way of asking.

#include "uMsgBox.h"

#include <QString>

class TFileFollowerHost {
public:
  virtual ~TFileFollowerHost() = default;
  virtual bool IsDirty() const = 0;
  virtual int PageIndex() const = 0;
  virtual void GoToPageIndex(int index) = 0;
  virtual int Msg(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons = mbOK) = 0;
};
