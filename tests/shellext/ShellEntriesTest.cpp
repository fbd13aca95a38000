/*
 * Tests how the launcher ties the editor into the desktop. It covers joining the two actions into
 * the editor's desktop entry, building the service menu, and what the launcher's --register and
 * --unregister runs install and remove. Validate checks text with desktop-file-validate,
 * GroupLines cuts out one group, and ExpectBothActions checks the two action groups. The register
 * tests run a copied launcher from a TShellFolder while TDataHome points XDG_DATA_HOME at a
 * temporary folder. Each test saves the language setting before registering, because the script
 * titles follow it.
 */
#include "ShellFixture.h"
#include "TestSupport.h"
#include "uSettings.h"
#include "uDesktopEntry.h"
#include "uShellEntries.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

using namespace korvane::test;

namespace {

// The editor's own desktop entry, as its registration writes it.
const QByteArray kEditorEntry =
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Version=1.0\n"
    "Name=Korvane PDF Editor\n"
    "Exec=\"/opt/korvane/KorvanePdfEditor\" %F\n"
    "Icon=korvane-pdf-editor\n"
    "Terminal=false\n"
    "Categories=Office;Viewer;\n"
    "MimeType=application/pdf;image/jpeg;image/png;image/bmp;\n";

// desktop-file-validate's verdict: empty when the file is valid.
QString Validate(const QByteArray &entry) {
  // The file gets a .desktop name because desktop-file-validate checks the suffix as well as the
  // contents.
  const QString path = NewTempDir(QStringLiteral("entry")) + QStringLiteral("/korvane-pdf-editor.desktop");
  WriteAll(path, entry);
  QProcess p;
  // Stderr is merged so that warnings show up in the returned text. Any output fails the check,
  // even with exit code 0.
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("desktop-file-validate"), {path});
  // If the validator never starts or runs past 30 seconds, a non-empty message comes back, so the
  // EXPECT fails instead of passing.
  if (!p.waitForFinished(30000)) return QStringLiteral("desktop-file-validate did not run");
  const QString out = QString::fromUtf8(p.readAll()).trimmed();
  // Empty only for exit code 0 with no output; otherwise the output plus the code, e.g. "... (exit
  // 1)".
  return p.exitCode() == 0 && out.isEmpty() ? QString() : out + QStringLiteral(" (exit %1)").arg(p.exitCode());
}

// The values of one group of a desktop file.
QStringList GroupLines(const QByteArray &file, const QString &group) {
  QStringList lines;
  bool in = false;
  // Lines before the first header are never collected, and empty lines are skipped.
  for (const QString &line : QString::fromUtf8(file).split(u'\n')) {
    // Only a header that names exactly this group turns collecting on, and every other header
    // turns it off. For "Desktop Action PrintPdf", that keeps the lines between "[Desktop Action
    // PrintPdf]" and the next "[" line.
    if (line.startsWith(u'[')) in = line == u'[' + group + u']';
    else if (in && !line.isEmpty()) lines << line;
  }
  return lines;
}

