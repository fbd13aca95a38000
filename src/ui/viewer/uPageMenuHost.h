#pragma once

// What the page area's context menu asks of the window: the page shown and
// where it lies, the shape editor (a picture being placed), whether text is
// selected, and the window's ways of following a change and relabelling.

#include <QRect>

#include <functional>

class TShapeEditor;
struct TEditPlace;

class TPageMenuHost {
public:
  virtual ~TPageMenuHost() = default;
  virtual int PageIndex() const = 0;
  virtual TEditPlace EditPlace() const = 0;
  // The shown page's image in page-area pixels (empty when none is rendered).
  virtual QRect ShownImage() const = 0;
  virtual TShapeEditor *ShapeEditor() const = 0;
  virtual bool HasTextSelection() const = 0;
  // Keeps the text of the open editor (ending it may remove a box).
  virtual void FinishTextEdit() = 0;
  virtual void ComposeAgain() = 0;
  virtual void UpdateModeUi() = 0;
  virtual void Label(std::function<void()> relabel) = 0;
};
