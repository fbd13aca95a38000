/*
 * Reads X.509 certificates through OpenSSL and turns them into what the signing interface shows:
 * display names, local validity dates, key usage, fingerprints, and the list of certificates that
 * may sign. TCertHandle shares one reference-counted X509 between copies, together with a key file
 * or a token reference, and Reset drops all three. Certificates come from store folders, tokens,
 * CMS signatures and PEM or DER files; issuer chains are climbed through the personal store, the
 * CA folder and the system trust store. RaiseCertError turns a pending per-thread cancellation
 * into ECertCancelled and otherwise the last OpenSSL error into ECertError.
 */
#include "uCert.h"

#include "uDateDisplay.h"
#include "uFormat.h"
#include "uLang.h"
#include "uOpenSsl.h"
#include "uPkcs11.h"
#include "uSettings.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <iterator>

using namespace korvane::ssl;

namespace {

// Subject and issuer display names are cut to this many characters.
constexpr int kMaxNameLength = 255;
// Limit on chain length, the starting certificate included; it also ends the climb when
// certificates name each other as issuer.
constexpr int kMaxChainLength = 9;
const char *const kCancelledText = "Podepisování bylo zrušeno.";

// Per thread: SetCertCancelled sets it and the next RaiseCertError on the same thread consumes it,
// so a cancel on one thread does not change another thread's error.
thread_local bool tlsCancelled = false;

QString Asn1StringText(const ASN1_STRING *s) {
  unsigned char *utf8 = nullptr;
  // OpenSSL converts any ASN.1 string type to UTF-8 into a buffer it allocates; a negative length
  // means failure, with nothing to free.
  const int len = ASN1_STRING_to_UTF8(&utf8, s);
  if (len < 0) return {};
  QString text = QString::fromUtf8(reinterpret_cast<const char *>(utf8), len);
  OPENSSL_free(utf8);
  return text;
}

// The first entry of the name with one of the attribute types, tried in order.
QString SimpleDisplayName(const X509_NAME *name) {
  if (!name) return {};
  // Types are tried in this order and the first entry of the first type present wins. Example: a
  // subject with only O=Firm and an e-mail address gives "Firm".
  for (int nid : {NID_commonName, NID_organizationalUnitName, NID_organizationName,
                  NID_pkcs9_emailAddress}) {
    const int index = X509_NAME_get_index_by_NID(name, nid, -1);
    if (index >= 0)
      return Asn1StringText(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
  }
  return {};
}

QString FirstAltEmail(X509 *cert) {
  // The extension is decoded into a new stack owned here and freed below; a certificate without it
  // yields null, the loop does not run and the result is empty.
  auto *names = static_cast<GENERAL_NAMES *>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  QString email;
  // The loop ends at the first e-mail entry, so later ones are ignored.
  for (int i = 0; names && i < sk_GENERAL_NAME_num(names) && email.isEmpty(); ++i) {
    const GENERAL_NAME *gn = sk_GENERAL_NAME_value(names, i);
    if (gn->type == GEN_EMAIL) email = Asn1StringText(gn->d.rfc822Name);
  }
  GENERAL_NAMES_free(names);
  return email;
}

QDateTime Asn1TimeToLocal(const ASN1_TIME *t) {
  struct tm tm {};
  if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return {};
  // struct tm counts years from 1900 and months from 0, hence the two additions; the fields are
  // read as UTC.
  const QDateTime utc(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
                      QTime(tm.tm_hour, tm.tm_min, tm.tm_sec), Qt::UTC);
  // A date Qt rejects gives a null value, which callers such as ValidAt treat as unknown.
  return utc.isValid() ? utc.toLocalTime() : QDateTime();
}

QString NameOneLine(const X509_NAME *name) {
  TBio out(BIO_new(BIO_s_mem()));
  // RFC 2253 form lists the last name component first; leaving out the escaping of bytes above
  // 0x7F keeps non-ASCII names readable as UTF-8.
  X509_NAME_print_ex(out.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  return QString::fromUtf8(BioBytes(out.get()));
}

QString Hex(const unsigned char *bytes, unsigned len) {
  QStringList parts;
  // Two upper-case hex digits per byte, space separated: bytes 0x0a and 0xff give "0A FF".
  for (unsigned i = 0; i < len; ++i) parts << QStringLiteral("%1").arg(bytes[i], 2, 16, QChar('0')).toUpper();
  return parts.join(' ');
}

QString Fingerprint(X509 *cert, const EVP_MD *md) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  if (!X509_digest(cert, md, digest, &len)) return {};
  return Hex(digest, len);
}

QString SerialText(X509 *cert) {
  TBio out(BIO_new(BIO_s_mem()));
  // The serial is written as hex digits, so Latin-1 decoding is enough.
  i2a_ASN1_INTEGER(out.get(), X509_get0_serialNumber(cert));
  return QString::fromLatin1(BioBytes(out.get()));
}

QString KeyUsageText(X509 *cert) {
  const uint32_t usage = X509_get_key_usage(cert);
  // OpenSSL returns UINT32_MAX when the certificate has no key-usage extension, which is shown as
  // the any-usage message.
  if (usage == UINT32_MAX) return MsgText(kKeyUsageAnyMsg);
  // In the order of their catalogue messages.
  static const uint32_t bits[] = {KU_DIGITAL_SIGNATURE, KU_NON_REPUDIATION, KU_KEY_ENCIPHERMENT,
                                  KU_DATA_ENCIPHERMENT, KU_KEY_AGREEMENT,   KU_KEY_CERT_SIGN,
                                  KU_CRL_SIGN,          KU_ENCIPHER_ONLY,   KU_DECIPHER_ONLY};
  QStringList parts;
  // Bit i maps to message kKeyUsageFirstMsg + i, so the bits array must stay in catalogue order.
  for (int i = 0; i < static_cast<int>(std::size(bits)); ++i)
    if (usage & bits[i]) parts << MsgText(kKeyUsageFirstMsg + i);
  return parts.join(QStringLiteral(", "));
}

// Key usage allows signing: no key-usage extension, an empty first byte, or
// the digital-signature or non-repudiation bit.
bool KeyUsageAllowsSigning(X509 *cert) {
  const uint32_t usage = X509_get_key_usage(cert);
  if (usage == UINT32_MAX) return true;
  // Only the low byte is tested, where digital signature and non-repudiation sit. A usage whose
  // only bit is decipher-only (0x8000) has an empty first byte and so passes.
  const uint32_t firstByte = usage & 0xFF;
  return firstByte == 0 || (firstByte & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION)) != 0;
}

bool ValidAt(X509 *cert, const QDateTime &now) {
  const QDateTime from = CertValidFrom(cert);
  const QDateTime to = CertValidTo(cert);
  // The interval is half-open: valid from notBefore inclusive until notAfter exclusive; an
  // unreadable date makes the certificate invalid.
  return from.isValid() && to.isValid() && from <= now && now < to;
}

// OpenSSL's reason for the error code; the system's text for system errors.
QString ErrorText(unsigned long code) {
  if (code == 0) return {};
  // For system errors the reason part holds the errno value, so the C library's text is used.
  if (ERR_SYSTEM_ERROR(code)) return QString::fromLocal8Bit(std::strerror(ERR_GET_REASON(code))).trimmed();
  if (const char *reason = ERR_reason_error_string(code)) return QString::fromUtf8(reason).trimmed();
  // Without a reason string the full error string is used, cut to the buffer's 256 bytes.
  char buffer[256];
  ERR_error_string_n(code, buffer, sizeof buffer);
  return QString::fromUtf8(buffer).trimmed();
}

TCertHandle FindBySubject(const std::vector<TCertHandle> &certs, const X509_NAME *subject) {
  for (const TCertHandle &c : certs)
    if (X509_NAME_cmp(X509_get_subject_name(c.Cert()), subject) == 0) return c;
  return {};
}

// The system trust store (OpenSSL's default file and folder, which honour
// SSL_CERT_FILE and SSL_CERT_DIR).
class TSystemTrustStore {
public:
  TSystemTrustStore() : FStore(X509_STORE_new()), FCtx(X509_STORE_CTX_new()) {
    // Any failed step resets FCtx, leaving a store that finds nothing rather than failing later.
    if (!FStore || !FCtx || !X509_STORE_set_default_paths(FStore.get()) ||
        !X509_STORE_CTX_init(FCtx.get(), FStore.get(), nullptr, nullptr))
      FCtx.reset();
    // Loading the default paths can queue errors; clearing them keeps them out of a later
    // RaiseCertError.
    ERR_clear_error();
  }

