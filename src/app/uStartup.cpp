#include "uStartup.h"

namespace {

QString Extension(const QString &name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  if (dot < 0 || dot < name.lastIndexOf(u'/')) return {};
  return name.mid(dot).toLower();
}

}  // namespace

bool IsPrintSwitch(const QString &arg) {
  return arg.size() == 6 && (arg[0] == u'-' || arg[0] == u'/') &&
         arg.mid(1).compare(QLatin1String("print"), Qt::CaseInsensitive) == 0;
}

bool IsPdfFileName(const QString &name) { return Extension(name) == QLatin1String(".pdf"); }

bool IsImageFileName(const QString &name) {
  const QString ext = Extension(name);
  return ext == QLatin1String(".jpg") || ext == QLatin1String(".jpeg") || ext == QLatin1String(".png") ||
         ext == QLatin1String(".bmp");
}

TCommandLine ParseCommandLine(const QStringList &args) {
  TCommandLine cmd;
  bool options = true;
  for (const QString &arg : args) {
    if (options && arg == QLatin1String(kEndOfOptions)) options = false;
    else if (options && IsPrintSwitch(arg)) cmd.PrintSwitch = true;
    else if (IsPdfFileName(arg)) cmd.PdfFiles << arg;
    else if (IsImageFileName(arg)) cmd.ImageFiles << arg;
  }
  return cmd;
}

int QtArgumentCount(int argc, char **argv) {
  for (int i = 1; i < argc; ++i)
    if (argv[i] && qstrcmp(argv[i], kEndOfOptions) == 0) return i;
  return argc;
}
