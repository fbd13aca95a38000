#include "uFileWatch.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

#include <sys/stat.h>

namespace {

// A save in several writes (or a rename after a write) is one change.
constexpr int kSettleMs = 250;

}  // namespace

TFileWatch::TFileWatch(QObject *parent)
    : QObject(parent), FWatcher(new QFileSystemWatcher(this)), FSettle(new QTimer(this)) {
  FSettle->setSingleShot(true);
  FSettle->setInterval(kSettleMs);
  connect(FSettle, &QTimer::timeout, this, [this] { Check(); });
  // A file renamed over the watched one ends the watch on it; the folder's
  // change brings the new file under watch again.
  const auto changed = [this](const QString &) {
    Rewatch();
    FSettle->start();
  };
  connect(FWatcher, &QFileSystemWatcher::fileChanged, this, changed);
  connect(FWatcher, &QFileSystemWatcher::directoryChanged, this, changed);
}

TFileWatch::TStamp TFileWatch::StampOf(const QString &file) {
  const QFileInfo info(file);
  if (!info.exists()) return {};
  TStamp stamp{info.size(), info.lastModified(), 0};
  struct stat st {};
  if (::stat(QFile::encodeName(file).constData(), &st) == 0) stamp.Inode = quint64(st.st_ino);
  return stamp;
}

void TFileWatch::Follow(const QString &file) {
  if (!FWatcher->files().isEmpty()) FWatcher->removePaths(FWatcher->files());
  if (!FWatcher->directories().isEmpty()) FWatcher->removePaths(FWatcher->directories());
  FSettle->stop();
  FFile = file.isEmpty() ? QString() : QFileInfo(file).absoluteFilePath();
  FKnown = StampOf(FFile);
  if (FFile.isEmpty()) return;
  FWatcher->addPath(QFileInfo(FFile).absolutePath());
  Rewatch();
}

void TFileWatch::Accept() {
  FSettle->stop();
  FKnown = StampOf(FFile);
  Rewatch();
}

void TFileWatch::Rewatch() {
  // Watched anew each time: after a rename over it the name may still be
  // listed while the watch holds the replaced file.
  if (FWatcher->files().contains(FFile)) FWatcher->removePath(FFile);
  if (!FFile.isEmpty() && QFileInfo::exists(FFile)) FWatcher->addPath(FFile);
}

void TFileWatch::Check() {
  const TStamp now = StampOf(FFile);
  // Gone (perhaps only for a moment of a rename): the view keeps what it shows.
  if (FFile.isEmpty() || now.Size < 0 || now == FKnown) return;
  FKnown = now;
  emit Changed(FFile);
}
