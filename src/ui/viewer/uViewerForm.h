#pragma once

// The viewer window: the application's main window. It shows the document
// session's page list one page (or one pair) at a time in a scrolling,
// zoomable page view; the session opens, saves, prints, protects and signs,
// and the organizer comes up over the viewer through its route.

#include "uMsgBox.h"
#include "uEditModes.h"
#include "uPendingEdits.h"
#include "uPageLayout.h"
#include "uOrganizerForm.h"
#include "uPageNavigator.h"
#include "uPageOverlay.h"
#include "uPageRenderer.h"
#include "uSidePanelHost.h"
#include "uDocumentCommandsHost.h"
#include "uEditModesPartHost.h"
#include "uFileFollowerHost.h"
#include "uPageMenuHost.h"
#include "uAreaCommandsHost.h"
#include "uPageScrollerHost.h"
#include "uSearchBarHost.h"
#include "uSelectionCommandsHost.h"
#include "uSignatureBarHost.h"
#include "uViewerFrameHost.h"
#include "uPdfVerify.h"
#include "uTextSearch.h"
#include "uTextSelection.h"
#include "uPageGeometry.h"

#include <QFrame>
#include <QImage>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>
#include <memory>

class QPainter;

class QLabel;
class QScrollBar;
class QTimer;
class TAreaCommands;
class TEditsOverlay;
class TEditCommitter;
class TEditModesPart;
class TDocumentCommands;
class TFileFollower;
class TQuitWatch;
class TTextMarksOverlay;
class TFormFieldsOverlay;
class TModeBar;
class TPageBox;
class TPageEditor;
class TPageMenu;
class TPageScroller;
class TSelectionBar;
class TSelectionCommands;
class TShapeEditor;
class TSidePanel;
class TRedactBar;
class TSearchBar;
class TSignatureBar;
class TViewerFrame;
class TViewerFrameControl;
struct TEditPlace;

struct TEditJournal;

