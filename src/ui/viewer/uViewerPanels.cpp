// The viewer's right-hand panel: the user's bookmarks, the document's
// outline and its attachments, and the document-properties command.

#include "uViewerForm.h"

#include "uAboutForm.h"
#include "uPageEditor.h"

#include "uFormat.h"
#include "uLog.h"

#include <QApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// SetPanelWidth clamps the width between kMinPanelWidth and half the window. LayOutPanel uses
// kDefaultPanelWidth while the stored width is below the minimum. The splitter's width is added on
// top of the panel's width.
constexpr int kMinPanelWidth = 180, kDefaultPanelWidth = 280, kSplitterWidth = 5;
// The tall height leaves room for the button row of the bookmarks and attachments modes. The short
// one holds only the heading and the close tile.
constexpr int kToolsTall = 74, kToolsShort = 34;
// FillBookmarkTree clamps levels to 0..31 and keeps one slot per level.
constexpr int kMaxLevel = 31;
// Holds an index into FEdits.Bookmarks or FAttachNames, not the row in the tree.
constexpr int kEntryRole = Qt::UserRole;
const QColor kSplitterGrey(227, 227, 227);

// Messages of the panel.
constexpr int kMsgHintBookmarks = 437, kMsgHintOutline = 438, kMsgHintAttachments = 439;
constexpr int kMsgBookmarks = 440, kMsgOutline = 441, kMsgAdd = 442, kMsgDelete = 443;
constexpr int kMsgNoBookmarks = 444, kMsgNoOutline = 445, kMsgNoAttachments = 446;
constexpr int kMsgPageN = 447, kMsgClosePanel = 448, kMsgNoXfaBookmarks = 449;
constexpr int kMsgAttachments = 454, kMsgSave = 455;

// The 5 px bar left of the panel; dragging it sets the panel's width.
class TPanelSplitter : public QWidget {
public:
  // moved gets the mouse's global x on each move while the left button drags.
  TPanelSplitter(QWidget *parent, std::function<void(int globalX)> moved)
      : QWidget(parent), FMoved(std::move(moved)) {
    setFixedWidth(kSplitterWidth);
    setCursor(Qt::SizeHorCursor);
    SetBackColour(this, kSplitterGrey);
  }

protected:
  // Any other button ends a drag rather than starting one.
  void mousePressEvent(QMouseEvent *event) override { FDragging = event->button() == Qt::LeftButton; }
  void mouseMoveEvent(QMouseEvent *event) override {
    // A global x is passed because the bar itself moves as the panel's width changes.
    if (FDragging) FMoved(qRound(event->globalPosition().x()));
  }
  void mouseReleaseEvent(QMouseEvent *) override { FDragging = false; }

private:
  std::function<void(int)> FMoved;
  bool FDragging = false;
};

// The icon is chosen by the file's extension alone. It is the type's theme icon, then its generic
// theme icon, then the style's plain file icon.
QIcon AttachmentIcon(const QString &name) {
  static QMimeDatabase mimes;
  const QMimeType type = mimes.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
  const QIcon fallback = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
  return QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(), fallback));
}

}  // namespace

// ---- Building -------------------------------------------------------------------------------

void TViewerForm::BuildPanelTiles() {
  const struct {
    TTile **Tile;
    const char *Icon;
    int Hint;
    TPanelMode Mode;
  } tiles[] = {{&FTilePanelBookmarks, "BOOKMARK", kMsgHintBookmarks, pmBookmarks},
               {&FTilePanelOutline, "LISTTREE", kMsgHintOutline, pmOutline},
               {&FTilePanelAttach, "ATTACH", kMsgHintAttachments, pmAttachments}};
  // Below the page tiles of the side column.
  int y = 62 + 6 * 48 + 12;
  // The three tiles sit below six page tiles, 48 px apart: y = 62 + 288 + 12 = 362, then 410 and
  // 458.
  for (const auto &t : tiles) {
    const TPanelMode mode = t.Mode;
    // Clicking the tile of the open mode closes the panel; any other tile switches to its mode.
    TTile *tile = AddTile(FSideColumn, QRect(8, y, 40, 40), QString(),
                          [this, mode] { SetPanelMode(FPanelMode == mode ? pmNone : mode); });
    tile->SetIconSize(24);
    tile->SetIconName(QString::fromLatin1(t.Icon));
    const int hint = t.Hint;
    Label([tile, hint] { tile->SetHint(MsgText(hint)); });
    *t.Tile = tile;
    y += 48;
  }
}

