#pragma once

// What the area modes' commands ask of the window they serve: the page
// shown, the view following a new version of the document, and the
// window's ways of following a change, reporting and relabelling.

#include "uMsgBox.h"
#include "uViewerFrameControl.h"

#include <QString>

#include <functional>

class TPageViewControl;

class TAreaCommandsHost {
public:
  virtual ~TAreaCommandsHost() = default;
  // The page view: the page shown, moves to another, its documents.
  virtual TPageViewControl &PageViewControl() = 0;
  // The title and the controls follow the document.
  virtual TViewerFrameControl &FrameControl() = 0;
  virtual void Label(std::function<void()> relabel) = 0;
  virtual int Msg(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons = mbOK) = 0;
};
