// The RFC 3161 time-stamp client and the attachment of its token to a CMS
// signature.

#include "uFormat.h"
#include "uOpenSsl.h"
#include "uSettings.h"

#include <QCryptographicHash>

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/err.h>

#include <mutex>

using namespace korvane::ssl;

namespace {

constexpr long kTimeoutMs = 10000;
constexpr int kDigestLength = 32;

const QByteArray kRequestHead = QByteArray::fromHex("30390201013031300d060960864801650304020105000420");
const QByteArray kRequestTail = QByteArray::fromHex("0101ff");

[[noreturn]] void RaiseTsa(const char *text) { throw ETsaError(QString::fromUtf8(text)); }

[[noreturn]] void RaiseUnreadable() { RaiseTsa("Server časových razítek vrátil nečitelnou odpověď."); }

// Reads the element at pos and demands the tag.
bool ReadElement(const QByteArray &data, qsizetype pos, int wantedTag, qsizetype &start, qsizetype &length) {
  int tag = 0;
  return ReadDerHeader(data, pos, tag, start, length) && tag == wantedTag;
}

// ---- HTTP ---------------------------------------------------------------------

size_t AppendBody(char *data, size_t size, size_t count, void *target) {
  static_cast<QByteArray *>(target)->append(data, static_cast<qsizetype>(size * count));
  return size * count;
}

// Header lines that may carry credentials are wiped before they are freed.
struct TWipedHeaders {
  curl_slist *List = nullptr;
  ~TWipedHeaders() {
    for (curl_slist *item = List; item; item = item->next) OPENSSL_cleanse(item->data, strlen(item->data));
    curl_slist_free_all(List);
  }
  void Add(const QByteArray &line) { List = curl_slist_append(List, line.constData()); }
};

void AddBasicAuthorization(TWipedHeaders &headers, const TTsaAddress &address) {
  QByteArray credentials = address.User.toUtf8() + ':' + address.Password.toUtf8();
  QByteArray line = "Authorization: Basic " + credentials.toBase64();
  headers.Add(line);
  OPENSSL_cleanse(credentials.data(), credentials.size());
  OPENSSL_cleanse(line.data(), line.size());
}

// Posts the request; raises ETsaError unless the server answers 200.
QByteArray PostTimestampQuery(const TTsaAddress &address, const QByteArray &request) {
  // curl_global_init must run once per process before any handle is made and is not thread-safe
  // itself, so std::call_once guards it even when several requests start at the same time.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, TFree<curl_easy_cleanup>> curl(curl_easy_init());
  if (!curl) RaiseTsa("Server časových razítek neodpověděl.");
  TWipedHeaders headers;
  headers.Add("Content-Type: application/timestamp-query");
  if (!address.User.isEmpty()) AddBasicAuthorization(headers, address);
  const QByteArray url = address.Url.toUtf8();
  const QByteArray agent = QByteArray(kAppTitle) + '/' + kAppVersion;
  QByteArray body;
  CURL *c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.constData());
  // Only http and https are allowed, so an address naming any other scheme fails in
  // curl_easy_perform.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Without NOSIGNAL libcurl may use signals for its timeouts, which is not usable on the worker
  // threads this client may run on.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, agent.constData());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.List);
  // POSTFIELDS keeps only the pointer, so request must stay alive until curl_easy_perform returns;
  // the explicit size lets the binary body contain zero bytes.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.constData());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.size()));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, kTimeoutMs);
  // No byte for ten seconds ends the wait for the response.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // With a limit of 1 byte per second over 10 seconds, a transfer that stalls that long is
  // aborted.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kTimeoutMs / 1000);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, AppendBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  // Transport failures all get one message; an HTTP answer other than 200 is reported below with
  // its code.
  if (curl_easy_perform(c) != CURLE_OK) RaiseTsa("Server časových razítek neodpověděl.");
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200)
    throw ETsaError(Format(QString::fromUtf8("Server časových razítek požadavek odmítl (HTTP %d)."), {status}));
  return body;
}

// ---- token check ------------------------------------------------------------------

