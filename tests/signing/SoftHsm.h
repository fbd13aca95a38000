#pragma once

// SoftHSM2 tokens for the signing tests, made in a folder of the test's own
// with softhsm2-util and pkcs11-tool; SOFTHSM2_CONF points at it, and p11-kit
// loads SoftHSM2 as a configured module.

#include "TestPki.h"

#include <QByteArray>
#include <QString>

namespace korvane::test::pki {

class TSoftHsm {
public:
  static constexpr const char *kPin = "1234";

  // The module file; empty when SoftHSM2 is not installed.
  static QString Module();
  // What is missing for tokens to be made here; empty when nothing is.
  static QString Missing();

  explicit TSoftHsm(QString dir) : FDir(std::move(dir)) {}

  // Points SoftHSM2 at a token folder; refused names the mechanisms the
  // token then refuses (comma-separated CKM_ names).
  void UseTokenFolder(const QString &tokens, const QByteArray &refused = {});
  void InitToken(const QString &label);
  // A certificate signed by issuer whose key and certificate go onto the
  // token with the given CKA_ID (hex); alwaysAuthenticate makes the key ask
  // for the PIN at every signature.
  TIssued PutOnToken(const TIssued &issuer, const QString &name, TKeyKind kind, const QString &id,
                     const QString &label, bool alwaysAuthenticate = false);

private:
  void Run(const QString &tool, const QStringList &args);

  QString FDir;
  int FConfs = 0;
};

}  // namespace korvane::test::pki
