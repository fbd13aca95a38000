#pragma once

// The text selected on the shown page as the parts that act on it see it:
// markup is made from it, the context menu offers to copy it, the hint
// follows it.

struct TPageTextSelection;

class TTextSelectionSource {
public:
  virtual ~TTextSelectionSource() = default;
  // The text selected on the current page (empty when none).
  virtual const TPageTextSelection &TextSelection() const = 0;
  virtual bool HasTextSelection() const = 0;
  // Drops the selection and hides its bar; true when text was selected.
  virtual bool ClearTextSelection() = 0;
};
