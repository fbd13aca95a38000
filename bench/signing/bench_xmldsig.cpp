// Times the trusted-list check (read the file, canonicalize it twice, check
// digest and signature) against `xmlsec1 --verify` of the same file with the
// same announced certificate, and prints the ratio of the medians. The goal
// is at most 1.5 on the largest list.
//   bench_signing_xmldsig [rounds]   (default 9)
//   KORVANE_SHARED_DIR=<folder with fixtures/> overrides the fixtures' place.

#include "../TimedProcess.h"
#include "uTrustList.h"
#include "uXmlDSig.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>



namespace {

struct TList {
  const char *File;
  const char *Pointer;  // location suffix of the list's pointer in the LOTL
  bool Valid;
};

// The largest list first (altered after signing: both checks stop at the
// digest), then the largest list that verifies (both checks run in full).
const TList kLists[] = {
    {"sk-tl-altered-tsp.xml", "/kca/tsl/tsl.xml", false},
    {"PL.xml", "/tsl/PL_TSL.xml", true},
    {"CZ.xml", "/publ/TSL_CZ.xtsl", true},
};

QString FixturesDir() {
  if (const char *shared = std::getenv("KORVANE_SHARED_DIR")) return QString::fromLocal8Bit(shared) + "/fixtures";
  return QStringLiteral(KORVANE_FIXTURES_FALLBACK);
}

QByteArray ReadFile(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
    std::exit(2);
  }
  return f.readAll();
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// xmlsec1 started straight, its output to /dev/null; the exit code tells
// whether it verified.
double RunXmlsec(const QString &file, const QString &cert, bool expectValid) {
  const korvane::bench::TTimedRun run = korvane::bench::RunTimed(
      {"/usr/bin/xmlsec1", "--verify", "--enabled-key-data", "key-name", "--enabled-reference-uris", "empty,same-doc",
       "--id-attr:Id", "http://uri.etsi.org/01903/v1.3.2#:SignedProperties", "--pubkey-cert-der", cert.toLocal8Bit(),
       file.toLocal8Bit()});
  if (run.ExitCode < 0) {
    std::fprintf(stderr, "xmlsec1 did not run (scripts/setup.sh installs it)\n");
    std::exit(3);
  }
  if ((run.ExitCode == 0) != expectValid) {
    std::fprintf(stderr, "xmlsec1 judged %s unexpectedly\n", qPrintable(file));
    std::exit(4);
  }
  return run.Seconds;
}

double RunOwnCheck(const QString &file, const QList<QByteArray> &certs, bool expectValid) {
  const auto start = std::chrono::steady_clock::now();
  const bool valid = VerifyTslSignature(ReadFile(file), certs);
  const double s = Seconds(std::chrono::steady_clock::now() - start);
  if (valid != expectValid) {
    std::fprintf(stderr, "the check judged %s unexpectedly\n", qPrintable(file));
    std::exit(4);
  }
  return s;
}

// The announced certificate that xmlsec1 is given (the one that signed the
// list, or the first for a list that verifies with none).
QByteArray SigningCertificate(const QByteArray &xml, const QList<QByteArray> &certs) {
  for (const QByteArray &cert : certs)
    if (VerifyTslSignature(xml, {cert})) return cert;
  return certs.value(0);
}

}  // namespace

int main(int argc, char **argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const QString folder = FixturesDir() + QStringLiteral("/trusted-lists/");
  const QList<TTslPointer> pointers = TTrustList::ParsePointers(ReadFile(folder + QStringLiteral("eu-lotl-250.xml")));
  QTemporaryDir temp;
  double worst = 0;
  std::printf("%-24s %9s %10s %12s %7s\n", "list", "bytes", "own ms", "xmlsec1 ms", "ratio");
  for (const TList &list : kLists) {
    QList<QByteArray> certs;
    for (const TTslPointer &p : pointers)
      if (p.Url.endsWith(QLatin1String(list.Pointer))) certs = p.Certs;
    const QString file = folder + QLatin1String(list.File);
    const QByteArray xml = ReadFile(file);
    const QString certFile = temp.path() + QStringLiteral("/signer.der");
    QFile out(certFile);
    if (certs.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(SigningCertificate(xml, certs)) < 0) return 2;
    out.close();
    RunXmlsec(file, certFile, list.Valid);  // warm the page cache
    std::vector<double> own, xmlsec;
    for (int r = 0; r < rounds; ++r) {
      own.push_back(RunOwnCheck(file, certs, list.Valid));
      xmlsec.push_back(RunXmlsec(file, certFile, list.Valid));
    }
    const double ratio = Median(own) / Median(xmlsec);
    if (&list == &kLists[0]) worst = ratio;
    std::printf("%-24s %9lld %10.2f %12.2f %7.2f\n", list.File, static_cast<long long>(xml.size()),
                Median(own) * 1000, Median(xmlsec) * 1000, ratio);
  }
  std::printf("largest list: %.2f x xmlsec1 (goal at most 1.5)\n", worst);
  return worst <= 1.5 ? 0 : 1;
}
