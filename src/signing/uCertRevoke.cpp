// Revocation of the certificates of a signer's chain: the OCSP responses and
// CRLs a document carries first, then OCSP and CRL downloads.

#include "uFormat.h"
#include "uHttpGet.h"
#include "uLog.h"
#include "uOpenSsl.h"
#include "uSettings.h"

#include <openssl/err.h>
#include <openssl/ocsp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

using namespace korvane::ssl;

namespace {

using TOcspResponse = std::unique_ptr<OCSP_RESPONSE, TFree<OCSP_RESPONSE_free>>;
using TOcspBasic = std::unique_ptr<OCSP_BASICRESP, TFree<OCSP_BASICRESP_free>>;
using TOcspRequest = std::unique_ptr<OCSP_REQUEST, TFree<OCSP_REQUEST_free>>;
using TOcspId = std::unique_ptr<OCSP_CERTID, TFree<OCSP_CERTID_free>>;
using TCrl = std::unique_ptr<X509_CRL, TFree<X509_CRL_free>>;

// Seconds of clock difference allowed around an online answer's validity.
constexpr long kClockSlackSeconds = 300;

// The status of one certificate; Unknown lets the next source answer.
enum class TCertStatus { Unknown, Good, Revoked };

// What the answers about one certificate are checked with: the certificate,
// its issuer (already part of a trusted chain) and the certificates that may
// have signed an OCSP response for that issuer.
struct TSubject {
  // The certificate whose status is asked for; answers are matched to it through a CertID built
  // from it and Issuer.
  X509 *Cert;
  // Used as the only trust anchor when verifying OCSP responses, as the key that must have signed
  // a CRL, and as the name a CRL's issuer must equal.
  X509 *Issuer;
  // Passed to OCSP_basic_verify as extra certificates, so a responder certificate the response
  // itself does not carry can still be found.
  TCertStack Others;
};

// Returns null for bytes that do not parse, including an empty array, so callers treat a failed
// download the same as a bad response.
TOcspResponse OcspFromDer(const QByteArray &der) {
  const auto *p = reinterpret_cast<const unsigned char *>(der.constData());
  return TOcspResponse(d2i_OCSP_RESPONSE(nullptr, &p, der.size()));
}

// Tries DER first and falls back to PEM, so a CRL served in either form is accepted; null when
// neither parses.
TCrl CrlFromBytes(const QByteArray &bytes) {
  const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
  TCrl crl(d2i_X509_CRL(nullptr, &p, bytes.size()));
  if (!crl) {
    TBio bio = MemoryBio(bytes);
    crl.reset(PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr));
  }
  return crl;
}

// A response signed by the issuer or by a responder the issuer delegated to
// (chains end at the issuer; validity periods are not judged, embedded
// answers are historical by nature).
TOcspBasic VerifiedBasic(OCSP_RESPONSE *response, const TSubject &subject) {
  // Any non-successful response status, for example tryLater, counts as no answer rather than as a
  // failure.
  if (!response || OCSP_response_status(response) != OCSP_RESPONSE_STATUS_SUCCESSFUL) return {};
  TOcspBasic basic(OCSP_response_get1_basic(response));
  TStore store(X509_STORE_new());
  // The store holds only the issuer, so a response can verify only if its signer chains up to that
  // issuer.
  if (!basic || !store || !X509_STORE_add_cert(store.get(), subject.Issuer)) return {};
  // PARTIAL_CHAIN lets the issuer act as an anchor even though it is not self-signed;
  // NO_CHECK_TIME skips certificate validity dates.
  X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_NO_CHECK_TIME);
  if (OCSP_basic_verify(basic.get(), subject.Others.get(), store.get(), 0) != 1) return {};
  return basic;
}

