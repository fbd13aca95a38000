/*
 * Tests the shell commands that start the PDF editor on selected files, including the error paths.
 * Most tests go through TShellFolder, which prepares a folder with an editor, runs the launcher
 * with given arguments and reports the argument lists the editor was started with. Others call
 * TShellCmd, the class factories and the result-mapping helpers directly. Results are checked as
 * launcher exit codes, THResult values and log lines.
 */
#include "ShellFixture.h"
#include "TestSupport.h"
#include "uShellCmd.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <list>
#include <vector>

#include <sys/wait.h>

using namespace korvane::test;

namespace {

// Builds a QStringList from UTF-8 literals to keep the case tables short.
QStringList Strings(std::initializer_list<const char *> items) {
  QStringList list;
  for (const char *s : items) list << QString::fromUtf8(s);
  return list;
}

// The edge cases of the commands, through the launcher as the file managers
// run it: one start per command, "/print" only for printing, "--" before the
// paths, and the results of the commands as exit codes.
TEST(ShellCmdTest, LauncherStartsTheEditorOnceWithTheSelectedPaths) {
  struct TCase {
    QStringList args;
    int exitCode;
    QStringList editorArgs;  // empty: nothing started
  };
  // Only "print" or "send" with at least one usable path starts the editor. An empty, unknown or
  // option-like command, or a selection whose paths are all non-file URIs or empty, gives exit
  // code 2 and starts nothing.
  const TCase cases[] = {
      {Strings({"print", "a.pdf", "b.PDF", "/home/u/c.pdf"}), 0,
       Strings({"/print", "--", "a.pdf", "b.PDF", "/home/u/c.pdf"})},
      {Strings({"send", "scan.jpg", "a.pdf"}), 0, Strings({"--", "scan.jpg", "a.pdf"})},
      // Virtual items have no path and are skipped; file: URIs give theirs.
      {Strings({"send", "trash:///a.pdf", "file:///tmp/my%20files/b.pdf"}), 0, Strings({"--", "/tmp/my files/b.pdf"})},
      {Strings({"print", "trash:///a.pdf", "smb://server/share/b.pdf", ""}), 2, {}},
      {Strings({"print"}), 2, {}},
      {Strings({"send"}), 2, {}},
      {Strings({}), 2, {}},
      {Strings({"open", "a.pdf"}), 2, {}},
      {Strings({"--register", "a.pdf"}), 2, {}},
  };
  // Every launcher runs before any is judged, so the waits for a late start overlap.
  std::list<TShellFolder> folders;
  std::vector<TShellFolder::TRun> runs;
  // A std::list, unlike a vector, never moves the existing folders as more are emplaced.
  for (const TCase &c : cases) runs.push_back(folders.emplace_back().RunLauncher(c.args));
  auto folder = folders.cbegin();
  for (size_t i = 0; i < std::size(cases); ++i, ++folder) {
    const TCase &c = cases[i];
    const std::string what = c.args.join(u' ').toStdString();
    EXPECT_EQ(runs[i].ExitCode, c.exitCode) << what << runs[i].Stderr.constData();
    // Starts is passed true only for cases that expect a start.
    const QList<QStringList> starts = folder->Starts(!c.editorArgs.isEmpty());
    if (c.editorArgs.isEmpty()) {
      EXPECT_TRUE(starts.isEmpty()) << what;
    } else {
      ASSERT_EQ(starts.size(), 1) << what;
      EXPECT_EQ(starts.first(), c.editorArgs) << what;
    }
  }
}

// Hostile file names arrive unchanged, each as one argument after "--": no
// shell sees them, and none is taken as an option of the editor or its toolkit.
TEST(ShellCmdTest, HostilePathNamesPassUnchanged) {
  // The names look like options, shell substitutions, globs or separators, or contain control
  // characters, quotes and non-ASCII text.
  const QStringList names = {
      QStringLiteral("it's \"quoted\".pdf"),
      QStringLiteral("with  two spaces .pdf"),
      QStringLiteral("new\nline.pdf"),
      QStringLiteral("-print"),
      QStringLiteral("-print.pdf"),
      QStringLiteral("--"),
      QStringLiteral("-platformpluginpath"),
      QStringLiteral("$(touch pwned).pdf"),
      QStringLiteral("`touch pwned`.pdf"),
      QStringLiteral("semi;colon & amp | pipe > gt.pdf"),
      QStringLiteral("*.pdf"),
      QStringLiteral("back\\slash %F %f.pdf"),
      QStringLiteral("\tleading tab.pdf"),
      QStringLiteral("žluťoučký kůň.pdf"),
      QStringLiteral("/abs/path with 'quote/x.pdf"),
  };
  for (const char *command : {"print", "send"}) {
    const TShellFolder folder;
    const auto run = folder.RunLauncher(QStringList{QString::fromLatin1(command)} + names);
    ASSERT_EQ(run.ExitCode, 0) << command << run.Stderr.constData();
    const QList<QStringList> starts = folder.Starts(true);
    ASSERT_EQ(starts.size(), 1) << command;
    // Only print puts "/print" ahead of "--", and both commands keep every name in order.
    const QStringList expected =
        (qstrcmp(command, "print") == 0 ? QStringList{QStringLiteral("/print")} : QStringList{}) +
        QStringList{QStringLiteral("--")} + names;
    EXPECT_EQ(starts.first(), expected) << command;
    // If no pwned file exists, no shell ran the substitutions in the names.
    EXPECT_FALSE(QFile::exists(folder.Dir() + QStringLiteral("/pwned"))) << command;
  }
}

TEST(ShellCmdTest, FailedStartsGiveTheErrorsResultAndALogLine) {
  struct TCase {
    const char *what;
    void (*spoil)(const QString &editor);
    const char *result;
  };
  // Each case breaks the folder's editor before the launch. Removing it gives the code that the
  // last test pairs with ENOENT, and dropping its execute permission gives the code paired with
  // EACCES.
  const TCase cases[] = {
      {"missing editor", [](const QString &editor) { QFile::remove(editor); }, "0x80070002"},
      {"editor not executable",
       [](const QString &editor) { QFile::setPermissions(editor, QFile::ReadOwner | QFile::WriteOwner); },
       "0x80070005"},
  };
  for (const TCase &c : cases) {
    const TShellFolder folder;
    c.spoil(folder.Editor());
    // The log is removed first so that it holds only this run's lines.
    QFile::remove(QDir::fromNativeSeparators(qEnvironmentVariable("XDG_CONFIG_HOME")) +
                  QStringLiteral("/Korvane/PdfEditor/log.txt"));
    const auto run = folder.RunLauncher({QStringLiteral("print"), QStringLiteral("a.pdf")});
    EXPECT_EQ(run.ExitCode, 1) << c.what;
    EXPECT_TRUE(run.Stderr.contains(c.result)) << c.what << run.Stderr.constData();
    const QString log = QString::fromUtf8(ReadLog());
    const QStringList lines = log.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // The lines are separated by CR LF: a start banner with timestamp, PID and launcher path, the
    // failure line naming the editor and code, and an end banner.
    ASSERT_EQ(lines.size(), 3) << c.what << log.toStdString();
    EXPECT_TRUE(lines[0].contains(
        QRegularExpression(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[\d+\]  === start 1\.3\.0, .*/korvane-shell, PID \d+ ===$)")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("NABIDKA SOUBORU: tisk se nespustil")) &&
                lines[1].contains(folder.Editor()) && lines[1].contains(QLatin1String(c.result)))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("  === konec ==="))) << lines[2].toStdString();
    // Starts(false) is empty, so nothing was started.
    EXPECT_TRUE(folder.Starts(false).isEmpty()) << c.what;
  }
}

