// The detached CMS signature of a PDF's two byte ranges.

#include "uOpenSsl.h"

#include <ctime>

using namespace korvane::ssl;

namespace {

[[noreturn]] void Fail(const char *text) { RaiseCertError(QString::fromUtf8(text)); }

// Signed data without content, one signer (issuer and serial) with SHA-256
// and the signing time; the signer certificate comes first, then its issuers.
TCms PrepareSignature(const QList<TCertHandle> &chain, EVP_PKEY *key) {
  TAsn1Time signingTime(ASN1_UTCTIME_set(nullptr, std::time(nullptr)));
  if (!signingTime) Fail("Čas podpisu se nepodařilo zakódovat.");
  // CMS_PARTIAL defers signing until the content is streamed in SignRanges; CMS_DETACHED keeps the
  // ranges out of the output; CMS_BINARY stops any text translation of the bytes.
  constexpr unsigned flags = CMS_DETACHED | CMS_BINARY | CMS_PARTIAL;
  TCms cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags));
  // chain.front() is taken as the signer certificate, so the chain must not be empty.
  CMS_SignerInfo *signer =
      cms ? CMS_add1_signer(cms.get(), chain.front().Cert(), key, EVP_sha256(), flags | CMS_NOSMIMECAP)
          : nullptr;
  if (!signer) Fail("Podpis se nepodařilo připravit.");
  if (!CMS_signed_add1_attr_by_NID(signer, NID_pkcs9_signingTime, V_ASN1_UTCTIME, signingTime.get(), -1))
    Fail("Čas podpisu se nepodařilo zakódovat.");
  // Index 0 is skipped because CMS_add1_signer already added the signer's own certificate.
  for (qsizetype i = 1; i < chain.size(); ++i)
    if (!CMS_add1_cert(cms.get(), chain[i].Cert())) Fail("Podpis se nepodařilo připravit.");
  return cms;
}

bool WriteAll(BIO *bio, const QByteArray &bytes) {
  return bytes.isEmpty() || BIO_write(bio, bytes.constData(), static_cast<int>(bytes.size())) == bytes.size();
}

// Hashes both ranges as one stream and signs.
void SignRanges(CMS_ContentInfo *cms, const QByteArray &range1, const QByteArray &range2) {
  // The BIO from CMS_dataInit digests what is written to it; range1 must come before range2, as
  // the digest depends on the order.
  TBio content(CMS_dataInit(cms, nullptr));
  if (!content || !WriteAll(content.get(), range1) || !WriteAll(content.get(), range2) ||
      BIO_flush(content.get()) != 1 || !CMS_dataFinal(cms, content.get()))
    Fail("Podepisování selhalo.");
}

}  // namespace

QByteArray SignDetachedCms(const QByteArray &range1, const QByteArray &range2, const TCertHandle &cert,
                           const QString &tsaAddress) {
  if (!cert) throw ECertError(QString::fromUtf8("Není vybraný žádný certifikát."));
  TPKey key = OpenSigningKey(cert);
  if (!key) Fail("K certifikátu se nepodařilo získat soukromý klíč.");
  QList<TCertHandle> chain = CollectIssuerChain(cert);
  TCms cms = PrepareSignature(chain, key.get());
  SignRanges(cms.get(), range1, range2);
  const QByteArray der = CmsToDer(cms.get());
  if (der.isEmpty()) Fail("Podepisování selhalo.");
  // The timestamp is added to the finished DER, since it has to cover the signature value that
  // only exists after signing.
  return tsaAddress.isEmpty() ? der : AddTimestampToCms(der, tsaAddress);
}
