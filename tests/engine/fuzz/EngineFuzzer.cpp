// libFuzzer target: opening, rendering the first page and reading its text.
// Build with clang and -DKORVANE_FUZZ=ON; see tests/engine/CMakeLists.txt.

#include "EngineExercise.h"

#include <QCoreApplication>
#include <QDir>

#include <cstddef>
#include <cstdint>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const QString scratch =
      QDir::tempPath() + QStringLiteral("/korvane-fuzz-%1.pdf").arg(QCoreApplication::applicationPid());
  ExerciseEngine(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)), scratch);
  return 0;
}