// launcherExec is passed already quoted, as the Exec key must hold it. Each action's Exec must
// read launcherExec, a space, the subcommand and " %F".
void ExpectBothActions(const QByteArray &file, const QString &launcherExec) {
  const QStringList main = GroupLines(file, QStringLiteral("Desktop Entry"));
  // filter keeps every line that contains "Actions=", so a second Actions key makes the list
  // longer and fails the check.
  EXPECT_EQ(main.filter(QStringLiteral("Actions=")), QStringList{QStringLiteral("Actions=PrintPdf;SendToPdf;")});
  struct TAction {
    const char *id, *command, *en, *cs, *sk, *pl;
  };
  const TAction actions[] = {
      {"PrintPdf", "print", "Print PDF", "Vytisknout PDF", "Vytlačiť PDF", "Drukuj PDF"},
      {"SendToPdf", "send", "Send to PDF", "Odeslat do PDF", "Odoslať do PDF", "Wyślij do PDF"},
  };
  for (const TAction &a : actions) {
    const QStringList g = GroupLines(file, QStringLiteral("Desktop Action ") + QLatin1String(a.id));
    EXPECT_TRUE(g.contains(QStringLiteral("Name=") + QString::fromUtf8(a.en))) << a.id;
    EXPECT_TRUE(g.contains(QStringLiteral("Name[cs]=") + QString::fromUtf8(a.cs))) << a.id;
    EXPECT_TRUE(g.contains(QStringLiteral("Name[sk]=") + QString::fromUtf8(a.sk))) << a.id;
    EXPECT_TRUE(g.contains(QStringLiteral("Name[pl]=") + QString::fromUtf8(a.pl))) << a.id;
    EXPECT_TRUE(g.contains(QStringLiteral("Name[en]=") + QString::fromUtf8(a.en))) << a.id;
    EXPECT_TRUE(g.contains(QStringLiteral("Icon=korvane-pdf-editor"))) << a.id;
    // On failure this prints the whole group joined with '|', to show what Exec was written
    // instead.
    EXPECT_TRUE(g.contains(QStringLiteral("Exec=") + launcherExec + u' ' + QLatin1String(a.command) +
                           QStringLiteral(" %F")))
        << a.id << g.join(u'|').toStdString();
  }
}

TEST(ShellEntriesTest, EditorEntryWithTheActionsIsValid) {
  // The second path holds a space, both quote kinds, $, a backtick, % and a backslash, which the
  // desktop Exec rules treat specially.
  const QStringList launchers = {
      QStringLiteral("/opt/korvane/korvane-shell"),
      QStringLiteral("/home/u/my apps/it's \"Korvane\" $HOME `x` 100%/back\\slash/korvane-shell"),
  };
  for (const QString &launcher : launchers) {
    const QByteArray joined = JoinDesktopActions(kEditorEntry, launcher);
    EXPECT_EQ(Validate(joined), QString()) << joined.constData();
    ExpectBothActions(joined, DesktopExecArgument(launcher));
    // Joining again replaces the actions instead of adding a second set.
    EXPECT_EQ(JoinDesktopActions(joined, launcher), joined);
    // The editor's own keys stay.
    for (const QByteArray &line : kEditorEntry.split('\n')) EXPECT_TRUE(joined.contains(line)) << line.constData();
  }
  // Worked example: inside the outer double quotes, `"` and `$` get a backslash, that backslash is
  // doubled for the desktop string escape, and % becomes %%. So `"x"` ends up as `\\"x\\"`, `$y`
  // as `\\$y` and `5%` as `5%%`, while the space and the apostrophe stay as they are.
  EXPECT_EQ(DesktopExecArgument(QStringLiteral("/a b/it's \"x\" $y 5%")),
            QStringLiteral("\"/a b/it's \\\\\"x\\\\\" \\\\$y 5%%\""));
}

TEST(ShellEntriesTest, ServiceMenuListsBothActions) {
  // Same MIME list as the editor's entry. The plain launcher path needs only the outer quotes.
  const QByteArray menu = ServiceMenu(QStringLiteral("/opt/korvane/korvane-shell"));
  const QStringList main = GroupLines(menu, QStringLiteral("Desktop Entry"));
  EXPECT_TRUE(main.contains(QStringLiteral("Type=Service")));
  EXPECT_TRUE(main.contains(QStringLiteral("X-KDE-ServiceTypes=KonqPopupMenu/Plugin")));
  EXPECT_TRUE(main.contains(QStringLiteral("MimeType=application/pdf;image/jpeg;image/png;image/bmp;")));
  ExpectBothActions(menu, QStringLiteral("\"/opt/korvane/korvane-shell\""));
}

