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

// Classifies the program's arguments (without the program name).
TCommandLine ParseCommandLine(const QStringList &args);

bool IsPrintSwitch(const QString &arg);
bool IsPdfFileName(const QString &name);
bool IsImageFileName(const QString &name);
