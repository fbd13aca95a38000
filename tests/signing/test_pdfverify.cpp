// Verification of stored signatures: a matrix of files signed in the test
// (chains, forgeries, damaged bytes, sub-filters, time stamps), revocation
// through a local OpenSSL OCSP responder, a CRL on a local HTTP server and
// the revocation data a document carries, and the real signed documents of
// the shared fixtures, whose states must agree with pdfsig.

#include "RawPdfFixtures.h"
#include "SignedPdfFixtures.h"
#include "TestPki.h"
#include "TestSupport.h"

#include "uPdfSign.h"
#include "uPdfSignature.h"
#include "uPdfVerify.h"
#include "uFormat.h"
#include "uLang.h"
#include "uTrustList.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>

#include <openssl/ocsp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <functional>

using namespace korvane::test;
using namespace korvane::test::pki;
using korvane::ssl::TCms;
using korvane::ssl::TBio;

namespace {

using TCmsMaker = std::function<QByteArray(const QByteArray &range1, const QByteArray &range2)>;

// Seconds in a day, for the validity windows of certificates and the times of stamps.
constexpr std::time_t kDay = 86400;

// ---- building signed files ------------------------------------------------------

struct TByteRangeText {
  qsizetype A = -1, B = -1, Tail = -1;
};

TByteRangeText FindByteRange(const QByteArray &pdf) {
  // The same pattern as in the signer's tests but built on each call; a file without /ByteRange
  // gives -1 in every field.
  const QRegularExpression re(QStringLiteral("/ByteRange \\[0 (\\d+) (\\d+) (\\d+) *\\]"));
  const QRegularExpressionMatch m = re.match(QString::fromLatin1(pdf));
  if (!m.hasMatch()) return {};
  return {m.captured(1).toLongLong(), m.captured(2).toLongLong(), m.captured(3).toLongLong()};
}

// Writes the CMS that maker returns for the file's byte ranges into the hole.
// The range is taken from the file unless given.
QByteArray Resign(QByteArray pdf, const TCmsMaker &maker, TByteRangeText r = {}) {
  // SignedPdf passes the range read before its edit, because an edit may change the numbers the
  // file shows while the hole stays where it was.
  if (r.A < 0) r = FindByteRange(pdf);
  EXPECT_GT(r.A, 0);
  // The second range is cut with Tail as its length, so a changed byte after B + Tail is never
  // signed.
  const QByteArray hex = maker(pdf.left(r.A), pdf.mid(r.B, r.Tail)).toHex().toUpper();
  // The new CMS must fit between the brackets; digits past it keep the earlier content of the
  // hole, the zero padding.
  EXPECT_LE(hex.size(), r.B - r.A - 2);
  // Overwrites hex digits from just after '<'; the file's length and every offset stay the same.
  pdf.replace(r.A + 1, hex.size(), hex);
  return pdf;
}

// Replaces text by the same number of bytes (padded with spaces).
void Patch(QByteArray &pdf, const QByteArray &from, const QByteArray &to) {
  // Only the first occurrence is replaced.
  const qsizetype at = pdf.indexOf(from);
  ASSERT_GE(at, 0) << from.constData();
  // The replacement may not be longer, and spaces fill the rest, so every offset in the file, the
  // byte range included, stays valid.
  ASSERT_LE(to.size(), from.size());
  pdf.replace(at, from.size(), to + QByteArray(from.size() - to.size(), ' '));
}

// A one-page document with a signature whose CMS comes from maker; edit
// changes the file before the ranges are signed.
QByteArray SignedPdf(const TCmsMaker &maker, const std::function<void(QByteArray &)> &edit = {}) {
  const TPdfFile source = ParsePdfData(MakeSimplePdf(1));
  TSignOptions options;
  options.SignerName = QStringLiteral("Jan Novak");
  // The placeholder CMS 30 00 only makes BuildSignedPdf lay out the hole and byte range; Resign
  // writes the real CMS later.
  QByteArray pdf = BuildSignedPdf(source, options, [](const QByteArray &, const QByteArray &) {
    return QByteArray::fromHex("3000");
  });
  const TByteRangeText range = FindByteRange(pdf);
  // The edit runs before Resign, so the signed ranges already contain it and the value matches the
  // edited file.
  if (edit) edit(pdf);
  return Resign(pdf, maker, range);
}

QByteArray ToDer(CMS_ContentInfo *cms) { return korvane::ssl::CmsToDer(cms); }

// A detached CMS (SHA-256) by signer over both ranges, carrying certs.
QByteArray DetachedCms(const TIssued &signer, const std::vector<X509 *> &certs, const QByteArray &r1,
                       const QByteArray &r2) {
  // The stack only borrows the caller's certificates; it is emptied before it is released, so they
  // stay with their owners.
  korvane::ssl::TCertStack stack(sk_X509_new_null());
  for (X509 *c : certs) sk_X509_push(stack.get(), c);
  const QByteArray content = r1 + r2;
  TBio in = korvane::ssl::MemoryBio(content);
  // CMS_DETACHED leaves the content out of the CMS, and CMS_BINARY keeps line endings untouched,
  // so the digest covers exactly r1 + r2.
  TCms cms(CMS_sign(signer.Cert.get(), signer.Key.get(), stack.get(), in.get(), CMS_DETACHED | CMS_BINARY));
  sk_X509_zero(stack.get());
  EXPECT_TRUE(cms);
  return ToDer(cms.get());
}

// adbe.pkcs7.sha1: the CMS embeds the SHA-1 digest of both ranges.
QByteArray Sha1Cms(const TIssued &signer, const QByteArray &digest) {
  // The content is the 20-byte digest itself, embedded in the CMS (no CMS_DETACHED), as this form
  // of signature expects.
  TBio in = korvane::ssl::MemoryBio(digest);
  TCms cms(CMS_sign(signer.Cert.get(), signer.Key.get(), nullptr, in.get(), CMS_BINARY));
  return ToDer(cms.get());
}

QByteArray Sha1(const QByteArray &a, const QByteArray &b) {
  return QCryptographicHash::hash(a + b, QCryptographicHash::Sha1);
}

void WriteTrustedLists(const QList<X509 *> &cas, const QList<X509 *> &tsas) {
  // The cache holds a "# EU" section of CA certificates and a "# TSA" section of TSA certificates,
  // one base64 DER per line.
  QByteArray text = "# EU\n";
  for (X509 *c : cas) text += Der(c).toBase64() + '\n';
  text += "# TSA\n";
  for (X509 *c : tsas) text += Der(c).toBase64() + '\n';
  WriteAll(TTrustList::CachePath(), text);
  TTrustList::Shutdown();  // the next use reads the cache again
}

QString WriteFile(const QString &dir, const QString &name, const QByteArray &bytes) {
  const QString path = dir + '/' + name;
  WriteAll(path, bytes);
  return path;
}

// Appends an incremental update that replaces the catalogue with one more key.
QByteArray AppendUpdate(const QByteArray &pdf, const QList<QByteArray> &streams = {}, const QByteArray &key = {}) {
  const TPdfFile file = ParsePdfData(pdf, TEarlierUpdates::Follow);
  const int catalog = RefNumber(DictValue(file.Trailer, "/Root"));
  // The next free object number; each stream becomes a new object from here on.
  int next = int(file.Offsets.size());
  TPdfUpdate update;
  QByteArray refs;
  for (const QByteArray &s : streams) {
    AppendObject(update, file, next, "<< /Length " + QByteArray::number(s.size()) + " >>\nstream\n" + s + "\nendstream");
    refs += QByteArray::number(next++) + " 0 R ";
  }
  // Without a key the catalogue gets "/Korvane (later change)", a change no signature allows; with
  // one it gets /DSS << key [ refs ] >>, for example "<< /OCSPs [ 5 0 R ] >>" for one stream
  // written as object 5.
  const QByteArray value = key.isEmpty() ? "(later change)" : "<< " + key + " [ " + refs + "] >>";
  AppendObject(update, file, catalog,
               SetDictEntry(ReadObject(file, catalog), key.isEmpty() ? "/Korvane" : "/DSS", value));
  // The update is appended after the signed bytes, which stay unchanged.
  return BuildIncrementalUpdate(file, update);
}

// A port on 127.0.0.1 where nothing listens.
QString ClosedUrl() {
  int port = 0;
  { TTestServer probe([](const THttpRequest &) { return THttpReply{}; }); port = probe.Port(); }
  return QStringLiteral("http://127.0.0.1:%1/ocsp").arg(port);
}

// ---- the fixture ----------------------------------------------------------------------

class TVerifyTest : public TSigningTest {
protected:
  void SetUp() override {
    TSigningTest::SetUp();
    FDir = NewTempDir(QStringLiteral("verify"));
    // Each test starts with no trusted-list cache, and Shutdown makes the next use read the cache
    // afresh.
    QFile::remove(TTrustList::CachePath());
    TTrustList::Shutdown();
    // The system CA file holds only FRoot, so signers issued by FRoot count as trusted through the
    // system store.
    WritePem(SystemCaFile(), {FRoot.Cert.get()});
  }
  void TearDown() override {
    // Background revocation checks are stopped and the trusted list removed before the base
    // fixture tears down.
    TRevocationCheck::Shutdown();
    QFile::remove(TTrustList::CachePath());
    TTrustList::Shutdown();
    TSigningTest::TearDown();
  }

