// Smart cards and tokens through the PKCS#11 modules p11-kit loads.

#include "uPkcs11.h"

#include "uLog.h"
#include "uOpenSsl.h"
#include "uSettings.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <p11-kit/p11-kit.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

using namespace korvane::ssl;

namespace {

// Messages for the user. ThrowTokenError and the signing steps choose among them by outcome.
const char *const kRemovedText = "Karta nebo token s certifikátem není připojený. Připojte ho a zkuste to znovu.";
const char *const kLockedText = "PIN karty nebo tokenu je zablokovaný. Odblokujte ho nástrojem vydavatele.";
const char *const kNoKeyText = "Soukromý klíč k certifikátu se na kartě nebo tokenu nenašel.";
const char *const kRefusedText =
    "Klíč na kartě nebo tokenu odmítl podepsat (umí se jen RSA PKCS #1, RSA-PSS a ECDSA s SHA-256).";
const char *const kCancelledText = "Podepisování bylo zrušeno.";
const char *const kSignFailedText = "Podepisování na kartě nebo tokenu selhalo.";
const char *const kLoginFailedText = "Přihlášení ke kartě nebo tokenu selhalo.";

QString Text(const char *text) { return QString::fromUtf8(text); }

// The return code in uppercase hex without a prefix; for example 0xA0 gives "A0", and the caller
// writes the "0x".
QString Hex(CK_RV rv) { return QString::number(static_cast<qulonglong>(rv), 16).toUpper(); }

// Codes that mean the token or its session is gone. All of them lead to the not-connected message
// instead of a raw code.
bool MeansRemoved(CK_RV rv) {
  switch (rv) {
  case CKR_DEVICE_REMOVED:
  case CKR_TOKEN_NOT_PRESENT:
  case CKR_TOKEN_NOT_RECOGNIZED:
  case CKR_SESSION_HANDLE_INVALID:
  case CKR_SESSION_CLOSED:
  case CKR_SLOT_ID_INVALID:
    return true;
  default:
    return false;
  }
}

// The key does not sign this way.
bool MeansRefused(CK_RV rv) {
  // These codes make SignWith move on to its next candidate mechanism instead of failing.
  switch (rv) {
  case CKR_MECHANISM_INVALID:
  case CKR_MECHANISM_PARAM_INVALID:
  case CKR_KEY_FUNCTION_NOT_PERMITTED:
  case CKR_KEY_TYPE_INCONSISTENT:
  case CKR_KEY_SIZE_RANGE:
    return true;
  default:
    return false;
  }
}

[[noreturn]] void ThrowTokenError(const char *text, CK_RV rv) {
  // Precedence: cancellation first, then removal, then a locked PIN. Any other code gets the given
  // text with the code in hex.
  if (rv == CKR_FUNCTION_CANCELED) throw ECertCancelled(Text(kCancelledText));
  if (MeansRemoved(rv)) throw ECertError(Text(kRemovedText));
  if (rv == CKR_PIN_LOCKED) throw ECertError(Text(kLockedText));
  throw ECertError(QStringLiteral("%1 (chyba PKCS#11 0x%2)").arg(Text(text), Hex(rv)));
}

void Check(CK_RV rv, const char *text) {
  if (rv != CKR_OK) ThrowTokenError(text, rv);
}

// A text field of the token information: UTF-8 padded with blanks.
QString Padded(const CK_UTF8CHAR *bytes, size_t size) {
  // Trimming removes the blank padding of fixed-size fields; a label padded with blanks to the
  // field's full size comes back as just its text.
  return QString::fromUtf8(reinterpret_cast<const char *>(bytes), static_cast<qsizetype>(size)).trimmed();
}

// Takes ownership of a heap string returned by p11-kit and frees it; null gives an empty string.
QString OwnedText(char *text) {
  QString result = text ? QString::fromLocal8Bit(text) : QString();
  std::free(text);
  return result;
}

// Resolves links, so the same module reached by two paths compares equal. A path that does not
// resolve is kept as given.
QString CanonicalFile(const QString &path) {
  const QString canonical = QFileInfo(path).canonicalFilePath();
  return canonical.isEmpty() ? path : canonical;
}

// One module started through p11-kit; finished and released when it goes.
class TModule {
public:
  TModule(CK_FUNCTION_LIST *functions, QString file) : FFunctions(functions), FFile(std::move(file)) {}
  // Finalises before releasing. Each TModule holds one module that was successfully initialised.
  ~TModule() {
    p11_kit_module_finalize(FFunctions);
    p11_kit_module_release(FFunctions);
  }
  // Not copyable, so finalise and release run once per module.
  TModule(const TModule &) = delete;
  TModule &operator=(const TModule &) = delete;

