/*
 * Builds the test PKI with OpenSSL: keys and X.509 certificates from a TCertSpec, PKCS#12 and PEM
 * files, and DER time-stamp, OCSP and CRL answers signed by a given authority. TTestServer serves
 * loopback HTTP on its own thread, hands each parsed request to the handler and records it under
 * FLock, while FSent tracks how much of the last reply went out. TOcspResponder runs an `openssl
 * ocsp` child process from files it writes first. TSigningTest::SetUp points the trust store, the
 * SoftHSM2 configuration and the prompts at per-test state before each test body runs.
 */
#include "TestPki.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <openssl/ec.h>
#include <openssl/ocsp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korvane::test::pki {

using namespace korvane::ssl;

namespace {

// Takes an extra reference so the returned TPKey owns one of its own and the caller's reference
// stays alive; NewKey relies on this to hand out its single static RSA key.
TPKey Shared(EVP_PKEY *key) {
  EVP_PKEY_up_ref(key);
  return TPKey(key);
}

// An empty value adds nothing, which is how an empty TCertSpec field means no extension. A value
// the config syntax rejects fails the test, and the ASSERT returns before anything is added.
void AddExtension(X509 *cert, X509V3_CTX *ctx, int nid, const QString &value) {
  if (value.isEmpty()) return;
  X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value.toLatin1().constData());
  ASSERT_NE(ext, nullptr) << value.toStdString();
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

void SetName(X509_NAME *name, const QString &commonName) {
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>("Korvane Test"), -1,
                             -1, 0);
  const QByteArray cn = commonName.toUtf8();
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(cn.constData()), -1,
                             -1, 0);
}

}  // namespace

TPKey NewKey(TKeyKind kind) {
  if (kind == TKeyKind::Ec) return TPKey(EVP_EC_gen("P-256"));
  // RSA generation is slow; the tests share one key.
  static EVP_PKEY *rsa = EVP_RSA_gen(2048);
  // The static is initialized once and never released; each caller gets its own reference through
  // Shared.
  return Shared(rsa);
}

// Concatenates fixed DER statements and wraps them in a SEQUENCE whose length is one byte. With
// qscd and a type the body is 10 + 10 + 21 = 41 bytes, so the result is 43 bytes; with neither it
// is 10 + 2 = 12. A type of 0 leaves the last statement out.
QByteArray QcDer(bool qscd, int type) {
  QByteArray body = QByteArray::fromHex("3008060604008E460101");
  if (qscd) body += QByteArray::fromHex("3008060604008E460104");
  if (type) body += QByteArray::fromHex("3013060604008E4601063009060704008E460106") + char(type);
  return char(0x30) + QByteArray(1, char(body.size())) + body;
}

