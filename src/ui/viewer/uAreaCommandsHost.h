#pragma once

// What the area modes' commands ask of the window they serve: the page
// shown, the pending edits written before a service, the signing of a
// placed rectangle, the view following a new version of the document, and
// the window's ways of following a change, reporting and relabelling.

#include "uMsgBox.h"
#include "uViewerFrameControl.h"

#include <QString>

#include <functional>

struct TSignChoice;
struct TSignPlace;

class TAreaCommandsHost {
public:
  virtual ~TAreaCommandsHost() = default;
  virtual int PageIndex() const = 0;
  // Finishes the editor and writes the pending edits into the pages; false
  // when some stay pending.
  virtual bool ApplyEditsForService() = 0;
  // The session signs a placed rectangle (nothing without a session).
  virtual void SignPlaced(const TSignChoice &choice, const TSignPlace &place) = 0;
  // The view lets go of a document the list no longer shows.
  virtual void DropViewDocument() = 0;
  virtual void ClearSearchHits() = 0;
  virtual void ShowPage() = 0;
  // The option bar's hint follows the redaction bar's width.
  virtual void LayOutHint() = 0;
  virtual void UpdateModeUi() = 0;
  // The title and the controls follow the document.
  virtual TViewerFrameControl &FrameControl() = 0;
  virtual void ComposeAgain() = 0;
  virtual void Label(std::function<void()> relabel) = 0;
  virtual int Msg(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons = mbOK) = 0;
};
