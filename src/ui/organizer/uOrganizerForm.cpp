/*
 * Builds the page organizer window and runs its commands against the session's page list. The
 * constructor installs the session's routes and the organizer's own dialog routes, then builds
 * layout, grid and tiles, sets the texts and hooks up the session signal. Page commands change
 * FPages directly and then call UpdateState. UpdateState enables tiles by page and selection
 * counts, rewrites the status line and refreshes the grid. The session's PagesChanged signal leads
 * into the same method, dropping cached thumbnails first when new files arrived.
 */
#include "uOrganizerForm.h"

#include "uErrors.h"
#include "uExportForm.h"
#include "uFileDialogs.h"
#include "uFormat.h"
#include "uInsertPosForm.h"
#include "uLang.h"
#include "uOrganizerMsg.h"
#include "uPageGrid.h"
#include "uPdfium.h"
#include "uPrintForm.h"
#include "uSessionRoutes.h"
#include "uSplitForm.h"
#include "uStartup.h"
#include "uWaitCursor.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <QStackedLayout>
#include <QVBoxLayout>


// ---- Creation --------------------------------------------------------------------

TOrganizerForm::TOrganizerForm(TDocumentSession &session, QWidget *parent)
    : QDialog(parent), FSession(session), FPages(session.Pages()) {
  // The document's dialogs come up over the organizer, as the viewer's do.
  InstallSessionRoutes(FSession, this);
  // A guarded pointer: if this window is destroyed while the session keeps the print route, the
  // route returns a cancelled result instead of reaching a dead organizer.
  const QPointer<TOrganizerForm> organizer(this);
  FSession.PrintPages = [organizer, &session](int currentPage) {
    // AskPrint is read through the pointer on each call, so a route assigned to it later is the
    // one used.
    return organizer ? PrintSessionPages(session, currentPage, organizer->AskPrint) : TDocResult::Cancelled();
  };
  AskInsertPosition = [this](int pageCount, int defaultPosition, int &position) {
    return ::AskInsertPosition(this, pageCount, defaultPosition, position);
  };
  AskPrint = [this](int currentPage, TPrintOptions &options, QString &printer) {
    return ShowPrintDialog(this, FPages, currentPage, options, printer);
  };
  AskFolder = [this](const QString &caption, const QString &startFolder) {
    return PickFolder(this, caption, startFolder);
  };
  InitContentRoutes();

  // The order matters. BuildGrid adds the grid to FContentStack made in BuildLayout, and
  // BuildTiles places tiles on pnlTop and pnlBottom. UpdateStrings needs the tiles and menu
  // actions, and it ends in UpdateState, which uses the grid.
  BuildLayout();
  BuildGrid();
  BuildTiles();
  UpdateStrings();
  setAcceptDrops(true);
  UpdateState();
  // Run after every child is built, so the rendering setting reaches all of them.
  UseClearType(this);
  AddEscCloser(this);
  // Connected last, once every widget that UpdateState touches exists.
  connect(&FSession, &TDocumentSession::PagesChanged, this, &TOrganizerForm::SessionPagesChanged);
}

TOrganizerForm::~TOrganizerForm() { setAcceptDrops(false); }

