// Install step: writes the editor's desktop entry for the installed program
// and launcher, with the same code that registers the editor for one user.
//
// Usage: korvane_gen_desktop_entry <program> <launcher> <output>

#include "uDesktopEntry.h"

#include <QCoreApplication>
#include <QSaveFile>

#include <cstdio>

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (argc != 4) {
    std::fputs("usage: korvane_gen_desktop_entry PROGRAM LAUNCHER OUTPUT\n", stderr);
    return 2;
  }
  const QByteArray entry = DesktopEntry(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
  QSaveFile file(QString::fromLocal8Bit(argv[3]));
  const bool ok = file.open(QIODevice::WriteOnly) && file.write(entry) == entry.size() && file.commit();
  return ok ? 0 : 1;
}
