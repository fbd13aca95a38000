// libFuzzer target: XML canonicalisation and the trusted lists.
#include "SigningProbes.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size) {
  const QString problem = ProbeTrustListXml(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
  if (!problem.isEmpty()) {
    std::fprintf(stderr, "%s\n", problem.toUtf8().constData());
    std::abort();
  }
  return 0;
}