void TOrganizerForm::BuildLayout() {
  setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  setFont(UiFont(15));
  resize(916, 700);
  setMinimumSize(916, 500);
  // Centred on the primary screen's free area; without a screen the window keeps its default
  // place.
  if (const QScreen *screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  // A column of four bands: header 72, tiles 188, content, bottom bar 80 pixels high.
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  pnlHeader = NewColourPanel(this, Pal().HeaderBack);
  pnlHeader->setFixedHeight(72);
  strAppTitle = new QLabel(pnlHeader);
  strAppTitle->setGeometry(16, 21, 300, 28);
  strAppTitle->setFont(UiFont(21, true));
  SetLabelColour(strAppTitle, Pal().TitleText);

  // 188 pixels hold two tile rows of height 88 at y 4 and y 96, the second ending at 184.
  pnlTop = NewColourPanel(this, Pal().ContentBack);
  pnlTop->setFixedHeight(188);

  pnlContent = NewColourPanel(this, Pal().ContentBack);
  // The stack holds the empty-list hint and, after BuildGrid, the grid; UpdateState picks the one
  // shown.
  FContentStack = new QStackedLayout(pnlContent);
  pnlEmpty = NewColourPanel(pnlContent, Pal().ContentBack);
  strEmptyDrag = new QLabel(pnlEmpty);
  strEmptyDrag->setFont(UiFont(19));
  strEmptyDrag->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  SetLabelColour(strEmptyDrag, Pal().HintText);
  // Filtered only for its resize, which re-places the drag hint.
  pnlEmpty->installEventFilter(this);
  FContentStack->addWidget(pnlEmpty);

  pnlBottom = NewColourPanel(this, Pal().BarBack);
  pnlBottom->setFixedHeight(80);
  txStatus = new QLabel(pnlBottom);
  txStatus->setFont(UiFont(14));
  SetLabelColour(txStatus, Pal().StatusText);
  // Filtered for its resize, which re-places the status text and the back tile.
  pnlBottom->installEventFilter(this);

  column->addWidget(pnlHeader);
  column->addWidget(pnlTop);
  // Stretch 1 gives the content all height left: 700 - 72 - 188 - 80 = 360 pixels at the first
  // size.
  column->addWidget(pnlContent, 1);
  column->addWidget(pnlBottom);
}

// Each tile gets its own panel at fixed bounds. The caption starts empty and UpdateStrings fills
// it from captionId. The click handler ignores the sender and does nothing when action is empty.
// FTiles owns the tile; the parent widget owns the panel.
TTile *TOrganizerForm::AddTile(QWidget *parent, QRect bounds, int captionId, const char *icon,
                               std::function<void()> action) {
  auto *panel = new QWidget(parent);
  panel->setGeometry(bounds);
  TTile *tile = FTiles.Add(panel, QString(), [action](QWidget *) {
    if (action) action();
  });
  tile->SetIconName(QString::fromLatin1(icon));
  FTileCaptions.append({tile, captionId});
  return tile;
}

void TOrganizerForm::BuildTiles() {
  // Tiles are 110 wide and 114 apart. Row 0 is at y 4 and row 1 at y 96, so the eighth column at x
  // 802 ends at 912, inside the 916-pixel minimum width.
  const auto top = [](int row, int x) { return QRect(x, row == 0 ? 4 : 96, 110, 88); };
  // Wraps a member function into a callable without arguments that runs it on this window.
  const auto run = [this](void (TOrganizerForm::*action)()) { return [this, action] { (this->*action)(); }; };
  FTileAddPdf = AddTile(pnlTop, top(0, 4), msg::kAddInsertPdf, "ADDPDF", run(&TOrganizerForm::AddPdf));
  FTileAddImages = AddTile(pnlTop, top(0, 118), msg::kAddFullImageS, "PHOTOS", run(&TOrganizerForm::AddImages));
  FTileAddText = AddTile(pnlTop, top(0, 232), msg::kInsertText, "TEXT", run(&TOrganizerForm::DoAddText));
  FTileNumber = AddTile(pnlTop, top(0, 346), msg::kPageNumbers, "LIST", run(&TOrganizerForm::DoNumbering));
  FTileHeader = AddTile(pnlTop, top(0, 460), msg::kHeaderFooter, "HEADER", run(&TOrganizerForm::DoHeaderFooter));
  FTileWatermark = AddTile(pnlTop, top(0, 574), msg::kWatermark, "WATERMARK", run(&TOrganizerForm::DoWatermark));
  FTileSign = AddTile(pnlTop, top(0, 688), msg::kInsertImage, "MODE_ADDIMG", run(&TOrganizerForm::DoStamp));
  FTileSignCert = AddTile(pnlTop, top(0, 802), msg::kInsertCertificateSignature, "CERT", run(&TOrganizerForm::SignWithCertificate));
  FTileRotate = AddTile(pnlTop, top(1, 4), msg::kRotate, "ROTATE", run(&TOrganizerForm::RotateSelected));
  FTileSplit = AddTile(pnlTop, top(1, 118), msg::kSplit, "SPLIT", run(&TOrganizerForm::Split));
  FTileDelete = AddTile(pnlTop, top(1, 232), msg::kDelete, "DEL", run(&TOrganizerForm::DeleteSelected));
  FTileSelectAll = AddTile(pnlTop, top(1, 346), msg::kSelectAll, "SELALL", run(&TOrganizerForm::SelectAll));
  FTileClearSelection = AddTile(pnlTop, top(1, 460), msg::kClearSelection, "SELNONE", run(&TOrganizerForm::ClearSelection));
  // Runs before the bottom tiles are added, so only the 13 tiles on pnlTop get the panel scheme.
  for (int i = 0; i < FTiles.Count(); ++i) FTiles.Items(i)->SetColors(TileColorsPanel());

  FTileSaveSelected =
      AddTile(pnlBottom, QRect(8, 30, 150, 36), msg::kSaveSelected, "SAVEONE", [this] { FSession.SaveAs(true); });
  FTileExportImages = AddTile(pnlBottom, QRect(162, 30, 150, 36), msg::kToImages, "EXPORT", [this] { ExportImages(); });
  // The x of 0 does not last: LayOutBottom keeps this tile 8 pixels from the right edge.
  FTileBack = AddTile(pnlBottom, QRect(0, 24, 260, 48), msg::kBackToViewer, "BACK_W", [this] { close(); });
  FTileBack->SetColors(TileColorsAccent());
  FTileBack->SetCaptionFont(UiFont(17));
  LayOutBottom();
}

void TOrganizerForm::LayOutBottom() {
  const int w = pnlBottom->width();
  // At width 916 the status line is 884 wide; max keeps a narrow bar from giving a negative width.
  txStatus->setGeometry(16, 2, std::max(0, w - 32), 19);
  // Null until BuildTiles, and pnlBottom's resize can reach the filter before that. At width 916
  // the 260-wide tile sits at x 648.
  if (FTileBack) FTileBack->Panel()->move(w - 8 - FTileBack->Panel()->width(), 24);
}

// Only resizes are acted on, and every event still goes on to QDialog.
bool TOrganizerForm::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::Resize) {
    if (watched == pnlBottom) LayOutBottom();
    // The hint spans the full width, 200 pixels below the top of the empty panel.
    if (watched == pnlEmpty) strEmptyDrag->setGeometry(0, 200, pnlEmpty->width(), 40);
  }
  return QDialog::eventFilter(watched, event);
}

