// Build step: writes the manual page and the bash completion of
// korvane-batch from its table of commands, so that neither can fall behind
// the program.
//
// Usage: korvane_gen_batch_docs <korvane-batch.1> <completion script>

#include "uBatchCli.h"

#include <QCoreApplication>
#include <QSaveFile>

#include <cstdio>

namespace {

bool WriteText(const QString &path, const QString &text) {
  QSaveFile file(path);
  const QByteArray bytes = text.toUtf8();
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) {
    std::fputs("usage: korvane_gen_batch_docs MANPAGE COMPLETION\n", stderr);
    return 2;
  }
  const bool ok = WriteText(QString::fromLocal8Bit(argv[1]), BatchManPage()) &&
                  WriteText(QString::fromLocal8Bit(argv[2]), BatchBashCompletion());
  return ok ? 0 : 1;
}
