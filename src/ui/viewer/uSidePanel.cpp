/*
 * Shows a side panel that lists the pending bookmarks, the document's outline or its attachments
 * in one tree, with a drag bar on its left to set its width. SetMode picks what is listed, LayOut
 * sizes the panel and shows the tiles of that mode, and Refresh rebuilds the tree from
 * FEdits.Bookmarks or from attachment names read once per document file. Each tree entry carries
 * its index into those lists, which the bookmark, rename and attachment actions use. Each bookmark
 * change pushes an undo step first, then marks the edits dirty, refreshes and updates the window's
 * title and controls; while a title is being renamed, Refresh does nothing.
 */
#include "uSidePanel.h"
#include "uPageViewControl.h"

#include "uAboutForm.h"
#include "uPageList.h"
#include "uPdfium.h"
#include "uPendingEdits.h"
#include "uLang.h"

#include "uFormat.h"
#include "uLog.h"

#include <QApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLayout>
#include <QLabel>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The panel's tree keeps its movement keys also where it cannot move on (at
// its last entry Down would otherwise scroll the page).
class TPanelTree : public QTreeWidget {
public:
  // command sees each plain key first; when it returns true the tree does nothing more with that
  // key.
  TPanelTree(QWidget *parent, std::function<bool(int key)> command) : QTreeWidget(parent), FCommand(std::move(command)) {}

protected:
  void keyPressEvent(QKeyEvent *event) override {
    // Ctrl and Alt combinations skip the panel's commands and go straight to the tree's own
    // handling.
    if (!(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) && FCommand(event->key())) return;
    QTreeWidget::keyPressEvent(event);
    // Accepted after the tree's handling whether or not the selection could move.
    if (IsMoveKey(event)) event->accept();
  }

private:
  static bool IsMoveKey(const QKeyEvent *event) {
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
    switch (event->key()) {
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_Home:
      case Qt::Key_End:
      case Qt::Key_PageUp:
      case Qt::Key_PageDown:
      case Qt::Key_Left:
      case Qt::Key_Right: return true;
      default: return false;
    }
  }
  std::function<bool(int key)> FCommand;
};


// Pixels; the panel width excludes the kSplitterWidth bar, which LayOut adds on top. kToolsTall
// leaves room for the Add/Delete or Save row, whose tiles end at y 64, under the heading.
constexpr int kMinPanelWidth = 180, kDefaultPanelWidth = 280, kSplitterWidth = 5;
constexpr int kToolsTall = 74, kToolsShort = 34;
// Bookmark levels above this are treated as this level when the tree is built.
constexpr int kMaxLevel = 31;
// Item data role holding the entry's index into FEdits.Bookmarks or FAttachNames.
constexpr int kEntryRole = Qt::UserRole;
const QColor kSplitterGrey(227, 227, 227);

// Messages of the panel.
constexpr int kMsgHintBookmarks = msg::kBookmarksCustomMarksAdd;
constexpr int kMsgHintOutline = msg::kOutlineDocumentTableContents;
constexpr int kMsgHintAttachments = msg::kAttachmentsFilesEmbeddedIn;
constexpr int kMsgDelete = msg::kBookmarkDelete;
constexpr int kMsgNoBookmarks = msg::kNoBookmarksYetNavigate;
constexpr int kMsgNoOutline = msg::kThisDocumentHasNoOutline;
constexpr int kMsgNoAttachments = msg::kThisDocumentHasNoAttachments;
constexpr int kMsgNoXfaBookmarks = msg::kBookmarksCannotAddedTo;
constexpr int kMsgAttachments = msg::kAttachmentsTitle;
constexpr int kMsgSave = msg::kAttachmentSave;

// The 5 px bar left of the panel; dragging it sets the panel's width.
class TPanelSplitter : public QWidget {
public:
  TPanelSplitter(QWidget *parent, std::function<void(int globalX)> moved)
      : QWidget(parent), FMoved(std::move(moved)) {
    setFixedWidth(kSplitterWidth);
    setCursor(Qt::SizeHorCursor);
    SetBackColour(this, kSplitterGrey);
  }

protected:
  // Only a left-button press starts a drag; moves report the mouse's global x, which the panel
  // measures against its own right edge.
  void mousePressEvent(QMouseEvent *event) override { FDragging = event->button() == Qt::LeftButton; }
  void mouseMoveEvent(QMouseEvent *event) override {
    if (FDragging) FMoved(qRound(event->globalPosition().x()));
  }
  void mouseReleaseEvent(QMouseEvent *) override { FDragging = false; }

private:
  std::function<void(int)> FMoved;
  bool FDragging = false;
};

