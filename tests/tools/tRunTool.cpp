/*
 * Tests RunTool and its helpers: Windows-style argument quoting, tool lookup upward from a folder,
 * and running a child process. The child-process tests cover exit codes, both output streams,
 * time-outs, cancellation, extra environment entries and descriptor hygiene. Most tests drive the
 * fake tool through FAKE_TOOL_* variables set with TEnvGuard, while hang and background cases use
 * small shell scripts. Process cleanup is checked through waitpid and /proc, and descriptor leaks
 * by comparing OpenDescriptorCount before and after.
 */
#include "uRunTool.h"

#include "TestSupport.h"
#include "ToolsTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>

#include <atomic>
#include <thread>

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace korvane::test;

namespace {

TEST(QuoteArg, FollowsTheWindowsCommandLineRule) {
  const struct {
    QString In;
    QString Out;
  } cases[] = {
      {"", "\"\""},
      {"plain", "\"plain\""},
      {"with blank", "\"with blank\""},
      {"C:\\dir\\", "\"C:\\dir\\\\\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"a\\\\b", "\"a\\\\b\""},
      {"--password=čř", "\"--password=čř\""},
  };
  for (const auto &c : cases) EXPECT_EQ(QuoteArg(c.In), c.Out) << c.In.toStdString();
  EXPECT_EQ(CommandLineText("/usr/bin/qpdf", {"--empty", "a b.pdf"}), "\"/usr/bin/qpdf\" \"--empty\" \"a b.pdf\"");
}

// Lays out a/b/c/d/e/f with a tool placed in one folder and searches from f.
TEST(FindTool, LooksBesideTheProgramThenInBinFoldersOfFourParentsThenOnPath) {
  const struct {
    QString ToolFolder;  // relative to the root, empty = nowhere
    bool Found;
  } cases[] = {
      {"a/b/c/d/e/f", true},     {"a/b/c/d/e/f/bin", true}, {"a/b/c/d/e/bin", true},
      {"a/b/c/bin", true},       {"a/b/bin", true},         {"a/bin", false},
      {"a/b/c/d/e/f/sub", false}, {"", false},
  };
  for (const auto &c : cases) {
    const QString root = NewTempDir("find");
    const QString exeDir = root + "/a/b/c/d/e/f";
    QDir().mkpath(exeDir);
    QString expected;
    if (!c.ToolFolder.isEmpty()) {
      QDir().mkpath(root + "/" + c.ToolFolder);
      expected = root + "/" + c.ToolFolder + "/korvane-probe-tool";
      QFile::copy(FakeToolPath(), expected);
    }
    const QString found = FindToolFrom(exeDir, "korvane-probe-tool");
    EXPECT_EQ(found, c.Found ? expected : QString()) << c.ToolFolder.toStdString();
  }
  // A fresh empty folder has no tool nearby, so the search falls back to PATH and finds the system
  // qpdf.
  EXPECT_EQ(QFileInfo(FindToolFrom(NewTempDir("find"), "qpdf")).canonicalFilePath(),
            QFileInfo("/usr/bin/qpdf").canonicalFilePath());
  EXPECT_EQ(QFileInfo(FindTool("qpdf")).fileName(), QStringLiteral("qpdf"));
}

TEST(RunTool, ReturnsTheToolsExitCodeAndBothOutputStreams) {
  const struct {
    const char *Exit;
    int Expected;
  } cases[] = {{"0", 0}, {"2", 2}, {"3", 3}, {"255", 255}};
  for (const auto &c : cases) {
    // FAKE_TOOL_PRINT 10 yields nine x's and a newline, followed by the message.
    TEnvGuard env{{"FAKE_TOOL_EXIT", c.Exit}, {"FAKE_TOOL_PRINT", "10"}, {"FAKE_TOOL_MESSAGE", "chyba ž"}};
    // Starts as "old" to show that RunTool replaces the output rather than appending to it.
    QString output = "old";
    EXPECT_EQ(RunTool(FakeToolPath(), {}, output, 10000), c.Expected);
    EXPECT_EQ(output, QString(9, u'x') + "\nchyba ž");
  }
}

TEST(RunTool, PassesEveryArgumentUnchangedAndNoInheritedDescriptor) {
  const QString record = NewTempDir("rec") + "/record.txt";
  // A descriptor without close-on-exec that a careless start would hand on.
  const int stray = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 3);
  TEnvGuard env{{"FAKE_TOOL_RECORD", QFile::encodeName(record)}};
  // Includes an empty argument and arguments a shell would split, expand or substitute.
  const QStringList args{"", "two words", "quote\"inside", "trailing\\", "čeština", "$(id)", "*"};
  QString output;
  EXPECT_EQ(RunTool(FakeToolPath(), args, output, 10000), 0);
  ::close(stray);
  QStringList expected;
  for (const QString &a : args) expected << "arg:" + a;
  // Only descriptors 0, 1 and 2 may reach the tool, so the stray descriptor must not appear.
  expected << "fd:0" << "fd:1" << "fd:2";
  EXPECT_EQ(ReadLines(record), expected);
}