QWidget *TViewerForm::BuildPanel() {
  FPanelBox = new QWidget(this);
  auto *row = new QHBoxLayout(FPanelBox);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // Width = the panel's right edge minus the mouse minus the bar. For example, with the edge at
  // 1400 and the mouse at 1100 the width is 1400 - 1100 - 5 = 295.
  row->addWidget(new TPanelSplitter(FPanelBox, [this](int globalX) {
    SetPanelWidth(FPanelBox->mapToGlobal(QPoint(FPanelBox->width(), 0)).x() - globalX - kSplitterWidth);
  }));
  FPanel = NewColourPanel(FPanelBox, Qt::white);
  row->addWidget(FPanel, 1);
  auto *column = new QVBoxLayout(FPanel);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  FPanelTools = NewColourPanel(FPanel, Qt::white);
  column->addWidget(FPanelTools);
  FPanelHeading = new QLabel(FPanelTools);
  FPanelHeading->setFont(UiFont(15));
  SetLabelColour(FPanelHeading, QColor(44, 44, 44));
  FPanelHeading->move(12, 9);
  // Its x is set by LayOutPanel from the panel's width.
  FTilePanelClose = AddTile(FPanelTools, QRect(0, 4, 28, 26), QString(), [this] { SetPanelMode(pmNone); });
  FTilePanelClose->SetIconName(QStringLiteral("CLOSEPANEL"));
  FTilePanelClose->SetIconSize(16);
  FTilePanelAdd = AddTile(FPanelTools, QRect(12, 34, 104, 30), QString(), [this] { AddBookmark(); });
  FTilePanelDelete = AddTile(FPanelTools, QRect(124, 34, 104, 30), QString(), [this] { DeleteBookmark(); });
  // It shares the Add tile's rectangle; LayOutPanel shows only one of them, by mode.
  FTilePanelSave = AddTile(FPanelTools, QRect(12, 34, 104, 30), QString(), [this] { SaveSelectedAttachment(); });
  FTilePanelSave->SetIconName(QStringLiteral("SAVE"));
  FTilePanelSave->SetIconSize(18);
  FTilePanelSave->SetIconLeft(true);
  // An open panel is also rebuilt, because its heading, empty text and "page N" titles come from
  // message texts.
  Label([this] {
    FTilePanelClose->SetHint(MsgText(kMsgClosePanel));
    FTilePanelAdd->SetCaption(MsgText(kMsgAdd));
    FTilePanelDelete->SetCaption(MsgText(kMsgDelete));
    FTilePanelSave->SetCaption(MsgText(kMsgSave));
    if (FPanelMode != pmNone) RefreshPanel();
  });

  FPanelTree = new QTreeWidget(FPanel);
  FPanelTree->setHeaderHidden(true);
  FPanelTree->setRootIsDecorated(false);
  FPanelTree->setIndentation(16);
  FPanelTree->setFont(UiFont(14));
  FPanelTree->setSelectionBehavior(QAbstractItemView::SelectRows);
  FPanelTree->setSelectionMode(QAbstractItemView::SingleSelection);
  FPanelTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FPanelTree->setFrameShape(QFrame::NoFrame);
  FPanelTree->setIconSize(QSize(16, 16));
  column->addWidget(FPanelTree, 1);
  // Bookmarks and outline entries act on a single click. Attachments open only on a double click
  // or Enter.
  connect(FPanelTree, &QTreeWidget::itemClicked, this, [this] {
    if (FPanelMode != pmAttachments) GoToBookmark();
  });
  connect(FPanelTree, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (FPanelMode == pmAttachments) OpenSelectedAttachment();
  });
  connect(FPanelTree, &QTreeWidget::itemSelectionChanged, this, [this] { UpdatePanelTiles(); });
  connect(FPanelTree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item) { RenameFinished(item); });
  // After a committed edit RenameFinished has already cleared FRenaming. Only a cancelled edit
  // gets past this check.
  connect(FPanelTree->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, [this] {
    // Esc in the editor ends the renaming without a change.
    if (!FRenaming) return;
    FRenaming = false;
    const QSignalBlocker block(FPanelTree);
    // The edited item is not passed here, so every item loses the editable flag. The blocker keeps
    // these changes from reaching RenameFinished.
    for (QTreeWidgetItemIterator it(FPanelTree); *it; ++it) (*it)->setFlags((*it)->flags() & ~Qt::ItemIsEditable);
  });

  // This label is shown in place of the tree when the current mode has no entries.
  FPanelEmpty = new QLabel(FPanel);
  FPanelEmpty->setWordWrap(true);
  FPanelEmpty->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  FPanelEmpty->setContentsMargins(14, 12, 14, 12);
  FPanelEmpty->setFont(UiFont(13));
  SetLabelColour(FPanelEmpty, QColor(118, 118, 118));
  column->addWidget(FPanelEmpty, 1);
  FPanelBox->hide();
  return FPanelBox;
}