// The icon is chosen by file name extension alone, without reading any content: the theme's
// specific icon, else its generic icon, else the style's plain file icon. The MIME database is
// built once and reused.
QIcon AttachmentIcon(const QString &name) {
  static QMimeDatabase mimes;
  const QMimeType type = mimes.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
  const QIcon fallback = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
  return QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(), fallback));
}

}  // namespace

// ---- Building -------------------------------------------------------------------------------

TSidePanel::TSidePanel(TSidePanelHost &host, TPendingEdits &edits, std::function<TPageList *()> pages, QWidget *parent)
    : QWidget(parent), FHost(host), FEdits(edits), FPages(std::move(pages)) {
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(new TPanelSplitter(this, [this](int globalX) {
    // Width is the distance from the mouse to the panel's right edge less the bar: right edge at
    // global x 1200 and mouse at 900 give 295, which SetWidth then clamps.
    SetWidth(mapToGlobal(QPoint(width(), 0)).x() - globalX - kSplitterWidth);
  }));
  FPanel = NewColourPanel(this, Qt::white);
  row->addWidget(FPanel, 1);
  auto *column = new QVBoxLayout(FPanel);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  FTools = NewColourPanel(FPanel, Qt::white);
  column->addWidget(FTools);
  FHeading = new QLabel(FTools);
  FHeading->setFont(UiFont(15));
  SetLabelColour(FHeading, QColor(44, 44, 44));
  FHeading->move(12, 9);
  // Tiles are placed by absolute geometry inside FTools; LayOut later moves the close tile to the
  // right edge.
  FTileClose = NewTile(FTools, QRect(0, 4, 28, 26), [this] { SetMode(pmNone); });
  FTileClose->SetIconName(QStringLiteral("CLOSEPANEL"));
  FTileClose->SetIconSize(16);
  FTileAdd = NewTile(FTools, QRect(12, 34, 104, 30), [this] { AddBookmark(); });
  FTileDelete = NewTile(FTools, QRect(124, 34, 104, 30), [this] { DeleteBookmark(); });
  // Save shares the Add tile's rectangle; LayOut shows Add and Delete only for bookmarks and Save
  // only for attachments, so they never show together.
  FTileSave = NewTile(FTools, QRect(12, 34, 104, 30), [this] { SaveSelectedAttachment(); });
  FTileSave->SetIconName(QStringLiteral("SAVE"));
  FTileSave->SetIconSize(18);
  FTileSave->SetIconLeft(true);
  // The function handed to FHost.Label fills the captions and hints from MsgText and rebuilds an
  // open panel, whose heading and untitled bookmark names also come from MsgText.
  FHost.Label([this] {
    FTileClose->SetHint(MsgText(msg::kClosePanel));
    FTileAdd->SetCaption(MsgText(msg::kAdd));
    FTileDelete->SetCaption(MsgText(kMsgDelete));
    FTileSave->SetCaption(MsgText(kMsgSave));
    if (FMode != pmNone) Refresh();
  });

  FTree = new TPanelTree(FPanel, [this](int key) { return TreeKey(key); });
  FTree->setHeaderHidden(true);
  FTree->setRootIsDecorated(false);
  FTree->setIndentation(16);
  FTree->setFont(UiFont(14));
  FTree->setSelectionBehavior(QAbstractItemView::SelectRows);
  FTree->setSelectionMode(QAbstractItemView::SingleSelection);
  FTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FTree->setFrameShape(QFrame::NoFrame);
  FTree->setIconSize(QSize(16, 16));
  column->addWidget(FTree, 1);
  // A click goes to a bookmark or outline entry; among attachments a click only selects and a
  // double-click opens.
  connect(FTree, &QTreeWidget::itemClicked, this, [this] {
    if (FMode != pmAttachments) GoToBookmark();
  });
  connect(FTree, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (FMode == pmAttachments) OpenSelectedAttachment();
  });
  connect(FTree, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateTiles(); });
  // RenameFinished ignores itemChanged unless a rename is under way; the code that changes items
  // itself blocks the tree's signals.
  connect(FTree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item) { RenameFinished(item); });
  connect(FTree->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, [this] {
    // Esc in the editor ends the renaming without a change.
    if (!FRenaming) return;
    FRenaming = false;
    // Signals are blocked so clearing the editable flags does not fire itemChanged into
    // RenameFinished.
    const QSignalBlocker block(FTree);
    for (QTreeWidgetItemIterator it(FTree); *it; ++it) (*it)->setFlags((*it)->flags() & ~Qt::ItemIsEditable);
  });

  FEmpty = new QLabel(FPanel);
  FEmpty->setWordWrap(true);
  FEmpty->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  FEmpty->setContentsMargins(14, 12, 14, 12);
  FEmpty->setFont(UiFont(13));
  SetLabelColour(FEmpty, QColor(118, 118, 118));
  column->addWidget(FEmpty, 1);
  // The panel starts hidden; SetMode shows it when a mode other than pmNone is chosen.
  hide();
}

