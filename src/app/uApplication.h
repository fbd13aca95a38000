#pragma once

#include <QApplication>
#include <QStringList>

#include <functional>

struct TCommandLine;

// The application object. Exceptions that escape an event handler are
// reported like any other unhandled exception (log line, bugreport.txt) and
// the user decides in the crash dialog whether to continue.
class TKorvaneApplication : public QApplication {
public:
  TKorvaneApplication(int &argc, char **argv);
  bool notify(QObject *receiver, QEvent *event) override;
};

// True once the system asked the program to end (a termination signal).
// Before the main loop runs, such a request has no loop to leave: the
// start-up checks it and ends instead of entering the loop.
bool EndRequested();

// Shows the crash dialog on the interface thread of an interactive run.
void InstallCrashDialog();

// Registers the fonts of <program>/bin/fonts with the application.
void RegisterProgramFonts();

// The windows of the interactive run, created once the settings' language
// is applied and the fonts are registered; returns the process exit code.
using TInteractiveRun = std::function<int(const TCommandLine &cmd)>;

// The silent print of the command line's PDF files (the printing module's
// PrintFromCommandLine, which this library cannot reach itself).
using TSilentPrint = std::function<bool(const QStringList &args)>;

// The entry routine after the application object exists: the silent print
// run or the interactive run. Returns the process exit code.
int RunEditor(const QStringList &args, const TInteractiveRun &interactive, const TSilentPrint &print = {});
