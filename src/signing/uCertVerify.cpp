// Checks of existing signatures: the signature value, the chain to a trust
// anchor, the qualified-certificate statements and the signature time stamp.

#include "uOpenSsl.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <cstring>
#include <ctime>

using namespace korvane::ssl;

namespace {

// Byte prefixes that ParseQcStatements and ReadQcTypes compare with StartsAt at a fixed position.
// A match needs these exact encoded bytes at that spot, so an element encoded any other way is not
// recognised.
const QByteArray kQcCompliance = QByteArray::fromHex("060604008E460101");
const QByteArray kQcSscd = QByteArray::fromHex("060604008E460104");
const QByteArray kQcType = QByteArray::fromHex("060604008E460106");
const QByteArray kQcTypeSign = QByteArray::fromHex("060704008E46010601");
const QByteArray kQcTypeSeal = QByteArray::fromHex("060704008E46010602");
constexpr int kSequence = 0x30;

// Succeeds only when a header parses at pos and its tag is kSequence. start and length then bound
// the contents, and start + length is where the next sibling element begins.
bool ReadSequence(const QByteArray &data, qsizetype pos, qsizetype &start, qsizetype &length) {
  int tag = 0;
  return ReadDerHeader(data, pos, tag, start, length) && tag == kSequence;
}

// False when pos is negative or the prefix would run past the end, so callers can probe any
// position without a separate bounds check.
bool StartsAt(const QByteArray &data, qsizetype pos, const QByteArray &prefix) {
  return pos >= 0 && pos + prefix.size() <= data.size() &&
         std::equal(prefix.begin(), prefix.end(), data.begin() + pos);
}

// Walks each element of the SEQUENCE at pos and sets the matching flag for each element that
// begins with the sign or seal prefix. A malformed header ends the walk, and flags already set are
// kept.
void ReadQcTypes(const QByteArray &data, qsizetype pos, TQcInfo &info) {
  qsizetype start = 0, length = 0;
  if (!ReadSequence(data, pos, start, length)) return;
  // Each step jumps to s + l, the end of the current element, so nested contents are never
  // entered.
  for (qsizetype at = start; at < start + length;) {
    int tag = 0;
    qsizetype s = 0, l = 0;
    if (!ReadDerHeader(data, at, tag, s, l)) return;
    if (StartsAt(data, at, kQcTypeSign)) info.IsSignature = true;
    if (StartsAt(data, at, kQcTypeSeal)) info.IsSeal = true;
    at = s + l;
  }
}

// A null or unconvertible time yields an invalid QDateTime, which FindSignatureTimestamp rejects
// through isValid. The fields are read as UTC and then shifted to local time. tm_year counts from
// 1900 and tm_mon from 0, hence the +1900 and +1.
QDateTime Asn1ToLocal(const ASN1_TIME *t) {
  std::tm tm{};
  if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return {};
  const QDateTime utc(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday), QTime(tm.tm_hour, tm.tm_min, tm.tm_sec),
                      Qt::UTC);
  return utc.toLocalTime();
}

// The raw bytes of signer's signature, empty when there is none. A signature time stamp must carry
// the digest of exactly these bytes.
QByteArray SignatureValue(CMS_SignerInfo *signer) {
  const ASN1_OCTET_STRING *value = CMS_SignerInfo_get0_signature(signer);
  return value ? QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(value)), ASN1_STRING_length(value))
               : QByteArray();
}

// Null for a null message, a missing signer list or an empty one. Every check in this file looks
// only at signer 0.
CMS_SignerInfo *FirstSigner(CMS_ContentInfo *cms) {
  STACK_OF(CMS_SignerInfo) *signers = cms ? CMS_get0_SignerInfos(cms) : nullptr;
  return signers && sk_CMS_SignerInfo_num(signers) > 0 ? sk_CMS_SignerInfo_value(signers, 0) : nullptr;
}

// Empty when the message carries no certificates, because CMS_get1_certs then returns null and the
// loop guard stops at once.
QList<TCertHandle> CertsOf(CMS_ContentInfo *cms) {
  QList<TCertHandle> out;
  TCertStack certs(CMS_get1_certs(cms));
  for (int i = 0; certs && i < sk_X509_num(certs.get()); ++i) out.append(TCertHandle(sk_X509_value(certs.get(), i)));
  return out;
}

