#pragma once

// What the viewer's side panel asks of the window it sits in: the page shown
// and a jump with history, the documents it reads the outline and the
// attachments from, and the window's ways of reporting and relabelling.

#include "uMsgBox.h"
#include "uViewerFrameControl.h"

#include <QString>

#include <functional>
#include <memory>

class TPdfDocument;
struct TPdfDestView;

// The side panel's content.
enum TPanelMode { pmNone, pmBookmarks, pmOutline, pmAttachments };

class TSidePanelHost {
public:
  virtual ~TSidePanelHost() = default;
  virtual int PageIndex() const = 0;
  virtual void GoToPageWithHistory(int index) = 0;
  // An outline entry's destination: its page, at its place and zoom.
  virtual void GoToDestination(int index, const TPdfDestView &view) = 0;
  // The engine's document of the page shown (null when it cannot be read).
  virtual TPdfDocument *ShownDocument() = 0;
  // The shown document when it is fileName's, else one opened into own.
  virtual TPdfDocument *ViewDocumentOrOwn(const QString &fileName, std::unique_ptr<TPdfDocument> &own) = 0;
  // Keeps the text being typed on the page before the bookmarks change.
  virtual void FinishTextEdit() = 0;
  virtual void FocusPageArea() = 0;
  // The title follows the bookmarks (the document is dirty); a box the
  // panel has just made (the title being typed) follows the window's keys.
  virtual TViewerFrameControl &FrameControl() = 0;
  // The page area changed its width.
  virtual void ShowPage() = 0;
  // Runs relabel now if the window is labelled, and at every language change.
  virtual void Label(std::function<void()> relabel) = 0;
  virtual int Msg(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons = mbOK) = 0;
};
