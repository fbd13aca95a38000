#pragma once

// The viewer follows its document's file on disk: a change by another
// program (written in place or renamed over it) is loaded again at the same
// page, after a question when there are unsaved edits. The session's own
// writes are taken as the known state before their notices arrive.

#include "uFileFollowerHost.h"

#include <QObject>
#include <QString>

class TDocumentSession;
class TFileWatch;
class TPendingEdits;

class TFileFollower : public QObject {
  Q_OBJECT
public:
  TFileFollower(TFileFollowerHost &host, TPendingEdits &edits, QObject *parent);

  // The session whose document file is followed; its new documents and
  // changed pages move the watch along.
  void AttachSession(TDocumentSession *session);

private:
  // Watches the session's document file; a file the session has just
  // written is taken as it is.
  void Sync();
  void ReloadChangedFile(const QString &file);

  TFileFollowerHost &FHost;
  TPendingEdits &FEdits;
  TDocumentSession *FSession = nullptr;
  TFileWatch *FWatch = nullptr;
};