  TCertHandle FindBySubject(const X509_NAME *subject) {
    if (!FCtx) return {};
    X509_OBJECT *obj =
        X509_STORE_CTX_get_obj_by_subject(FCtx.get(), X509_LU_X509, subject);
    // The handle takes its own reference, so freeing the lookup object right after leaves the
    // certificate alive.
    TCertHandle found = obj ? TCertHandle(X509_OBJECT_get0_X509(obj)) : TCertHandle();
    X509_OBJECT_free(obj);
    ERR_clear_error();
    return found;
  }

private:
  std::unique_ptr<X509_STORE, TFree<X509_STORE_free>> FStore;
  std::unique_ptr<X509_STORE_CTX, TFree<X509_STORE_CTX_free>> FCtx;
};

void ReadCertificates(const QByteArray &bytes, std::vector<TCertHandle> &out) {
  TBio bio = MemoryBio(bytes);
  bool any = false;
  // Each PEM read returns a new certificate; the handle takes its own reference, so X509_free
  // drops the read's. Reading stops at the end or at the first block that is no certificate.
  while (X509 *cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    out.emplace_back(cert);
    X509_free(cert);
    any = true;
  }
  // Only when no PEM certificate was found is the whole buffer tried as one DER certificate.
  if (!any) {
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    if (TX509 cert{d2i_X509(nullptr, &p, bytes.size())}) out.emplace_back(cert.get());
  }
  // The end of PEM input leaves an error queued; clearing it keeps it out of a later
  // RaiseCertError.
  ERR_clear_error();
}

}  // namespace

