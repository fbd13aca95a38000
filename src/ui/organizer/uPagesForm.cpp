/*
 * Implements the organizer dialog around one page list, FPages: the window of tiles and grid,
 * opening PDF and image files into the list, page commands, undo, saving, protecting, printing and
 * the handlers a viewer calls. Every dialog and file prompt runs through a std::function member
 * set in the constructor, so it can be assigned something else. UpdateState is the common end of
 * commands: it records an undo step through NotePagesChanged, switches between the empty panel and
 * the grid, enables tiles and refreshes the status line. Intermediate files go into the
 * application temporary folder, which the destructor removes. Saving either copies a source that
 * keeps signatures or assembles the list anew.
 */
#include "uPagesForm.h"

#include "uErrors.h"
#include "uExportForm.h"
#include "uFileDialogs.h"
#include "uInsertPosForm.h"
#include "uWaitCursor.h"
#include "uFormat.h"
#include "uLang.h"
#include "uLog.h"
#include "uOrganizerMsg.h"
#include "uPageGrid.h"
#include "uPdfImages.h"
#include "uPdfium.h"
#include "uPrintForm.h"
#include "uQpdf.h"
#include "uSplitForm.h"
#include "uSignForm.h"
#include "uStartup.h"
#include "uTempName.h"
#include "uWaitCursor.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QSaveFile>
#include <QScreen>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kMsgNoPages = msg::kNoPages;  // "Dokument %s nemá žádné stránky."

// Whether a file is one of the program's own intermediate files.
bool IsInTempFolder(const QString &path) {
  // The trailing slash keeps a sibling folder whose name only begins like the temp folder from
  // matching; an error while finding the temp folder counts as outside.
  try {
    return QFileInfo(path).absoluteFilePath().startsWith(AppTempDir() + u'/');
  } catch (const EKorvaneError &) {
    return false;
  }
}

// Copies source over target: written whole beside the target, then renamed.
void CopyFileOver(const QString &source, const QString &target) {
  const auto fail = [&target] { return EFileError(Format(QStringLiteral("Soubor %s nelze zapsat."), {target})); };
  QFile in(source);
  // QSaveFile replaces the target only on commit, so a failure or an exception before it leaves
  // the old target whole.
  QSaveFile out(target);
  if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) throw fail();
  while (!in.atEnd()) {
    // Copies in 1 MiB chunks; an empty read before the end of the file counts as a failure.
    const QByteArray chunk = in.read(1 << 20);
    if (chunk.isEmpty() || out.write(chunk) != chunk.size()) throw fail();
  }
  if (!out.commit()) throw fail();
}

}  // namespace

// ---- Creation --------------------------------------------------------------------

TPagesForm::TPagesForm(QWidget *parent) : QDialog(parent) {
  AskOpen = [this](const QString &title, const QString &filter) {
    return AskOpenFiles(this, title, filter, OpenFolder());
  };
  AskSave = [this](const QString &title, const QString &proposed) {
    return AskSaveFile(this, title, MsgText(msg::kPdfDocumentsPdfPdf), proposed);
  };
  AskInsertPosition = [this](int pageCount, int defaultPosition, int &position) {
    return ::AskInsertPosition(this, pageCount, defaultPosition, position);
  };
  Opener = [this](QString &path, TPdfProtection &protection) {
    const auto prompt = [this](const QString &fileName, const QString &error, QString &password) {
      return AskPassword(this, fileName, error, password);
    };
    return OpenWithPassword(path, prompt, &protection);
  };
  AskSecurity = [this](TSecurityChoice &choice) { return ::AskSecurity(this, choice); };
  AskPrint = [this](int currentPage, TPrintOptions &options, QString &printer) {
    return ShowPrintDialog(this, FPages, currentPage, options, printer);
  };
  AskFolder = [this](const QString &caption, const QString &startFolder) {
    return PickFolder(this, caption, startFolder);
  };
  AskSignature = [this](bool showPlacement, bool pagesSelected, TSignChoice &choice) {
    return ChooseSignature(this, showPlacement, pagesSelected, choice);
  };
  CheckSigned = [this](const QStringList &files) { return CheckAlreadySigned(this, files); };
  // Shown through ShowMsg, not OrgShowMsg, so the organizer's message hook does not answer it.
  AskDownload = [](const QString &version) {
    return ShowMsg(Format(MsgText(msg::kANewerVersionProgram), {version}), mtConfirmation, mbYes | mbNo) == mrYes;
  };
  InitContentRoutes();

  // The order matters: UpdateStrings captions the tiles and menu items and ends in UpdateState,
  // which enables tiles and refreshes the grid, so the layout, grid and tiles must exist first.
  BuildLayout();
  FSettings.Load();
  BuildGrid();
  BuildTiles();
  UpdateStrings();
  setAcceptDrops(true);
  UpdateState();
  UseClearType(this);
  AddEscCloser(this);
}

void TPagesForm::StartUpdateCheck() { StartUpdateCheck({FSettings.UpdateUrl()}); }

