#pragma once

// What the scrolling and the zoom ask of the page view they serve: the
// list shown, a move to another page as the scroll bar passes it, the page
// shown again after a resize or a new zoom, the zoom kept for the next
// start, and the window's way of relabelling (passed on by the view).

#include <QString>

#include <functional>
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
  // The shown document when it is fileName's, else one opened into own.
  virtual TPdfDocument *ViewDocumentOrOwn(const QString &fileName, std::unique_ptr<TPdfDocument> &own) = 0;
  // Zoom shown for the current page: 100 % is the page's physical size.
  virtual int ZoomPercent() const = 0;
  // The zoom the next start begins with (0: fitted).
  virtual void StoreZoom(int percent) = 0;
  // Runs relabel now if the window is labelled, and at every language change.
  virtual void Label(std::function<void()> relabel) = 0;
};
