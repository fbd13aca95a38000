#pragma once

// The viewer window: the application's main window. It shows the document
// session's page list one page (or one pair) at a time in a scrolling,
// zoomable page view; the session opens, saves, prints, protects and signs,
// and the organizer comes up over the viewer through its route.

#include "uMsgBox.h"
#include "uPendingEdits.h"
#include "uOrganizerForm.h"
#include "uSidePanelHost.h"
#include "uDocumentCommandsHost.h"
#include "uEditModesPartHost.h"
#include "uFileFollowerHost.h"
#include "uPageMenuHost.h"
#include "uAreaCommandsHost.h"
#include "uPageViewPartHost.h"
#include "uSearchBarHost.h"
#include "uSelectionCommandsHost.h"
#include "uSignatureBarHost.h"
#include "uViewerFrameHost.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>
#include <memory>

class TAreaCommands;
class TEditsOverlay;
class TEditCommitter;
class TEditModesPart;
class TDocumentCommands;
class TFileFollower;
class TQuitWatch;
class TModeBar;
class TPageMenu;
class TPageViewPart;
class TSelectionCommands;
class TSidePanel;
class TSearchBar;
class TSignatureBar;
class TViewerFrame;
class TViewerFrameControl;

struct TEditJournal;

class TViewerForm : public QWidget, public TOrganizerViewer, private TPageViewPartHost, private TSidePanelHost,
                    private TSignatureBarHost, private TSearchBarHost,
                    private TAreaCommandsHost, private TDocumentCommandsHost, private TPageMenuHost,
                    private TFileFollowerHost, private TSelectionCommandsHost,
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

  // ---- The page view (uPageViewPart.h): pages, zoom, scrolling, links ----
  TPageViewPart *PageView() const { return FPageView; }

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
  // The mode bar and its wiring, the option bars and the hint, the editors,
  // the pending edits, undo, the bookmarks and saving the edits.
  TEditModesPart *EditModes() const { return FEditModes; }
  // The page area's context menu (once a session is attached).
  TPageMenu *PageMenu() const { return FPageMenu; }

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
  // Building (the editors, the page menu and the area commands once a
  // session with a list is attached)
  void BuildLayout();
  void BuildEditors();
  void BuildPageMenu();
  void BuildAreaCommands();
  // The page view and the frame as the window's parts see them.
  TPageViewControl &PageViewControl() override;
  TViewerFrameControl &FrameControl() override;
  // What the frame's commands and controls lead to in the other parts.
  void ConnectFrame();
  void Label(std::function<void()> relabel) override;


  // Frame
  void ResetDocumentState() override;
  // The session opened another document: shown from its start.
  void ShowReplacedDocument();
  int Msg(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons = mbOK) override;

  // The session's (not owned).
  TDocumentSession *FSession = nullptr;
  TPageList *FPages = nullptr;
  TSettings *FSettings = nullptr;

  // The page view: the page area, its navigator, renderer and scroller,
  // its document and its own overlays (the text marks, the form fields)
  TPageViewPart *FPageView = nullptr;

  // Text selection and search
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
};