  TIssued Leaf(const TIssued *issuer, TCertSpec spec = {}) {
    // A null issuer gives a self-signed certificate, as in the "self-signed signer" case.
    spec.Issuer = issuer;
    return MakeCert(spec);
  }

  // Each call writes the bytes to a new doc-N.pdf in FDir before verifying.
  TPdfSigInfos Verify(const QByteArray &pdf) { return VerifyPdfSignatures(WriteFile(FDir, Name(), pdf)); }
  QString Name() { return QStringLiteral("doc-%1.pdf").arg(++FCount); }

  // pdfsig's verdict on the k-th signature (1-based): valid, invalid (any
  // failure it names) or unknown (a form it does not verify).
  static TSigState PdfsigState(const QByteArray &report, int k) {
    const qsizetype start = report.indexOf("Signature #" + QByteArray::number(k) + ":");
    if (start < 0) return sigUnknown;
    // The part ends where the next signature's heading begins, or at the end of the report for the
    // last one.
    const qsizetype end = report.indexOf("Signature #" + QByteArray::number(k + 1) + ":", start);
    const QByteArray part = report.mid(start, end < 0 ? -1 : end - start);
    if (part.contains("Signature is Valid")) return sigValid;
    // A signature pdfsig lists without a validation line, or one it has not verified, counts as
    // unknown rather than invalid.
    if (part.contains("not yet been verified") || !part.contains("Signature Validation:")) return sigUnknown;
    return sigInvalid;  // "Signature is Invalid", "Digest Mismatch", "Unknown Validation Failure"
  }

  TIssued FRoot = MakeCa(QStringLiteral("Korenova CA"));
  QString FDir;
  int FCount = 0;
};

}  // namespace

// ---- pure rules ----------------------------------------------------------------------

TEST(PdfVerifyRules, PaddingIsCutToTheDerLength) {
  struct TCase {
    const char *Name;
    QByteArray Contents;
    qsizetype Expected;
  };
  // 30 82 03 E8 is a sequence header with the two-byte length 0x03E8 = 1000, so 4 + 1000 = 1004
  // bytes are kept.
  const QByteArray longForm = QByteArray::fromHex("308203E8") + QByteArray(1000, 'a');
  // The cases cover a short length (30 03 gives 2 + 3 = 5) and inputs that are kept whole: a
  // length past the end (14), a five-byte length (16), a zero length (6), a tag that is not a
  // sequence (5) and a lone byte (1).
  const TCase cases[] = {
      {"long form with 8000 zeros", longForm + QByteArray(8000, '\0'), 1004},
      {"short form", QByteArray::fromHex("3003010203") + QByteArray(10, '\0'), 5},
      {"length past the end", QByteArray::fromHex("308203E8") + QByteArray(10, 'a'), 14},
      {"five length bytes", QByteArray::fromHex("30850000000001") + QByteArray(9, '\0'), 16},
      {"zero length", QByteArray::fromHex("3000") + QByteArray(4, '\0'), 6},
      {"not a sequence", QByteArray::fromHex("0403010203"), 5},
      {"one byte", QByteArray::fromHex("30"), 1},
  };
  for (const TCase &c : cases) EXPECT_EQ(CmsWithoutPadding(c.Contents).size(), c.Expected) << c.Name;
}

TEST(PdfVerifyRules, QualifiedStatementsAreRead) {
  struct TCase {
    const char *Name;
    QByteArray Der;
    bool Compliant, Qscd, IsSignature, IsSeal;
  };
  // An empty input, a tag that is not a sequence and a statement cut to 12 bytes all read as no
  // statement at all.
  const TCase cases[] = {
      {"compliance without type counts as signature", QcDer(false, 0), true, false, true, false},
      {"signature in a device", QcDer(true, 1), true, true, true, false},
      {"seal", QcDer(true, 2), true, true, false, true},
      {"empty", {}, false, false, false, false},
      {"not a sequence", QByteArray::fromHex("0403010203"), false, false, false, false},
      {"truncated", QcDer(true, 1).left(12), false, false, false, false},
  };
  for (const TCase &c : cases) {
    const TQcInfo qc = ParseQcStatements(c.Der);
    EXPECT_EQ(qc.Compliant, c.Compliant) << c.Name;
    EXPECT_EQ(qc.Qscd, c.Qscd) << c.Name;
    EXPECT_EQ(qc.IsSignature, c.IsSignature) << c.Name;
    EXPECT_EQ(qc.IsSeal, c.IsSeal) << c.Name;
  }
}

TEST(PdfVerifyRules, LevelsAndTheMissingCondition) {
  // Every condition the cases below can take away is set here, so each case removes exactly one.
  TPdfSigInfo qualified;
  qualified.State = sigValid;
  qualified.Trusted = true;
  qualified.Qc = {true, true, true, false};
  qualified.HasTimestamp = qualified.QualifiedTimestamp = qualified.ValidAtSigning = true;
  qualified.Revocation = revOk;
  struct TCase {
    const char *Name;
    std::function<void(TPdfSigInfo &)> Change;
    int Level, Missing;
  };
  // Levels run from 0 (invalid or revoked) to 4; the missing code is -1 except at level 3, where
  // it names one absent condition. "no time stamp" clears both time-stamp flags and still gets 97,
  // not 98, so the absent stamp is named before its qualification.
  const TCase cases[] = {
      {"qualified", [](TPdfSigInfo &) {}, 4, -1},
      {"invalid", [](TPdfSigInfo &i) { i.State = sigInvalid; }, 0, -1},
      {"revoked", [](TPdfSigInfo &i) { i.Revocation = revRevoked; }, 0, -1},
      {"unknown form", [](TPdfSigInfo &i) { i.State = sigUnknown; }, 1, -1},
      {"untrusted", [](TPdfSigInfo &i) { i.Trusted = false; }, 2, -1},
      {"not qualified", [](TPdfSigInfo &i) { i.Qc = {}; }, 3, 94},
      {"seal", [](TPdfSigInfo &i) { i.Qc.IsSeal = true; }, 3, 95},
      {"no device", [](TPdfSigInfo &i) { i.Qc.Qscd = false; }, 3, 96},
      {"no time stamp", [](TPdfSigInfo &i) { i.HasTimestamp = i.QualifiedTimestamp = false; }, 3, 97},
      {"time stamp not qualified", [](TPdfSigInfo &i) { i.QualifiedTimestamp = false; }, 3, 98},
      {"not valid at signing", [](TPdfSigInfo &i) { i.ValidAtSigning = false; }, 3, 99},
      {"revocation unknown", [](TPdfSigInfo &i) { i.Revocation = revUnknown; }, 3, 100},
  };
  for (const TCase &c : cases) {
    TPdfSigInfo info = qualified;
    c.Change(info);
    EXPECT_EQ(SignatureLevel(info), c.Level) << c.Name;
    EXPECT_EQ(MissingForQualified(info), c.Missing) << c.Name;
  }

  TPdfSigInfo invalid = qualified, unknown = qualified;
  invalid.State = sigInvalid;
  unknown.State = sigUnknown;
  // An empty list counts as valid; unknown outranks valid and invalid outranks both.
  EXPECT_EQ(DocumentSignatureState({}), sigValid);
  EXPECT_EQ(DocumentSignatureState({qualified, unknown}), sigUnknown);
  EXPECT_EQ(DocumentSignatureState({unknown, invalid, qualified}), sigInvalid);
  EXPECT_EQ(WorstSignatureIndex({qualified, invalid}), 1);
  // The index of the worst signature, the first one on ties, and -1 for an empty list.
  EXPECT_EQ(WorstSignatureIndex({unknown, qualified, unknown}), 0) << "the first on ties";
  EXPECT_EQ(WorstSignatureIndex({}), -1);
  // With no signatures the worst level is 4, the top.
  EXPECT_EQ(WorstSignatureLevel({}), 4);
  EXPECT_EQ(WorstSignatureLevel({qualified, unknown}), 1);
}

