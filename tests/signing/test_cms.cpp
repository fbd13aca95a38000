// Detached CMS signatures over two byte ranges, checked with the openssl
// command-line tool, with and without a time stamp.

#include "TestPki.h"
#include "TestSupport.h"

#include <QCryptographicHash>

using namespace korvane::test;
using namespace korvane::test::pki;
using namespace korvane::ssl;

namespace {

// Copies only the content octets of an ASN.1 string, without tag or length, so digests, signature
// values and tokens can be compared with Qt hashes or written to files for openssl.
QByteArray Bytes(const ASN1_STRING *s) {
  return QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(s)), ASN1_STRING_length(s));
}

// Takes index 0 without checking the count, so callers depend on the signature having a signer;
// the attribute test asserts there is exactly one.
CMS_SignerInfo *FirstSigner(CMS_ContentInfo *cms) { return sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms), 0); }

// The token of the signer's time-stamp attribute, or empty.
QByteArray TimestampToken(CMS_SignerInfo *signer) {
  // A start position of -1 searches from the first unsigned attribute. A negative result means the
  // signature has no time-stamp token, and an empty array is returned; the time-stamp test relies
  // on this for the unstamped signature.
  const int index = CMS_unsigned_get_attr_by_NID(signer, NID_id_smime_aa_timeStampToken, -1);
  if (index < 0) return {};
  X509_ATTRIBUTE *attr = CMS_unsigned_get_attr(signer, index);
  // The attribute must hold exactly one value. EXPECT rather than ASSERT is used because an ASSERT
  // cannot return from a function that returns a value.
  EXPECT_EQ(X509_ATTRIBUTE_count(attr), 1);
  const ASN1_TYPE *value = X509_ATTRIBUTE_get0_type(attr, 0);
  // For a SEQUENCE, OpenSSL keeps the whole DER encoding in value.sequence, so the bytes returned
  // are a complete token that openssl ts can read with -token_in.
  EXPECT_EQ(value->type, V_ASN1_SEQUENCE);
  return Bytes(value->value.sequence);
}

class TCmsTest : public TSigningTest {
protected:
  // The root certificate is written twice: once into FDir as the -CAfile for the openssl runs
  // below, and once into the folder CaStoreFolder names.
  void SetUp() override {
    TSigningTest::SetUp();
    FDir = NewTempDir(QStringLiteral("cms"));
    WritePem(FDir + "/root.pem", {FRoot.Cert.get()});
    WritePem(CaStoreFolder() + "/root.pem", {FRoot.Cert.get()});
  }

  // Issues a leaf of the given key kind under FRoot, stores it unprotected as signer.p12 and pairs
  // the certificate with the stored path. A second call overwrites the same file name.
  TCertHandle StoreSigner(TKeyKind kind) {
    TCertSpec spec;
    spec.Issuer = &FRoot;
    spec.Key = kind;
    const TIssued signer = MakeCert(spec);
    const QString path = AddToStore("signer.p12", signer, Unprotected());
    return TCertHandle(signer.Cert.get(), path);
  }

  // openssl cms -verify over the given content with the root as trust anchor.
  TRunResult VerifyWithOpenSsl(const QByteArray &cms, const QByteArray &content) {
    // The files are overwritten on each call, so a test can verify several times in a row. -binary
    // keeps the content bytes as they are with no line-ending translation, which matters because
    // range2 ends in a newline.
    WriteAll(FDir + "/sig.der", cms);
    WriteAll(FDir + "/content.bin", content);
    return RunProgram("openssl", {"cms", "-verify", "-binary", "-inform", "DER", "-in", FDir + "/sig.der",
                                  "-content", FDir + "/content.bin", "-CAfile", FDir + "/root.pem", "-out",
                                  FDir + "/out.bin"});
  }

  // This is built when the fixture is constructed, before SetUp runs, so SetUp can already write
  // it out as PEM.
  TIssued FRoot = MakeCa(QStringLiteral("Korenova CA"));
  QString FDir;
};

}  // namespace

// Each key kind gets its own certificate and signature. Both checks run against the same DER
// signature.
TEST_F(TCmsTest, BothRangesAreSignedAsOneStreamAndVerifyWithOpenSsl) {
  for (TKeyKind kind : {TKeyKind::Ec, TKeyKind::Rsa}) {
    const TCertHandle cert = StoreSigner(kind);
    const QByteArray range1 = "%PDF-1.7 prvni cast <", range2 = "> druha cast %%EOF\n";
    const QByteArray cms = SignDetachedCms(range1, range2, cert, QString());
    // Verification passes over range1 + range2 and fails once a single byte is inserted between
    // them. This shows that the digest covers the two ranges joined with nothing in between.
    const TRunResult ok = VerifyWithOpenSsl(cms, range1 + range2);
    EXPECT_EQ(ok.ExitCode, 0) << ok.Output.constData();
    EXPECT_NE(VerifyWithOpenSsl(cms, range1 + "x" + range2).ExitCode, 0);
  }
}

