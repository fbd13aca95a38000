#pragma once

// Export to images: the dialog that asks for a format and a resolution, and
// the organizer's command that writes every page of the list as one image
// into a folder. The writing itself (and RasterizeToPdf) is in
// uExportImages, which needs no window. The module also holds what the
// organizer's folder commands share: the folder question, the check that a
// folder takes files, and the progress window of a long run.

#include "uExportImages.h"
#include "uMsgIds.h"
#include "uTiles.h"

#include <QDialog>
#include <QString>

#include <functional>

class QComboBox;
class QLabel;
class QRadioButton;
class TPageList;

// New catalogue texts of the export and split commands.
inline constexpr int kMsgFolderNotWritable = msg::kFolderNotWritable;
inline constexpr int kMsgExportReplaceImages = msg::kExportReplaceImages;
inline constexpr int kMsgExportProgressNote = msg::kExportProgressNote;
inline constexpr int kMsgExportStopped = msg::kExportStopped;
inline constexpr int kMsgSplitProgressNote = msg::kSplitProgressNote;
inline constexpr int kMsgSplitStopped = msg::kSplitStopped;

// Above this many pages an export or a split shows a progress window with a
// stop tile; below it, only the wait cursor.
inline constexpr int kProgressPageCount = 20;

// The options of the last confirmed export dialog of the process (PNG at
// 150 dpi at start).
TExportOptions &LastExportOptions();

class TExportForm : public QDialog {
public:
  explicit TExportForm(QWidget *owner);
  // The checked format and the selected resolution.
  TExportOptions CheckedOptions() const;
  // "Pokračovat": the choice becomes the last options; accepts.
  void Confirm();

  QRadioButton *FRbFormats[3] = {};
  QComboBox *FCbDpi = nullptr;
  QLabel *FLbHint = nullptr;

private:
  TTileList FTiles;
};

// Asks for format and resolution; false when cancelled.
bool AskExportOptions(QWidget *owner, TExportOptions &options);

// The folder question: caption and start folder in, chosen folder out
// (empty when cancelled).
using TAskFolder = std::function<QString(const QString &caption, const QString &startFolder)>;
// The platform's folder picker.
QString PickFolder(QWidget *owner, const QString &caption, const QString &startFolder);

// Raises EFileError (message 623, naming the folder) when no file can be
// created in it.
void RequireWritableFolder(const QString &folder);

// One step of a long run: status text, position and maximum; false once the
// user asked to stop.
using TStepReport = std::function<bool(const QString &status, int position, int maximum)>;
// Runs work in a progress window when pageCount exceeds kProgressPageCount,
// otherwise under the wait cursor. The work learns of a stop request from
// its steps. Errors of the work propagate once the window is gone.
void RunLongCommand(QWidget *owner, int pageCount, const QString &title, const QString &note,
                    const std::function<void(const TStepReport &step)> &work);

// The file that names what the list is: the document file, else the name
// proposed for saving, else the first source file.
QString ListBaseFile(const TPageList &list);

// The organizer's command "Do obrázků": every page of the list into a
// folder as base-01.png, base-02.png, ...; files already there are replaced,
// skipped or spared as the user answers. Messages go through OrgShowMsg.
void ExportListToImages(QWidget *owner, const TPageList &list, const TAskFolder &askFolder);
