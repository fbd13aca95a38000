/*
 * Runs the crashing child program in separate processes, each with its own XDG_CONFIG_HOME, so
 * every log and bug report lands in a fresh folder. The first test checks what each kind of
 * failure leaves in that folder. The second runs the same child again with "start" in the same
 * folder to see whether the crash window is offered exactly once. The last checks that a clean run
 * writes no report.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

using namespace korvane::test;

namespace {

struct TCrash {
  int exitStatusSignal;  // expected terminating signal
  QByteArray logText;    // expected in the log line
  QByteArray reportText; // expected in bugreport.txt
};

// Runs the child in the configuration folder; its standard output.
QByteArray RunChildIn(const QString &config, const QString &mode, QProcess::ExitStatus &status) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // XDG_CONFIG_HOME steers where the child keeps its log and report; the rest of the environment
  // is inherited.
  env.insert("XDG_CONFIG_HOME", config);
  child.setProcessEnvironment(env);
  child.start(BuildDir() + "/korvane_crash_child", {mode});
  // A child that hangs fails after 30 s instead of blocking the test.
  EXPECT_TRUE(child.waitForFinished(30000));
  status = child.exitStatus();
  return child.readAllStandardOutput();
}

// Runs the crashing child with its own configuration folder.
QString RunChild(const QString &mode, QProcess::ExitStatus &status) {
  // A new folder for each mode keeps the reports of different cases apart.
  const QString config = NewTempDir("crash-" + mode);
  RunChildIn(config, mode, status);
  // The child writes into this subfolder of its configuration folder, and the caller reads from
  // it.
  return config + "/Korvane/PdfEditor";
}

TEST(CrashReportTest, UnhandledFailuresLeaveReportAndLogLine) {
  struct TCase {
    QString mode;
    QByteArray logLine;
    QByteArray report;
  };
  // Exceptions are logged with class name and message, signals with their name only.
  const TCase cases[] = {
      {"throw", "CHYBA v nezachycena vyjimka: ETestCrash: Zkušební pád", "ETestCrash"},
      {"std", "CHYBA v nezachycena vyjimka: std::runtime_error: plain failure", "plain failure"},
      {"segv", "CHYBA v nezachycena vyjimka: SIGSEGV", "SIGSEGV"},
      {"abort", "CHYBA v nezachycena vyjimka: SIGABRT", "SIGABRT"},
  };
  for (const TCase &c : cases) {
    QProcess::ExitStatus status;
    const QString folder = RunChild(c.mode, status);
    // Even a thrown exception ends in CrashExit, because the process dies after writing its
    // report.
    EXPECT_EQ(status, QProcess::CrashExit) << c.mode.toStdString();
    const QByteArray log = ReadAll(folder + "/log.txt");
    // The start line written by LogModuleStart shows the log was begun before the crash.
    EXPECT_TRUE(log.contains("=== start 1.3.0")) << c.mode.toStdString();
    EXPECT_TRUE(log.contains(c.logLine)) << c.mode.toStdString() << "\n" << log.toStdString();
    const QByteArray report = ReadAll(folder + "/bugreport.txt");
    EXPECT_TRUE(report.contains(c.report)) << c.mode.toStdString();
    EXPECT_TRUE(report.contains("Zasobnik volani:")) << c.mode.toStdString();
    EXPECT_TRUE(report.contains("Konec logu:\n")) << c.mode.toStdString();
    EXPECT_TRUE(report.contains("=== start 1.3.0")) << "the log tail is attached: " << c.mode.toStdString();
    // A single program heading proves one report was written, not one for each handler that ran.
    EXPECT_EQ(report.count("Korvane PDF Editor 1.3.0"), 1) << "one report per crash: " << c.mode.toStdString();
  }
}

// A process killed by a signal cannot show a window: the next start shows
// the crash window with the report, once; after an exception the dying run
// showed it itself, and a clean run leaves nothing to show.
TEST(CrashReportTest, NextStartAfterAFatalSignalShowsTheCrashWindowOnce) {
  const struct {
    QString Crash;
    QByteArray Shown;
  } cases[] = {
      {"segv", "window: %1/Korvane/PdfEditor/bugreport.txt | SIGSEGV: fatalni signal 11\n"},
      {"abort", "window: %1/Korvane/PdfEditor/bugreport.txt | SIGABRT: fatalni signal 6\n"},
      {"throw", "no window\n"},
      {"none", "no window\n"},
  };
  for (const auto &c : cases) {
    const QString config = NewTempDir("crash-next-" + c.Crash);
    QProcess::ExitStatus status;
    RunChildIn(config, c.Crash, status);
    // The second run, in the same folder, prints the crash window it would show, or "no window".
    EXPECT_EQ(RunChildIn(config, "start", status), QString::fromLatin1(c.Shown).arg(config).toUtf8())
        << c.Crash.toStdString();
    // The third run must print "no window": the pending crash was reported once and consumed.
    EXPECT_EQ(RunChildIn(config, "start", status), QByteArray("no window\n")) << c.Crash.toStdString();
    // No crash-pending file may stay behind in any case.
    EXPECT_FALSE(QDir(config + "/Korvane/PdfEditor").entryList({"crash-pending*"}).size() > 0);
    if (c.Shown != "no window\n") {
      // Only after a fatal signal does the next start log that the previous run crashed.
      EXPECT_TRUE(ReadAll(config + "/Korvane/PdfEditor/log.txt").contains("Predchozi beh skoncil padem: "));
    }
  }
}

TEST(CrashReportTest, CleanRunLeavesNoReport) {
  QProcess::ExitStatus status;
  // Mode "none" matches no branch in the child, so it starts and ends the log cleanly.
  const QString folder = RunChild("none", status);
  EXPECT_EQ(status, QProcess::NormalExit);
  EXPECT_FALSE(QFile::exists(folder + "/bugreport.txt"));
  // The end line from LogModuleEnd is the last line, ended with CR LF.
  EXPECT_TRUE(ReadAll(folder + "/log.txt").endsWith("=== konec ===\r\n"));
}

}  // namespace