void TPagesForm::StartUpdateCheck(const TUpdateRequest &request) {
  if (!FSettings.CheckForUpdates()) return;  // the user asked us not to call the maker's site
  FUpdate.CheckAsync(request);
  // The poll timer is created once and reused by later checks; every 1.5 s it asks the checker
  // whether a result came.
  if (!FServerTimer) {
    FServerTimer = new QTimer(this);
    FServerTimer->setInterval(1500);
    connect(FServerTimer, &QTimer::timeout, this, &TPagesForm::ServerTimerTick);
  }
  FServerTimer->start();
}

void TPagesForm::ServerTimerTick() {
  // Finished is read before Ready, so a result stored in between is still taken.
  const bool finished = FUpdate.Finished();
  TServerInfo info;
  const bool ready = FUpdate.Ready(info);
  // Neither a result nor a finished check yet: polling goes on.
  if (!ready && !finished) return;
  FServerTimer->stop();
  // The setting is read again, so turning checks off while one runs suppresses the question.
  if (ready && info.HasNewer && FSettings.CheckForUpdates() && AskDownload(info.Version))
    TUpdateChecker::OpenDownloadPage();
}

TPagesForm::~TPagesForm() {
  setAcceptDrops(false);
  // Passwords held by the list are wiped before the temporary folder is removed.
  FPages.WipeProtection();
  // Every intermediate file of the run lives in the process temporary
  // folder, whoever wrote it; it goes with the organizer.
  RemoveAppTempDir();
}

void TPagesForm::BuildLayout() {
  setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  setFont(UiFont(15));
  resize(916, 700);
  setMinimumSize(916, 500);
  // Centres the window on the primary screen's free area.
  if (const QScreen *screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  pnlHeader = NewColourPanel(this, Pal().HeaderBack);
  pnlHeader->setFixedHeight(72);
  strAppTitle = new QLabel(pnlHeader);
  strAppTitle->setGeometry(16, 21, 300, 28);
  strAppTitle->setFont(UiFont(21, true));
  SetLabelColour(strAppTitle, Pal().TitleText);

  pnlTop = NewColourPanel(this, Pal().ContentBack);
  pnlTop->setFixedHeight(188);

  pnlContent = NewColourPanel(this, Pal().ContentBack);
  // The stack holds the empty panel and, after BuildGrid, the grid; UpdateState chooses between
  // them.
  FContentStack = new QStackedLayout(pnlContent);
  pnlEmpty = NewColourPanel(pnlContent, Pal().ContentBack);
  strEmptyDrag = new QLabel(pnlEmpty);
  strEmptyDrag->setFont(UiFont(19));
  strEmptyDrag->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  SetLabelColour(strEmptyDrag, Pal().HintText);
  // Resize events of this panel and of the bottom one come through eventFilter, which places their
  // children by hand.
  pnlEmpty->installEventFilter(this);
  FContentStack->addWidget(pnlEmpty);

  pnlBottom = NewColourPanel(this, Pal().BarBack);
  pnlBottom->setFixedHeight(80);
  txStatus = new QLabel(pnlBottom);
  txStatus->setFont(UiFont(14));
  SetLabelColour(txStatus, Pal().StatusText);
  pnlBottom->installEventFilter(this);

  column->addWidget(pnlHeader);
  column->addWidget(pnlTop);
  column->addWidget(pnlContent, 1);
  column->addWidget(pnlBottom);
}

TTile *TPagesForm::AddTile(QWidget *parent, QRect bounds, int captionId, const char *icon,
                           std::function<void()> action) {
  // The caption is left empty here; UpdateStrings fills it from captionId, so a language change
  // recaptions every tile. A null action makes the tile do nothing.
  auto *panel = new QWidget(parent);
  panel->setGeometry(bounds);
  TTile *tile = FTiles.Add(panel, QString(), [action](QWidget *) {
    if (action) action();
  });
  tile->SetIconName(QString::fromLatin1(icon));
  FTileCaptions.append({tile, captionId});
  return tile;
}

void TPagesForm::BuildTiles() {
  // Two rows of 110x88 tiles at y 4 and 96; the calls below step them 114 pixels apart.
  const auto top = [](int row, int x) { return QRect(x, row == 0 ? 4 : 96, 110, 88); };
  // Turns a member function pointer into a callable without arguments bound to this.
  const auto run = [this](void (TPagesForm::*action)()) { return [this, action] { (this->*action)(); }; };
  FTileAddPdf = AddTile(pnlTop, top(0, 4), 14, "ADDPDF", run(&TPagesForm::AddPdf));
  FTileAddImages = AddTile(pnlTop, top(0, 118), 15, "PHOTOS", run(&TPagesForm::AddImages));
  FTileAddText = AddTile(pnlTop, top(0, 232), 175, "TEXT", run(&TPagesForm::DoAddText));
  FTileNumber = AddTile(pnlTop, top(0, 346), 478, "LIST", run(&TPagesForm::DoNumbering));
  FTileHeader = AddTile(pnlTop, top(0, 460), 490, "HEADER", run(&TPagesForm::DoHeaderFooter));
  FTileWatermark = AddTile(pnlTop, top(0, 574), 506, "WATERMARK", run(&TPagesForm::DoWatermark));
  FTileSign = AddTile(pnlTop, top(0, 688), 285, "MODE_ADDIMG", run(&TPagesForm::DoStamp));
  FTileSignCert = AddTile(pnlTop, top(0, 802), 238, "CERT", run(&TPagesForm::SignWithCertificate));
  FTileRotate = AddTile(pnlTop, top(1, 4), 16, "ROTATE", run(&TPagesForm::RotateSelected));
  FTileSplit = AddTile(pnlTop, top(1, 118), 462, "SPLIT", run(&TPagesForm::Split));
  FTileDelete = AddTile(pnlTop, top(1, 232), 17, "DEL", run(&TPagesForm::DeleteSelected));
  FTileSelectAll = AddTile(pnlTop, top(1, 346), 20, "SELALL", run(&TPagesForm::SelectAll));
  FTileClearSelection = AddTile(pnlTop, top(1, 460), 21, "SELNONE", run(&TPagesForm::ClearSelection));
  // Only the top panel's tiles exist at this point; the bottom tiles are added after this loop and
  // are not recoloured by it.
  for (int i = 0; i < FTiles.Count(); ++i) FTiles.Items(i)->SetColors(TileColorsPanel());

  FTileSaveSelected = AddTile(pnlBottom, QRect(8, 30, 150, 36), 24, "SAVEONE", [this] { SaveAs(true); });
  FTileExportImages = AddTile(pnlBottom, QRect(162, 30, 150, 36), 27, "EXPORT", [this] { ExportImages(); });
  // The x given here is replaced by LayOutBottom, which aligns the tile to the right.
  FTileBack = AddTile(pnlBottom, QRect(0, 24, 260, 48), 5, "BACK_W", [this] { close(); });
  FTileBack->SetColors(TileColorsAccent());
  FTileBack->SetCaptionFont(UiFont(17));
  LayOutBottom();
}

// Keeps the back tile 8 pixels from the right edge: with a 916-pixel panel and the 260-pixel tile
// it lands at x 648.
void TPagesForm::LayOutBottom() {
  const int w = pnlBottom->width();
  txStatus->setGeometry(16, 2, std::max(0, w - 32), 19);
  if (FTileBack) FTileBack->Panel()->move(w - 8 - FTileBack->Panel()->width(), 24);
}

bool TPagesForm::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::Resize) {
    if (watched == pnlBottom) LayOutBottom();
    if (watched == pnlEmpty) strEmptyDrag->setGeometry(0, 200, pnlEmpty->width(), 40);
  }
  return QDialog::eventFilter(watched, event);
}

