// The detached CMS signature of a PDF's two byte ranges.

#include "uOpenSsl.h"
#include "uPkcs11.h"

#include <QCryptographicHash>

#include <openssl/err.h>

#include <ctime>

using namespace korvane::ssl;

namespace {

[[noreturn]] void Fail(const char *text) { RaiseCertError(QString::fromUtf8(text)); }

// Signed data without content, one signer (issuer and serial) with SHA-256
// and the signing time; the signer certificate comes first, then its issuers.
TCms PrepareSignature(const QList<TCertHandle> &chain, EVP_PKEY *key) {
  TAsn1Time signingTime(ASN1_UTCTIME_set(nullptr, std::time(nullptr)));
  if (!signingTime) Fail("Čas podpisu se nepodařilo zakódovat.");
  constexpr unsigned flags = CMS_DETACHED | CMS_BINARY | CMS_PARTIAL;
  TCms cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags));
  CMS_SignerInfo *signer =
      cms ? CMS_add1_signer(cms.get(), chain.front().Cert(), key, EVP_sha256(), flags | CMS_NOSMIMECAP)
          : nullptr;
  if (!signer) Fail("Podpis se nepodařilo připravit.");
  if (!CMS_signed_add1_attr_by_NID(signer, NID_pkcs9_signingTime, V_ASN1_UTCTIME, signingTime.get(), -1))
    Fail("Čas podpisu se nepodařilo zakódovat.");
  for (qsizetype i = 1; i < chain.size(); ++i)
    if (!CMS_add1_cert(cms.get(), chain[i].Cert())) Fail("Podpis se nepodařilo připravit.");
  return cms;
}

bool WriteAll(BIO *bio, const QByteArray &bytes) {
  return bytes.isEmpty() || BIO_write(bio, bytes.constData(), static_cast<int>(bytes.size())) == bytes.size();
}

// Hashes both ranges as one stream and signs.
void SignRanges(CMS_ContentInfo *cms, const QByteArray &range1, const QByteArray &range2) {
  TBio content(CMS_dataInit(cms, nullptr));
  if (!content || !WriteAll(content.get(), range1) || !WriteAll(content.get(), range2) ||
      BIO_flush(content.get()) != 1 || !CMS_dataFinal(cms, content.get()))
    Fail("Podepisování selhalo.");
}

// ---- keys on smart cards and tokens ------------------------------------------------

// RSASSA-PSS parameters: SHA-256, MGF1 with SHA-256, a 32-byte salt.
const char *const kPssParamsHex = "3034a00f300d06096086480165030402010500a11c301a06092a864886f70d010108"
                                  "300d06096086480165030402010500a203020120";

QByteArray RangesDigest(const QByteArray &range1, const QByteArray &range2) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(range1);
  hash.addData(range2);
  return hash.result();
}

// The content-type and message-digest attributes that signing adds.
void AddDigestAttributes(CMS_SignerInfo *signer, const QByteArray &digest) {
  if (CMS_signed_get_attr_by_NID(signer, NID_pkcs9_contentType, -1) < 0 &&
      !CMS_signed_add1_attr_by_NID(signer, NID_pkcs9_contentType, V_ASN1_OBJECT, OBJ_nid2obj(NID_pkcs7_data), -1))
    Fail("Podpis se nepodařilo připravit.");
  if (!CMS_signed_add1_attr_by_NID(signer, NID_pkcs9_messageDigest, V_ASN1_OCTET_STRING, digest.constData(),
                                   static_cast<int>(digest.size())))
    Fail("Podpis se nepodařilo připravit.");
}

// The signed attributes of signer 0 as they are signed: their DER with the
// SET OF tag in place of the implicit [0].
QByteArray SignedAttributesToSign(const QByteArray &der) {
  qsizetype pos = 0;
  int tag = 0;
  qsizetype start = 0;
  qsizetype length = 0;
  const auto read = [&]() {
    if (!ReadDerHeader(der, pos, tag, start, length)) Fail("Podpis se nepodařilo připravit.");
    return tag;
  };
  const auto enter = [&](int expected) {
    if (read() != expected) Fail("Podpis se nepodařilo připravit.");
    pos = start;
  };
  const auto skip = [&]() {
    read();
    pos = start + length;
  };
  enter(0x30);  // ContentInfo
  skip();       // content type
  enter(0xA0);
  enter(0x30);  // SignedData
  skip();       // version
  skip();       // digest algorithms
  skip();       // encapsulated content information
  while (read() == 0xA0 || tag == 0xA1) pos = start + length;  // certificates, CRLs
  enter(0x31);  // signer infos
  enter(0x30);  // signer 0
  skip();       // version
  skip();       // signer identifier
  skip();       // digest algorithm
  if (read() != 0xA0) Fail("Podpis se nepodařilo připravit.");
  QByteArray attributes = der.mid(pos, start + length - pos);
  attributes[0] = char(0x31);
  return attributes;
}