  CK_FUNCTION_LIST *F() const { return FFunctions; }
  const QString &File() const { return FFile; }

private:
  CK_FUNCTION_LIST *FFunctions;
  QString FFile;
};

// The modules p11-kit has configured and those the settings name, each
// started once (a module named twice is started once).
class TModuleSet {
public:
  TModuleSet() {
    // The returned array ends with a null entry.
    if (CK_FUNCTION_LIST **configured = p11_kit_modules_load(nullptr, 0)) {
      for (CK_FUNCTION_LIST **m = configured; *m; ++m) Start(*m, OwnedText(p11_kit_module_get_name(*m)));
      std::free(configured);  // the modules are owned one by one now
    }
    for (const QString &path : Pkcs11ModulesFromSettings()) {
      // A module from the settings is skipped when the same canonical file is already started.
      if (Find(path)) continue;
      CK_FUNCTION_LIST *loaded = p11_kit_module_load(QFile::encodeName(path).constData(), 0);
      if (loaded)
        Start(loaded, path);
      else
        LogFmt(QStringLiteral("PODPIS: modul PKCS#11 %s se nepodarilo nacist"), {path});
    }
  }

  const std::vector<std::unique_ptr<TModule>> &Modules() const { return FModules; }

  const TModule *Find(const QString &file) const {
    const QString wanted = CanonicalFile(file);
    for (const auto &m : FModules)
      if (m->File() == wanted) return m.get();
    return nullptr;
  }

private:
  void Start(CK_FUNCTION_LIST *functions, const QString &name) {
    const QString file = CanonicalFile(OwnedText(p11_kit_module_get_filename(functions)));
    // The module is initialised before the duplicate check. A duplicate is then finalised and
    // released; a failed one is only released.
    const CK_RV rv = p11_kit_module_initialize(functions);
    if (rv != CKR_OK) {
      LogFmt(QStringLiteral("PODPIS: modul PKCS#11 %s se nepodarilo spustit (chyba 0x%s)"), {name, Hex(rv)});
      p11_kit_module_release(functions);
      return;
    }
    if (Find(file)) {  // configured in p11-kit and named in the settings as well
      p11_kit_module_finalize(functions);
      p11_kit_module_release(functions);
      return;
    }
    // Stored under its canonical file, or under the name when p11-kit reports no file, so Find can
    // match it later.
    FModules.push_back(std::make_unique<TModule>(functions, file.isEmpty() ? name : file));
  }

  std::vector<std::unique_ptr<TModule>> FModules;
};

class TSession {
public:
  TSession(CK_FUNCTION_LIST *f, CK_SLOT_ID slot) : FF(f) {
    // A read-only serial session, since no read-write flag is passed. An opening failure throws
    // through Check, so no object exists to close.
    Check(f->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &FHandle), kLoginFailedText);
    FOpen = true;
  }
  ~TSession() {
    if (FOpen) FF->C_CloseSession(FHandle);
  }
  TSession(const TSession &) = delete;
  TSession &operator=(const TSession &) = delete;

  CK_SESSION_HANDLE Handle() const { return FHandle; }

private:
  CK_FUNCTION_LIST *FF;
  CK_SESSION_HANDLE FHandle = 0;
  bool FOpen = false;
};