TCertStatus StatusIn(OCSP_BASICRESP *basic, const TSubject &subject, bool checkValidity) {
  // A response may identify the certificate with CertIDs hashed by different algorithms; the first
  // algorithm that finds a single response decides, so a SHA-1 entry is preferred over a SHA-256
  // one.
  for (const EVP_MD *md : {EVP_sha1(), EVP_sha256(), EVP_sha384(), EVP_sha512()}) {
    TOcspId id(OCSP_cert_to_id(md, subject.Cert, subject.Issuer));
    int status = -1, reason = -1;
    ASN1_GENERALIZEDTIME *revoked = nullptr, *thisUpdate = nullptr, *nextUpdate = nullptr;
    if (!id || OCSP_resp_find_status(basic, id.get(), &status, &reason, &revoked, &thisUpdate, &nextUpdate) != 1)
      continue;
    // Online answers must be current within 300 seconds of clock slack on either side; -1 sets no
    // maximum age, so an old but unexpired answer is accepted.
    if (checkValidity && OCSP_check_validity(thisUpdate, nextUpdate, kClockSlackSeconds, -1) != 1)
      return TCertStatus::Unknown;
    if (status == V_OCSP_CERTSTATUS_GOOD) return TCertStatus::Good;
    if (status == V_OCSP_CERTSTATUS_REVOKED) return TCertStatus::Revoked;
    // The OCSP "unknown" status falls through to Unknown, which lets the next source answer.
    return TCertStatus::Unknown;
  }
  return TCertStatus::Unknown;
}

TCertStatus StatusInCrl(X509_CRL *crl, const TSubject &subject, bool checkValidity) {
  // A CRL from another issuer, or one whose signature the issuer's key does not verify, gives
  // Unknown rather than Good, so a stray CRL cannot clear a certificate.
  if (!crl || X509_NAME_cmp(X509_CRL_get_issuer(crl), X509_get_subject_name(subject.Issuer)) != 0 ||
      X509_CRL_verify(crl, X509_get0_pubkey(subject.Issuer)) != 1)
    return TCertStatus::Unknown;
  if (checkValidity) {
    const ASN1_TIME *next = X509_CRL_get0_nextUpdate(crl);
    // Unknown when lastUpdate is still in the future or nextUpdate has passed; a CRL without
    // nextUpdate is judged only by lastUpdate.
    if (X509_cmp_current_time(X509_CRL_get0_lastUpdate(crl)) > 0 || (next && X509_cmp_current_time(next) < 0))
      return TCertStatus::Unknown;
  }
  X509_REVOKED *entry = nullptr;
  // A verified CRL from the right issuer that does not list the certificate counts as proof that
  // it is good.
  if (X509_CRL_get0_by_cert(crl, &entry, subject.Cert) != 1) return TCertStatus::Good;
  // An entry taken off hold is listed with this reason and is not revoked.
  std::unique_ptr<ASN1_ENUMERATED, TFree<ASN1_ENUMERATED_free>> reason(
      static_cast<ASN1_ENUMERATED *>(X509_REVOKED_get_ext_d2i(entry, NID_crl_reason, nullptr, nullptr)));
  return reason && ASN1_ENUMERATED_get(reason.get()) == CRL_REASON_REMOVE_FROM_CRL ? TCertStatus::Good
                                                                                    : TCertStatus::Revoked;
}

TCertStatus EmbeddedStatus(const TRevocationData &data, const TSubject &subject) {
  // Embedded OCSP answers are consulted before embedded CRLs, and the first one that decides wins;
  // a Good from OCSP ends the search even if a later CRL lists the certificate.
  for (const QByteArray &der : data.Ocsps) {
    TOcspResponse response = OcspFromDer(der);
    TOcspBasic basic = VerifiedBasic(response.get(), subject);
    const TCertStatus status = basic ? StatusIn(basic.get(), subject, false) : TCertStatus::Unknown;
    if (status != TCertStatus::Unknown) return status;
  }
  for (const QByteArray &bytes : data.Crls) {
    TCrl crl = CrlFromBytes(bytes);
    const TCertStatus status = StatusInCrl(crl.get(), subject, false);
    if (status != TCertStatus::Unknown) return status;
  }
  return TCertStatus::Unknown;
}

// ---- online -----------------------------------------------------------------------

