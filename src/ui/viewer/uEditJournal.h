#pragma once

// Unsaved work kept for the case that the program ends without being asked:
// the page list and the pending edits, written as the user works into the
// process's private temporary folder. The next start finds the folder of
// the process that is gone (kept aside as a recovery folder) and offers to
// put the work back. A protected document is never kept: its passwords
// would have to be stored with it.

#include "uPendingEdits.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

struct TEditJournal {
  QString DocFile;       // the file a save writes, if any
  QString ProposedFile;  // the name proposed for a first save
  QString OriginFile;    // the file the user opened
  bool Signed = false;   // a source file carried signatures
  bool PagesEdited = false;  // the page list was changed
  TPageSnapshot Pages;
  TEditLists Lists;
  bool BookmarksChanged = false;
  int Index = 0;  // the page shown
  // The temporary folder the journal was written in; files of the work
  // that lie there move with it.
  QString Folder;
};

QByteArray EditJournalToJson(const TEditJournal &journal);
// Nothing for a text that is not a journal of this program.
std::optional<TEditJournal> EditJournalFromJson(const QByteArray &json);

// The journal file in a folder.
QString EditJournalPath(const QString &folder);
// Writes the journal whole next to its place and renames it over it; the
// journal's Folder is the folder.
void WriteEditJournal(const QString &folder, const TEditJournal &journal);
std::optional<TEditJournal> ReadEditJournal(const QString &folder);

// The names of the document a journal keeps, for the question.
QString EditJournalDocumentName(const TEditJournal &journal);

// Moves the files of a recovery folder into the process's temporary folder,
// points the journal's pages and pictures at them and removes the recovery
// folder. Returns the first file the journal needs that is missing (empty
// when every file is there).
QString AdoptRecoveryFolder(const QString &folder, TEditJournal &journal);

// Keeps the journal current: every interval it asks for the state to keep
// (nothing = no unsaved work) and writes it when it changed, or removes the
// journal when there is nothing to keep.
class TEditJournalWriter : public QObject {
public:
  using TState = std::function<std::optional<TEditJournal>()>;

  explicit TEditJournalWriter(TState state, QObject *parent = nullptr);
  void Start(int intervalMs = 2000);
  // Writes (or removes) at once.
  void Flush();

private:
  TState FState;
  QTimer FTimer;
  QByteArray FWritten;
};
