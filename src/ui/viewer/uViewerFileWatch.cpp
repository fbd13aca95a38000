// The viewer follows its document's file on disk: a change by another
// program (written in place or renamed over it) is loaded again at the same
// page, after a question when there are unsaved edits. The session's own
// writes are taken as the known state before their notices arrive.

#include "uViewerForm.h"

#include "uFileWatch.h"
#include "uFormat.h"
#include "uLog.h"
#include "uMsgIds.h"

#include <QFileInfo>

#include <algorithm>

void TViewerForm::BuildFileWatch() {
  FFileWatch = new TFileWatch(this);
  connect(FFileWatch, &TFileWatch::Changed, this, [this](const QString &file) { ReloadChangedFile(file); });
}

void TViewerForm::FollowSessionWithFileWatch() {
  connect(FSession, &TDocumentSession::DocumentReplaced, this, [this] { SyncFileWatch(); });
  connect(FSession, &TDocumentSession::PagesChanged, this, [this] { SyncFileWatch(); });
  SyncFileWatch();
}

void TViewerForm::SyncFileWatch() {
  const QString doc = FPages ? FPages->DocFile() : QString();
  const QString watched = doc.isEmpty() ? QString() : QFileInfo(doc).absoluteFilePath();
  if (watched != FFileWatch->File())
    FFileWatch->Follow(watched);
  else
    FFileWatch->Accept();  // written by the session itself
}

void TViewerForm::ReloadChangedFile(const QString &file) {
  if (!FSession || !FPages || FPages->DocFile().isEmpty() ||
      QFileInfo(FPages->DocFile()).absoluteFilePath() != file)
    return;
  if (IsDirty() &&
      Msg(Format(MsgText(msg::kFileChangedOnDiskReload), {file}), mtConfirmation, mbYes | mbNo) != mrYes)
    return;
  LogFmt(QStringLiteral("PROHLIZEC soubor zmenen jinym programem, nacita znovu: %s"), {file});
  const int page = FNav.Index();
  const QString name = FPages->DocFile();
  FEdits.Dirty = false;
  if (FSession->OpenFiles({name}, true) == 0) return;
  GoToPageIndex(std::clamp(page, 0, std::max(0, FPages->Count() - 1)));
}