TIssued MakeCert(const TCertSpec &spec) {
  // One process-wide atomic counter, seeded from the start time times 1000, keeps generated
  // serials distinct across calls and threads.
  static std::atomic<uint64_t> serial{static_cast<uint64_t>(std::time(nullptr)) * 1000};
  TIssued out{TX509(X509_new()), NewKey(spec.Key)};
  X509 *x = out.Cert.get();
  X509_set_version(x, X509_VERSION_3);
  // An explicit Serial is used as is, so two specs with the same Serial share the number; 0 draws
  // the next counter value.
  ASN1_INTEGER_set_uint64(X509_get_serialNumber(x), spec.Serial ? spec.Serial : ++serial);
  ASN1_TIME_set(X509_getm_notBefore(x), spec.NotBefore);
  ASN1_TIME_set(X509_getm_notAfter(x), spec.NotAfter);
  SetName(X509_get_subject_name(x), spec.CommonName);
  // Without an issuer the certificate names itself as issuer, making it self-signed.
  X509_set_issuer_name(x, spec.Issuer ? X509_get_subject_name(spec.Issuer->Cert.get()) : X509_get_subject_name(x));
  X509_set_pubkey(x, out.Key.get());
  X509V3_CTX ctx;
  // The context's issuer is the issuer certificate or the certificate itself; "keyid:always" below
  // copies that issuer's subject key identifier, which every MakeCert result carries from "hash".
  X509V3_set_ctx(&ctx, spec.Issuer ? spec.Issuer->Cert.get() : x, x, nullptr, nullptr, 0);
  AddExtension(x, &ctx, NID_basic_constraints, spec.Ca ? QStringLiteral("critical,CA:TRUE") : QString());
  AddExtension(x, &ctx, NID_key_usage, spec.KeyUsage);
  AddExtension(x, &ctx, NID_ext_key_usage, spec.TimeStamping ? QStringLiteral("critical,timeStamping") : QString());
  AddExtension(x, &ctx, NID_subject_key_identifier, QStringLiteral("hash"));
  if (spec.Issuer) AddExtension(x, &ctx, NID_authority_key_identifier, QStringLiteral("keyid:always"));
  if (!spec.OcspUrl.isEmpty()) AddExtension(x, &ctx, NID_info_access, "OCSP;URI:" + spec.OcspUrl);
  if (!spec.CrlUrl.isEmpty()) AddExtension(x, &ctx, NID_crl_distribution_points, "URI:" + spec.CrlUrl);
  // The qualified statements are taken as ready DER and stored verbatim as a non-critical
  // extension value, bypassing the config syntax.
  if (!spec.QcStatements.isEmpty()) {
    std::unique_ptr<ASN1_OCTET_STRING, TFree<ASN1_OCTET_STRING_free>> value(ASN1_OCTET_STRING_new());
    ASN1_OCTET_STRING_set(value.get(), reinterpret_cast<const unsigned char *>(spec.QcStatements.constData()),
                          int(spec.QcStatements.size()));
    X509_EXTENSION *ext = X509_EXTENSION_create_by_NID(nullptr, NID_qcStatements, 0, value.get());
    X509_add_ext(x, ext, -1);
    X509_EXTENSION_free(ext);
  }
  // The signing key is SignKey if given, then the issuer's key, then the certificate's own key. A
  // signing failure is only an EXPECT, so the certificate is returned anyway.
  EVP_PKEY *signKey = spec.SignKey ? spec.SignKey : spec.Issuer ? spec.Issuer->Key.get() : out.Key.get();
  EXPECT_GT(X509_sign(x, signKey, EVP_sha256()), 0);
  return out;
}

TIssued MakeCa(const QString &name, const TIssued *issuer) {
  TCertSpec spec;
  spec.CommonName = name;
  spec.Issuer = issuer;
  spec.Ca = true;
  spec.KeyUsage = QStringLiteral("critical,keyCertSign,cRLSign");
  // Valid from a day ago to ten days ahead, outliving the default one-day leaf certificates.
  spec.NotBefore = std::time(nullptr) - 86400;
  spec.NotAfter = std::time(nullptr) + 10 * 86400;
  return MakeCert(spec);
}

TIssued MakeTsa(const TIssued &issuer, const QString &name) {
  TCertSpec spec;
  spec.CommonName = name;
  spec.Issuer = &issuer;
  spec.TimeStamping = true;
  spec.KeyUsage = QStringLiteral("critical,digitalSignature");
  // Authorities stamp for years with one certificate: tokens of the past
  // weeks must fall inside its validity.
  spec.NotBefore = std::time(nullptr) - 30 * 86400;
  // NotAfter stays the TCertSpec default, one day ahead.
  return MakeCert(spec);
}

TPkcs12Spec Unprotected() {
  TPkcs12Spec spec;
  spec.Password = nullptr;
  return spec;
}

TPkcs12Spec CertificateOnly() {
  TPkcs12Spec spec;
  spec.WithKey = false;
  return spec;
}

TPkcs12Spec WithCertificates(std::vector<X509 *> extra) {
  TPkcs12Spec spec;
  spec.Extra = std::move(extra);
  return spec;
}

