#include "uApplication.h"
#include "uCrashReport.h"
#include "uLog.h"
#include "uCertDialog.h"
#include "uPagesForm.h"
#include "uPdfium.h"
#include "uPrintJob.h"
#include "uQpdf.h"
#include "uStartup.h"
#include "uViewerForm.h"

namespace {

// Connects the lower layers with what only the program knows: the engine's
// dynamic-form check for page assembly, and the password dialog for keys.
void ConnectServices() {
  SetDynamicXfaQuery(&IsDynamicXfaFile);
  InstallKeyPasswordPrompt();
}

// The windows of the interactive run. The viewer is created first and is
// the main window: closing it ends the program. The organizer, created
// hidden over it, takes the command line's files and hands the viewer its
// page list, settings and services.
int RunWindows(const TCommandLine &cmd) {
  TViewerForm viewer;
  TPagesForm organizer(&viewer);
  organizer.ProcessCommandLine(cmd);
  organizer.AttachViewer(&viewer);
  viewer.show();
  organizer.StartUpdateCheck();
  return QApplication::exec();
}

}  // namespace

int main(int argc, char **argv) {
  LogModuleStart();
  InstallCrashReporter();
  int exitCode = 0;
  {
    TKorvaneApplication app(argc, argv);
    ConnectServices();
    exitCode = RunEditor(QCoreApplication::arguments().mid(1), RunWindows, PrintFromCommandLine);
  }
  LogModuleEnd();
  return exitCode;
}
