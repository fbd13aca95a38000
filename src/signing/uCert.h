#pragma once

// Certificates and signing keys, the time-stamp client and the CMS signer.
//
// The personal store is the folder <ConfigFolder>/certs of PKCS#12 files
// (.p12, .pfx); the issuer search also reads <ConfigFolder>/certs/ca (PEM or
// DER certificates) and the system trust store. All texts raised from here
// are the program's fixed Czech texts.

#include "uErrors.h"
#include "uMsgIds.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

#include <openssl/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

KORVANE_DECLARE_ERROR(ECertError, EKorvaneError)
// The user cancelled the password prompt of a key.
KORVANE_DECLARE_ERROR(ECertCancelled, ECertError)
// Any failure of the time stamp: no answer, refusal, unreadable or bad token.
KORVANE_DECLARE_ERROR(ETsaError, ECertError)

// Where the key of a certificate on a smart card or token lives: the PKCS#11
// module file, the token as the module names it (label and serial number)
// and the key's CKA_ID, which the certificate shares.
struct TTokenKeyRef {
  QString Module;
  QString TokenLabel;
  QString TokenSerial;
  QByteArray KeyId;
};

// One certificate, shared by every copy of the handle (a copy is a
// duplicate; the last one to go frees the certificate). KeyFile names the
// PKCS#12 file of the personal store that holds the certificate's key, or is
// empty when the key is not in the store. Token is set for a certificate
// whose key is on a smart card or token.
class TCertHandle {
public:
  TCertHandle() = default;
  // Takes one more reference to cert.
  TCertHandle(X509 *cert, QString keyFile = {});
  TCertHandle(X509 *cert, std::shared_ptr<const TTokenKeyRef> token);

  X509 *Cert() const { return FCert.get(); }
  const QString &KeyFile() const { return FKeyFile; }
  const TTokenKeyRef *Token() const { return FToken.get(); }
  bool IsNull() const { return !FCert; }
  explicit operator bool() const { return bool(FCert); }
  void Reset();

private:
  std::shared_ptr<X509> FCert;
  QString FKeyFile;
  std::shared_ptr<const TTokenKeyRef> FToken;
};

// A certificate offered for signing.
struct TCertInfo {
  QString Subject;    // simple display name
  QString Issuer;     // simple display name of the issuer
  QDateTime ValidTo;  // end of validity, local time
  TCertHandle Handle;
  QString Token;      // label of the token that holds the key; empty for the store
};
using TCertList = QList<TCertInfo>;

// The signer of an existing signature. Dates are null when unknown.
struct TSignerInfo {
  QString Subject;
  QString Issuer;
  QDateTime ValidFrom;
  QDateTime ValidTo;
  bool SelfSigned = false;
  TCertHandle Handle;
};

// ---- store and certificates -------------------------------------------

// <ConfigFolder>/certs and its subfolder ca.
QString PersonalStoreFolder();
QString CaStoreFolder();

// The certificates of the personal store that may sign at the given moment:
// their key is in the store, their key usage allows signing, they are not
// self-issued and they are valid (not-before <= now < not-after). In the
// order of the files (sorted by name) and of the certificates in each file,
// followed by the certificates of smart cards and tokens that pass the same
// tests (see uPkcs11.h).
// With includeExpired, certificates whose validity has ended are listed too
// (the sign window marks them). Never raises; an unreadable store gives an
// empty list.
TCertList ListSigningCertificates(const QDateTime &now = QDateTime::currentDateTime(),
                                  bool includeExpired = false);
void FreeCertificateList(TCertList &list);

// The first 255 characters of the subject's (or issuer's) simple display
// name: common name, else unit, else organisation, else e-mail address.
QString CertSubjectName(X509 *cert);
QString CertIssuerName(X509 *cert);
// Validity bounds in local time; null when the certificate lacks them.
QDateTime CertValidFrom(X509 *cert);
QDateTime CertValidTo(X509 *cert);
bool CertIsSelfIssued(X509 *cert);
// Its key usage allows signing and it is not self-issued (validity aside).
bool CertMaySign(X509 *cert);

