#pragma once

// What the page view asks of the window it sits in: the text being typed
// and the form values kept before the view moves, the selection cleared
// with the page, the mode's controls, the title and the status line
// brought up to date, and the window's ways of reporting and relabelling.

#include "uMsgBox.h"

#include <QString>

#include <functional>

class TViewerFrameControl;

class TPageViewPartHost {
public:
  virtual ~TPageViewPartHost() = default;
  // The title and the controls follow the page shown; the status line.
  virtual TViewerFrameControl &FrameControl() = 0;
  // Runs relabel now if the window is labelled, and at every language change.
  virtual void Label(std::function<void()> relabel) = 0;
  virtual int Msg(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons = mbOK) = 0;
};
