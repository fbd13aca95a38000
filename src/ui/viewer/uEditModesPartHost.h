#pragma once

// What the edit modes ask of the viewer window: the page view to follow an
// edit (shown again, or only its marks composed again), the text selection
// that markup is made from, the documents the page view has open, the
// redaction mode's bar that shares the option bar, and the window's ways of
// reporting and relabelling.

#include "uMsgBox.h"

#include <QString>

#include <functional>

class TPageViewControl;
class TPdfDocument;
struct TPageTextSelection;

class TEditModesPartHost {
public:
  virtual ~TEditModesPartHost() = default;
  // The page view: the page shown, moves to another, its documents.
  virtual TPageViewControl &PageViewControl() = 0;
  // The title, the menu and the tiles follow the dirty flag and the mode.
  virtual void UpdateTitleAndControls() = 0;
  // In full screen the option bar stays hidden.
  virtual bool FullScreen() const = 0;
  virtual bool HasTextSelection() const = 0;
  virtual const TPageTextSelection &TextSelection() const = 0;
  virtual bool ClearTextSelection() = 0;
  // Writes the form values typed into the shown document into a new file;
  // false (after a message) when that fails.
  virtual bool CommitFormFill() = 0;
  // The redaction mode's bar in the option bar: shown or hidden, and the
  // width its controls take (0: none shown).
  virtual void ShowRedactOptions(bool shown) = 0;
  virtual int RedactOptionsWidth() const = 0;
  virtual void Label(std::function<void()> relabel) = 0;
  virtual int Msg(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons = mbOK) = 0;
};