void TSidePanel::BuildModeTiles(QWidget *column, int y) {
  const struct {
    TTile **Tile;
    const char *Icon;
    int Hint;
    TPanelMode Mode;
  } tiles[] = {{&FTileBookmarks, "BOOKMARK", kMsgHintBookmarks, pmBookmarks},
               {&FTileOutline, "LISTTREE", kMsgHintOutline, pmOutline},
               {&FTileAttach, "ATTACH", kMsgHintAttachments, pmAttachments}};
  for (const auto &t : tiles) {
    const TPanelMode mode = t.Mode;
    // Each tile toggles its mode, so clicking the tile of the open mode closes the panel. Tiles
    // are 40 px tall, stacked every 48 px from y; mode and hint are copied so the lambdas capture
    // values, not the loop's array.
    TTile *tile = NewTile(column, QRect(8, y, 40, 40), [this, mode] { SetMode(FMode == mode ? pmNone : mode); });
    tile->SetIconSize(24);
    tile->SetIconName(QString::fromLatin1(t.Icon));
    const int hint = t.Hint;
    FHost.Label([tile, hint] { tile->SetHint(MsgText(hint)); });
    *t.Tile = tile;
    y += 48;
  }
}

TTile *TSidePanel::NewTile(QWidget *parent, const QRect &bounds, std::function<void()> action) {
  auto *panel = new QWidget(parent);
  panel->setGeometry(bounds);
  // Every tile gets its own child QWidget sized to bounds; the stored action ignores the widget
  // FTiles passes to it.
  TTile *tile = FTiles.Add(panel, QString(), [action = std::move(action)](QWidget *) { action(); });
  tile->SetColors(TileColorsLight());
  return tile;
}

void TSidePanel::SetWidth(int width) {
  // The panel may take up to half the window but never less than kMinPanelWidth: in a 1000 px
  // window a request of 600 becomes 500, and in a 300 px window the range collapses to 180.
  const int widest = std::max(kMinPanelWidth, window()->width() / 2);
  FWidth = std::clamp(width, kMinPanelWidth, widest);
  LayOut();
  FHost.PageViewControl().ShowPage();  // the page area changed its width
}

void TSidePanel::LayOut() {
  // An FWidth below the minimum falls back to kDefaultPanelWidth.
  const int width = FWidth >= kMinPanelWidth ? FWidth : kDefaultPanelWidth;
  setFixedWidth(width + kSplitterWidth);
  const bool tall = FMode == pmBookmarks || FMode == pmAttachments;
  FTools->setFixedHeight(tall ? kToolsTall : kToolsShort);
  // The close tile sits 10 px from the right edge and the heading starts at x 12, stopping 20 px
  // before the tile, at least 40 px wide: at width 280 the tile is at 242 and the heading 210
  // wide.
  FTileClose->Panel()->move(width - 10 - 28, 4);
  FHeading->resize(std::max(40, FTileClose->Panel()->x() - 20 - 12), 20);
  FTileAdd->Panel()->setVisible(FMode == pmBookmarks);
  FTileDelete->Panel()->setVisible(FMode == pmBookmarks);
  FTileSave->Panel()->setVisible(FMode == pmAttachments);
}

