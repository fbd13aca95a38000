#include "uApplication.h"
#include "uCrashReport.h"
#include "uDesktopEntry.h"
#include "uErrors.h"
#include "uLog.h"
#include "uCertDialog.h"
#include "uEditorController.h"
#include "uPdfium.h"
#include "uPrintJob.h"
#include "uQpdf.h"
#include "uSettings.h"
#include "uStartup.h"
#include "uTrustList.h"
#include "uXfa.h"

#include <cstdio>

namespace {

// Connects the lower layers with what only the program knows: the engine's
// dynamic-form check for page assembly, the layout of dynamic forms for the
// engine's pages, and the password dialog for keys.
void ConnectServices() {
  SetDynamicXfaQuery(&IsDynamicXfaFile);
  RegisterXfaLayouts();
  InstallKeyPasswordPrompt();
}

// The EU trusted lists are downloaded in the background when the cache is
// older than the settings allow (or missing); no window waits for them.
void StartTrustListRefresh() {
  TSettings settings;
  settings.Load();
  TTrustList::RefreshAsync(settings.TrustListDays());
}

// The windows of the interactive run over the document session. The viewer
// is the main window: closing it ends the program. The command line's files
// are opened before the viewer takes the session.
int RunWindows(const TCommandLine &cmd) {
  TEditorController editor;
  editor.Start(cmd);
  // Asked to end while a message box of the start-up was open: the loop
  // below would never hear of it.
  if (EndRequested()) return 0;
  editor.ShowViewer();  // shows the first page (a page that fails says so)
  if (EndRequested()) return 0;
  editor.StartUpdateCheck();
  StartTrustListRefresh();
  return QApplication::exec();
}

// The program's arguments: what the application object left of those before
// "--" (it removes its own options), then "--" and the file names after it,
// which it never saw.
QStringList ProgramArguments(int argc, char **argv, int qtArgc) {
  QStringList args = QCoreApplication::arguments().mid(1);
  for (int i = qtArgc; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  return args;
}

// "--register" and "--unregister" change the desktop's entries for the
// editor and end; they need no display. -1 for any other command line.
int RunRegistration(int argc, char **argv) {
  if (argc != 2) return -1;
  const QByteArray word = argv[1];
  if (word != "--register" && word != "--unregister") return -1;
  QCoreApplication app(argc, argv);
  TSettings settings;
  settings.Load();  // the entry's texts and the scripts' names in the user's language
  try {
    if (word == "--register")
      RegisterAsPdfViewer();
    else
      UnregisterPdfViewer();
    return 0;
  } catch (const EKorvaneError &e) {
    std::fprintf(stderr, "%s\n", e.Message().toLocal8Bit().constData());
    return 1;
  }
}

}  // namespace

int main(int argc, char **argv) {
  EnsureRuntimeFolder();
  LogModuleStart();
  if (const int registered = RunRegistration(argc, argv); registered >= 0) {
    LogModuleEnd();
    return registered;
  }
  InstallCrashReporter();
  if (const int removed = RemoveTempDirsOfEndedProcesses(); removed > 0)
    LogFmt(QStringLiteral("DOCASNE SLOZKY: odstraneno %d po skoncenych procesech"), {removed});
  int exitCode = 0;
  {
    int qtArgc = QtArgumentCount(argc, argv);
    const int filesFrom = qtArgc;
    TKorvaneApplication app(qtArgc, argv);
    ConnectServices();
    exitCode = RunEditor(ProgramArguments(argc, argv, filesFrom), RunWindows, PrintFromCommandLine);
  }
  LogModuleEnd();
  return exitCode;
}