void TViewerForm::SetPanelWidth(int width) {
  // On a 300 px window half is 150, so the width is fixed at 180.
  const int widest = std::max(kMinPanelWidth, this->width() / 2);
  FPanelWidth = std::clamp(width, kMinPanelWidth, widest);
  LayOutPanel();
  ShowPage();  // the page area changed its width
}

void TViewerForm::LayOutPanel() {
  // A width below the minimum, such as one never dragged, falls back to 280.
  const int width = FPanelWidth >= kMinPanelWidth ? FPanelWidth : kDefaultPanelWidth;
  FPanelBox->setFixedWidth(width + kSplitterWidth);
  const bool tall = FPanelMode == pmBookmarks || FPanelMode == pmAttachments;
  FPanelTools->setFixedHeight(tall ? kToolsTall : kToolsShort);
  // The close tile sits 10 px from the right edge. With a width of 280 its x is 242, and the
  // heading is 242 - 32 = 210 wide.
  FTilePanelClose->Panel()->move(width - 10 - 28, 4);
  FPanelHeading->resize(std::max(40, FTilePanelClose->Panel()->x() - 20 - 12), 20);
  FTilePanelAdd->Panel()->setVisible(FPanelMode == pmBookmarks);
  FTilePanelDelete->Panel()->setVisible(FPanelMode == pmBookmarks);
  FTilePanelSave->Panel()->setVisible(FPanelMode == pmAttachments);
}

// ---- Modes and content ------------------------------------------------------------------------

void TViewerForm::SetPanelMode(TPanelMode mode) {
  // Repeating the open mode does nothing. Closing by the same tile is the caller's choice of
  // pmNone.
  if (mode == FPanelMode) return;
  FPanelMode = mode;
  // A mode change abandons a rename; otherwise RefreshPanel would refuse to rebuild.
  FRenaming = false;
  // Focus leaves the panel before it is hidden, so it does not pass to some other box.
  if (mode == pmNone && FPanelBox->isAncestorOf(QApplication::focusWidget())) FocusPageArea();
  FPanelBox->setVisible(mode != pmNone);
  FTilePanelBookmarks->SetActive(mode == pmBookmarks);
  FTilePanelOutline->SetActive(mode == pmOutline);
  FTilePanelAttach->SetActive(mode == pmAttachments);
  if (mode != pmNone) {
    LayOutPanel();
    RefreshPanel();
  }
  // The layout gives the page area its new width before the page is fitted.
  if (layout()) layout()->activate();
  ShowPage();
}