// ---- Modes and content ------------------------------------------------------------------------

void TSidePanel::SetMode(TPanelMode mode) {
  // Choosing the open mode again does nothing; SetMode(pmNone) is how the panel closes.
  if (mode == FMode) return;
  FMode = mode;
  FRenaming = false;
  // Closing while focus is inside the panel moves focus to the page area before the panel is
  // hidden.
  if (mode == pmNone && isAncestorOf(QApplication::focusWidget())) FHost.PageViewControl().FocusPageArea();
  setVisible(mode != pmNone);
  FTileBookmarks->SetActive(mode == pmBookmarks);
  FTileOutline->SetActive(mode == pmOutline);
  FTileAttach->SetActive(mode == pmAttachments);
  // LayOut and Refresh run only when the panel will show; a closed panel keeps its last tree.
  if (mode != pmNone) {
    LayOut();
    Refresh();
  }
  // The layout gives the page area its new width before the page is fitted.
  if (QLayout *frame = window()->layout()) frame->activate();
  FHost.PageViewControl().ShowPage();
}

void TSidePanel::Refresh() {
  // Rebuilding is skipped while a title is being edited, since clear() would delete the item whose
  // editor is open.
  if (FMode == pmNone || FRenaming) return;
  const int heading = FMode == pmBookmarks ? msg::kBookmarks : FMode == pmOutline ? msg::kOutline : kMsgAttachments;
  FHeading->setText(MsgText(heading));
  // Signals are blocked while the tree is rebuilt, so no itemChanged or selection change fires for
  // the new items; UpdateTiles is called at the end instead.
  const QSignalBlocker block(FTree);
  FTree->clear();
  if (FMode == pmAttachments)
    FillAttachmentTree();
  else
    FillBookmarkTree(FMode == pmOutline);
  FTree->expandAll();
  const bool empty = FTree->topLevelItemCount() == 0;
  const int emptyText = FMode == pmBookmarks ? kMsgNoBookmarks : FMode == pmOutline ? kMsgNoOutline : kMsgNoAttachments;
  FEmpty->setText(DialogText(MsgText(emptyText)));
  // A hidden tree would hand its focus to the next box of the window.
  if (empty && FTree->hasFocus()) FHost.PageViewControl().FocusPageArea();
  FTree->setVisible(!empty);
  FEmpty->setVisible(empty);
  UpdateTiles();
}

void TSidePanel::FillBookmarkTree(bool outline) {
  // The most recent node of each level; a level with no parent level open
  // becomes a root node.
  QList<QTreeWidgetItem *> last(kMaxLevel + 1, nullptr);
  const QList<TViewerBookmark> &marks = FEdits.Bookmarks;
  for (qsizetype i = 0; i < marks.size(); ++i) {
    const TViewerBookmark &mark = marks[i];
    // Outline entries are the marks with FromDoc set; the bookmark list shows the others.
    if (mark.FromDoc != outline) continue;
    const int level = std::clamp(mark.Level, 0, kMaxLevel);
    // A node hangs under the latest node of the level above. For levels 0, 1, 2, 0, 2 the last
    // mark finds last[1] cleared by the second level-0 mark and becomes a root.
    QTreeWidgetItem *parent = level > 0 ? last[level - 1] : nullptr;
    auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(FTree);
    // A title of only spaces is shown as its page number, counted from 1.
    const QString title = mark.Title.trimmed().isEmpty() ? Format(MsgText(msg::kPageN), {mark.Page + 1}) : mark.Title;
    item->setText(0, title);
    // The role holds the index into FEdits.Bookmarks, not a tree position, so marks of the other
    // kind leave gaps and actions index the list directly.
    item->setData(0, kEntryRole, int(i));
    last[level] = item;
    // Deeper levels are cleared so a later deeper node cannot attach under an earlier branch.
    std::fill(last.begin() + level + 1, last.end(), nullptr);
  }
}

