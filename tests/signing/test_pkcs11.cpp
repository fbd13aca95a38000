// Smart cards and tokens: SoftHSM2 tokens made in a folder of each test with
// softhsm2-util and pkcs11-tool, holding RSA and EC keys with certificates of
// a test CA. The signing list, signatures made on the token (checked with
// pdfsig and openssl cms -verify), PINs, mechanisms, removed tokens and
// modules, and one login for many signatures.

#include "SoftHsm.h"
#include "TestPki.h"
#include "TestSupport.h"

#include "uLog.h"
#include "uPdfSign.h"
#include "uPkcs11.h"
#include "uSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/cms.h>
#include <openssl/x509.h>

using namespace korvane::test;
using namespace korvane::test::pki;

namespace {

const char *const kPin = TSoftHsm::kPin;
const QString kLabel = QStringLiteral("Karta Novák");
const QString kRemoved =
    QString::fromUtf8("Karta nebo token s certifikátem není připojený. Připojte ho a zkuste to znovu.");

// Answers the PIN prompt from a list, one entry per question (an empty
// entry cancels), and records what was asked.
struct TPinAnswers {
  QStringList Answers;
  QStringList Asked;  // the token label, "again:" in front after a wrong PIN

  void Install() {
    SetTokenPinPrompt([this](const QString &label, bool again, TSecret &pin) {
      Asked << (again ? QStringLiteral("again:") : QString()) + label;
      const QString answer = Answers.isEmpty() ? QString::fromLatin1(kPin) : Answers.takeFirst();
      if (answer.isEmpty()) return false;
      const QByteArray bytes = answer.toUtf8();
      pin.Assign(bytes.constData(), static_cast<size_t>(bytes.size()));
      return true;
    });
    // Tokens never ask the key password prompt.
    SetKeyPasswordPrompt(
        [](const QString &, bool, TSecret &) -> bool { throw std::logic_error("key password asked"); });
  }
};

class TTokenTest : public TSigningTest {
protected:
  void SetUp() override {
    TSigningTest::SetUp();
    const QString missing = TSoftHsm::Missing();
    if (!missing.isEmpty()) GTEST_SKIP() << "SoftHSM2 cannot be used here: " << missing.toStdString() << " is missing";
    FDir = NewTempDir(QStringLiteral("token"));
    FHsm = TSoftHsm(FDir);
    UseTokenFolder(FDir + QStringLiteral("/tokens"));
    WritePem(FDir + "/root.pem", {FRoot.Cert.get()});
    WritePem(CaStoreFolder() + "/root.pem", {FRoot.Cert.get()});
    FPins.Install();
  }

  void UseTokenFolder(const QString &tokens, const QByteArray &refused = {}) { FHsm.UseTokenFolder(tokens, refused); }
  void InitToken(const QString &label = kLabel) { FHsm.InitToken(label); }
  TIssued PutOnToken(const QString &name, TKeyKind kind, const QString &id, bool alwaysAuthenticate = false,
                     const QString &label = kLabel) {
    return FHsm.PutOnToken(FRoot, name, kind, id, label, alwaysAuthenticate);
  }

  // The listed certificate with the subject.
  TCertHandle Listed(const QString &subject) {
    for (const TCertInfo &info : ListSigningCertificates())
      if (info.Subject == subject) return info.Handle;
    ADD_FAILURE() << "not listed: " << subject.toStdString();
    return {};
  }

  QString Source() {
    const QString path = FDir + QStringLiteral("/zdroj.pdf");
    if (!QFileInfo::exists(path)) WriteAll(path, MakeSimplePdf(1));
    return path;
  }

  TSignOptions Options() {
    TSignOptions options;
    options.PageIndex = 0;
    options.Rect = TRectF{50, 50, 250, 120};
    options.SignerName = QStringLiteral("Jan Novák");
    return options;
  }

