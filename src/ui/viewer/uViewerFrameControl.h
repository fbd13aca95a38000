#pragma once

// What the viewer's parts may ask of the window's frame: the title and the
// controls that follow the document, full screen, and the window's keys.

#include <QString>

class TViewerFrameControl {
public:
  virtual ~TViewerFrameControl() = default;
  // The title, the menu and the tiles follow the document, the dirty flag
  // and the mode.
  virtual void UpdateTitleAndControls() = 0;
  // In full screen the bars stay hidden.
  virtual bool FullScreen() const = 0;
  // The status line's text.
  virtual void ShowStatus(const QString &text) = 0;
  // A widget made after the window was built follows the window's keys.
  virtual void WatchKeys() = 0;
};
