/*
 * Loads the editor's document and starts the update check. Start asks about work kept from earlier
 * runs and takes back the first one the user accepts; when none is taken, it opens the command
 * line's files. Only then does the organizer attach to the viewer, the viewer restore its kept
 * state and the journal start. TUpdatePoll starts an asynchronous check and polls it with a timer
 * until the check has finished or has an answer.
 */
#include "uEditorController.h"

#include "uErrors.h"
#include "uFormat.h"
#include "uLang.h"
#include "uSettings.h"
#include "uStartup.h"

#include <QDir>
#include <QFileInfo>

// The PDFs replace the document first. When pictures are also given, their PDF is then opened with
// replace too, so it is the document that stays open.
void OpenCommandLine(TDocumentSession &session, const TCommandLine &cmd) {
  if (!cmd.PdfFiles.isEmpty()) session.OpenFiles(cmd.PdfFiles, true);
  if (cmd.ImageFiles.isEmpty()) return;
  try {
    const QString pdf = session.ImagesToTempPdf(cmd.ImageFiles);
    if (session.OpenFiles({pdf}, true) == 0) return;
    // The temporary PDF must not become the save target. Clearing the document file and proposing
    // an untitled name in the first picture's folder sends the first save to a save dialog.
    session.Pages().SetDocFile(QString());
    session.Pages().SetProposedFile(QFileInfo(cmd.ImageFiles.first()).absolutePath() + u'/' + MsgText(msg::kUntitled) +
                                    QStringLiteral(".pdf"));
  } catch (const EKorvaneError &e) {
    // Errors from making or opening the pictures' PDF go to the message route; with no route they
    // are dropped.
    if (session.AskMsg) session.AskMsg(e.Message(), mtError, mbOK);
  }
}

// ---- The update poll ---------------------------------------------------------------------

TUpdatePoll::TUpdatePoll(TSettings &settings, QObject *parent) : QObject(parent), FSettings(settings) {
  // Polls every 1,500 ms until Tick stops the timer.
  FTimer.setInterval(1500);
  connect(&FTimer, &QTimer::timeout, this, &TUpdatePoll::Tick);
}

void TUpdatePoll::Start() { Start({FSettings.UpdateUrl()}); }

void TUpdatePoll::Start(const TUpdateRequest &request) {
  // With updates off the timer never starts, so Waiting stays false.
  if (!FSettings.CheckForUpdates()) return;  // the user asked us not to call the maker's site
  FUpdate.CheckAsync(request);
  FTimer.start();
}

void TUpdatePoll::Tick() {
  // Finished is read before Ready, so a result stored in between is still taken.
  const bool finished = FUpdate.Finished();
  TServerInfo info;
  const bool ready = FUpdate.Ready(info);
  // Neither finished nor ready: the timer keeps running for the next tick.
  if (!ready && !finished) return;
  FTimer.stop();
  // The setting is checked again because the user may switch it off during the wait. A check that
  // finished without an answer stops silently, and so does a missing AskDownload.
  if (ready && info.HasNewer && FSettings.CheckForUpdates() && AskDownload && AskDownload(info.Version))
    TUpdateChecker::OpenDownloadPage();
}

// ---- The editor ------------------------------------------------------------------------------

TEditorController::TEditorController()
    : FOrganizer(FSession, &FViewer), FUpdatePoll(FSession.Settings()),
      FJournal([this] { return FViewer.RecoverableWork(); }) {
  // Only a Yes answer opens the download page.
  FUpdatePoll.AskDownload = [](const QString &version) {
    return ShowMsg(Format(MsgText(msg::kANewerVersionProgram), {version}), mtConfirmation, mbYes | mbNo) == mrYes;
  };
}

void TEditorController::Start(const TCommandLine &cmd) {
  const std::optional<TEditJournal> work = RecoverWork();
  if (work)
    FSession.Recover({work->Pages, work->DocFile, work->ProposedFile, work->OriginFile, work->Signed, work->PagesEdited});
  else
    OpenCommandLine(FSession, cmd);
  // The organizer attaches only after the session holds the recovered or opened document.
  FOrganizer.AttachViewer(&FViewer);
  if (work) FViewer.RestoreWork(*work);
  FJournal.Start();
}

int TEditorController::Ask(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons) {
  // With no message route every question answers mrCancel, so RecoverWork returns nothing and
  // keeps the recovery folders.
  return FSession.AskMsg ? FSession.AskMsg(text, kind, buttons) : mrCancel;
}

std::optional<TEditJournal> TEditorController::RecoverWork() {
  for (const QString &folder : RecoveryFolders()) {
    std::optional<TEditJournal> work = ReadEditJournal(folder);
    // A journal that cannot be read is deleted and the next folder is tried.
    if (!work) {
      QDir(folder).removeRecursively();
      continue;
    }
    const QString name = EditJournalDocumentName(*work);
    const int answer = Ask(Format(MsgText(msg::kRestoreUnsavedWork), {name}), mtConfirmation, mbYes | mbNo | mbCancel);
    if (answer == mrCancel) return std::nullopt;  // asked again at the next start
    // No deletes the folder; the next folder is offered.
    if (answer != mrYes) {
      QDir(folder).removeRecursively();
      continue;
    }
    // The result names a file the work needs that is gone; empty means the folder is adopted and
    // the work can be used.
    const QString missing = AdoptRecoveryFolder(folder, *work);
    if (missing.isEmpty()) return work;
    // After the error, the next folder is offered; this folder is not removed here.
    Ask(Format(MsgText(msg::kUnsavedWorkFileGone), {name, missing}), mtError, mbOK);
  }
  return std::nullopt;
}
