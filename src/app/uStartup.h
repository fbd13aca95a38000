#pragma once

#include <QString>
#include <QStringList>

// What the command line asks for.
struct TCommandLine {
  bool PrintSwitch = false;  // "-print" or "/print", any letter case
  QStringList PdfFiles;      // arguments ending in ".pdf", in order
  QStringList ImageFiles;    // ".jpg", ".jpeg", ".png", ".bmp", in order
  // The silent print run: the switch with at least one PDF.
  bool SilentPrint() const { return PrintSwitch && !PdfFiles.isEmpty(); }
};

// "--" ends the switches: every later argument is a file name, even "-print"
// (the file managers' launcher passes the selected paths after it).
inline constexpr const char *kEndOfOptions = "--";

// Classifies the program's arguments (without the program name).
TCommandLine ParseCommandLine(const QStringList &args);

bool IsPrintSwitch(const QString &arg);
bool IsPdfFileName(const QString &name);
bool IsImageFileName(const QString &name);

// How many of argv the application object may see: all up to the first "--".
// The file names after it stay away from the toolkit's own options (-style,
// -platform, -platformpluginpath ...), which would otherwise take a file
// named like one of them, and the name after it, as an option.
int QtArgumentCount(int argc, char **argv);

// Gives a process that has no XDG_RUNTIME_DIR (cron, containers, ssh) a
// private runtime folder of its own, so that the toolkit neither warns on
// standard error nor shares a folder with other users. Call before the
// application object is made; does nothing when the variable is set.
void EnsureRuntimeFolder();
