// Times extending a signed 25 MB document with long-term validation data (the
// chains and an OCSP answer from an `openssl ocsp` responder on 127.0.0.1,
// appended as one update) against signing the same document. The answers'
// fetching is timed on its own and left out of the ratio.
// Goal: extending (without the fetching) at most 1.5 x signing.
//   bench_signing_longterm [rounds]   (default 5)

#include "TestPki.h"
#include "TestSupport.h"

#include "uLongTerm.h"
#include "uSettings.h"
#include "uSignDocument.h"
#include "uCert.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace korvane::test::pki;

namespace {

constexpr int kPages = 220;
constexpr int kImageSide = 200;  // 200 x 200 RGB: 120,000 bytes a page, noise that does not pack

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

// A document of scanned-like pages: each shows a picture of its own.
QByteArray ScanLikePdf() {
  QByteArray pdf = "%PDF-1.7\n";
  std::vector<qint64> offsets;
  const auto add = [&](const QByteArray &text) {
    offsets.push_back(pdf.size());
    pdf += QByteArray::number(qint64(offsets.size())) + " 0 obj\n" + text + "\nendobj\n";
  };
  QByteArray kids;
  for (int i = 0; i < kPages; ++i) kids += QByteArray::number(3 + 3 * i) + " 0 R ";
  add("<< /Type /Catalog /Pages 2 0 R >>");
  add("<< /Type /Pages /Count " + QByteArray::number(kPages) + " /Kids [" + kids + "] >>");
  QRandomGenerator random(46);
  for (int i = 0; i < kPages; ++i) {
    const int page = 3 + 3 * i;
    add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /Im " +
        QByteArray::number(page + 1) + " 0 R >> >> /Contents " + QByteArray::number(page + 2) + " 0 R >>");
    QByteArray pixels(kImageSide * kImageSide * 3, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32 *>(pixels.data()), pixels.size() / 4);
    add("<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(kImageSide) + " /Height " +
        QByteArray::number(kImageSide) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length " +
        QByteArray::number(pixels.size()) + " >>\nstream\n" + pixels + "\nendstream");
    const QByteArray content = "q 500 0 0 500 47 171 cm /Im Do Q";
    add("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  const qint64 xref = pdf.size();
  pdf += "xref\n0 " + QByteArray::number(qint64(offsets.size()) + 1) + "\n0000000000 65535 f\r\n";
  for (const qint64 offset : offsets) pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n\r\n";
  return pdf + "trailer\n<< /Size " + QByteArray::number(qint64(offsets.size()) + 1) +
         " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
}

void Write(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) Fail("cannot write");
}

}  // namespace

// The two helpers of the test support that the tests' PKI uses (the support
// library itself brings the test main).
namespace korvane::test {
void WriteAll(const QString &path, const QByteArray &data) { Write(path, data); }
QString NewTempDir(const QString &hint) {
  static QTemporaryDir scratch;
  const QString path = scratch.path() + u'/' + hint + u'-' + QString::number(QRandomGenerator::global()->generate());
  QDir().mkpath(path);
  return path;
}
}  // namespace korvane::test

int main(int argc, char **argv) {
  QTemporaryDir dir;
  if (!dir.isValid()) Fail("no temporary folder");
  // The configuration (with the ca folder that holds the test root) of its own.
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path() + QStringLiteral("/config")));
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

  const TIssued root = MakeCa(QStringLiteral("Bench Root"));
  TOcspResponder responder(dir.path(), root, {{0xBE4C0001, false}});
  TCertSpec spec;
  spec.CommonName = QStringLiteral("Bench Signer");
  spec.Issuer = &root;
  spec.OcspUrl = responder.Url();
  spec.Serial = 0xBE4C0001;
  const TIssued signer = MakeCert(spec);
  QDir().mkpath(CaStoreFolder());
  WritePem(CaStoreFolder() + QStringLiteral("/root.pem"), {root.Cert.get()});
  const QString p12 = dir.path() + QStringLiteral("/signer.p12");
  WritePkcs12(p12, signer, Unprotected());
  const TCertHandle cert(signer.Cert.get(), p12);

  const QString source = dir.path() + QStringLiteral("/scan.pdf");
  Write(source, ScanLikePdf());
  const QString signedFile = dir.path() + QStringLiteral("/signed.pdf");
  const QString extended = dir.path() + QStringLiteral("/extended.pdf");
  TSignRequest request;
  request.SignerName = QStringLiteral("Bench Signer");

  std::vector<double> signs, extends, fetches;
  for (int i = 0; i < rounds; ++i) {
    signs.push_back(SecondsOf([&] {
      request.Time = QDateTime::currentDateTime();
      SignDocument(source, signedFile, cert, request);
    }));
    fetches.push_back(SecondsOf([&] { GatherValidationData(ReadPdfForUpdate(signedFile), TMissingAnswers::Fail); }));
    extends.push_back(SecondsOf([&] { ExtendSignedFile(signedFile, extended, TLongTerm::Lt, {}); }));
  }
  const double sign = Median(signs), extend = Median(extends), fetch = Median(fetches);
  const double ratio = (extend - fetch) / sign;
  const bool met = ratio <= 1.5;
  std::printf("%-10s %10s %10s %12s %12s %8s %6s\n", "size MiB", "sign ms", "extend ms", "fetching ms",
              "growth KiB", "ratio", "goal");
  std::printf("%-10.1f %10.1f %10.1f %12.1f %12.1f %8.2f %6s\n", QFileInfo(source).size() / 1048576.0, sign * 1000,
              extend * 1000, fetch * 1000, (QFileInfo(extended).size() - QFileInfo(signedFile).size()) / 1024.0,
              ratio, met ? "met" : "MISSED");
  std::printf("ratio = (extending - fetching) / signing, goal at most 1.5\n");
  RemoveAppTempDir();
  return met ? 0 : 1;
}
