// Signature values checked against a certificate's public key over a digest
// computed elsewhere (the XML signatures of the trusted lists).

#include "uOpenSsl.h"

#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/rsa.h>

using namespace korvane::ssl;

namespace {

using TPKeyCtx = std::unique_ptr<EVP_PKEY_CTX, TFree<EVP_PKEY_CTX_free>>;
using TEcdsaSig = std::unique_ptr<ECDSA_SIG, TFree<ECDSA_SIG_free>>;

// Picks the hash by the digest's length: 32 bytes give SHA-256, 48 give SHA-384 and 64 give
// SHA-512. Any other length gives null, so CheckSignature fails before it parses the certificate.
const EVP_MD *HashForDigestLength(qsizetype length) {
  switch (length) {
    case 32: return EVP_sha256();
    case 48: return EVP_sha384();
    case 64: return EVP_sha512();
    default: return nullptr;
  }
}

// Configures the context for the padding, and returns false when the key type does not fit it:
// spEcdsa needs an EC key, and both RSA paddings need an RSA key.
bool PreparePadding(EVP_PKEY_CTX *ctx, EVP_PKEY *key, const EVP_MD *md, qsizetype digestLength,
                    TSigPadding padding) {
  const bool rsa = EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA;
  switch (padding) {
    case TSigPadding::spEcdsa: return EVP_PKEY_get_base_id(key) == EVP_PKEY_EC;
    case TSigPadding::spPkcs1: return rsa && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0;
    case TSigPadding::spPss:
      // The salt is as long as the digest, e.g. 32 bytes for a SHA-256 digest, and MGF1 uses the
      // signature's own hash.
      return rsa && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PSS_PADDING) > 0 &&
             EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, md) > 0 &&
             EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, static_cast<int>(digestLength)) > 0;
  }
  return false;
}

bool CheckSignature(const QByteArray &certDer, const QByteArray &digest, const QByteArray &signature,
                    TSigPadding padding) {
  const EVP_MD *md = HashForDigestLength(digest.size());
  if (!md || signature.isEmpty()) return false;
  const auto *p = reinterpret_cast<const unsigned char *>(certDer.constData());
  const TX509 cert(d2i_X509(nullptr, &p, certDer.size()));
  // The key is borrowed from cert (get0), so it is not freed here.
  EVP_PKEY *key = cert ? X509_get0_pubkey(cert.get()) : nullptr;
  const TPKeyCtx ctx(key ? EVP_PKEY_CTX_new(key, nullptr) : nullptr);
  if (!ctx || EVP_PKEY_verify_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_signature_md(ctx.get(), md) <= 0 ||
      !PreparePadding(ctx.get(), key, md, digest.size(), padding))
    return false;
  // EVP_PKEY_verify takes ECDSA values in DER form, so raw r||s is converted first; an empty or
  // odd-length value converts to empty and fails the check below.
  const QByteArray value = padding == TSigPadding::spEcdsa ? EcdsaDerFromPlain(signature) : signature;
  return !value.isEmpty() &&
         EVP_PKEY_verify(ctx.get(), reinterpret_cast<const unsigned char *>(value.constData()),
                         static_cast<size_t>(value.size()), reinterpret_cast<const unsigned char *>(digest.constData()),
                         static_cast<size_t>(digest.size())) == 1;
}

}  // namespace

// Splits raw into equal halves, r then s, read as unsigned big-endian numbers (e.g. 64 bytes give
// a 32-byte r and a 32-byte s), and encodes them as DER. Empty on odd length or any failure.
QByteArray korvane::ssl::EcdsaDerFromPlain(const QByteArray &raw) {
  if (raw.isEmpty() || raw.size() % 2 != 0) return {};
  const int half = static_cast<int>(raw.size() / 2);
  const auto *bytes = reinterpret_cast<const unsigned char *>(raw.constData());
  TEcdsaSig sig(ECDSA_SIG_new());
  BIGNUM *r = BN_bin2bn(bytes, half, nullptr);
  BIGNUM *s = BN_bin2bn(bytes + half, half, nullptr);
  // Once ECDSA_SIG_set0 succeeds, sig owns r and s; on failure they are freed here instead.
  if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return {};
  }
  unsigned char *der = nullptr;
  const int length = i2d_ECDSA_SIG(sig.get(), &der);
  QByteArray result = length > 0 ? QByteArray(reinterpret_cast<const char *>(der), length) : QByteArray();
  OPENSSL_free(der);
  return result;
}

bool VerifyRawSignature(const QByteArray &certDer, const QByteArray &digest, const QByteArray &signature,
                        TSigPadding padding) {
  const bool valid = CheckSignature(certDer, digest, signature, padding);
  // Clears the errors left by failed parsing or verification, so a later RaiseCertError on this
  // thread does not report them.
  ERR_clear_error();
  return valid;
}
