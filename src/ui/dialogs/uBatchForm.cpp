/*
 * Runs one operation over many files: the user builds an ordered list of files, picks an
 * operation, its settings, an output folder and a suffix, then starts the run. StartClicked checks
 * the inputs and asks its questions, and Run copies the controls into FJob. WorkersFor then
 * chooses between RunHere, which runs the job in this process and pumps events from its hooks, and
 * RunInWorkers, which drives worker processes from a separate thread and posts each answer back to
 * this window. FRunning, FStopped and FStopWorkers are shared by the handlers and the running
 * code, and the results end in one summary message.
 */
#include "uBatchForm.h"

#include "uBatchJobArgs.h"
#include "uCertDialog.h"
#include "uDialogFrame.h"
#include "uExportForm.h"
#include "uFormat.h"
#include "uHeaderForm.h"
#include "uLang.h"
#include "uLog.h"
#include "uNumberForm.h"
#include "uOrganizerMsg.h"
#include "uSecurityForm.h"
#include "uSettings.h"
#include "uShrinkForm.h"
#include "uSignForm.h"
#include "uSplitForm.h"
#include "uStampForm.h"
#include "uWatermarkForm.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QEventLoop>
#include <QGuiApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QProcessEnvironment>
#include <QProgressBar>
#include <QScreen>
#include <QSpinBox>
#include <QTableWidget>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The default output folder's name, in the interface language.
constexpr int kMsgOutputFolder = msg::kProcessed;

// The operation's name in the list, one message each.
int OpCaptionId(TBatchOp op) {
  // Any value not named below falls back to the merge caption.
  switch (op) {
  case boMerge: return msg::kMergeIntoSingleFile;
  case boSplit: return msg::kSplitIntoMultipleFiles;
  case boStamp: return msg::kInsertSignatureOrStamp;
  case boNumber: return msg::kBatchAddPageNumbers;
  case boHeader: return msg::kAddHeaderFooter;
  case boWatermark: return msg::kBatchInsertWatermark;
  case boSign: return msg::kBatchSignWithCertificate;
  case boProtect: return msg::kLockWithPassword;
  case boShrink: return msg::kBatchReduceFileSize;
  case boFlatten: return msg::kFlattenFilledForm;
  case boRotate: return msg::kRotatePages;
  case boToImages: return msg::kExportPagesAsImages;
  case boFromImages: return msg::kCombineImagesIntoSingle;
  case boToText: return msg::kExtractTextToTxt;
  case boOcr: return msg::kTextRecognitionOcr;     // "Text Recognition (OCR)"
  case boRedact: return msg::kRedact;  // "Redact"
  default: return msg::kMergeIntoSingleFile;
  }
}

// BatchFilePatterns gives semicolon-separated globs in the form "*.a;*.b", so this yields one glob
// per entry.
QStringList PatternList(TBatchOp op) { return BatchFilePatterns(op).split(u';'); }

// Whether the operation's pattern list holds the file's extension.
bool TakesFile(TBatchOp op, const QString &path) {
  // Only the extension is compared, lowered first; a file without one is never taken.
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix.isEmpty()) return false;
  // The appended ';' closes the last entry, so "*.suffix;" matches whole entries only. For
  // example, "x.PDF" looks for "*.pdf;" in "*.png;*.pdf;", while a suffix "pd" finds no "*.pd;".
  // The list's own entries must be lower case to match.
  return (BatchFilePatterns(op) + u';').contains(QStringLiteral("*.") + suffix + u';');
}

// Lists one folder level, with no recursion. Each pattern is read separately, and a path found by
// two patterns is kept once. The result is sorted by full path.
QStringList FilesInFolder(const QString &folder, TBatchOp op) {
  QStringList paths;
  const QDir dir(folder);
  for (const QString &pattern : PatternList(op))
    for (const QString &name : dir.entryList({pattern}, QDir::Files))
      if (!paths.contains(dir.filePath(name))) paths << dir.filePath(name);
  std::sort(paths.begin(), paths.end());
  return paths;
}

// korvane-batch beside this program, when it is there.
QString WorkerProgramBeside() {
  // An empty result means no worker program, and WorkersFor then keeps the whole run in this
  // process.
  const QFileInfo program(QCoreApplication::applicationDirPath() + QStringLiteral("/korvane-batch"));
  return program.isExecutable() ? program.absoluteFilePath() : QString();
}

QWidget *Band(QWidget *parent, const QColor &colour, int height) {
  QWidget *band = NewColourPanel(parent, colour);
  band->setFixedHeight(height);
  return band;
}

}  // namespace

// ---- the operations and their settings --------------------------------------------------------

QList<TBatchOp> TBatchForm::OfferedOps() {
  // Every value from 0 to kBatchOpCount - 1, in enum order; the operation box's order and item
  // data come from this list.
  QList<TBatchOp> ops;
  for (int op = 0; op < kBatchOpCount; ++op) ops << static_cast<TBatchOp>(op);
  return ops;
}