// Items whose count cannot be read.
class TBrokenItems : public IShellItems {
public:
  // GetCount fails with a fixed code and GetFileSysPath with kE_FAIL, so Invoke has to pass the
  // count failure through.
  THResult GetCount(int &) const override { return static_cast<THResult>(0x8007001Fu); }
  THResult GetFileSysPath(int, QString &) const override { return kE_FAIL; }
};

TEST(ShellCmdTest, CommandObjectsAnswerAsTheFileManagersExpect) {
  const TShellCmd print(TCmdKind::ckPrint);
  const TShellCmd send(TCmdKind::ckSendToPdf);
  QString text;
  // The library never loads the settings: its titles are the Czech ones.
  EXPECT_EQ(print.GetTitle(text), kS_OK);
  EXPECT_EQ(text, QStringLiteral("Vytisknout PDF"));
  EXPECT_EQ(send.GetTitle(text), kS_OK);
  EXPECT_EQ(text, QStringLiteral("Odeslat do PDF"));
  for (const TShellCmd *cmd : {&print, &send}) {
    EXPECT_EQ(cmd->GetIcon(text), kS_OK);
    EXPECT_EQ(text, QStringLiteral("korvane-pdf-editor"));
    EXPECT_EQ(cmd->GetToolTip(text), kE_NOTIMPL);
    // The name starts random, so a null result shows the call wrote it.
    QUuid name = QUuid::createUuid();
    EXPECT_EQ(cmd->GetCanonicalName(name), kS_OK);
    EXPECT_TRUE(name.isNull());
    // State and flags start at values outside their enums, so the checks show that the calls wrote
    // them.
    TCmdState state = static_cast<TCmdState>(7);
    EXPECT_EQ(cmd->GetState(nullptr, state), kS_OK);
    EXPECT_EQ(state, TCmdState::ecsEnabled);
    TCmdFlags flags = static_cast<TCmdFlags>(7);
    EXPECT_EQ(cmd->GetFlags(flags), kS_OK);
    EXPECT_EQ(flags, TCmdFlags::ecfDefault);
    EXPECT_EQ(cmd->EnumSubCommands(), kE_NOTIMPL);
    // A null item list is rejected as an invalid argument.
    EXPECT_EQ(cmd->Invoke(nullptr), kE_INVALIDARG);
    const TBrokenItems broken;
    // The item list's own failure code comes back from Invoke unchanged.
    EXPECT_EQ(cmd->Invoke(&broken), static_cast<THResult>(0x8007001Fu));
  }
  // The editor beside the library.
  EXPECT_EQ(EditorPath(), BuildDir() + QStringLiteral("/KorvanePdfEditor"));
}

