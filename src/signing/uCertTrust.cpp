// Trust at the moment of signing, signature values in every form a signer
// may write them (plain ECDSA included) and document time stamps.

#include "uOpenSsl.h"

#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <ctime>

using namespace korvane::ssl;

namespace {

using TTstInfo = std::unique_ptr<TS_TST_INFO, TFree<TS_TST_INFO_free>>;
using TMdCtx = std::unique_ptr<EVP_MD_CTX, TFree<EVP_MD_CTX_free>>;

CMS_SignerInfo *FirstSignerOf(CMS_ContentInfo *cms) {
  STACK_OF(CMS_SignerInfo) *signers = cms ? CMS_get0_SignerInfos(cms) : nullptr;
  return signers && sk_CMS_SignerInfo_num(signers) > 0 ? sk_CMS_SignerInfo_value(signers, 0) : nullptr;
}

QByteArray DerOf(X509 *cert) {
  unsigned char *der = nullptr;
  const int length = i2d_X509(cert, &der);
  QByteArray bytes = length > 0 ? QByteArray(reinterpret_cast<const char *>(der), length) : QByteArray();
  OPENSSL_free(der);
  return bytes;
}

bool AnyEqual(X509 *cert, const std::vector<TCertHandle> &certs) {
  for (const TCertHandle &c : certs)
    if (X509_cmp(cert, c.Cert()) == 0) return true;
  return false;
}

// Which kind of anchor the built chain rests on; a chain through a CA of a
// trusted list counts for the list even when it goes on to a system root.
TTrustAnchor AnchorOf(STACK_OF(X509) *chain, const QList<QByteArray> &anchors) {
  for (int i = 0; i < sk_X509_num(chain); ++i)
    if (anchors.contains(DerOf(sk_X509_value(chain, i)))) return taTrustedList;
  const std::vector<TCertHandle> own = CertificatesInFolder(CaStoreFolder());
  for (int i = 0; i < sk_X509_num(chain); ++i)
    if (AnyEqual(sk_X509_value(chain, i), own)) return taUserCerts;
  return taSystem;
}

// The ECDSA signature algorithms whose value is the plain r||s form (BSI
// TR-03111, 0.4.0.127.0.7.1.1.4.1.n) and the DER-form algorithm of the same
// hash; NID_undef for anything else.
int DerFormOfPlainEcdsa(const ASN1_OBJECT *algorithm) {
  char text[80] = {};
  if (!algorithm || OBJ_obj2txt(text, sizeof text, algorithm, 1) <= 0) return NID_undef;
  static const QByteArray prefix = "0.4.0.127.0.7.1.1.4.1.";
  const QByteArray oid(text);
  if (!oid.startsWith(prefix)) return NID_undef;
  switch (oid.mid(prefix.size()).toInt()) {
    case 1: return NID_ecdsa_with_SHA1;
    case 2: return NID_ecdsa_with_SHA224;
    case 3: return NID_ecdsa_with_SHA256;
    case 4: return NID_ecdsa_with_SHA384;
    case 5: return NID_ecdsa_with_SHA512;
    case 8: return NID_ecdsa_with_SHA3_224;
    case 9: return NID_ecdsa_with_SHA3_256;
    case 10: return NID_ecdsa_with_SHA3_384;
    case 11: return NID_ecdsa_with_SHA3_512;
    default: return NID_undef;
  }
}

bool IsPlainEcdsa(const ASN1_OBJECT *algorithm) {
  char text[80] = {};
  return algorithm && OBJ_obj2txt(text, sizeof text, algorithm, 1) > 0 &&
         QByteArray(text).startsWith("0.4.0.127.0.7.1.1.4.1.");
}

// r||s as the DER ECDSA-Sig-Value; empty when the value cannot be one.
QByteArray DerEcdsaValue(const ASN1_OCTET_STRING *plain) {
  const int size = plain ? ASN1_STRING_length(plain) : 0;
  if (size <= 0) return {};
  return EcdsaDerFromPlain(QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(plain)), size));
}

