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

// Runs the crashing child with its own configuration folder.
QString RunChild(const QString &mode, QProcess::ExitStatus &status) {
  const QString config = NewTempDir("crash-" + mode);
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_CONFIG_HOME", config);
  child.setProcessEnvironment(env);
  child.start(BuildDir() + "/korvane_crash_child", {mode});
  EXPECT_TRUE(child.waitForFinished(30000));
  status = child.exitStatus();
  return config + "/Korvane/PdfEditor";
}

TEST(CrashReportTest, UnhandledFailuresLeaveReportAndLogLine) {
  struct TCase {
    QString mode;
    QByteArray logLine;
    QByteArray report;
  };
  const TCase cases[] = {
      {"throw", "CHYBA v nezachycena vyjimka: ETestCrash: Zkušební pád", "ETestCrash"},
      {"std", "CHYBA v nezachycena vyjimka: std::runtime_error: plain failure", "plain failure"},
      {"segv", "CHYBA v nezachycena vyjimka: SIGSEGV", "SIGSEGV"},
      {"abort", "CHYBA v nezachycena vyjimka: SIGABRT", "SIGABRT"},
  };
  for (const TCase &c : cases) {
    QProcess::ExitStatus status;
    const QString folder = RunChild(c.mode, status);
    EXPECT_EQ(status, QProcess::CrashExit) << c.mode.toStdString();
    const QByteArray log = ReadAll(folder + "/log.txt");
    EXPECT_TRUE(log.contains("=== start 1.3.0")) << c.mode.toStdString();
    EXPECT_TRUE(log.contains(c.logLine)) << c.mode.toStdString() << "\n" << log.toStdString();
    const QByteArray report = ReadAll(folder + "/bugreport.txt");
    EXPECT_TRUE(report.contains(c.report)) << c.mode.toStdString();
    EXPECT_TRUE(report.contains("Zasobnik volani:")) << c.mode.toStdString();
    EXPECT_TRUE(report.contains("Konec logu:\n")) << c.mode.toStdString();
    EXPECT_TRUE(report.contains("=== start 1.3.0")) << "the log tail is attached: " << c.mode.toStdString();
    EXPECT_EQ(report.count("Korvane PDF Editor 1.3.0"), 1) << "one report per crash: " << c.mode.toStdString();
  }
}

TEST(CrashReportTest, CleanRunLeavesNoReport) {
  QProcess::ExitStatus status;
  const QString folder = RunChild("none", status);
  EXPECT_EQ(status, QProcess::NormalExit);
  EXPECT_FALSE(QFile::exists(folder + "/bugreport.txt"));
  EXPECT_TRUE(ReadAll(folder + "/log.txt").endsWith("=== konec ===\r\n"));
}

}  // namespace