void TViewerForm::RefreshPanel() {
  // During a rename a rebuild would delete the item being edited.
  if (FPanelMode == pmNone || FRenaming) return;
  const int heading = FPanelMode == pmBookmarks ? kMsgBookmarks : FPanelMode == pmOutline ? kMsgOutline : kMsgAttachments;
  FPanelHeading->setText(MsgText(heading));
  // The blocker keeps clear and the fill from firing itemChanged and selection signals. That is
  // why the tiles are updated explicitly at the end.
  const QSignalBlocker block(FPanelTree);
  FPanelTree->clear();
  if (FPanelMode == pmAttachments)
    FillAttachmentTree();
  else
    FillBookmarkTree(FPanelMode == pmOutline);
  FPanelTree->expandAll();
  const bool empty = FPanelTree->topLevelItemCount() == 0;
  const int emptyText = FPanelMode == pmBookmarks ? kMsgNoBookmarks : FPanelMode == pmOutline ? kMsgNoOutline : kMsgNoAttachments;
  FPanelEmpty->setText(DialogText(MsgText(emptyText)));
  // A hidden tree would hand its focus to the next box of the window.
  if (empty && FPanelTree->hasFocus()) FocusPageArea();
  FPanelTree->setVisible(!empty);
  FPanelEmpty->setVisible(empty);
  UpdatePanelTiles();
}

// Outline mode lists the document's own entries (FromDoc), and bookmarks mode lists the user's.
void TViewerForm::FillBookmarkTree(bool outline) {
  // The most recent node of each level; a level with no parent level open
  // becomes a root node.
  QList<QTreeWidgetItem *> last(kMaxLevel + 1, nullptr);
  const QList<TViewerBookmark> &marks = FEdits.Bookmarks;
  for (qsizetype i = 0; i < marks.size(); ++i) {
    const TViewerBookmark &mark = marks[i];
    if (mark.FromDoc != outline) continue;
    // For levels 0, 1, 0, 2: the second 0 clears slot 1, so the level-2 item finds no parent and
    // becomes a root.
    const int level = std::clamp(mark.Level, 0, kMaxLevel);
    QTreeWidgetItem *parent = level > 0 ? last[level - 1] : nullptr;
    auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(FPanelTree);
    // A blank title shows as "page N", 1-based.
    const QString title = mark.Title.trimmed().isEmpty() ? Format(MsgText(kMsgPageN), {mark.Page + 1}) : mark.Title;
    item->setText(0, title);
    // The stored index counts every bookmark, including those of the other mode that were skipped.
    item->setData(0, kEntryRole, int(i));
    last[level] = item;
    // Deeper slots are cleared so later items do not hang under an old branch.
    std::fill(last.begin() + level + 1, last.end(), nullptr);
  }
}

QString TViewerForm::PanelDocumentFile() const {
  if (!FPages || FPages->Count() == 0) return {};
  // The document file unless the pages are read from another file (the
  // decrypted copy of a protected document).
  const QString docFile = FPages->DocFile();
  if (!docFile.isEmpty() && FPages->SourceFiles().contains(docFile)) return docFile;
  // Otherwise the current page's source file is used, with the index clamped to the list.
  return FPages->Items(std::clamp(FNav.Index(), 0, FPages->Count() - 1)).SourceFile;
}

void TViewerForm::FillAttachmentTree() {
  const QString file = PanelDocumentFile();
  // The names are read again only the first time or when the file changes.
  if (!FAttachChecked || FAttachFile != file) {
    FAttachChecked = true;
    FAttachFile = file;
    FAttachNames.clear();
    try {
      if (!file.isEmpty()) {
        std::unique_ptr<TPdfDocument> own;
        TPdfDocument *doc = ViewDocumentOrOwn(file, own);
        for (int i = 0, n = doc->AttachmentCount(); i < n; ++i)
          FAttachNames.append(SafeAttachmentName(doc->AttachmentName(i)));
      }
    } catch (const EKorvaneError &e) {
      // After a read error the list is left empty, so the panel shows its no-attachments text.
      LogError(QStringLiteral("PROHLIZEC cteni priloh"), &e);
      FAttachNames.clear();
    }
  }
  // Each item stores its attachment's index in FAttachFile, which the save and open commands use.
  for (qsizetype i = 0; i < FAttachNames.size(); ++i) {
    auto *item = new QTreeWidgetItem(FPanelTree);
    item->setText(0, FAttachNames[i]);
    item->setIcon(0, AttachmentIcon(FAttachNames[i]));
    item->setData(0, kEntryRole, int(i));
  }
}