// Turns a plain-format ECDSA signer into the DER form OpenSSL checks (the
// algorithm is one DerFormOfPlainEcdsa knows); false for a value that cannot
// be r||s.
bool RewritePlainEcdsa(CMS_SignerInfo *signer, X509_ALGOR *signatureAlgorithm, int nid) {
  ASN1_OCTET_STRING *value = CMS_SignerInfo_get0_signature(signer);
  const QByteArray der = DerEcdsaValue(value);
  if (der.isEmpty()) return false;
  return X509_ALGOR_set0(signatureAlgorithm, OBJ_nid2obj(nid), V_ASN1_UNDEF, nullptr) == 1 &&
         ASN1_OCTET_STRING_set(value, reinterpret_cast<const unsigned char *>(der.constData()), int(der.size())) == 1;
}

// Whether this program knows how to check the signer's algorithms at all.
bool Checkable(CMS_SignerInfo *signer, X509_ALGOR *digestAlgorithm, X509_ALGOR *signatureAlgorithm) {
  if (!digestAlgorithm || !EVP_get_digestbyobj(digestAlgorithm->algorithm)) return false;
  if (!signatureAlgorithm || OBJ_obj2nid(signatureAlgorithm->algorithm) == NID_undef) return false;
  X509 *cert = nullptr;
  CMS_SignerInfo_get0_algs(signer, nullptr, &cert, nullptr, nullptr);
  return !cert || X509_get0_pubkey(cert) != nullptr;
}

// Checks signer 0 of msg; content() gives the detached content (null BIO for
// embedded content). A plain ECDSA value is checked in its DER form.
template <typename TContent>
TValueCheck CheckSignerValue(CMS_ContentInfo *msg, TContent content) {
  CMS_SignerInfo *signer = FirstSignerOf(msg);
  if (!signer) return TValueCheck::Invalid;
  const auto verify = [&] {
    TBio bio = content();
    return CMS_verify(msg, nullptr, nullptr, bio.get(), nullptr, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) == 1;
  };
  X509_ALGOR *digestAlgorithm = nullptr, *signatureAlgorithm = nullptr;
  CMS_SignerInfo_get0_algs(signer, nullptr, nullptr, &digestAlgorithm, &signatureAlgorithm);
  if (signatureAlgorithm && IsPlainEcdsa(signatureAlgorithm->algorithm)) {
    const int nid = DerFormOfPlainEcdsa(signatureAlgorithm->algorithm);
    if (nid == NID_undef) return TValueCheck::Unknown;
    return RewritePlainEcdsa(signer, signatureAlgorithm, nid) && verify() ? TValueCheck::Valid : TValueCheck::Invalid;
  }
  if (verify()) return TValueCheck::Valid;
  return Checkable(signer, digestAlgorithm, signatureAlgorithm) ? TValueCheck::Invalid : TValueCheck::Unknown;
}

QDateTime GeneralizedToLocal(const ASN1_GENERALIZEDTIME *t) {
  std::tm tm{};
  if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return {};
  return QDateTime(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday), QTime(tm.tm_hour, tm.tm_min, tm.tm_sec),
                   Qt::UTC)
      .toLocalTime();
}

TTstInfo TstInfoOf(const QByteArray &token) {
  const auto *p = reinterpret_cast<const unsigned char *>(token.constData());
  TPkcs7 p7(d2i_PKCS7(nullptr, &p, token.size()));
  return TTstInfo(p7 ? PKCS7_to_TS_TST_INFO(p7.get()) : nullptr);
}

// The digest of both ranges with md; empty on failure.
QByteArray DigestOf(const EVP_MD *md, const QByteArray &part1, const QByteArray &part2) {
  TMdCtx ctx(EVP_MD_CTX_new());
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), part1.constData(), size_t(part1.size())) != 1 ||
      EVP_DigestUpdate(ctx.get(), part2.constData(), size_t(part2.size())) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), out, &length) != 1)
    return {};
  return QByteArray(reinterpret_cast<const char *>(out), int(length));
}

}  // namespace