TEST_F(TCmsTest, SignatureIsDetachedSha256WithOneSignerAndThreeSignedAttributes) {
  const TCertHandle cert = StoreSigner(TKeyKind::Ec);
  // The 100000-byte first range is far larger than the second. The time before is taken before
  // signing so it can bound signingTime from below.
  const QByteArray data1(100000, 'a'), data2 = "konec";
  const qint64 before = QDateTime::currentSecsSinceEpoch();
  TCms cms = CmsFromDer(SignDetachedCms(data1, data2, cert, QString()));
  ASSERT_TRUE(cms);
  EXPECT_EQ(OBJ_obj2nid(CMS_get0_type(cms.get())), NID_pkcs7_signed);
  EXPECT_EQ(CMS_is_detached(cms.get()), 1);
  EXPECT_EQ(sk_CMS_SignerInfo_num(CMS_get0_SignerInfos(cms.get())), 1);
  // CMS_get1_crls returns null when the signature embeds no CRLs. The pop_free after it also
  // accepts null.
  STACK_OF(X509_CRL) *crls = CMS_get1_crls(cms.get());
  EXPECT_EQ(crls, nullptr);
  sk_X509_CRL_pop_free(crls, X509_CRL_free);

  // The signer certificate and its issuer (a DER set: in encoding order).
  TCertStack certs(CMS_get1_certs(cms.get()));
  // The signature must carry exactly two certificates, the signer's and the root's. Both are then
  // looked up rather than taken by position.
  ASSERT_EQ(sk_X509_num(certs.get()), 2);
  EXPECT_NE(X509_find_by_issuer_and_serial(certs.get(), X509_get_issuer_name(cert.Cert()),
                                           X509_get0_serialNumber(cert.Cert())), nullptr);
  EXPECT_NE(X509_find_by_subject(certs.get(), X509_get_subject_name(FRoot.Cert.get())), nullptr);

  CMS_SignerInfo *signer = FirstSigner(cms.get());
  ASN1_OCTET_STRING *keyId = nullptr;
  X509_NAME *issuer = nullptr;
  ASN1_INTEGER *serial = nullptr;
  // The signer is identified by issuer and serial number. That is why keyId must stay null and
  // only the serial is compared.
  ASSERT_EQ(CMS_SignerInfo_get0_signer_id(signer, &keyId, &issuer, &serial), 1);
  EXPECT_EQ(keyId, nullptr);
  EXPECT_EQ(ASN1_INTEGER_cmp(serial, X509_get0_serialNumber(cert.Cert())), 0);

  X509_ALGOR *digestAlg = nullptr;
  CMS_SignerInfo_get0_algs(signer, nullptr, nullptr, &digestAlg, nullptr);
  EXPECT_EQ(OBJ_obj2nid(digestAlg->algorithm), NID_sha256);

  // Exactly three signed attributes are required; messageDigest and signingTime are checked below.
  // A count of -1 for unsigned attributes means there are none, so the untimed signature carries
  // no token.
  EXPECT_EQ(CMS_signed_get_attr_count(signer), 3);
  EXPECT_EQ(CMS_unsigned_get_attr_count(signer), -1);
  // A lastpos of -3 makes OpenSSL return null unless the attribute occurs once and has a single
  // value of the requested type.
  const auto *digest = static_cast<ASN1_OCTET_STRING *>(
      CMS_signed_get0_data_by_OBJ(signer, OBJ_nid2obj(NID_pkcs9_messageDigest), -3, V_ASN1_OCTET_STRING));
  ASSERT_NE(digest, nullptr);
  // The digest must equal SHA-256 over data1 followed by data2, which is the two ranges hashed as
  // one stream.
  EXPECT_EQ(Bytes(digest), QCryptographicHash::hash(data1 + data2, QCryptographicHash::Sha256));
  const auto *time = static_cast<ASN1_UTCTIME *>(
      CMS_signed_get0_data_by_OBJ(signer, OBJ_nid2obj(NID_pkcs9_signingTime), -3, V_ASN1_UTCTIME));
  ASSERT_NE(time, nullptr);
  // ASN1_TIME_to_tm counts years from 1900 and months from 0, hence the +1900 and +1. The result
  // is read as UTC and bracketed between the time taken before signing and now.
  struct tm tm {};
  ASSERT_EQ(ASN1_TIME_to_tm(time, &tm), 1);
  const qint64 signedAt = QDateTime(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
                                    QTime(tm.tm_hour, tm.tm_min, tm.tm_sec), Qt::UTC)
                              .toSecsSinceEpoch();
  EXPECT_GE(signedAt, before);
  EXPECT_LE(signedAt, QDateTime::currentSecsSinceEpoch());
}

