#pragma once

// What the viewer's side panel asks of the window it sits in: the page shown
// and a jump with history, the documents it reads the outline and the
// attachments from, and the window's ways of reporting and relabelling.

#include "uMsgBox.h"
#include "uViewerFrameControl.h"

#include <QString>

#include <functional>

class TPageViewControl;

// The side panel's content.
enum TPanelMode { pmNone, pmBookmarks, pmOutline, pmAttachments };

class TSidePanelHost {
public:
  virtual ~TSidePanelHost() = default;
  // The page view: the page shown, moves to another, its documents.
  virtual TPageViewControl &PageViewControl() = 0;
  // The title follows the bookmarks (the document is dirty); a box the
  // panel has just made (the title being typed) follows the window's keys.
  virtual TViewerFrameControl &FrameControl() = 0;
  // Runs relabel now if the window is labelled, and at every language change.
  virtual void Label(std::function<void()> relabel) = 0;
  virtual int Msg(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons = mbOK) = 0;
};