void TOrganizerForm::BuildGrid() {
  FGrid = new TPageGrid(pnlContent);
  FGrid->SetPages(&FPages);
  FContentStack->addWidget(FGrid);
  // Selection and order changes in the grid refresh tiles, status line and view.
  connect(FGrid, &TPageGrid::SelectionChanged, this, &TOrganizerForm::UpdateState);
  connect(FGrid, &TPageGrid::OrderChanged, this, &TOrganizerForm::UpdateState);
  connect(FGrid, &TPageGrid::PageDblClick, this, &TOrganizerForm::PageDblClick);
  FGridMenu = new QMenu(this);
  FMiMoveUp = FGridMenu->addAction(QString(), this, &TOrganizerForm::MoveUp);
  FMiMoveDown = FGridMenu->addAction(QString(), this, &TOrganizerForm::MoveDown);
  FGridMenu->addSeparator();
  FMiDelete = FGridMenu->addAction(QString(), this, &TOrganizerForm::DeleteSelected);
  // Only the move items are re-enabled before the menu shows. Delete stays enabled, and
  // DeleteSelected returns on an empty selection.
  connect(FGridMenu, &QMenu::aboutToShow, this, &TOrganizerForm::UpdateMenu);
  FGrid->SetPopupMenu(FGridMenu);
}

void TOrganizerForm::UpdateStrings() {
  setWindowTitle(MsgText(msg::kBatchPageEditing));
  strAppTitle->setText(MsgText(msg::kBatchPageEditing));
  strEmptyDrag->setText(MsgText(msg::kDragDropPdfHere));
  // Every tile made by AddTile takes its caption from its stored message id.
  for (const auto &[tile, id] : FTileCaptions) tile->SetCaption(MsgText(id));
  FTileSign->SetHint(MsgText(msg::kInsertsImageIntoDocument));
  FTileSignCert->SetHint(MsgText(msg::kACertificateSignatureProves));
  FMiMoveUp->setText(MsgText(msg::kMovePageUp));
  FMiMoveDown->setText(MsgText(msg::kMovePageDown));
  FMiDelete->setText(MsgText(msg::kDelete));
  // Ends with UpdateState because the status line is built from messages too.
  UpdateState();
}

TTile *TOrganizerForm::TileByCaptionId(int id) const {
  // The first tile with that caption message; null when none has it.
  for (const auto &[tile, captionId] : FTileCaptions)
    if (captionId == id) return tile;
  return nullptr;
}

// ---- State -------------------------------------------------------------------------