// Catalogue messages of the certificate details and the key password prompt:
// the window title, the eight row labels, "unrestricted" and the nine key
// usages, then the prompt's title and its two questions.
inline constexpr int kCertTextsFirstMsg = msg::kCertificate;
inline constexpr int kCertTitleMsg = kCertTextsFirstMsg;
inline constexpr int kCertLabelFirstMsg = kCertTextsFirstMsg + 1;
inline constexpr int kKeyUsageAnyMsg = kCertTextsFirstMsg + 9;
inline constexpr int kKeyUsageFirstMsg = kCertTextsFirstMsg + 10;
inline constexpr int kKeyPasswordTitleMsg = kCertTextsFirstMsg + 19;
inline constexpr int kKeyPasswordAskMsg = kCertTextsFirstMsg + 20;
inline constexpr int kKeyPasswordAgainMsg = kCertTextsFirstMsg + 21;

// Label and value rows for the certificate details window, in the interface
// language: subject, issuer, validity, serial number, key usage, SHA-1 and
// SHA-256 fingerprints.
QList<QPair<QString, QString>> CertificateDetails(const TCertHandle &cert);

// The signer certificate of a DER-encoded CMS signature (first signer, found
// among the certificates the signature carries); null on any failure.
TCertHandle CertificateFromCms(const QByteArray &cms);
TSignerInfo SignerInfoFromCms(const QByteArray &cms);

// The signer certificate followed by its issuers upward, found by subject
// name in the personal store, then the ca folder, then the system trust
// store; at most nine certificates.
QList<TCertHandle> CollectIssuerChain(const TCertHandle &cert);
void FreeCertificateChain(QList<TCertHandle> &chain);

// Raises ECertCancelled "Podepisování bylo zrušeno." when the last failure
// of this thread was a cancelled password prompt, otherwise ECertError
// "<text> (chyba <code>: <message>)" with OpenSSL's last error. Clears both.
[[noreturn]] void RaiseCertError(const QString &text);

// ---- keys ---------------------------------------------------------------

// A password held only as long as needed; the bytes are wiped when it is
// replaced or destroyed.
class TSecret {
public:
  TSecret() = default;
  TSecret(const TSecret &) = delete;
  TSecret &operator=(const TSecret &) = delete;
  ~TSecret() { Clear(); }

  void Assign(const char *data, size_t size);
  void Clear();
  // The bytes, followed by a zero (OpenSSL calls without a length want one).
  const char *Data() const { return FBytes.empty() ? "" : FBytes.data(); }
  int Size() const { return FBytes.empty() ? 0 : static_cast<int>(FBytes.size() - 1); }

private:
  std::vector<char> FBytes;
};

// Asks for the password of a protected key. keyName is the display name of
// the key's certificate; again is true after a wrong password. Returns false
// when the user cancels. It runs on the signing thread.
using TKeyPasswordPrompt =
    std::function<bool(const QString &keyName, bool again, TSecret &password)>;
// Installed by the interface; without a prompt a protected key counts as
// cancelled.
void SetKeyPasswordPrompt(TKeyPasswordPrompt prompt);
// Asks for the PIN of a smart card or token (keyName is then the token's
// label). Without one the key password prompt is asked instead.
void SetTokenPinPrompt(TKeyPasswordPrompt prompt);

// ---- time stamps ----------------------------------------------------------

// A TSA address split into the address to contact and basic credentials.
struct TTsaAddress {
  QString Url;
  QString User;
  QString Password;
};
TTsaAddress SplitTsaCredentials(const QString &address);

// The 59-byte RFC 3161 request for a SHA-256 digest (certReq true).
QByteArray BuildTimestampRequest(const QByteArray &sha256Digest);
// The token out of a TSA response body; raises ETsaError.
QByteArray ParseTimestampResponse(const QByteArray &body);

// Reads the DER tag and length at pos. False when pos is outside the data,
// the length form is bad or the content runs beyond the data.
bool ReadDerHeader(const QByteArray &data, qsizetype pos, int &tag, qsizetype &contentStart,
                   qsizetype &contentLength);

// The token of a time stamp over data (the signature value) from the TSA;
// the token is verified against the data. Raises ETsaError.
QByteArray RequestTimestamp(const QByteArray &data, const QString &tsaAddress);
// The CMS with a time-stamp token over signer 0's signature value added as
// its unsigned attribute.
QByteArray AddTimestampToCms(const QByteArray &cms, const QString &tsaAddress);

// ---- CMS signature ----------------------------------------------------------

// A detached SHA-256 CMS signature over range1 followed by range2, made with
// the certificate's key, carrying the issuer chain; time-stamped when
// tsaAddress is not empty.
QByteArray SignDetachedCms(const QByteArray &range1, const QByteArray &range2,
                           const TCertHandle &cert, const QString &tsaAddress);