std::vector<CK_SLOT_ID> SlotsWithToken(CK_FUNCTION_LIST *f) {
  CK_ULONG count = 0;
  // Two calls: the first asks for the count, the second fills the list and may lower the count.
  // Any failure, or no token at all, gives an empty list.
  if (f->C_GetSlotList(CK_TRUE, nullptr, &count) != CKR_OK || count == 0) return {};
  std::vector<CK_SLOT_ID> ids(count);
  if (f->C_GetSlotList(CK_TRUE, ids.data(), &count) != CKR_OK) return {};
  ids.resize(count);
  return ids;
}

std::vector<CK_OBJECT_HANDLE> FindObjects(CK_FUNCTION_LIST *f, CK_SESSION_HANDLE s, CK_ATTRIBUTE *tmpl,
                                          CK_ULONG count) {
  std::vector<CK_OBJECT_HANDLE> found;
  // If the search cannot start, nothing is found and there is nothing to finalise.
  if (f->C_FindObjectsInit(s, tmpl, count) != CKR_OK) return found;
  CK_OBJECT_HANDLE batch[32];
  CK_ULONG n = 0;
  while (f->C_FindObjects(s, batch, 32, &n) == CKR_OK && n > 0) found.insert(found.end(), batch, batch + n);
  f->C_FindObjectsFinal(s);
  return found;
}

QByteArray Attribute(CK_FUNCTION_LIST *f, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) {
  CK_ATTRIBUTE a{type, nullptr, 0};
  // Two calls: size first, then the value. Both an unavailable attribute and a failure give an
  // empty array, which callers cannot tell from an empty value.
  if (f->C_GetAttributeValue(s, object, &a, 1) != CKR_OK || a.ulValueLen == CK_UNAVAILABLE_INFORMATION) return {};
  QByteArray value(static_cast<qsizetype>(a.ulValueLen), '\0');
  a.pValue = value.data();
  if (f->C_GetAttributeValue(s, object, &a, 1) != CKR_OK) return {};
  value.truncate(static_cast<qsizetype>(a.ulValueLen));
  return value;
}

template <typename T>
std::optional<T> ScalarAttribute(CK_FUNCTION_LIST *f, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE object,
                                 CK_ATTRIBUTE_TYPE type) {
  T value{};
  CK_ATTRIBUTE a{type, &value, sizeof value};
  // A fixed-size attribute. A failure, or a length different from sizeof(T), gives nullopt.
  if (f->C_GetAttributeValue(s, object, &a, 1) != CKR_OK || a.ulValueLen != sizeof value) return std::nullopt;
  return value;
}

std::vector<CK_OBJECT_HANDLE> ObjectsOfClass(CK_FUNCTION_LIST *f, CK_SESSION_HANDLE s, CK_OBJECT_CLASS cls,
                                             const QByteArray *id = nullptr) {
  // With id given, the template also matches CKA_ID; without it only the class entry is searched.
  QByteArray idBytes = id ? *id : QByteArray();
  CK_ATTRIBUTE tmpl[] = {{CKA_CLASS, &cls, sizeof cls},
                         {CKA_ID, idBytes.data(), static_cast<CK_ULONG>(idBytes.size())}};
  return FindObjects(f, s, tmpl, id ? 2 : 1);
}

// The ids of the keys the token shows (before the PIN, many show none).
std::vector<QByteArray> VisibleKeyIds(CK_FUNCTION_LIST *f, CK_SESSION_HANDLE s) {
  std::vector<QByteArray> ids;
  // Public keys are searched as well, because private keys are often hidden until login.
  for (CK_OBJECT_CLASS cls : {CKO_PRIVATE_KEY, CKO_PUBLIC_KEY})
    for (CK_OBJECT_HANDLE key : ObjectsOfClass(f, s, cls)) ids.push_back(Attribute(f, s, key, CKA_ID));
  return ids;
}