QString TOrganizerForm::StatusText() const {
  const int count = FPages.Count();
  if (count == 0) return MsgText(msg::kNoDocument);
  const QStringList sources = FPages.SourceFiles();
  // The document file name is preferred; without one, the first source file is used, and value(0)
  // yields an empty string when there are no sources.
  QString name = QFileInfo(FPages.DocFile().isEmpty() ? sources.value(0) : FPages.DocFile()).fileName();
  const int more = static_cast<int>(sources.size()) - 1;
  // One to four further files use kNMore, five or more use kNMoreMany. With a.pdf first and two
  // more files, the name part is kNMore formatted with a.pdf and 2.
  if (more >= 1) name = Format(MsgText(more <= 4 ? msg::kNMore : msg::kNMoreMany), {name, more});
  QStringList parts{name, Format(MsgCounted(msg::kNPage, count), {count})};
  if (const int selected = FPages.SelectedCount(); selected > 0) parts << Format(MsgText(msg::kNSelected), {selected});
  parts << MsgText(msg::kDoubleClickPageTo);
  // For example: name, page count, "2 selected" when two are selected, then the double-click hint,
  // joined by middle dots.
  return parts.join(QStringLiteral(" · "));
}

void TOrganizerForm::UpdateState() {
  FSession.NotePagesChanged();
  const int count = FPages.Count(), selected = FPages.SelectedCount();
  // An empty list shows the drop hint instead of the grid.
  FContentStack->setCurrentWidget(count > 0 ? static_cast<QWidget *>(FGrid) : pnlEmpty);
  // With one page and none selected, Select all, export, certificate signing and the content tiles
  // are enabled. Split stays off because it needs two pages, and these four stay off because they
  // need a selection.
  for (TTile *tile : {FTileRotate, FTileDelete, FTileClearSelection, FTileSaveSelected})
    tile->SetEnabled(selected > 0);
  FTileSelectAll->SetEnabled(count > 0);
  FTileExportImages->SetEnabled(count > 0);
  FTileSplit->SetEnabled(count >= 2);
  FTileSignCert->SetEnabled(count > 0);
  for (TTile *tile : {FTileAddText, FTileNumber, FTileHeader, FTileWatermark, FTileSign})
    tile->SetEnabled(count > 0);
  txStatus->setText(StatusText());
  FGrid->RefreshView();
}

// ---- Undo of page operations ----------------------------------------------------------

void TOrganizerForm::Undo() { FSession.Undo(); }

// The session changed the pages (a content command, an undo, an opened or
// saved file): thumbnails of rewritten or other files are stale.
void TOrganizerForm::SessionPagesChanged(bool newFiles) {
  // Without new files the cached thumbnails are kept.
  if (newFiles) FGrid->ClearCache();
  UpdateState();
}

