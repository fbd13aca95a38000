/*
 * Writes the editor's desktop entry and icons under the user's data folder, registers the file
 * managers' commands and makes the entry the default for PDF files through xdg-mime. Unregistering
 * removes the same files and takes the entry out of mimeapps.list. DesktopEntry builds the file
 * text, which registration and the install step share. Desktop tools run through RunDesktopTool
 * without a shell. A failed cache refresh is ignored, while a failed write or a failed xdg-mime
 * default raises EFileError.
 */
#include "uDesktopEntry.h"

#include "uAppIcon.h"
#include "uErrors.h"
#include "uLang.h"
#include "uLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>

namespace {

constexpr const char *kAppTitle = "Korvane PDF Editor";
constexpr int kMsgComment = msg::kPdfDocument;
// How long each desktop tool may run before it is stopped and counted as failed.
constexpr int kToolTimeoutMs = 15000;
// The sizes written into the user's icon theme.
constexpr int kIconSizes[] = {16, 32, 48, 64, 96, 128, 256};

// A desktop entry value on one line.
QString OneLine(QString s) { return s.replace(u'\n', u' ').replace(u'\r', u' '); }

// Creates the folder first. QSaveFile replaces the target only on commit, so a short write keeps
// the old file and raises EFileError.
void WriteWhole(const QString &path, const QByteArray &data) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
    throw EFileError(path);
}

// Runs a desktop tool with arguments (no shell) and returns its output; a
// missing tool, a time-out or a failure gives ok false.
QString RunDesktopTool(const QString &program, const QStringList &args, bool &ok) {
  // A program that cannot start makes waitForFinished return false, so ok is false.
  QProcess process;
  process.start(program, args);
  ok = process.waitForFinished(kToolTimeoutMs) && process.exitStatus() == QProcess::NormalExit &&
       process.exitCode() == 0;
  // A tool still running after the time-out is killed and waited for, so the QProcess is not
  // destroyed while its child runs.
  if (process.state() != QProcess::NotRunning) {
    process.kill();
    process.waitForFinished();
  }
  // Output is returned even when ok is false, so callers check ok first.
  return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

QString ApplicationsFolder() { return DataHomeFolder() + QStringLiteral("/applications"); }

QString IconPath(int size) {
  return DataHomeFolder() + QStringLiteral("/icons/hicolor/%1x%1/apps/").arg(size) + QLatin1String(kAppIconName) +
         QStringLiteral(".png");
}

void WriteIcons() {
  for (int size : kIconSizes) {
    const QString path = IconPath(size);
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The first icon that cannot be saved raises, and the sizes written before it stay in place.
    if (!AppIcon(size).save(path, "PNG")) throw EFileError(path);
  }
}

void RefreshDesktopDatabase() {
  bool ok = false;
  RunDesktopTool(QStringLiteral("update-desktop-database"), {ApplicationsFolder()}, ok);  // a cache only
}

QString ConfigHomeFolder() {
  const QString xdg = QFile::decodeName(qgetenv("XDG_CONFIG_HOME"));
  if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return xdg;
  return QDir::homePath() + QStringLiteral("/.config");
}

// A mimeapps.list line with our entry taken out of its list of desktop
// entries; empty when nothing else is left.
QString WithoutOurEntry(const QString &line) {
  const qsizetype eq = line.indexOf(u'=');
  // Lines without '=', such as section headers, and comment lines are returned unchanged.
  if (eq < 0 || line.startsWith(u'#')) return line;
  QStringList ids = line.mid(eq + 1).split(u';', Qt::SkipEmptyParts);
  // Only the list after '=' changes: "application/pdf=other.desktop;<our entry>;" becomes
  // "application/pdf=other.desktop;", and a line naming only our entry becomes empty.
  if (ids.removeAll(QLatin1String(kDesktopFileName)) == 0) return line;
  return ids.isEmpty() ? QString() : line.left(eq + 1) + ids.join(u';') + u';';
}

// The user's choice of default applications without the editor in it.
void ForgetDefaultApplication() {
  const QString path = ConfigHomeFolder() + QStringLiteral("/mimeapps.list");
  QFile file(path);
  // Without a mimeapps.list there is nothing to forget.
  if (!file.open(QIODevice::ReadOnly)) return;
  const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
  file.close();
  QStringList kept;
  for (const QString &line : lines) {
    const QString changed = WithoutOurEntry(line);
    // Lines that WithoutOurEntry emptied are dropped, while lines that were blank from the start
    // are kept.
    if (!changed.isEmpty() || line.isEmpty()) kept << changed;
  }
  // The file is rewritten only when a line changed.
  if (kept != lines) WriteWhole(path, kept.join(u'\n').toUtf8());
}

}  // namespace

