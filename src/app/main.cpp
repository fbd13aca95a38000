#include "uApplication.h"
#include "uCrashReport.h"
#include "uLog.h"
#include "uCertDialog.h"
#include "uPagesForm.h"
#include "uPdfium.h"
#include "uPrintJob.h"
#include "uQpdf.h"
#include "uStartup.h"

namespace {

// Connects the lower layers with what only the program knows: the engine's
// dynamic-form check for page assembly, and the password dialog for keys.
void ConnectServices() {
  SetDynamicXfaQuery(&IsDynamicXfaFile);
  InstallKeyPasswordPrompt();
}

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
    ConnectServices();
    exitCode = RunEditor(QCoreApplication::arguments().mid(1), RunWindows, PrintFromCommandLine);
  }
  LogModuleEnd();
  return exitCode;
}
