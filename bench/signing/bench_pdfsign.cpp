// Times signing documents of 1, 100 and 1,600 pages (object streams and a
// cross-reference stream, as real long documents are saved), invisible and
// visible, against reading and hashing the same file once, and measures how
// much the file grows beyond the signature's fixed hole.
// Goals: signing at most 2 x (hash + 150 ms); growth at most 64 KiB.
//   bench_signing_pdfsign [rounds]   (default 5)

#include "../BenchSupport.h"
#include "uPdfSign.h"
#include "uSettings.h"
#include "uSignDocument.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

[[noreturn]] void Fail(const char *what) {
  std::fprintf(stderr, "%s\n", what);
  std::exit(2);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <class T>
double SecondsOf(T &&run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A self-signed signer whose key sits unprotected in a PKCS#12 file.
TCertHandle MakeSigner(const QString &folder) {
  EVP_PKEY *key = EVP_RSA_gen(2048);
  X509 *cert = X509_new();
  if (!key || !cert) Fail("no key");
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_NAME *name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>("Bench Signer"), -1,
                             -1, 0);
  X509_set_issuer_name(cert, name);
  X509_set_pubkey(cert, key);
  X509_sign(cert, key, EVP_sha256());
  PKCS12 *p12 = PKCS12_create(nullptr, "bench", key, cert, nullptr, 0, -1, 0, 0, 0);
  if (!p12) Fail("no PKCS#12");
  unsigned char *der = nullptr;
  const int length = i2d_PKCS12(p12, &der);
  const QString path = folder + QStringLiteral("/signer.p12");
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) Fail("cannot write the key");
  file.write(reinterpret_cast<const char *>(der), length);
  file.close();
  OPENSSL_free(der);
  PKCS12_free(p12);
  TCertHandle handle(cert, path);
  X509_free(cert);
  EVP_PKEY_free(key);
  return handle;
}

// A document of pages pages (copies of the 20-page base) saved with object
// streams. Every copy comes from a file of its own, so that the pages keep
// their own content and the document its real size.
QString Document(const QString &folder, const QString &base, int pages) {
  const QString joined = folder + QStringLiteral("/joined-%1.pdf").arg(pages);
  QStringList args{QStringLiteral("--empty"), QStringLiteral("--pages")};
  for (int left = pages, copy = 0; left > 0; left -= 20, ++copy) {
    const QString own = folder + QStringLiteral("/copy-%1.pdf").arg(copy);
    if (!QFile::exists(own)) QFile::copy(base, own);
    args << own << (left >= 20 ? QStringLiteral("1-z") : QStringLiteral("1-%1").arg(left));
  }
  args << QStringLiteral("--") << joined;
  RunQpdf(args);
  const QString packed = folder + QStringLiteral("/doc-%1.pdf").arg(pages);
  RunQpdf({QStringLiteral("--object-streams=generate"), joined, packed});
  return packed;
}

}  // namespace

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  QTemporaryDir dir;
  if (!dir.isValid()) Fail("no temporary folder");
  const TCertHandle signer = MakeSigner(dir.path());
  const QString base = korvane::bench::WriteBasePdf(dir.path());
  const qint64 hole = 2 * kSignatureCmsRoom + 2;

  std::printf("%-6s %-9s %10s %10s %10s %7s %12s %6s\n", "pages", "look", "size KiB", "hash ms", "sign ms", "ratio",
              "growth KiB", "goal");
  bool allMet = true;
  for (const int pages : {1, 100, 1600}) {
    const QString source = Document(dir.path(), base, pages);
    const qint64 size = QFileInfo(source).size();
    std::vector<double> hashes;
    for (int i = 0; i < rounds; ++i)
      hashes.push_back(SecondsOf([&] {
        QFile f(source);
        if (!f.open(QIODevice::ReadOnly)) Fail("cannot read the document");
        QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
      }));
    const double hash = Median(hashes);
    for (const bool visible : {false, true}) {
      const QString target = dir.path() + QStringLiteral("/signed-%1-%2.pdf").arg(pages).arg(visible);
      TSignRequest request;
      if (visible) request.Placements = PlacementsAt(source, {0}, spBottomRight);
      request.AvoidEarlier = true;
      request.SignerName = QStringLiteral("Bench Signer");
      std::vector<double> times;
      for (int i = 0; i < rounds; ++i)
        times.push_back(SecondsOf([&] {
          request.Time = QDateTime::currentDateTime();
          SignDocument(source, target, signer, request);
        }));
      const double sign = Median(times);
      const double limit = 2 * (hash + 0.150);
      const qint64 growth = QFileInfo(target).size() - size - hole;
      const bool met = sign <= limit && growth <= 64 * 1024;
      allMet = allMet && met;
      std::printf("%-6d %-9s %10.0f %10.1f %10.1f %7.2f %12.1f %6s\n", pages, visible ? "visible" : "invisible",
                  size / 1024.0, hash * 1000, sign * 1000, sign / (hash + 0.150), growth / 1024.0,
                  met ? "met" : "MISSED");
    }
  }
  std::printf("ratio = signing / (hash + 150 ms), goal at most 2; growth beyond the %lld-byte hole, goal 64 KiB\n",
              static_cast<long long>(hole));
  RemoveAppTempDir();
  return allMet ? 0 : 1;
}