bool IsWebAddress(const QString &url) {
  return url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
         url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

THttpGetOptions DownloadOptions(const std::atomic<bool> *cancel) {
  THttpGetOptions options;
  options.ConnectTimeoutMs = kRevocationTimeoutMs;
  options.ResponseTimeoutMs = kRevocationTimeoutMs;
  // The total limit is twice the per-phase timeout, so a slow connect plus a slow response still
  // fits.
  options.TotalTimeoutMs = 2 * kRevocationTimeoutMs;
  options.MaxBytes = kMaxRevocationBytes;
  // Redirects are not followed; a redirect status lands in the failure branch below.
  options.FollowRedirects = false;
  options.UserAgent = QByteArray(kAppTitle) + '/' + kAppVersion;
  options.Cancel = cancel;
  return options;
}

QByteArray Download(const QString &url, const QByteArray *ocspRequest, const std::atomic<bool> *cancel) {
  const THttpGetOptions options = DownloadOptions(cancel);
  const THttpGetResult result = ocspRequest ? HttpPost(url, "application/ocsp-request", *ocspRequest, options)
                                            : HttpGet(url, options);
  // Only a completed exchange with status 200 yields a body; anything else logs the address and
  // either the status code or the error text, then returns an empty array that later parses to
  // nothing.
  if (result.Completed && result.Status == 200) return result.Body;
  LogFmt(QStringLiteral("PODPIS: odvolani nezjisteno z %s (%s)"),
         {url, result.Completed ? QString::number(result.Status) : result.Error});
  return {};
}

QStringList OcspAddresses(X509 *cert) {
  QStringList urls;
  STACK_OF(OPENSSL_STRING) *list = X509_get1_ocsp(cert);
  // The list returned by X509_get1_ocsp is owned here and released with X509_email_free after its
  // strings are copied.
  for (int i = 0; i < sk_OPENSSL_STRING_num(list); ++i) urls << QString::fromUtf8(sk_OPENSSL_STRING_value(list, i));
  X509_email_free(list);
  return urls;
}

QStringList CrlAddresses(X509 *cert) {
  QStringList urls;
  auto *points = static_cast<STACK_OF(DIST_POINT) *>(X509_get_ext_d2i(cert, NID_crl_distribution_points, nullptr, nullptr));
  for (int i = 0; i < sk_DIST_POINT_num(points); ++i) {
    const DIST_POINT_NAME *name = sk_DIST_POINT_value(points, i)->distpoint;
    // Only full-name distribution points (type 0) are read; relative names and points without a
    // name are skipped.
    if (!name || name->type != 0) continue;
    for (int j = 0; j < sk_GENERAL_NAME_num(name->name.fullname); ++j) {
      const GENERAL_NAME *general = sk_GENERAL_NAME_value(name->name.fullname, j);
      // Only URI general names become addresses; directory names and other kinds are ignored.
      if (general->type == GEN_URI)
        urls << QString::fromLatin1(reinterpret_cast<const char *>(ASN1_STRING_get0_data(general->d.uniformResourceIdentifier)),
                                    ASN1_STRING_length(general->d.uniformResourceIdentifier));
    }
  }
  sk_DIST_POINT_pop_free(points, DIST_POINT_free);
  return urls;
}

// One answer fetched online: the status it gives and its DER bytes (an OCSP
// response or a CRL).
struct TOnlineAnswer {
  TCertStatus Status = TCertStatus::Unknown;
  QByteArray Der;
  bool Ocsp = false;
};

TOnlineAnswer AskResponder(const QString &url, const TSubject &subject, const std::atomic<bool> *cancel) {
  TOcspRequest request(OCSP_REQUEST_new());
  // The request always identifies the certificate by a SHA-1 CertID.
  OCSP_CERTID *id = OCSP_cert_to_id(EVP_sha1(), subject.Cert, subject.Issuer);
  // On success the request takes ownership of id; on any failure it is freed here, so it is never
  // leaked or freed twice.
  if (!request || !id || !OCSP_request_add0_id(request.get(), id)) {
    OCSP_CERTID_free(id);
    return {};
  }
  // Adds a random nonce of OpenSSL's default length.
  OCSP_request_add1_nonce(request.get(), nullptr, -1);
  unsigned char *der = nullptr;
  const int length = i2d_OCSP_REQUEST(request.get(), &der);
  // An encoding failure gives an answer with Unknown status and empty Der.
  if (length <= 0) return {};
  const QByteArray body(reinterpret_cast<const char *>(der), length);
  OPENSSL_free(der);
  // Ocsp is set so a caller knows whether Der holds an OCSP response or a CRL.
  TOnlineAnswer answer{TCertStatus::Unknown, Download(url, &body, cancel), true};
  TOcspResponse response = OcspFromDer(answer.Der);
  TOcspBasic basic = VerifiedBasic(response.get(), subject);
  // A nonce the responder echoed must match; responders that answer from a
  // cache leave it out.
  if (!basic || OCSP_check_nonce(request.get(), basic.get()) == 0) return {};
  // checkValidity is true here, unlike for embedded answers, because a fresh online answer must be
  // current.
  answer.Status = StatusIn(basic.get(), subject, true);
  return answer;
}

TOnlineAnswer FetchCrl(const QString &url, const TSubject &subject, const std::atomic<bool> *cancel) {
  TOnlineAnswer answer{TCertStatus::Unknown, Download(url, nullptr, cancel), false};
  TCrl crl = CrlFromBytes(answer.Der);
  // Der still holds the downloaded bytes at this point; it is replaced below by the re-encoded
  // CRL, or emptied when parsing failed.
  answer.Status = StatusInCrl(crl.get(), subject, true);
  // Stored in its DER form whatever form it came in.
  unsigned char *der = nullptr;
  const int length = crl ? i2d_X509_CRL(crl.get(), &der) : 0;
  answer.Der = length > 0 ? QByteArray(reinterpret_cast<const char *>(der), length) : QByteArray();
  OPENSSL_free(der);
  return answer;
}

// The first answer that decides, OCSP before CRL.
TOnlineAnswer OnlineAnswer(const TSubject &subject, const std::atomic<bool> *cancel) {
  // OCSP addresses are all tried before any CRL address; addresses other than http and https, such
  // as ldap, are skipped.
  for (const QString &url : OcspAddresses(subject.Cert)) {
    if (!IsWebAddress(url)) continue;
    const TOnlineAnswer answer = AskResponder(url, subject, cancel);
    if (answer.Status != TCertStatus::Unknown) return answer;
  }
  for (const QString &url : CrlAddresses(subject.Cert)) {
    if (!IsWebAddress(url)) continue;
    const TOnlineAnswer answer = FetchCrl(url, subject, cancel);
    if (answer.Status != TCertStatus::Unknown) return answer;
  }
  // When no source decides, the result is Unknown with empty Der.
  return {};
}

TCertStatus OnlineStatus(const TSubject &subject, const std::atomic<bool> *cancel) {
  return OnlineAnswer(subject, cancel).Status;
}

bool HasRevocationAddress(X509 *cert) {
  // Only checks whether some http or https address exists; nothing is downloaded.
  for (const QString &url : OcspAddresses(cert) + CrlAddresses(cert))
    if (IsWebAddress(url)) return true;
  return false;
}

// The issuer of cert among the pool: named as its issuer and whose key signed it.
X509 *IssuerIn(X509 *cert, const QList<TCertHandle> &pool) {
  for (const TCertHandle &candidate : pool)
    if (X509_check_issued(candidate.Cert(), cert) == X509_V_OK && X509_cmp(candidate.Cert(), cert) != 0)
      return candidate.Cert();
  return nullptr;
}

QList<TCertHandle> HandlesOf(const QList<QByteArray> &ders) {
  QList<TCertHandle> out;
  for (const QByteArray &der : ders)
    if (TX509 cert = X509FromDer(der)) out.append(TCertHandle(cert.get()));
  return out;
}

}  // namespace

