#pragma once

// Keys, certificates, PKCS#12 files and a time-stamp authority on 127.0.0.1,
// all made with OpenSSL for the signing tests.

#include "uOpenSsl.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>

#include <atomic>
#include <ctime>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace korvane::test::pki {

using korvane::ssl::TPKey;
using korvane::ssl::TX509;

enum class TKeyKind { Ec, Rsa };

TPKey NewKey(TKeyKind kind = TKeyKind::Ec);

// A certificate with its key.
struct TIssued {
  TX509 Cert;
  TPKey Key;
};

struct TCertSpec {
  QString CommonName = QStringLiteral("Jan Novák");
  const TIssued *Issuer = nullptr;  // null: self-signed
  std::time_t NotBefore = std::time(nullptr) - 3600;
  std::time_t NotAfter = std::time(nullptr) + 86400;
  QString KeyUsage = QStringLiteral("critical,digitalSignature,nonRepudiation");  // empty: none
  bool Ca = false;
  bool TimeStamping = false;
  TKeyKind Key = TKeyKind::Ec;
  QString OcspUrl = {};         // authority information access: OCSP responder
  QString CrlUrl = {};          // CRL distribution point
  QByteArray QcStatements = {}; // DER value of the qualified-statements extension
  EVP_PKEY *SignKey = nullptr;  // signs instead of the issuer's key (a forgery)
  uint64_t Serial = 0;       // 0: the next of a running counter
};

// The qualified-statements value: compliance, optionally the device and a
// type (0 none, 1 signature, 2 seal).
QByteArray QcDer(bool qscd, int type);

TIssued MakeCert(const TCertSpec &spec);
// A CA certificate signed by issuer (self-signed without one).
TIssued MakeCa(const QString &name, const TIssued *issuer = nullptr);
// A time-stamp authority's certificate (time-stamping purpose, signing key use).
TIssued MakeTsa(const TIssued &issuer, const QString &name);

struct TPkcs12Spec {
  const char *Password = "heslo";  // null: no password
  bool EncryptCerts = false;       // certificates readable only with the password
  bool WithKey = true;
  std::vector<X509 *> Extra;       // further certificates (issuers)
};
// A file without a password, one without the key, one with further certificates.
TPkcs12Spec Unprotected();
TPkcs12Spec CertificateOnly();
TPkcs12Spec WithCertificates(std::vector<X509 *> extra);
void WritePkcs12(const QString &path, const TIssued &owner, const TPkcs12Spec &spec = {});
void WritePem(const QString &path, const std::vector<X509 *> &certs);
QByteArray Der(X509 *cert);

// ---- a time-stamp authority ----------------------------------------------------

struct THttpRequest {
  QByteArray Path;
  QList<QPair<QByteArray, QByteArray>> Headers;  // names in lower case
  QByteArray Body;
  QByteArray Header(const QByteArray &name) const;
};

struct THttpReply {
  THttpReply(int status = 200, QByteArray body = {}, qint64 fillerBytes = 0, QByteArray location = {})
      : Status(status), Body(std::move(body)), FillerBytes(fillerBytes), Location(std::move(location)) {}
  int Status;
  QByteArray Body;
  // > 0: this many filler bytes follow the body, sent without a length until
  // the client goes away (a download that never ends).
  qint64 FillerBytes;
  QByteArray Location;  // sent as a Location header when not empty
};

// A TSA response (DER TimeStampResp) granting the request, signed by tsa.
// at: the token's time (0: now).
QByteArray GrantResponse(const TIssued &tsa, const QByteArray &request, std::time_t at = 0);

// A DER CRL of ca, current for a day, that lists the revoked certificates.
QByteArray CrlDer(const TIssued &ca, const std::vector<X509 *> &revoked);

// A DER OCSP response signed by ca that says cert is good or revoked.
QByteArray OcspResponseDer(const TIssued &ca, X509 *cert, bool revoked);

// `openssl ocsp` answering for ca from an index file that lists the given
// serial numbers as revoked (the others as valid), on a port of its choice;
// ended with the object.
class TOcspResponder {
public:
  TOcspResponder(const QString &dir, const TIssued &ca, const QList<QPair<uint64_t, bool>> &serials);
  ~TOcspResponder();
  QString Url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(FPort); }

private:
  QProcess FProcess;
  int FPort = 0;
};

// A small HTTP server on 127.0.0.1 that answers each request with the
// handler's reply, one connection at a time.
class TTestServer {
public:
  using THandler = std::function<THttpReply(const THttpRequest &)>;
  explicit TTestServer(THandler handler);
  ~TTestServer();
  QString Url(const QString &path = QStringLiteral("/tsa")) const;
  int Port() const { return FPort; }
  std::vector<THttpRequest> Requests() const;
  // The bytes of the last reply that the client took.
  qint64 SentBytes() const { return FSent; }

private:
  void Serve();
  void Answer(int client);

  THandler FHandler;
  int FListen = -1;
  int FPort = 0;
  std::atomic<bool> FStop{false};
  std::atomic<qint64> FSent{0};
  mutable std::mutex FLock;
  std::vector<THttpRequest> FRequests;
  std::thread FThread;
};

// Each test starts with an empty personal store and ca folder, a system trust
// store of its own (empty unless the test writes SystemCaFile()) and no
// password prompt.
class TSigningTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  // Writes a PKCS#12 file into the personal store and returns its path.
  QString AddToStore(const QString &fileName, const TIssued &owner, const TPkcs12Spec &spec = {});
  QString SystemCaFile() const { return FSystemFile; }

private:
  QString FSystemFile;
};

}  // namespace korvane::test::pki
