// Times the work of a trusted-list refresh once the files have arrived: the
// check of the EU list of lists against the program's own allowed signers,
// its pointers, the check of the Czech list against the certificates the
// list of lists announces for it, and reading its qualified CAs and TSAs.
// Prints the median; the goal is under 0.5 s.
//   bench_signing_trustrefresh [rounds]   (default 9)
//   KORVANE_SHARED_DIR=<folder with fixtures/> overrides the fixtures' place.

#include "uTrustList.h"
#include "uXmlDSig.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

QString FixturesDir() {
  if (const char *shared = std::getenv("KORVANE_SHARED_DIR")) return QString::fromLocal8Bit(shared) + "/fixtures";
  return QStringLiteral(KORVANE_FIXTURES_FALLBACK);
}

QByteArray ReadList(const char *name) {
  QFile f(FixturesDir() + QStringLiteral("/trusted-lists/") + QLatin1String(name));
  if (!f.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read %s\n", qPrintable(f.fileName()));
    std::exit(2);
  }
  return f.readAll();
}

// One refresh's reading and checking; the number of qualified CAs read.
qsizetype ReadLists(const QByteArray &lotl, const QByteArray &czech) {
  QByteArray signedLotl, signedCzech;
  if (!VerifyTslSignature(lotl, TTrustList::BuiltInLotlSigners(), &signedLotl)) return -1;
  for (const TTslPointer &pointer : TTrustList::ParsePointers(signedLotl)) {
    if (!pointer.Url.endsWith(QLatin1String("/publ/TSL_CZ.xtsl"))) continue;
    if (!VerifyTslSignature(czech, pointer.Certs, &signedCzech)) return -1;
    const qsizetype tsa = TTrustList::Parse(signedCzech, kServiceTsaQtst).size();
    return tsa > 0 ? TTrustList::Parse(signedCzech, kServiceCaQc).size() : -1;
  }
  return -1;
}

}  // namespace

int main(int argc, char **argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const QByteArray lotl = ReadList("eu-lotl-250.xml");
  const QByteArray czech = ReadList("CZ.xml");
  std::vector<double> seconds;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const qsizetype ca = ReadLists(lotl, czech);
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (ca <= 0) {
      std::fprintf(stderr, "the lists were not believed\n");
      return 4;
    }
  }
  std::sort(seconds.begin(), seconds.end());
  const double median = seconds[seconds.size() / 2];
  std::printf("list of lists (%lld kB) + Czech list (%lld kB): median %.3f s over %d rounds (goal < 0.5 s)\n",
              static_cast<long long>(lotl.size() / 1024), static_cast<long long>(czech.size() / 1024), median, rounds);
  return median < 0.5 ? 0 : 1;
}
