#pragma once

// What the text selection's commands ask of the window they serve: the page
// shown and its image, and the window's ways of composing the marks again
// and relabelling.

#include <QRect>

#include <functional>

class TSelectionCommandsHost {
public:
  virtual ~TSelectionCommandsHost() = default;
  // The list index of the shown page, or -1 when nothing is shown.
  virtual int ShownIndex() const = 0;
  // The shown page's image in page-area pixels.
  virtual QRect ShownImage() const = 0;
  virtual void ComposeAgain() = 0;
  virtual void Label(std::function<void()> relabel) = 0;
};
