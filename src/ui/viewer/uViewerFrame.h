#pragma once

// The viewer window's frame: the top bar with its tiles, the side column
// with the page box and the page tiles, the status bar, the menu, the title
// and the controls that follow the document, full screen, the stored window
// size, the file commands (save, save as, print, protect, organize), and the
// window's commands and keys. What the commands lead to in other parts goes
// out as signals the window connects.

#include "uPageList.h"
#include "uTiles.h"
#include "uViewerFrameControl.h"
#include "uViewerFrameHost.h"

#include <QHash>
#include <QList>
#include <QObject>

#include <functional>

class QAction;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class TDocumentSession;
class TEditModesControl;
class TPageNavigator;
class TPendingEdits;
class TSettings;
class TTextSelectionSource;

class TViewerFrame : public QObject, public TViewerFrameControl {
  Q_OBJECT
public:
  // The window's first width, for which the top bar is laid out.
  static constexpr int kLayoutWidth = 1220;

  // Builds nothing yet: the window calls the Build functions in the order
  // of its layout (the window's children stay in the order they were made).
  TViewerFrame(TViewerFrameHost &host, TPageNavigator &nav, TPendingEdits &edits,
               std::function<TPageList *()> pages, QWidget *window);

  // The top bar; searchBox makes the search box inside it, between the undo
  // and the organize tiles.
  QWidget *BuildTopBar(const std::function<QWidget *(QWidget *bar)> &searchBox);
  QWidget *BuildSideColumn();
  QWidget *BuildStatusBar();
  void BuildMenu();
  // The window's commands as actions with their shortcuts.
  void BuildCommands();
  // The boxes of other parts whose keys the frame knows: the page area (the
  // page keys' last stop), the zoom and search boxes, and the option bar
  // whose hint follows its width.
  void SetNeighbours(QWidget *pageArea, QLineEdit *zoomEdit, QLineEdit *searchEdit, QWidget *optionBar);
  // A further step of Esc before it closes the window; true when it took the key.
  void AddEscapeStep(std::function<bool()> step);

  // The parts the file commands and keys lead into: the edit modes (the
  // typed text, saving the pending edits) and the selected text.
  void AttachParts(TEditModesControl &modes, TTextSelectionSource &selection);
  // The session (null: none) and the route that brings up the organizer.
  void AttachSession(TDocumentSession *session, std::function<void()> showOrganizer);
  void ApplyStoredWindowSize();
  void StoreWindowState();
  void LayOutTopBar();
  // Nothing is filtered any more (the window is going).
  void StopWatching();
  // The editor on the page is built: undo is the window's from now on.
  void EditorBuilt() { FEditorBuilt = true; }

  // TViewerFrameControl
  void UpdateTitleAndControls() override;
  bool FullScreen() const override { return FFullScreen; }
  void WatchKeys() override;
  void ShowStatus(const QString &text) override;
  void ToggleFullScreen();
  void RefreshMenu();
  void OrganizePages();
  // Asks whether to save unsaved changes; false when the user cancelled or
  // the save failed.
  bool ConfirmSaveChanges();
  void Save();
  void SaveAs();
  void Print();
  void Protect();
  // Handles a key of the page view (pages, scrolling, zoom, Esc) that no
  // part of the window took; true when it was taken (a small box of the
  // window with the focus takes none).
  bool HandleKey(int key, Qt::KeyboardModifiers modifiers);

  // ---- For the window and tests ----
  QString StatusText() const;
  QMenu *MainMenu() const { return FMenu; }
  QMenu *RecentMenu() const { return FRecentMenu; }
  QLineEdit *PageEdit() const { return FPageEdit; }
  QList<TTile *> SideTiles() const;
  TTile *OrganizeTile() const { return FTileOrganize; }
  TTile *PrintTile() const { return FTilePrint; }
  TTile *UndoTile() const { return FTileUndo; }
  TTile *ZoomInTile() const { return FTileZoomIn; }
  // The fit menu's two-page item.
  QAction *TwoPageItem() const { return FActTwoPage; }
  // The menu item of a catalogue message (null when there is none).
  QAction *MenuItem(int messageId) const;

signals:
  // The controls of other parts follow the document (documentShown: there
  // are pages; noDocument: the reason a control is off, 0 when there are pages).
  void ControlsUpdated(bool documentShown, int noDocument);
  // The other bars hide too (they come back with the page shown again).
  void FullScreenEntered();
  void UndoRequested();
  void SearchRequested();
  void SearchNextRequested(bool backward);
  void SelectAllRequested();
  void CopyRequested();
  void ZoomInRequested();
  void ZoomOutRequested();
  void ActualSizeRequested();
  void FitWidthRequested();
  void FitPageRequested();
  void TwoPageRequested();
  void ScrollRequested(int pixels);
  void ZoomEditLeft();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  TTile *AddTile(QWidget *parent, const QRect &bounds, const QString &caption, std::function<void()> action);
  void OpenMenu();
  void OpenFitMenu();
  void FillRecentMenu();
  void OpenFeatureSuggestion();
  void ApplyPageEdit();
  bool KeyOwnedBy(QObject *watched, const QKeyEvent *key) const;
  bool WindowTakesUndo(QObject *watched, const QKeyEvent *key) const;
  bool SmallBox(QObject *watched) const;
  bool EscapeKey();
  bool ZoomKey(int key);
  bool EditKey(QLineEdit *edit, int key);
  void ClickOutsideEdits(QObject *watched);
  bool HasPages() const;

  TViewerFrameHost &FHost;
  TEditModesControl *FModes = nullptr;
  TTextSelectionSource *FSelection = nullptr;
  TPageNavigator &FNav;
  TPendingEdits &FEdits;
  std::function<TPageList *()> FPages;
  QWidget *FWindow;

  // The session's (not owned).
  TDocumentSession *FSession = nullptr;
  TSettings *FSettings = nullptr;
  std::function<void()> FShowOrganizer;
  int FFilesOpened = 0;  // counts documents the session opened, also while the organizer is up

  bool FEditorBuilt = false;
  bool FFullScreen = false;
  Qt::WindowStates FFullState;
  QList<std::function<bool()>> FEscapeSteps;

  // Other parts' widgets (not owned).
  QWidget *FPageArea = nullptr;
  QLineEdit *FZoomEdit = nullptr;
  QLineEdit *FSearchEdit = nullptr;
  QWidget *FSearchBox = nullptr;
  QWidget *FOptionBar = nullptr;

  TTileList FTiles;
  QWidget *FTopBar = nullptr;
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
