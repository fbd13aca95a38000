#pragma once

// What the viewer's signature bar asks of the window it sits in: whether
// the document has unsaved changes, the engine's document of a file, showing
// a file, the window's full screen, and its ways of reporting and
// relabelling. The session tells the bar which file it verifies.

#include "uMsgBox.h"
#include "uViewerFrameControl.h"

#include <QString>

#include <functional>

class TPageViewControl;

class TSignatureBarHost {
public:
  virtual ~TSignatureBarHost() = default;
  // The page view: the page shown, moves to another, its documents.
  virtual TPageViewControl &PageViewControl() = 0;
  virtual bool IsDirty() const = 0;
  // The bar stays hidden in full screen.
  virtual TViewerFrameControl &FrameControl() = 0;
  // Shows a file the program has just written in place of the document.
  virtual bool ViewerOpenFile(const QString &fileName) = 0;
  // Opens a file after the unsaved-changes question.
  virtual void OpenDocument(const QString &fileName) = 0;
  virtual void Label(std::function<void()> relabel) = 0;
  virtual int Msg(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons = mbOK) = 0;
};