TRevocation CmsRevocation(const QByteArray &cms, const QList<QByteArray> &anchors, const TRevocationData &embedded,
                          const std::atomic<bool> *cancel) {
  const TCertHandle signer = CertificateFromCms(cms);
  // Certificates carried in the CMS and those embedded beside it are both offered for building the
  // chain.
  const QList<TCertHandle> known = CmsCertificates(cms) + HandlesOf(embedded.Certs);
  const QList<TCertHandle> chain = TrustedChain(signer.Cert(), anchors, known);
  // Without a trusted chain there is nothing to check against, so the result is Unknown and
  // nothing is downloaded.
  if (chain.isEmpty()) return revUnknown;
  TRevocation result = revOk;
  // Each certificate is checked against the next one as its issuer; the last one, the anchor, is
  // never checked. For example, with signer, intermediate and root, only i = 0 and i = 1 are
  // checked.
  for (qsizetype i = 0; i + 1 < chain.size(); ++i) {
    const TSubject subject{chain[i].Cert(), chain[i + 1].Cert(), CertStackOf(chain + known)};
    TCertStatus status = EmbeddedStatus(embedded, subject);
    // Goes online only when the embedded data does not decide and the operation has not been
    // cancelled.
    if (status == TCertStatus::Unknown && !(cancel && cancel->load())) status = OnlineStatus(subject, cancel);
    // Revoked ends the loop at once; Unknown only lowers the result and lets the later
    // certificates still be checked for revocation.
    if (status == TCertStatus::Revoked) return revRevoked;
    if (status == TCertStatus::Unknown) result = revUnknown;
  }
  // Clears the errors left by parses and verifications that were expected to fail, so later
  // callers do not see them.
  ERR_clear_error();
  return result;
}

