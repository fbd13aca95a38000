// libFuzzer target: CMS signatures and time-stamp tokens.
#include "SigningProbes.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size) {
  const QString problem = ProbeCmsAndTimeStamp(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
  if (!problem.isEmpty()) {
    std::fprintf(stderr, "%s\n", problem.toUtf8().constData());
    // Aborting turns a broken promise into a crash that libFuzzer keeps with its input; the
    // message goes to stderr first.
    std::abort();
  }
  return 0;
}
