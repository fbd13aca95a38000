#pragma once

// The editor of the interactive run: the document session and the two
// windows over it, the command line's files and the update poll. The viewer
// is the main window; the organizer comes up over it. Neither window owns
// the document.

#include "uDocumentSession.h"
#include "uEditJournal.h"
#include "uOrganizerForm.h"
#include "uUpdate.h"
#include "uViewerForm.h"

#include <QObject>
#include <QTimer>

#include <functional>

struct TCommandLine;

// Opens what the command line names: its PDFs as the document, else its
// pictures as a new, never saved document proposed beside the first one.
void OpenCommandLine(TDocumentSession &session, const TCommandLine &cmd);

// Asks the update document in the background (only while CheckForUpdates
// is on) and polls for the answer every 1,500 ms; a newer version offers
// its download page once.
class TUpdatePoll : public QObject {
public:
  // Whether to open the download page of a newer version.
  using TAskDownload = std::function<bool(const QString &version)>;

  explicit TUpdatePoll(TSettings &settings, QObject *parent = nullptr);
  void Start();
  void Start(const TUpdateRequest &request);
  // Still waiting for the site's answer (never started with the setting off).
  bool Waiting() const { return FTimer.isActive(); }

  TAskDownload AskDownload;

private:
  void Tick();

  TSettings &FSettings;
  TUpdateChecker FUpdate;
  QTimer FTimer;
};

class TEditorController {
public:
  TEditorController();

  // The work kept from a run that ended unexpectedly (when the user wants
  // it back) or else the command line's files, then the viewer takes the
  // session (and shows its first page once it is shown). From then on the
  // unsaved work is kept in the temporary folder as the user goes.
  void Start(const TCommandLine &cmd);
  void ShowViewer() { FViewer.show(); }
  void StartUpdateCheck() { FUpdatePoll.Start(); }

  TDocumentSession &Session() { return FSession; }
  TViewerForm &Viewer() { return FViewer; }
  TOrganizerForm &Organizer() { return FOrganizer; }

private:
  // Offers the kept work of each recovery folder, newest first, until the
  // user takes one back; returns it (nothing: none taken). A folder whose
  // work is declined or unreadable is removed.
  std::optional<TEditJournal> RecoverWork();
  int Ask(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons);

  // Declared in the order of making: the windows go before the session.
  TDocumentSession FSession;
  TViewerForm FViewer;
  TOrganizerForm FOrganizer;
  TUpdatePoll FUpdatePoll;
  TEditJournalWriter FJournal;
};