// The token's signer certificate when the token's signature verifies and its
// imprint is the digest of data; null otherwise. candidates receives the
// token's certificates followed by outerCerts.
TCertHandle VerifiedTokenSigner(const QByteArray &token, const QByteArray &data, const QList<TCertHandle> &outerCerts,
                                QDateTime &time, QList<TCertHandle> &candidates) {
  TCms signedToken = CmsFromDer(token);
  CMS_SignerInfo *signer = FirstSigner(signedToken.get());
  // Without a signer, candidates is left untouched and the result is empty.
  if (!signer) return {};
  // The token's own certificates come first, so the matching loop below prefers them over
  // certificates of the outer signature.
  candidates = CertsOf(signedToken.get()) + outerCerts;
  TCertStack extra = CertStackOf(outerCerts);
  // CMS_NO_SIGNER_CERT_VERIFY limits this to the token's signature over its content. Whether the
  // authority's chain is trusted is decided later by TrustAt in FindSignatureTimestamp.
  if (CMS_verify(signedToken.get(), extra.get(), nullptr, nullptr, nullptr, CMS_NO_SIGNER_CERT_VERIFY) != 1) return {};
  const auto *p = reinterpret_cast<const unsigned char *>(token.constData());
  // The same bytes are parsed again as PKCS7 because the time-stamp verifier takes that type.
  TPkcs7 p7(d2i_PKCS7(nullptr, &p, token.size()));
  TTsVerify ctx(TS_VERIFY_CTX_new());
  TBio dataBio(BIO_new_mem_buf(data.constData(), static_cast<int>(data.size())));
  if (!p7 || !ctx || !dataBio) return {};
  TS_VERIFY_CTX_set_data(ctx.get(), dataBio.release());  // the context owns it now
  // TS_VFY_DATA makes OpenSSL hash data, here the outer signature value, and compare it with the
  // token's message imprint. A token stamped over other bytes fails at the next step.
  TS_VERIFY_CTX_set_flags(ctx.get(), TS_VFY_VERSION | TS_VFY_DATA);
  if (TS_RESP_verify_token(ctx.get(), p7.get()) != 1) return {};
  std::unique_ptr<TS_TST_INFO, TFree<TS_TST_INFO_free>> info(PKCS7_to_TS_TST_INFO(p7.get()));
  if (!info) return {};
  // The generation time from the token's TSTInfo, converted to local time.
  time = Asn1ToLocal(TS_TST_INFO_get_time(info.get()));
  // The signer identifier of the token is matched against each candidate in order, and the first
  // match is returned.
  for (const TCertHandle &c : candidates)
    if (CMS_SignerInfo_cert_cmp(signer, c.Cert()) == 0) return c;
  return {};
}

// An unset or empty variable both fall back. decodeName turns the 8-bit value into a path.
QString EnvOr(const char *name, const char *fallback) {
  const char *value = std::getenv(name);
  return QFile::decodeName(value && *value ? value : fallback);
}

// The system trust store is OpenSSL's default bundle file and certificate
// folder (SSL_CERT_FILE and SSL_CERT_DIR override them). The folder is
// looked up by subject only when needed; the bundle would cost a parse of
// every certificate on each check, so it is read once per version of the file.
QString SystemFolder() { return EnvOr(X509_get_default_cert_dir_env(), X509_get_default_cert_dir()); }

// The cache is keyed on path, modification time and size, so any change to one of them reloads the
// bundle. readSize starts at -1 so the first call always loads, even for a missing file, whose
// size reads 0.
std::vector<TCertHandle> SystemBundle() {
  static std::mutex lock;
  static QString readPath;
  static QDateTime readModified;
  static qint64 readSize = -1;
  static std::vector<TCertHandle> certs;
  const QFileInfo file(EnvOr(X509_get_default_cert_file_env(), X509_get_default_cert_file()));
  // The static state is shared by all threads; the lock covers both the comparison and the reload.
  std::lock_guard guard(lock);
  if (file.filePath() != readPath || file.lastModified() != readModified || file.size() != readSize) {
    certs = file.isFile() ? CertificatesInFile(file.filePath()) : std::vector<TCertHandle>();
    readPath = file.filePath();
    readModified = file.lastModified();
    readSize = file.size();
  }
  // A copy is returned, so callers iterate it outside the lock.
  return certs;
}

}  // namespace

