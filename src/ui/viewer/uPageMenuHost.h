#pragma once

// What the page area's context menu asks of the window: the page shown and
// where it lies, the shape editor (a picture being placed), whether text is
// selected, and the window's ways of following a change and relabelling.

#include <QRect>

#include <functional>

class TPageViewControl;
class TShapeEditor;
struct TEditPlace;

class TPageMenuHost {
public:
  virtual ~TPageMenuHost() = default;
  // The page view: the page shown, moves to another, its documents.
  virtual TPageViewControl &PageViewControl() = 0;
  virtual TEditPlace EditPlace() const = 0;
  virtual TShapeEditor *ShapeEditor() const = 0;
  virtual bool HasTextSelection() const = 0;
  // Keeps the text of the open editor (ending it may remove a box).
  virtual void FinishTextEdit() = 0;
  virtual void UpdateModeUi() = 0;
  virtual void Label(std::function<void()> relabel) = 0;
};