// ---- the verdict matrix ------------------------------------------------------------------

TEST_F(TVerifyTest, VerdictMatrixOfSignedFiles) {
  // The listed CA is issued by a root that is in no store, so it is trusted only through the
  // trusted list.
  const TIssued anotherRoot = MakeCa(QStringLiteral("Neznama korenova CA"));
  const TIssued listedCa = MakeCa(QStringLiteral("Kvalifikovana CA"), &anotherRoot);
  WriteTrustedLists({listedCa.Cert.get()}, {});
  const TIssued signer = Leaf(&FRoot);
  const TIssued selfSigned = Leaf(nullptr);
  const TIssued listedSigner = Leaf(&listedCa);
  // The forged leaf names the listed CA as issuer but is signed with another key, so its chain
  // cannot verify.
  const TPKey otherKey = NewKey();
  TCertSpec forgedSpec;
  forgedSpec.SignKey = otherKey.get();
  const TIssued forged = Leaf(&listedCa, forgedSpec);

  // The maker captures the TIssued by reference; every signer it is given lives until the end of
  // the test.
  const auto by = [](const TIssued &who, std::vector<X509 *> certs = {}) -> TCmsMaker {
    return [&who, certs](const QByteArray &a, const QByteArray &b) { return DetachedCms(who, certs, a, b); };
  };
  const auto subFilter = [](const QByteArray &name) {
    return [name](QByteArray &pdf) { Patch(pdf, "/SubFilter /adbe.pkcs7.detached", "/SubFilter /" + name); };
  };
  // The hole stays where it is; only the numbers the readers see change.
  const auto byteRange = [](const QByteArray &text) {
    return [text](QByteArray &pdf) {
      const qsizetype at = pdf.indexOf("/ByteRange [");
      const qsizetype end = pdf.indexOf(']', at) + 1;
      Patch(pdf, pdf.mid(at, end - at), "/ByteRange " + text);
    };
  };
  // Swaps a space and a newline: one byte inside a signed range changes and the file still parses.
  const auto flipAt = [](QByteArray pdf, qsizetype at) {
    pdf[at] = pdf[at] == ' ' ? '\n' : ' ';
    return pdf;
  };

  const QByteArray valid = SignedPdf(by(signer));
  const TByteRangeText range = FindByteRange(valid);
  // Position of the first hex digit of the CMS, just after '<'.
  const qsizetype cmsHex = range.A + 1;
  const QByteArray header = QByteArray::fromHex(valid.mid(cmsHex, 8));  // 30 82 hh ll
  ASSERT_EQ(header.left(2), QByteArray::fromHex("3082"));
  // End of the CMS's hex: 2 * (4 header bytes + length); a length of 0x05A0 = 1440 gives 2 * 1444
  // = 2888 digits after cmsHex.
  const qsizetype cmsHexEnd = cmsHex + 2 * (4 + (uchar(header[2]) << 8 | uchar(header[3])));
  // Turns one hex digit into 'A', or into 'B' if it already is 'A', so exactly one nibble of the
  // CMS changes.
  const auto flipHex = [&valid](qsizetype at) {
    QByteArray pdf = valid;
    pdf[at] = pdf[at] == 'A' ? 'B' : 'A';
    return pdf;
  };

  struct TCase {
    const char *Name;
    QByteArray Pdf;
    TSigState State;
    bool Covers, Trusted;
    int Level;
    bool Pdfsig = true;  // pdfsig reads this form (not capitals, not the SHA-1 form)
  };
  // cmsHexEnd - 10 changes a digit close to the end of the CMS; cmsHex + 400, 200 bytes in, lands
  // in the embedded certificate; cmsHex + 2 changes the first digit of the header's second byte,
  // 82.
  const TCase cases[] = {
      {"valid detached SHA-256", valid, sigValid, true, true, 3},
      {"byte changed in the first range", flipAt(valid, valid.indexOf(" /Name ")), sigInvalid, true, true, 0},
      {"byte changed in the second range", flipAt(valid, range.B), sigInvalid, true, true, 0},
      {"signature value changed", flipHex(cmsHexEnd - 10), sigInvalid, true, true, 0},
      {"certificate in the CMS changed", flipHex(cmsHex + 400), sigInvalid, true, false, 0},
      {"CMS header damaged", flipHex(cmsHex + 2), sigInvalid, true, false, 0},
      // A catalogue entry added later: the value still checks out, but the
      // document was changed in a way no signature allows.
      {"later incremental update", AppendUpdate(valid), sigValid, false, true, 1},
      {"self-signed signer", SignedPdf(by(selfSigned)), sigValid, true, false, 2},
      {"chain to a trusted-list CA", SignedPdf(by(listedSigner, {listedCa.Cert.get()})), sigValid, true, true, 3},
      {"chain without the CA in the CMS", SignedPdf(by(listedSigner)), sigValid, true, true, 3},
      {"forged leaf in the CA's name", SignedPdf(by(forged, {listedCa.Cert.get()})), sigValid, true, false, 2},
      {"sub-filter in capitals", SignedPdf(by(signer), subFilter("ADBE.PKCS7.DETACHED")), sigValid, true, true, 3, false},
      {"CAdES sub-filter", SignedPdf(by(signer), subFilter("ETSI.CAdES.detached")), sigValid, true, true, 3},
      {"adbe.pkcs7.sha1",
       SignedPdf([&](const QByteArray &a, const QByteArray &b) { return Sha1Cms(signer, Sha1(a, b)); },
                 subFilter("adbe.pkcs7.sha1")),
       sigValid, true, true, 3, false},
      {"adbe.pkcs7.sha1 with another digest",
       SignedPdf([&](const QByteArray &a, const QByteArray &) { return Sha1Cms(signer, Sha1(a, "x")); },
                 subFilter("adbe.pkcs7.sha1")),
       sigInvalid, true, true, 0, false},
      // A CMS that is no time-stamp token: the token check fails, and a
      // signer without the time-stamping usage is no trusted authority.
      {"document time stamp sub-filter over a plain CMS", SignedPdf(by(signer), subFilter("ETSI.RFC3161")),
       sigInvalid, true, false, 0, false},
      // A byte range that does not describe exactly this signature's hole is
      // a forgery, whatever the value says.
      {"byte range of three numbers", SignedPdf(by(signer), byteRange("[0 10 20]")), sigInvalid, false, true, 0,
       false},
      {"negative byte range", SignedPdf(by(signer), byteRange("[0 10 -20 30]")), sigInvalid, false, true, 0, false},
      {"byte range past the end", SignedPdf(by(signer), byteRange("[0 10 20 99999999]")), sigInvalid, false, true,
       0, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString path = WriteFile(FDir, Name(), c.Pdf);
    TPdfSigInfos infos = VerifyPdfSignatures(path);
    ASSERT_EQ(infos.size(), 1);
    const TPdfSigInfo &info = infos[0];
    EXPECT_EQ(info.State, c.State);
    EXPECT_EQ(info.CoversWholeFile, c.Covers);
    EXPECT_EQ(info.Trusted, c.Trusted);
    EXPECT_EQ(SignatureLevel(info), c.Level);
    // None of these signatures carries a time stamp.
    EXPECT_FALSE(info.HasTimestamp);
    // pdfsig is consulted only for forms it reads and verdicts it gives.
    if (c.State != sigUnknown && c.Pdfsig) {
      const TRunResult pdfsig = RunProgram(QStringLiteral("pdfsig"), {path});
      EXPECT_EQ(PdfsigState(pdfsig.Output, 1), c.State) << pdfsig.Output.constData();
    }
    FreeSigInfos(infos);
    // FreeSigInfos also empties the list.
    EXPECT_TRUE(infos.isEmpty());
  }
}

TEST_F(TVerifyTest, TheFileStructureDecidesWhatASignatureCovers) {
  const TIssued signer = Leaf(&FRoot);
  // A real detached SHA-256 signature by a leaf of FRoot, with no extra certificates.
  const TRangeSigner real = [&signer](const QByteArray &a, const QByteArray &b) {
    return DetachedCms(signer, {}, a, b);
  };
  const QByteArray signedForm = SignPdf(FormPdf(), real);
  // Wrapped with a value that matches the moved ranges: only the structure
  // can tell.
  const TWrapped wrapped = WrapSignature(signedForm, "BT /F1 24 Tf 72 700 Td (Attacker text) Tj ET");
  ASSERT_FALSE(wrapped.Pdf.isEmpty());
  // The wrapped file is signed again over its moved ranges, so its signature value is consistent.
  const QByteArray wrappedSigned = Resign(wrapped.Pdf, wrapped.HexStart, wrapped.Range, real);
  const QByteArray cms = CmsWithoutPadding(QByteArray::fromHex(wrappedSigned.mid(wrapped.HexStart + 1, 2 * kSignatureCmsRoom)));
  // The value alone verifies over the moved ranges; only the structure checks can reject this
  // file.
  EXPECT_EQ(CheckSignatureValue(QStringLiteral("adbe.pkcs7.detached"), cms, wrappedSigned.left(wrapped.Range.A),
                                wrappedSigned.mid(wrapped.Range.B)),
            sigValid);

  struct TCase {
    const char *Name;
    QByteArray Pdf;
    TSigVerdict Verdict;
    int Level;
    bool Covers;
    QString FirstChange = {};
  };
  // FirstChange is the first later change reported, or empty when none is. The last argument of
  // SignPdf certifies at the level the case name states, and the verdict depends on whether that
  // level allows the change made afterwards.
  const TCase cases[] = {
      {"signed form", signedForm, svValid, 3, true},
      {"validation data added", AddDss(signedForm), svValid, 3, true, MsgText(msg::kValidationData)},
      {"further signature", SignPdf(signedForm, real), svValid, 3, true, Format(MsgText(msg::kSignatureAdded), {"Podpis2"})},
      {"form filled", FillNameField(signedForm, "Petr"), svValid, 3, false, Format(MsgText(msg::kFieldValue), {"Name"})},
      {"page content replaced", ReplacePageContent(signedForm, 0, "BT (Forged) Tj ET"), svModified, 1, false,
       Format(MsgText(msg::kPageContent), {1})},
      {"signature dictionary rewritten", RewriteSignatureDictionary(signedForm, "/Reason (Forged)"), svModified, 1,
       false, Format(MsgText(msg::kFieldChanged), {"Podpis1"})},
      {"certified without changes, then filled", FillNameField(SignPdf(FormPdf(), real, 1), "Petr"), svModified, 1,
       false, Format(MsgText(msg::kFieldValue), {"Name"})},
      {"certified for form filling, then annotated", AddTextAnnotation(SignPdf(FormPdf(), real, 2), 0), svModified,
       1, false, Format(MsgText(msg::kAnnotationOnPageN), {1})},
      {"certified for annotations, then annotated", AddTextAnnotation(SignPdf(FormPdf(), real, 3), 0), svValid, 3,
       false, Format(MsgText(msg::kAnnotationOnPageN), {1})},
      {"signature wrapping", wrappedSigned, svInvalid, 0, false},
      {"copy hidden in an unused stream", HiddenCopy(signedForm), svInvalid, 0, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TPdfSigInfos infos = Verify(c.Pdf);
    // The empty field "Spare" is no signature.
    ASSERT_GE(infos.size(), 1);
    const TPdfSigInfo &info = infos[0];
    EXPECT_EQ(SignatureVerdict(info), c.Verdict);
    EXPECT_EQ(SignatureLevel(info), c.Level);
    EXPECT_EQ(info.CoversWholeFile, c.Covers);
    // A range problem is reported exactly for the invalid verdicts.
    EXPECT_EQ(info.RangeProblem.isEmpty(), c.Verdict != svInvalid);
    EXPECT_EQ(info.State, c.Verdict == svInvalid ? sigInvalid : sigValid);
    EXPECT_EQ(info.Kind, TSigFieldKind::Signature);
    // The rewritten dictionary carries a /Reason, yet the info stays empty because it is read from
    // the signed revision.
    EXPECT_TRUE(info.Reason.isEmpty()) << "read from the signed revision";
    EXPECT_EQ(info.LaterChanges.isEmpty() ? QString() : info.LaterChanges[0].What, c.FirstChange);
    if (c.Verdict != svInvalid) {
      EXPECT_EQ(info.FieldName, QStringLiteral("Podpis1"));
      EXPECT_EQ(info.Revision, 1);
      // SignedLength ends the signed revision, whose last non-blank text must be "%%EOF".
      EXPECT_TRUE(c.Pdf.left(info.SignedLength).trimmed().endsWith("%%EOF"));
    }
    FreeSigInfos(infos);
  }
  const TPdfSigInfos unsignedForm = Verify(FormPdf());
  EXPECT_TRUE(unsignedForm.isEmpty()) << "an empty signature field is not a signature";
}

TEST_F(TVerifyTest, FilesWithoutSignaturesGiveNoResults) {
  // A missing file and a file without signatures both give an empty list, not an error.
  EXPECT_TRUE(VerifyPdfSignatures(FDir + "/missing.pdf").isEmpty());
  EXPECT_TRUE(VerifyPdfSignatures(WriteFile(FDir, "plain.pdf", MakeSimplePdf(2))).isEmpty());
}

TEST_F(TVerifyTest, TimeStampProvesTheSigningTime) {
  const TIssued tsa = MakeTsa(FRoot, QStringLiteral("Kvalifikovana TSA"));
  const std::time_t now = std::time(nullptr);
  TCertSpec expiredSpec;
  // The signer was valid from ten days ago to two days ago.
  expiredSpec.NotBefore = now - 10 * kDay;
  expiredSpec.NotAfter = now - 2 * kDay;
  const TIssued expired = Leaf(&FRoot, expiredSpec);

  struct TCase {
    const char *Name;
    std::time_t StampTime;
    bool TsaListed;
    bool ValidAtSigning;
  };
  // Stamped five days ago (inside the validity) or one day ago (after it ended), by a listed or an
  // unlisted TSA.
  const TCase cases[] = {
      {"stamped inside the validity by a listed TSA", now - 5 * kDay, true, true},
      {"stamped after the certificate expired", now - kDay, true, false},
      {"stamped by a TSA off the list", now - 5 * kDay, false, true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // The TSA chains to the system root; only the listed one is qualified.
    WritePem(SystemCaFile(), {});
    WriteTrustedLists({}, c.TsaListed ? QList<X509 *>{tsa.Cert.get()} : QList<X509 *>{});
    // The TSA stamps at the case's time instead of now.
    TTestServer server([&](const THttpRequest &r) { return THttpReply{200, GrantResponse(tsa, r.Body, c.StampTime)}; });
    const QByteArray pdf = SignedPdf([&](const QByteArray &a, const QByteArray &b) {
      return AddTimestampToCms(DetachedCms(expired, {FRoot.Cert.get()}, a, b), server.Url());
    });
    TPdfSigInfos infos = Verify(pdf);
    ASSERT_EQ(infos.size(), 1);
    EXPECT_EQ(infos[0].State, sigValid);
    EXPECT_TRUE(infos[0].HasTimestamp);
    // The proven time is the stamp's time, not when the check ran.
    EXPECT_EQ(infos[0].ProvenTime.toSecsSinceEpoch(), c.StampTime);
    EXPECT_EQ(infos[0].QualifiedTimestamp, c.TsaListed);
    EXPECT_EQ(infos[0].ValidAtSigning, c.ValidAtSigning);
    EXPECT_FALSE(infos[0].Trusted) << "the root is not in the system store here";
    FreeSigInfos(infos);
  }
}

TEST_F(TVerifyTest, OwnSignaturesVerify) {
  const TIssued tsa = MakeTsa(FRoot, QStringLiteral("Testovaci TSA"));
  TTestServer server([&](const THttpRequest &r) { return THttpReply{200, GrantResponse(tsa, r.Body)}; });
  // The root goes into the CA store folder, which makes the signer trusted here.
  WritePem(CaStoreFolder() + "/root.pem", {FRoot.Cert.get()});
  const TIssued signer = Leaf(&FRoot);
  const TCertHandle cert(signer.Cert.get(), AddToStore("signer.p12", signer, Unprotected()));
  // qpdf rewrites the source without object streams before it is signed.
  const QString source = QpdfRewrite(WriteTempPdf(MakeSimplePdf(2)), {QStringLiteral("--object-streams=disable")});
  for (bool stamped : {false, true}) {
    SCOPED_TRACE(stamped ? "time-stamped" : "plain");
    TSignOptions options;
    options.SignerName = QStringLiteral("Jan Novak");
    options.PageIndex = 0;
    options.Rect = {20, 20, 200, 80};
    if (stamped) options.TsaUrl = server.Url();
    const QString target = FDir + '/' + Name();
    SignPdfFile(source, target, cert, options);
    TPdfSigInfos infos = VerifyPdfSignatures(target);
    ASSERT_EQ(infos.size(), 1);
    EXPECT_EQ(infos[0].State, sigValid);
    EXPECT_TRUE(infos[0].CoversWholeFile);
    EXPECT_TRUE(infos[0].Trusted);
    EXPECT_EQ(infos[0].HasTimestamp, stamped);
    EXPECT_EQ(infos[0].Signer.Subject, QString::fromUtf8("Jan Novák"));
    EXPECT_TRUE(infos[0].Time.startsWith("D:")) << infos[0].Time.toStdString();
    FreeSigInfos(infos);
  }
}

// ---- revocation ---------------------------------------------------------------------------

class TRevocationTest : public TVerifyTest {
protected:
  // A signature whose signer has the given revocation addresses.
  QString SignedBy(const TIssued &signer) {
    // The signer's certificate, with whatever OCSP and CRL addresses its spec gave it, is the only
    // certificate the CMS carries.
    return WriteFile(FDir, Name(), SignedPdf([&](const QByteArray &a, const QByteArray &b) {
                       return DetachedCms(signer, {}, a, b);
                     }));
  }

  QList<TRevocation> CheckInBackground(const QString &file) {
    TPdfSigInfos infos = VerifyPdfSignatures(file);
    // Results are kept under the file's path, and the check runs in the background.
    TRevocationCheck::StartAsync(file, CmsList(infos));
    FreeSigInfos(infos);
    // Waits up to 60000 ms for all background work to end.
    EXPECT_TRUE(TRevocationCheck::WaitForIdle(60000));
    QList<TRevocation> results;
    // A path that differs by one character gets nothing.
    EXPECT_FALSE(TRevocationCheck::Ready(file + "x", results)) << "another file's results";
    EXPECT_TRUE(TRevocationCheck::Ready(file, results));
    QList<TRevocation> again;
    // A second Ready for the same file returns false: the results were already taken.
    EXPECT_FALSE(TRevocationCheck::Ready(file, again)) << "results are handed out once";
    return results;
  }
};

TEST_F(TRevocationTest, OcspResponderDecides) {
  const uint64_t revokedSerial = 0x5EED0001, goodSerial = 0x5EED0002;
  // The responder answers for FRoot from a map of serial to revoked.
  TOcspResponder responder(FDir, FRoot, {{revokedSerial, true}, {goodSerial, false}});
  struct TCase {
    const char *Name;
    uint64_t Serial;
    TRevocation Expected;
  };
  const TCase cases[] = {{"revoked", revokedSerial, revRevoked}, {"good", goodSerial, revOk}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TCertSpec spec;
    spec.Serial = c.Serial;
    spec.OcspUrl = responder.Url();
    const QString file = SignedBy(Leaf(&FRoot, spec));
    const QList<TRevocation> results = CheckInBackground(file);
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results[0], c.Expected);
    TPdfSigInfos infos = VerifyPdfSignatures(file);
    infos[0].Revocation = results[0];
    // With the answer filled in, a revoked signer drops to level 0; a good one stays at 3, trusted
    // but not qualified.
    EXPECT_EQ(SignatureLevel(infos[0]), c.Expected == revRevoked ? 0 : 3);
    FreeSigInfos(infos);
  }
}

TEST_F(TRevocationTest, CrlFromALocalServer) {
  QByteArray crl;  // set before the first request
  // The reply captures crl by reference, so each later assignment changes what the server sends.
  TTestServer server([&crl](const THttpRequest &) { return THttpReply{200, crl}; });
  TCertSpec spec;
  spec.OcspUrl = ClosedUrl();  // the responder is down: the CRL decides
  spec.CrlUrl = server.Url(QStringLiteral("/ca.crl"));
  const TIssued revoked = Leaf(&FRoot, spec);
  const TIssued good = Leaf(&FRoot, spec);
  // A CRL signed by FRoot that lists only the revoked certificate.
  crl = CrlDer(FRoot, {revoked.Cert.get()});
  EXPECT_EQ(CheckInBackground(SignedBy(revoked)), QList<TRevocation>{revRevoked});
  EXPECT_EQ(CheckInBackground(SignedBy(good)), QList<TRevocation>{revOk});
  // One download per check; neither check was answered from a saved copy.
  EXPECT_EQ(server.Requests().size(), 2u);

  crl = CrlDer(MakeCa(QStringLiteral("Korenova CA")), {});  // same name, another key
  EXPECT_EQ(CheckInBackground(SignedBy(revoked)), QList<TRevocation>{revUnknown}) << "a CRL that does not verify";
}

TEST_F(TRevocationTest, UnansweredQuestionsStayUnknown) {
  // The CA and the TSA are on the trusted lists and the signer has qualified statements, so
  // revocation is the only condition left open (missing code 100).
  const TIssued listedCa = MakeCa(QStringLiteral("Kvalifikovana CA"));
  const TIssued tsa = MakeTsa(listedCa, QStringLiteral("Kvalifikovana TSA"));
  WriteTrustedLists({listedCa.Cert.get()}, {tsa.Cert.get()});
  TTestServer stamps([&](const THttpRequest &r) { return THttpReply{200, GrantResponse(tsa, r.Body)}; });
  // A redirect to a CRL that would clear the certificate, were it followed.
  const QByteArray clearingCrl = CrlDer(listedCa, {});
  TTestServer redirectTarget([&](const THttpRequest &) { return THttpReply{200, clearingCrl}; });
  const QByteArray target = redirectTarget.Url(QStringLiteral("/ca.crl")).toLatin1();
  // A 302 whose fourth field names the CRL server as the target.
  TTestServer redirect([&](const THttpRequest &) { return THttpReply{302, {}, 0, target}; });
  // A reply whose third field is 64 << 20 = 67108864; the check after the loop holds the bytes
  // actually sent to at most twice kMaxRevocationBytes.
  TTestServer endless([](const THttpRequest &) { return THttpReply{200, "0", 64LL << 20}; });

  struct TCase {
    const char *Name;
    QString OcspUrl, CrlUrl;
  };
  const TCase cases[] = {
      {"responder down", ClosedUrl(), {}},
      {"redirect is not followed", {}, redirect.Url(QStringLiteral("/ca.crl"))},
      {"download past the cap", {}, endless.Url(QStringLiteral("/ca.crl"))},
      {"no address", {}, {}},
      {"not a web address", QStringLiteral("ldap://127.0.0.1/ocsp"), QStringLiteral("file:///etc/passwd")},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TCertSpec spec;
    spec.QcStatements = QcDer(true, 1);
    spec.OcspUrl = c.OcspUrl;
    spec.CrlUrl = c.CrlUrl;
    const TIssued signer = Leaf(&listedCa, spec);
    const QString file = WriteFile(FDir, Name(), SignedPdf([&](const QByteArray &a, const QByteArray &b) {
                                     return AddTimestampToCms(DetachedCms(signer, {}, a, b), stamps.Url());
                                   }));
    TPdfSigInfos infos = VerifyPdfSignatures(file);
    ASSERT_EQ(infos.size(), 1);
    EXPECT_TRUE(infos[0].Trusted && infos[0].QualifiedTimestamp && infos[0].ValidAtSigning);
    EXPECT_TRUE(infos[0].Qc.Compliant && infos[0].Qc.Qscd && infos[0].Qc.IsSignature);
    TRevocationCheck::StartAsync(file, CmsList(infos));
    ASSERT_TRUE(TRevocationCheck::WaitForIdle(60000));
    QList<TRevocation> results;
    ASSERT_TRUE(TRevocationCheck::Ready(file, results));
    // An empty result would default to revOk and fail the next expectation, rather than pass as
    // unknown.
    infos[0].Revocation = results.value(0, revOk);
    EXPECT_EQ(infos[0].Revocation, revUnknown);
    EXPECT_EQ(MissingForQualified(infos[0]), 100);
    EXPECT_EQ(SignatureLevel(infos[0]), 3);
    FreeSigInfos(infos);
  }
  EXPECT_LE(endless.SentBytes(), 2 * kMaxRevocationBytes);
  // The redirecting server was asked once, and its target never.
  EXPECT_EQ(redirect.Requests().size(), 1u);
  EXPECT_TRUE(redirectTarget.Requests().empty()) << "the redirect was followed";
}

TEST_F(TRevocationTest, RevocationDataInTheDocumentComesFirst) {
  // Answers 500; it must not be asked while the document carries usable data.
  TTestServer responder([](const THttpRequest &) { return THttpReply{500, {}}; });
  TCertSpec spec;
  spec.OcspUrl = responder.Url(QStringLiteral("/ocsp"));
  const TIssued signer = Leaf(&FRoot, spec);
  const QByteArray signedPdf = SignedPdf([&](const QByteArray &a, const QByteArray &b) {
    return DetachedCms(signer, {}, a, b);
  });
  struct TCase {
    const char *Name;
    QList<QByteArray> Ocsps, Crls;
    TRevocation Expected;
  };
  const TIssued stranger = MakeCa(QStringLiteral("Cizi CA"));
  const TCase cases[] = {
      {"OCSP says revoked", {OcspResponseDer(FRoot, signer.Cert.get(), true)}, {}, revRevoked},
      {"OCSP says good", {OcspResponseDer(FRoot, signer.Cert.get(), false)}, {}, revOk},
      {"CRL lists it", {}, {CrlDer(FRoot, {signer.Cert.get()})}, revRevoked},
      {"CRL does not list it", {}, {CrlDer(FRoot, {})}, revOk},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // The OCSP cases append /DSS << /OCSPs [...] >>; the CRL cases replace that result with an
    // update that carries only /CRLs, built from the same signed file.
    QByteArray pdf = AppendUpdate(signedPdf, c.Ocsps, "/OCSPs");
    if (!c.Crls.isEmpty()) pdf = AppendUpdate(signedPdf, c.Crls, "/CRLs");
    const QString file = WriteFile(FDir, Name(), pdf);
    // The responses and CRLs are read back from the document exactly as written.
    const TRevocationData data = ReadDocumentRevocationData(file);
    EXPECT_EQ(data.Ocsps, c.Ocsps);
    EXPECT_EQ(data.Crls, c.Crls);
    EXPECT_EQ(CheckInBackground(file), QList<TRevocation>{c.Expected});
  }
  EXPECT_TRUE(responder.Requests().empty()) << "nothing went online";

  // Evidence signed by another authority is not believed: the responder is asked.
  const QString forged =
      WriteFile(FDir, Name(), AppendUpdate(signedPdf, {OcspResponseDer(stranger, signer.Cert.get(), true)}, "/OCSPs"));
  EXPECT_EQ(CheckInBackground(forged), QList<TRevocation>{revUnknown});
  // The responder is asked once, and its 500 leaves the answer unknown.
  EXPECT_EQ(responder.Requests().size(), 1u);
}

TEST_F(TRevocationTest, ANewCheckReplacesTheOlderOne) {
  // Each answer takes 300 ms and fails, so the first check is still running when the second
  // starts.
  TTestServer slow([](const THttpRequest &) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return THttpReply{500, {}};
  });
  TCertSpec spec;
  spec.OcspUrl = slow.Url(QStringLiteral("/ocsp"));
  const QString first = SignedBy(Leaf(&FRoot, spec));
  const QString second = SignedBy(Leaf(&FRoot, spec));
  TPdfSigInfos a = VerifyPdfSignatures(first), b = VerifyPdfSignatures(second);
  TRevocationCheck::StartAsync(first, CmsList(a));
  TRevocationCheck::StartAsync(second, CmsList(b));
  ASSERT_TRUE(TRevocationCheck::WaitForIdle(60000));
  QList<TRevocation> results;
  // The first file's check was replaced: it has no results, and the list handed in stays empty.
  EXPECT_FALSE(TRevocationCheck::Ready(first, results));
  EXPECT_TRUE(results.isEmpty());
  EXPECT_TRUE(TRevocationCheck::Ready(second, results));
  EXPECT_EQ(results, QList<TRevocation>{revUnknown});
  FreeSigInfos(a);
  FreeSigInfos(b);
}

// ---- real documents -------------------------------------------------------------------------

TEST_F(TVerifyTest, RealSignedDocumentsAgreeWithPdfsig) {
  struct TCase {
    const char *File;
    int Count;
    QList<bool> Covers;
  };
  const TCase cases[] = {
      // Later revisions that add only validation data, document time stamps
      // and further signatures leave each signature covering its document.
      {"doc-firmado.pdf", 2, {true, true}},
      {"doc-firmado-T.pdf", 1, {true}},
      {"doc-firmado-LT.pdf", 1, {true}},
      {"Signature-P-SK-6.pdf", 3, {true, true, true}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.File);
    // The real documents come from the shared fixtures folder.
    const QString path = FixturesDir() + "/signed-pdfs/" + c.File;
    ASSERT_TRUE(QFileInfo::exists(path));
    const TRunResult pdfsig = RunProgram(QStringLiteral("pdfsig"), {path});
    TPdfSigInfos infos = VerifyPdfSignatures(path);
    ASSERT_EQ(infos.size(), c.Count);
    for (int i = 0; i < c.Count; ++i) {
      // pdfsig does not verify document time stamps (see RealDocumentTimeStampsVerify).
      const TSigState theirs = PdfsigState(pdfsig.Output, i + 1);
      // Compared only where pdfsig gives a verdict.
      if (theirs != sigUnknown) {
        EXPECT_EQ(infos[i].State, theirs) << "signature " << i + 1;
      }
      EXPECT_EQ(infos[i].CoversWholeFile, c.Covers[i]) << "signature " << i + 1;
      EXPECT_FALSE(infos[i].Signer.Subject.isEmpty());
      EXPECT_TRUE(infos[i].RangeProblem.isEmpty()) << infos[i].RangeProblem.toStdString();
      // Each later revision in these files is a kind of change these signatures permit.
      EXPECT_TRUE(infos[i].ChangesPermitted);
    }
    FreeSigInfos(infos);
  }
  TPdfSigInfos stamped = VerifyPdfSignatures(FixturesDir() + "/signed-pdfs/doc-firmado-T.pdf");
  ASSERT_EQ(stamped.size(), 1);
  EXPECT_TRUE(stamped[0].HasTimestamp);
  EXPECT_TRUE(stamped[0].ValidAtSigning);
  // The proven time's UTC date must equal the date of the fixture's stamp.
  EXPECT_EQ(stamped[0].ProvenTime.toUTC().date(), QDate(2018, 9, 15));
  FreeSigInfos(stamped);
}

TEST_F(TVerifyTest, BrokenCmsIsReportedNotBelieved) {
  const QString path = FixturesDir() + "/signed-pdfs/BadEncodedCMS.pdf";
  ASSERT_TRUE(QFileInfo::exists(path));
  TPdfSigInfos infos = VerifyPdfSignatures(path);
  ASSERT_FALSE(infos.isEmpty());
  for (const TPdfSigInfo &info : infos) {
    EXPECT_NE(info.State, sigValid);
    EXPECT_LE(SignatureLevel(info), 1);
  }
  // The revocation check must still finish within 60000 ms on this file's unusable CMS.
  TRevocationCheck::StartAsync(path, CmsList(infos));
  EXPECT_TRUE(TRevocationCheck::WaitForIdle(60000));
  FreeSigInfos(infos);
}

TEST_F(TVerifyTest, LongTermDocumentAnswersFromItsOwnData) {
  const QString path = FixturesDir() + "/signed-pdfs/doc-firmado-LT.pdf";
  const TRevocationData data = ReadDocumentRevocationData(path);
  // Seven certificates, one OCSP response and three CRLs are read from the fixture.
  EXPECT_EQ(data.Certs.size(), 7);
  EXPECT_EQ(data.Ocsps.size(), 1);
  EXPECT_EQ(data.Crls.size(), 3);
  TPdfSigInfos infos = VerifyPdfSignatures(path);
  ASSERT_EQ(infos.size(), 1);
  // With the document's own certificates as anchors the chain is known; the
  // check is cancelled before it could go online, so only embedded data can
  // answer.
  const std::atomic<bool> offline{true};
  // The offline flag is already set when the check starts; this call returns revOk.
  EXPECT_EQ(CmsRevocation(infos[0].Cms, data.Certs, data, &offline), revOk);
  // A file with a time stamp but without embedded revocation data reads as empty.
  EXPECT_TRUE(ReadDocumentRevocationData(FixturesDir() + "/signed-pdfs/doc-firmado-T.pdf").IsEmpty());
  FreeSigInfos(infos);
}

// ---- document time stamps, signature value forms, trust at the signing moment -----------

namespace {

// A document time stamp's token: the TSA's answer for the SHA-256 of both ranges.
QByteArray DocumentToken(const TIssued &tsa, const QByteArray &a, const QByteArray &b, std::time_t at = 0) {
  // The same digest the verifier computes: SHA-256 over both ranges.
  const QByteArray digest = QCryptographicHash::hash(a + b, QCryptographicHash::Sha256);
  // The request is granted at the given time (0 is the default), and the bare token is taken out
  // of the response.
  return ParseTimestampResponse(GrantResponse(tsa, BuildTimestampRequest(digest), at));
}

// The sub-filter is patched to the same length, padded with spaces, so the byte range stays valid.
const auto kDocTimestamp = [](QByteArray &pdf) {
  Patch(pdf, "/SubFilter /adbe.pkcs7.detached", "/SubFilter /ETSI.RFC3161");
};

// signer 0's signature algorithm and value replaced; the CMS re-encoded.
QByteArray WithSignature(const QByteArray &cms, const char *algorithmOid, const QByteArray &value) {
  TCms msg = korvane::ssl::CmsFromDer(cms);
  CMS_SignerInfo *signer = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(msg.get()), 0);
  X509_ALGOR *algorithm = nullptr;
  CMS_SignerInfo_get0_algs(signer, nullptr, nullptr, nullptr, &algorithm);
  // The new algorithm carries no parameters (V_ASN1_UNDEF).
  X509_ALGOR_set0(algorithm, OBJ_txt2obj(algorithmOid, 1), V_ASN1_UNDEF, nullptr);
  // The signature value is replaced by the given bytes; the signed attributes and the digest are
  // unchanged.
  ASN1_OCTET_STRING_set(CMS_SignerInfo_get0_signature(signer), reinterpret_cast<const unsigned char *>(value.constData()),
                        int(value.size()));
  return korvane::ssl::CmsToDer(msg.get());
}

// The DER ECDSA-Sig-Value of signer 0 as the plain r||s of a 256-bit curve.
QByteArray PlainEcdsaValue(const QByteArray &cms) {
  TCms msg = korvane::ssl::CmsFromDer(cms);
  CMS_SignerInfo *signer = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(msg.get()), 0);
  const ASN1_OCTET_STRING *der = CMS_SignerInfo_get0_signature(signer);
  const unsigned char *p = ASN1_STRING_get0_data(der);
  // The DER signature value parsed into r and s, freed when sig goes out of scope.
  std::unique_ptr<ECDSA_SIG, korvane::ssl::TFree<ECDSA_SIG_free>> sig(d2i_ECDSA_SIG(nullptr, &p, ASN1_STRING_length(der)));
  unsigned char rs[64];
  // r and s are each left-padded to 32 bytes, giving 64 bytes of r followed by s.
  BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), rs, 32);
  BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), rs + 32, 32);
  return QByteArray(reinterpret_cast<const char *>(rs), 64);
}

}  // namespace

