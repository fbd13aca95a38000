#pragma once

// What the text selection's commands ask of the window they serve: the page
// shown and its image, and the window's ways of following a changed
// selection and relabelling.

#include <QRect>

#include <functional>

class TPageViewControl;

class TSelectionCommandsHost {
public:
  virtual ~TSelectionCommandsHost() = default;
  // The page view: the page shown, moves to another, its documents.
  virtual TPageViewControl &PageViewControl() = 0;
  // The mode's tiles and hint follow the selection (markup needs one).
  virtual void UpdateModeUi() = 0;
  virtual void Label(std::function<void()> relabel) = 0;
};
