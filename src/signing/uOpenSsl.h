#pragma once

// Owners for OpenSSL handles and helpers shared by the certificate, CMS and time-stamp sources.
// Private to the signing library.

#include "uCert.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

#include <memory>

namespace korvane::ssl {

template <auto Fn>
struct TFree {
  template <typename T>
  void operator()(T *p) const noexcept {
    Fn(p);
  }
};

using TBio = std::unique_ptr<BIO, TFree<BIO_free_all>>;
using TX509 = std::unique_ptr<X509, TFree<X509_free>>;
using TPKey = std::unique_ptr<EVP_PKEY, TFree<EVP_PKEY_free>>;
using TCms = std::unique_ptr<CMS_ContentInfo, TFree<CMS_ContentInfo_free>>;
using TPkcs12 = std::unique_ptr<PKCS12, TFree<PKCS12_free>>;
using TPkcs7 = std::unique_ptr<PKCS7, TFree<PKCS7_free>>;
using TTsVerify = std::unique_ptr<TS_VERIFY_CTX, TFree<TS_VERIFY_CTX_free>>;
using TAsn1Time = std::unique_ptr<ASN1_TIME, TFree<ASN1_TIME_free>>;

using TStore = std::unique_ptr<X509_STORE, TFree<X509_STORE_free>>;

inline void FreeCertStack(STACK_OF(X509) *s) { sk_X509_pop_free(s, X509_free); }
using TCertStack = std::unique_ptr<STACK_OF(X509), TFree<FreeCertStack>>;

// A read-only memory BIO over the bytes (which must outlive it).
TBio MemoryBio(const QByteArray &bytes);
// Everything written to a memory BIO.
QByteArray BioBytes(BIO *bio);
// The DER ECDSA-Sig-Value of a plain r||s signature (tokens and XML
// signatures give that form); empty when the value cannot be r||s.
QByteArray EcdsaDerFromPlain(const QByteArray &plain);

TCms CmsFromDer(const QByteArray &der);
QByteArray CmsToDer(CMS_ContentInfo *cms);

// Marks the thread's last failure as a cancelled password prompt, for
// RaiseCertError.
void SetCertCancelled();

// All certificates of one PEM or DER file.
std::vector<TCertHandle> CertificatesInFile(const QString &path);
// All certificates of the PEM or DER files in a folder.
std::vector<TCertHandle> CertificatesInFolder(const QString &folder);
// All certificates the personal store can read without a password, each with
// its key file set when the file holds that certificate's key.
std::vector<TCertHandle> PersonalStoreCertificates();

// A PKCS#12 file (ciphers of older exports included); null when the file
// cannot be read or is no PKCS#12.
TPkcs12 ReadPkcs12(const QString &path);

// The first key and its certificate of a PKCS#12 file opened with password
// (the file's other certificates are dropped); Opened is false when the
// password does not open it.
struct TPkcs12Key {
  bool Opened = false;
  TPKey Key;
  TX509 Cert;
};
TPkcs12Key OpenPkcs12(PKCS12 *p12, const QString &password);

// Opens the key of the certificate from its PKCS#12 file, asking for the
// password through the installed prompt. Null on failure (the thread's last
// failure is set for RaiseCertError).
TPKey OpenSigningKey(const TCertHandle &cert);

// Asks for a token's PIN through the installed PIN prompt (else the key
// password prompt); false when the user cancels or nothing is installed.
bool AskTokenPin(const QString &tokenLabel, bool again, TSecret &pin);

// Two byte ranges read one after the other, so that the signed parts of a
// file are hashed where they lie; the ranges must outlive the BIO.
struct TTwoRanges {
  const QByteArray *Parts[2];
  qsizetype Part = 0, Pos = 0;
};
TBio TwoRangesBio(TTwoRanges &ranges);

// A stack holding a reference to each certificate.
TCertStack CertStackOf(const QList<TCertHandle> &certs);
TX509 X509FromDer(const QByteArray &der);
// The trust anchors of the chain checks: the system trust store, the
// self-signed certificates of the ca folder and the given DER certificates,
// any of which may end a chain (partial chains), with validity periods not
// judged. The other certificates of the ca folder are added to
// intermediates.
TStore AnchorStore(const QList<QByteArray> &anchors, QList<TCertHandle> &intermediates);

}  // namespace korvane::ssl
