/*
 * Holds the export dialog, the folder helpers the organizer's commands share, and the export
 * command that ties them together. The dialog writes its choice into a per-process static, and
 * AskExportOptions reads the result back from that static. ExportListToImages runs a fixed
 * sequence: ask for options, ask for a folder, settle which pages to write, probe that the folder
 * takes files, then write the pages. The writing runs under RunLongCommand, which picks between a
 * wait cursor and a progress window with a stop request, based on the page count.
 */
#include "uExportForm.h"

#include "uDialogFrame.h"
#include "uErrors.h"
#include "uFormat.h"
#include "uLang.h"
#include "uLog.h"
#include "uOrganizerMsg.h"
#include "uPageList.h"
#include "uProgressForm.h"
#include "uWaitCursor.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QRadioButton>
#include <QTemporaryFile>

TExportOptions &LastExportOptions() {
  // A function-local static, so every dialog of the process shares one set of last options.
  static TExportOptions last;
  return last;
}

// ---- The dialog ------------------------------------------------------------------

TExportForm::TExportForm(QWidget *owner) : QDialog(owner) {
  const TDialogFrame frame = BuildDialogFrame(this, 520, 390, MsgText(msg::kExportToImages));
  const TExportOptions last = LastExportOptions();
  AddFrameLabel(frame.Body, QRect(24, 20, 400, 22), MsgText(msg::kFormat), 15, true);
  for (int i = 0; i < 3; ++i) {
    FRbFormats[i] = new QRadioButton(MsgText(msg::kPngLosslessQualityBest + i), frame.Body);
    FRbFormats[i]->setGeometry(24, 48 + 30 * i, 470, 24);
    FRbFormats[i]->setFont(UiFont(15));
    FitTextToWidth(FRbFormats[i]);
  }
  // Clamping keeps a stored format outside 0..2 from indexing past the three radio buttons.
  FRbFormats[std::clamp(static_cast<int>(last.Format), 0, 2)]->setChecked(true);
  AddFrameLabel(frame.Body, QRect(24, 152, 400, 22), MsgText(msg::kResolution), 15, true);
  FCbDpi = new QComboBox(frame.Body);
  FCbDpi->setGeometry(24, 180, 160, 26);
  for (const int dpi : ExportResolutions()) FCbDpi->addItem(Format(MsgText(msg::kNDpi), {dpi}), dpi);
  const int selected = FCbDpi->findData(last.Dpi);
  // A remembered resolution that is no longer offered falls back to the 150 dpi item.
  FCbDpi->setCurrentIndex(selected >= 0 ? selected : FCbDpi->findData(150));
  FLbHint = AddFrameLabel(frame.Body, QRect(24, 218, 470, 40), MsgText(msg::kHigherResolutionResultsIn), 13);
  FLbHint->setWordWrap(true);
  FLbHint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  SetLabelColour(FLbHint, Pal().HintText);
  AddFrameTile(FTiles, frame.Footer, QRect(250, 11, 140, 38), MsgText(msg::kContinue), true, [this] { Confirm(); });
  AddFrameTile(FTiles, frame.Footer, QRect(400, 11, 100, 38), MsgText(msg::kCancelAbout), false, [this] { reject(); });
  AddEscCloser(this);
  UseClearType(this);
}

TExportOptions TExportForm::CheckedOptions() const {
  TExportOptions options;
  // If several buttons were checked, the last one would win; if none is checked, the default
  // format of TExportOptions stays.
  for (int i = 0; i < 3; ++i)
    if (FRbFormats[i]->isChecked()) options.Format = static_cast<TExportFormat>(i);
  options.Dpi = FCbDpi->currentData().toInt();
  return options;
}

void TExportForm::Confirm() {
  // The choice is stored before accept, because AskExportOptions reads it back from
  // LastExportOptions once exec returns.
  LastExportOptions() = CheckedOptions();
  accept();
}

bool AskExportOptions(QWidget *owner, TExportOptions &options) {
  TExportForm form(owner);
  if (form.exec() != QDialog::Accepted) return false;
  options = LastExportOptions();
  return true;
}

// ---- What the folder commands share ----------------------------------------------------

QString PickFolder(QWidget *owner, const QString &caption, const QString &startFolder) {
  return QFileDialog::getExistingDirectory(owner, caption, startFolder, QFileDialog::ShowDirsOnly);
}