// ---- raw signature values -----------------------------------------------------

enum class TSigPadding {
  spPkcs1,  // RSA PKCS #1 v1.5
  spPss,    // RSA-PSS, MGF1 with the same hash, salt as long as the digest
  spEcdsa,  // ECDSA; the signature is the raw r||s value of XML signatures
};

// Checks a signature over a SHA-256, SHA-384 or SHA-512 digest (chosen by the
// digest's length) with the public key of a DER certificate. False on any
// failure; never raises.
bool VerifyRawSignature(const QByteArray &certDer, const QByteArray &digest, const QByteArray &signature,
                        TSigPadding padding);

// ---- checks of existing signatures -------------------------------------------
//
// Nothing here goes online except the revocation check, which runs on worker
// threads only. Trust always rests on a chain whose every signature verifies.

// The qualified-certificate statements (ETSI EN 319 412-5) of a certificate.
struct TQcInfo {
  bool Compliant = false;    // EU qualified certificate
  bool Qscd = false;         // the key is in a qualified signature creation device
  bool IsSignature = false;  // type: electronic signature
  bool IsSeal = false;       // type: electronic seal
};
TQcInfo QualifiedStatements(X509 *cert);
// The same from the DER value of the statements extension. A compliant
// certificate that names no type counts as a signature certificate.
TQcInfo ParseQcStatements(const QByteArray &extensionValue);

// The chain from cert up to a trust anchor, cert first, each certificate
// signed by the next; empty when there is none. Anchors are the system trust
// store, the self-signed certificates of the ca folder and the DER
// certificates given (certificates of trusted lists, which need not be
// roots). The certificates in extra (those a signature carries) and the other
// certificates of the ca folder may serve as intermediates. Validity periods
// are not judged: an expired signer still has a chain, and whether it was
// valid at signing is judged from a time stamp. Never goes online.
QList<TCertHandle> TrustedChain(X509 *cert, const QList<QByteArray> &anchors, const QList<TCertHandle> &extra = {});
bool CertChainTrusted(X509 *cert, const QList<QByteArray> &anchors, const QList<TCertHandle> &extra = {});

// Every certificate a DER-encoded CMS carries.
QList<TCertHandle> CmsCertificates(const QByteArray &cms);
// Whether signer 0 of a detached CMS signed part1 followed by part2 (the
// signature value alone: the certificate is judged by the chain check).
bool VerifyDetachedSignature(const QByteArray &cms, const QByteArray &part1, const QByteArray &part2);
// The content embedded in a CMS whose signature verifies; empty otherwise.
QByteArray VerifiedCmsContent(const QByteArray &cms);

// The first RFC 3161 token among signer 0's unsigned attributes whose own
// signature verifies and whose imprint is the digest of signer 0's signature
// value and whose signer may issue time stamps. Qualified: its signer has a
// chain, valid at the token's time, through one of tsaAnchors (the TSAs of
// the trusted lists).
struct TTimestampInfo {
  bool Found = false;
  QDateTime Time;  // the token's time, local
  bool Qualified = false;
};
TTimestampInfo FindSignatureTimestamp(const QByteArray &cms, const QList<QByteArray> &tsaAnchors);

// ---- trust at a moment, signature values of every form, document time stamps -----

// Where a chain of trust ends: an EU trusted list, the user's own trusted
// certificates (the ca folder) or the system trust store.
enum TTrustAnchor { taNone, taTrustedList, taUserCerts, taSystem };
// What a certificate is trusted for: signing documents (digital signature or
// non-repudiation key usage) or time stamps (time-stamping extended usage).
enum class TCertRole { Signer, TimeStampAuthority };

struct TTrustVerdict {
  bool Trusted = false;
  TTrustAnchor Anchor = taNone;
};

// Whether the certificate's key usage allows the role. A certificate without
// a key-usage extension may sign; a TSA needs the time-stamping extended key
// usage in every case.
bool KeyUsageFits(X509 *cert, TCertRole role);
// A chain to an anchor (as in TrustedChain) on which every certificate was
// valid at the given moment, for a certificate whose key usage fits the role.
// anchors are the trusted-list certificates; the verdict names the anchor.
TTrustVerdict TrustAt(X509 *cert, const QList<QByteArray> &anchors, const QList<TCertHandle> &extra,
                      const QDateTime &at, TCertRole role);