// ---- handles --------------------------------------------------------------

TCertHandle::TCertHandle(X509 *cert, QString keyFile) : FKeyFile(std::move(keyFile)) {
  // The handle keeps its own reference and the caller keeps theirs; a null certificate or a failed
  // reference leaves the handle empty.
  if (cert && X509_up_ref(cert)) FCert.reset(cert, X509_free);
}

TCertHandle::TCertHandle(X509 *cert, std::shared_ptr<const TTokenKeyRef> token) : FToken(std::move(token)) {
  if (cert && X509_up_ref(cert)) FCert.reset(cert, X509_free);
}

void TCertHandle::Reset() {
  FCert.reset();
  FKeyFile.clear();
  FToken.reset();
}

namespace korvane::ssl {

TBio MemoryBio(const QByteArray &bytes) {
  // The BIO reads the bytes in place without copying, so the array must outlive the returned BIO.
  return TBio(BIO_new_mem_buf(bytes.constData(), static_cast<int>(bytes.size())));
}

QByteArray BioBytes(BIO *bio) {
  char *data = nullptr;
  const long len = BIO_get_mem_data(bio, &data);
  // The data stays owned by the BIO and is copied into the array; an empty BIO gives an empty
  // array.
  return len > 0 ? QByteArray(data, len) : QByteArray();
}

TCms CmsFromDer(const QByteArray &der) {
  const auto *p = reinterpret_cast<const unsigned char *>(der.constData());
  // Malformed input gives a null TCms, which callers test before use.
  return TCms(d2i_CMS_ContentInfo(nullptr, &p, der.size()));
}

QByteArray CmsToDer(CMS_ContentInfo *cms) {
  unsigned char *der = nullptr;
  const int len = i2d_CMS_ContentInfo(cms, &der);
  // A length of zero or less means encoding failed, and no buffer was allocated to free.
  if (len <= 0) return {};
  QByteArray bytes(reinterpret_cast<const char *>(der), len);
  OPENSSL_free(der);
  return bytes;
}

void SetCertCancelled() { tlsCancelled = true; }

std::vector<TCertHandle> CertificatesInFile(const QString &path) {
  std::vector<TCertHandle> certs;
  QFile f(path);
  if (f.open(QIODevice::ReadOnly)) ReadCertificates(f.readAll(), certs);
  return certs;
}

std::vector<TCertHandle> CertificatesInFolder(const QString &folder) {
  std::vector<TCertHandle> certs;
  // Files are read in name order, so their certificates come in that order; files holding no
  // certificate add nothing.
  const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Readable, QDir::Name);
  for (const QFileInfo &file : files) {
    QFile f(file.filePath());
    if (f.open(QIODevice::ReadOnly)) ReadCertificates(f.readAll(), certs);
  }
  return certs;
}

}  // namespace korvane::ssl

