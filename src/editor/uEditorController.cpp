#include "uEditorController.h"

#include "uErrors.h"
#include "uFormat.h"
#include "uLang.h"
#include "uStartup.h"

#include <QFileInfo>

void OpenCommandLine(TDocumentSession &session, const TCommandLine &cmd) {
  if (!cmd.PdfFiles.isEmpty()) session.OpenFiles(cmd.PdfFiles, true);
  if (cmd.ImageFiles.isEmpty()) return;
  try {
    const QString pdf = session.ImagesToTempPdf(cmd.ImageFiles);
    if (session.OpenFiles({pdf}, true) == 0) return;
    session.Pages().SetDocFile(QString());
    session.Pages().SetProposedFile(QFileInfo(cmd.ImageFiles.first()).absolutePath() + u'/' + MsgText(msg::kUntitled) +
                                    QStringLiteral(".pdf"));
  } catch (const EKorvaneError &e) {
    if (session.AskMsg) session.AskMsg(e.Message(), mtError, mbOK);
  }
}

// ---- The update poll ---------------------------------------------------------------------

TUpdatePoll::TUpdatePoll(TSettings &settings, QObject *parent) : QObject(parent), FSettings(settings) {
  FTimer.setInterval(1500);
  connect(&FTimer, &QTimer::timeout, this, &TUpdatePoll::Tick);
}

void TUpdatePoll::Start() { Start({FSettings.UpdateUrl()}); }

void TUpdatePoll::Start(const TUpdateRequest &request) {
  if (!FSettings.CheckForUpdates()) return;  // the user asked us not to call the maker's site
  FUpdate.CheckAsync(request);
  FTimer.start();
}

void TUpdatePoll::Tick() {
  // Finished is read before Ready, so a result stored in between is still taken.
  const bool finished = FUpdate.Finished();
  TServerInfo info;
  const bool ready = FUpdate.Ready(info);
  if (!ready && !finished) return;
  FTimer.stop();
  if (ready && info.HasNewer && FSettings.CheckForUpdates() && AskDownload && AskDownload(info.Version))
    TUpdateChecker::OpenDownloadPage();
}

// ---- The editor ------------------------------------------------------------------------------

TEditorController::TEditorController() : FOrganizer(FSession, &FViewer), FUpdatePoll(FSession.Settings()) {
  FUpdatePoll.AskDownload = [](const QString &version) {
    return ShowMsg(Format(MsgText(msg::kANewerVersionProgram), {version}), mtConfirmation, mbYes | mbNo) == mrYes;
  };
}

void TEditorController::Start(const TCommandLine &cmd) {
  OpenCommandLine(FSession, cmd);
  FOrganizer.AttachViewer(&FViewer);
}