// The token's own signature (made by the certificate it carries) and its
// message imprint, which must be the SHA-256 digest of the data.
bool TokenMatches(const QByteArray &token, const QByteArray &digest) {
  // The CMS signature is checked with the certificate the token carries; CMS_NO_SIGNER_CERT_VERIFY
  // skips building a chain, so who the TSA is gets no check here.
  TCms signedToken = CmsFromDer(token);
  if (!signedToken ||
      CMS_verify(signedToken.get(), nullptr, nullptr, nullptr, nullptr, CMS_NO_SIGNER_CERT_VERIFY) != 1)
    return false;
  const auto *p = reinterpret_cast<const unsigned char *>(token.constData());
  // The same bytes are parsed again as PKCS7 because the TS verification API takes that type.
  TPkcs7 p7(d2i_PKCS7(nullptr, &p, token.size()));
  TTsVerify ctx(TS_VERIFY_CTX_new());
  if (!p7 || !ctx) return false;
  // The context takes ownership of the imprint and frees it, so it gets its own copy rather than a
  // pointer into digest.
  auto *imprint = static_cast<unsigned char *>(OPENSSL_memdup(digest.constData(), digest.size()));
  TS_VERIFY_CTX_set_imprint(ctx.get(), imprint, digest.size());
  // Only the version and the message imprint are compared; the token's signature was already
  // checked above.
  TS_VERIFY_CTX_set_flags(ctx.get(), TS_VFY_VERSION | TS_VFY_IMPRINT);
  return TS_RESP_verify_token(ctx.get(), p7.get()) == 1;
}

}  // namespace

// ---- addresses and messages -------------------------------------------------------

TTsaAddress SplitTsaCredentials(const QString &address) {
  const qsizetype slashes = address.indexOf(QStringLiteral("//"));
  if (slashes < 0) return {address, {}, {}};
  const qsizetype hostStart = slashes + 2;
  const qsizetype at = address.indexOf('@', hostStart);
  const qsizetype slash = address.indexOf('/', hostStart);
  // An '@' that comes after the first '/' of the path is not user information, so the address is
  // returned whole with no credentials.
  if (at < 0 || (slash >= 0 && slash < at)) return {address, {}, {}};
  const QString userPart = address.mid(hostStart, at - hostStart);
  const auto decode = [](const QString &s) { return QString::fromUtf8(QByteArray::fromPercentEncoding(s.toUtf8())); };
  TTsaAddress result{address.left(hostStart) + address.mid(at + 1), {}, {}};
  const qsizetype colon = userPart.indexOf(':');
  // Without a colon the whole user part is the user name and the password stays empty.
  result.User = decode(colon < 0 ? userPart : userPart.left(colon));
  if (colon >= 0) result.Password = decode(userPart.mid(colon + 1));
  return result;
}

QByteArray BuildTimestampRequest(const QByteArray &sha256Digest) {
  // The digest goes between fixed bytes, so the request is only well formed for a 32-byte digest,
  // which TimestampForDigest enforces.
  return kRequestHead + sha256Digest + kRequestTail;
}

bool ReadDerHeader(const QByteArray &data, qsizetype pos, int &tag, qsizetype &contentStart,
                   qsizetype &contentLength) {
  const qsizetype size = data.size();
  // At least a tag byte and a first length byte must lie inside the data.
  if (pos < 0 || pos + 1 >= size) return false;
  tag = static_cast<unsigned char>(data[pos]);
  const int first = static_cast<unsigned char>(data[pos + 1]);
  qsizetype start = pos + 2;
  qint64 length = first;
  // Long form: the low 7 bits count the length bytes. Example: 30 82 01 00 gives tag 0x30, count
  // 2, length 256 and content starting at pos + 4.
  if (first >= 0x80) {
    const int count = first & 0x7F;
    // A count of 0 (indefinite length) or above 4 is refused, as are length bytes that run past
    // the data.
    if (count < 1 || count > 4 || start + count > size) return false;
    length = 0;
    for (int i = 0; i < count; ++i) length = (length << 8) | static_cast<unsigned char>(data[start + i]);
    start += count;
    // A four-byte length is a signed 32-bit number.
    if (length > 0x7FFFFFFF) return false;
  }
  // The content must fit completely inside the data, so callers can index it without further
  // checks.
  if (start + length > size) return false;
  contentStart = start;
  contentLength = length;
  return true;
}

QByteArray ParseTimestampResponse(const QByteArray &body) {
  qsizetype start = 0, length = 0;
  // The response must be a SEQUENCE whose first child is the status SEQUENCE whose first child is
  // the INTEGER status.
  if (!ReadElement(body, 0, 0x30, start, length)) RaiseUnreadable();
  qsizetype infoStart = 0, infoLength = 0;
  if (!ReadElement(body, start, 0x30, infoStart, infoLength)) RaiseUnreadable();
  qsizetype statusStart = 0, statusLength = 0;
  if (!ReadElement(body, infoStart, 0x02, statusStart, statusLength) || statusLength <= 0) RaiseUnreadable();
  // Only the first byte of the status INTEGER is read; RFC 3161 statuses 0 (granted) and 1
  // (granted with modifications) pass.
  const int status = static_cast<unsigned char>(body[statusStart]);
  if (status > 1)
    throw ETsaError(Format(QString::fromUtf8("Server časových razítek razítko odmítl (stav %d)."), {status}));
  // The token is the element right after the status info; it is absent when the server refused.
  const qsizetype tokenPos = infoStart + infoLength;
  qsizetype tokenStart = 0, tokenLength = 0;
  if (!ReadElement(body, tokenPos, 0x30, tokenStart, tokenLength))
    RaiseTsa("Odpověď serveru neobsahuje časové razítko.");
  // The token is returned with its own header. Example: tokenPos 10 and header 30 82 0F A0 give
  // tokenStart 14, length 4000, so 4004 bytes.
  return body.mid(tokenPos, tokenStart - tokenPos + tokenLength);
}

