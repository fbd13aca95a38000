#pragma once

// What the edit modes ask of the viewer window: the page view to follow an
// edit (shown again, or only its marks composed again), the documents the
// page view has open, and the window's ways of reporting and relabelling.

#include "uMsgBox.h"

#include <QString>

#include <functional>

class TPdfDocument;

class TEditModesPartHost {
public:
  virtual ~TEditModesPartHost() = default;
  virtual void ShowPage() = 0;
  virtual void ComposeAgain() = 0;
  // The title, the menu and the tiles follow the dirty flag and the mode.
  virtual void UpdateTitleAndControls() = 0;
  // In full screen the option bar stays hidden.
  virtual bool FullScreen() const = 0;
  // The engine's document of the page shown (null when none can be read),
  // and the page view's document of a file.
  virtual TPdfDocument *ShownDocument() = 0;
  virtual TPdfDocument *ViewDocument(const QString &fileName) = 0;
  virtual void Label(std::function<void()> relabel) = 0;
  virtual int Msg(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons = mbOK) = 0;
};
