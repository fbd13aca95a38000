/*
 * Builds the file-manager entries for the two commands as text and installs them: a service-menu
 * file, shell scripts in two file managers' script folders, and action groups merged into the
 * editor's existing desktop entry. The kActions table drives every output, so each entry gets one
 * Actions key and one group per command, titled from the message catalogue in each language. Files
 * are written through WriteFile, which replaces a file atomically and throws EFileError on any
 * failure. Scripts carry a marker line so that RemoveOurScripts deletes only files this code
 * wrote, and unregistering removes the service menu only when it names the launcher.
 */
#include "uShellEntries.h"

#include "uAppIcon.h"
#include "uErrors.h"
#include "uLang.h"
#include "uLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// Marks the scripts this program wrote, so that registering again may
// replace them and nothing else.
constexpr const char *kScriptMarker = "# Written by korvane-shell --register.";

// One context-menu command: the action group's identifier, the word passed to the launcher as its
// first argument, and the catalogue message that titles it in every language.
struct TShellAction {
  const char *Id;       // the desktop action's identifier
  const char *Command;  // the launcher's command word
  int TitleMsg;
};
// The order here sets the order of identifiers in the Actions key and of the groups after it; an
// added entry appears in the service menu, the scripts and the desktop entry together.
constexpr TShellAction kActions[] = {
    {"PrintPdf", "print", msg::kPrintTitle},
    {"SendToPdf", "send", msg::kSendTitle},
};

struct TLangCode {
  TLanguage Language;
  const char *Code;
};
// The languages whose titles each action group carries as Name[code] keys, and the titles under
// which old scripts of ours are searched for on removal.
constexpr TLangCode kLangCodes[] = {
    {TLanguage::lgCS, "cs"}, {TLanguage::lgSK, "sk"}, {TLanguage::lgPL, "pl"}, {TLanguage::lgEN, "en"}};

QString ActionsKey() {
  QString line = QStringLiteral("Actions=");
  // Every identifier is followed by a semicolon, the last one too, giving
  // "Actions=PrintPdf;SendToPdf;" for the two actions above.
  for (const TShellAction &a : kActions) line += QLatin1String(a.Id) + u';';
  return line;
}

// The plain Name key takes the English title; the Exec line quotes the launcher path for the
// desktop format and ends with %F, so the selected files are appended as separate arguments.
QStringList ActionGroup(const TShellAction &action, const QString &launcherPath) {
  QStringList lines = {QStringLiteral("[Desktop Action ") + QLatin1String(action.Id) + u']',
                       QStringLiteral("Name=") + MsgTextIn(TLanguage::lgEN, action.TitleMsg)};
  for (const TLangCode &l : kLangCodes)
    lines << QStringLiteral("Name[%1]=").arg(QLatin1String(l.Code)) + MsgTextIn(l.Language, action.TitleMsg);
  lines << QStringLiteral("Icon=") + QLatin1String(kAppIconName)
        << QStringLiteral("Exec=") + DesktopExecArgument(launcherPath) + u' ' + QLatin1String(action.Command) +
               QStringLiteral(" %F");
  return lines;
}

QStringList ActionGroups(const QString &launcherPath) {
  QStringList lines;
  // Each group is preceded by an empty string, which becomes a blank line between groups once the
  // lines are joined with newlines.
  for (const TShellAction &a : kActions) lines << QString() << ActionGroup(a, launcherPath);
  return lines;
}

// A header needs '[' in the first column; whitespace after ']' is tolerated, whitespace before '['
// is not.
bool IsGroupHeader(const QString &line) { return line.startsWith(u'[') && line.trimmed().endsWith(u']'); }

// The script language's quoting: the text in single quotes, each quote as '\''.
QString ShellQuoted(const QString &text) {
  QString quoted = text;
  // Example: it's becomes 'it'\''s': the quote closes the string, an escaped quote follows, and a
  // new quoted string opens.
  quoted.replace(u'\'', QStringLiteral("'\\''"));
  return u'\'' + quoted + u'\'';
}

