#pragma once

// What the viewer's frame (the bars, the menu, the window's commands and
// keys, the file commands) asks of the window it sits in: the page view and
// the window's documents.

#include "uMsgBox.h"

#include <QString>

#include <functional>

class TPageViewControl;

class TViewerFrameHost {
public:
  virtual ~TViewerFrameHost() = default;
  // The page view: the page shown, moves to another, its documents.
  virtual TPageViewControl &PageViewControl() = 0;
  // Forgets the document's view state (a new list of pages is shown).
  virtual void ResetDocumentState() = 0;
  // Dirty: the list changed here or is a never-saved document.
  virtual bool IsDirty() const = 0;

  // The window's documents and settings.
  virtual void OpenDocument(const QString &fileName) = 0;
  virtual void CloseDocument() = 0;
  virtual void QuitProgram() = 0;
  virtual void OpenSettings() = 0;

  virtual void Label(std::function<void()> relabel) = 0;
  virtual int Msg(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons = mbOK) = 0;
};
