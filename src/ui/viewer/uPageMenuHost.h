#pragma once

// What the page area's context menu asks of the window: the page shown and
// where it lies, and the window's ways of following a change and
// relabelling. The editors and the selection are their parts'.

#include <functional>

class TPageViewControl;

class TPageMenuHost {
public:
  virtual ~TPageMenuHost() = default;
  // The page view: the page shown, moves to another, its documents.
  virtual TPageViewControl &PageViewControl() = 0;
  virtual void Label(std::function<void()> relabel) = 0;
};
