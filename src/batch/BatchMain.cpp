// korvane-batch: the batch operations from the command line, for scripts
// and servers. It needs no display: without a chosen platform it runs on
// the offscreen one.

#include "uBatchCli.h"
#include "uLog.h"
#include "uPdfium.h"
#include "uQpdf.h"
#include "uSettings.h"
#include "uStartup.h"

#include <QGuiApplication>
#include <QTextStream>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  EnsureRuntimeFolder();
  LogModuleStart();
  if (argc < 2 || std::strcmp(argv[1], "--worker") != 0) RemoveTempDirsOfEndedProcesses();
  int exitCode = 0;
  {
    QGuiApplication app(argc, argv);
    SetDynamicXfaQuery(&IsDynamicXfaFile);
    TSettings settings;
    settings.Load();  // the user's language
    QTextStream out(stdout), err(stderr);
    exitCode = RunBatchCommandLine(QCoreApplication::arguments().mid(1), out, err);
    out.flush();
    err.flush();
    RemoveAppTempDir();
  }
  LogModuleEnd();
  return exitCode;
}