void AddTokenCertificates(const TModule &module, CK_SLOT_ID slot, std::vector<TCertHandle> &out) {
  CK_FUNCTION_LIST *f = module.F();
  CK_TOKEN_INFO info{};
  if (f->C_GetTokenInfo(slot, &info) != CKR_OK) return;
  // The session closes when this function returns, including when it throws.
  const TSession session(f, slot);
  const CK_SESSION_HANDLE s = session.Handle();
  const std::vector<QByteArray> keyIds = VisibleKeyIds(f, s);
  // If the token needs a login and shows no key before it, ids cannot be matched, so every
  // certificate with an id is listed.
  const bool keysHidden = keyIds.empty() && (info.flags & CKF_LOGIN_REQUIRED);
  const QString label = Padded(info.label, sizeof info.label);
  const QString serial = Padded(info.serialNumber, sizeof info.serialNumber);
  for (CK_OBJECT_HANDLE object : ObjectsOfClass(f, s, CKO_CERTIFICATE)) {
    const QByteArray id = Attribute(f, s, object, CKA_ID);
    // A certificate without an id, or whose id matches no visible key, is skipped unless the keys
    // are hidden.
    if (id.isEmpty() || (!keysHidden && std::find(keyIds.begin(), keyIds.end(), id) == keyIds.end())) continue;
    const TX509 cert = X509FromDer(Attribute(f, s, object, CKA_VALUE));
    if (!cert) continue;
    // The reference keeps module file, label, serial and key id, so signing can find the same
    // token again through a fresh module set.
    out.emplace_back(cert.get(), std::make_shared<const TTokenKeyRef>(TTokenKeyRef{module.File(), label, serial, id}));
  }
}

// ---- signing ------------------------------------------------------------------

QString ScopeKey(const TTokenKeyRef &ref) { return ref.Module + '\n' + ref.TokenLabel + '\n' + ref.TokenSerial; }

// The innermost login scope of this thread. Scopes nest through FOuter.
thread_local TTokenLoginScope *tlsScope = nullptr;

}  // namespace

// An open session on the token of a key, with the modules that serve it.
struct TTokenLoginScope::TConnection {
  // Each connection owns its own module set, and F points into it. Members are destroyed in
  // reverse order, so Session closes before Modules finalises.
  std::unique_ptr<TModuleSet> Modules;
  CK_FUNCTION_LIST *F = nullptr;
  CK_SLOT_ID Slot = 0;
  QString Label;
  std::unique_ptr<TSession> Session;

  CK_SESSION_HANDLE S() const { return Session->Handle(); }

  ~TConnection() {
    // Logs out before the members go: the session closes afterwards and the modules are finalised
    // last.
    if (Session) F->C_Logout(Session->Handle());
  }
};

using TConnection = TTokenLoginScope::TConnection;

// Connections to tokens: kept by the thread's login scope, or one per use.
class TTokenAccess {
public:
  static std::shared_ptr<TConnection> Acquire(const TTokenKeyRef &ref) {
    // Without a scope, each use gets a fresh connection that ends when the last shared_ptr goes.
    // Inside a scope a kept connection is reused while its session still answers C_GetSessionInfo;
    // otherwise it is dropped and replaced.
    if (!tlsScope) return Connect(ref);
    auto &kept = tlsScope->FConnections;
    const auto it = kept.find(ScopeKey(ref));
    CK_SESSION_INFO info{};
    if (it != kept.end() && it->second->F->C_GetSessionInfo(it->second->S(), &info) == CKR_OK) return it->second;
    if (it != kept.end()) kept.erase(it);
    auto connection = Connect(ref);
    kept[ScopeKey(ref)] = connection;
    return connection;
  }

