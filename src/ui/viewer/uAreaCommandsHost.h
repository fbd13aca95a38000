#pragma once

// What the area modes' commands ask of the window they serve: the page
// shown, the view following a new version of the document, and the
// window's ways of following a change, reporting and relabelling.

#include "uMsgBox.h"

#include <QString>

#include <functional>

class TAreaCommandsHost {
public:
  virtual ~TAreaCommandsHost() = default;
  virtual int PageIndex() const = 0;
  // The view lets go of a document the list no longer shows.
  virtual void DropViewDocument() = 0;
  virtual void ClearSearchHits() = 0;
  virtual void ShowPage() = 0;
  virtual void UpdateTitleAndControls() = 0;
  virtual void ComposeAgain() = 0;
  virtual void Label(std::function<void()> relabel) = 0;
  virtual int Msg(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons = mbOK) = 0;
};