namespace korvane::ssl {

// Copies from Parts[Part] at Pos and moves to the next part when one is used up. With parts of 10
// and 5 bytes, a read of 12 takes all 10, then 2 more, leaving Part 1 and Pos 2. The next read
// returns the last 3, and after that reads return 0. An empty part is stepped over, because n is 0
// and Pos already equals its size.
static int ReadRanges(BIO *bio, char *out, int size) {
  auto *r = static_cast<TTwoRanges *>(BIO_get_data(bio));
  int done = 0;
  while (done < size && r->Part < 2) {
    const QByteArray &part = *r->Parts[r->Part];
    const qsizetype n = std::min<qsizetype>(size - done, part.size() - r->Pos);
    std::memcpy(out + done, part.constData() + r->Pos, size_t(n));
    done += int(n);
    r->Pos += n;
    if (r->Pos == part.size()) ++r->Part, r->Pos = 0;
  }
  return done;
}

// EOF is reported once both parts are used up; flush always succeeds; every other command answers
// 0.
static long RangesControl(BIO *bio, int cmd, long, void *) {
  if (cmd == BIO_CTRL_EOF) return static_cast<TTwoRanges *>(BIO_get_data(bio))->Part >= 2;
  return cmd == BIO_CTRL_FLUSH ? 1 : 0;
}

// The method is made once through a function-local static and kept for the life of the process.
// The create callback marks each BIO initialised so that reads are allowed.
static BIO_METHOD *TwoRangesMethod() {
  static BIO_METHOD *method = [] {
    BIO_METHOD *m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "two ranges");
    BIO_meth_set_read(m, ReadRanges);
    BIO_meth_set_ctrl(m, RangesControl);
    BIO_meth_set_create(m, [](BIO *bio) {
      BIO_set_init(bio, 1);
      return 1;
    });
    return m;
  }();
  return method;
}

// The BIO keeps a pointer to ranges, not a copy, so ranges must outlive it. Reading moves the
// cursor in ranges, so each pass over the data needs fresh ranges.
TBio TwoRangesBio(TTwoRanges &ranges) {
  TBio bio(BIO_new(TwoRangesMethod()));
  if (bio) BIO_set_data(bio.get(), &ranges);
  return bio;
}

// Each pushed certificate gets its own reference, so freeing the stack cannot free the caller's
// certificates. If a push fails, that extra reference is dropped again. Null handles are skipped.
TCertStack CertStackOf(const QList<TCertHandle> &certs) {
  TCertStack stack(sk_X509_new_null());
  for (const TCertHandle &c : certs)
    if (stack && c && X509_up_ref(c.Cert()) && !sk_X509_push(stack.get(), c.Cert())) X509_free(c.Cert());
  return stack;
}

// Null when the bytes are not a DER certificate.
TX509 X509FromDer(const QByteArray &der) {
  const auto *p = reinterpret_cast<const unsigned char *>(der.constData());
  return TX509(d2i_X509(nullptr, &p, der.size()));
}

// Trust comes from the system bundle, the system folder, the self-issued certificates of
// CaStoreFolder and the given anchors. The folder's other certificates are appended to
// intermediates, to be used as untrusted links only.
TStore AnchorStore(const QList<QByteArray> &anchors, QList<TCertHandle> &intermediates) {
  TStore store(X509_STORE_new());
  if (!store) return store;
  for (const TCertHandle &c : SystemBundle()) X509_STORE_add_cert(store.get(), c.Cert());
  X509_STORE_load_path(store.get(), QFile::encodeName(SystemFolder()).constData());
  for (const TCertHandle &c : CertificatesInFolder(CaStoreFolder())) {
    // A certificate that issued itself counts as a root; anything else from the folder can only
    // link a chain.
    if (X509_check_issued(c.Cert(), c.Cert()) == X509_V_OK)
      X509_STORE_add_cert(store.get(), c.Cert());
    else
      intermediates.append(c);
  }
  for (const QByteArray &der : anchors)
    if (TX509 cert = X509FromDer(der)) X509_STORE_add_cert(store.get(), cert.get());
  // PARTIAL_CHAIN lets any store certificate end a chain, even one that is not self-signed.
  // NO_CHECK_TIME ignores validity periods, so the result does not depend on the current time.
  X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_NO_CHECK_TIME);
  ERR_clear_error();
  return store;
}

}  // namespace korvane::ssl

