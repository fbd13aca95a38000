// Times the verification of a PDF with one signature (read the signatures,
// split the file, check the signature value, the chain and the time stamp)
// against `openssl cms -verify` of the same CMS over the same ranges
// (extracted beforehand, chain checked against the signer's root), and prints
// the ratio of the medians. The goal is below 2.
//   bench_signing_pdfverify [rounds]   (default 9)
//   KORVANE_SHARED_DIR=<folder with fixtures/> overrides the fixtures' place.

#include "../TimedProcess.h"
#include "uOpenSsl.h"
#include "uPdfSign.h"
#include "uPdfSignature.h"
#include "uPdfRevisions.h"
#include "uPdfVerify.h"

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>



using namespace korvane::ssl;

namespace {

QString FixturesDir() {
  if (const char *shared = std::getenv("KORVANE_SHARED_DIR")) return QString::fromLocal8Bit(shared) + "/fixtures";
  return QStringLiteral(KORVANE_FIXTURES_FALLBACK);
}

[[noreturn]] void Fail(const char *what) {
  std::fprintf(stderr, "%s\n", what);
  std::exit(2);
}

void WriteFile(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) Fail("cannot write a file");
}

QByteArray ReadFile(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) Fail("cannot read a file");
  return f.readAll();
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A document of about size bytes (one page whose content stream is filler),
// with a classic cross-reference table.
QByteArray LargePdf(qsizetype size) {
  QByteArray filler;
  filler.reserve(size);
  QRandomGenerator random(25);
  while (filler.size() < size) filler += "% " + QByteArray::number(random.generate64(), 16) + '\n';
  const QList<QByteArray> objects{
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>",
      "<< /Length " + QByteArray::number(filler.size()) + " >>\nstream\n" + filler + "\nendstream"};
  QByteArray pdf = "%PDF-1.7\n";
  QList<qsizetype> offsets;
  for (qsizetype i = 0; i < objects.size(); ++i) {
    offsets << pdf.size();
    pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const qsizetype xref = pdf.size();
  pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (qsizetype o : offsets) pdf += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
  pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         QByteArray::number(xref) + "\n%%EOF\n";
  return pdf;
}

struct TSigner {
  TX509 Cert;
  TPKey Key;
};

TSigner SelfSigned() {
  TSigner s{TX509(X509_new()), TPKey(EVP_EC_gen("P-256"))};
  X509 *x = s.Cert.get();
  X509_set_version(x, X509_VERSION_3);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 86400);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char *>("Bench"), -1, -1, 0);
  X509_set_issuer_name(x, X509_get_subject_name(x));
  X509_set_pubkey(x, s.Key.get());
  if (X509_sign(x, s.Key.get(), EVP_sha256()) <= 0) Fail("cannot make the certificate");
  return s;
}

QByteArray SignedLargePdf(const TSigner &signer, qsizetype size) {
  const TPdfFile file = ParsePdfData(LargePdf(size));
  TSignOptions options;
  options.SignerName = QStringLiteral("Bench");
  return BuildSignedPdf(file, options, [&](const QByteArray &a, const QByteArray &b) {
    const QByteArray content = a + b;
    TBio in = MemoryBio(content);
    TCms cms(CMS_sign(signer.Cert.get(), signer.Key.get(), nullptr, in.get(), CMS_DETACHED | CMS_BINARY));
    return CmsToDer(cms.get());
  });
}

// The CMS and the signed bytes of the file's only signature, as openssl takes them.
void ExtractForOpenssl(const QString &pdf, const QString &cmsFile, const QString &contentFile) {
  const QList<TPdfSignatureRaw> raws = ReadSignatures(pdf);
  if (raws.isEmpty() || raws[0].ByteRange.size() != 4) Fail("no signature to extract");
  const QByteArray bytes = ReadFile(pdf);
  const QList<int> &r = raws[0].ByteRange;
  WriteFile(cmsFile, CmsWithoutPadding(raws[0].Contents));
  WriteFile(contentFile, bytes.mid(r[0], r[1]) + bytes.mid(r[2], r[3]));
}

double RunOpenssl(const QString &cms, const QString &content, const QString &root) {
  const korvane::bench::TTimedRun run = korvane::bench::RunTimed(
      {"/usr/bin/openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", cms.toLocal8Bit(), "-content",
       content.toLocal8Bit(), "-CAfile", root.toLocal8Bit(), "-purpose", "any", "-no_check_time", "-out",
       "/dev/null"});
  if (run.ExitCode < 0) Fail("openssl did not run");
  if (run.ExitCode != 0) Fail("openssl cms -verify failed");
  return run.Seconds;
}

