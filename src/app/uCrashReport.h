#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// Stand-in for a crash-report pack: unhandled C++ exceptions (std::terminate,
// exceptions escaping Qt event handlers) and fatal signals write
// <ConfigFolder>/bugreport.txt with a back-trace and the tail of the log, and
// log "CHYBA v nezachycena vyjimka: <class>: <message>".

// Installs the terminate handler and the fatal-signal handlers. Idempotent.
void InstallCrashReporter();

// Path of the report file, <ConfigFolder>/bugreport.txt.
QString BugReportPath();

// The mark a fatal signal leaves for the next start, <ConfigFolder>/crash-pending.
QString PendingCrashPath();
// After a run that ended with a fatal signal: logs it and shows the crash
// window (through the hook) for its report, once. False when the last run
// left no such mark.
bool ReportPendingCrash();

// Records an unhandled exception: logs it and writes the report. Used by the
// terminate handler and by the application's event-loop exception path.
void ReportUnhandledException(const QString &className, const QString &message);

// Texts of the crash dialog in the current language (catalogue messages 594
// to 621, in order). The catalogue sets them at every language change.
void SetCrashReportTexts(const QStringList &texts594to621);
QStringList CrashReportTexts();

// Shows the crash dialog after a report was written; the interface layer
// installs it. Called on the thread that crashed, never from a signal handler.
using TCrashDialogHook = std::function<void(const QString &reportPath, const QString &summary)>;
void SetCrashDialogHook(TCrashDialogHook hook);
