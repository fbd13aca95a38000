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

// Shows the crash dialog on the interface thread of an interactive run.
void InstallCrashDialog();

// Registers the fonts of <program>/bin/fonts with the application.
void RegisterProgramFonts();

// The windows of the interactive run, created once the settings' language
// is applied and the fonts are registered; returns the process exit code.
using TInteractiveRun = std::function<int(const TCommandLine &cmd)>;

// The entry routine after the application object exists: the silent print
// run or the interactive run. Returns the process exit code.
int RunEditor(const QStringList &args, const TInteractiveRun &interactive);
