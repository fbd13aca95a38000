/*
 * Sets up SoftHSM2 tokens for the signing tests. It finds the module and the two tools, writes a
 * configuration per token folder and points SOFTHSM2_CONF at it, initialises tokens, and stores
 * newly issued keys and certificates on them with pkcs11-tool. UseTokenFolder comes before
 * InitToken and PutOnToken, since the tools started afterwards see the configuration only through
 * that variable.
 */
#include "SoftHsm.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <openssl/pem.h>

#include <cstdlib>

namespace korvane::test::pki {

namespace {

QByteArray Pkcs8(EVP_PKEY *key) {
  korvane::ssl::TBio out(BIO_new(BIO_s_mem()));
  // A null cipher writes the key as unencrypted PKCS#8 DER, the form that is stored on the token.
  EXPECT_EQ(i2d_PKCS8PrivateKey_bio(out.get(), key, nullptr, nullptr, 0, nullptr, nullptr), 1);
  return korvane::ssl::BioBytes(out.get());
}

}  // namespace

// Returns the first of the two library paths that exists, or empty if neither does.
QString TSoftHsm::Module() {
  for (const char *path : {"/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so", "/usr/lib/softhsm/libsofthsm2.so"})
    if (QFileInfo::exists(QString::fromLatin1(path))) return QString::fromLatin1(path);
  return {};
}

// Names the first missing piece, library first, so a test can report what to install; empty when
// all are present.
QString TSoftHsm::Missing() {
  if (Module().isEmpty()) return QStringLiteral("libsofthsm2.so");
  for (const QString &tool : {QStringLiteral("softhsm2-util"), QStringLiteral("pkcs11-tool")})
    if (QStandardPaths::findExecutable(tool).isEmpty()) return tool;
  return {};
}

void TSoftHsm::UseTokenFolder(const QString &tokens, const QByteArray &refused) {
  ASSERT_TRUE(QDir().mkpath(tokens));
  QByteArray conf = "directories.tokendir = " + QFile::encodeName(tokens) + "\nobjectstore.backend = file\n";
  // SoftHSM2 skips the first name after the minus, hence CKM_MD5 in front.
  if (!refused.isEmpty()) conf += "slots.mechanisms = -CKM_MD5," + refused + "\n";
  // The counter gives each configuration its own file, so a file already in use is never
  // overwritten.
  const QString file = FDir + QStringLiteral("/softhsm2-%1.conf").arg(++FConfs);
  WriteAll(file, conf);
  // The last argument 1 replaces any value already set.
  setenv("SOFTHSM2_CONF", QFile::encodeName(file).constData(), 1);
}

void TSoftHsm::InitToken(const QString &label) {
  // --free uses the first slot that holds no token yet.
  Run(QStringLiteral("softhsm2-util"),
      {"--init-token", "--free", "--label", label, "--so-pin", "5678", "--pin", QString::fromLatin1(kPin)});
}

TIssued TSoftHsm::PutOnToken(const TIssued &issuer, const QString &name, TKeyKind kind, const QString &id,
                             const QString &label, bool alwaysAuthenticate) {
  TCertSpec spec;
  spec.CommonName = name;
  spec.Issuer = &issuer;
  spec.Key = kind;
  TIssued issued = MakeCert(spec);
  // The file names come from id, so each id gets its own pair of files in the folder.
  const QString key = FDir + QStringLiteral("/key-%1.der").arg(id);
  const QString cert = FDir + QStringLiteral("/cert-%1.der").arg(id);
  WriteAll(key, Pkcs8(issued.Key.get()));
  WriteAll(cert, Der(issued.Cert.get()));
  // Every call logs in with the user PIN to the token picked by its label.
  const QStringList login = {"--module", Module(), "--token-label", label,
                             "--login",  "--pin",  QString::fromLatin1(kPin)};
  QStringList keyArgs = login;
  keyArgs << "--write-object" << key << "--type" << "privkey" << "--id" << id;
  if (alwaysAuthenticate) keyArgs << "--always-auth";
  Run(QStringLiteral("pkcs11-tool"), keyArgs);
  QStringList certArgs = login;
  // The certificate shares the key's id, which pairs the two objects on the token.
  certArgs << "--write-object" << cert << "--type" << "cert" << "--id" << id;
  Run(QStringLiteral("pkcs11-tool"), certArgs);
  return issued;
}

void TSoftHsm::Run(const QString &tool, const QStringList &args) {
  const TRunResult result = RunProgram(tool, args);
  // A failing ASSERT ends only this helper, and its message carries the tool's output.
  ASSERT_EQ(result.ExitCode, 0) << tool.toStdString() << ": " << result.Output.constData();
}

}  // namespace korvane::test::pki
