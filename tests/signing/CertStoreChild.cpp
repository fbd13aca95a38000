// A program whose first use of OpenSSL is the personal certificate store: it
// lists the store and exits, so a test can see the process end cleanly.
#include "uCert.h"

#include <cstdio>

int main() {
  TCertList list = ListSigningCertificates();
  std::printf("%d\n", static_cast<int>(list.size()));
  std::fflush(stdout);
  FreeCertificateList(list);
  return 0;
}