// Sets XDG_DATA_HOME for the test and the programs it starts.
class TDataHome {
public:
  // The old value is saved before it is overwritten. encodeName gives the local 8-bit form that
  // environment variables take.
  TDataHome() : FOld(qgetenv("XDG_DATA_HOME")), FDir(NewTempDir(QStringLiteral("data"))) {
    qputenv("XDG_DATA_HOME", QFile::encodeName(FDir));
  }
  ~TDataHome() {
    // An old value that was empty counts as unset, so it is removed rather than restored.
    if (FOld.isEmpty()) qunsetenv("XDG_DATA_HOME");
    else qputenv("XDG_DATA_HOME", FOld);
  }
  const QString &Dir() const { return FDir; }

private:
  QByteArray FOld;
  QString FDir;
};

bool IsExecutable(const QString &path) { return QFileInfo(path).isExecutable(); }

// The user's language setting, which the registration follows.
void SetLanguageSetting(const char *code) {
  TSettings settings;
  settings.SetLanguageSetting(QLatin1String(code));
  // Saved so that the launcher, which runs as a separate process, can pick the setting up when it
  // registers.
  settings.Save();
  SetLanguage(TLanguage::lgCS);
}

// Registers once, then checks the service menu and the applications entry, including its Exec
// pointing at the editor beside the launcher. It registers again in sk and in cs to check the
// script titles, then runs each Czech script and compares the one recorded editor start.
TEST(ShellEntriesTest, RegisterInstallsEntriesThatReachTheEditor) {
  const TShellFolder folder;
  const TDataHome data;
  ASSERT_EQ(folder.RunLauncher({QStringLiteral("--register")}).ExitCode, 0);
  const QString menu = data.Dir() + QStringLiteral("/kio/servicemenus/korvane-pdf-editor.desktop");
  // The service menu file must carry the execute bit.
  ASSERT_TRUE(IsExecutable(menu));
  ExpectBothActions(ReadAll(menu), DesktopExecArgument(folder.Launcher()));
  // The editor beside the launcher gets its desktop entry, with the actions.
  const QByteArray entry = ReadAll(data.Dir() + QStringLiteral("/applications/korvane-pdf-editor.desktop"));
  EXPECT_EQ(Validate(entry), QString());
  // The newlines on both sides make Exec match a whole line, not part of a longer one.
  EXPECT_TRUE(entry.contains("\nExec=" + DesktopExecArgument(folder.Editor()).toUtf8() + " %F\n")) << entry.constData();
  ExpectBothActions(entry, DesktopExecArgument(folder.Launcher()));

  // The scripts carry the titles in the user's language; registering in
  // another language replaces them. They hand the selected names on
  // unchanged, as Nautilus and Nemo pass them.
  SetLanguageSetting("sk");
  ASSERT_EQ(folder.RunLauncher({QStringLiteral("--register")}).ExitCode, 0);
  for (const char *manager : {"nautilus", "nemo"}) {
    const QString scripts = data.Dir() + u'/' + QLatin1String(manager) + QStringLiteral("/scripts/");
    EXPECT_TRUE(IsExecutable(scripts + QStringLiteral("Vytlačiť PDF"))) << manager;
    EXPECT_TRUE(IsExecutable(scripts + QStringLiteral("Odoslať do PDF"))) << manager;
  }
  SetLanguageSetting("cs");
  ASSERT_EQ(folder.RunLauncher({QStringLiteral("--register")}).ExitCode, 0);
  // The names are one starting with a dash, one with quotes and shell substitution, and one with a
  // newline. Each must arrive as a single argument, byte for byte.
  const QStringList names = {QStringLiteral("-print"), QStringLiteral("it's \"q\" $(x).pdf"),
                             QStringLiteral("new\nline.pdf")};
  for (const char *manager : {"nautilus", "nemo"}) {
    const QString scripts = data.Dir() + u'/' + QLatin1String(manager) + QStringLiteral("/scripts/");
    ASSERT_TRUE(IsExecutable(scripts + QStringLiteral("Vytisknout PDF"))) << manager;
    ASSERT_TRUE(IsExecutable(scripts + QStringLiteral("Odeslat do PDF"))) << manager;
    // Exactly two files after registering in cs shows that the Slovak scripts were replaced, not
    // kept beside the new ones.
    EXPECT_EQ(QDir(scripts).entryList(QDir::Files).size(), 2) << manager;
  }
  const QString scripts = data.Dir() + QStringLiteral("/nautilus/scripts/");
  // The scripts run in an empty temporary folder. The selected names need not exist there, because
  // only the arguments passed on are checked.
  const QString selected = NewTempDir(QStringLiteral("selected"));
  struct TCase {
    const char *script;
    QStringList expected;
  };
  const TCase cases[] = {
      {"Vytisknout PDF", QStringList{QStringLiteral("/print"), QStringLiteral("--")} + names},
      {"Odeslat do PDF", QStringList{QStringLiteral("--")} + names},
  };
  for (const TCase &c : cases) {
    // The records are cleared before each case, so Starts sees only this script's start, and a
    // count of 1 shows the editor started exactly once.
    QDir(folder.Dir() + QStringLiteral("/starts")).removeRecursively();
    ASSERT_EQ(folder.Run(scripts + QString::fromUtf8(c.script), names, selected).ExitCode, 0) << c.script;
    const QList<QStringList> starts = folder.Starts(true);
    ASSERT_EQ(starts.size(), 1) << c.script;
    EXPECT_EQ(starts.first(), c.expected) << c.script;
  }
}