// ---- the client ---------------------------------------------------------------------

namespace {

// The token for a SHA-256 digest, checked against it.
QByteArray TimestampForDigest(const QByteArray &digest, const QString &tsaAddress) {
  const TTsaAddress address = SplitTsaCredentials(tsaAddress);
  // A digest of any length other than the 32 bytes of SHA-256 would make a malformed request.
  if (digest.size() != kDigestLength) RaiseTsa("Otisk podpisu má nečekanou délku.");
  const QByteArray token = ParseTimestampResponse(PostTimestampQuery(address, BuildTimestampRequest(digest)));
  const bool valid = TokenMatches(token, digest);
  // Verification can leave entries on the OpenSSL error queue even when it succeeds, so the queue
  // is emptied before later OpenSSL calls read it.
  ERR_clear_error();
  if (!valid) RaiseTsa("Časové razítko ze serveru neplatí.");
  return token;
}

}  // namespace

QByteArray RequestTimestamp(const QByteArray &data, const QString &tsaAddress) {
  return TimestampForDigest(QCryptographicHash::hash(data, QCryptographicHash::Sha256), tsaAddress);
}

QByteArray RequestDocumentTimestamp(const QByteArray &part1, const QByteArray &part2, const QString &tsaAddress) {
  // Both parts are hashed as one stream, which equals the hash of their concatenation without
  // copying them together.
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(part1);
  hash.addData(part2);
  return TimestampForDigest(hash.result(), tsaAddress);
}

QByteArray AddTimestampToCms(const QByteArray &cms, const QString &tsaAddress) {
  TCms msg = CmsFromDer(cms);
  if (!msg) RaiseCertError(QString::fromUtf8("Podpis se nepodařilo přečíst."));
  if (OBJ_obj2nid(CMS_get0_type(msg.get())) != NID_pkcs7_signed) {
    ERR_raise(ERR_LIB_CMS, CMS_R_CONTENT_TYPE_NOT_SIGNED_DATA);
    RaiseCertError(QString::fromUtf8("Podpis se nepodařilo otevřít."));
  }
  STACK_OF(CMS_SignerInfo) *signers = CMS_get0_SignerInfos(msg.get());
  // Only the first signer receives the token.
  CMS_SignerInfo *signer = sk_CMS_SignerInfo_num(signers) > 0 ? sk_CMS_SignerInfo_value(signers, 0) : nullptr;
  const ASN1_OCTET_STRING *value = signer ? CMS_SignerInfo_get0_signature(signer) : nullptr;
  if (!value) {
    ERR_raise(ERR_LIB_CMS, CMS_R_NO_SIGNERS);
    RaiseCertError(QString::fromUtf8("Podpisovou hodnotu se nepodařilo přečíst."));
  }
  // The timestamp covers the content bytes of the signature value, not the whole SignerInfo.
  const QByteArray signature(reinterpret_cast<const char *>(ASN1_STRING_get0_data(value)), ASN1_STRING_length(value));

  const QByteArray token = RequestTimestamp(signature, tsaAddress);

  // The token's DER bytes become the value of the timeStampToken attribute, encoded as a SEQUENCE.
  std::unique_ptr<X509_ATTRIBUTE, TFree<X509_ATTRIBUTE_free>> attribute(X509_ATTRIBUTE_create_by_NID(
      nullptr, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE, token.constData(), static_cast<int>(token.size())));
  if (!attribute) RaiseCertError(QString::fromUtf8("Časové razítko se nepodařilo zakódovat."));
  // The attribute is unsigned, so adding it leaves the signed digest and the existing signature
  // valid; add1 keeps its own copy, so ours is freed by the unique_ptr.
  if (!CMS_unsigned_add1_attr(signer, attribute.get()))
    RaiseCertError(QString::fromUtf8("Časové razítko se nepodařilo připojit k podpisu."));
  const QByteArray result = CmsToDer(msg.get());
  if (result.isEmpty()) RaiseCertError(QString::fromUtf8("Podpis s časovým razítkem se nepodařilo sestavit."));
  return result;
}