  static void Discard(const TTokenKeyRef &ref) {
    // Dropping the kept connection logs it out once no other holder remains.
    if (tlsScope) tlsScope->FConnections.erase(ScopeKey(ref));
  }

private:
  static std::shared_ptr<TConnection> Connect(const TTokenKeyRef &ref) {
    auto c = std::make_shared<TConnection>();
    // Every connect loads and starts all modules anew. A missing module or token both end in the
    // not-connected message.
    c->Modules = std::make_unique<TModuleSet>();
    const TModule *module = c->Modules->Find(ref.Module);
    if (!module) throw ECertError(Text(kRemovedText));
    c->F = module->F();
    for (CK_SLOT_ID slot : SlotsWithToken(c->F)) {
      CK_TOKEN_INFO info{};
      // The first slot whose trimmed label and serial both match is used.
      if (c->F->C_GetTokenInfo(slot, &info) != CKR_OK || Padded(info.label, sizeof info.label) != ref.TokenLabel ||
          Padded(info.serialNumber, sizeof info.serialNumber) != ref.TokenSerial)
        continue;
      c->Slot = slot;
      c->Label = ref.TokenLabel;
      c->Session = std::make_unique<TSession>(c->F, slot);
      return c;
    }
    throw ECertError(Text(kRemovedText));
  }
};