void WriteFile(const QString &path, const QByteArray &data, bool executable) {
  // The parent folder is made first for a fresh profile; a folder that cannot be made shows up as
  // the open failure below.
  QDir().mkpath(QFileInfo(path).absolutePath());
  // QSaveFile writes to a temporary file that only commit renames over the target, so a failed
  // write leaves the previous file as it was.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
    throw EFileError(path);
  if (executable) {
    // Mode 0755: the owner reads, writes and runs the file, group and others read and run it.
    const auto mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                      QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    if (!QFile::setPermissions(path, mode)) throw EFileError(path);
  }
}

// Removes the scripts of ours under every language's title, so that a
// change of language leaves no second pair behind.
void RemoveOurScripts(const QString &folder) {
  for (const TLangCode &l : kLangCodes)
    for (const TShellAction &a : kActions) {
      // The name is the action's title in that language, so a script is found under every title it
      // may have been written with.
      const QString path = folder + u'/' + MsgTextIn(l.Language, a.TitleMsg);
      QFile file(path);
      // Only the first 4096 bytes are searched; the marker is on the second line of a script we
      // wrote. A file without it, or one that cannot be opened, is kept as the user's own.
      if (file.open(QIODevice::ReadOnly) && file.read(4096).contains(kScriptMarker)) {
        file.close();
        QFile::remove(path);
      }
    }
}

QString ServiceMenuPath() {
  // With XDG_DATA_HOME unset this is ~/.local/share/kio/servicemenus/korvane-pdf-editor.desktop.
  return DataHomeFolder() + QStringLiteral("/kio/servicemenus/") + QLatin1String(kServiceMenuFileName);
}

QStringList ScriptFolders() {
  QStringList folders;
  for (const char *manager : {"nautilus", "nemo"})
    folders << DataHomeFolder() + u'/' + QLatin1String(manager) + QStringLiteral("/scripts");
  return folders;
}

}  // namespace

QString DataHomeFolder() {
  // A relative value is ignored, as the base-directory rules treat such a path as invalid, and the
  // home fallback is used instead.
  const QString xdg = QFile::decodeName(qgetenv("XDG_DATA_HOME"));
  if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return xdg;
  return QDir::homePath() + QStringLiteral("/.local/share");
}

QString DesktopExecArgument(const QString &arg) {
  QString quoted;
  for (const QChar c : arg) {
    if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
    quoted += c;
  }
  quoted.replace(u'%', QStringLiteral("%%"));
  QString value = u'"' + quoted + u'"';
  value.replace(u'\\', QStringLiteral("\\\\"));
  // A value is one line: the string escapes of the format.
  value.replace(u'\n', QStringLiteral("\\n")).replace(u'\r', QStringLiteral("\\r")).replace(u'\t', QStringLiteral("\\t"));
  return value;
}

QStringList DesktopActionLines(const QString &launcherPath) {
  return QStringList{ActionsKey()} + ActionGroups(launcherPath);
}

// Keeps every line outside action groups and drops any old Actions key, so a second registration
// replaces the actions rather than repeating them.
QByteArray JoinDesktopActions(const QByteArray &entry, const QString &launcherPath) {
  const QStringList lines = QString::fromUtf8(entry).split(u'\n');
  QStringList head;  // the main group and groups that are no actions
  bool skipping = false;
  for (const QString &line : lines) {
    // Each group header resets skipping: an action group starts it, any other group ends it; lines
    // before the first header are kept.
    if (IsGroupHeader(line)) skipping = line.startsWith(QLatin1String("[Desktop Action "));
    if (skipping || line.startsWith(QLatin1String("Actions="))) continue;
    head << line;
  }
  while (!head.isEmpty() && head.last().trimmed().isEmpty()) head.removeLast();
  // Actions belongs to the main group: right after its last key.
  qsizetype at = head.size();
  for (qsizetype i = 1; i < head.size(); ++i)
    if (IsGroupHeader(head[i])) {
      at = i;
      while (at > 1 && head[at - 1].trimmed().isEmpty()) --at;
      break;
    }
  head.insert(at, ActionsKey());
  // The new action groups always go last, after any other group, and the output ends with a
  // newline.
  return ((head + ActionGroups(launcherPath)).join(u'\n') + u'\n').toUtf8();
}

