#pragma once

// The page view: the page area with its scroll bars (and the panel shown
// when no document is open), the navigator, the renderer and the scroller
// over it, the engine document of the file shown, and the overlays that
// belong to the view itself (the text marks and the form fields). It moves
// between pages, composes the overlays' marks over the rendered pages and
// follows links clicked on the page.

#include "uPageNavigator.h"
#include "uPageRenderer.h"
#include "uPageScrollerHost.h"
#include "uPageViewControl.h"

#include <QImage>
#include <QWidget>

#include <memory>

class QLabel;
class QScrollBar;
class TFormFieldsOverlay;
class TPageBox;
class TPageList;
class TPageScroller;
class TEditModesControl;
class TPageViewPartHost;
class TTextSelectionSource;
struct TEditPlace;
class TPendingEdits;
class TSettings;
class TTextMarksOverlay;
struct TPdfLink;

class TPageViewPart : public QWidget, public TPageViewControl, private TPageScrollerHost {
  Q_OBJECT
public:
  TPageViewPart(TPageViewPartHost &host, TPendingEdits &edits, QWidget *parent);
  ~TPageViewPart() override;
  // The session's list and settings (null: none attached); the view shows
  // the list's first page next.
  void AttachList(TPageList *pages, TSettings *settings);
  // The parts whose state follows the view: the text being typed is kept
  // and the selection dropped before the page changes.
  void AttachParts(TEditModesControl &modes, TTextSelectionSource &selection);
  // A page the editor restored with an undo step is shown, on a list that
  // may point at other files than the ones shown.
  void ShowRestoredPage(int index);

  // ---- The page view as overlays and the window's parts see it ----
  int ShownIndex() const override;
  int ShownSourcePage() const override;
  TPdfDocument *ShownDocument() override;
  bool ShownDocumentOpen() const override;
  const TPageView &ShownView() const override;
  QRect ShownImage() const override;
  void RenderAgain() override;
  void ComposeAgain() override;
  void ShowStatus(const QString &text) override;
  int PageIndex() const override { return FNav.Index(); }
  void ShowPage() override;
  void GoToPageIndex(int index) override;
  void GoToPageWithHistory(int index) override;
  void GoToDestination(int index, const TPdfDestView &view) override;
  TPdfDocument *ViewDocument(const QString &fileName) override;
  TPdfDocument *ViewDocumentOrOwn(const QString &fileName, std::unique_ptr<TPdfDocument> &own) override;
  TPdfDocument *OpenViewDocument(const QString &file) override;
  void DropViewDocument() override;
  QString PageSizeText() const override;
  TSearchHits &MarkedHits() override;
  void ClearSearchHits() override;
  void ScrollToHit() override;
  void FocusPageArea() override;

  // ---- Moving about ----
  void HistoryStep(bool forward);
  void NextPage();
  void PreviousPage();
  void RotateCurrentPage();
  // Zoom shown for the current page: 100 % is the page's physical size.
  int ZoomPercent() const override;
  // The dots per inch of the screen the page area is on.
  double ScreenDpi() const;
  // Forgets what was read from a file that has just been written over.
  void ForgetFile(const QString &fileName);
  // The pointer's shape over a point of the page area: a hand over a link,
  // else what the overlays show.
  Qt::CursorShape PointerCursor(QPoint areaPoint);
  // No document shown: the empty panel over a blank page area.
  void SetDocumentShown(bool shown);

  // ---- The pieces the window wires to its other parts ----
  TPageNavigator &Nav() { return FNav; }
  TPageBox *Box() const { return FPageBox; }
  TTextMarksOverlay &Marks() const { return *FMarks; }
  TFormFieldsOverlay *FormFields() const { return FFormFields; }
  // Where the editors find the shown page on the page area.
  TEditPlace EditPlace() const;
  // Writes the form values typed into the view's document into a new file
  // and points the list at it; false (after a message) when that fails.
  bool CommitFormFill();
  // The file of the engine document the view keeps open (empty: none).
  const QString &ViewDocumentFile() const { return FSearchDocFile; }

  // ---- State, for tests ----
  // The current page, the zoom mode and the history of jumps.
  const TPageNavigator &Navigator() const { return FNav; }
  const TPageView &View() const { return FRenderer.View(); }
  const QImage &ComposedImage() const { return FRenderer.Composed(); }
  // The pictures of the pages shown (a whole picture, or tiles at a high zoom).
  const TPageRenderer &Renderer() const { return FRenderer; }
  QPoint ImagePos() const;
  // The scroll bars, the wheel, the image's place in the page area, the
  // zoom commands and the zoom box.
  TPageScroller *Scroller() const { return FScroller; }
  const TScrollLayout &Layout();
  QScrollBar *VerticalScrollBar() const { return FVScroll; }
  QWidget *PageArea() const;
  QWidget *EmptyPanel() const { return FEmpty; }

signals:
  // Before a page is shown (the window's bars follow the view).
  void PageShowing();
  // A file written over was forgotten by the view.
  void FileForgotten(const QString &fileName);

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  void BuildArea();
  void BuildRenderer();
  void BuildOverlays();
  void ComposeView();
  void PageClicked(const QPoint &pos, Qt::MouseButton button);
  // The link under a point of the page area (none beside the left page).
  TPdfLink LinkUnder(QPoint areaPoint);
  // What the scroller asks besides the page view's own.
  const TPageList *ShownPages() const override;
  void StoreZoom(int percent) override;
  void Label(std::function<void()> relabel) override;

  TPageViewPartHost &FHost;
  TPendingEdits &FEdits;
  TPageList *FPages = nullptr;    // the session's (not owned)
  TSettings *FSettings = nullptr;  // the session's (not owned)
  TEditModesControl *FModes = nullptr;
  TTextSelectionSource *FSelection = nullptr;

  TPageNavigator FNav;
  TPageRenderer FRenderer{FNav};
  TPageScroller *FScroller = nullptr;
  std::unique_ptr<TPdfDocument> FSearchDoc;
  QString FSearchDocFile;

  TTextMarksOverlay *FMarks = nullptr;
  TFormFieldsOverlay *FFormFields = nullptr;

  TPageBox *FPageBox = nullptr;
  QScrollBar *FVScroll = nullptr;
  QScrollBar *FHScroll = nullptr;
  QWidget *FEmpty = nullptr;
  QLabel *FEmptyText = nullptr;
};