QString TSidePanel::DocumentFile() const {
  if (!Pages() || Pages()->Count() == 0) return {};
  // The document file unless the pages are read from another file (the
  // decrypted copy of a protected document).
  const QString docFile = Pages()->DocFile();
  if (!docFile.isEmpty() && Pages()->SourceFiles().contains(docFile)) return docFile;
  // Otherwise the source file of the shown page, with the page index clamped to the list.
  return Pages()->Items(std::clamp(FHost.PageViewControl().PageIndex(), 0, Pages()->Count() - 1)).SourceFile;
}

void TSidePanel::FillAttachmentTree() {
  const QString file = DocumentFile();
  // Names are read only when the document file differs from the one last read, so refreshing the
  // panel does not reopen the document.
  if (!FAttachChecked || FAttachFile != file) {
    FAttachChecked = true;
    FAttachFile = file;
    FAttachNames.clear();
    try {
      if (!file.isEmpty()) {
        std::unique_ptr<TPdfDocument> own;
        // Any document ViewDocumentOrOwn puts into own is released when this block ends.
        TPdfDocument *doc = FHost.PageViewControl().ViewDocumentOrOwn(file, own);
        for (int i = 0, n = doc->AttachmentCount(); i < n; ++i)
          FAttachNames.append(SafeAttachmentName(doc->AttachmentName(i)));
      }
    } catch (const EKorvaneError &e) {
      // A failed read is logged and leaves an empty list, which shows the no-attachments text;
      // FAttachChecked stays set, so the same file is not tried again until the file changes.
      LogError(QStringLiteral("PROHLIZEC cteni priloh"), &e);
      FAttachNames.clear();
    }
  }
  for (qsizetype i = 0; i < FAttachNames.size(); ++i) {
    auto *item = new QTreeWidgetItem(FTree);
    item->setText(0, FAttachNames[i]);
    item->setIcon(0, AttachmentIcon(FAttachNames[i]));
    // The index into FAttachNames is the attachment's index in the document, which Save and Open
    // pass on with FAttachFile.
    item->setData(0, kEntryRole, int(i));
  }
}

int TSidePanel::SelectedEntry() const {
  const QList<QTreeWidgetItem *> selected = FTree->selectedItems();
  // Selection is single, so the first selected item is the only one; −1 when nothing is selected.
  return selected.isEmpty() ? -1 : selected.first()->data(0, kEntryRole).toInt();
}

void TSidePanel::UpdateTiles() {
  const bool pages = Pages() && Pages()->Count() > 0;
  // Mode tiles are enabled only with pages loaded; null tiles and a null tree are skipped.
  for (TTile *tile : ModeTiles())
    if (tile) tile->SetEnabled(pages);
  if (!FTree) return;
  const int entry = SelectedEntry();
  // Delete is enabled only for a user bookmark in bookmark mode; the document's own entries cannot
  // be deleted here.
  const bool userMark = FMode == pmBookmarks && entry >= 0 && entry < FEdits.Bookmarks.size() &&
                        !FEdits.Bookmarks[entry].FromDoc;
  FTileDelete->SetEnabled(userMark);
  FTileAdd->SetEnabled(pages);
  FTileSave->SetEnabled(FMode == pmAttachments && entry >= 0);
}

// ---- Bookmarks ------------------------------------------------------------------------------

void TSidePanel::AddBookmark() {
  if (!Pages() || Pages()->Count() == 0) return;
  // A document using dynamic XFA refuses new bookmarks with a warning.
  if (TPdfDocument *doc = FHost.PageViewControl().ShownDocument(); doc && doc->DynamicXfa()) {
    FHost.Msg(MsgText(kMsgNoXfaBookmarks), mtWarning);
    return;
  }
  // BookmarkAdding is emitted and the undo step pushed before the list changes, so undo restores
  // the list without the new mark.
  emit BookmarkAdding();
  FEdits.PushUndo(*Pages(), FHost.PageViewControl().PageIndex());
  TViewerBookmark mark;
  mark.Title = Format(MsgText(msg::kPageN), {FHost.PageViewControl().PageIndex() + 1});
  mark.Level = 0;
  mark.Page = FHost.PageViewControl().PageIndex();
  mark.FromDoc = false;
  FEdits.Bookmarks.append(mark);
  FEdits.BmDirty = true;
  FEdits.Dirty = true;
  Refresh();
  FHost.FrameControl().UpdateTitleAndControls();
  const int added = int(FEdits.Bookmarks.size()) - 1;
  // The new mark is appended last at level 0, so it is a top-level item; after Refresh it is found
  // by its index, selected and opened for renaming.
  for (int i = 0; i < FTree->topLevelItemCount(); ++i)
    if (QTreeWidgetItem *item = FTree->topLevelItem(i); item->data(0, kEntryRole).toInt() == added) {
      FTree->setCurrentItem(item);
      StartRenaming(item);
    }
}

