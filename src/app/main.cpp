#include "uApplication.h"
#include "uCrashReport.h"
#include "uLog.h"

int main(int argc, char **argv) {
  LogModuleStart();
  InstallCrashReporter();
  int exitCode = 0;
  {
    TKorvaneApplication app(argc, argv);
    exitCode = RunEditor(QCoreApplication::arguments().mid(1));
  }
  LogModuleEnd();
  return exitCode;
}