void WritePkcs12(const QString &path, const TIssued &owner, const TPkcs12Spec &spec) {
  TCertStack extra(sk_X509_new_null());
  // Each extra certificate gains a reference so the stack holds one of its own.
  for (X509 *c : spec.Extra) {
    X509_up_ref(c);
    sk_X509_push(extra.get(), c);
  }
  // The friendly name is "test"; nid_cert -1 leaves the certificates unencrypted, 0 uses the
  // default encryption; the zero iteration counts and key type take library defaults.
  std::unique_ptr<PKCS12, TFree<PKCS12_free>> p12(
      PKCS12_create(spec.Password, "test", spec.WithKey ? owner.Key.get() : nullptr, owner.Cert.get(), extra.get(),
                    0, spec.EncryptCerts ? 0 : -1, 0, 0, 0));
  ASSERT_NE(p12, nullptr);
  unsigned char *der = nullptr;
  const int len = i2d_PKCS12(p12.get(), &der);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(reinterpret_cast<const char *>(der), len);
  OPENSSL_free(der);
}

// An empty list writes an empty file, which SetUp uses as a trust bundle with no CAs.
void WritePem(const QString &path, const std::vector<X509 *> &certs) {
  TBio out(BIO_new(BIO_s_mem()));
  for (X509 *c : certs) PEM_write_bio_X509(out.get(), c);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(BioBytes(out.get()));
}

QByteArray Der(X509 *cert) {
  unsigned char *der = nullptr;
  const int len = i2d_X509(cert, &der);
  QByteArray bytes(reinterpret_cast<const char *>(der), len);
  OPENSSL_free(der);
  return bytes;
}

namespace {

// data points at GrantResponse's at parameter, alive for the TS_RESP_create_response call;
// microseconds are always 0.
int FixedTime(TS_RESP_CTX *, void *data, long *sec, long *usec) {
  *sec = static_cast<long>(*static_cast<std::time_t *>(data));
  *usec = 0;
  return 1;
}

}  // namespace

QByteArray GrantResponse(const TIssued &tsa, const QByteArray &request, std::time_t at) {
  std::unique_ptr<TS_RESP_CTX, TFree<TS_RESP_CTX_free>> ctx(TS_RESP_CTX_new());
  // With at 0 no callback is set and the library uses the current time.
  if (at) TS_RESP_CTX_set_time_cb(ctx.get(), FixedTime, &at);
  TS_RESP_CTX_set_signer_cert(ctx.get(), tsa.Cert.get());
  TS_RESP_CTX_set_signer_key(ctx.get(), tsa.Key.get());
  TS_RESP_CTX_set_signer_digest(ctx.get(), EVP_sha256());
  // A fixed policy OID serves as the default policy for requests that name none.
  std::unique_ptr<ASN1_OBJECT, TFree<ASN1_OBJECT_free>> policy(OBJ_txt2obj("1.3.6.1.4.1.99999.1", 1));
  TS_RESP_CTX_set_def_policy(ctx.get(), policy.get());
  // SHA-256 is the only message-imprint algorithm accepted.
  TS_RESP_CTX_add_md(ctx.get(), EVP_sha256());
  TBio in = MemoryBio(request);
  std::unique_ptr<TS_RESP, TFree<TS_RESP_free>> resp(TS_RESP_create_response(ctx.get(), in.get()));
  // Empty bytes mean the library built no response at all.
  if (!resp) return {};
  unsigned char *der = nullptr;
  const int len = i2d_TS_RESP(resp.get(), &der);
  QByteArray bytes(reinterpret_cast<const char *>(der), len);
  OPENSSL_free(der);
  return bytes;
}

