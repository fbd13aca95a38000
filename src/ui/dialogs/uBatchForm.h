#pragma once

// The batch window: a list of files, one operation with its settings, an
// output folder and a name suffix; the batch engine then runs file by file
// on the interface thread, with progress, a stop between files and a
// summary at the end.

#include "uBatch.h"
#include "uTiles.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QProcessEnvironment;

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

  // Replaceable outside dialogs (tests answer them without a modal loop).
  std::function<QStringList(const QString &filter)> AskFiles;
  std::function<QString(const QString &caption)> AskFolder;
  std::function<bool(TBatchOp op, TBatchJob &job)> AskSettings;
  std::function<void(const QString &folder)> OpenFolder;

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
  void Run();
  void ReportRun(int processed, int total, const QString &failures, const QString &notes);
  void ShowStatus(const QString &text);
};

// Shows the batch window modally over owner.
void ShowBatchWindow(QWidget *owner);

// Whether a desktop session runs (so that a file manager can show a folder):
// a desktop named in the environment and a real display platform.
bool DesktopSessionPresent(const QProcessEnvironment &environment, const QString &platform);