QByteArray ServiceMenu(const QString &launcherPath) {
  // The MimeType list limits the menu to PDF and the three listed image types.
  QStringList lines = {
      QStringLiteral("[Desktop Entry]"),
      QStringLiteral("Type=Service"),
      QStringLiteral("X-KDE-ServiceTypes=KonqPopupMenu/Plugin"),
      QStringLiteral("MimeType=application/pdf;image/jpeg;image/png;image/bmp;"),
      QStringLiteral("Icon=") + QLatin1String(kAppIconName),
      ActionsKey(),
  };
  lines << ActionGroups(launcherPath);
  return (lines.join(u'\n') + u'\n').toUtf8();
}

QByteArray FileManagerScript(const QString &launcherPath, const QString &command) {
  // exec replaces the shell with the launcher and "$@" forwards each selected name as its own
  // argument, spaces included; the launcher path is single-quoted, the command word goes in as
  // given.
  const QStringList lines = {
      QStringLiteral("#!/bin/sh"),
      QLatin1String(kScriptMarker),
      // The file manager passes the selected names as arguments; they go on
      // unchanged, one argument each.
      QStringLiteral("exec ") + ShellQuoted(launcherPath) + u' ' + command + QStringLiteral(" \"$@\""),
  };
  return (lines.join(u'\n') + u'\n').toUtf8();
}

void RegisterShellEntries(const QString &launcherPath) {
  // The service menu is rewritten on every registration, replacing the previous one.
  WriteFile(ServiceMenuPath(), ServiceMenu(launcherPath), true);
  for (const QString &folder : ScriptFolders()) {
    // Old scripts go first, so a title changed by another language leaves no stale copy beside the
    // new one.
    RemoveOurScripts(folder);
    for (const TShellAction &a : kActions) {
      const QString path = folder + u'/' + MsgText(a.TitleMsg);
      // A file still present after the removal above lacked our marker, so it is the user's and is
      // kept.
      if (QFileInfo::exists(path)) {
        // The user's own script of that name stays.
        LogWrite(QStringLiteral("NABIDKA SOUBORU: skript uz existuje, ponechan: ") + path);
        continue;
      }
      WriteFile(path, FileManagerScript(launcherPath, QLatin1String(a.Command)), true);
    }
  }
  const QString entryPath = DataHomeFolder() + QStringLiteral("/applications/") + QLatin1String(kEditorDesktopFileName);
  QFile entry(entryPath);
  // The actions are merged only into an existing desktop entry; when it cannot be opened nothing
  // is written and no error is raised.
  if (entry.open(QIODevice::ReadOnly)) {
    const QByteArray joined = JoinDesktopActions(entry.readAll(), launcherPath);
    entry.close();
    WriteFile(entryPath, joined, false);
  }
  LogWrite(QStringLiteral("NABIDKA SOUBORU: prikazy zaregistrovany pro ") + launcherPath);
}

void UnregisterShellEntries() {
  QFile menu(ServiceMenuPath());
  // Only the menu that names our launcher.
  if (menu.open(QIODevice::ReadOnly) && menu.readAll().contains(kShellLauncherName)) {
    // The file is closed before removal; a menu that cannot be opened counts as absent and stays.
    menu.close();
    // A failed removal throws here, before any script folder is touched.
    if (!QFile::remove(ServiceMenuPath())) throw EFileError(ServiceMenuPath());
  }
  for (const QString &folder : ScriptFolders()) RemoveOurScripts(folder);
  LogWrite(QStringLiteral("NABIDKA SOUBORU: prikazy odregistrovany"));
}