  // The CMS of a signed file, written beside it as cms.der with the signed
  // bytes as content.bin; the exit code of openssl cms -verify over them.
  int OpenSslVerify(const QString &signedFile) {
    const QByteArray pdf = ReadAll(signedFile);
    const qsizetype a = pdf.indexOf("/Contents <") + 10;
    const qsizetype b = pdf.indexOf('>', a) + 1;
    QByteArray hex = pdf.mid(a + 1, b - a - 2);
    QByteArray cms = QByteArray::fromHex(hex);
    const auto *p = reinterpret_cast<const unsigned char *>(cms.constData());
    korvane::ssl::TCms parsed(d2i_CMS_ContentInfo(nullptr, &p, cms.size()));
    cms.truncate(p - reinterpret_cast<const unsigned char *>(cms.constData()));
    WriteAll(FDir + "/cms.der", cms);
    WriteAll(FDir + "/content.bin", pdf.left(a) + pdf.mid(b));
    const TRunResult result = RunProgram(
        QStringLiteral("openssl"), {"cms", "-verify", "-binary", "-inform", "DER", "-in", FDir + "/cms.der", "-content",
                                    FDir + "/content.bin", "-CAfile", FDir + "/root.pem", "-out", FDir + "/out.bin"});
    EXPECT_EQ(result.ExitCode, 0) << result.Output.constData();
    return result.ExitCode;
  }

  // The signature algorithm of signer 0 in the last checked CMS.
  QString SignatureAlgorithm() {
    const QByteArray cms = ReadAll(FDir + "/cms.der");
    korvane::ssl::TCms parsed = korvane::ssl::CmsFromDer(cms);
    if (!parsed) return {};
    X509_ALGOR *alg = nullptr;
    CMS_SignerInfo_get0_algs(sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(parsed.get()), 0), nullptr, nullptr,
                             nullptr, &alg);
    const ASN1_OBJECT *oid = nullptr;
    X509_ALGOR_get0(&oid, nullptr, nullptr, alg);
    return QString::fromLatin1(OBJ_nid2sn(OBJ_obj2nid(oid)));
  }

  TIssued FRoot = MakeCa(QStringLiteral("Korenova CA"));
  QString FDir;
  TSoftHsm FHsm{QString()};
  TPinAnswers FPins;
};

}  // namespace

TEST_F(TTokenTest, ListShowsTokenCertificatesBesideTheStoreOnesOnceEach) {
  TCertSpec stored;
  stored.CommonName = QStringLiteral("Ze souboru");
  stored.Issuer = &FRoot;
  AddToStore(QStringLiteral("ulozeny.p12"), MakeCert(stored), Unprotected());
  InitToken();
  PutOnToken(QStringLiteral("Na kartě RSA"), TKeyKind::Rsa, QStringLiteral("01"));
  PutOnToken(QStringLiteral("Na kartě EC"), TKeyKind::Ec, QStringLiteral("02"));
  // The same module named in the settings again, and one that is missing.
  TSettings settings;
  settings.SetPkcs11Modules({TSoftHsm::Module(), FDir + QStringLiteral("/chybi/libneni.so")});
  settings.Save();

  QStringList seen;
  for (const TCertInfo &info : ListSigningCertificates()) {
    seen << info.Subject + QStringLiteral(" | ") + info.Token;
    if (!info.Token.isEmpty()) {
      ASSERT_NE(info.Handle.Token(), nullptr);
      EXPECT_EQ(info.Handle.Token()->TokenLabel, kLabel);
      EXPECT_EQ(QFileInfo(info.Handle.Token()->Module).fileName(), QStringLiteral("libsofthsm2.so"));
    }
  }
  // The store comes first, then the token's certificates in the token's order.
  ASSERT_EQ(seen.size(), 3) << seen.join(QStringLiteral("; ")).toStdString();
  EXPECT_EQ(seen.takeFirst(), QStringLiteral("Ze souboru | "));
  seen.sort();
  EXPECT_EQ(seen,
            (QStringList{QStringLiteral("Na kartě EC | ") + kLabel, QStringLiteral("Na kartě RSA | ") + kLabel}));
  EXPECT_TRUE(ReadAll(LogPath()).contains("PODPIS: modul PKCS#11 " + QFile::encodeName(FDir) + "/chybi/libneni.so"));
  EXPECT_TRUE(FPins.Asked.isEmpty()) << "listing must not ask for the PIN";
}

