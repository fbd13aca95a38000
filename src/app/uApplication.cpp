/*
 * Sets up the application object and the branch into a run. Termination signals become a normal
 * quit through a pipe: the handler writes one byte, and a notifier on the interface thread drains
 * it, logs, sets the end flag, rejects visible dialogs and quits the loop. Exceptions escaping
 * event handlers go to ReportUnhandledException, whose dialog hook is ShowCrashDialog. RunEditor
 * takes the silent print or loads settings, installs the dialog, shows a crash left by the last
 * run, registers fonts and hands over to the windows.
 */
#include "uApplication.h"

#include "uAppIcon.h"
#include "uCrashDialog.h"
#include "uCrashReport.h"
#include "uErrors.h"
#include "uLog.h"
#include "uMsgBox.h"
#include "uSettings.h"
#include "uStartup.h"

#include <QDialog>
#include <QDir>
#include <QFontDatabase>
#include <QIcon>
#include <QSocketNotifier>
#include <QThread>

#include <csignal>
#include <typeinfo>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A request to end (log-out, kill) leaves the event loop normally, so the
// windows close, the temporary folder is removed and the end line is logged.
int gQuitPipe[2] = {-1, -1};
// Written only by the notifier's slot on the interface thread and read through EndRequested.
bool gEndRequested = false;

// Uses only write, which may be called from a signal handler; on a full non-blocking pipe the byte
// is dropped, and one waiting byte already triggers the quit.
void OnQuitSignal(int) {
  const char byte = 1;
  (void)!write(gQuitPipe[1], &byte, 1);
}

void QuitOnTerminationSignals(QCoreApplication *app) {
  // Only the first call installs; when pipe2 fails the signals keep their default action.
  // O_NONBLOCK keeps the handler from blocking and ends the drain loop once the pipe is empty.
  if (gQuitPipe[0] >= 0 || pipe2(gQuitPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto *notifier = new QSocketNotifier(gQuitPipe[0], QSocketNotifier::Read, app);
  QObject::connect(notifier, &QSocketNotifier::activated, app, [] {
    char byte;
    // Drains every byte, so several signals arriving together cause one quit.
    while (read(gQuitPipe[0], &byte, 1) > 0) {
    }
    LogWrite(QStringLiteral("Ukonceni na zadost systemu"));
    gEndRequested = true;
    // A message box open at start-up runs its own loop, which the request
    // below would not end.
    for (QWidget *window : QApplication::topLevelWidgets())
      if (auto *dialog = qobject_cast<QDialog *>(window); dialog && dialog->isVisible()) dialog->reject();
    QCoreApplication::quit();
  });
  struct sigaction sa{};
  sa.sa_handler = OnQuitSignal;
  sigemptyset(&sa.sa_mask);
  // SA_RESTART resumes system calls the signal interrupted instead of failing them.
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
}

// The program's icon at the sizes window managers ask for.
QIcon ProgramIcon() {
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(QPixmap::fromImage(AppIcon(size)));
  return icon;
}

}  // namespace

bool EndRequested() { return gEndRequested; }

TKorvaneApplication::TKorvaneApplication(int &argc, char **argv) : QApplication(argc, argv) {
  setApplicationName(QString::fromLatin1(kAppTitle));
  setApplicationVersion(QString::fromLatin1(kAppVersion));
  setApplicationDisplayName(QString::fromLatin1(kAppTitle));
  setWindowIcon(ProgramIcon());
  QuitOnTerminationSignals(this);
}

// Our own errors and std::exception are reported and the event counts as not handled (false); the
// loop then goes on unless the crash dialog ends the process. Exceptions of other types pass
// through.
bool TKorvaneApplication::notify(QObject *receiver, QEvent *event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const EKorvaneError &e) {
    ReportUnhandledException(QString::fromLatin1(e.ClassName()), e.Message());
  } catch (const std::exception &e) {
    ReportUnhandledException(DemangledTypeName(typeid(e)), QString::fromUtf8(e.what()));
  }
  return false;
}

namespace {

void ShowCrashDialog(const QString &reportPath, const QString &summary) {
  // A report from another thread, or before the application exists, shows no dialog.
  if (!qApp || QThread::currentThread() != qApp->thread()) return;
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) return;  // nobody to ask
  TCrashDialog dialog(reportPath, summary);
  dialog.exec();
  const TCrashChoice choice = dialog.Choice();
  // Restart and close both end below through std::_Exit, which runs no destructors or cleanup, so
  // the temporary folder is kept first for just these two choices.
  if (choice == TCrashChoice::ccRestart || choice == TCrashChoice::ccClose) KeepAppTempDirForRecovery();
  switch (choice) {
    case TCrashChoice::ccRestart:
      LogWrite(RestartProgram() ? QStringLiteral("Program spusten znovu")
                                : QStringLiteral("Program se nepodarilo spustit znovu"));
      // Restart goes on into close: this process ends with code 1 whether or not the new one
      // started.
      [[fallthrough]];
    case TCrashChoice::ccClose:
      LogModuleEnd();
      std::_Exit(1);
    default: break;
  }
}

}  // namespace

void InstallCrashDialog() { SetCrashDialogHook(ShowCrashDialog); }

void RegisterProgramFonts() {
  const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/bin/fonts");
  for (const QString &name : QDir(folder).entryList({QStringLiteral("*.ttf")}, QDir::Files))
    QFontDatabase::addApplicationFont(folder + u'/' + name);
}

// The silent print returns 0 whatever print reports, and without print it does nothing. The
// pending crash is shown after InstallCrashDialog, so its hook is already set.
int RunEditor(const QStringList &args, const TInteractiveRun &interactive, const TSilentPrint &print) {
  const TCommandLine cmd = ParseCommandLine(args);
  if (cmd.SilentPrint()) {
    // The print run ends without a window.
    LogFmt(QStringLiteral("TISK z prikazove radky: %d souboru"), {static_cast<int>(cmd.PdfFiles.size())});
    if (print) print(args);
    return 0;
  }
  TSettings settings;
  settings.Load();
  InstallCrashDialog();
  ReportPendingCrash();
  RegisterProgramFonts();
  return interactive(cmd);
}