QByteArray OcspResponseDer(const TIssued &ca, X509 *cert, bool revoked) {
  std::unique_ptr<OCSP_BASICRESP, TFree<OCSP_BASICRESP_free>> basic(OCSP_BASICRESP_new());
  std::unique_ptr<OCSP_CERTID, TFree<OCSP_CERTID_free>> id(
      OCSP_cert_to_id(EVP_sha1(), cert, ca.Cert.get()));
  TAsn1Time now(X509_gmtime_adj(nullptr, 0)), next(X509_gmtime_adj(nullptr, 86400));
  // A revoked status carries the key-compromise reason and revocation time now; a good one passes
  // -1 and null. thisUpdate is now, nextUpdate a day later.
  OCSP_basic_add1_status(basic.get(), id.get(), revoked ? V_OCSP_CERTSTATUS_REVOKED : V_OCSP_CERTSTATUS_GOOD,
                         revoked ? OCSP_REVOKED_STATUS_KEYCOMPROMISE : -1, revoked ? now.get() : nullptr, now.get(),
                         next.get());
  // The CA signs the response itself, acting as its own responder.
  EXPECT_EQ(OCSP_basic_sign(basic.get(), ca.Cert.get(), ca.Key.get(), EVP_sha256(), nullptr, 0), 1);
  std::unique_ptr<OCSP_RESPONSE, TFree<OCSP_RESPONSE_free>> response(
      OCSP_response_create(OCSP_RESPONSE_STATUS_SUCCESSFUL, basic.get()));
  unsigned char *der = nullptr;
  const int len = i2d_OCSP_RESPONSE(response.get(), &der);
  QByteArray bytes(reinterpret_cast<const char *>(der), len);
  OPENSSL_free(der);
  return bytes;
}

// ---- HTTP server --------------------------------------------------------------------

QByteArray THttpRequest::Header(const QByteArray &name) const {
  // Stored names are lower case, so the name is lowered and the first match returned; a missing
  // header gives empty bytes.
  for (const auto &[key, value] : Headers)
    if (key == name.toLower()) return value;
  return {};
}

