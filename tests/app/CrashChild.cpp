// A small program that crashes on purpose, so the crash report can be tested
// from outside the dying process.
#include "uCrashReport.h"
#include "uErrors.h"
#include "uLog.h"

#include <QCoreApplication>
#include <QString>

#include <csignal>
#include <cstdio>
#include <cstring>

KORVANE_DECLARE_ERROR(ETestCrash, EKorvaneError)

int main(int argc, char **argv) {
  LogModuleStart();
  InstallCrashReporter();
  const char *mode = argc > 1 ? argv[1] : "";
  if (std::strcmp(mode, "throw") == 0) throw ETestCrash(QStringLiteral("Zkušební pád"));
  if (std::strcmp(mode, "std") == 0) throw std::runtime_error("plain failure");
  if (std::strcmp(mode, "segv") == 0) {
    // Raised rather than provoked: under the sanitizers a null access is
    // caught before it becomes a signal.
    std::raise(SIGSEGV);
  }
  if (std::strcmp(mode, "abort") == 0) std::abort();
  if (std::strcmp(mode, "start") == 0) {
    // A later start: says what the crash window would be shown with.
    SetCrashDialogHook([](const QString &reportPath, const QString &summary) {
      std::printf("window: %s | %s\n", reportPath.toUtf8().constData(), summary.toUtf8().constData());
    });
    if (!ReportPendingCrash()) std::printf("no window\n");
  }
  LogModuleEnd();
  return 0;
}