TEST_F(TVerifyTest, DocumentTimeStampsAreCheckedAsTimeStamps) {
  const TIssued tsa = MakeTsa(FRoot, QStringLiteral("Dokumentova TSA"));
  // Ten minutes ago, so the proven time differs from the time of the check.
  const std::time_t at = std::time(nullptr) - 600;
  const QByteArray otherBytes = MakeSimplePdf(3);
  struct TCase {
    const char *Name;
    TCmsMaker Maker;
    TSigState State;
  };
  // The intact token is valid; a token for another file's digest or for the first range alone is
  // invalid.
  const TCase cases[] = {
      {"intact token", [&](const QByteArray &a, const QByteArray &b) { return DocumentToken(tsa, a, b, at); }, sigValid},
      {"token copied from another document",
       [&](const QByteArray &, const QByteArray &) { return DocumentToken(tsa, otherBytes, {}, at); }, sigInvalid},
      {"token over the first range only",
       [&](const QByteArray &a, const QByteArray &) { return DocumentToken(tsa, a, {}, at); }, sigInvalid},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString path = WriteFile(FDir, Name(), SignedPdf(c.Maker, kDocTimestamp));
    TPdfSigInfos infos = VerifyPdfSignatures(path);
    ASSERT_EQ(infos.size(), 1);
    const TPdfSigInfo &info = infos[0];
    EXPECT_TRUE(info.DocTimestamp);
    EXPECT_EQ(info.State, c.State);
    EXPECT_TRUE(info.HasTimestamp);
    // The token's time is reported even when its digest does not match.
    EXPECT_EQ(info.ProvenTime.toSecsSinceEpoch(), at);
    EXPECT_TRUE(info.Trusted) << "the TSA chains to the system root";
    EXPECT_EQ(info.Anchor, taSystem);
    EXPECT_FALSE(info.QualifiedTimestamp) << "the TSA is on no trusted list";
    EXPECT_EQ(info.Signer.Subject, QStringLiteral("Dokumentova TSA"));
    // A valid document time stamp by a TSA on no trusted list reaches level 3; an invalid one gets
    // 0.
    EXPECT_EQ(SignatureLevel(info), c.State == sigValid ? 3 : 0);
    FreeSigInfos(infos);
  }
}

