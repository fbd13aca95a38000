#pragma once

// xmlsec1 as the independent judge of the XML signature tests: it signs test
// documents and reports what it digests (the canonical document) and what it
// signs (the canonical SignedInfo) when it verifies a document.

#include "TestPki.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace korvane::test::xmlsig {

inline constexpr const char *kRsaSha256 = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
inline constexpr const char *kRsaSha384 = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha384";
inline constexpr const char *kRsaSha512 = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha512";
inline constexpr const char *kEcdsaSha256 = "http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha256";
inline constexpr const char *kEcdsaSha384 = "http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha384";
inline constexpr const char *kDigestSha1 = "http://www.w3.org/2000/09/xmldsig#sha1";
inline constexpr const char *kDigestSha256 = "http://www.w3.org/2001/04/xmlenc#sha256";
inline constexpr const char *kDigestSha512 = "http://www.w3.org/2001/04/xmlenc#sha512";

struct TXmlsecResult {
  bool Verified = false;
  QByteArray PreDigest;  // the first reference's digested bytes (the whole document)
  QByteArray PreSigned;  // the canonical SignedInfo
  QByteArray Output;
};

// xmlsec1 --verify with the key of that certificate only (the key data in the
// document is not used).
TXmlsecResult XmlsecVerify(const QByteArray &xml, const QByteArray &certDer);
// True when xmlsec1 verifies the document with any of the certificates.
bool XmlsecVerifiesWithAny(const QByteArray &xml, const QList<QByteArray> &certs);

// An enveloped signature template (exclusive canonicalization) for xmlsec1.
QByteArray SignatureTemplate(const char *signatureMethod, const char *digestMethod);
// The document with the template put before the root's end tag, signed by
// xmlsec1 with the signer's key; the result of signing goes to judged.
QByteArray XmlsecSign(const QByteArray &document, const pki::TIssued &signer,
                      const char *signatureMethod = kEcdsaSha256, const char *digestMethod = kDigestSha256,
                      TXmlsecResult *judged = nullptr);

// The fixture file's bytes (a missing fixture fails the test).
QByteArray TrustListFixture(const QString &name);
// The certificates that eu-lotl-250.xml announces for the list whose location
// ends with the suffix.
QList<QByteArray> AnnouncedCerts(const QString &locationSuffix);

// A national list of our own, signed by signer, with one granted CA/QC and
// one granted TSA/QTST service.
QByteArray OwnTrustList(const QByteArray &caCert, const QByteArray &tsaCert, const pki::TIssued &signer);
// The real LOTL (eu-lotl-250.xml) with every list location moved to base and
// the certificates announced for the Austrian list (location ending
// /currenttl.xml) replaced by austrianSigner's, signed again by lotlSigner.
QByteArray LocalTestLotl(const QString &base, const pki::TIssued &austrianSigner, const pki::TIssued &lotlSigner);

QByteArray Sha256(const QByteArray &data);

}  // namespace korvane::test::xmlsig
