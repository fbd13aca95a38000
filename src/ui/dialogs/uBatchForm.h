#pragma once

// The batch window: a list of files, one operation with its settings, an
// output folder and a name suffix. With one file at a time the batch engine
// runs file by file on the interface thread (a stop ends the run between
// files); with more, the files go to the workers of korvane-batch, whose loop
// runs on a thread of its own (a stop ends the workers). Each file's row
// shows how it fares; a summary ends the run.

#include "uBatch.h"
#include "uTiles.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>

class QProcessEnvironment;
class QSpinBox;
class QTableWidget;

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;

class TBatchForm : public QDialog {
public:
  explicit TBatchForm(QWidget *owner);
  ~TBatchForm() override;

  // The operations the window offers, in TBatchOp order.
  static QList<TBatchOp> OfferedOps();
  // Asks for the settings of an operation and stores them in the job;
  // false when cancelled or when the operation has no dialog.
  static bool AskOpSettings(QWidget *owner, TBatchOp op, TBatchJob &job);
  static bool AskRedactTerm(QWidget *owner, TBatchJob &job);

  // Replaceable outside dialogs (tests answer them without a modal loop).
  std::function<QStringList(const QString &filter)> AskFiles;
  std::function<QString(const QString &caption)> AskFolder;
  std::function<bool(TBatchOp op, TBatchJob &job)> AskSettings;
  std::function<void(const QString &folder)> OpenFolder;
  // The worker program (korvane-batch beside this program); empty runs every
  // file here, one at a time.
  std::function<QString()> WorkerProgram;
  // The password of the signing key, asked once for all workers; false when
  // the user cancels.
  std::function<bool(const QString &keyName, bool again, QString &password)> AskKeyPassword;

  // What became of a file of the run, as its row shows it.
  enum TFileState { fsWaiting, fsRunning, fsDone, fsFailed, fsSkipped, fsStopped };
  TFileState RowState(int row) const;
  // One file at a time per core, or the number the user chose last.
  static int DefaultParallelFiles();

  // The handlers of the window's controls.
  void OpChanged(int index);
  void AddPaths(const QStringList &paths);
  void AddFilesClicked();
  void AddFolderClicked();
  void RemoveSelected();
  void MoveFocused(int step);
  void BrowseClicked();
  void SettingsClicked();
  void StartClicked();
  // The paths a drop brings: the files themselves and the files directly in
  // the folders, those the operation takes, sorted.
  QStringList DroppedPaths(const QStringList &paths) const;
  void RefreshControls();

  TBatchOp Op() const { return FOp; }
  bool Running() const { return FRunning; }
  bool Stopped() const { return FStopped; }
  QStringList Files() const;

  TTileList FTiles;
  QListWidget *FList = nullptr;
  QComboBox *FCbOp = nullptr;
  QComboBox *FCbRotation = nullptr;
  QLineEdit *FEdOutDir = nullptr;
  QLineEdit *FEdSuffix = nullptr;
  QProgressBar *FProgress = nullptr;
  QLabel *FLbStatus = nullptr;
  QLabel *FLbRotation = nullptr;
  QLabel *FLbSuffix = nullptr;
  QSpinBox *FSpParallel = nullptr;
  QTableWidget *FTable = nullptr;  // one row per file of the run
  TTile *FTileSettings = nullptr;
  TTile *FTileStart = nullptr;
  TTile *FTileClose = nullptr;
  TTile *FTileAdd = nullptr;
  TTile *FTileAddDir = nullptr;
  TTile *FTileRemove = nullptr;
  TTile *FTileUp = nullptr;
  TTile *FTileDown = nullptr;
  TBatchJob FJob;
  TBatchOp FOp = boMerge;
  bool FHasSettings = false;
  bool FRunning = false;
  bool FStopped = false;

protected:
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dropEvent(QDropEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void reject() override;

private:
  void BuildWindow();
  void BuildFilePart(QWidget *left);
  void BuildOpPanel(QWidget *right);
  void BuildFileTable(QWidget *right);
  void Run();
  // How many workers the run gets (1: none); keyPassword gets the signing
  // key's password for them. Empty when the user cancelled.
  std::optional<int> WorkersFor(std::optional<QString> &keyPassword);
  std::optional<bool> KeyPasswordForWorkers(std::optional<QString> &keyPassword);
  QList<TBatchFileResult> RunHere();
  QList<TBatchFileResult> RunInWorkers(int jobs, const std::optional<QString> &keyPassword);
  void FillRows();
  void SetRow(int row, TFileState state, const QString &message = {});
  void FileStarted(int index);
  void FileEnded(int index, const TBatchFileResult &result);
  void RequestStop();
  void RememberParallelFiles() const;
  void ReportRun(int processed, int total, const QString &failures, const QString &notes);
  void SummariseRun(const QList<TBatchFileResult> &results, int total);
  std::atomic<bool> FStopWorkers{false};
  void ShowStatus(const QString &text);
};

// Shows the batch window modally over owner.
void ShowBatchWindow(QWidget *owner);

// Whether a desktop session runs (so that a file manager can show a folder):
// a desktop named in the environment and a real display platform.
bool DesktopSessionPresent(const QProcessEnvironment &environment, const QString &platform);
