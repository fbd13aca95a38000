#pragma once

// Notices when another program changes the document's file on disk: an
// edit in place, or a new file renamed over it (as many programs save).
// The program's own saves are followed first, so they never count.

#include <QDateTime>
#include <QObject>
#include <QString>

class QFileSystemWatcher;
class QTimer;

class TFileWatch : public QObject {
  Q_OBJECT
public:
  explicit TFileWatch(QObject *parent = nullptr);

  // Watches file (empty: nothing) as it is now on disk.
  void Follow(const QString &file);
  // Takes the file as it is now on disk for the known state, so that a
  // change seen so far is not reported (the program wrote it itself, or the
  // user declined to reload it).
  void Accept();
  const QString &File() const { return FFile; }

signals:
  // The file differs from the known state (and exists).
  void Changed(const QString &file);

private:
  struct TStamp {
    qint64 Size = -1;
    QDateTime Modified;
    quint64 Inode = 0;
    bool operator==(const TStamp &) const = default;
  };
  static TStamp StampOf(const QString &file);
  void Rewatch();
  void Check();

  QFileSystemWatcher *FWatcher = nullptr;
  QTimer *FSettle = nullptr;  // writers touch a file in several steps
  QString FFile;
  TStamp FKnown;
};
