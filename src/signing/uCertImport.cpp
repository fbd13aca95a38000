#include "uCertImport.h"

#include "uFormat.h"
#include "uOpenSsl.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <openssl/err.h>

using namespace korvane::ssl;

namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

[[noreturn]] void Fail(const QString &text, const QString &path) {
  ERR_clear_error();
  throw ECertError(Format(text, {QDir::toNativeSeparators(path)}));
}

// The key, its certificate and the other certificates of an opened file.
struct TContents {
  TPKey Key;
  TX509 Cert;
  TCertStack Others{sk_X509_new_null()};
};

// The passwords to try: what the user typed, and for an empty entry both
// forms of "no password" (none and the empty one).
std::vector<const char *> Candidates(const TSecret &password) {
  if (password.Size() > 0) return {password.Data()};
  return {"", nullptr};
}

int Length(const char *pass, const TSecret &password) { return pass && password.Size() > 0 ? password.Size() : 0; }

// The certificate the key belongs to, taken out of the other certificates
// when the file did not mark it.
void FindKeyCertificate(TContents &contents) {
  if (contents.Cert || !contents.Key) return;
  for (int i = 0; i < sk_X509_num(contents.Others.get()); ++i) {
    X509 *candidate = sk_X509_value(contents.Others.get(), i);
    if (X509_check_private_key(candidate, contents.Key.get())) {
      contents.Cert.reset(candidate);
      sk_X509_delete(contents.Others.get(), i);
      return;
    }
  }
  ERR_clear_error();
}

// Opens the file with the password; the status tells why not.
TCertImportStatus Open(PKCS12 *p12, const TSecret &password, TContents &contents, const char *&usedPass) {
  const bool hasMac = PKCS12_mac_present(p12);
  for (const char *pass : Candidates(password)) {
    if (hasMac && !PKCS12_verify_mac(p12, pass, Length(pass, password))) continue;
    EVP_PKEY *key = nullptr;
    X509 *cert = nullptr;
    STACK_OF(X509) *others = nullptr;
    if (!PKCS12_parse(p12, pass, &key, &cert, &others)) {
      // With a matching MAC the password was right: the content is unreadable.
      if (hasMac) {
        ERR_clear_error();
        return TCertImportStatus::NotPkcs12;
      }
      continue;
    }
    contents.Key.reset(key);
    contents.Cert.reset(cert);
    if (others) contents.Others.reset(others);
    usedPass = pass;
    FindKeyCertificate(contents);
    ERR_clear_error();
    return contents.Key && contents.Cert ? TCertImportStatus::Imported : TCertImportStatus::NoKey;
  }
  ERR_clear_error();
  return TCertImportStatus::WrongPassword;
}

// The store's file that already holds this certificate with its key.
QString StoreFileOf(X509 *cert) {
  for (const TCertHandle &stored : PersonalStoreCertificates())
    if (!stored.KeyFile().isEmpty() && X509_cmp(stored.Cert(), cert) == 0) return stored.KeyFile();
  return {};
}

// A free file name in the store after the imported file's own name.
QString StoreFileName(const QString &folder, const QString &sourcePath) {
  static const QRegularExpression unsafe(QStringLiteral("[^\\w .()+-]"));
  QString base = QFileInfo(sourcePath).completeBaseName().replace(unsafe, QStringLiteral("_")).trimmed();
  if (base.isEmpty() || base.startsWith(u'.')) base.prepend(QStringLiteral("certifikat"));
  QString name = folder + u'/' + base + QStringLiteral(".p12");
  for (int i = 2; QFileInfo::exists(name); ++i) name = folder + u'/' + base + QStringLiteral("-%1.p12").arg(i);
  return name;
}

QByteArray Encode(const TContents &contents, const char *pass, const QString &friendlyName) {
  const QByteArray alias = friendlyName.toUtf8();
  // Default key cipher (AES-256, PBES2) and MAC; certificates unencrypted.
  TPkcs12 p12(PKCS12_create(pass, alias.constData(), contents.Key.get(), contents.Cert.get(),
                            contents.Others.get(), 0, -1, 0, 0, 0));
  unsigned char *der = nullptr;
  const int length = p12 ? i2d_PKCS12(p12.get(), &der) : -1;
  if (length <= 0) return {};
  QByteArray bytes(reinterpret_cast<const char *>(der), length);
  OPENSSL_free(der);
  return bytes;
}

void WriteOwnerOnly(const QString &path, const QByteArray &bytes) {
  const QString folder = QFileInfo(path).absolutePath();
  if (!QDir().mkpath(folder) ||
      !QFile::setPermissions(folder, kOwnerOnly | QFileDevice::ExeOwner))
    Fail(QStringLiteral("Do složky %s nejde zapisovat."), folder);
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(kOwnerOnly) || file.write(bytes) != bytes.size() ||
      !file.commit())
    Fail(QStringLiteral("Certifikát se nepodařilo uložit do %s."), path);
}

QString FriendlyName(X509 *cert) {
  int length = 0;
  const unsigned char *alias = X509_alias_get0(cert, &length);
  if (alias && length > 0) return QString::fromUtf8(reinterpret_cast<const char *>(alias), length);
  return CertSubjectName(cert);
}

}  // namespace

TCertImport ImportPkcs12(const QString &path, const TSecret &password) {
  if (!QFileInfo(path).isFile() || !QFileInfo(path).isReadable())
    Fail(QStringLiteral("Soubor %s se nepodařilo přečíst."), path);
  TCertImport result;
  TPkcs12 p12 = ReadPkcs12(path);
  ERR_clear_error();
  if (!p12) return result;
  TContents contents;
  const char *pass = nullptr;
  result.Status = Open(p12.get(), password, contents, pass);
  if (result.Status != TCertImportStatus::Imported) return result;

  X509 *cert = contents.Cert.get();
  result.Subject = CertSubjectName(cert);
  if (!CertMaySign(cert)) {
    result.Status = TCertImportStatus::CannotSign;
    return result;
  }
  result.StoreFile = StoreFileOf(cert);
  if (!result.StoreFile.isEmpty()) {
    result.Status = TCertImportStatus::AlreadyInStore;
    return result;
  }
  const QByteArray bytes = Encode(contents, pass, FriendlyName(cert));
  if (bytes.isEmpty()) Fail(QStringLiteral("Certifikát ze souboru %s se nepodařilo převést."), path);
  result.StoreFile = StoreFileName(PersonalStoreFolder(), path);
  WriteOwnerOnly(result.StoreFile, bytes);
  return result;
}