enum class TValueCheck { Valid, Invalid, Unknown };
// Whether signer 0 of a detached CMS signed part1 followed by part2. Plain
// ECDSA values (r||s, BSI TR-03111) are checked as the DER form of the same
// numbers; an algorithm this program cannot check is Unknown, never Invalid.
TValueCheck CheckDetachedCms(const QByteArray &cms, const QByteArray &part1, const QByteArray &part2);

// A document time stamp: an RFC 3161 token whose message imprint is the hash
// of part1 followed by part2 (with the token's own hash algorithm) and whose
// signature verifies. Time is the token's time (local), valid or not.
struct TDocTimestampCheck {
  TValueCheck Check = TValueCheck::Invalid;
  QDateTime Time;
  bool ImprintMatches = false;  // false: the token stamps other bytes (a copied token)
};
TDocTimestampCheck CheckDocumentTimestamp(const QByteArray &token, const QByteArray &part1, const QByteArray &part2);

enum TRevocation { revUnknown, revOk, revRevoked };

// Revocation evidence a document carries (its /DSS dictionary): DER OCSP
// responses, CRLs and certificates.
struct TRevocationData {
  QList<QByteArray> Ocsps;
  QList<QByteArray> Crls;
  QList<QByteArray> Certs;
  bool IsEmpty() const { return Ocsps.isEmpty() && Crls.isEmpty(); }
};

// Limits of every revocation download.
inline constexpr int kRevocationTimeoutMs = 10000;
inline constexpr qint64 kMaxRevocationBytes = 10 * 1024 * 1024;

// Whether a certificate of the CMS signer's chain (every one but the anchor)
// has been revoked. The evidence in embedded is used first; a certificate it
// does not answer for is asked about online (OCSP at its authority
// information address, else the CRL of its distribution point; http and
// https only, no redirects). revUnknown when there is no trusted chain or an
// answer is missing. Blocking: call it on a worker thread. cancel, when set
// from another thread, ends the downloads.
TRevocation CmsRevocation(const QByteArray &cms, const QList<QByteArray> &anchors, const TRevocationData &embedded,
                          const std::atomic<bool> *cancel = nullptr);

// ---- long-term validation data -------------------------------------------------

// The raw RFC 3161 tokens among signer 0's unsigned attributes, unchecked
// (what a document must carry to keep the time stamp's authority verifiable).
QList<QByteArray> SignatureTimestampTokens(const QByteArray &cms);

// The certificates that vouch for the CMS signer (of a signature or of a
// time-stamp token): the signer first, then its issuers up to a trust anchor
// (as in TrustedChain) or, without one, as far as issuers are found among
// known, the certificates the CMS carries and the issuer search of
// CollectIssuerChain. Empty when the CMS names no signer.
QList<TCertHandle> ValidationChain(const QByteArray &cms, const QList<QByteArray> &anchors,
                                   const QList<TCertHandle> &known = {});

// The revocation evidence of one certificate, fetched by the same rules as
// the online check: a verified OCSP response from its responder, else a CRL
// of its distribution point that its issuer signed. Addressed is false for a
// certificate that names neither (nothing to fetch); both answers are empty
// when it names one and none answered.
struct TFetchedEvidence {
  bool Addressed = false;
  QByteArray Ocsp;
  QByteArray Crl;
};
TFetchedEvidence FetchRevocationEvidence(X509 *cert, X509 *issuer, const QList<TCertHandle> &others,
                                         const std::atomic<bool> *cancel = nullptr);

// What a document's own evidence says of the CMS signer's chain, without
// going online. Complete: a trusted chain whose every certificate but the
// anchor is inside the document (carried by the CMS or the /DSS) and has a
// good answer there.
struct TEmbeddedVerdict {
  TRevocation Revocation = revUnknown;
  bool Complete = false;
};
TEmbeddedVerdict EmbeddedRevocation(const QByteArray &cms, const QList<QByteArray> &anchors,
                                    const TRevocationData &embedded);

// A document time stamp: the token over part1 followed by part2 (SHA-256)
// from the TSA, checked against them. Raises ETsaError.
QByteArray RequestDocumentTimestamp(const QByteArray &part1, const QByteArray &part2, const QString &tsaAddress);
// The DER form of a certificate; empty on failure.
QByteArray CertificateDer(X509 *cert);
