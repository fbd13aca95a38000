#pragma once

// What the viewer's search box asks of the window it sits in: the page
// shown and a jump with history, the hits the page view marks, the view's
// documents, the status line, scrolling to a hit, and the window's ways of
// reporting and relabelling.

#include "uMsgBox.h"
#include "uViewerFrameControl.h"

#include <QString>

#include <functional>

class TPageViewControl;
struct TSearchHits;

class TSearchBarHost {
public:
  virtual ~TSearchBarHost() = default;
  // The page view: the page shown, moves to another, its documents.
  virtual TPageViewControl &PageViewControl() = 0;
  // The status line.
  virtual TViewerFrameControl &FrameControl() = 0;
  virtual void Label(std::function<void()> relabel) = 0;
  virtual int Msg(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons = mbOK) = 0;
};
