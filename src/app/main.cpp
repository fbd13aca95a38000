#include "uApplication.h"
#include "uCrashReport.h"
#include "uLog.h"
#include "uPagesForm.h"
#include "uStartup.h"
#include "uViewerForm.h"

namespace {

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
  return QApplication::exec();
}

}  // namespace

int main(int argc, char **argv) {
  LogModuleStart();
  InstallCrashReporter();
  int exitCode = 0;
  {
    TKorvaneApplication app(argc, argv);
    exitCode = RunEditor(QCoreApplication::arguments().mid(1), RunWindows);
  }
  LogModuleEnd();
  return exitCode;
}
