/*
 * Implements the file managers' two commands, printing and sending to PDF, behind an HRESULT-style
 * command interface. TArgumentItems turns command-line arguments into file paths and accepts local
 * file URIs. TShellCmd::Invoke collects those paths and starts the editor detached from the folder
 * of this binary, mapping an errno failure to a result code. ShellGetClassObject picks a
 * TCmdFactory by class id, and that factory makes a TShellCmd of the same kind.
 */
#include "uShellCmd.h"

#include "uAppIcon.h"
#include "uLang.h"
#include "uLog.h"
#include "uShellSpawn.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <cerrno>
#include <new>

#include <dlfcn.h>

namespace {

constexpr const char *kEditorName = "KorvanePdfEditor";
constexpr const char *kPrintSwitch = "/print";
constexpr const char *kEndOfOptions = "--";

bool IsUri(const QString &arg) {
  static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
  return scheme.match(arg).hasMatch();
}

QString KindName(TCmdKind kind) {
  return kind == TCmdKind::ckPrint ? QStringLiteral("tisk") : QStringLiteral("odeslani do PDF");
}

// A copy of a text, as the file manager gets it; E_OUTOFMEMORY when the
// copy cannot be made.
THResult CopyText(const QString &text, QString &out) {
  // Returns an error code instead of letting std::bad_alloc leave the call.
  try {
    out = QString(text.constData(), text.size());
    return kS_OK;
  } catch (const std::bad_alloc &) {
    return kE_OUTOFMEMORY;
  }
}

}  // namespace

// Maps spawn errors to Win32-style results: 0 is success, and any unlisted errno becomes E_FAIL.
THResult HResultFromErrno(int err) {
  switch (err) {
  case 0: return kS_OK;
  case ENOENT: return HResultFromWin32(kErrorFileNotFound);
  case ENOTDIR: return HResultFromWin32(kErrorPathNotFound);
  case EACCES:
  case EPERM: return HResultFromWin32(kErrorAccessDenied);
  case ENOMEM:
  case EAGAIN: return HResultFromWin32(kErrorNotEnoughMemory);
  case E2BIG: return HResultFromWin32(kErrorInvalidParameter);
  case ENOEXEC: return HResultFromWin32(kErrorBadExeFormat);
  default: return kE_FAIL;
  }
}

const QUuid &PrintCmdClassId() {
  static const QUuid id(QStringLiteral("{6f1c2a4e-8b3d-4e57-9a61-2c5d7e0b4f13}"));
  return id;
}

const QUuid &SendToPdfCmdClassId() {
  static const QUuid id(QStringLiteral("{6f1c2a4e-8b3d-4e57-9a61-2c5d7e0b4f14}"));
  return id;
}

THResult TArgumentItems::GetCount(int &count) const {
  count = static_cast<int>(FArgs.size());
  return kS_OK;
}

THResult TArgumentItems::GetFileSysPath(int index, QString &path) const {
  // Indexes out of range and empty arguments are rejected.
  if (index < 0 || index >= FArgs.size()) return kE_INVALIDARG;
  const QString &arg = FArgs[index];
  if (arg.isEmpty()) return kE_INVALIDARG;
  // A URI-looking argument that exists as a file is used as a path. Otherwise only local file URLs
  // are converted, and any other URL, such as an http one, is rejected.
  if (IsUri(arg) && !QFileInfo::exists(arg)) {
    const QUrl url(arg);
    if (!url.isLocalFile() || url.toLocalFile().isEmpty()) return kE_INVALIDARG;
    path = url.toLocalFile();
    return kS_OK;
  }
  path = arg;
  return kS_OK;
}

QString EditorPath() {
  Dl_info info = {};
  // dladdr on this function finds the file that holds this code, and the editor is taken from the
  // same folder. When that lookup fails, the bare editor name is used.
  if (dladdr(reinterpret_cast<const void *>(&EditorPath), &info) == 0 || !info.dli_fname)
    return QString::fromLatin1(kEditorName);
  return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath() + u'/' + QLatin1String(kEditorName);
}