namespace {

CK_TOKEN_INFO TokenInfo(const TConnection &c) {
  CK_TOKEN_INFO info{};
  Check(c.F->C_GetTokenInfo(c.Slot, &info), kLoginFailedText);
  return info;
}

bool LoggedIn(const TConnection &c) {
  CK_SESSION_INFO info{};
  Check(c.F->C_GetSessionInfo(c.S(), &info), kLoginFailedText);
  // Only the user-functions states count as logged in; a public session does not.
  return info.state == CKS_RO_USER_FUNCTIONS || info.state == CKS_RW_USER_FUNCTIONS;
}

// Logs in as who. A PIN already in pin (typed for this signature) is tried
// first; a wrong one asks again. pin keeps the accepted PIN.
void LogIn(const TConnection &c, CK_USER_TYPE who, TSecret &pin, bool havePin) {
  const CK_TOKEN_INFO info = TokenInfo(c);
  // A locked PIN is reported before any attempt.
  if (info.flags & CKF_USER_PIN_LOCKED) throw ECertError(Text(kLockedText));
  if (info.flags & CKF_PROTECTED_AUTHENTICATION_PATH) {  // the reader's own keypad
    // With a keypad no PIN is passed. Already logged in counts as success.
    const CK_RV rv = c.F->C_Login(c.S(), who, nullptr, 0);
    if (rv != CKR_USER_ALREADY_LOGGED_IN) Check(rv, kLoginFailedText);
    return;
  }
  // The first round uses pin when havePin is set and otherwise asks. Later rounds pass again =
  // true so the prompt can say the last PIN was wrong. Only the wrong-PIN codes loop; a cancelled
  // prompt throws ECertCancelled.
  for (bool again = false;; again = true) {
    if (!havePin && !AskTokenPin(c.Label, again, pin)) throw ECertCancelled(Text(kCancelledText));
    auto *bytes = reinterpret_cast<CK_UTF8CHAR *>(const_cast<char *>(pin.Data()));
    const CK_RV rv = c.F->C_Login(c.S(), who, bytes, static_cast<CK_ULONG>(pin.Size()));
    if (rv == CKR_OK || rv == CKR_USER_ALREADY_LOGGED_IN) return;
    // The rejected PIN is wiped at once.
    pin.Clear();
    havePin = false;
    if (rv != CKR_PIN_INCORRECT && rv != CKR_PIN_INVALID && rv != CKR_PIN_LEN_RANGE)
      ThrowTokenError(kLoginFailedText, rv);
  }
}

CK_OBJECT_HANDLE PrivateKey(const TConnection &c, const QByteArray &id) {
  const std::vector<CK_OBJECT_HANDLE> keys = ObjectsOfClass(c.F, c.S(), CKO_PRIVATE_KEY, &id);
  if (keys.empty()) throw ECertError(Text(kNoKeyText));
  // If several keys share the id, the first one found is used.
  return keys.front();
}

struct TCandidate {
  CK_MECHANISM_TYPE Type;
  TTokenMechanism Kind;
};

// The mechanisms to try, best first. An RSA certificate gets PKCS #1 v1.5
// (hashed on the token, else padded here) before PSS; a key certified for
// PSS only gets PSS.
std::vector<TCandidate> Candidates(CK_KEY_TYPE keyType, X509 *cert) {
  // EC keys get ECDSA only. Any key type other than EC or RSA gets no candidates and ends in the
  // refused message.
  if (keyType == CKK_EC) return {{CKM_ECDSA, TTokenMechanism::tmEcdsa}};
  if (keyType != CKK_RSA) return {};
  if (EVP_PKEY_is_a(X509_get0_pubkey(cert), "RSA-PSS")) return {{CKM_RSA_PKCS_PSS, TTokenMechanism::tmRsaPss}};
  return {{CKM_SHA256_RSA_PKCS, TTokenMechanism::tmRsaPkcs1},
          {CKM_RSA_PKCS, TTokenMechanism::tmRsaPkcs1},
          {CKM_RSA_PKCS_PSS, TTokenMechanism::tmRsaPss}};
}

bool TokenOffers(const TConnection &c, CK_MECHANISM_TYPE type) {
  CK_MECHANISM_INFO info{};
  // Offered only when the slot reports the mechanism with the sign flag.
  return c.F->C_GetMechanismInfo(c.Slot, type, &info) == CKR_OK && (info.flags & CKF_SIGN);
}

QByteArray Sha256(const QByteArray &data) { return QCryptographicHash::hash(data, QCryptographicHash::Sha256); }

// What the mechanism signs: the data itself when the token hashes, the
// DigestInfo for raw PKCS #1, else the digest.
QByteArray MechanismInput(CK_MECHANISM_TYPE type, const QByteArray &data, const QByteArray &digest) {
  static const QByteArray digestInfo = QByteArray::fromHex("3031300d060960864801650304020105000420");
  if (type == CKM_SHA256_RSA_PKCS) return data;
  if (type == CKM_RSA_PKCS) return digestInfo + digest;
  return digest;
}

QByteArray SignValue(const TConnection &c, QByteArray input) {
  // Tries a 1024-byte buffer first. If that is too small, it signs again into the size the token
  // reported, then trims to the actual length.
  CK_ULONG size = 1024;
  QByteArray out(static_cast<qsizetype>(size), '\0');
  auto *in = reinterpret_cast<CK_BYTE *>(input.data());
  const auto inLen = static_cast<CK_ULONG>(input.size());
  CK_RV rv = c.F->C_Sign(c.S(), in, inLen, reinterpret_cast<CK_BYTE *>(out.data()), &size);
  if (rv == CKR_BUFFER_TOO_SMALL) {
    out.resize(static_cast<qsizetype>(size));
    rv = c.F->C_Sign(c.S(), in, inLen, reinterpret_cast<CK_BYTE *>(out.data()), &size);
  }
  Check(rv, kSignFailedText);
  out.truncate(static_cast<qsizetype>(size));
  return out;
}

// The raw r||s of a token as a DER ECDSA-Sig-Value.
QByteArray EcdsaDer(const QByteArray &raw) {
  QByteArray der = EcdsaDerFromPlain(raw);
  if (der.isEmpty()) throw ECertError(Text(kSignFailedText));
  return der;
}

TTokenSignature SignWith(const TConnection &c, const TCertHandle &cert, const QByteArray &data) {
  TSecret pin;
  bool havePin = false;
  // Logs in only when the token requires it and the session is not yet a user session. havePin
  // then lets a context-specific login reuse the PIN just typed.
  if ((TokenInfo(c).flags & CKF_LOGIN_REQUIRED) && !LoggedIn(c)) {
    LogIn(c, CKU_USER, pin, false);
    havePin = true;
  }
  const CK_OBJECT_HANDLE key = PrivateKey(c, cert.Token()->KeyId);
  const CK_KEY_TYPE keyType =
      ScalarAttribute<CK_KEY_TYPE>(c.F, c.S(), key, CKA_KEY_TYPE).value_or(CK_UNAVAILABLE_INFORMATION);
  const bool alwaysAuthenticate =
      ScalarAttribute<CK_BBOOL>(c.F, c.S(), key, CKA_ALWAYS_AUTHENTICATE).value_or(CK_FALSE) == CK_TRUE;
  const QByteArray digest = Sha256(data);
  for (const TCandidate &candidate : Candidates(keyType, cert.Cert())) {
    if (!TokenOffers(c, candidate.Type)) continue;
    // PSS with SHA-256, MGF1 over SHA-256 and a 32-byte salt, the length of the digest.
    CK_RSA_PKCS_PSS_PARAMS pss{CKM_SHA256, CKG_MGF1_SHA256, 32};
    CK_MECHANISM mechanism{candidate.Type, nullptr, 0};
    if (candidate.Kind == TTokenMechanism::tmRsaPss) mechanism = {candidate.Type, &pss, sizeof pss};
    const CK_RV rv = c.F->C_SignInit(c.S(), &mechanism, key);
    // A refusal moves on to the next candidate; any other failure throws.
    if (MeansRefused(rv)) continue;
    Check(rv, kSignFailedText);
    // A key marked CKA_ALWAYS_AUTHENTICATE needs its own login after C_SignInit and before C_Sign.
    if (alwaysAuthenticate) LogIn(c, CKU_CONTEXT_SPECIFIC, pin, havePin);
    // The PIN is wiped before signing, whether or not it was used.
    pin.Clear();
    QByteArray value = SignValue(c, MechanismInput(candidate.Type, data, digest));
    // The token returns r||s for ECDSA, which is converted to DER; the other mechanisms are
    // returned as they are.
    if (candidate.Kind == TTokenMechanism::tmEcdsa) value = EcdsaDer(value);
    return {value, candidate.Kind};
  }
  // Reached when the token offers no candidate or refuses every one.
  throw ECertError(Text(kRefusedText));
}

}  // namespace