// Returns -1 with no selection; otherwise the stored entry index, not the row.
int TViewerForm::SelectedPanelEntry() const {
  const QList<QTreeWidgetItem *> selected = FPanelTree->selectedItems();
  return selected.isEmpty() ? -1 : selected.first()->data(0, kEntryRole).toInt();
}

void TViewerForm::UpdatePanelTiles() {
  const bool pages = FPages && FPages->Count() > 0;
  // With no pages, every panel tile is disabled.
  for (TTile *tile : PanelTiles())
    if (tile) tile->SetEnabled(pages);
  if (!FPanelTree) return;
  const int entry = SelectedPanelEntry();
  // Only a valid entry that the user added can be deleted; document entries cannot.
  const bool userMark = FPanelMode == pmBookmarks && entry >= 0 && entry < FEdits.Bookmarks.size() &&
                        !FEdits.Bookmarks[entry].FromDoc;
  FTilePanelDelete->SetEnabled(userMark);
  FTilePanelAdd->SetEnabled(pages);
  FTilePanelSave->SetEnabled(FPanelMode == pmAttachments && entry >= 0);
}

// ---- Bookmarks ------------------------------------------------------------------------------

void TViewerForm::AddBookmark() {
  if (!FPages || FPages->Count() == 0) return;
  // A dynamic XFA document refuses bookmarks with a warning.
  if (TPdfDocument *doc = ShownDocument(); doc && doc->DynamicXfa()) {
    Msg(MsgText(kMsgNoXfaBookmarks), mtWarning);
    return;
  }
  // The text edit is finished before the undo snapshot, so the snapshot includes it.
  FinishTextEdit();
  FEdits.PushUndo(*FPages, FNav.Index());
  TViewerBookmark mark;
  mark.Title = Format(MsgText(kMsgPageN), {FNav.Index() + 1});
  mark.Level = 0;
  mark.Page = FNav.Index();
  mark.FromDoc = false;
  FEdits.Bookmarks.append(mark);
  // BmDirty makes SaveBookmarks rewrite the outline at the next save; Dirty marks the document as
  // unsaved.
  FEdits.BmDirty = true;
  FEdits.Dirty = true;
  RefreshPanel();
  UpdateTitleAndControls();
  const int added = int(FEdits.Bookmarks.size()) - 1;
  // The new mark is the last entry and sits at level 0, so only top-level rows are searched. It is
  // selected and opened for renaming.
  for (int i = 0; i < FPanelTree->topLevelItemCount(); ++i)
    if (QTreeWidgetItem *item = FPanelTree->topLevelItem(i); item->data(0, kEntryRole).toInt() == added) {
      FPanelTree->setCurrentItem(item);
      StartRenaming(item);
    }
}

void TViewerForm::DeleteBookmark() {
  const int entry = SelectedPanelEntry();
  if (FPanelMode != pmBookmarks || entry < 0 || entry >= FEdits.Bookmarks.size()) return;
  if (FEdits.Bookmarks[entry].FromDoc) return;  // the document's own entries stay
  // The undo step is pushed before the list changes.
  FEdits.PushUndo(*FPages, FNav.Index());
  FEdits.Bookmarks.removeAt(entry);
  FEdits.BmDirty = true;
  FEdits.Dirty = true;
  RefreshPanel();
  UpdateTitleAndControls();
}