// ---- names and dates ---------------------------------------------------------

QString PersonalStoreFolder() { return TSettings::ConfigFolder() + QStringLiteral("/certs"); }
QString CaStoreFolder() { return PersonalStoreFolder() + QStringLiteral("/ca"); }

QString CertSubjectName(X509 *cert) {
  if (!cert) return {};
  QString name = SimpleDisplayName(X509_get_subject_name(cert));
  // Without a usable subject name the first e-mail of the alternative names stands in.
  if (name.isEmpty()) name = FirstAltEmail(cert);
  return name.left(kMaxNameLength);
}

QString CertIssuerName(X509 *cert) {
  return cert ? SimpleDisplayName(X509_get_issuer_name(cert)).left(kMaxNameLength) : QString();
}

QDateTime CertValidFrom(X509 *cert) { return cert ? Asn1TimeToLocal(X509_get0_notBefore(cert)) : QDateTime(); }
QDateTime CertValidTo(X509 *cert) { return cert ? Asn1TimeToLocal(X509_get0_notAfter(cert)) : QDateTime(); }

bool CertIsSelfIssued(X509 *cert) {
  // Only names are compared, not signatures, so a certificate whose issuer name equals its subject
  // counts as self-issued whatever key signed it.
  return cert && X509_NAME_cmp(X509_get_subject_name(cert), X509_get_issuer_name(cert)) == 0;
}

// ---- the signing list ------------------------------------------------------

bool CertMaySign(X509 *cert) { return cert && KeyUsageAllowsSigning(cert) && !CertIsSelfIssued(cert); }

TCertList ListSigningCertificates(const QDateTime &now, bool includeExpired) {
  TCertList list;
  const auto offer = [&](const TCertHandle &cert) {
    X509 *x = cert.Cert();
    // Self-issued certificates are never offered, even with a usable key usage.
    if (!CertMaySign(x)) return;
    // Expired means a readable notAfter at or before now; a certificate not yet valid is never
    // offered, even with includeExpired.
    const bool expired = CertValidTo(x).isValid() && CertValidTo(x) <= now;
    if (!ValidAt(x, now) && !(includeExpired && expired)) return;
    const QString token = cert.Token() ? cert.Token()->TokenLabel : QString();
    list.append({CertSubjectName(x), CertIssuerName(x), CertValidTo(x), cert, token});
  };
  // A personal certificate without a key file is skipped, as nothing here can sign with it; token
  // certificates need no file.
  for (const TCertHandle &cert : PersonalStoreCertificates())
    if (!cert.KeyFile().isEmpty()) offer(cert);
  for (const TCertHandle &cert : TokenCertificates()) offer(cert);
  return list;
}

void FreeCertificateList(TCertList &list) {
  for (TCertInfo &info : list) info.Handle.Reset();
  list.clear();
}

QList<QPair<QString, QString>> CertificateDetails(const TCertHandle &cert) {
  X509 *x = cert.Cert();
  if (!x) return {};
  // Row i takes catalogue label kCertLabelFirstMsg + i, so this order must match the labels.
  const QString values[] = {NameOneLine(X509_get_subject_name(x)),
                            NameOneLine(X509_get_issuer_name(x)),
                            DateTimeDisplay(CertValidFrom(x)),
                            DateTimeDisplay(CertValidTo(x)),
                            SerialText(x),
                            KeyUsageText(x),
                            Fingerprint(x, EVP_sha1()),
                            Fingerprint(x, EVP_sha256())};
  QList<QPair<QString, QString>> rows;
  for (int i = 0; i < static_cast<int>(std::size(values)); ++i) rows.append({MsgText(kCertLabelFirstMsg + i), values[i]});
  return rows;
}