TEST(ShellCmdTest, FactoriesMakeTheCommandOfTheirClass) {
  struct TCase {
    QUuid classId;
    THResult result;
    QString title;
  };
  const TCase cases[] = {
      {PrintCmdClassId(), kS_OK, QStringLiteral("Vytisknout PDF")},
      {SendToPdfCmdClassId(), kS_OK, QStringLiteral("Odeslat do PDF")},
      {QUuid::createUuid(), kCLASS_E_CLASSNOTAVAILABLE, {}},
  };
  for (const TCase &c : cases) {
    std::unique_ptr<TCmdFactory> factory;
    ASSERT_EQ(ShellGetClassObject(c.classId, factory), c.result);
    // An unknown class id fails and leaves the factory empty.
    if (Failed(c.result)) {
      EXPECT_FALSE(factory);
      continue;
    }
    std::unique_ptr<IShellCommand> command;
    const int outer = 0;
    // Any non-null outer object is refused as aggregation, and no command is made.
    EXPECT_EQ(factory->CreateInstance(&outer, command), kCLASS_E_NOAGGREGATION);
    EXPECT_FALSE(command);
    ASSERT_EQ(factory->CreateInstance(nullptr, command), kS_OK);
    QString title;
    command->GetTitle(title);
    EXPECT_EQ(title, c.title);
    EXPECT_EQ(factory->LockServer(true), kS_OK);
  }
  // After the LockServer calls in the loop, ShellCanUnloadNow answers kS_FALSE.
  EXPECT_EQ(ShellCanUnloadNow(), kS_FALSE);
  EXPECT_NE(PrintCmdClassId(), SendToPdfCmdClassId());
}

// In a long-lived host the command neither waits for the editor nor leaves
// a child behind.
TEST(ShellCmdTest, InvokeInTheHostLeavesNoChild) {
  const TShellFolder folder;
  const TShellCmd send(TCmdKind::ckSendToPdf, folder.Editor());
  // Only a.pdf should reach the editor, because the trash: URI has no file path.
  const TArgumentItems items({QStringLiteral("a.pdf"), QStringLiteral("trash:///b.pdf")});
  EXPECT_EQ(send.Invoke(&items), kS_OK);
  const QList<QStringList> starts = folder.Starts(true);
  ASSERT_EQ(starts.size(), 1);
  EXPECT_EQ(starts.first(), Strings({"--", "a.pdf"}));
  // errno is cleared so that ECHILD must come from waitpid, which means this process has no child
  // left, whether running or unreaped.
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(ShellCmdTest, StartFailuresMapToWindowsResults) {
  // Of the errno values tested, zero maps to success, ENOENT, EACCES and ENOEXEC each get their
  // own code, and EIO falls back to kE_FAIL.
  EXPECT_EQ(HResultFromErrno(0), kS_OK);
  EXPECT_EQ(HResultFromErrno(ENOENT), static_cast<THResult>(0x80070002u));
  EXPECT_EQ(HResultFromErrno(EACCES), static_cast<THResult>(0x80070005u));
  EXPECT_EQ(HResultFromErrno(ENOEXEC), static_cast<THResult>(0x800700C1u));
  EXPECT_EQ(HResultFromErrno(EIO), kE_FAIL);
  EXPECT_EQ(HResultFromWin32(0), 0);
}

}  // namespace