TTestServer::TTestServer(THandler handler) : FHandler(std::move(handler)) {
  // Binding to port 0 on loopback lets the kernel pick a free port, which getsockname writes back
  // into addr.
  FListen = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(FListen, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(FListen, 8) != 0 ||
      getsockname(FListen, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
    ADD_FAILURE() << "test server cannot listen";
  FPort = ntohs(addr.sin_port);
  FThread = std::thread([this] { Serve(); });
}

TTestServer::~TTestServer() {
  // Serve sees FStop within one 50 ms poll or after the connection it is answering; the socket
  // closes only after the join.
  FStop = true;
  FThread.join();
  close(FListen);
}

QString TTestServer::Url(const QString &path) const {
  return QStringLiteral("http://127.0.0.1:%1%2").arg(FPort).arg(path);
}

std::vector<THttpRequest> TTestServer::Requests() const {
  // A copy taken under the lock, since the server thread appends while tests read.
  std::lock_guard lock(FLock);
  return FRequests;
}

void TTestServer::Serve() {
  while (!FStop) {
    pollfd p{FListen, POLLIN, 0};
    // The poll timeout lets the loop recheck FStop instead of blocking in accept.
    if (poll(&p, 1, 50) <= 0) continue;
    const int client = accept(FListen, nullptr, nullptr);
    if (client < 0) continue;
    // The 5-second receive timeout makes recv fail on a silent client, so one stalled connection
    // cannot hold the only serving thread forever.
    timeval timeout{5, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    Answer(client);
    close(client);
  }
}

void TTestServer::Answer(int client) {
  QByteArray data;
  char buffer[4096];
  qsizetype headerEnd = -1;
  qsizetype contentLength = 0;
  // Reads until the blank line ending the headers, then Content-Length more bytes; without that
  // header the request ends at the blank line. Example: headers ending at index 100 with
  // Content-Length 5 need 100 + 4 + 5 = 109 bytes.
  while (headerEnd < 0 || data.size() < headerEnd + 4 + contentLength) {
    const ssize_t n = recv(client, buffer, sizeof buffer, 0);
    // A closed or timed-out connection drops the request unrecorded and unanswered.
    if (n <= 0) return;
    data.append(buffer, n);
    if (headerEnd < 0 && (headerEnd = data.indexOf("\r\n\r\n")) >= 0) {
      // The request line is skipped; "content-length:" is 15 characters, so mid(15) is the value.
      for (const QByteArray &line : data.left(headerEnd).split('\n').mid(1))
        if (line.toLower().startsWith("content-length:")) contentLength = line.mid(15).trimmed().toLongLong();
    }
  }
  THttpRequest request;
  const QList<QByteArray> lines = data.left(headerEnd).split('\n');
  // The second space-separated word of the request line, e.g. "/tsa" from "POST /tsa HTTP/1.1".
  request.Path = lines.value(0).split(' ').value(1);
  for (const QByteArray &line : lines.mid(1)) {
    const qsizetype colon = line.indexOf(':');
    // Lines with no colon, or starting with one, are ignored.
    if (colon > 0) request.Headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
  }
  request.Body = data.mid(headerEnd + 4, contentLength);
  {
    std::lock_guard lock(FLock);
    // Recorded before the handler runs, so the request counts even if the reply never goes out.
    FRequests.push_back(request);
  }
  const THttpReply reply = FHandler(request);
  // With filler there is no Content-Length, so the client can only read until the connection ends.
  const QByteArray length =
      reply.FillerBytes > 0 ? QByteArray() : "Content-Length: " + QByteArray::number(reply.Body.size()) + "\r\n";
  // The reason phrase and content type are fixed whatever the handler returns.
  const QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.Status) +
                          " X\r\nContent-Type: application/timestamp-reply\r\n" + length +
                          (reply.Location.isEmpty() ? QByteArray() : "Location: " + reply.Location + "\r\n") +
                          "Connection: close\r\n\r\n";
  const QByteArray all = head + reply.Body;
  // Reset first, so FSent stays 0 unless head and body go out in one complete write.
  FSent = 0;
  if (send(client, all.constData(), all.size(), MSG_NOSIGNAL) != all.size()) return;
  FSent = reply.Body.size();
  static const QByteArray filler(1 << 20, 'x');
  // Filler goes in whole 1 MiB chunks until FillerBytes have followed the body or the client stops
  // taking data, so more than FillerBytes may be sent.
  while (FSent < reply.FillerBytes + reply.Body.size()) {
    const ssize_t n = send(client, filler.constData(), filler.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    FSent += n;
  }
}

// ---- fixture ------------------------------------------------------------------------------

void TSigningTest::SetUp() {
  QDir(PersonalStoreFolder()).removeRecursively();
  ASSERT_TRUE(QDir().mkpath(CaStoreFolder()));
  const QString system = NewTempDir(QStringLiteral("system-trust"));
  FSystemFile = system + QStringLiteral("/ca-bundle.pem");
  WritePem(FSystemFile, {});
  // These variables replace OpenSSL's default verify locations, so the machine's CAs are not
  // trusted unless a test writes them into FSystemFile.
  setenv("SSL_CERT_FILE", QFile::encodeName(FSystemFile).constData(), 1);
  setenv("SSL_CERT_DIR", QFile::encodeName(system).constData(), 1);
  // SoftHSM2, when p11-kit loads it, sees an empty token folder of the test's own.
  const QString tokens = NewTempDir(QStringLiteral("tokens"));
  WriteAll(tokens + QStringLiteral("/softhsm2.conf"),
           "directories.tokendir = " + QFile::encodeName(tokens) + "\nobjectstore.backend = file\n");
  setenv("SOFTHSM2_CONF", QFile::encodeName(tokens + QStringLiteral("/softhsm2.conf")).constData(), 1);
  // The prompts are cleared here and again in TearDown, so one test's prompt never answers in the
  // next.
  SetKeyPasswordPrompt(nullptr);
  SetTokenPinPrompt(nullptr);
}

void TSigningTest::TearDown() {
  SetKeyPasswordPrompt(nullptr);
  SetTokenPinPrompt(nullptr);
}

QString TSigningTest::AddToStore(const QString &fileName, const TIssued &owner, const TPkcs12Spec &spec) {
  const QString path = PersonalStoreFolder() + '/' + fileName;
  WritePkcs12(path, owner, spec);
  return path;
}

TOcspResponder::TOcspResponder(const QString &dir, const TIssued &ca, const QList<QPair<uint64_t, bool>> &serials) {
  // openssl needs the CA certificate and key as files; the key is written unencrypted so no
  // passphrase is asked.
  WritePem(dir + "/ocsp-ca.pem", {ca.Cert.get()});
  TBio out(BIO_new(BIO_s_mem()));
  PEM_write_bio_PrivateKey(out.get(), ca.Key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  WriteAll(dir + "/ocsp-ca.key", BioBytes(out.get()));
  QByteArray index;
  // Each line follows the openssl ca index layout: status R or V, expiry, revocation date (empty
  // for V), serial in upper-case hex, file name, subject. Serial 255 valid gives a V line with FF
  // and subject /CN=xff.
  for (const auto &[serial, revoked] : serials)
    index += QByteArray(revoked ? "R" : "V") + "\t301231235959Z\t" + (revoked ? "240101000000Z" : "") + '\t' +
             QByteArray::number(qulonglong(serial), 16).toUpper() + "\tunknown\t/CN=x" +
             QByteArray::number(qulonglong(serial), 16) + '\n';  // valid entries need names of their own
  WriteAll(dir + "/index.txt", index);
  FProcess.setProcessChannelMode(QProcess::MergedChannels);
  // Port 0 lets openssl choose; -ignore_err keeps it serving after a bad request, and -ndays 1
  // puts the next update a day ahead.
  FProcess.start(QStringLiteral("openssl"),
                 {"ocsp", "-index", dir + "/index.txt", "-port", "0", "-rsigner", dir + "/ocsp-ca.pem", "-rkey",
                  dir + "/ocsp-ca.key", "-CA", dir + "/ocsp-ca.pem", "-ndays", "1", "-ignore_err"});
  QByteArray seen;
  const QRegularExpression accept(QStringLiteral("ACCEPT \\S*:(\\d+)"));
  // The port comes from the "ACCEPT host:port" line openssl prints; at most 50 waits of 200 ms,
  // about 10 seconds, ending at the first match or when output stops.
  for (int i = 0; i < 50 && FPort == 0 && FProcess.waitForReadyRead(200); ++i) {
    seen += FProcess.readAll();
    const QRegularExpressionMatch m = accept.match(QString::fromLatin1(seen));
    if (m.hasMatch()) FPort = m.captured(1).toInt();
  }
  EXPECT_GT(FPort, 0) << seen.constData();
}

TOcspResponder::~TOcspResponder() {
  // The child is killed, then waited for up to 5 seconds.
  FProcess.kill();
  FProcess.waitForFinished(5000);
}

QByteArray CrlDer(const TIssued &ca, const std::vector<X509 *> &revoked) {
  std::unique_ptr<X509_CRL, TFree<X509_CRL_free>> crl(X509_CRL_new());
  // Version value 1 means a v2 CRL.
  X509_CRL_set_version(crl.get(), 1);
  X509_CRL_set_issuer_name(crl.get(), X509_get_subject_name(ca.Cert.get()));
  // lastUpdate is a minute back so the CRL is current despite small clock differences.
  TAsn1Time last(X509_gmtime_adj(nullptr, -60)), next(X509_gmtime_adj(nullptr, 86400));
  X509_CRL_set1_lastUpdate(crl.get(), last.get());
  X509_CRL_set1_nextUpdate(crl.get(), next.get());
  for (X509 *c : revoked) {
    X509_REVOKED *entry = X509_REVOKED_new();
    X509_REVOKED_set_serialNumber(entry, X509_get_serialNumber(c));
    // Every revocation date equals lastUpdate; an empty list gives a CRL with no entries.
    X509_REVOKED_set_revocationDate(entry, last.get());
    X509_CRL_add0_revoked(crl.get(), entry);
  }
  // Entries arrive in list order and are sorted by serial before signing, so the signature covers
  // the final order.
  X509_CRL_sort(crl.get());
  EXPECT_GT(X509_CRL_sign(crl.get(), ca.Key.get(), EVP_sha256()), 0);
  unsigned char *der = nullptr;
  const int len = i2d_X509_CRL(crl.get(), &der);
  QByteArray bytes(reinterpret_cast<const char *>(der), len);
  OPENSSL_free(der);
  return bytes;
}

}  // namespace korvane::test::pki