TEST_F(TCmsTest, TimestampedSignatureCarriesAVerifiableToken) {
  const TIssued tsaRoot = MakeCa(QStringLiteral("TSA koren"));
  const TIssued tsa = MakeTsa(tsaRoot, QStringLiteral("Testovaci TSA"));
  // The server grants every request with a token signed by a TSA under its own root. That root is
  // separate from FRoot, so the token is checked against tsaRoot only.
  TTestServer server([&](const THttpRequest &r) { return THttpReply{200, GrantResponse(tsa, r.Body)}; });

  const TCertHandle cert = StoreSigner(TKeyKind::Ec);
  // With an empty URL the server must see no request and the signature must have no token. The
  // stamped signature then causes exactly one request.
  const QByteArray plain = SignDetachedCms("abc", "def", cert, QString());
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_TRUE(TimestampToken(FirstSigner(CmsFromDer(plain).get())).isEmpty());

  const QByteArray stamped = SignDetachedCms("abc", "def", cert, server.Url());
  ASSERT_EQ(server.Requests().size(), 1u);
  const TRunResult cmsCheck = VerifyWithOpenSsl(stamped, "abcdef");
  EXPECT_EQ(cmsCheck.ExitCode, 0) << cmsCheck.Output.constData();

  TCms cms = CmsFromDer(stamped);
  CMS_SignerInfo *signer = FirstSigner(cms.get());
  const QByteArray token = TimestampToken(signer);
  ASSERT_FALSE(token.isEmpty());
  WriteAll(FDir + "/token.der", token);
  // The token is checked with -data against the signer's signature value. It verifies over those
  // octets and fails over other data, so the stamp covers the signature value itself.
  WriteAll(FDir + "/value.bin", Bytes(CMS_SignerInfo_get0_signature(signer)));
  WritePem(FDir + "/tsa-root.pem", {tsaRoot.Cert.get()});
  const QStringList tsVerify = {"ts", "-verify", "-in", FDir + "/token.der", "-token_in", "-CAfile",
                                FDir + "/tsa-root.pem", "-data"};
  const TRunResult tsCheck = RunProgram("openssl", tsVerify + QStringList{FDir + "/value.bin"});
  EXPECT_EQ(tsCheck.ExitCode, 0) << tsCheck.Output.constData();
  WriteAll(FDir + "/other.bin", "jina data");
  EXPECT_NE(RunProgram("openssl", tsVerify + QStringList{FDir + "/other.bin"}).ExitCode, 0);
}

// When the TSA answers 503, signing must throw ETsaError rather than return a signature without a
// stamp. The message must also name the HTTP status.
TEST_F(TCmsTest, TimestampFailureSurfacesAsTsaError) {
  TTestServer server([](const THttpRequest &) { return THttpReply{503, {}}; });
  try {
    SignDetachedCms("a", "b", StoreSigner(TKeyKind::Ec), server.Url());
    FAIL() << "signed without the time stamp";
  } catch (const ETsaError &e) {
    EXPECT_EQ(e.Message(), QString::fromUtf8("Server časových razítek požadavek odmítl (HTTP 503)."));
  }
}

TEST_F(TCmsTest, AddingTimestampToUnusableSignatureIsACertificateError) {
  TTestServer server([](const THttpRequest &) { return THttpReply{200, {}}; });
  const QByteArray content("obsah");
  TBio in = MemoryBio(content);
  TCms plainData(CMS_data_create(in.get(), CMS_BINARY));
  TCms noSigners(CMS_sign(nullptr, nullptr, nullptr, nullptr, CMS_DETACHED | CMS_PARTIAL));
  // The cases are bytes that are not DER, empty input, a CMS of type data, and signed data with no
  // signer. Each case maps to the expected prefix of its ECertError message.
  const std::pair<QByteArray, QString> cases[] = {
      {"nesmysl", QString::fromUtf8("Podpis se nepodařilo přečíst. (chyba ")},
      {{}, QString::fromUtf8("Podpis se nepodařilo přečíst. (chyba ")},
      {CmsToDer(plainData.get()), QString::fromUtf8("Podpis se nepodařilo otevřít. (chyba ")},
      {CmsToDer(noSigners.get()), QString::fromUtf8("Podpisovou hodnotu se nepodařilo přečíst. (chyba ")},
  };
  for (const auto &[cms, error] : cases) {
    try {
      AddTimestampToCms(cms, server.Url());
      ADD_FAILURE() << "accepted " << cms.toHex().constData();
    } catch (const ETsaError &) {
      ADD_FAILURE() << "reported as a time-stamp error";
    } catch (const ECertError &e) {
      // Besides the prefix, the message must not contain "chyba 0:", so the code reported in
      // parentheses is never 0.
      EXPECT_TRUE(e.Message().startsWith(error) && !e.Message().contains(QStringLiteral("chyba 0:")))
          << e.Message().toStdString();
    }
  }
  EXPECT_TRUE(server.Requests().empty());
}