std::vector<TCertHandle> TokenCertificates() {
  std::vector<TCertHandle> certs;
  const TModuleSet modules;
  for (const auto &module : modules.Modules()) {
    for (CK_SLOT_ID slot : SlotsWithToken(module->F())) {
      try {
        // An unreadable token is logged and skipped, and the other tokens are still listed. Only
        // EKorvaneError is caught here.
        AddTokenCertificates(*module, slot, certs);
      } catch (const EKorvaneError &e) {
        LogFmt(QStringLiteral("PODPIS: token v modulu %s se nepodarilo precist: %s"), {module->File(), e.Message()});
      }
    }
  }
  // Leaves this thread's OpenSSL error queue empty after the certificate parsing above.
  ERR_clear_error();
  return certs;
}

TTokenSignature SignOnToken(const TCertHandle &cert, const QByteArray &data) {
  const TTokenKeyRef *ref = cert.Token();
  // Certificates not from a token, or empty handles, are rejected up front.
  if (!ref || !cert) throw ECertError(Text(kNoKeyText));
  try {
    const std::shared_ptr<TConnection> connection = TTokenAccess::Acquire(*ref);
    return SignWith(*connection, cert, data);
  } catch (...) {
    // A failed signature leaves no session behind, not even in a login scope.
    TTokenAccess::Discard(*ref);
    throw;
  }
}

TTokenLoginScope::TTokenLoginScope() : FOuter(tlsScope) { tlsScope = this; }

TTokenLoginScope::~TTokenLoginScope() {
  // Restores the outer scope, then drops the kept connections; any not held elsewhere log out and
  // close here.
  tlsScope = FOuter;
  FConnections.clear();
}
