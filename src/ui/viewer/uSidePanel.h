#pragma once

// The viewer's side panel: the user's bookmarks, the document's outline and
// its attachments, beside the page area with a splitter to widen it, and the
// three tiles of the side column that open it. It owns its mode, width,
// tree and the attachment names it read; the bookmarks are pending edits.

#include "uSidePanelHost.h"
#include "uTiles.h"

#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;
class TPageList;
class TPendingEdits;

class TSidePanel : public QWidget {
  Q_OBJECT
public:
  TSidePanel(TSidePanelHost &host, TPendingEdits &edits, std::function<TPageList *()> pages, QWidget *parent);
  // The tiles that open each mode, in a column of the window from y down.
  void BuildModeTiles(QWidget *column, int y);

  // Shows the panel of a mode (pmNone hides it).
  void SetMode(TPanelMode mode);
  TPanelMode Mode() const { return FMode; }
  // Fills the tree again (the bookmarks or the document changed).
  void Refresh();
  // Enables the tiles for the list and the selected entry.
  void UpdateTiles();
  // Another document: its attachments are read again.
  void ForgetAttachments() { FAttachChecked = false; }
  // The width the user dragged it to (0: the default).
  int StoredWidth() const { return FWidth; }
  void SetStoredWidth(int width) { FWidth = width; }

  // A user bookmark on the current page, its title open for renaming.
  void AddBookmark();
  void DeleteBookmark();
  void GoToBookmark();
  // Saves or opens the selected attachment.
  void SaveSelectedAttachment();
  void OpenSelectedAttachment();
  // The file whose outline and attachments the panel shows.
  QString DocumentFile() const;

  // ---- Inner widgets, for tests ----
  QWidget *Panel() const { return FPanel; }
  QTreeWidget *Tree() const { return FTree; }
  QLabel *EmptyLabel() const { return FEmpty; }
  QList<TTile *> ModeTiles() const { return {FTileBookmarks, FTileOutline, FTileAttach}; }
  TTile *AddTile() const { return FTileAdd; }
  TTile *DeleteTile() const { return FTileDelete; }
  TTile *SaveTile() const { return FTileSave; }

signals:
  // A bookmark is about to be added: the text being typed on the page is
  // kept first.
  void BookmarkAdding();

private:
  TTile *NewTile(QWidget *parent, const QRect &bounds, std::function<void()> action);
  void SetWidth(int width);
  void LayOut();
  void FillBookmarkTree(bool outline);
  void FillAttachmentTree();
  int SelectedEntry() const;
  void StartRenaming(QTreeWidgetItem *item);
  void RenameFinished(QTreeWidgetItem *item);
  // Enter, Delete and F2 in the tree; true when taken.
  bool TreeKey(int key);
  // The list, or null before a session is attached.
  TPageList *Pages() const { return FPages(); }

  TSidePanelHost &FHost;
  TPendingEdits &FEdits;
  std::function<TPageList *()> FPages;
  TTileList FTiles;
  TPanelMode FMode = pmNone;
  int FWidth = 0;
  QWidget *FPanel = nullptr;
  QWidget *FTools = nullptr;
  QLabel *FHeading = nullptr;
  QLabel *FEmpty = nullptr;
  QTreeWidget *FTree = nullptr;
  TTile *FTileBookmarks = nullptr, *FTileOutline = nullptr, *FTileAttach = nullptr;
  TTile *FTileClose = nullptr, *FTileAdd = nullptr, *FTileDelete = nullptr, *FTileSave = nullptr;
  bool FRenaming = false;
  QString FAttachFile;
  bool FAttachChecked = false;
  QStringList FAttachNames;
};