TShellCmd::TShellCmd(TCmdKind kind, QString editorPath)
    : FKind(kind), FEditorPath(editorPath.isEmpty() ? EditorPath() : std::move(editorPath)) {}

THResult TShellCmd::GetTitle(QString &title) const {
  return CopyText(MsgText(FKind == TCmdKind::ckPrint ? msg::kPrintTitle : msg::kSendTitle), title);
}

THResult TShellCmd::GetIcon(QString &icon) const { return CopyText(QLatin1String(kAppIconName), icon); }

// No tooltip is given, and the text is cleared so callers see no old value.
THResult TShellCmd::GetToolTip(QString &tip) const {
  tip.clear();
  return kE_NOTIMPL;
}

THResult TShellCmd::GetCanonicalName(QUuid &name) const {
  name = QUuid();
  return kS_OK;
}

// Every selection enables the command, and the items are not inspected.
THResult TShellCmd::GetState(const IShellItems *, TCmdState &state) const {
  state = TCmdState::ecsEnabled;
  return kS_OK;
}

THResult TShellCmd::GetFlags(TCmdFlags &flags) const {
  flags = TCmdFlags::ecfDefault;
  return kS_OK;
}

THResult TShellCmd::EnumSubCommands() const { return kE_NOTIMPL; }

THResult TShellCmd::Invoke(const IShellItems *items) const {
  if (!items) return kE_INVALIDARG;
  int count = 0;
  if (const THResult r = items->GetCount(count); Failed(r)) return r;
  QStringList paths;
  // Items whose path fails or is empty are skipped; the call fails only when no usable path is
  // left.
  for (int i = 0; i < count; ++i) {
    QString path;
    if (!Failed(items->GetFileSysPath(i, path)) && !path.isEmpty()) paths << path;
  }
  if (paths.isEmpty()) return kE_INVALIDARG;
  QStringList args;
  if (FKind == TCmdKind::ckPrint) args << QLatin1String(kPrintSwitch);
  // "--" ends the options before the paths, so a file whose name looks like an option is still
  // taken as a file. Printing puts /print in front of it.
  args << QLatin1String(kEndOfOptions) << paths;
  const int err = StartDetached(FEditorPath, args);
  // A start failure is logged with the errno text and the mapped result, and that result is
  // returned.
  if (err != 0) {
    const THResult r = HResultFromErrno(err);
    LogFmt(QStringLiteral("NABIDKA SOUBORU: %s se nespustil, editor %s: %s (0x%.8x)"),
           {KindName(FKind), FEditorPath, QString::fromLocal8Bit(strerror(err)),
            static_cast<unsigned>(r)});
    return r;
  }
  LogFmt(QStringLiteral("NABIDKA SOUBORU: %s, %d souboru"), {KindName(FKind), static_cast<int>(paths.size())});
  return kS_OK;
}

THResult TCmdFactory::CreateInstance(const void *outer, std::unique_ptr<IShellCommand> &command) const {
  command.reset();
  // Aggregation is refused, and command stays empty on every failure.
  if (outer) return kCLASS_E_NOAGGREGATION;
  try {
    command = std::make_unique<TShellCmd>(FKind);
    return kS_OK;
  } catch (const std::bad_alloc &) {
    return kE_OUTOFMEMORY;
  }
}

THResult TCmdFactory::LockServer(bool) const { return kS_OK; }

THResult ShellGetClassObject(const QUuid &classId, std::unique_ptr<TCmdFactory> &factory) {
  factory.reset();
  // Only the two known class ids give a factory; any other id leaves factory empty.
  if (classId == PrintCmdClassId()) factory = std::make_unique<TCmdFactory>(TCmdKind::ckPrint);
  else if (classId == SendToPdfCmdClassId()) factory = std::make_unique<TCmdFactory>(TCmdKind::ckSendToPdf);
  else return kCLASS_E_CLASSNOTAVAILABLE;
  return kS_OK;
}

// Always reports that the module must stay loaded.
THResult ShellCanUnloadNow() { return kS_FALSE; }