TEST(RunTool, OutputLargerThanThePipeBufferCompletes) {
  // 300000 bytes exceeds Linux's default 64 KiB pipe buffer, so output must be read while the tool
  // is still writing, or both would block.
  TEnvGuard env{{"FAKE_TOOL_PRINT", "300000"}};
  QString output;
  EXPECT_EQ(RunTool(FakeToolPath(), {}, output, 20000), 0);
  EXPECT_EQ(output.size(), 300000);
}

TEST(RunTool, MissingOrNonExecutableProgramGivesMinusOneAndNoOutput) {
  const QString dir = NewTempDir("missing");
  WriteAll(dir + "/not-executable", "#!/bin/sh\n");
  // A missing file, a file without execute permission and a folder must all fail, and the output
  // must be emptied.
  for (const QString &exe : {dir + "/no-such-tool", dir + "/not-executable", dir}) {
    QString output = "old";
    EXPECT_EQ(RunTool(exe, {"x"}, output, 5000), kRunToolFailed) << exe.toStdString();
    EXPECT_TRUE(output.isEmpty());
  }
}

// True when /proc has no entry for pid or its state is Z. The command name is in parentheses and
// may itself contain ')', so the last ')' is used; the state sits two characters after it, past a
// blank.
bool ProcessGone(pid_t pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return true;
  const QByteArray line = stat.readAll();
  const qsizetype close = line.lastIndexOf(')');
  return close > 0 && line.mid(close + 2, 1) == "Z";  // exited, waiting for its parent
}

TEST(RunTool, HangingToolIsKilledAtTheTimeOutWithItsChildrenAndNoZombie) {
  const QString dir = NewTempDir("hang");
  const QString script = dir + "/hang-tool.sh";
  WriteScript(script, "echo started\nsleep 60 &\necho $! > '" + QFile::encodeName(dir) + "/child.pid'\nwait\n");
  QString output;
  // With a 400 ms limit the run times out long before the 60 s sleep ends.
  EXPECT_EQ(RunTool(script, {}, output, 400), kRunToolTimedOut);
  // The message reports whole minutes, so 400 ms shows as 0.
  EXPECT_EQ(output, QStringLiteral("Nástroj hang-tool.sh přestal odpovídat — po 0 minutách běhu se ukončil. "
                                   "Zkuste to prosím znovu, u velkého dokumentu po částech."));
  int status = 0;
  errno = 0;
  // waitpid on any child with WNOHANG gives -1 and ECHILD only when no child exists, zombies
  // included.
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);  // no child left, not even a zombie
  EXPECT_EQ(errno, ECHILD);
  const pid_t grandchild = ReadAll(dir + "/child.pid").trimmed().toInt();
  ASSERT_GT(grandchild, 0);
  bool gone = false;
  // Polls up to 100 times at 20 ms intervals, about 2 s, for the background sleep to die.
  for (int i = 0; i < 100 && !gone; ++i, ::usleep(20000)) gone = ProcessGone(grandchild);
  EXPECT_TRUE(gone);
}