// ---- certificates of a CMS signature ------------------------------------------

TCertHandle CertificateFromCms(const QByteArray &cms) {
  TCms msg = CmsFromDer(cms);
  // Only the first signer is looked at; a message that fails to parse or has no signers gives an
  // empty handle.
  STACK_OF(CMS_SignerInfo) *signers = msg ? CMS_get0_SignerInfos(msg.get()) : nullptr;
  if (!signers || sk_CMS_SignerInfo_num(signers) < 1) {
    ERR_clear_error();
    return {};
  }
  CMS_SignerInfo *signer = sk_CMS_SignerInfo_value(signers, 0);
  // The stack holds its own references and is freed with TCertStack, while the returned handle
  // keeps a reference of its own.
  TCertStack certs(CMS_get1_certs(msg.get()));
  for (int i = 0; certs && i < sk_X509_num(certs.get()); ++i) {
    X509 *cert = sk_X509_value(certs.get(), i);
    // The signer's identifier is matched against each embedded certificate; without a match the
    // result is empty.
    if (CMS_SignerInfo_cert_cmp(signer, cert) == 0) return TCertHandle(cert);
  }
  ERR_clear_error();
  return {};
}

TSignerInfo SignerInfoFromCms(const QByteArray &cms) {
  TSignerInfo info;
  info.Handle = CertificateFromCms(cms);
  // Without a certificate the info keeps its default values beside the empty handle.
  if (X509 *x = info.Handle.Cert()) {
    info.Subject = CertSubjectName(x);
    info.Issuer = CertIssuerName(x);
    info.ValidFrom = CertValidFrom(x);
    info.ValidTo = CertValidTo(x);
    info.SelfSigned = CertIsSelfIssued(x);
  }
  return info;
}

// ---- issuer chain ---------------------------------------------------------

QList<TCertHandle> CollectIssuerChain(const TCertHandle &cert) {
  QList<TCertHandle> chain;
  if (!cert) return chain;
  chain.append(cert);
  const std::vector<TCertHandle> personal = PersonalStoreCertificates();
  const std::vector<TCertHandle> ca = CertificatesInFolder(CaStoreFolder());
  TSystemTrustStore system;
  TCertHandle current = cert;
  // The climb stops at a self-issued certificate, at the length limit, or when no issuer is found.
  // Example: leaf, intermediate in the CA folder, self-issued root in the system store gives a
  // chain of three.
  while (chain.size() < kMaxChainLength && !CertIsSelfIssued(current.Cert())) {
    const X509_NAME *issuer = X509_get_issuer_name(current.Cert());
    // Stores are searched in order personal, CA folder, system, so a personal certificate shadows
    // one of the same subject elsewhere.
    TCertHandle next = FindBySubject(personal, issuer);
    if (!next) next = FindBySubject(ca, issuer);
    if (!next) next = system.FindBySubject(issuer);
    if (!next) break;
    chain.append(next);
    current = next;
  }
  return chain;
}

void FreeCertificateChain(QList<TCertHandle> &chain) {
  for (TCertHandle &c : chain) c.Reset();
  chain.clear();
}

// ---- errors -------------------------------------------------------------------

void RaiseCertError(const QString &text) {
  // A pending cancel overrides whatever error occurred: the flag and the OpenSSL queue are both
  // cleared before ECertCancelled is thrown.
  if (tlsCancelled) {
    tlsCancelled = false;
    ERR_clear_error();
    throw ECertCancelled(QString::fromUtf8(kCancelledText));
  }
  // The most recent queued error is reported, its code shown as a signed number beside its text,
  // and the queue is cleared.
  const unsigned long code = ERR_peek_last_error();
  const QString message = ErrorText(code);
  ERR_clear_error();
  throw ECertError(Format(QStringLiteral("%s (chyba %d: %s)"),
                          {text, static_cast<int>(static_cast<unsigned>(code)), message}));
}