// An older plain entry is written first. After two registrations the file must equal DesktopEntry
// exactly and hold a single Actions key. The user's own nemo script carries the English print
// title, so it collides with a title of ours; it must survive both register and unregister, while
// "Send to PDF" is removed.
TEST(ShellEntriesTest, RegisterTwiceWritesOneEntryAndUnregisterRemovesOnlyOurs) {
  const TShellFolder folder;
  const TDataHome data;
  const QString entry = data.Dir() + QStringLiteral("/applications/korvane-pdf-editor.desktop");
  QDir().mkpath(QFileInfo(entry).absolutePath());
  WriteAll(entry, kEditorEntry);  // an older registration at another place
  // A script of the user's own under one of the titles stays untouched.
  const QString own = data.Dir() + QStringLiteral("/nemo/scripts/Print PDF");
  QDir().mkpath(QFileInfo(own).absolutePath());
  WriteAll(own, "#!/bin/sh\necho mine\n");
  // English, so that the user's "Print PDF" script has the same name as one of the titles.
  SetLanguageSetting("en");
  for (int round = 0; round < 2; ++round)
    ASSERT_EQ(folder.RunLauncher({QStringLiteral("--register")}).ExitCode, 0) << round;
  const QByteArray written = ReadAll(entry);
  EXPECT_EQ(written, DesktopEntry(folder.Editor()));
  EXPECT_EQ(written.count("\nActions="), 1);
  EXPECT_EQ(ReadAll(own), QByteArray("#!/bin/sh\necho mine\n"));
  const QString ours = data.Dir() + QStringLiteral("/nemo/scripts/Send to PDF");
  EXPECT_TRUE(IsExecutable(ours));

  ASSERT_EQ(folder.RunLauncher({QStringLiteral("--unregister")}).ExitCode, 0);
  EXPECT_FALSE(QFile::exists(entry));
  EXPECT_FALSE(QFile::exists(ours));
  EXPECT_FALSE(QFile::exists(data.Dir() + QStringLiteral("/kio/servicemenus/korvane-pdf-editor.desktop")));
  EXPECT_EQ(ReadAll(own), QByteArray("#!/bin/sh\necho mine\n"));
  // Puts the saved setting back to cs, the language the other registrations use.
  SetLanguageSetting("cs");
}

}  // namespace