// The text whose every occurrence the run removes (blacked out).
bool TBatchForm::AskRedactTerm(QWidget *owner, TBatchJob &job) {
  // Pre-filled with the previous term. The answer is trimmed, so a blank answer counts like a
  // cancel.
  bool ok = false;
  const QString term = QInputDialog::getText(owner, MsgText(msg::kRedact), MsgText(msg::kFindRedact), QLineEdit::Normal,
                                             job.RedactTerm, &ok)
                           .trimmed();
  // On cancel or blank input the job keeps its earlier term and false is returned.
  if (!ok || term.isEmpty()) return false;
  job.RedactTerm = term;
  // The run always blacks the text out, never whites it.
  job.RedactWhite = false;
  return true;
}

// Each branch edits its own part of the job in place and returns whether the user confirmed.
// Operations without a case return false, and SettingsClicked calls this only for operations that
// need settings.
bool TBatchForm::AskOpSettings(QWidget *owner, TBatchOp op, TBatchJob &job) {
  switch (op) {
  case boSplit: return AskSplitOptions(owner, 9999, 1, job.Split);
  case boStamp: return AskStampOptions(owner, false, TRectF{}, job.Stamp);
  case boNumber: return AskNumberOptions(owner, job.Number);
  case boHeader: return AskHeaderFooterOptions(owner, job.Header);
  case boWatermark: return AskWatermarkOptions(owner, false, job.Watermark);
  case boSign: {
    // Any earlier signature choice is released before a new one is made.
    job.Sign.Release();
    return ChooseSignature(owner, true, false, job.Sign);
  }
  case boProtect: {
    // Seeded with the current password and flatten flag; the answers are copied back only when the
    // dialog is confirmed, with LockForm becoming Flatten.
    TSecurityChoice choice{job.Password, job.Flatten, false};
    if (!AskSecurity(owner, choice)) return false;
    job.Password = choice.Password;
    job.Flatten = choice.LockForm;
    return true;
  }
  case boShrink: return AskShrinkOptions(owner, job.Shrink);
  case boToImages: return AskExportOptions(owner, job.Export_);
  case boRedact: return AskRedactTerm(owner, job);
  default: return false;
  }
}

// ---- the window ----------------------------------------------------------------------------

TBatchForm::TBatchForm(QWidget *owner) : QDialog(owner) {
  // Every outside interaction goes through these function members, set here to the real dialogs,
  // so they can be replaced after construction.
  AskFiles = [this](const QString &filter) {
    return QFileDialog::getOpenFileNames(this, MsgText(msg::kAddFiles), QString(), filter);
  };
  AskFolder = [this](const QString &caption) { return QFileDialog::getExistingDirectory(this, caption); };
  AskSettings = [this](TBatchOp op, TBatchJob &job) { return AskOpSettings(this, op, job); };
  // Without a desktop (a server, a session over ssh) there is no file
  // manager to show the folder, only noise from the opener.
  OpenFolder = [](const QString &folder) {
    if (DesktopSessionPresent(QProcessEnvironment::systemEnvironment(), QGuiApplication::platformName()))
      QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
  };
  WorkerProgram = [] { return WorkerProgramBeside(); };
  // Returns false when the dialog is cancelled; otherwise the secret's bytes are read as UTF-8
  // into the password.
  AskKeyPassword = [this](const QString &keyName, bool again, QString &password) {
    TSecret secret;
    if (!TKeyPasswordDialog::Ask(keyName, again, secret, this)) return false;
    password = QString::fromUtf8(secret.Data(), secret.Size());
    return true;
  };
  // BuildWindow must come first: OpChanged reads FCbOp and FEdSuffix and refreshes every control.
  BuildWindow();
  // Selects the first offered operation and sets the idle state, including the queue-count status.
  OpChanged(0);
}

// The signature choice held by the job is released with the window.
TBatchForm::~TBatchForm() { FJob.Sign.Release(); }