void TPagesForm::BuildGrid() {
  FGrid = new TPageGrid(pnlContent);
  FGrid->SetPages(&FPages);
  FContentStack->addWidget(FGrid);
  // Both list-changing signals lead to UpdateState, so a reorder by dragging is recorded as an
  // undo step too.
  connect(FGrid, &TPageGrid::SelectionChanged, this, &TPagesForm::UpdateState);
  connect(FGrid, &TPageGrid::OrderChanged, this, &TPagesForm::UpdateState);
  connect(FGrid, &TPageGrid::PageDblClick, this, &TPagesForm::PageDblClick);
  FGridMenu = new QMenu(this);
  FMiMoveUp = FGridMenu->addAction(QString(), this, &TPagesForm::MoveUp);
  FMiMoveDown = FGridMenu->addAction(QString(), this, &TPagesForm::MoveDown);
  FGridMenu->addSeparator();
  FMiDelete = FGridMenu->addAction(QString(), this, &TPagesForm::DeleteSelected);
  // The move items are enabled from the selection just before the menu shows.
  connect(FGridMenu, &QMenu::aboutToShow, this, &TPagesForm::UpdateMenu);
  FGrid->SetPopupMenu(FGridMenu);
}

void TPagesForm::UpdateStrings() {
  setWindowTitle(MsgText(msg::kBatchPageEditing));
  strAppTitle->setText(MsgText(msg::kBatchPageEditing));
  strEmptyDrag->setText(MsgText(msg::kDragDropPdfHere));
  for (const auto &[tile, id] : FTileCaptions) tile->SetCaption(MsgText(id));
  FTileSign->SetHint(MsgText(msg::kInsertsImageIntoDocument));
  FTileSignCert->SetHint(MsgText(msg::kACertificateSignatureProves));
  FMiMoveUp->setText(MsgText(msg::kMovePageUp));
  FMiMoveDown->setText(MsgText(msg::kMovePageDown));
  FMiDelete->setText(MsgText(msg::kDelete));
  UpdateState();
}

TTile *TPagesForm::TileByCaptionId(int id) const {
  for (const auto &[tile, captionId] : FTileCaptions)
    if (captionId == id) return tile;
  return nullptr;
}

// ---- State -------------------------------------------------------------------------