// ---- qualified statements -------------------------------------------------------

TQcInfo ParseQcStatements(const QByteArray &value) {
  // With an outer SEQUENCE that does not parse, every flag is left at its default.
  TQcInfo info;
  qsizetype start = 0, length = 0;
  if (!ReadSequence(value, 0, start, length)) return info;
  // Each statement is a SEQUENCE whose contents begin with its identifier, so the prefixes are
  // compared at s, the start of those contents.
  for (qsizetype at = start; at < start + length;) {
    int tag = 0;
    qsizetype s = 0, l = 0;
    if (!ReadDerHeader(value, at, tag, s, l)) break;
    if (tag == kSequence) {
      if (StartsAt(value, s, kQcCompliance)) info.Compliant = true;
      if (StartsAt(value, s, kQcSscd)) info.Qscd = true;
      // The list of types follows the identifier, at s + kQcType.size().
      if (StartsAt(value, s, kQcType)) ReadQcTypes(value, s + kQcType.size(), info);
    }
    at = s + l;
  }
  // A compliant certificate that names neither type is treated as a signature certificate.
  if (info.Compliant && !info.IsSignature && !info.IsSeal) info.IsSignature = true;
  return info;
}

TQcInfo QualifiedStatements(X509 *cert) {
  // Only the first qcStatements extension is read; a null certificate or a missing or empty
  // extension gives default flags.
  const int index = cert ? X509_get_ext_by_NID(cert, NID_qcStatements, -1) : -1;
  const ASN1_OCTET_STRING *data = index >= 0 ? X509_EXTENSION_get_data(X509_get_ext(cert, index)) : nullptr;
  if (!data || ASN1_STRING_length(data) <= 0) return {};
  return ParseQcStatements(
      QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(data)), ASN1_STRING_length(data)));
}

// ---- chains -------------------------------------------------------------------------

QList<TCertHandle> TrustedChain(X509 *cert, const QList<QByteArray> &anchors, const QList<TCertHandle> &extra) {
  QList<TCertHandle> chain;
  if (!cert) return chain;
  // extra and the intermediates from the CA folder are offered only as untrusted links, never as
  // anchors.
  QList<TCertHandle> intermediates = extra;
  TStore store = AnchorStore(anchors, intermediates);
  TCertStack untrusted = CertStackOf(intermediates);
  std::unique_ptr<X509_STORE_CTX, TFree<X509_STORE_CTX_free>> ctx(X509_STORE_CTX_new());
  if (store && ctx && X509_STORE_CTX_init(ctx.get(), store.get(), cert, untrusted.get()) == 1 &&
      X509_verify_cert(ctx.get()) == 1) {
    // On success the chain built by OpenSSL runs from cert up to the certificate that ended it. An
    // empty result means a null cert or no trusted chain.
    STACK_OF(X509) *built = X509_STORE_CTX_get0_chain(ctx.get());
    for (int i = 0; i < sk_X509_num(built); ++i) chain.append(TCertHandle(sk_X509_value(built, i)));
  }
  ERR_clear_error();
  return chain;
}

bool CertChainTrusted(X509 *cert, const QList<QByteArray> &anchors, const QList<TCertHandle> &extra) {
  // The whole chain is built only to test that one exists.
  return !TrustedChain(cert, anchors, extra).isEmpty();
}

// ---- signature values -------------------------------------------------------------

QList<TCertHandle> CmsCertificates(const QByteArray &cms) {
  TCms msg = CmsFromDer(cms);
  // Empty when the bytes do not parse; parse errors are cleared from the queue.
  QList<TCertHandle> certs = msg ? CertsOf(msg.get()) : QList<TCertHandle>();
  ERR_clear_error();
  return certs;
}

bool VerifyDetachedSignature(const QByteArray &cms, const QByteArray &part1, const QByteArray &part2) {
  TCms msg = CmsFromDer(cms);
  if (!msg || !FirstSigner(msg.get())) {
    ERR_clear_error();
    return false;
  }
  // The two parts are read as one stream in order, the same bytes that were hashed at signing.
  TTwoRanges ranges{{&part1, &part2}};
  TBio bio = TwoRangesBio(ranges);
  if (!bio) return false;
  // No store is given, and CMS_NO_SIGNER_CERT_VERIFY limits the check to the signature itself,
  // using the signer certificate found in the message. CMS_BINARY keeps line endings from being
  // translated.
  const bool ok = CMS_verify(msg.get(), nullptr, nullptr, bio.get(), nullptr,
                             CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) == 1;
  ERR_clear_error();
  return ok;
}