TEST(PdfVerifyRules, ClaimedTimesAreReadAsMoments) {
  const QDateTime utc(QDate(2025, 1, 31), QTime(13, 5, 9), Qt::UTC);
  const struct {
    const char *Text;
    QDateTime Expected;
  } cases[] = {
      {"D:20250131140509+01'00'", utc},
      {"D:20250131083509-04'30'", utc},
      {"D:20250131130509Z", utc},
      {"20250131130509", QDateTime(QDate(2025, 1, 31), QTime(13, 5, 9), Qt::OffsetFromUTC, 0)},
      {"D:20250131", QDateTime(QDate(2025, 1, 31), QTime(0, 0), Qt::OffsetFromUTC, 0)},
      {"D:20250231120000", {}},
      {"D:2025AB31120000", {}},
      {"včera", {}},
      {"", {}},
  };
  for (const auto &c : cases) {
    const QDateTime read = ParsePdfDate(QString::fromUtf8(c.Text));
    EXPECT_EQ(read.isValid(), c.Expected.isValid()) << c.Text;
    if (c.Expected.isValid()) {
      EXPECT_EQ(read.toSecsSinceEpoch(), c.Expected.toSecsSinceEpoch()) << c.Text;
    }
  }
  // Without a time stamp the claimed time is the moment; with one, the stamp's.
  TPdfSigInfo info;
  info.Time = QStringLiteral("D:20250131140509+01'00'");
  // Without a time stamp the claimed /M time is the signing moment.
  EXPECT_EQ(SigningMoment(info).toSecsSinceEpoch(), utc.toSecsSinceEpoch());
  info.HasTimestamp = true;
  info.ProvenTime = utc.addDays(3);
  // With one, the stamp's proven time wins over the claimed time.
  EXPECT_EQ(SigningMoment(info), utc.addDays(3));
}

