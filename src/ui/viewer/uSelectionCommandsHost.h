#pragma once

// What the text selection's commands ask of the window they serve: the page
// shown and its image, and the window's ways of composing the marks again
// and relabelling.

#include <functional>

class TPageViewControl;

class TSelectionCommandsHost {
public:
  virtual ~TSelectionCommandsHost() = default;
  // The page view: the page shown, moves to another, its documents.
  virtual TPageViewControl &PageViewControl() = 0;
  virtual void Label(std::function<void()> relabel) = 0;
};
