#include "uShellModule.h"

#include "uErrors.h"
#include "uLog.h"
#include "uSettings.h"
#include "uDesktopEntry.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

// The library's life in its host: the start line with the host's path and
// process identifier when it is loaded, the end line when it goes.
struct TShellModule {
  TShellModule() { LogModuleStart(); }
  ~TShellModule() { LogModuleEnd(); }
} gShellModule;

constexpr const char *kUsage = "usage: korvane-shell print FILE... | send FILE... | --register | --unregister\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

QString LauncherPath() { return QFile::symLinkTarget(QStringLiteral("/proc/self/exe")); }

QString EditorPath() {
  return QFileInfo(LauncherPath()).absolutePath() + u'/' + QLatin1String(kEditorProgramName);
}

int Register(bool undo) {
  // The scripts and the entry's texts are in the user's language.
  TSettings settings;
  settings.Load();
  if (undo)
    UnregisterPdfViewer();
  else
    RegisterAsPdfViewer(EditorPath());
  return 0;
}

int RunCommand(const QUuid &classId, const QStringList &files) {
  std::unique_ptr<TCmdFactory> factory;
  std::unique_ptr<IShellCommand> command;
  THResult r = ShellGetClassObject(classId, factory);
  if (!Failed(r)) r = factory->CreateInstance(nullptr, command);
  if (!Failed(r)) {
    const TArgumentItems items(files);
    r = command->Invoke(&items);
  }
  if (!Failed(r)) return 0;
  std::fprintf(stderr, "korvane-shell: 0x%08X\n", static_cast<unsigned>(r));
  return r == kE_INVALIDARG ? 2 : 1;
}

int Dispatch(const QStringList &args) {
  if (args.isEmpty()) return Usage();
  const QString &word = args.first();
  if (word == QLatin1String("--register") && args.size() == 1) return Register(false);
  if (word == QLatin1String("--unregister") && args.size() == 1) return Register(true);
  if (word == QLatin1String("print")) return RunCommand(PrintCmdClassId(), args.mid(1));
  if (word == QLatin1String("send")) return RunCommand(SendToPdfCmdClassId(), args.mid(1));
  return Usage();
}

}  // namespace

int ShellLauncherMain(int argc, char **argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QFile::decodeName(argv[i]);
  try {
    return Dispatch(args);
  } catch (const std::exception &e) {
    // No window here: the log and the standard error get the exception.
    LogError(QStringLiteral("nezachycena vyjimka"), &e);
    const auto *k = dynamic_cast<const EKorvaneError *>(&e);
    std::fprintf(stderr, "korvane-shell: %s\n", k ? k->Message().toLocal8Bit().constData() : e.what());
    return 1;
  }
}