QString TPagesForm::StatusText() const {
  const int count = FPages.Count();
  if (count == 0) return MsgText(msg::kNoDocument);
  const QStringList sources = FPages.SourceFiles();
  // The document file when set, otherwise the first source file.
  QString name = QFileInfo(FPages.DocFile().isEmpty() ? sources.value(0) : FPages.DocFile()).fileName();
  const int more = static_cast<int>(sources.size()) - 1;
  // Further source files switch to a counted message: three sources give more = 2 and message 40,
  // six give 5 and message 41, each formatted with the name and the number.
  if (more >= 1) name = Format(MsgText(more <= 4 ? 40 : 41), {name, more});
  QStringList parts{name, Format(MsgCounted(msg::kNPage, count), {count})};
  if (const int selected = FPages.SelectedCount(); selected > 0) parts << Format(MsgText(msg::kNSelected), {selected});
  parts << MsgText(msg::kDoubleClickPageTo);
  return parts.join(QStringLiteral(" · "));
}

void TPagesForm::UpdateState() {
  // Called first, so any command that changed the list records its undo step simply by updating
  // the view.
  NotePagesChanged();
  const int count = FPages.Count(), selected = FPages.SelectedCount();
  FContentStack->setCurrentWidget(count > 0 ? static_cast<QWidget *>(FGrid) : pnlEmpty);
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

namespace {

// At most 20 steps are kept; the oldest drops off first.
constexpr int kPageUndoLimit = 20;

// The same pages in the same order and rotation; the selection does not count.
bool SamePages(const TPageSnapshot &a, const TPageSnapshot &b) {
  return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(), [](const TPageRef &x, const TPageRef &y) {
    return x.SourceIndex == y.SourceIndex && x.Rotation == y.Rotation && x.SourceFile == y.SourceFile;
  });
}

}  // namespace

// FUndoBase holds the state left by the previous call; when the pages differ, that state becomes
// the newest step. Rotating a page pushes the list as it was before the rotation and makes the
// rotated list the new base.
void TPagesForm::NotePagesChanged() {
  TUndoStep now{FPages.Snapshot(), FPages.Edited()};
  if (!SamePages(now.Pages, FUndoBase.Pages)) {
    FUndo.append(std::move(FUndoBase));
    if (FUndo.size() > kPageUndoLimit) FUndo.removeFirst();
  }
  // Also without a change of pages: an undo brings back the selection and
  // the edited state as they were just before the change it takes back.
  FUndoBase = std::move(now);
}

// Empties the history and takes the current list as the base, so the next change becomes the first
// step.
void TPagesForm::StartUndoSession() {
  FUndo.clear();
  FUndoBase = {FPages.Snapshot(), FPages.Edited()};
}

// Restores the newest step and makes it the base, so the NotePagesChanged in UpdateState sees no
// change and does not push the state just left; an undone step cannot be redone.
void TPagesForm::Undo() {
  if (FUndo.isEmpty()) return;
  const QStringList sourcesBefore = FPages.SourceFiles();
  TUndoStep step = FUndo.takeLast();
  FPages.Restore(step.Pages);
  FPages.SetEdited(step.Edited);
  FUndoBase = std::move(step);
  // A content command replaced the pages by those of a new file.
  if (FPages.SourceFiles() != sourcesBefore) FGrid->ClearCache();
  UpdateState();
}

