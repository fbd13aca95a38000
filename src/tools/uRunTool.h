#pragma once

#include <QString>
#include <QStringList>

#include <atomic>

// Starts the command-line tools that ship with the program (qpdf, tesseract)
// with an argument list, captures what they print and waits for them with a
// time-out. It knows nothing of the tools' meaning.

// Exit codes of RunTool besides the tool's own (0 or higher).
inline constexpr int kRunToolFailed = -1;   // not started, or its end could not be read
inline constexpr int kRunToolTimedOut = -2;  // terminated after the time-out
inline constexpr int kRunToolCancelled = -3;  // terminated because the caller asked to stop

// Looks for a tool by file name: in the program's folder, then in the "bin"
// folders below it and below up to four parent folders, then on PATH.
// Returns the full path, or an empty string.
QString FindTool(const QString &name);
// The same search starting from a given program folder (exeDir).
QString FindToolFrom(const QString &exeDir, const QString &name);

// One argument quoted by the Windows command-line rule (always in double
// quotes). Used only to show and log command lines: tools are started with an
// argument array, never through a shell.
QString QuoteArg(const QString &arg);
// The quoted program followed by its quoted arguments, separated by blanks.
QString CommandLineText(const QString &exe, const QStringList &args);

// Runs exe with args (each item is exactly one argument), in exe's folder,
// capturing standard output and standard error together as UTF-8 text.
// Returns the tool's exit code, kRunToolFailed with empty output when it
// could not be started, or kRunToolTimedOut after timeoutMs with output set
// to the time-out message. At the time-out the tool and every process of its
// process group are killed. The run ends when the tool ends, even if a
// process it left behind still holds its output; no pipe, descriptor or
// zombie outlives the call.
int RunTool(const QString &exe, const QStringList &args, QString &output, int timeoutMs);

// What a run may add to the plain one.
struct TToolRunOptions {
  // "NAME=value" entries set in the tool's environment (over the program's own).
  QStringList Environment;
  // Polled while the tool runs, also from another thread than the one that
  // set it: once true, the tool and its process group are killed and the
  // run returns kRunToolCancelled.
  const std::atomic<bool> *Cancel = nullptr;
};
int RunTool(const QString &exe, const QStringList &args, QString &output, int timeoutMs,
            const TToolRunOptions &options);