void RequireWritableFolder(const QString &folder) {
  // Trying is the only sure test: permissions, read-only media and an
  // administrator's own rules all end in the same refusal.
  QTemporaryFile probe(folder + QStringLiteral("/.korvane-XXXXXX"));
  // Short-circuit order: a path that is not a folder is refused without trying to create anything
  // in it.
  if (!QFileInfo(folder).isDir() || !probe.open())
    throw EFileError(Format(MsgText(kMsgFolderNotWritable), {QDir::toNativeSeparators(folder)}));
}

void RunLongCommand(QWidget *owner, int pageCount, const QString &title, const QString &note,
                    const std::function<void(const TStepReport &step)> &work) {
  // Up to 20 pages run under the wait cursor, and the step always answers true, so the work cannot
  // be stopped. At 21 pages the progress window is used.
  if (pageCount <= kProgressPageCount) {
    TWaitCursor wait;
    work([](const QString &, int, int) { return true; });
    return;
  }
  RunWithProgress(owner, title, note, [&work](TProgressWindow &progress) {
    // Each step updates the window and answers false once the user has pressed stop; the work must
    // check that answer to end early.
    work([&progress](const QString &status, int position, int maximum) {
      progress.Step(status, position, maximum);
      return !progress.Stopped();
    });
  });
}

QString ListBaseFile(const TPageList &list) {
  if (!list.DocFile().isEmpty()) return list.DocFile();
  if (!list.ProposedFile().isEmpty()) return list.ProposedFile();
  // value(0) gives an empty string when the list has no source files.
  return list.SourceFiles().value(0);
}

// ---- The organizer's export command ---------------------------------------------------------

namespace {

// The pages to write: all of them, or those whose file is not there yet,
// as the user answers when some are; false when the user cancelled.
bool ChoosePagesToWrite(const TPageList &list, const QString &folder, const QString &baseName,
                        TExportFormat format, QList<int> &pages) {
  QList<int> fresh;
  for (int i = 0; i < list.Count(); ++i) {
    pages << i;
    if (!QFileInfo::exists(folder + u'/' + ExportImageName(baseName, i, format))) fresh << i;
  }
  // With 10 pages of which 3 files exist, existing is 3. Yes keeps all 10 pages to replace them,
  // No keeps the 7 fresh ones, and Cancel returns false.
  const int existing = static_cast<int>(pages.size() - fresh.size());
  if (existing == 0) return true;
  const int answer =
      OrgShowMsg(Format(MsgText(kMsgExportReplaceImages), {existing}), mtConfirmation, mbYes | mbNo | mbCancel);
  if (answer == mrNo) pages = fresh;
  return answer == mrYes || answer == mrNo;
}

}  // namespace

void ExportListToImages(QWidget *owner, const TPageList &list, const TAskFolder &askFolder) {
  // An empty list ends the command before any dialog opens.
  if (list.Count() == 0) return;
  TExportOptions options;
  if (!AskExportOptions(owner, options)) return;
  const QFileInfo base(ListBaseFile(list));
  // The folder picker starts in the folder of the list's base file.
  const QString folder = askFolder(MsgText(msg::kSelectDestinationFolderForImages), base.absolutePath());
  if (folder.isEmpty()) return;
  const QString baseName = base.completeBaseName();
  QList<int> pages;
  if (!ChoosePagesToWrite(list, folder, baseName, options.Format, pages)) return;
  const int count = static_cast<int>(pages.size());
  try {
    RequireWritableFolder(folder);
    int written = 0;
    RunLongCommand(owner, count, MsgText(msg::kExportToImages), MsgText(kMsgExportProgressNote), [&](const TStepReport &step) {
      // A first report before any page is written; std::min(1, count) shows "1 of count".
      step(Format(MsgText(msg::kPageNNExport), {std::min(1, count), count}), 0, count);
      written = ExportListImages(list, pages, folder, baseName, options, [&](int done, int total) {
        // The done+1 counter is capped at total: done 9 of total 10 shows 10/10. The step's answer
        // goes back to ExportListImages so a stop request reaches the writing loop.
        return step(Format(MsgText(msg::kPageNNExport), {std::min(done + 1, total), total}), done, total);
      });
    });
    LogFmt(QStringLiteral("EXPORT: %d obrazku do %s"), {written, folder});
    // Fewer pages written than chosen means the run was stopped, so the stopped message is shown
    // with the count actually written.
    OrgShowMsg(Format(MsgText(written < count ? kMsgExportStopped : msg::kDoneSavedNImage), {written, QDir::toNativeSeparators(folder)}),
               mtInformation);
  } catch (const EKorvaneError &e) {
    LogError(QStringLiteral("ExportListToImages"), &e);
    OrgShowMsg(e.Message(), mtError);
  }
}