TEST_F(TTokenTest, SignaturesMadeOnTheTokenVerifyWithPdfsigAndOpenSsl) {
  InitToken();
  PutOnToken(QStringLiteral("Jan RSA"), TKeyKind::Rsa, QStringLiteral("0a"));
  PutOnToken(QStringLiteral("Jan EC"), TKeyKind::Ec, QStringLiteral("0b"));
  for (const auto &[subject, algorithm] : {std::pair{"Jan RSA", "rsaEncryption"}, std::pair{"Jan EC", "ecdsa-with-SHA256"}}) {
    SCOPED_TRACE(subject);
    FPins.Asked.clear();
    const QString target = FDir + QStringLiteral("/podepsano-%1.pdf").arg(QLatin1String(algorithm));
    SignPdfFile(Source(), target, Listed(QString::fromUtf8(subject)), Options());
    EXPECT_EQ(FPins.Asked, QStringList{kLabel});
    const TRunResult pdfsig = RunProgram(QStringLiteral("pdfsig"), {target});
    EXPECT_TRUE(pdfsig.Output.contains("Signature Validation: Signature is Valid.")) << pdfsig.Output.constData();
    EXPECT_TRUE(pdfsig.Output.contains(QByteArray("Signer Certificate Common Name: ") + subject));
    EXPECT_EQ(OpenSslVerify(target), 0);
    EXPECT_EQ(SignatureAlgorithm(), QLatin1String(algorithm));
  }
}

TEST_F(TTokenTest, WrongPinAsksAgainAndCancellingWritesNothing) {
  InitToken();
  PutOnToken(QStringLiteral("Jan PIN"), TKeyKind::Ec, QStringLiteral("01"));
  const TCertHandle cert = Listed(QStringLiteral("Jan PIN"));
  const QString target = FDir + QStringLiteral("/podepsano.pdf");

  FPins.Answers = QStringList{QStringLiteral("0000"), QString::fromLatin1(kPin)};
  SignPdfFile(Source(), target, cert, Options());
  EXPECT_EQ(FPins.Asked, (QStringList{kLabel, QStringLiteral("again:") + kLabel}));
  EXPECT_EQ(OpenSslVerify(target), 0);

  // A wrong PIN and then a cancel: a cancellation, the old file stays.
  WriteAll(target, "stary obsah");
  FPins.Asked.clear();
  FPins.Answers = QStringList{QStringLiteral("9999"), QString()};
  try {
    SignPdfFile(Source(), target, cert, Options());
    ADD_FAILURE() << "signed without a PIN";
  } catch (const ECertCancelled &e) {
    EXPECT_EQ(e.Message(), QString::fromUtf8("Podepisování bylo zrušeno."));
  }
  EXPECT_EQ(FPins.Asked, (QStringList{kLabel, QStringLiteral("again:") + kLabel}));
  EXPECT_EQ(ReadAll(target), "stary obsah");
}

TEST_F(TTokenTest, RemovedTokenOrModuleSaysSoAndWritesNothing) {
  InitToken();
  PutOnToken(QStringLiteral("Jan Odpojeny"), TKeyKind::Rsa, QStringLiteral("01"));
  const TCertHandle cert = Listed(QStringLiteral("Jan Odpojeny"));
  const QString target = FDir + QStringLiteral("/podepsano.pdf");
  WriteAll(target, "stary obsah");

  // The token is pulled out: SoftHSM2 now sees an empty token folder.
  UseTokenFolder(FDir + QStringLiteral("/prazdno"));
  try {
    SignPdfFile(Source(), target, cert, Options());
    ADD_FAILURE() << "signed on a removed token";
  } catch (const ECertCancelled &) {
    ADD_FAILURE() << "a removed token is no cancellation";
  } catch (const ECertError &e) {
    EXPECT_EQ(e.Message(), kRemoved);
  }

  // A certificate whose module file is gone.
  TTokenKeyRef ref = *cert.Token();
  ref.Module = FDir + QStringLiteral("/chybi/libneni.so");
  const TCertHandle moved(cert.Cert(), std::make_shared<const TTokenKeyRef>(ref));
  EXPECT_THROW(SignPdfFile(Source(), target, moved, Options()), ECertError);
  EXPECT_EQ(ReadAll(target), "stary obsah");
  EXPECT_TRUE(FPins.Asked.isEmpty());
}