void TOrganizerForm::keyPressEvent(QKeyEvent *event) {
  // Matches the platform's undo shortcut, not one fixed key.
  if (event->matches(QKeySequence::Undo)) {
    Undo();
    return;
  }
  // Only a bare Delete deletes; with modifiers the key goes on to QDialog like every other key,
  // including Esc.
  if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
    DeleteSelected();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TOrganizerForm::UpdateMenu() {
  FMiMoveUp->setEnabled(CanMoveUp());
  FMiMoveDown->setEnabled(CanMoveDown());
}

// ---- Opening -------------------------------------------------------------------------

void TOrganizerForm::DropFiles(const QStringList &files) {
  QStringList pdfs;
  // Names that IsPdfFileName rejects are dropped silently; with none left nothing is opened.
  for (const QString &file : files)
    if (IsPdfFileName(file)) pdfs << file;
  if (!pdfs.isEmpty()) FSession.OpenFiles(pdfs, false);
}

void TOrganizerForm::dragEnterEvent(QDragEnterEvent *event) {
  // Any drag carrying URLs is accepted here; the drop filters them.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TOrganizerForm::dropEvent(QDropEvent *event) {
  QStringList files;
  // URLs that are not local files are skipped.
  for (const QUrl &url : event->mimeData()->urls())
    if (url.isLocalFile()) files << url.toLocalFile();
  event->acceptProposedAction();
  DropFiles(files);
}

// ---- Tile and menu actions ---------------------------------------------------------------

void TOrganizerForm::AddPdf() {
  // An unset AskOpen route counts as a cancelled choice.
  const QStringList files = FSession.AskOpen ? FSession.AskOpen(MsgText(msg::kAddPdf), MsgText(msg::kPdfDocumentsPdfPdf)) : QStringList();
  if (files.isEmpty()) return;
  // Only the first chosen file is noted.
  FSession.NoteUsedFile(files.first(), false);
  const int count = FPages.Count();
  // An empty list opens the files directly, with no position question.
  if (count == 0) {
    FSession.OpenFiles(files, false);
    return;
  }
  // The default is 1-based: just after the first selected page, else after the last. With 10 pages
  // and index 3 first selected it is 5; with none selected it is 11.
  int position = count + 1;
  for (int i = 0; i < count; ++i)
    if (FPages.Items(i).Selected) {
      position = i + 2;
      break;
    }
  // The dialog writes the chosen number back into position; a cancel aborts.
  if (!AskInsertPosition(count, position, position)) return;
  // Clamped to 1 ... count + 1 and made 0-based: 11 of 10 pages becomes index 10, after the last
  // page.
  FSession.OpenFiles(files, false, std::clamp(position, 1, count + 1) - 1);
}

void TOrganizerForm::AddImages() {
  const QStringList images = FSession.AskOpen ? FSession.AskOpen(MsgText(msg::kAddImages), MsgText(msg::kImagesJpgPngBmp)) : QStringList();
  if (images.isEmpty()) return;
  FSession.NoteUsedFile(images.first(), false);
  try {
    // All images become one temporary PDF, which is then opened like an added file.
    const QString pdf = FSession.ImagesToTempPdf(images);
    // The list is marked edited only when the open reports more than zero.
    if (FSession.OpenFiles({pdf}, false) > 0) FPages.SetEdited(true);
  } catch (const EKorvaneError &e) {
    OrgShowMsg(e.Message(), mtError);
  }
}

void TOrganizerForm::RotateSelected() {
  FPages.RotateSelected(90);
  UpdateState();
}

void TOrganizerForm::DeleteSelected() {
  const int selected = FPages.SelectedCount();
  if (selected == 0) return;
  // Five or fewer selected pages go without asking. For more, any answer but Yes, including
  // closing the box, keeps them.
  if (selected > 5 && OrgShowMsg(Format(MsgText(msg::kAreSureWantToDeleteN), {selected}), mtConfirmation, mbYes | mbNo) != mrYes) return;
  FPages.DeleteSelected();
  UpdateState();
}

void TOrganizerForm::SelectAll() {
  FPages.SelectAll();
  UpdateState();
}

void TOrganizerForm::ClearSelection() {
  FPages.ClearSelection();
  UpdateState();
}

bool TOrganizerForm::CanMoveUp() const {
  // True when some selected page has an unselected page just above it; a selected block at the top
  // cannot move up.
  for (int i = 1; i < FPages.Count(); ++i)
    if (FPages.Items(i).Selected && !FPages.Items(i - 1).Selected) return true;
  return false;
}

bool TOrganizerForm::CanMoveDown() const {
  for (int i = 0; i + 1 < FPages.Count(); ++i)
    if (FPages.Items(i).Selected && !FPages.Items(i + 1).Selected) return true;
  return false;
}

void TOrganizerForm::MoveUp() {
  // The forward scan moves a selected block up together. With 2 and 3 selected and 1 not, page 2
  // goes to 1, then page 3 sees the unselected page now at 2 and goes there.
  for (int i = 1; i < FPages.Count(); ++i)
    if (FPages.Items(i).Selected && !FPages.Items(i - 1).Selected) FPages.Move(i, i - 1);
  UpdateState();
}

void TOrganizerForm::MoveDown() {
  // The backward scan moves a selected block down together, for the same reason as in MoveUp.
  for (int i = FPages.Count() - 2; i >= 0; --i)
    if (FPages.Items(i).Selected && !FPages.Items(i + 1).Selected) FPages.Move(i, i + 1);
  UpdateState();
}

// AskFolder is passed on, so a replaced folder route also serves export and split.
void TOrganizerForm::ExportImages() { ExportListToImages(this, FPages, AskFolder); }

void TOrganizerForm::Split() { SplitList(this, FPages, AskFolder); }

void TOrganizerForm::PageDblClick() {
  // The first selected page is shown, else page 0; a missing viewer only means the window closes.
  if (FPages.Count() == 0) return;
  int index = 0;
  for (int i = 0; i < FPages.Count(); ++i)
    if (FPages.Items(i).Selected) {
      index = i;
      break;
    }
  if (FViewer) FViewer->GoToPage(index);
  close();
}

// ---- The viewer ---------------------------------------------------------------------------------

void TOrganizerForm::ShowOrganizer() {
  FSession.StartUndoSession();  // what the viewer changed is its own undo
  UpdateState();
  // Modal: returns once the organizer is closed.
  exec();
}

void TOrganizerForm::AttachViewer(TOrganizerViewer *viewer) {
  FViewer = viewer;
  // The viewer gets a callback that reopens this window over it with a fresh undo session.
  if (FViewer) FViewer->AttachSession(&FSession, [this] { ShowOrganizer(); });
}

// ---- Signing -------------------------------------------------------------------------------------

// The signed file is the document now, shown by the viewer under this window.
void TOrganizerForm::SignWithCertificate() {
  // Closes only when the signing wrote a file and the window is showing.
  if (FSession.Sign().Written() && isVisible()) close();
}