QByteArray VerifiedCmsContent(const QByteArray &cms) {
  TCms msg = CmsFromDer(cms);
  TBio out(BIO_new(BIO_s_mem()));
  QByteArray content;
  // The encapsulated content is returned only when the signature verifies. On failure the result
  // is empty, just as it is for empty content.
  if (msg && out && FirstSigner(msg.get()) &&
      CMS_verify(msg.get(), nullptr, nullptr, nullptr, out.get(), CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) == 1)
    content = BioBytes(out.get());
  ERR_clear_error();
  return content;
}

// ---- time stamps --------------------------------------------------------------------

TTimestampInfo FindSignatureTimestamp(const QByteArray &cms, const QList<QByteArray> &tsaAnchors) {
  TTimestampInfo result;
  TCms msg = CmsFromDer(cms);
  CMS_SignerInfo *signer = FirstSigner(msg.get());
  if (!signer) {
    ERR_clear_error();
    return result;
  }
  // A token of this signature must carry the digest of these bytes.
  const QByteArray signature = SignatureValue(signer);
  const QList<TCertHandle> outerCerts = CertsOf(msg.get());
  // The first time-stamp attribute that verifies, carries a valid time and fits the time-stamp
  // authority role wins, and later ones are not checked.
  for (int at = CMS_unsigned_get_attr_by_NID(signer, NID_id_smime_aa_timeStampToken, -1); at >= 0;
       at = CMS_unsigned_get_attr_by_NID(signer, NID_id_smime_aa_timeStampToken, at)) {
    X509_ATTRIBUTE *attribute = CMS_unsigned_get_attr(signer, at);
    // Only the first value of each attribute is read, and it must be a SEQUENCE.
    ASN1_TYPE *value = X509_ATTRIBUTE_count(attribute) > 0 ? X509_ATTRIBUTE_get0_type(attribute, 0) : nullptr;
    if (!value || value->type != V_ASN1_SEQUENCE) continue;
    const QByteArray token(reinterpret_cast<const char *>(ASN1_STRING_get0_data(value->value.sequence)),
                           ASN1_STRING_length(value->value.sequence));
    QDateTime time;
    QList<TCertHandle> certs;
    const TCertHandle tsa = VerifiedTokenSigner(token, signature, outerCerts, time, certs);
    if (!tsa || !time.isValid() || !KeyUsageFits(tsa.Cert(), TCertRole::TimeStampAuthority)) continue;
    // Found and Time are set even when the authority is not trusted. Qualified also needs a
    // trusted chain that ends at an anchor from the trusted list.
    result.Found = true;
    result.Time = time;
    const TTrustVerdict trust = TrustAt(tsa.Cert(), tsaAnchors, certs, time, TCertRole::TimeStampAuthority);
    result.Qualified = trust.Trusted && trust.Anchor == taTrustedList;
    break;
  }
  ERR_clear_error();
  return result;
}

// The same attribute walk without any verification: every SEQUENCE token in attribute order, and
// empty without a signer.
QList<QByteArray> SignatureTimestampTokens(const QByteArray &cms) {
  QList<QByteArray> tokens;
  TCms msg = CmsFromDer(cms);
  CMS_SignerInfo *signer = FirstSigner(msg.get());
  for (int at = signer ? CMS_unsigned_get_attr_by_NID(signer, NID_id_smime_aa_timeStampToken, -1) : -1; at >= 0;
       at = CMS_unsigned_get_attr_by_NID(signer, NID_id_smime_aa_timeStampToken, at)) {
    X509_ATTRIBUTE *attribute = CMS_unsigned_get_attr(signer, at);
    ASN1_TYPE *value = X509_ATTRIBUTE_count(attribute) > 0 ? X509_ATTRIBUTE_get0_type(attribute, 0) : nullptr;
    if (value && value->type == V_ASN1_SEQUENCE)
      tokens << QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(value->value.sequence)),
                           ASN1_STRING_length(value->value.sequence));
  }
  ERR_clear_error();
  return tokens;
}
