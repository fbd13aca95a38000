#pragma once

// What the edit modes ask of the viewer window: the page view to follow an
// edit (shown again, or only its marks composed again), the documents the
// page view has open, and the window's ways of reporting and relabelling.

#include "uMsgBox.h"
#include "uViewerFrameControl.h"

#include <QString>

#include <functional>

class TPageViewControl;

class TEditModesPartHost {
public:
  virtual ~TEditModesPartHost() = default;
  // The page view: the page shown, moves to another, its documents.
  virtual TPageViewControl &PageViewControl() = 0;
  // The title, the menu and the tiles follow the dirty flag and the mode;
  // in full screen the option bar stays hidden.
  virtual TViewerFrameControl &FrameControl() = 0;
  virtual void Label(std::function<void()> relabel) = 0;
  virtual int Msg(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons = mbOK) = 0;
};