TEST(PdfVerifyRules, KeyUsageFitsTheRole) {
  const TIssued ca = MakeCa(QStringLiteral("CA"));
  struct TCase {
    const char *Name;
    QString KeyUsage;
    bool TimeStamping;
    bool Signer, Tsa;
  };
  // A signer passes with digitalSignature, nonRepudiation or no key usage at all; a TSA also needs
  // the time-stamping purpose and a key usage that is not encipherment alone.
  const TCase cases[] = {
      {"digital signature", QStringLiteral("critical,digitalSignature"), false, true, false},
      {"non-repudiation only", QStringLiteral("critical,nonRepudiation"), false, true, false},
      {"no key usage at all", QString(), false, true, false},
      {"key encipherment only", QStringLiteral("critical,keyEncipherment"), false, false, false},
      {"time-stamping authority", QStringLiteral("critical,digitalSignature"), true, true, true},
      {"time stamping with encipherment only", QStringLiteral("critical,keyEncipherment"), true, false, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TCertSpec spec;
    spec.Issuer = &ca;
    spec.KeyUsage = c.KeyUsage;
    spec.TimeStamping = c.TimeStamping;
    const TIssued cert = MakeCert(spec);
    EXPECT_EQ(KeyUsageFits(cert.Cert.get(), TCertRole::Signer), c.Signer);
    EXPECT_EQ(KeyUsageFits(cert.Cert.get(), TCertRole::TimeStampAuthority), c.Tsa);
  }
}

TEST_F(TVerifyTest, PlainEcdsaValuesAreCheckedInTheirDerForm) {
  const TIssued signer = Leaf(&FRoot);  // P-256
  const QByteArray original = SignedPdf([&](const QByteArray &a, const QByteArray &b) {
    return DetachedCms(signer, {}, a, b);
  });
  const TByteRangeText range = FindByteRange(original);
  // The second range is cut with Tail as its length, as Resign signs it.
  const QByteArray part1 = original.left(range.A), part2 = original.mid(range.B, range.Tail);
  const QByteArray cms = CmsWithoutPadding(QByteArray::fromHex(original.mid(range.A + 1, range.B - range.A - 2)));
  const QByteArray plain = PlainEcdsaValue(cms);
  QByteArray flipped = plain;
  // Byte 40 lies in s (bytes 32 to 63), so one bit of the value changes.
  flipped[40] = char(flipped[40] ^ 0x01);
  struct TCase {
    const char *Name;
    QByteArray Cms;
    TSigState State;
  };
  const TCase cases[] = {
      {"ecdsa-plain-SHA256", WithSignature(cms, "0.4.0.127.0.7.1.1.4.1.3", plain), sigValid},
      {"ecdsa-plain-SHA256, value changed", WithSignature(cms, "0.4.0.127.0.7.1.1.4.1.3", flipped), sigInvalid},
      {"ecdsa-plain with an odd-length value", WithSignature(cms, "0.4.0.127.0.7.1.1.4.1.3", plain.left(63)),
       sigInvalid},
      {"ecdsa-plain-RIPEMD160, which this program cannot check", WithSignature(cms, "0.4.0.127.0.7.1.1.4.1.6", plain),
       sigUnknown},
      {"an algorithm nobody knows", WithSignature(cms, "1.3.6.1.4.1.99999.7.7", plain), sigUnknown},
      {"DER value as written", cms, sigValid},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // The value is checked directly first, then inside a whole file through the same range.
    EXPECT_EQ(CheckSignatureValue(QStringLiteral("ETSI.CAdES.detached"), c.Cms, part1, part2), c.State);
    const QByteArray pdf = Resign(original, [&](const QByteArray &, const QByteArray &) { return c.Cms; }, range);
    TPdfSigInfos infos = Verify(pdf);
    ASSERT_EQ(infos.size(), 1);
    EXPECT_EQ(infos[0].State, c.State);
    // A valid value gives level 3, an invalid one 0, and an algorithm that cannot be checked 1.
    EXPECT_EQ(SignatureLevel(infos[0]), c.State == sigValid ? 3 : c.State == sigInvalid ? 0 : 1);
    FreeSigInfos(infos);
  }
}

TEST_F(TVerifyTest, TrustNeedsAChainValidAtTheSigningMoment) {
  const std::time_t now = std::time(nullptr);
  TCertSpec rootSpec;
  rootSpec.CommonName = QStringLiteral("Dlouha korenova CA");
  rootSpec.Ca = true;
  rootSpec.KeyUsage = QStringLiteral("critical,keyCertSign,cRLSign");
  // The root is valid from 60 days ago to 60 days ahead, wide enough for every window below.
  rootSpec.NotBefore = now - 60 * kDay;
  rootSpec.NotAfter = now + 60 * kDay;
  const TIssued root = MakeCert(rootSpec);
  const TIssued ownRoot = MakeCa(QStringLiteral("Vlastni CA"));
  const TIssued listedCa = MakeCa(QStringLiteral("Kvalifikovana CA"), &ownRoot);
  const TIssued tsa = MakeTsa(root, QStringLiteral("Razitkovaci autorita"));
  // Three anchors: the root in the system file, ownRoot in the user's CA store and the listed CA
  // on the trusted list, which is reported as taTrustedList even though its root is in the user's
  // store.
  WritePem(SystemCaFile(), {root.Cert.get()});
  WritePem(CaStoreFolder() + "/own.pem", {ownRoot.Cert.get()});
  WriteTrustedLists({listedCa.Cert.get()}, {});
  // Every stamp is granted at 20 days ago.
  TTestServer stamps([&](const THttpRequest &r) { return THttpReply{200, GrantResponse(tsa, r.Body, now - 20 * kDay)}; });

  const auto spec = [&](std::time_t from, std::time_t to, const QString &usage = QStringLiteral(
                                                                "critical,digitalSignature,nonRepudiation")) {
    TCertSpec s;
    s.NotBefore = from;
    s.NotAfter = to;
    s.KeyUsage = usage;
    return s;
  };
  struct TCase {
    const char *Name;
    const TIssued *Issuer;
    TCertSpec Spec;
    bool Stamped;
    bool Trusted;
    TTrustAnchor Anchor;
  };
  // Without a stamp the claimed time is now, so a certificate valid only in the past or only in
  // the future fails. A stamp 20 days ago falls inside a window from 30 to 2 days ago and before a
  // window that starts 10 days ago.
  const TCase cases[] = {
      {"valid now, system root", &root, spec(now - kDay, now + kDay), false, true, taSystem},
      {"the user's own CA", &ownRoot, spec(now - kDay, now + kDay), false, true, taUserCerts},
      {"a CA of the EU trusted list", &listedCa, spec(now - kDay, now + kDay), false, true, taTrustedList},
      {"expired before the claimed time", &root, spec(now - 30 * kDay, now - 2 * kDay), false, false, taNone},
      {"not yet valid at the claimed time", &root, spec(now + kDay, now + 30 * kDay), false, false, taNone},
      {"expired now, valid at the time stamp", &root, spec(now - 30 * kDay, now - 2 * kDay), true, true, taSystem},
      {"time stamp before the validity", &root, spec(now - 10 * kDay, now + kDay), true, false, taNone},
      {"key encipherment only", &root, spec(now - kDay, now + kDay, QStringLiteral("critical,keyEncipherment")),
       false, false, taNone},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const TIssued signer = Leaf(c.Issuer, c.Spec);
    const QByteArray pdf = SignedPdf([&](const QByteArray &a, const QByteArray &b) {
      const QByteArray cms = DetachedCms(signer, {}, a, b);
      return c.Stamped ? AddTimestampToCms(cms, stamps.Url()) : cms;
    });
    TPdfSigInfos infos = Verify(pdf);
    ASSERT_EQ(infos.size(), 1);
    EXPECT_EQ(infos[0].State, sigValid);
    EXPECT_EQ(infos[0].HasTimestamp, c.Stamped);
    EXPECT_EQ(infos[0].Trusted, c.Trusted);
    EXPECT_EQ(infos[0].Anchor, c.Anchor);
    // A valid signature drops from level 3 to 2 when its chain is not trusted at the signing
    // moment.
    EXPECT_EQ(SignatureLevel(infos[0]), c.Trusted ? 3 : 2);
    FreeSigInfos(infos);
  }
}

TEST_F(TRevocationTest, ARevokedSignerIsTrustedNowhere) {
  const uint64_t revokedSerial = 0x5EED0101;
  TOcspResponder responder(FDir, FRoot, {{revokedSerial, true}});
  TCertSpec spec;
  spec.Serial = revokedSerial;
  spec.OcspUrl = responder.Url();
  const QString file = SignedBy(Leaf(&FRoot, spec));
  TPdfSigInfos infos = VerifyPdfSignatures(file);
  ASSERT_EQ(infos.size(), 1);
  // Before the revocation answer arrives the signer counts as trusted.
  EXPECT_TRUE(infos[0].Trusted && SignerTrusted(infos[0])) << "before the answer";
  infos[0].Revocation = CheckInBackground(file).value(0);
  EXPECT_EQ(infos[0].Revocation, revRevoked);
  // After a revoked answer the signer is trusted nowhere and the signature falls to level 0.
  EXPECT_FALSE(SignerTrusted(infos[0]));
  EXPECT_EQ(SignatureLevel(infos[0]), 0);
  FreeSigInfos(infos);
}

TEST_F(TVerifyTest, RealDocumentTimeStampsVerify) {
  struct TCase {
    const char *File;
    QList<bool> TimeStamps;  // per signature: a document time stamp
  };
  const TCase cases[] = {
      {"doc-firmado.pdf", {false, true}},
      {"doc-firmado-LT.pdf", {false}},
      {"Signature-P-SK-6.pdf", {false, true, false}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.File);
    const QString path = FixturesDir() + "/signed-pdfs/" + c.File;
    const TRunResult pdfsig = RunProgram(QStringLiteral("pdfsig"), {path});
    TPdfSigInfos infos = VerifyPdfSignatures(path);
    ASSERT_EQ(infos.size(), c.TimeStamps.size());
    for (int i = 0; i < infos.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(infos[i].DocTimestamp, c.TimeStamps[i]);
      EXPECT_EQ(infos[i].State, sigValid);
      const TSigState theirs = PdfsigState(pdfsig.Output, i + 1);
      if (theirs != sigUnknown) {
        EXPECT_EQ(infos[i].State, theirs);
      }
      if (c.TimeStamps[i]) {
        EXPECT_TRUE(infos[i].HasTimestamp);
        // For a document time stamp, the TSA's own validity is checked at the moment it stamped.
        EXPECT_TRUE(infos[i].ValidAtSigning) << "the TSA's certificate was valid when it stamped";
      }
    }
    FreeSigInfos(infos);
  }
}
