/*
 * Keeps a file watch on the attached session's document file and reloads the document when the
 * watch reports a change. Each PagesChanged from the session runs Sync, which moves the watch to a
 * new file or accepts the disk state of the same file as known. With unsaved work the user is
 * asked first, and the reload returns to the page shown before.
 */
#include "uFileFollower.h"
#include "uPageViewControl.h"

#include "uDocumentSession.h"
#include "uFileWatch.h"
#include "uFormat.h"
#include "uLang.h"
#include "uLog.h"
#include "uMsgIds.h"
#include "uPendingEdits.h"

#include <QFileInfo>

#include <algorithm>

TFileFollower::TFileFollower(TFileFollowerHost &host, TPendingEdits &edits, QObject *parent)
    : QObject(parent), FHost(host), FEdits(edits), FWatch(new TFileWatch(this)) {
  connect(FWatch, &TFileWatch::Changed, this, [this](const QString &file) { ReloadChangedFile(file); });
}

void TFileFollower::AttachSession(TDocumentSession *session) {
  // Drops only this follower's connections to the old session, so attaching again does not double
  // the Sync calls.
  if (FSession) disconnect(FSession, nullptr, this, nullptr);
  FSession = session;
  if (!FSession) return;
  // The session announces every new document with PagesChanged first.
  connect(FSession, &TDocumentSession::PagesChanged, this, [this] { Sync(); });
  Sync();
}

void TFileFollower::Sync() {
  const QString doc = FSession ? FSession->Pages().DocFile() : QString();
  const QString watched = doc.isEmpty() ? QString() : QFileInfo(doc).absoluteFilePath();
  if (watched != FWatch->File())
    FWatch->Follow(watched);
  else
    FWatch->Accept();  // written by the session itself
}

void TFileFollower::ReloadChangedFile(const QString &file) {
  if (!FSession) return;
  const TPageList &pages = FSession->Pages();
  // A report for a file other than the session's current document is ignored.
  if (pages.DocFile().isEmpty() || QFileInfo(pages.DocFile()).absoluteFilePath() != file) return;
  if (FHost.IsDirty() &&
      FHost.Msg(Format(MsgText(msg::kFileChangedOnDiskReload), {file}), mtConfirmation, mbYes | mbNo) != mrYes)
    return;
  LogFmt(QStringLiteral("PROHLIZEC soubor zmenen jinym programem, nacita znovu: %s"), {file});
  const int page = FHost.PageViewControl().PageIndex();
  const QString name = pages.DocFile();
  FEdits.Dirty = false;
  if (FSession->OpenFiles({name}, true) == 0) return;
  // The old page index is clamped into the reloaded list. Page 7 in a five-page file goes to index
  // 4, and an empty list gives 0.
  FHost.PageViewControl().GoToPageIndex(std::clamp(page, 0, std::max(0, pages.Count() - 1)));
}
