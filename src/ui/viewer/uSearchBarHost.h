#pragma once

// What the viewer's search box asks of the window it sits in: the page
// shown and a jump with history, the hits the page view marks, the view's
// documents, the status line, scrolling to a hit, the recognition of the
// whole document, and the window's ways of reporting and relabelling.

#include "uMsgBox.h"
#include "uViewerFrameControl.h"

#include <QString>

#include <functional>

class TPdfDocument;
struct TSearchHits;

class TSearchBarHost {
public:
  virtual ~TSearchBarHost() = default;
  virtual int PageIndex() const = 0;
  virtual void GoToPageWithHistory(int index) = 0;
  // The hits the page view marks (the current one stands out).
  virtual TSearchHits &MarkedHits() = 0;
  // Scrolls the current hit into the page area.
  virtual void ScrollToHit() = 0;
  virtual void ComposeAgain() = 0;
  // The status line.
  virtual TViewerFrameControl &FrameControl() = 0;
  // The status line of the page shown (its size).
  virtual QString PageSizeText() const = 0;
  // The engine's document of the page shown (null when it cannot be read).
  virtual TPdfDocument *ShownDocument() = 0;
  // The view's document when it is file's and open, else null.
  virtual TPdfDocument *OpenViewDocument(const QString &file) = 0;
  // Recognises the text of the whole document into a new version of it.
  virtual void RecognizeDocument() = 0;
  virtual void FocusPageArea() = 0;
  virtual void Label(std::function<void()> relabel) = 0;
  virtual int Msg(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons = mbOK) = 0;
};
