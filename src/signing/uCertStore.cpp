// The personal store: PKCS#12 files in <ConfigFolder>/certs, read without a
// password for the list and opened with the key's password for signing.

#include "uOpenSsl.h"

#include <QDir>
#include <QFile>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <algorithm>
#include <mutex>

using namespace korvane::ssl;

namespace {

std::mutex gPromptLock;
TKeyPasswordPrompt gPrompt;
TKeyPasswordPrompt gPinPrompt;

using TBagVisitor = std::function<void(const PKCS12_SAFEBAG *)>;

// Many exported PKCS#12 files encrypt their certificates with 40-bit RC2,
// which lives in OpenSSL's legacy provider.
// It stays loaded until the program ends and is never unloaded by us:
// OpenSSL's own exit clean-up releases it, and a static owner would run after
// that clean-up whenever the store was the process's first use of OpenSSL.
void LoadLegacyCiphers() {
  static std::once_flag once;
  std::call_once(once, [] {
    OSSL_PROVIDER_try_load(nullptr, "legacy", 1);
    ERR_clear_error();
  });
}

void VisitBags(const STACK_OF(PKCS12_SAFEBAG) *bags, const TBagVisitor &visit) {
  for (int i = 0; bags && i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
    const PKCS12_SAFEBAG *bag = sk_PKCS12_SAFEBAG_value(bags, i);
    if (PKCS12_SAFEBAG_get_nid(bag) == NID_safeContentsBag)
      VisitBags(PKCS12_SAFEBAG_get0_safes(bag), visit);
    else
      visit(bag);
  }
}

void FreeBags(STACK_OF(PKCS12_SAFEBAG) *bags) { sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free); }
void FreeSafes(STACK_OF(PKCS7) *safes) { sk_PKCS7_pop_free(safes, PKCS7_free); }

// Visits every bag the password opens; false when some part stayed closed.
bool VisitPkcs12(PKCS12 *p12, const char *pass, int passLen, const TBagVisitor &visit) {
  std::unique_ptr<STACK_OF(PKCS7), TFree<FreeSafes>> safes(PKCS12_unpack_authsafes(p12));
  if (!safes) return false;
  bool complete = true;
  for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
    PKCS7 *p7 = sk_PKCS7_value(safes.get(), i);
    std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), TFree<FreeBags>> bags;
    const int nid = OBJ_obj2nid(p7->type);
    if (nid == NID_pkcs7_data)
      bags.reset(PKCS12_unpack_p7data(p7));
    else if (nid == NID_pkcs7_encrypted)
      bags.reset(PKCS12_unpack_p7encdata(p7, pass, passLen));
    if (bags)
      VisitBags(bags.get(), visit);
    else
      complete = false;
  }
  return complete;
}

QByteArray LocalKeyId(const PKCS12_SAFEBAG *bag) {
  const ASN1_TYPE *id = PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID);
  if (!id || id->type != V_ASN1_OCTET_STRING) return {};
  const ASN1_OCTET_STRING *s = id->value.octet_string;
  return QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(s)), ASN1_STRING_length(s));
}

bool IsKeyBag(const PKCS12_SAFEBAG *bag) {
  const int nid = PKCS12_SAFEBAG_get_nid(bag);
  return nid == NID_keyBag || nid == NID_pkcs8ShroudedKeyBag;
}

// What one file shows without a password.
struct TStoreFile {
  struct TCert {
    TX509 Cert;
    QByteArray KeyId;
  };
  std::vector<TCert> Certs;
  std::vector<QByteArray> KeyIds;
  bool Complete = false;
};

TStoreFile ReadStoreFile(PKCS12 *p12, const char *pass) {
  TStoreFile file;
  file.Complete = VisitPkcs12(p12, pass, 0, [&file](const PKCS12_SAFEBAG *bag) {
    if (IsKeyBag(bag)) {
      file.KeyIds.push_back(LocalKeyId(bag));
    } else if (PKCS12_SAFEBAG_get_nid(bag) == NID_certBag &&
               PKCS12_SAFEBAG_get_bag_nid(bag) == NID_x509Certificate) {
      if (X509 *cert = PKCS12_SAFEBAG_get1_cert(bag)) file.Certs.push_back({TX509(cert), LocalKeyId(bag)});
    }
  });
  return file;
}

// The key's certificate is the one with the key's local key id; a file with
// one key and no ids holds the key of its first certificate.
bool HoldsKeyOf(const TStoreFile &file, size_t certIndex) {
  const QByteArray &id = file.Certs[certIndex].KeyId;
  if (!id.isEmpty()) return std::find(file.KeyIds.begin(), file.KeyIds.end(), id) != file.KeyIds.end();
  return certIndex == 0 && file.KeyIds.size() == 1 && file.KeyIds.front().isEmpty();
}

void AddStoreFile(const QString &path, std::vector<TCertHandle> &out) {
  TPkcs12 p12 = ReadPkcs12(path);
  if (!p12) return;
  // A file without a password is encrypted with no password or the empty one.
  TStoreFile file = ReadStoreFile(p12.get(), nullptr);
  if (!file.Complete) {
    TStoreFile withEmpty = ReadStoreFile(p12.get(), "");
    if (withEmpty.Complete) file = std::move(withEmpty);
  }
  for (size_t i = 0; i < file.Certs.size(); ++i)
    out.emplace_back(file.Certs[i].Cert.get(), HoldsKeyOf(file, i) ? path : QString());
}