// A 64-high header, a middle that takes all spare height, and a 60-high footer. The middle is
// split into a stretching file list on the left and a 452-wide operation panel on the right.
void TBatchForm::BuildWindow() {
  setWindowTitle(MsgText(msg::kBatchProcessing));
  setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  setFont(UiFont(15));
  setAcceptDrops(true);
  resize(1040, 620);
  setMinimumSize(1040, 560);
  // Centres the window in the primary screen's free area, when there is a screen.
  if (const QScreen *screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  QWidget *header = Band(this, Pal().HeaderBack, 64);
  SetLabelColour(AddFrameLabel(header, QRect(24, 16, 500, 32), MsgText(msg::kBatchProcessing), 21, true), Pal().TitleText);
  QWidget *middle = NewColourPanel(this, Pal().ContentBack);
  auto *row = new QHBoxLayout(middle);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  QWidget *left = NewColourPanel(middle, Pal().ContentBack);
  QWidget *right = NewColourPanel(middle, Pal().PanelBack);
  right->setFixedWidth(452);
  row->addWidget(left, 1);
  row->addWidget(right);
  BuildFilePart(left);
  BuildOpPanel(right);
  QWidget *footer = Band(this, Pal().BarBack, 60);
  auto *tiles = new QHBoxLayout(footer);
  tiles->setContentsMargins(0, 11, 16, 11);
  tiles->setSpacing(8);
  tiles->addStretch(1);
  // The same tile is Stop while a run lasts; RefreshControls swaps its caption, and StartClicked
  // treats a click during a run as a stop request.
  FTileStart = AddFrameTile(FTiles, footer, QRect(0, 0, 180, 38), MsgText(msg::kStart), true, [this] { StartClicked(); });
  FTileClose = AddFrameTile(FTiles, footer, QRect(0, 0, 120, 38), MsgText(msg::kCloseBatch), false, [this] { close(); });
  // The tiles keep the size they were created with, and the stretch added before them pushes them
  // to the right edge.
  for (TTile *tile : {FTileStart, FTileClose}) {
    tile->Panel()->setFixedSize(tile->Panel()->size());
    tiles->addWidget(tile->Panel());
  }
  column->addWidget(header);
  column->addWidget(middle, 1);
  column->addWidget(footer);
  UseClearType(this);
}

void TBatchForm::BuildFilePart(QWidget *left) {
  auto *column = new QVBoxLayout(left);
  column->setContentsMargins(20, 14, 20, 0);
  column->setSpacing(4);
  column->addWidget(new QLabel(MsgText(msg::kFilesToProcess), left));
  FList = new QListWidget(left);
  FList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  FList->setFont(UiFont(14));
  column->addWidget(FList, 1);
  QWidget *bar = new QWidget(left);
  bar->setFixedHeight(52);
  column->addWidget(bar);
  // x counts from the left panel's edge; the bar already sits 20 in from it because of the layout
  // margin, hence x - 20.
  const auto tile = [&](int x, int width, int message, const char *icon, std::function<void()> click) {
    const QString iconName = QString::fromLatin1(icon);
    // The narrow tiles are arrows; without their picture they show one drawn in text.
    const QString arrow = message == msg::kMoveUp ? QStringLiteral("↑") : QStringLiteral("↓");
    // Tiles wider than 42 show the message. A narrow tile shows no text when its icon loads, or a
    // drawn arrow when it does not, and then carries the message as a hint. For example, the
    // 42-wide Up tile without its icon shows "↑".
    const QString caption = width > 42 ? MsgText(message) : LoadIconBitmap(iconName, 20).isNull() ? arrow : QString();
    TTile *t = AddFrameTile(FTiles, bar, QRect(x - 20, 8, width, 36), caption, false, std::move(click));
    t->SetIconName(iconName);
    t->SetIconSize(20);
    t->SetIconLeft(true);
    if (width <= 42) t->SetHint(MsgText(message));
    return t;
  };
  FTileAdd = tile(20, 150, msg::kAddFiles, "ADDPDF", [this] { AddFilesClicked(); });
  FTileAddDir = tile(178, 150, msg::kAddFolder, "FOLDERADD", [this] { AddFolderClicked(); });
  FTileRemove = tile(336, 110, msg::kRemove, "REMOVE", [this] { RemoveSelected(); });
  FTileUp = tile(454, 42, msg::kMoveUp, "UP", [this] { MoveFocused(-1); });
  FTileDown = tile(500, 42, msg::kMoveDown, "DOWN", [this] { MoveFocused(1); });
}

void TBatchForm::BuildOpPanel(QWidget *right) {
  AddFrameLabel(right, QRect(8, 14, 424, 22), MsgText(msg::kActionToPerform));
  FCbOp = new QComboBox(right);
  FCbOp->setGeometry(8, 38, 424, 30);
  // The item data holds the operation value, so OpChanged maps an index to an operation whatever
  // the order.
  for (const TBatchOp op : OfferedOps()) FCbOp->addItem(MsgText(OpCaptionId(op)), static_cast<int>(op));
  connect(FCbOp, &QComboBox::currentIndexChanged, this, [this](int index) { OpChanged(index); });
  FTileSettings = AddFrameTile(FTiles, right, QRect(8, 76, 160, 36), MsgText(msg::kSettingsBatch), false, [this] { SettingsClicked(); });
  FLbRotation = AddFrameLabel(right, QRect(180, 82, 0, 0), QString());
  FLbRotation->hide();  // the operation box already names the rotation
  FCbRotation = new QComboBox(right);
  FCbRotation->setGeometry(180, 78, 160, 30);
  // Run turns the index into degrees as 90 * (index + 1): 0 gives 90, 1 gives 180, 2 gives 270.
  FCbRotation->addItems({MsgText(msg::kN90Clockwise), MsgText(msg::kN180), MsgText(msg::kN90Counterclockwise)});
  AddFrameLabel(right, QRect(8, 132, 424, 22), MsgText(msg::kOutputFolder));
  FEdOutDir = new QLineEdit(right);
  FEdOutDir->setGeometry(8, 156, 306, 24);
  AddFrameTile(FTiles, right, QRect(322, 154, 110, 28), MsgText(msg::kBrowse), false, [this] { BrowseClicked(); });
  FLbSuffix = AddFrameLabel(right, QRect(8, 196, 424, 22), MsgText(msg::kAddSuffixToFile));
  // The default suffix; OpChanged swaps it for the merged file name on combining operations.
  FEdSuffix = new QLineEdit(MsgText(msg::kEditedBatchCli), right);
  FEdSuffix->setGeometry(8, 220, 200, 24);
  FProgress = new QProgressBar(right);
  FProgress->setGeometry(8, 280, 424, 20);
  FProgress->setTextVisible(false);
  FProgress->hide();
  FLbStatus = AddFrameLabel(right, QRect(8, 308, 424, 40), QString(), 14);
  FLbStatus->setWordWrap(true);
  AddFrameLabel(right, QRect(220, 196, 212, 22), MsgText(msg::kParallelFiles));
  FSpParallel = new QSpinBox(right);
  FSpParallel->setGeometry(220, 220, 80, 24);
  // Allows up to twice the thread count, and at least 2, so a parallel run stays possible when the
  // count is reported as 1. For example, 4 threads give 1 to 8.
  FSpParallel->setRange(1, std::max(2, 2 * QThread::idealThreadCount()));
  FSpParallel->setValue(DefaultParallelFiles());
  BuildFileTable(right);
}

// Below the status the rest of the panel: a row per file of the run.
void TBatchForm::BuildFileTable(QWidget *right) {
  // Two columns, file and status; the status cell also stores its TFileState under Qt::UserRole
  // for RowState.
  FTable = new QTableWidget(0, 2, right);
  FTable->setHorizontalHeaderLabels({MsgText(msg::kFile), MsgText(msg::kStatus)});
  FTable->verticalHeader()->hide();
  FTable->verticalHeader()->setDefaultSectionSize(22);
  FTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
  FTable->horizontalHeader()->setStretchLastSection(true);
  FTable->setColumnWidth(0, 170);
  FTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FTable->setSelectionMode(QAbstractItemView::NoSelection);
  FTable->setFont(UiFont(13));
  auto *place = new QVBoxLayout(right);
  // The top margin of 356 places the table below the controls that are placed by hand; the status
  // label ends at 348.
  place->setContentsMargins(8, 356, 20, 12);
  place->addWidget(FTable);
}

// A stored value above zero wins; otherwise the thread count is used, at least 1. For example, a
// stored 0 on an 8-thread machine gives 8.
int TBatchForm::DefaultParallelFiles() {
  const int chosen = StoredSettings().BatchParallelFiles();
  return chosen > 0 ? chosen : std::max(1, QThread::idealThreadCount());
}

// Stored at the start of every run, so the next window opens with the last choice.
void TBatchForm::RememberParallelFiles() const {
  const int parallel = FSpParallel->value();
  StoreSetting([parallel](TSettings &settings) { settings.SetBatchParallelFiles(parallel); },
               QStringLiteral("ulozeni poctu soubeznych souboru"));
}

// The paths in list order, which becomes the job's processing order.
QStringList TBatchForm::Files() const {
  QStringList files;
  for (int i = 0; i < FList->count(); ++i) files << FList->item(i)->text();
  return files;
}

// The single place that enables controls: during a run everything but Start, now Stop, is
// disabled. The Settings tile also needs an operation that takes settings. The queue count is
// shown only when idle, so run progress in the status is not overwritten.
void TBatchForm::RefreshControls() {
  const bool idle = !FRunning;
  for (QWidget *w : std::initializer_list<QWidget *>{FList, FCbOp, FCbRotation, FEdOutDir, FEdSuffix, FSpParallel})
    w->setEnabled(idle);
  for (TTile *t : {FTileAdd, FTileAddDir, FTileRemove, FTileUp, FTileDown, FTileClose}) t->SetEnabled(idle);
  FTileSettings->SetEnabled(idle && OpNeedsSettings(FOp));
  FTileStart->SetCaption(MsgText(FRunning ? msg::kStop : msg::kStart));
  FCbRotation->setVisible(FOp == boRotate);
  FLbSuffix->setText(MsgText(IsCombiningOp(FOp) ? msg::kOutputFileName : msg::kAddSuffixToFile));
  if (idle) ShowStatus(Format(MsgText(msg::kFilesInQueueN), {FList->count()}));
}

void TBatchForm::ShowStatus(const QString &text) { FLbStatus->setText(text); }

// ---- handlers ----------------------------------------------------------------------------------

void TBatchForm::OpChanged(int index) {
  // max(0, index) maps the -1 of an emptied box to the first item.
  FOp = static_cast<TBatchOp>(FCbOp->itemData(std::max(0, index)).toInt());
  // Operations without settings count as configured. Any change of operation asks for Settings
  // again, even though FJob keeps the earlier values.
  FHasSettings = !OpNeedsSettings(FOp);
  // Combining operations propose the merged file name. Going back restores the default suffix only
  // when the field still holds that name, so text the user typed is kept.
  if (IsCombiningOp(FOp))
    FEdSuffix->setText(MsgText(msg::kMerged));
  else if (FEdSuffix->text() == MsgText(msg::kMerged))
    FEdSuffix->setText(MsgText(msg::kEditedBatchCli));
  RefreshControls();
}

// Duplicates are dropped against the list and within the new paths, and the input order is kept.
// When the output folder is empty, it becomes the first listed file's folder plus the localised
// output folder name.
void TBatchForm::AddPaths(const QStringList &paths) {
  const QStringList present = Files();
  QStringList added;
  for (const QString &path : paths)
    if (!present.contains(path) && !added.contains(path)) added << path;
  FList->addItems(added);
  if (FEdOutDir->text().trimmed().isEmpty() && FList->count() > 0)
    FEdOutDir->setText(QFileInfo(FList->item(0)->text()).absolutePath() + u'/' + MsgText(kMsgOutputFolder));
  RefreshControls();
}

void TBatchForm::AddFilesClicked() {
  const QString patterns = BatchFilePatterns(FOp);
  // The pattern list serves both as the filter's label and as its globs, with spaces in place of
  // semicolons, giving "*.a;*.b (*.a *.b)".
  const QString filter = QStringLiteral("%1 (%2)").arg(patterns, QString(patterns).replace(u';', u' '));
  AddPaths(AskFiles(filter));
}

void TBatchForm::AddFolderClicked() {
  const QString folder = AskFolder(MsgText(msg::kSelectFolderWithFiles));
  // A cancelled folder dialog returns empty and adds nothing.
  if (!folder.isEmpty()) AddPaths(FilesInFolder(folder, FOp));
}

void TBatchForm::RemoveSelected() {
  // Each selected item is taken out at its current row and deleted.
  for (QListWidgetItem *item : FList->selectedItems()) delete FList->takeItem(FList->row(item));
  RefreshControls();
}

// Moves the current item one step. Nothing happens without a current item or at either end; for
// example, row 0 moved up gives -1 and returns.
void TBatchForm::MoveFocused(int step) {
  const int row = FList->currentRow();
  const int other = row + step;
  if (row < 0 || other < 0 || other >= FList->count()) return;
  QListWidgetItem *item = FList->takeItem(row);
  FList->insertItem(other, item);
  FList->setCurrentRow(other);
}

void TBatchForm::BrowseClicked() {
  const QString folder = AskFolder(MsgText(msg::kSelectDestinationFolderForProcessed));
  // Shown with native separators; Run converts them back.
  if (!folder.isEmpty()) FEdOutDir->setText(QDir::toNativeSeparators(folder));
}

void TBatchForm::SettingsClicked() {
  if (FRunning || !OpNeedsSettings(FOp)) return;
  // A cancelled settings dialog leaves FHasSettings as it was.
  if (AskSettings(FOp, FJob)) FHasSettings = true;
  RefreshControls();
}

// Dropped folders are expanded one level and filtered by extension, like dropped files. The whole
// result is sorted by path, so the drop order is lost.
QStringList TBatchForm::DroppedPaths(const QStringList &paths) const {
  QStringList taken;
  for (const QString &path : paths) {
    const QFileInfo info(path);
    if (info.isDir()) {
      for (const QString &name : QDir(path).entryList(QDir::Files))
        if (TakesFile(FOp, name)) taken << QDir(path).filePath(name);
    } else if (TakesFile(FOp, path)) {
      taken << path;
    }
  }
  std::sort(taken.begin(), taken.end());
  return taken;
}

void TBatchForm::dragEnterEvent(QDragEnterEvent *event) {
  // Drags are accepted only when idle and carrying URLs; non-local URLs are dropped in dropEvent.
  if (!FRunning && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TBatchForm::dropEvent(QDropEvent *event) {
  if (FRunning) return;
  QStringList paths;
  for (const QUrl &url : event->mimeData()->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  AddPaths(DroppedPaths(paths));
  event->acceptProposedAction();
}

// Closing during a run only requests a stop and keeps the window open; it can be closed once the
// run has ended.
void TBatchForm::closeEvent(QCloseEvent *event) {
  if (FRunning) {
    RequestStop();
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

// Escape follows the same rule as closing the window.
void TBatchForm::reject() {
  if (FRunning) {
    RequestStop();
    return;
  }
  QDialog::reject();
}

// ---- running ---------------------------------------------------------------------------------

void TBatchForm::RequestStop() {
  // FStopped is polled by the in-process hooks on this thread, and FStopWorkers is read by the
  // worker loop on its own thread.
  FStopped = true;
  FStopWorkers = true;
}

// The checks run in order, and the first failing one shows its warning and returns.
void TBatchForm::StartClicked() {
  if (FRunning) {
    RequestStop();
    return;
  }
  if (FList->count() == 0) {
    OrgShowMsg(MsgText(msg::kAddFilesToProcess), mtWarning);
    return;
  }
  if (FEdOutDir->text().trimmed().isEmpty()) {
    OrgShowMsg(MsgText(msg::kSelectFolderWhereOutput), mtWarning);
    return;
  }
  if (OpNeedsSettings(FOp) && !FHasSettings) {
    OrgShowMsg(MsgText(msg::kClickSettingsFirstConfigure), mtWarning);
    return;
  }
  // Signing needs an explicit yes that names the file count.
  if (FOp == boSign && OrgShowMsg(Format(MsgText(msg::kYouAboutToSign), {FList->count()}), mtConfirmation, mbYes | mbNo) != mrYes)
    return;
  // Signed files are changed only when the user agreed to lose their
  // signatures; otherwise they fail one by one and stay as they are.
  FJob.InvalidateSignatures = false;
  // Asked only when at least one listed file is signed; the flag was reset above, so an earlier
  // answer never carries over.
  if (OpBreaksSignatures(FOp)) {
    const qsizetype signedCount = SignedFiles(Files()).size();
    if (signedCount > 0)
      FJob.InvalidateSignatures = OrgShowMsg(Format(MsgText(signmsg::kSignedFilesInBatch), {int(signedCount)}),
                                             mtConfirmation, mbYes | mbNo) == mrYes;
  }
  Run();
}

void TBatchForm::Run() {
  // A folder that cannot be made shows its error, and nothing starts.
  const QString outDir = QDir::fromNativeSeparators(FEdOutDir->text().trimmed());
  try {
    MakeOutputFolder(outDir);
  } catch (const EKorvaneError &e) {
    OrgShowMsg(e.Message(), mtError);
    return;
  }
  // The controls are copied into the job here; the settings chosen through AskSettings stay in
  // FJob as they are.
  FJob.Op = FOp;
  FJob.OutDir = outDir;
  FJob.Suffix = FEdSuffix->text().trimmed();
  FJob.TempDir = AppTempDir();
  FJob.Files = Files();
  FJob.Rotation = 90 * (FCbRotation->currentIndex() + 1);
  RememberParallelFiles();
  std::optional<QString> keyPassword;
  // No value means the key password was cancelled; the run does not start and FRunning is still
  // false.
  const std::optional<int> workers = WorkersFor(keyPassword);
  if (!workers) return;
  FRunning = true;
  FStopped = false;
  FStopWorkers = false;
  const int total = static_cast<int>(FJob.Files.size());
  // A combining run has one step, and other runs have one step per file.
  FProgress->setRange(0, IsCombiningOp(FOp) ? 1 : total);
  FProgress->setValue(0);
  FProgress->show();
  FillRows();
  RefreshControls();
  QList<TBatchFileResult> results;
  // On an exception the window goes back to idle before it is rethrown, so the controls do not
  // stay disabled.
  try {
    results = *workers > 1 ? RunInWorkers(*workers, keyPassword) : RunHere();
  } catch (...) {
    FRunning = false;
    FProgress->hide();
    RefreshControls();
    throw;
  }
  // The bar is filled before hiding, even after a stop.
  FProgress->setValue(FProgress->maximum());
  FRunning = false;
  FProgress->hide();
  RefreshControls();
  SummariseRun(results, total);
}

// For example, a parallel count of 8 with 3 files wants 3, and with 1 file wants 1, which runs
// here. Combining runs and a missing worker program always run here. Signing runs use workers only
// when the key can be opened from its file.
std::optional<int> TBatchForm::WorkersFor(std::optional<QString> &keyPassword) {
  const int files = static_cast<int>(FJob.Files.size());
  const int wanted = std::min(FSpParallel->value(), files);
  if (wanted < 2 || IsCombiningOp(FOp) || WorkerProgram().isEmpty()) return 1;
  if (FOp != boSign) return wanted;
  const std::optional<bool> workersSign = KeyPasswordForWorkers(keyPassword);
  if (!workersSign) return std::nullopt;
  return *workersSign ? wanted : 1;
}

// A key in a PKCS#12 file is opened by every worker with the one password
// asked here; a card or token stays with this process, which signs the files
// one after another as it always has.
std::optional<bool> TBatchForm::KeyPasswordForWorkers(std::optional<QString> &keyPassword) {
  // Asks until the password opens the key or the dialog is cancelled, which gives no value; again
  // is true from the second ask on. Any result other than WrongPassword or Unreachable hands the
  // password to the workers, empty when none was asked.
  QString password;
  TWorkerKey key = WorkerSigningKey(FJob, password);
  for (bool again = false; key == TWorkerKey::WrongPassword; again = true) {
    if (!AskKeyPassword(CertSubjectName(FJob.Sign.Cert.Cert()), again, password)) return std::nullopt;
    key = WorkerSigningKey(FJob, password);
  }
  if (key == TWorkerKey::Unreachable) {
    LogWrite(QStringLiteral("DAVKA podpis: klic neni v souboru, soubory se podepisuji v tomto procesu"));
    return false;
  }
  keyPassword = password;
  return true;
}

// The hooks run on this thread. processEvents keeps the window answering, so a Stop click can set
// FStopped, which the Stopped hook reports. The hooks' file numbers count from 1, and the rows
// from 0.
QList<TBatchFileResult> TBatchForm::RunHere() {
  TBatchHooks hooks;
  hooks.FileStarted = [this](int j, int count, const QString &file) {
    FProgress->setValue(j - 1);
    ShowStatus(Format(MsgText(msg::kFileNN), {j, count, QFileInfo(file).fileName()}));
    // A combining run makes one file of them all.
    if (IsCombiningOp(FOp))
      for (int row = 0; row < FTable->rowCount(); ++row) SetRow(row, fsRunning);
    else
      SetRow(j - 1, fsRunning);
    QCoreApplication::processEvents();
  };
  hooks.FileFinished = [this](int j, const TBatchFileResult &result) { FileEnded(j - 1, result); };
  hooks.PageProgress = [this](int j, int count, const QString &file, int page, int pages) {
    ShowStatus(Format(MsgText(msg::kFileNNPage), {j, count, QFileInfo(file).fileName(), page, pages}));
    QCoreApplication::processEvents();
    return true;
  };
  hooks.Stopped = [this] { return FStopped; };
  return RunBatchJob(FJob, hooks);
}

// The workers' loop runs on a thread of its own while this one keeps the
// window alive; each row changes as its worker answers.
QList<TBatchFileResult> TBatchForm::RunInWorkers(int jobs, const std::optional<QString> &keyPassword) {
  // Each worker callback posts a queued call, so table rows change only on this thread, and the
  // local event loop executes them while the thread runs.
  const TWorkerSetup setup = WorkerSetupForJob(FJob, jobs, keyPassword);
  const QString program = WorkerProgram();
  const QStringList files = FJob.Files;
  LogFmt(QStringLiteral("DAVKA start: operace=%d, souboru=%d, procesu=%d, cil=%s"),
         {static_cast<int>(FOp), static_cast<int>(files.size()), jobs, FJob.OutDir});
  TWorkerRun run;
  run.Started = [this](int index) {
    QMetaObject::invokeMethod(this, [this, index] { FileStarted(index); }, Qt::QueuedConnection);
  };
  run.Ended = [this](int index, const TBatchFileResult &result) {
    QMetaObject::invokeMethod(this, [this, index, result] { FileEnded(index, result); }, Qt::QueuedConnection);
  };
  run.Stopped = [this] { return FStopWorkers.load(); };
  QList<TBatchFileResult> results;
  std::unique_ptr<QThread> thread(
      QThread::create([&] { results = RunFilesInWorkers(program, setup, files, jobs, run); }));
  QEventLoop waiting;
  connect(thread.get(), &QThread::finished, &waiting, &QEventLoop::quit);
  thread->start();
  waiting.exec();
  thread->wait();
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);  // the rows of the last answers
  // Rows still running at the end, for example after a stop, are marked stopped.
  for (int row = 0; row < FTable->rowCount(); ++row)
    if (RowState(row) == fsRunning) SetRow(row, fsStopped);
  int failed = 0;
  for (const TBatchFileResult &result : results) failed += result.Ok ? 0 : 1;
  LogFmt(QStringLiteral("DAVKA hotovo: zpracovano=%d, chyb=%d"), {static_cast<int>(results.size()) - failed, failed});
  return results;
}

// Rebuilds one waiting row per file; the tooltip holds the full path.
void TBatchForm::FillRows() {
  FTable->setRowCount(0);
  FTable->setRowCount(static_cast<int>(FJob.Files.size()));
  for (int row = 0; row < FJob.Files.size(); ++row) {
    auto *name = new QTableWidgetItem(QFileInfo(FJob.Files[row]).fileName());
    name->setToolTip(QDir::toNativeSeparators(FJob.Files[row]));
    FTable->setItem(row, 0, name);
    FTable->setItem(row, 1, new QTableWidgetItem);
    SetRow(row, fsWaiting);
  }
}

// A missing item, such as a row out of range, is ignored. Failed rows get the message in their
// text and a red colour.
void TBatchForm::SetRow(int row, TFileState state, const QString &message) {
  QTableWidgetItem *item = FTable->item(row, 1);
  if (!item) return;
  // Indexed by the state itself, so this order must follow TFileState's values.
  static const int texts[] = {msg::kBatchFileWaiting, msg::kBatchFileRunning, msg::kBatchFileDone,
                              msg::kBatchFileFailed,  msg::kUpToDateSkipped,  msg::kBatchFileStopped};
  const QString text = state == fsFailed ? Format(MsgText(texts[state]), {message}) : MsgText(texts[state]);
  item->setText(text);
  item->setToolTip(text);
  item->setData(Qt::UserRole, static_cast<int>(state));
  item->setForeground(state == fsFailed ? QColor(0xC0, 0x20, 0x20) : palette().color(QPalette::Text));
  if (state == fsRunning) FTable->scrollToItem(item);
}

TBatchForm::TFileState TBatchForm::RowState(int row) const {
  const QTableWidgetItem *item = FTable->item(row, 1);
  // A missing item reads as waiting.
  return item ? static_cast<TFileState>(item->data(Qt::UserRole).toInt()) : fsWaiting;
}

void TBatchForm::FileStarted(int index) {
  SetRow(index, fsRunning);
  // Shown as 1-based, for example "2 / 5".
  ShowStatus(Format(MsgText(msg::kFileNN), {index + 1, FTable->rowCount(), FTable->item(index, 0)->text()}));
}

void TBatchForm::FileEnded(int index, const TBatchFileResult &result) {
  // A skipped result wins over its Ok flag.
  SetRow(index, result.Skipped ? fsSkipped : result.Ok ? fsDone : fsFailed, result.Message);
  if (!IsCombiningOp(FOp)) {
    int ended = 0;
    // Counts rows in every state from fsDone on, namely done, failed, skipped and stopped. For
    // example, 3 done and 1 failed out of 10 rows set the bar to 4.
    for (int row = 0; row < FTable->rowCount(); ++row) ended += RowState(row) >= fsDone ? 1 : 0;
    FProgress->setValue(ended);
  }
}

// Lists at most 10 failure lines and 10 note lines; the counters keep going, so 12 failures give
// failed = 12 with 10 listed.
void TBatchForm::SummariseRun(const QList<TBatchFileResult> &results, int total) {
  int processed = 0, failed = 0, noted = 0;
  QString failures, notes;
  for (const TBatchFileResult &r : results) {
    if (!r.Notes.isEmpty() && ++noted <= 10)
      notes += QFileInfo(r.Input).fileName() + QStringLiteral(" — ") + r.Notes.join(QStringLiteral("; ")) +
               QStringLiteral("\r\n");
    if (r.Ok) {
      ++processed;
    } else if (++failed <= 10) {
      failures += QFileInfo(r.Input).fileName() + QStringLiteral(" — ") + r.Message + QStringLiteral("\r\n");
    }
  }
  // A combined file that could not be written: its one message says it all.
  const bool allSame = std::all_of(results.cbegin(), results.cend(), [&results](const TBatchFileResult &r) {
    return !r.Ok && r.Message == results.first().Message;
  });
  if (IsCombiningOp(FOp) && !results.isEmpty() && allSame) failures = results.first().Message;
  // Trimming drops the last line break of the notes.
  ReportRun(processed, total, failures, notes.trimmed());
}

// Three outcomes: stopped, clean, or with failures. Only a clean run opens the output folder, and
// only when it exists. Notes follow after a blank line in each case.
void TBatchForm::ReportRun(int processed, int total, const QString &failures, const QString &notes) {
  const QString folder = QDir::toNativeSeparators(FJob.OutDir);
  // Pages a recognition skipped or could not read are named with the outcome.
  const QString pages = notes.isEmpty() ? QString() : QStringLiteral("\r\n\r\n") + Format(MsgText(msg::kNotRecognized), {notes});
  if (FStopped) {
    OrgShowMsg(Format(MsgText(msg::kStoppedProcessedNN), {processed, total, folder}) + pages, mtInformation);
  } else if (failures.isEmpty()) {
    OrgShowMsg(Format(MsgText(msg::kDoneProcessedNN), {processed, total, folder}) + pages, mtInformation);
    if (QFileInfo(FJob.OutDir).isDir()) OpenFolder(FJob.OutDir);
  } else {
    OrgShowMsg(Format(MsgText(msg::kProcessedNNFile), {processed, total, folder, failures}) + pages, mtWarning);
  }
}

bool DesktopSessionPresent(const QProcessEnvironment &environment, const QString &platform) {
  // The offscreen and minimal platforms never count as a desktop; otherwise either variable being
  // non-empty is enough.
  if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return false;
  return !environment.value(QStringLiteral("XDG_CURRENT_DESKTOP")).isEmpty() ||
         !environment.value(QStringLiteral("DESKTOP_SESSION")).isEmpty();
}

// Modal: returns when the window closes, which a running batch prevents until it ends.
void ShowBatchWindow(QWidget *owner) {
  TBatchForm form(owner);
  form.exec();
}