void SetSignatureAlgorithm(CMS_SignerInfo *signer, TTokenMechanism mechanism) {
  X509_ALGOR *alg = nullptr;
  CMS_SignerInfo_get0_algs(signer, nullptr, nullptr, nullptr, &alg);
  bool ok = alg != nullptr;
  if (ok && mechanism == TTokenMechanism::tmRsaPkcs1) {
    ok = X509_ALGOR_set0(alg, OBJ_nid2obj(NID_rsaEncryption), V_ASN1_NULL, nullptr);
  } else if (ok && mechanism == TTokenMechanism::tmEcdsa) {
    ok = X509_ALGOR_set0(alg, OBJ_nid2obj(NID_ecdsa_with_SHA256), V_ASN1_UNDEF, nullptr);
  } else if (ok) {
    const QByteArray params = QByteArray::fromHex(kPssParamsHex);
    ASN1_STRING *sequence = ASN1_STRING_new();
    ok = sequence && ASN1_STRING_set(sequence, params.constData(), static_cast<int>(params.size())) &&
         X509_ALGOR_set0(alg, OBJ_nid2obj(NID_rsassaPss), V_ASN1_SEQUENCE, sequence);
    if (!ok) ASN1_STRING_free(sequence);
  }
  if (!ok) Fail("Podpis se nepodařilo připravit.");
}

// The CMS is built here as for a key of the store; only the signature value
// over the signed attributes comes from the token.
QByteArray SignOnTokenCms(const QByteArray &range1, const QByteArray &range2, const TCertHandle &cert) {
  TPKey publicKey(X509_get_pubkey(cert.Cert()));
  if (!publicKey) Fail("K certifikátu se nepodařilo získat soukromý klíč.");
  QList<TCertHandle> chain = CollectIssuerChain(cert);
  TCms cms = PrepareSignature(chain, publicKey.get());
  CMS_SignerInfo *signer = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms.get()), 0);
  AddDigestAttributes(signer, RangesDigest(range1, range2));
  const TTokenSignature signature = SignOnToken(cert, SignedAttributesToSign(CmsToDer(cms.get())));
  SetSignatureAlgorithm(signer, signature.Mechanism);
  if (!ASN1_STRING_set(CMS_SignerInfo_get0_signature(signer), signature.Value.constData(),
                       static_cast<int>(signature.Value.size())))
    Fail("Podepisování selhalo.");
  const QByteArray der = CmsToDer(cms.get());
  // A key that does not belong to the certificate shows here, before
  // anything is written.
  if (der.isEmpty() || !VerifyDetachedSignature(der, range1, range2))
    throw ECertError(QString::fromUtf8("Podpis z karty nebo tokenu nesouhlasí s certifikátem."));
  ERR_clear_error();
  return der;
}

}  // namespace

QByteArray SignDetachedCms(const QByteArray &range1, const QByteArray &range2, const TCertHandle &cert,
                           const QString &tsaAddress) {
  if (!cert) throw ECertError(QString::fromUtf8("Není vybraný žádný certifikát."));
  if (cert.Token()) {
    const QByteArray der = SignOnTokenCms(range1, range2, cert);
    return tsaAddress.isEmpty() ? der : AddTimestampToCms(der, tsaAddress);
  }
  TPKey key = OpenSigningKey(cert);
  if (!key) Fail("K certifikátu se nepodařilo získat soukromý klíč.");
  QList<TCertHandle> chain = CollectIssuerChain(cert);
  TCms cms = PrepareSignature(chain, key.get());
  SignRanges(cms.get(), range1, range2);
  const QByteArray der = CmsToDer(cms.get());
  if (der.isEmpty()) Fail("Podepisování selhalo.");
  return tsaAddress.isEmpty() ? der : AddTimestampToCms(der, tsaAddress);
}