// The key in the file that belongs to the certificate, opened with pass.
TPKey KeyFor(PKCS12 *p12, const char *pass, int passLen, X509 *cert) {
  TPKey found;
  VisitPkcs12(p12, pass, passLen, [&](const PKCS12_SAFEBAG *bag) {
    if (found || !IsKeyBag(bag)) return;
    TPKey key;
    if (PKCS12_SAFEBAG_get_nid(bag) == NID_pkcs8ShroudedKeyBag) {
      PKCS8_PRIV_KEY_INFO *p8 = PKCS12_decrypt_skey(bag, pass, passLen);
      if (p8) key.reset(EVP_PKCS82PKEY(p8));
      PKCS8_PRIV_KEY_INFO_free(p8);
    } else {
      key.reset(EVP_PKCS82PKEY(PKCS12_SAFEBAG_get0_p8inf(bag)));
    }
    if (key && X509_check_private_key(cert, key.get())) found = std::move(key);
  });
  return found;
}

enum class TTry { Opened, WrongPassword, Failed };

TTry TryPassword(PKCS12 *p12, const char *pass, int passLen, X509 *cert, TPKey &key) {
  // Without a MAC a wrong password shows only as a key that does not open.
  const bool hasMac = PKCS12_mac_present(p12);
  if (hasMac && !PKCS12_verify_mac(p12, pass, passLen)) return TTry::WrongPassword;
  key = KeyFor(p12, pass, passLen, cert);
  if (key) {
    ERR_clear_error();
    return TTry::Opened;
  }
  return hasMac ? TTry::Failed : TTry::WrongPassword;
}

bool AskPassword(const QString &keyName, bool again, TSecret &password) {
  TKeyPasswordPrompt prompt;
  {
    std::lock_guard lock(gPromptLock);
    prompt = gPrompt;
  }
  return prompt && prompt(keyName, again, password);
}

}  // namespace

void TSecret::Assign(const char *data, size_t size) {
  Clear();
  FBytes.assign(data, data + size);
  FBytes.push_back('\0');
}

void TSecret::Clear() {
  if (!FBytes.empty()) OPENSSL_cleanse(FBytes.data(), FBytes.size());
  FBytes.clear();
}

void SetKeyPasswordPrompt(TKeyPasswordPrompt prompt) {
  std::lock_guard lock(gPromptLock);
  gPrompt = std::move(prompt);
}

void SetTokenPinPrompt(TKeyPasswordPrompt prompt) {
  std::lock_guard lock(gPromptLock);
  gPinPrompt = std::move(prompt);
}

namespace korvane::ssl {

bool AskTokenPin(const QString &tokenLabel, bool again, TSecret &pin) {
  TKeyPasswordPrompt prompt;
  {
    std::lock_guard lock(gPromptLock);
    prompt = gPinPrompt ? gPinPrompt : gPrompt;
  }
  return prompt && prompt(tokenLabel, again, pin);
}

TPkcs12 ReadPkcs12(const QString &path) {
  LoadLegacyCiphers();
  TBio file(BIO_new_file(QFile::encodeName(path).constData(), "rb"));
  return TPkcs12(file ? d2i_PKCS12_bio(file.get(), nullptr) : nullptr);
}

TPkcs12Key OpenPkcs12(PKCS12 *p12, const QString &password) {
  const QByteArray pass = password.toUtf8();
  EVP_PKEY *key = nullptr;
  X509 *cert = nullptr;
  STACK_OF(X509) *extra = nullptr;
  TPkcs12Key opened;
  opened.Opened = PKCS12_parse(p12, pass.constData(), &key, &cert, &extra) == 1;
  opened.Key.reset(key);
  opened.Cert.reset(cert);
  sk_X509_pop_free(extra, X509_free);
  ERR_clear_error();
  return opened;
}

std::vector<TCertHandle> PersonalStoreCertificates() {
  std::vector<TCertHandle> certs;
  QDir folder(PersonalStoreFolder());
  folder.setNameFilters({QStringLiteral("*.p12"), QStringLiteral("*.pfx")});
  for (const QFileInfo &file : folder.entryInfoList(QDir::Files | QDir::Readable, QDir::Name))
    AddStoreFile(file.filePath(), certs);
  ERR_clear_error();
  return certs;
}

TPKey OpenSigningKey(const TCertHandle &cert) {
  if (cert.KeyFile().isEmpty()) {
    ERR_raise(ERR_LIB_EVP, EVP_R_NO_KEY_SET);
    return {};
  }
  TPkcs12 p12 = ReadPkcs12(cert.KeyFile());
  if (!p12) return {};
  TPKey key;
  // Keys stored without a password open without asking.
  for (const char *pass : {static_cast<const char *>(nullptr), ""}) {
    const TTry result = TryPassword(p12.get(), pass, 0, cert.Cert(), key);
    if (result != TTry::WrongPassword) return key;
  }
  ERR_clear_error();
  const QString keyName = CertSubjectName(cert.Cert());
  for (bool again = false;; again = true) {
    TSecret password;
    if (!AskPassword(keyName, again, password)) {
      SetCertCancelled();
      return {};
    }
    switch (TryPassword(p12.get(), password.Data(), password.Size(), cert.Cert(), key)) {
    case TTry::Opened: return key;
    case TTry::Failed: return {};
    case TTry::WrongPassword: ERR_clear_error(); break;
    }
  }
}

}  // namespace korvane::ssl
