#pragma once

// What the page view's scrolling asks of the window it sits in: the list
// shown, a move to another page as the scroll bar passes it, the page shown
// again after a resize, and the zoom the wheel turns with Ctrl.

#include <QString>

#include <memory>

class TPageList;
class TPdfDocument;

class TPageScrollerHost {
public:
  virtual ~TPageScrollerHost() = default;
  // The session's list (null: no document attached).
  virtual const TPageList *ShownPages() const = 0;
  virtual void GoToPageIndex(int index) = 0;
  virtual void ShowPage() = 0;
  virtual void ComposeAgain() = 0;
  // Keeps the text being typed on the page before the view changes.
  virtual void FinishTextEdit() = 0;
  // The shown document when it is fileName's, else one opened into own.
  virtual TPdfDocument *ViewDocumentOrOwn(const QString &fileName, std::unique_ptr<TPdfDocument> &own) = 0;
  // Zoom shown for the current page, a new one, and the zoom box that shows it.
  virtual int ZoomPercent() const = 0;
  virtual void SetZoom(int percent) = 0;
  virtual void ShowZoomBox() = 0;
};
