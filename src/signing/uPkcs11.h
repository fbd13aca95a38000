#pragma once

// Smart cards and tokens through PKCS#11: the modules that p11-kit has
// configured on the system, plus the module files named in the settings.
// Certificates on a token are offered for signing beside those of the
// personal store; the signature value is made on the token, so the key never
// leaves it. The token's PIN is asked through the PIN prompt (uCert.h),
// held in memory that is wiped after use, and every session is closed on
// every path.

#include "uCert.h"
#include "uMsgIds.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

// Catalogue messages of tokens: the PIN prompt's title and its two
// questions, and the mark of a token certificate in the sign window.
inline constexpr int kTokenTextsFirstMsg = msg::kSmartCardOrToken;
inline constexpr int kTokenPinTitleMsg = kTokenTextsFirstMsg;
inline constexpr int kTokenPinAskMsg = kTokenTextsFirstMsg + 1;
inline constexpr int kTokenPinAgainMsg = kTokenTextsFirstMsg + 2;
inline constexpr int kTokenCertMsg = kTokenTextsFirstMsg + 3;

// Every X.509 certificate on a token that has a private key with the same
// CKA_ID, each with its TTokenKeyRef. Where the token hides its keys until
// the PIN is given, every certificate with a CKA_ID counts (its key is looked
// for when signing). A module that fails to load or start is logged and
// skipped. Never raises.
std::vector<TCertHandle> TokenCertificates();

// How the token made a signature value.
enum class TTokenMechanism {
  tmRsaPkcs1,  // RSA PKCS #1 v1.5 with SHA-256
  tmRsaPss,    // RSA-PSS with SHA-256, MGF1 with SHA-256, 32-byte salt
  tmEcdsa,     // ECDSA over the SHA-256 digest
};
struct TTokenSignature {
  QByteArray Value;  // as it goes into a CMS (DER ECDSA-Sig-Value for ECDSA)
  TTokenMechanism Mechanism = TTokenMechanism::tmRsaPkcs1;
};

// Signs data (hashed with SHA-256) with the key of a token certificate,
// asking for the PIN when the token wants it. Raises ECertCancelled when the
// PIN prompt is cancelled and ECertError when the token is gone, the PIN is
// locked, the key is missing or refuses every mechanism.
TTokenSignature SignOnToken(const TCertHandle &cert, const QByteArray &data);

// While one lives, tokens that were logged into stay logged in on this
// thread, so that signing many files asks for the PIN once (a key that
// demands the PIN for every signature still asks each time). Its end logs
// out and closes every session.
class TTokenLoginScope {
public:
  TTokenLoginScope();
  ~TTokenLoginScope();
  TTokenLoginScope(const TTokenLoginScope &) = delete;
  TTokenLoginScope &operator=(const TTokenLoginScope &) = delete;

  struct TConnection;

private:
  friend class TTokenAccess;
  TTokenLoginScope *FOuter = nullptr;
  std::map<QString, std::shared_ptr<TConnection>> FConnections;
};
