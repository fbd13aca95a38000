// A second program writing into the same log, so a test can run two writers
// in separate processes at once.
#include "uLog.h"

#include <QString>

#include <cstdlib>

int main(int argc, char **argv) {
  const QString tag = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("C");
  const int count = argc > 2 ? std::atoi(argv[2]) : 100;
  const QString payload(300, u'ž');
  for (int i = 0; i < count; ++i) LogWrite(tag + QStringLiteral(" ") + payload);
  return 0;
}