const QStringList &OpenedMimeTypes() {
  static const QStringList types = {QStringLiteral("application/pdf"), QStringLiteral("image/jpeg"),
                                    QStringLiteral("image/png"), QStringLiteral("image/bmp")};
  return types;
}

// The launcher is expected in the folder of the program path, made absolute.
QString ShellLauncherFor(const QString &programPath) {
  return QFileInfo(programPath).absolutePath() + u'/' + QLatin1String(kShellLauncherName);
}

QByteArray DesktopEntry(const QString &programPath, const QString &launcherPath) {
  // Comments pass through OneLine because a desktop entry value must fit on one line. Exec ends
  // with %F so the file manager passes all the chosen files.
  QStringList lines = {
      QStringLiteral("[Desktop Entry]"),
      QStringLiteral("Type=Application"),
      QStringLiteral("Version=1.0"),
      QStringLiteral("Name=") + QLatin1String(kAppTitle),
      QStringLiteral("GenericName=PDF Editor"),
      QStringLiteral("Comment=") + OneLine(MsgTextIn(TLanguage::lgEN, kMsgComment)),
      QStringLiteral("Comment[cs]=") + OneLine(MsgTextIn(TLanguage::lgCS, kMsgComment)),
      QStringLiteral("Comment[sk]=") + OneLine(MsgTextIn(TLanguage::lgSK, kMsgComment)),
      QStringLiteral("Comment[pl]=") + OneLine(MsgTextIn(TLanguage::lgPL, kMsgComment)),
      QStringLiteral("Exec=") + DesktopExecArgument(programPath) + QStringLiteral(" %F"),
      QStringLiteral("Icon=") + QLatin1String(kAppIconName),
      QStringLiteral("Terminal=false"),
      QStringLiteral("Categories=Office;Viewer;"),
      QStringLiteral("Keywords=PDF;sign;signature;merge;split;OCR;"),
      QStringLiteral("MimeType=") + OpenedMimeTypes().join(u';') + u';',
  };
  // "Print PDF" and "Send to PDF" through the launcher.
  lines << DesktopActionLines(launcherPath.isEmpty() ? ShellLauncherFor(programPath) : launcherPath);
  // The lines are joined with a final newline and encoded as UTF-8.
  return (lines.join(u'\n') + u'\n').toUtf8();
}

void RegisterAsPdfViewer(const QString &programPath) {
  // An empty path means the running program's own file.
  const QString program = programPath.isEmpty() ? QCoreApplication::applicationFilePath() : programPath;
  WriteWhole(ApplicationsFolder() + u'/' + QLatin1String(kDesktopFileName), DesktopEntry(program));
  WriteIcons();
  // The file managers' menus: a Dolphin service menu, Nautilus and Nemo scripts.
  RegisterShellEntries(ShellLauncherFor(program));
  // The database is refreshed after the entry is written, and xdg-mime sets the default last. If
  // that fails, it raises with the files already in place.
  RefreshDesktopDatabase();
  bool ok = false;
  // Only PDF files: the images stay with the viewer the user has for them.
  RunDesktopTool(QStringLiteral("xdg-mime"),
                 {QStringLiteral("default"), QLatin1String(kDesktopFileName), QStringLiteral("application/pdf")}, ok);
  if (!ok) throw EFileError(QStringLiteral("xdg-mime default ") + kDesktopFileName);
  LogWrite(QStringLiteral("Registered as the PDF viewer: ") + program);
}

void UnregisterPdfViewer() {
  // The default application is forgotten first, so if mimeapps.list cannot be rewritten, the raise
  // comes before any file is deleted.
  ForgetDefaultApplication();
  UnregisterShellEntries();
  QFile::remove(ApplicationsFolder() + u'/' + QLatin1String(kDesktopFileName));
  // Removal results are ignored, so files that are already gone cause no error.
  for (int size : kIconSizes) QFile::remove(IconPath(size));
  RefreshDesktopDatabase();
  LogWrite(QStringLiteral("Registration as the PDF viewer removed"));
}

QString DefaultPdfViewer() {
  bool ok = false;
  const QString viewer =
      RunDesktopTool(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                                  QStringLiteral("application/pdf")}, ok);
  // Empty when xdg-mime fails; otherwise its trimmed output, which names the desktop file it holds
  // for PDF files.
  return ok ? viewer : QString();
}
