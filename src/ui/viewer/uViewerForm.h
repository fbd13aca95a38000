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
#include "uPdfVerify.h"
#include "uTextSearch.h"
#include "uTextSelection.h"
#include "uPageGeometry.h"

#include <QFrame>
#include <QHash>
#include <QImage>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>
#include <memory>

class QAction;
class QKeyEvent;
class QPainter;

class QLabel;
class QLineEdit;
class QMenu;
class QTimer;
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
class TSelectionBar;
class TSelectionCommands;
class TSidePanel;
class TRedactBar;
class TSearchBar;
class TSignatureBar;

struct TEditJournal;

class TViewerForm : public QWidget, public TOrganizerViewer, private TPageViewPartHost, private TSidePanelHost,
                    private TSignatureBarHost, private TSearchBarHost,
                    private TAreaCommandsHost, private TDocumentCommandsHost, private TPageMenuHost,
                    private TFileFollowerHost, private TSelectionCommandsHost,
                    private TEditModesPartHost {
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
  void OpenSettings();
  // Ctrl+W: no document open afterwards; Ctrl+Q: the program ends. Both ask
  // about unsaved changes first, as closing the window does.
  void CloseDocument();
  void QuitProgram();

  // ---- The page view (uPageViewPart.h): pages, zoom, scrolling, links ----
  TPageViewPart *PageView() const { return FPageView; }

  // ---- The frame ----
  void ToggleFullScreen();
  bool FullScreen() const override { return FFullScreen; }
  void RefreshMenu();
  void OrganizePages();
  // Handles a key of the page view (pages, scrolling, zoom, Esc) that no
  // part of the window took; true when it was taken (a small box of the
  // window with the focus takes none).
  bool HandleKey(int key, Qt::KeyboardModifiers modifiers);
  // Dirty: the list changed here or is a never-saved document.
  bool IsDirty() const override;
  // The unsaved work to keep against a crash: nothing when the document is
  // clean or protected (its passwords are never written down).
  std::optional<TEditJournal> RecoverableWork() const;
  // Puts the pending edits of kept work back over the recovered document.
  void RestoreWork(const TEditJournal &work);

  // ---- State, for the window's own parts and for tests ----
  QString StatusText() const;
  QMenu *MainMenu() const { return FMenu; }
  QMenu *RecentMenu() const { return FRecentMenu; }
  QLineEdit *PageEdit() const { return FPageEdit; }
  QList<TTile *> SideTiles() const;
  TTile *OrganizeTile() const { return FTileOrganize; }
  TTile *PrintTile() const { return FTilePrint; }
  // The menu item of a catalogue message (null when there is none).
  QAction *MenuItem(int messageId) const;
  TTile *UndoTile() const { return FTileUndo; }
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
  bool eventFilter(QObject *watched, QEvent *event) override;
  // The page keys no part of the window took (the page area passes on what
  // its overlays leave) go to the navigator.
  void keyPressEvent(QKeyEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dropEvent(QDropEvent *event) override;

private:
  // Building
  void BuildLayout();
  QWidget *BuildTopBar();
  QWidget *BuildSideColumn();
  QWidget *BuildStatusBar();
  void BuildMenu();
  // The window's commands and their keys (uViewerCommands.cpp)
  void BuildCommands();
  bool KeyOwnedBy(QObject *watched, const QKeyEvent *key) const;
  bool WindowTakesUndo(QObject *watched, const QKeyEvent *key) const;
  // The window's own filter on each of its widgets, before their own.
  void WatchKeys() override;
  TTile *AddTile(QWidget *parent, const QRect &bounds, const QString &caption, std::function<void()> action);
  void LayOutTopBar();
  void ApplyStoredWindowSize();
  void StoreWindowState();
  void Label(std::function<void()> relabel) override;

  // The page view as the window's parts see it.
  TPageViewControl &PageViewControl() override;
  void ApplyPageEdit();
  bool EditKey(QLineEdit *edit, int key);

  void ShowStatus(const QString &text) override;

  // Frame
  void UpdateTitleAndControls() override;
  void ResetDocumentState();
  // The session opened another document: shown from its start.
  void ShowReplacedDocument();
  bool ConfirmSaveChanges();
  void Print();
  void Save();
  void SaveAs();
  void Protect();
  void OpenMenu();
  void OpenFitMenu();
  void FillRecentMenu();
  void OpenFeatureSuggestion();
  void ClickOutsideEdits(QObject *watched);
  bool EscapeKey();
  bool ZoomKey(int key);
  int Msg(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons = mbOK) override;

  // The session's (not owned).
  TDocumentSession *FSession = nullptr;
  TPageList *FPages = nullptr;
  TSettings *FSettings = nullptr;
  std::function<void()> FShowOrganizer;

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
  int FFilesOpened = 0;       // counts documents the session opened, also while the organizer is up
  bool FFullScreen = false;
  Qt::WindowStates FFullState;
  QList<std::function<void()>> FRelabel;
  bool FLabelled = false;  // UpdateStrings has run once

  TTileList FTiles;
  QWidget *FTopBar = nullptr;
  TSignatureBar *FSignBar = nullptr;
  QWidget *FSecondBar = nullptr;
  TModeBar *FModeBar = nullptr;
  QWidget *FSideColumn = nullptr;
  TTile *FTileMenu = nullptr, *FTileUndo = nullptr, *FTileOrganize = nullptr, *FTilePrint = nullptr;
  TTile *FTilePrev = nullptr, *FTileNext = nullptr, *FTileRotate = nullptr, *FTileFit = nullptr,
        *FTileZoomIn = nullptr, *FTileZoomOut = nullptr;
  QLineEdit *FPageEdit = nullptr;
  QLabel *FPageTotal = nullptr;
  QLabel *FStatus = nullptr;
  QMenu *FMenu = nullptr;
  QMenu *FRecentMenu = nullptr;
  QMenu *FFitMenu = nullptr;
  QAction *FActTwoPage = nullptr;
  QHash<int, QAction *> FMenuItems;
};