void TViewerForm::GoToBookmark() {
  const int entry = SelectedPanelEntry();
  // Attachment indices point into another list, so that mode is excluded.
  if (FPanelMode == pmAttachments || entry < 0 || entry >= FEdits.Bookmarks.size()) return;
  const int page = FEdits.Bookmarks[entry].Page;
  // A page outside the list is ignored. Otherwise the bookmark's View goes along with its page.
  if (FPages && page >= 0 && page < FPages->Count()) GoToDestination(page, FEdits.Bookmarks[entry].View);
}

void TViewerForm::StartRenaming(QTreeWidgetItem *item) {
  if (FPanelMode != pmBookmarks || !item) return;
  // FRenaming is set before editing begins. It stops RefreshPanel from rebuilding, and it tells
  // RenameFinished that the next itemChanged comes from this edit.
  FRenaming = true;
  {
    // Setting the flag itself emits itemChanged, which would end the rename at once.
    const QSignalBlocker block(FPanelTree);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
  }
  FPanelTree->editItem(item, 0);
  WatchKeys();  // the box the title is typed into
}

void TViewerForm::RenameFinished(QTreeWidgetItem *item) {
  if (!FRenaming) return;
  // The flag is cleared first; the text and flag changes below then fall through this method's
  // check.
  FRenaming = false;
  const int entry = item->data(0, kEntryRole).toInt();
  if (entry < 0 || entry >= FEdits.Bookmarks.size()) return;
  const QString title = item->text(0).trimmed();
  // A blank or unchanged title leaves the mark and undo untouched. Only a real change pushes an
  // undo step.
  if (!title.isEmpty() && title != FEdits.Bookmarks[entry].Title) {
    FEdits.PushUndo(*FPages, FNav.Index());
    FEdits.Bookmarks[entry].Title = title;
    FEdits.BmDirty = true;
    FEdits.Dirty = true;
    UpdateTitleAndControls();
  }
  // Read-only again; an empty text shows the old title.
  const QSignalBlocker block(FPanelTree);
  item->setText(0, FEdits.Bookmarks[entry].Title);
  item->setFlags(item->flags() & ~Qt::ItemIsEditable);
}

// Returns true when the key is used here. Navigation keys return false with own set, marking them
// as the tree's own keys.
bool TViewerForm::PanelTreeKey(QObject *watched, QKeyEvent *key, bool &own) {
  own = false;
  // Ctrl and Alt combinations are left to others.
  if (!FPanelTree || watched != FPanelTree || key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
  switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (FPanelMode == pmAttachments)
        OpenSelectedAttachment();
      else
        GoToBookmark();
      // Enter is taken in every mode, even with nothing selected.
      return true;
    case Qt::Key_Delete:
      if (FPanelMode == pmBookmarks) DeleteBookmark();
      return true;
    case Qt::Key_F2:
      // F2 renames only a selected bookmark.
      if (FPanelMode == pmBookmarks && SelectedPanelEntry() >= 0) StartRenaming(FPanelTree->currentItem());
      return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Left:
    case Qt::Key_Right: own = true; return false;
    default: return false;
  }
}

// ---- Attachments and properties -------------------------------------------------------------

void TViewerForm::SaveSelectedAttachment() {
  const int entry = SelectedPanelEntry();
  // The index is read against FAttachFile, the file the names came from.
  if (FPanelMode == pmAttachments && entry >= 0) SaveAttachment(this, FAttachFile, entry);
}

void TViewerForm::OpenSelectedAttachment() {
  const int entry = SelectedPanelEntry();
  if (FPanelMode == pmAttachments && entry >= 0) OpenAttachment(FAttachFile, entry);
}

void TViewerForm::PropertiesCommand() {
  FinishTextEdit();
  if (!FPages || FPages->Count() == 0) return;
  // DocFile is used whenever it is set. PanelDocumentFile, unlike this, also checks it is among
  // the source files. Otherwise the current page's file is used.
  const QString file =
      !FPages->DocFile().isEmpty() ? FPages->DocFile() : FPages->Items(std::min(FNav.Index(), FPages->Count() - 1)).SourceFile;
  if (!file.isEmpty()) ShowDocumentProperties(this, file, FPages->Count());
}
