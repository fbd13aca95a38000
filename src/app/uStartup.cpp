/*
 * Sorts the command-line arguments into the print switch, PDF files and image files, limits which
 * arguments the toolkit sees, and gives a process without XDG_RUNTIME_DIR a private runtime
 * folder. The extension helper feeds both file-name tests, and ParseCommandLine uses those tests.
 */
#include "uStartup.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A folder only this user can enter: owned by us, a real folder (no link),
// no access for group or others.
bool IsPrivateFolder(const QByteArray &path) {
  struct stat info {};
  return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & 077) == 0;
}

// "<tmp>/korvane-runtime-<uid>", made private; when someone else holds that
// name, a fresh folder of a unique name instead.
QByteArray PrivateRuntimeFolder() {
  const QByteArray base = QFile::encodeName(QDir::tempPath());
  const QByteArray fixed = base + "/korvane-runtime-" + QByteArray::number(::geteuid());
  // A new folder is used at once; an existing one only when private, so one owned by another user
  // falls through to mkdtemp.
  if (::mkdir(fixed.constData(), 0700) == 0 || IsPrivateFolder(fixed)) return fixed;
  QByteArray unique = base + "/korvane-runtime-XXXXXX";
  return ::mkdtemp(unique.data()) ? unique : QByteArray();
}

QString Extension(const QString &name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  // A dot before the last slash belongs to a folder name, so "a.pdf/x" has no extension.
  if (dot < 0 || dot < name.lastIndexOf(u'/')) return {};
  return name.mid(dot).toLower();
}

}  // namespace

bool IsPrintSwitch(const QString &arg) {
  // Length 6 admits only "-print" or "/print"; "--print" is not a switch.
  return arg.size() == 6 && (arg[0] == u'-' || arg[0] == u'/') &&
         arg.mid(1).compare(QLatin1String("print"), Qt::CaseInsensitive) == 0;
}

bool IsPdfFileName(const QString &name) { return Extension(name) == QLatin1String(".pdf"); }

bool IsImageFileName(const QString &name) {
  const QString ext = Extension(name);
  return ext == QLatin1String(".jpg") || ext == QLatin1String(".jpeg") || ext == QLatin1String(".png") ||
         ext == QLatin1String(".bmp");
}

TCommandLine ParseCommandLine(const QStringList &args) {
  TCommandLine cmd;
  bool options = true;
  for (const QString &arg : args) {
    // After "--", "-print" is judged as a file name, and arguments that are neither PDF nor image
    // are dropped.
    if (options && arg == QLatin1String(kEndOfOptions)) options = false;
    else if (options && IsPrintSwitch(arg)) cmd.PrintSwitch = true;
    else if (IsPdfFileName(arg)) cmd.PdfFiles << arg;
    else if (IsImageFileName(arg)) cmd.ImageFiles << arg;
  }
  return cmd;
}

int QtArgumentCount(int argc, char **argv) {
  for (int i = 1; i < argc; ++i)
    if (argv[i] && qstrcmp(argv[i], kEndOfOptions) == 0) return i;
  // With no "--" the toolkit sees every argument; for {prog, -style, --, x.pdf} this returns 2.
  return argc;
}

void EnsureRuntimeFolder() {
  if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) return;
  const QByteArray folder = PrivateRuntimeFolder();
  if (!folder.isEmpty()) qputenv("XDG_RUNTIME_DIR", folder);
}