bool KeyUsageFits(X509 *cert, TCertRole role) {
  if (!cert) return false;
  X509_check_purpose(cert, -1, 0);  // computes the extension flags
  const uint32_t flags = X509_get_extension_flags(cert);
  if ((flags & EXFLAG_KUSAGE) && !(X509_get_key_usage(cert) & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION)))
    return false;
  if (role == TCertRole::TimeStampAuthority)
    return (flags & EXFLAG_XKUSAGE) && (X509_get_extended_key_usage(cert) & XKU_TIMESTAMP);
  return true;
}

TTrustVerdict TrustAt(X509 *cert, const QList<QByteArray> &anchors, const QList<TCertHandle> &extra,
                      const QDateTime &at, TCertRole role) {
  TTrustVerdict verdict;
  if (!cert || !KeyUsageFits(cert, role)) return verdict;
  // A root the signature carries never anchors anything; left among the
  // intermediates it would lengthen a chain that ends at a listed CA below it
  // and have its own validity judged.
  QList<TCertHandle> intermediates;
  for (const TCertHandle &c : extra)
    if (c && X509_check_issued(c.Cert(), c.Cert()) != X509_V_OK) intermediates.append(c);
  TStore store = AnchorStore(anchors, intermediates);
  TCertStack untrusted = CertStackOf(intermediates);
  std::unique_ptr<X509_STORE_CTX, TFree<X509_STORE_CTX_free>> ctx(X509_STORE_CTX_new());
  if (store && ctx && X509_STORE_CTX_init(ctx.get(), store.get(), cert, untrusted.get()) == 1) {
    // Every certificate of the chain must have been valid at that moment.
    X509_VERIFY_PARAM *param = X509_STORE_CTX_get0_param(ctx.get());
    X509_VERIFY_PARAM_clear_flags(param, X509_V_FLAG_NO_CHECK_TIME);
    X509_VERIFY_PARAM_set_time(param, (at.isValid() ? at : QDateTime::currentDateTime()).toSecsSinceEpoch());
    if (X509_verify_cert(ctx.get()) == 1) {
      verdict.Trusted = true;
      verdict.Anchor = AnchorOf(X509_STORE_CTX_get0_chain(ctx.get()), anchors);
    }
  }
  ERR_clear_error();
  return verdict;
}

TValueCheck CheckDetachedCms(const QByteArray &cms, const QByteArray &part1, const QByteArray &part2) {
  TCms msg = CmsFromDer(cms);
  TValueCheck check = TValueCheck::Invalid;
  if (msg) {
    TTwoRanges ranges{{&part1, &part2}};
    check = CheckSignerValue(msg.get(), [&] {
      ranges = TTwoRanges{{&part1, &part2}};
      return TwoRangesBio(ranges);
    });
  }
  ERR_clear_error();
  return check;
}

TDocTimestampCheck CheckDocumentTimestamp(const QByteArray &token, const QByteArray &part1, const QByteArray &part2) {
  TDocTimestampCheck result;
  TCms msg = CmsFromDer(token);
  TTstInfo info = TstInfoOf(token);
  if (!msg || !info || OBJ_obj2nid(CMS_get0_eContentType(msg.get())) != NID_id_smime_ct_TSTInfo) {
    ERR_clear_error();
    return result;
  }
  result.Time = GeneralizedToLocal(TS_TST_INFO_get_time(info.get()));
  TS_MSG_IMPRINT *imprint = TS_TST_INFO_get_msg_imprint(info.get());
  const EVP_MD *md = EVP_get_digestbyobj(TS_MSG_IMPRINT_get_algo(imprint)->algorithm);
  if (!md) {
    result.Check = TValueCheck::Unknown;
    ERR_clear_error();
    return result;
  }
  const ASN1_OCTET_STRING *stamped = TS_MSG_IMPRINT_get_msg(imprint);
  const QByteArray digest = DigestOf(md, part1, part2);
  result.ImprintMatches =
      !digest.isEmpty() &&
      digest == QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(stamped)), ASN1_STRING_length(stamped));
  const TValueCheck value = CheckSignerValue(msg.get(), [] { return TBio(); });
  result.Check = value == TValueCheck::Valid && !result.ImprintMatches ? TValueCheck::Invalid : value;
  ERR_clear_error();
  return result;
}