TEST(RunTool, ToolThatLeavesAProcessHoldingItsOutputStillEnds) {
  const QString script = NewTempDir("bg") + "/leaves-child.sh";
  // The background sleep keeps stdout open for 3 s, longer than the 2000 ms limit. Exit code 4
  // therefore shows the run ended when the tool exited, not when its output closed.
  WriteScript(script, "sleep 3 &\necho done\nexit 4\n");
  QString output;
  EXPECT_EQ(RunTool(script, {}, output, 2000), 4);
  EXPECT_EQ(output, "done\n");
}

TEST(RunTool, EnvironmentEntriesReachTheToolOverThePrograms) {
  TEnvGuard env{{"KORVANE_RUN_PROBE", "program"}, {"KORVANE_RUN_KEPT", "kept"}};
  const QString script = NewTempDir("env") + "/env-tool.sh";
  WriteScript(script, "printf '%s %s %s' \"$KORVANE_RUN_PROBE\" \"$KORVANE_RUN_KEPT\" \"$KORVANE_RUN_NEW\"\n");
  TToolRunOptions options;
  // An entry overrides the program's variable of the same name. Only the first '=' splits name
  // from value, so KORVANE_RUN_NEW gets a=b.
  options.Environment << "KORVANE_RUN_PROBE=tool" << "KORVANE_RUN_NEW=a=b";
  QString output;
  EXPECT_EQ(RunTool(script, {}, output, 10000, options), 0);
  EXPECT_EQ(output, "tool kept a=b");
  EXPECT_EQ(qgetenv("KORVANE_RUN_PROBE"), "program") << "the program's own environment stays";
}

TEST(RunTool, CancelFromAnotherThreadKillsTheToolsGroupAtOnce) {
  const QString dir = NewTempDir("cancel");
  const QString script = dir + "/slow-tool.sh";
  WriteScript(script, "sleep 60 &\necho $! > '" + QFile::encodeName(dir) + "/child.pid'\nwait\n");
  std::atomic<bool> cancel{false};
  TToolRunOptions options;
  options.Cancel = &cancel;
  // Raises the flag after 300 ms, while the script is waiting on its child.
  std::thread stopper([&] {
    ::usleep(300000);
    cancel = true;
  });
  QElapsedTimer timer;
  timer.start();
  QString output;
  EXPECT_EQ(RunTool(script, {}, output, 60000, options), kRunToolCancelled);
  // Well under the 60 s limit, showing that the flag ended the run, not the timer.
  EXPECT_LT(timer.elapsed(), 10000);
  stopper.join();
  const pid_t grandchild = ReadAll(dir + "/child.pid").trimmed().toInt();
  ASSERT_GT(grandchild, 0);
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i, ::usleep(20000)) gone = ProcessGone(grandchild);
  EXPECT_TRUE(gone);
}

TEST(RunTool, NoDescriptorLeaksOnAnyPath) {
  const QString dir = NewTempDir("fd");
  const QString hang = dir + "/hang.sh";
  WriteScript(hang, "sleep 30\n");
  QString output;
  RunTool(FakeToolPath(), {}, output, 5000);  // warm up lazily opened descriptors
  const int before = OpenDescriptorCount();
  // Each round covers a nonzero exit with large output, a start failure and a time-out; a leak on
  // any path would change the count.
  for (int i = 0; i < 3; ++i) {
    {
      TEnvGuard env{{"FAKE_TOOL_PRINT", "100000"}, {"FAKE_TOOL_EXIT", "2"}};
      EXPECT_EQ(RunTool(FakeToolPath(), {}, output, 10000), 2);
    }
    EXPECT_EQ(RunTool(dir + "/missing", {}, output, 1000), kRunToolFailed);
    EXPECT_EQ(RunTool(hang, {}, output, 100), kRunToolTimedOut);
  }
  EXPECT_EQ(OpenDescriptorCount(), before);
}

}  // namespace