class TViewerForm : public QWidget, public TOrganizerViewer, private TPageViewHost, private TSidePanelHost,
                    private TSignatureBarHost, private TSearchBarHost,
                    private TAreaCommandsHost, private TDocumentCommandsHost, private TPageMenuHost,
                    private TFileFollowerHost, private TSelectionCommandsHost, private TPageScrollerHost,
                    private TEditModesPartHost, private TViewerFrameHost {
  Q_OBJECT
public:
  // Answers a message box; tests replace it to answer without a modal loop.
  using TAskMsg = std::function<int(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons)>;

  explicit TViewerForm(QWidget *parent = nullptr);
  ~TViewerForm() override;

  // The document session (its list shown from the first page, its settings
  // and operations) and the route that brings up the organizer (none: no
  // organizing). A document the session opens later is shown from its start.
  void AttachSession(TDocumentSession *session, std::function<void()> showOrganizer) override;
  // The organizer's way back: shows a page, clamped into the list.
  void GoToPage(int index) override;
  // Asks the unsaved-changes question, then lets the session open the file
  // (an empty name: it asks for one); the document comes back through the
  // session's DocumentReplaced.
  void OpenDocument(const QString &fileName) override;
  // Shows a file the program has just written (a signed or extended copy)
  // in place of the list, without the unsaved-changes question: the file
  // holds what the list held.
  bool ViewerOpenFile(const QString &fileName) override;
  void UpdateStrings();
  void OpenSettings() override;
  // Ctrl+W: no document open afterwards; Ctrl+Q: the program ends. Both ask
  // about unsaved changes first, as closing the window does.
  void CloseDocument() override;
  void QuitProgram() override;

  // ---- The page view ----
  void ShowPage() override;
  // Moves to a page of the list (ignored outside it; even in two-page view).
  void GoToPageIndex(int index) override;
  void GoToPageWithHistory(int index) override;
  // A link's or outline entry's destination: the page, scrolled to the
  // destination's place and at its zoom when it gives them.
  void GoToDestination(int index, const TPdfDestView &view) override;
  void HistoryStep(bool forward) override;
  void NextPage() override;
  void PreviousPage() override;
  void RotateCurrentPage() override;
  // Zoom shown for the current page: 100 % is the page's physical size.
  int ZoomPercent() const override;

  // ---- The frame ----
  // The bars, the menu, the title, full screen, the file commands and the
  // window's commands and keys (uViewerFrame.h).
  TViewerFrame *Frame() const { return FFrame; }
  // Dirty: the list changed here or is a never-saved document.
  bool IsDirty() const override;
  // The unsaved work to keep against a crash: nothing when the document is
  // clean or protected (its passwords are never written down).
  std::optional<TEditJournal> RecoverableWork() const;
  // Puts the pending edits of kept work back over the recovered document.
  void RestoreWork(const TEditJournal &work);

  // ---- State, for the window's own parts and for tests ----
  int PageIndex() const override { return FNav.Index(); }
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
  TModeBar *ModeBar() const { return FModeBar; }
  TPageEditor *PageEditor() const;
  const TPendingEdits &Edits() const { return FEdits; }
  // The mode bar's wiring, the option bars and the hint, undo, the
  // bookmarks and saving the edits.
  TEditModesPart *EditModes() const { return FEditModes; }
  // The page area's context menu (once a session is attached).
  TPageMenu *PageMenu() const { return FPageMenu; }
  // The engine's document of the page shown (null when none can be read).
  TPdfDocument *ShownDocument() override;

  // ---- Text selection and search ----
  // The commands on the selected text and its bar (uSelectionCommands.h).
  TSelectionCommands *Selection() const { return FSelection; }
  // The search box and its running search (uSearchBar.h).
  TSearchBar *SearchBar() const { return FSearchBar; }

  TAskMsg AskMsg;

  // ---- Redaction, text from an area, signature placement ----
  // What the area modes lead to, the areas and the redaction bar
  // (uAreaCommands.h; once a session is attached).
  TAreaCommands *AreaCommands() const { return FAreaCommands; }
  // Recognises the text of the whole document into a new version of it.
  void RecognizeDocument() override;

  // ---- Shapes, markup, images and stamps (the edits overlay, uEditsOverlay.h) ----
  TShapeEditor *ShapeEditor() const override;

  // ---- The side panel (uSidePanel.cpp) ----
  TSidePanel *SidePanel() const { return FSide; }

  // ---- The signature bar (uSignatureBar.h) ----
  TSignatureBar *SignatureBar() const { return FSignBar; }

  // ---- Document commands (uDocumentCommands.h) ----
  TDocumentCommands *DocumentCommands() const { return FCommands; }

protected:
  void closeEvent(QCloseEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dropEvent(QDropEvent *event) override;

private:
  friend class TPageBox;

  // Building
  void BuildLayout();
  QWidget *BuildPageArea();
  // The frame as the other parts see it.
  TViewerFrameControl &FrameControl() override;
  bool SaveEdits(const std::function<TDocResult()> &service, bool overwritesDocFile) override;
  // What the frame's commands and controls lead to in the other parts.
  void ConnectFrame();
  void Label(std::function<void()> relabel) override;

  // Page view
  TPdfDocument *ViewDocument(const QString &fileName) override;
  // The view's document when it is fileName's, else one opened into own;
  // the view keeps its document either way.
  TPdfDocument *ViewDocumentOrOwn(const QString &fileName, std::unique_ptr<TPdfDocument> &own) override;
  void DropViewDocument() override;
  void BuildRenderer();
  void ComposeView();
  // The status text of a shown page: its size in millimetres.
  QString PageSizeText() const override;
  void PageClicked(const QPoint &pos, Qt::MouseButton button);
  // The link under a point of the page area (none beside the left page).
  TPdfLink LinkUnder(QPoint areaPoint);
  // Forgets what was read from a file that has just been written over.
  void ForgetFile(const QString &fileName) override;
  // Keeps the text of the open editor (a view change would move it).
  void FinishTextEdit() override;
  double ScreenDpi() const;
  void FocusPageArea() override;

  // Edit modes
  void BuildEditor();
  TEditPlace EditPlace() const override;
  void UpdateModeUi() override;
  void LayOutHint() override;
  bool ApplyEditsForService() override;
  // Writes the form values typed into the shown document into a new file
  // and points the list at it; false (after a message) when that fails.
  bool CommitFormFill() override;
  void FollowPagesWithBookmarks(const TPageSnapshot &before, const TPageSnapshot &after) override;
  void ShowRedactOptions(bool shown) override;
  int RedactOptionsWidth() const override;

  // Text selection and search (the selection's commands are its part's)
  bool HasTextSelection() const override;
  const TPageTextSelection &TextSelection() const override;
  bool ClearTextSelection() override;
  Qt::CursorShape PointerCursor(QPoint areaPoint);
  // The current hit about a third of the way down the page area.
  void ScrollToHit() override;
  TSearchHits &MarkedHits() override;
  TPdfDocument *OpenViewDocument(const QString &file) override;
  void ClearSearchHits() override;

  // The area modes
  void BuildAreaTools();
  void SignPlaced(const TSignChoice &choice, const TSignPlace &place) override;

  // The page view as its overlays see it
  int ShownIndex() const override;
  int ShownSourcePage() const override;
  bool ShownDocumentOpen() const override;
  const TPageView &ShownView() const override;
  QRect ShownImage() const override;
  void RenderAgain() override;
  void ComposeAgain() override;
  const TPageList *ShownPages() const override;
  void StoreZoom(int percent) override;
  void ShowStatus(const QString &text) override;
  void BuildOverlays();

  // The page area's context menu, at a press of the page area.
  void ShowPageMenu(QPoint areaPoint, QPoint globalPoint);

  // Frame
  void ResetDocumentState() override;
  // The session opened another document: shown from its start.
  void ShowReplacedDocument();
  int Msg(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons = mbOK) override;

  // The session's (not owned).
  TDocumentSession *FSession = nullptr;
  TPageList *FPages = nullptr;
  TSettings *FSettings = nullptr;

  // The page view
  TPageNavigator FNav;
  TPageRenderer FRenderer{FNav};
  TPageScroller *FScroller;
  std::unique_ptr<TPdfDocument> FSearchDoc;
  QString FSearchDocFile;

  // Text selection and search
  TTextMarksOverlay *FMarks = nullptr;
  TSearchBar *FSearchBar = nullptr;
  TSelectionCommands *FSelection = nullptr;

  // The pending edits and the parts that make and save them
  TPendingEdits FEdits;
  TEditsOverlay *FEditsPart = nullptr;  // the editors, once a session is attached
  std::unique_ptr<TEditCommitter> FCommitter;
  TEditModesPart *FEditModes = nullptr;

  // The area modes
  TAreaCommands *FAreaCommands = nullptr;

  // The context menu (once a session is attached)
  TPageMenu *FPageMenu = nullptr;

  // Form filling in place
  TFormFieldsOverlay *FFormFields = nullptr;

  // The side panel
  TSidePanel *FSide = nullptr;

  TDocumentCommands *FCommands = nullptr;
  TFileFollower *FFileFollower = nullptr;

  // The frame (the dirty flag is the edits' Dirty: undo restores it)
  bool FQuitRequested = false;  // the application is quitting: close without questions
  std::unique_ptr<TQuitWatch> FQuitWatch;
  bool FShowPending = false;  // attached while hidden: show the page once visible
  QList<std::function<void()>> FRelabel;
  bool FLabelled = false;  // UpdateStrings has run once

  TViewerFrame *FFrame = nullptr;
  TSignatureBar *FSignBar = nullptr;
  QWidget *FSecondBar = nullptr;
  TModeBar *FModeBar = nullptr;
  TPageBox *FPageBox = nullptr;
  QScrollBar *FVScroll = nullptr;
  QScrollBar *FHScroll = nullptr;
  QWidget *FEmpty = nullptr;
  QLabel *FEmptyText = nullptr;
};