TEST_F(TTokenTest, TheTokenSignsWithTheMechanismsItOffers) {
  struct TCase {
    QByteArray Refused;
    const char *Algorithm;  // null: the key refuses, nothing is written
  };
  const std::vector<TCase> cases = {
      {"CKM_SHA256_RSA_PKCS", "rsaEncryption"},  // hashed here, padded on the token
      {"CKM_SHA256_RSA_PKCS,CKM_RSA_PKCS", "RSASSA-PSS"},
      {"CKM_SHA256_RSA_PKCS,CKM_RSA_PKCS,CKM_RSA_PKCS_PSS", nullptr},
  };
  int n = 0;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Refused.constData());
    UseTokenFolder(FDir + QStringLiteral("/tokens-%1").arg(++n), c.Refused);
    const QString label = QStringLiteral("Karta %1").arg(n);
    InitToken(label);
    const QString subject = QStringLiteral("Jan %1").arg(n);
    PutOnToken(subject, TKeyKind::Rsa, QStringLiteral("01"), false, label);
    const QString target = FDir + QStringLiteral("/podepsano-%1.pdf").arg(n);
    if (c.Algorithm) {
      SignPdfFile(Source(), target, Listed(subject), Options());
      EXPECT_EQ(OpenSslVerify(target), 0);
      EXPECT_EQ(SignatureAlgorithm(), QLatin1String(c.Algorithm));
    } else {
      try {
        SignPdfFile(Source(), target, Listed(subject), Options());
        ADD_FAILURE() << "signed with a refused mechanism";
      } catch (const ECertError &e) {
        EXPECT_TRUE(e.Message().startsWith(QString::fromUtf8("Klíč na kartě nebo tokenu odmítl podepsat")))
            << e.Message().toStdString();
      }
      EXPECT_FALSE(QFileInfo::exists(target));
    }
  }
}

TEST_F(TTokenTest, ALoginScopeAsksForThePinOnceUnlessTheKeyWantsItEveryTime) {
  InitToken();
  PutOnToken(QStringLiteral("Jan Davka"), TKeyKind::Ec, QStringLiteral("01"));
  PutOnToken(QStringLiteral("Jan Vzdy"), TKeyKind::Rsa, QStringLiteral("02"), true);
  const TCertHandle once = Listed(QStringLiteral("Jan Davka"));
  const TCertHandle always = Listed(QStringLiteral("Jan Vzdy"));
  const QByteArray a("prvni cast "), b("druha cast");
  const auto signTwice = [&](const TCertHandle &cert) {
    FPins.Asked.clear();
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(VerifyDetachedSignature(SignDetachedCms(a, b, cert, {}), a, b));
    return FPins.Asked.size();
  };

  EXPECT_EQ(signTwice(once), 2) << "without a scope every signature logs in and out";
  // One PIN serves both the login and the key's own check.
  EXPECT_EQ(signTwice(always), 2);
  {
    const TTokenLoginScope scope;
    EXPECT_EQ(signTwice(once), 1);
    EXPECT_EQ(signTwice(once), 0) << "still logged in";
    EXPECT_EQ(signTwice(always), 2) << "this key wants the PIN for every signature";
  }
  EXPECT_EQ(signTwice(once), 2) << "the end of the scope logs out";
}
