#pragma once

// What the page area's context menu asks of the window: the page shown and
// where it lies, and the window's ways of following a change and
// relabelling. The editors and the selection are their parts'.

#include <QRect>

#include <functional>

class TPageMenuHost {
public:
  virtual ~TPageMenuHost() = default;
  virtual int PageIndex() const = 0;
  // The shown page's image in page-area pixels (empty when none is rendered).
  virtual QRect ShownImage() const = 0;
  virtual void ComposeAgain() = 0;
  virtual void Label(std::function<void()> relabel) = 0;
};