void TPagesForm::keyPressEvent(QKeyEvent *event) {
  if (event->matches(QKeySequence::Undo)) {
    Undo();
    return;
  }
  // Delete acts only without modifiers; Shift+Delete and the like go on to the dialog.
  if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
    DeleteSelected();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TPagesForm::UpdateMenu() {
  FMiMoveUp->setEnabled(CanMoveUp());
  FMiMoveDown->setEnabled(CanMoveDown());
}

// A failed settings write is logged and swallowed, so it never stops the command that led to it.
void TPagesForm::SaveSettings() {
  try {
    FSettings.Save();
  } catch (const EKorvaneError &e) {
    LogError(QStringLiteral("TPagesForm.SaveSettings"), &e);
  }
}

// ---- Opening -------------------------------------------------------------------------

int TPagesForm::OpenFiles(const QStringList &files, bool replace, int insertAt) {
  // Returns how many files were opened; insertAt is a 0-based list position, a negative value
  // meaning append.
  struct TOpened {
    QString Requested, Path;
    int PageCount = 0;
    bool Signed = false;
    TPdfProtection Protection;
  };
  // Everything is opened first: when nothing opens (a damaged file, a
  // cancelled password), the document shown stays as it was.
  QList<TOpened> opened;
  for (const QString &requested : files) {
    LogFmt(QStringLiteral("OTEVRENI: %s"), {requested});
    TOpened file{requested, requested, 0, false, {}};
    try {
      // Opener may change Path to the file actually read, while Requested keeps what the user
      // named; a null result is a cancelled password prompt.
      std::unique_ptr<TPdfDocument> doc = Opener(file.Path, file.Protection);
      if (!doc) continue;  // the password prompt was cancelled
      file.PageCount = doc->PageCount();
      if (file.PageCount == 0) {
        // Nothing to show: said instead of an empty view.
        OrgShowMsg(Format(MsgText(kMsgNoPages), {QFileInfo(requested).fileName()}), mtError);
        continue;
      }
      file.Signed = doc->SignatureCount() > 0;
      opened.append(file);
      // Recent files get the name the user asked for, not the path that was read.
      FSettings.AddRecentFile(requested);
    } catch (const EKorvaneError &e) {
      OrgShowMsg(e.Message(), mtError);
    }
  }
  if (!opened.isEmpty()) {
    if (replace) {
      FPages.Clear();
      FPages.SetDocFile(QString());
      FPages.SetProposedFile(QString());
      FPages.SetEdited(false);
      FGrid->ClearCache();
      FPages.WipeProtection();
      FSigned = false;
      FUndo.clear();  // another document: the steps of the last one do not apply
    }
    // The first file opened into an empty list becomes the origin DocumentName falls back on.
    if (FPages.Count() == 0) FOriginFile = opened[0].Requested;
    for (TOpened &file : opened) {
      if (insertAt < 0) {
        FPages.AddPages(file.Path, file.PageCount);
      } else {
        FPages.InsertPages(insertAt, file.Path, file.PageCount);
        // Each following file goes right after the previous one: files of 3 and 2 pages at
        // position 4 take 4..6 and 7..8.
        insertAt += file.PageCount;
      }
      FSigned = FSigned || file.Signed;
      // Pages of a protected file keep its protection when saved.
      if (!FPages.Protection().Encrypted() && file.Protection.Encrypted()) FPages.SetProtection(file.Protection);
      file.Protection.Wipe();
    }
    // One file opened alone is the document, also when it is read from a
    // decrypted copy: saving writes it (protected again) over the original.
    if (replace && files.size() == 1) FPages.SetDocFile(opened[0].Requested);
    // Pages added to an existing list leave it without a document file, so Save does nothing and
    // only Save As writes; several files opened with replace have none either.
    if (!replace) FPages.SetDocFile(QString());
    if (replace) StartUndoSession();  // another document
  }
  // Also runs when nothing opened; the pages are then unchanged and no undo step is recorded.
  UpdateState();
  SaveSettings();
  return static_cast<int>(opened.size());
}

void TPagesForm::DropFiles(const QStringList &files) {
  QStringList pdfs;
  for (const QString &file : files)
    if (IsPdfFileName(file)) pdfs << file;
  // Dropped PDFs are always added, never replace the document; other files are ignored.
  if (!pdfs.isEmpty()) OpenFiles(pdfs, false);
}

void TPagesForm::dragEnterEvent(QDragEnterEvent *event) {
  // Any drag carrying URLs is accepted here; dropEvent and DropFiles filter them.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TPagesForm::dropEvent(QDropEvent *event) {
  QStringList files;
  for (const QUrl &url : event->mimeData()->urls())
    if (url.isLocalFile()) files << url.toLocalFile();
  event->acceptProposedAction();
  DropFiles(files);
}

void TPagesForm::ProcessCommandLine(const TCommandLine &cmd) {
  if (!cmd.PdfFiles.isEmpty()) OpenFiles(cmd.PdfFiles, true);
  if (cmd.ImageFiles.isEmpty()) return;
  try {
    const QString pdf = ImagesToTempPdf(cmd.ImageFiles);
    // Opened with replace, so images on the command line replace any PDFs opened just before.
    if (OpenFiles({pdf}, true) == 0) return;
    // A PDF made from images has no document file, only a proposed name beside the first image,
    // which SaveAs offers and DocumentName reports.
    FPages.SetDocFile(QString());
    FPages.SetProposedFile(QFileInfo(cmd.ImageFiles.first()).absolutePath() + u'/' + MsgText(msg::kUntitled) +
                           QStringLiteral(".pdf"));
    UpdateState();
  } catch (const EKorvaneError &e) {
    OrgShowMsg(e.Message(), mtError);
  }
}

QString TPagesForm::ImagesToTempPdf(const QStringList &images) {
  const QString target = NewTempFileName(QStringLiteral("obrazky-%d.pdf"));
  // The wait cursor lasts until the return, covering the conversion.
  TWaitCursor wait;
  ImagesToPdf(images, target);
  return target;
}

bool TPagesForm::OpenRequest(const QString &path) {
  // A given path opens directly; otherwise the user picks files and the folder of the first pick
  // is remembered. True when at least one file opened.
  if (!path.isEmpty()) return OpenFiles({path}, true) > 0;
  const QStringList files = AskOpen(MsgText(msg::kOpenPdf), MsgText(msg::kPdfDocumentsPdfPdf));
  if (files.isEmpty()) return false;
  NoteUsedFile(files.first(), false);
  return OpenFiles(files, true) > 0;
}

QString TPagesForm::OpenFolder() const {
  const QString name = DocumentName();
  const QString folder = name.isEmpty() ? QString() : QFileInfo(name).absolutePath();
  // The document's folder is preferred unless the document is an intermediate file in the temp
  // folder; otherwise the last folder used.
  if (!folder.isEmpty() && QFileInfo(folder).isDir() && !IsInTempFolder(name)) return folder;
  return FSettings.LastFolder();
}

void TPagesForm::NoteUsedFile(const QString &file, bool recent) {
  FSettings.SetLastFolder(QFileInfo(file).absolutePath());
  try {
    if (recent) FSettings.AddRecentFile(file);
  } catch (const EKorvaneError &e) {
    LogError(QStringLiteral("TPagesForm.NoteUsedFile"), &e);
  }
  // Saved even when adding a recent file failed.
  SaveSettings();
}

// ---- Tile and menu actions ---------------------------------------------------------------

void TPagesForm::AddPdf() {
  const QStringList files = AskOpen(MsgText(msg::kAddPdf), MsgText(msg::kPdfDocumentsPdfPdf));
  if (files.isEmpty()) return;
  NoteUsedFile(files.first(), false);
  const int count = FPages.Count();
  // An empty list needs no position: the files are simply added.
  if (count == 0) {
    OpenFiles(files, false);
    return;
  }
  // The proposal is 1-based, right after the first selected page, else after the last page: 10
  // pages with index 3 first selected propose 5, which is clamped to 1..11 and becomes insertAt 4.
  int position = count + 1;
  for (int i = 0; i < count; ++i)
    if (FPages.Items(i).Selected) {
      position = i + 2;
      break;
    }
  if (!AskInsertPosition(count, position, position)) return;
  OpenFiles(files, false, std::clamp(position, 1, count + 1) - 1);
}

void TPagesForm::AddImages() {
  const QStringList images = AskOpen(MsgText(msg::kAddImages), MsgText(msg::kImagesJpgPngBmp));
  if (images.isEmpty()) return;
  NoteUsedFile(images.first(), false);
  try {
    const QString pdf = ImagesToTempPdf(images);
    if (OpenFiles({pdf}, false) > 0) FPages.SetEdited(true);
  } catch (const EKorvaneError &e) {
    OrgShowMsg(e.Message(), mtError);
  }
}

// Each call turns the selected pages by a further 90 degrees; the grid renders them anew under new
// cache keys.
void TPagesForm::RotateSelected() {
  FPages.RotateSelected(90);
  UpdateState();
}

void TPagesForm::DeleteSelected() {
  const int selected = FPages.SelectedCount();
  if (selected == 0) return;
  // More than five pages ask first; five or fewer are deleted without a question.
  if (selected > 5 && OrgShowMsg(Format(MsgText(msg::kAreSureWantToDeleteN), {selected}), mtConfirmation, mbYes | mbNo) != mrYes) return;
  FPages.DeleteSelected();
  UpdateState();
}

void TPagesForm::SelectAll() {
  FPages.SelectAll();
  UpdateState();
}

void TPagesForm::ClearSelection() {
  FPages.ClearSelection();
  UpdateState();
}

// True when some selected page has an unselected page before it, the only case in which MoveUp
// changes anything.
bool TPagesForm::CanMoveUp() const {
  for (int i = 1; i < FPages.Count(); ++i)
    if (FPages.Items(i).Selected && !FPages.Items(i - 1).Selected) return true;
  return false;
}

bool TPagesForm::CanMoveDown() const {
  for (int i = 0; i + 1 < FPages.Count(); ++i)
    if (FPages.Items(i).Selected && !FPages.Items(i + 1).Selected) return true;
  return false;
}

// Walking forward, each selected page swaps with the unselected page before it, so a selected
// block moves as a whole: with B and C selected, A B C D becomes B C A D.
void TPagesForm::MoveUp() {
  for (int i = 1; i < FPages.Count(); ++i)
    if (FPages.Items(i).Selected && !FPages.Items(i - 1).Selected) FPages.Move(i, i - 1);
  UpdateState();
}

// Walks backward, the mirror of MoveUp, so a selected block moves down as a whole.
void TPagesForm::MoveDown() {
  for (int i = FPages.Count() - 2; i >= 0; --i)
    if (FPages.Items(i).Selected && !FPages.Items(i + 1).Selected) FPages.Move(i, i + 1);
  UpdateState();
}

void TPagesForm::ExportImages() { ExportListToImages(this, FPages, AskFolder); }

void TPagesForm::Split() { SplitList(this, FPages, AskFolder); }

void TPagesForm::PageDblClick() {
  if (FPages.Count() == 0) return;
  // The first selected page, or page 0 when none is selected, is shown in the viewer before the
  // organizer closes.
  int index = 0;
  for (int i = 0; i < FPages.Count(); ++i)
    if (FPages.Items(i).Selected) {
      index = i;
      break;
    }
  if (FViewer) FViewer->GoToPage(index);
  close();
}

// ---- Saving ----------------------------------------------------------------------------------

QString TPagesForm::DocumentName() const {
  if (!FPages.DocFile().isEmpty()) return FPages.DocFile();
  if (!FPages.ProposedFile().isEmpty()) return FPages.ProposedFile();
  if (!FOriginFile.isEmpty()) return FOriginFile;
  const QStringList sources = FPages.SourceFiles();
  for (const QString &source : sources)
    if (!IsInTempFolder(source)) return source;
  return sources.value(0);
}

// /docs/report.pdf gives /docs/report, then the catalogue suffix, then .pdf; completeBaseName
// keeps inner dots, so a.b.pdf keeps a.b.
QString TPagesForm::SuffixedName(int suffixId) const {
  const QFileInfo base(DocumentName());
  return base.absolutePath() + u'/' + base.completeBaseName() + MsgText(suffixId) + QStringLiteral(".pdf");
}

// Compares absolute paths first, then canonical ones only when both files exist, since Qt gives an
// empty canonical path for a missing file and two of those would match.
bool TPagesForm::IsSourceFile(const QString &path) const {
  const QFileInfo target(path);
  for (const QString &source : FPages.SourceFiles()) {
    const QFileInfo info(source);
    if (SameSourceFile(info.absoluteFilePath(), target.absoluteFilePath())) return true;
    if (info.exists() && target.exists() && SameSourceFile(info.canonicalFilePath(), target.canonicalFilePath()))
      return true;  // the same file under another name (a link)
  }
  return false;
}

bool TPagesForm::ConfirmSignatureLoss() {
  // Asks only when a signed file is among the sources; true means go on.
  return !FSigned || OrgShowMsg(MsgText(kMsgSignatureLost), mtConfirmation, mbYes | mbNo) == mrYes;
}

// Only an unprotected list with a document file can keep signatures. When the unchanged source is
// the document itself it is returned at once; another file qualifies only when it is longer and
// begins with every byte of the document: a 1000-byte document and a 1200-byte source with the
// same first 1000 bytes give the source, equal sizes give nothing.
QString TPagesForm::SignatureKeepingSource() const {
  const QString doc = FPages.DocFile();
  if (doc.isEmpty() || FPages.Protection().Active()) return {};
  const QString source = UnchangedSource(FPages);
  if (source.isEmpty() || SameSourceFile(source, doc)) return source;
  QFile original(doc), current(source);
  if (!original.open(QIODevice::ReadOnly) || !current.open(QIODevice::ReadOnly)) return {};
  const QByteArray before = original.readAll();
  return current.size() > before.size() && current.read(before.size()) == before ? source : QString();
}

// Returns the file whose pages the target now holds: the kept source or the assembled temporary
// file. An encrypted list is protected again on the way to the target.
QString TPagesForm::AssembleAndWrite(const QString &target, bool onlySelected) {
  // Written as it is, a file that keeps its signatures keeps them valid.
  if (const QString keeping = onlySelected ? QString() : SignatureKeepingSource(); !keeping.isEmpty()) {
    // When the kept source is the target itself, nothing is written.
    if (!SameSourceFile(keeping, target)) CopyFileOver(keeping, target);
    return keeping;
  }
  const QString assembled = NewTempFileName(QStringLiteral("vystup-%d.pdf"));
  QpdfSaveList(&FPages, assembled, onlySelected);
  if (FPages.Protection().Encrypted())
    QpdfProtect(assembled, target, FPages.Protection());
  else
    CopyFileOver(assembled, target);
  return assembled;
}

QString TPagesForm::AskSaveTarget(int titleId, const QString &proposed) {
  const QString target = AskSave(MsgText(titleId), proposed);
  if (target.isEmpty()) return target;
  // A target the list still reads pages from is refused with a warning and treated like a cancel.
  if (IsSourceFile(target)) {
    OrgShowMsg(MsgText(msg::kCannotSaveToThis), mtWarning);
    return QString();
  }
  NoteUsedFile(target, false);
  return target;
}

void TPagesForm::SaveAs(bool onlySelected) {
  // An empty argument list, built for a placeholder target, means there is nothing to save.
  if (FPages.BuildArgs(QStringLiteral("x.pdf"), onlySelected).isEmpty()) return;
  const bool keepsSignatures = !onlySelected && !SignatureKeepingSource().isEmpty();
  if (!keepsSignatures && !ConfirmSignatureLoss()) return;
  const QString proposed = !FPages.ProposedFile().isEmpty() ? FPages.ProposedFile() : SuffixedName(44);
  const QString target = AskSaveTarget(onlySelected ? 43 : 42, proposed);
  if (target.isEmpty()) return;
  try {
    {
      TWaitCursor wait;
      AssembleAndWrite(target, onlySelected);
    }
    NoteUsedFile(target, true);
    // Saving the whole list makes the target the document; saving the selection leaves the
    // document as it was.
    if (!onlySelected) {
      FPages.SetDocFile(target);
      FPages.SetProposedFile(QString());
      // Signatures count as kept only when the kept source was written.
      FSigned = keepsSignatures && FSigned;
      UpdateState();
    }
    OrgShowMsg(Format(MsgText(msg::kDoneFileHasBeen), {target}), mtInformation);
  } catch (const EKorvaneError &e) {
    OrgShowMsg(Format(MsgText(msg::kFailedToSaveFile), {e.Message()}), mtError);
  }
}

// Writes the list over its own document file, dropping the grid's open documents first. Afterwards
// the list is rebuilt as all pages of the written file, or of the assembled copy when protected,
// keeping the edited flag.
void TPagesForm::Save() {
  const QString target = FPages.DocFile();
  const bool keepsSignatures = !SignatureKeepingSource().isEmpty();
  if (target.isEmpty() || (!keepsSignatures && !ConfirmSignatureLoss())) return;
  try {
    TWaitCursor wait;
    FGrid->ClearCache();  // the file changes under the grid's documents
    const QString assembled = AssembleAndWrite(target, false);
    // A protected target needs its password; the list reads the same pages
    // from the assembled copy in the private temporary folder.
    const QString readable = FPages.Protection().Active() ? assembled : target;
    const auto doc = std::make_unique<TPdfDocument>(readable, QString());
    const bool edited = FPages.Edited();
    FPages.Clear();
    FPages.AddPages(readable, doc->PageCount());
    FPages.SetEdited(edited);
    FSigned = keepsSignatures && FSigned;
    NoteUsedFile(target, true);
    UpdateState();
  } catch (const EKorvaneError &e) {
    OrgShowMsg(Format(MsgText(msg::kFailedToSaveFile), {e.Message()}), mtError);
  }
}

void TPagesForm::Protect() {
  if (FPages.Count() == 0 || !AskSecurity) return;
  if (!ConfirmSignatureLoss()) return;
  // A protected document starts from its protection; removing it there is
  // the user's choice.
  TSecurityChoice choice;
  choice.Password = FPages.Protection().KnownPassword();
  choice.Protected = FPages.Protection().Active();
  if (!AskSecurity(choice)) return;
  const QString target = AskSaveTarget(153, SuffixedName(154));
  if (target.isEmpty()) return;
  TPdfProtection chosen = ChosenProtection(choice);
  try {
    {
      TWaitCursor wait;
      // Fixed names in the temp folder, overwritten by each call.
      QString work = AppTempDir() + QStringLiteral("/zabezpeceni-1.pdf");
      QpdfSaveList(&FPages, work, false);
      // A locked form is flattened first, so the protection goes onto the flattened copy.
      if (choice.LockForm) {
        const QString flat = AppTempDir() + QStringLiteral("/zabezpeceni-2.pdf");
        QpdfFlatten(work, flat);
        work = flat;
      }
      // An inactive choice writes the copy without protection.
      if (chosen.Active())
        QpdfProtect(work, target, chosen);
      else
        CopyFileOver(work, target);
    }
    NoteUsedFile(target, true);
    // The loss was confirmed above; later saves no longer ask about signatures.
    FSigned = false;
    // A document that came protected keeps what was chosen for it here,
    // also no protection at all.
    if (FPages.Protection().Active()) {
      FPages.WipeProtection();
      FPages.SetProtection(chosen);
    }
  } catch (const EKorvaneError &e) {
    // The chosen passwords are wiped on both paths before the message box.
    chosen.Wipe();
    OrgShowMsg(Format(MsgText(msg::kFailedToSaveFile), {e.Message()}), mtError);
    return;
  }
  chosen.Wipe();
  OrgShowMsg(Format(MsgText(msg::kDoneFileHasBeen), {target}), mtInformation);
}

// An empty password gives no protection; the document's own password unchanged keeps its
// protection whole; a new password becomes both user and owner password, with the current
// permissions of a protected document or all allowed otherwise.
TPdfProtection TPagesForm::ChosenProtection(const TSecurityChoice &choice) const {
  const TPdfProtection &current = FPages.Protection();
  TPdfProtection chosen;
  if (choice.Password.isEmpty()) return chosen;
  // The document's own password kept: its protection stays whole.
  if (current.Active() && choice.Password == current.KnownPassword()) return current;
  chosen.UserPassword = chosen.OwnerPassword = choice.Password;
  chosen.Permissions = current.Active() ? current.Permissions : TPdfProtection::kAllAllowed;
  return chosen;
}

void TPagesForm::Print(int currentPage) {
  if (FPages.Count() == 0 || !AskPrint) return;
  // Checked before the dialog, so no options are asked for with nowhere to print.
  if (InstalledPrinters().isEmpty()) {
    OrgShowMsg(MsgText(msg::kNoPrinterWasFound), mtWarning);
    return;
  }
  TPrintOptions options;
  QString printer;
  if (!AskPrint(currentPage, options, printer)) return;
  // Vector printing comes from the settings, whatever the dialog left in options.
  options.Vector = FSettings.VectorPrint();
  try {
    TWaitCursor wait;
    PrintList(FPages, MsgText(msg::kKorvanePdfEditor), options, printer);
  } catch (const EKorvaneError &e) {
    OrgShowMsg(Format(MsgText(msg::kPrintingFailed), {e.Message()}), mtError);
  }
}

// ---- The viewer ---------------------------------------------------------------------------------

void TPagesForm::ShowOrganizer() {
  StartUndoSession();  // what the viewer changed is its own undo
  UpdateState();
  exec();
}

TViewerHandlers TPagesForm::Handlers() {
  // Each handler captures this, so the set is usable only while the form lives.
  TViewerHandlers h;
  h.OnPrint = [this](int currentPage) { Print(currentPage); };
  h.OnSign = [this](const TSignPlace &place, const TSignChoice &choice) { SignList(choice, &place); };
  h.OnSecurity = [this] { Protect(); };
  h.OnSave = [this] { Save(); };
  h.OnSaveAs = [this] { SaveAs(false); };
  h.OnEdit = [this] { ShowOrganizer(); };
  h.OnOpen = [this](const QString &path) { return OpenRequest(path); };
  return h;
}

void TPagesForm::AttachViewer(TOrganizerViewer *viewer) {
  // A null viewer detaches it; PageDblClick then only closes the organizer.
  FViewer = viewer;
  if (FViewer) FViewer->AttachOrganizer(&FPages, &FSettings, Handlers());
}