void TSidePanel::DeleteBookmark() {
  const int entry = SelectedEntry();
  if (FMode != pmBookmarks || entry < 0 || entry >= FEdits.Bookmarks.size()) return;
  if (FEdits.Bookmarks[entry].FromDoc) return;  // the document's own entries stay
  // The undo step is pushed before removal; Refresh rebuilds the tree so the stored indices of
  // later marks, which shift down by one, match the list again.
  FEdits.PushUndo(*Pages(), FHost.PageViewControl().PageIndex());
  FEdits.Bookmarks.removeAt(entry);
  FEdits.BmDirty = true;
  FEdits.Dirty = true;
  Refresh();
  FHost.FrameControl().UpdateTitleAndControls();
}

void TSidePanel::GoToBookmark() {
  const int entry = SelectedEntry();
  if (FMode == pmAttachments || entry < 0 || entry >= FEdits.Bookmarks.size()) return;
  const int page = FEdits.Bookmarks[entry].Page;
  // Pages outside the loaded range are ignored; the mark's View goes with the page to
  // GoToDestination.
  if (Pages() && page >= 0 && page < Pages()->Count()) FHost.PageViewControl().GoToDestination(page, FEdits.Bookmarks[entry].View);
}

void TSidePanel::StartRenaming(QTreeWidgetItem *item) {
  if (FMode != pmBookmarks || !item) return;
  FRenaming = true;
  {
    const QSignalBlocker block(FTree);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
  }
  FTree->editItem(item, 0);
  FHost.FrameControl().WatchKeys();  // the box the title is typed into
}

void TSidePanel::RenameFinished(QTreeWidgetItem *item) {
  if (!FRenaming) return;
  FRenaming = false;
  const int entry = item->data(0, kEntryRole).toInt();
  if (entry < 0 || entry >= FEdits.Bookmarks.size()) return;
  const QString title = item->text(0).trimmed();
  // An empty or unchanged title makes no undo step and leaves the edits untouched.
  if (!title.isEmpty() && title != FEdits.Bookmarks[entry].Title) {
    FEdits.PushUndo(*Pages(), FHost.PageViewControl().PageIndex());
    FEdits.Bookmarks[entry].Title = title;
    FEdits.BmDirty = true;
    FEdits.Dirty = true;
    FHost.FrameControl().UpdateTitleAndControls();
  }
  // Read-only again; an empty text shows the old title.
  const QSignalBlocker block(FTree);
  item->setText(0, FEdits.Bookmarks[entry].Title);
  item->setFlags(item->flags() & ~Qt::ItemIsEditable);
}

bool TSidePanel::TreeKey(int key) {
  switch (key) {
    // Enter opens the selected attachment or goes to the selected bookmark.
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (FMode == pmAttachments)
        OpenSelectedAttachment();
      else
        GoToBookmark();
      // Enter, Delete and F2 count as taken even when the mode lets them do nothing, so the tree
      // never acts on them itself.
      return true;
    case Qt::Key_Delete:
      if (FMode == pmBookmarks) DeleteBookmark();
      return true;
    case Qt::Key_F2:
      if (FMode == pmBookmarks && SelectedEntry() >= 0) StartRenaming(FTree->currentItem());
      return true;
    default: return false;
  }
}

// ---- Attachments -------------------------------------------------------------

void TSidePanel::SaveSelectedAttachment() {
  const int entry = SelectedEntry();
  // Save and open use FAttachFile, the file the names were read from, with the entry as the
  // attachment's index.
  if (FMode == pmAttachments && entry >= 0) SaveAttachment(this, FAttachFile, entry);
}

void TSidePanel::OpenSelectedAttachment() {
  const int entry = SelectedEntry();
  if (FMode == pmAttachments && entry >= 0) OpenAttachment(FAttachFile, entry);
}
