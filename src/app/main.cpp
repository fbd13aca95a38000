#include "uApplication.h"
#include "uCrashReport.h"
#include "uLog.h"
#include "uPagesForm.h"
#include "uStartup.h"

namespace {

// The windows of the interactive run. The page organizer takes the command
// line's files; until the viewer window exists it is the main window itself,
// and closing it ends the program.
int RunWindows(const TCommandLine &cmd) {
  TPagesForm organizer;
  organizer.ProcessCommandLine(cmd);
  organizer.show();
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
