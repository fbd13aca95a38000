#pragma once

// What the edit modes ask of the viewer window: the page view to follow an
// edit (shown again, or only its marks composed again), the text selection
// that markup is made from, the documents the page view has open, the
// redaction mode's bar that shares the option bar, and the window's ways of
// reporting and relabelling.

#include "uMsgBox.h"
#include "uViewerFrameControl.h"

#include <QString>

#include <functional>

class TPdfDocument;
struct TPageTextSelection;

class TEditModesPartHost {
public:
  virtual ~TEditModesPartHost() = default;
  virtual void ShowPage() = 0;
  virtual void ComposeAgain() = 0;
  // The title, the menu and the tiles follow the dirty flag and the mode;
  // in full screen the option bar stays hidden.
  virtual TViewerFrameControl &FrameControl() = 0;
  virtual bool HasTextSelection() const = 0;
  virtual const TPageTextSelection &TextSelection() const = 0;
  virtual bool ClearTextSelection() = 0;
  // The engine's document of the page shown (null when none can be read),
  // and the page view's document of a file.
  virtual TPdfDocument *ShownDocument() = 0;
  virtual TPdfDocument *ViewDocument(const QString &fileName) = 0;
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