QByteArray CertificateDer(X509 *cert) {
  unsigned char *der = nullptr;
  // A null certificate or an encoding failure gives an empty array.
  const int length = cert ? i2d_X509(cert, &der) : 0;
  QByteArray bytes = length > 0 ? QByteArray(reinterpret_cast<const char *>(der), length) : QByteArray();
  OPENSSL_free(der);
  return bytes;
}

QList<TCertHandle> ValidationChain(const QByteArray &cms, const QList<QByteArray> &anchors,
                                   const QList<TCertHandle> &known) {
  const TCertHandle signer = CertificateFromCms(cms);
  if (!signer) return {};
  const QList<TCertHandle> carried = CmsCertificates(cms) + known;
  QList<TCertHandle> chain = TrustedChain(signer.Cert(), anchors, carried);
  // A trusted chain is preferred whenever it exists.
  if (!chain.isEmpty()) return chain;
  // Without a trusted chain the issuers are looked for by name and key.
  const QList<TCertHandle> pool = carried + CollectIssuerChain(signer);
  chain << signer;
  // Stops at a self-issued certificate, when no issuer is found, or once the chain holds nine
  // certificates.
  while (chain.size() < 9 && !CertIsSelfIssued(chain.last().Cert())) {
    X509 *issuer = IssuerIn(chain.last().Cert(), pool);
    if (!issuer) break;
    chain << TCertHandle(issuer);
  }
  ERR_clear_error();
  return chain;
}

TFetchedEvidence FetchRevocationEvidence(X509 *cert, X509 *issuer, const QList<TCertHandle> &others,
                                         const std::atomic<bool> *cancel) {
  TFetchedEvidence evidence;
  // Addressed records whether any http or https revocation address exists, even when nothing is
  // fetched because the issuer is missing.
  evidence.Addressed = HasRevocationAddress(cert);
  if (!evidence.Addressed || !issuer) return evidence;
  const TSubject subject{cert, issuer, CertStackOf(others)};
  const TOnlineAnswer answer = OnlineAnswer(subject, cancel);
  // Evidence is stored only for a deciding answer, in the Ocsp or Crl field according to the kind
  // of source that answered.
  if (answer.Status != TCertStatus::Unknown) (answer.Ocsp ? evidence.Ocsp : evidence.Crl) = answer.Der;
  ERR_clear_error();
  return evidence;
}

TEmbeddedVerdict EmbeddedRevocation(const QByteArray &cms, const QList<QByteArray> &anchors,
                                    const TRevocationData &embedded) {
  TEmbeddedVerdict verdict;
  const TCertHandle signer = CertificateFromCms(cms);
  const QList<TCertHandle> carried = CmsCertificates(cms) + HandlesOf(embedded.Certs);
  const QList<TCertHandle> chain = TrustedChain(signer.Cert(), anchors, carried);
  // Without a trusted chain the verdict keeps its default values.
  if (chain.isEmpty()) return verdict;
  QList<QByteArray> inFile = embedded.Certs;
  // inFile collects the DER of every certificate the file carries, both the embedded ones and
  // those inside the CMS.
  for (const TCertHandle &cert : CmsCertificates(cms)) inFile << CertificateDer(cert.Cert());
  verdict.Revocation = revOk;
  verdict.Complete = true;
  for (qsizetype i = 0; i + 1 < chain.size(); ++i) {
    const TSubject subject{chain[i].Cert(), chain[i + 1].Cert(), CertStackOf(chain + carried)};
    const TCertStatus status = EmbeddedStatus(embedded, subject);
    // Revoked is kept once set; Unknown below only lowers an Ok verdict and never overrides
    // Revoked.
    if (status == TCertStatus::Revoked) verdict.Revocation = revRevoked;
    if (status == TCertStatus::Unknown && verdict.Revocation == revOk) verdict.Revocation = revUnknown;
    // Complete requires every checked certificate to be proven Good by embedded data and to be
    // carried in the file itself.
    if (status != TCertStatus::Good || !inFile.contains(CertificateDer(chain[i].Cert()))) verdict.Complete = false;
  }
  ERR_clear_error();
  return verdict;
}