double RunOwn(const QString &pdf) {
  const auto start = std::chrono::steady_clock::now();
  TPdfSigInfos infos = VerifyPdfSignatures(pdf);
  const double s = Seconds(std::chrono::steady_clock::now() - start);
  if (infos.size() != 1 || infos[0].State != sigValid) Fail("the verification judged the file unexpectedly");
  FreeSigInfos(infos);
  return s;
}

// The structural analysis alone (revisions, byte ranges, later changes),
// from the file's bytes as the verification reads them.
double RunAnalysis(const QString &pdf) {
  const auto start = std::chrono::steady_clock::now();
  const TSignedPdfAnalysis analysis = AnalyseSignedPdf(ReadFile(pdf));
  const double s = Seconds(std::chrono::steady_clock::now() - start);
  if (analysis.Fields.isEmpty()) Fail("the analysis found no signature");
  return s;
}

// The signature value alone, over the ranges where they lie in the file.
double RunValue(const QString &pdf) {
  const QList<TPdfSignatureRaw> raws = ReadSignatures(pdf);
  const QByteArray bytes = ReadFile(pdf);
  const QList<int> &r = raws[0].ByteRange;
  const QByteArray part1 = QByteArray::fromRawData(bytes.constData() + r[0], r[1]);
  const QByteArray part2 = QByteArray::fromRawData(bytes.constData() + r[2], r[3]);
  const QByteArray cms = CmsWithoutPadding(raws[0].Contents);
  const auto start = std::chrono::steady_clock::now();
  const TValueCheck check = CheckDetachedCms(cms, part1, part2);
  const double s = Seconds(std::chrono::steady_clock::now() - start);
  if (check != TValueCheck::Valid) Fail("the signature value did not verify");
  return s;
}

void Compare(const char *name, const QString &pdf, const QString &root, const QString &dir, int rounds) {
  const QString cms = dir + "/sig.der", content = dir + "/content.bin";
  ExtractForOpenssl(pdf, cms, content);
  RunOwn(pdf);  // the engine loads once, as in the running program
  std::vector<double> own, openssl, analysis, value;
  for (int i = 0; i < rounds; ++i) {
    own.push_back(RunOwn(pdf));
    openssl.push_back(RunOpenssl(cms, content, root));
    analysis.push_back(RunAnalysis(pdf));
    value.push_back(RunValue(pdf));
  }
  const double a = Median(own), b = Median(openssl), c = Median(analysis), d = Median(value);
  std::printf("%-34s %9lld bytes  VerifyPdfSignatures %8.2f ms  openssl cms -verify %8.2f ms  ratio %.2f\n", name,
              static_cast<long long>(QFile(pdf).size()), a * 1000, b * 1000, a / b);
  std::printf("%-34s %9s        of which: analysis %8.2f ms, signature value %8.2f ms; "
              "ratio to openssl plus the analysis %.2f\n",
              "", "", c * 1000, d * 1000, a / (b + c));
}

}  // namespace

int main(int argc, char **argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  QTemporaryDir temp;
  if (!temp.isValid()) Fail("no temporary folder");
  const QString dir = temp.path();
  // The verification reads the machine's trust store as the program does;
  // openssl is given only the root.
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir + "/config"));

  const TSigner signer = SelfSigned();
  TBio pem(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(pem.get(), signer.Cert.get());
  WriteFile(dir + "/root.pem", BioBytes(pem.get()));
  const struct {
    qsizetype Size;
    const char *Name;
  } sizes[] = {{qsizetype(64) << 10, "generated, 64 KiB"},
               {qsizetype(8) << 20, "generated, 8 MiB"},
               {qsizetype(25) << 20, "generated, 25 MiB"}};
  for (const auto &s : sizes) {
    const QString pdf = dir + QStringLiteral("/signed-%1.pdf").arg(s.Size);
    WriteFile(pdf, SignedLargePdf(signer, s.Size));
    Compare(s.Name, pdf, dir + "/root.pem", dir, rounds);
  }
  // A real signature with a time stamp; openssl gets the CMS's own
  // certificates as the root file (its chain is not in any store).
  const QString real = FixturesDir() + "/signed-pdfs/doc-firmado-T.pdf";
  TCertStack certs(CMS_get1_certs(CmsFromDer(CmsWithoutPadding(ReadSignatures(real).value(0).Contents)).get()));
  TBio realPem(BIO_new(BIO_s_mem()));
  for (int i = 0; certs && i < sk_X509_num(certs.get()); ++i) PEM_write_bio_X509(realPem.get(), sk_X509_value(certs.get(), i));
  WriteFile(dir + "/real-root.pem", BioBytes(realPem.get()));
  Compare("doc-firmado-T.pdf (time-stamped)", real, dir + "/real-root.pem", dir, rounds);
  return 0;
}
