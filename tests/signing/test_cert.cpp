// The personal store, the signing list, issuer chains, signer certificates
// of CMS signatures, key passwords and certificate errors.

#include "TestPki.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <openssl/cms.h>
#include <openssl/pem.h>

using namespace korvane::test;
using namespace korvane::test::pki;

namespace {

// Keeps the list order, so the tests compare both which certificates are listed and their order.
QStringList Subjects(const TCertList &list) {
  QStringList names;
  for (const TCertInfo &info : list) names << info.Subject;
  return names;
}

QStringList Subjects(const QList<TCertHandle> &chain) {
  QStringList names;
  for (const TCertHandle &c : chain) names << CertSubjectName(c.Cert());
  return names;
}

// Builds a handle from the issued certificate alone, or together with the store file that holds
// its key.
TCertHandle Handle(const TIssued &issued, const QString &keyFile = {}) { return TCertHandle(issued.Cert.get(), keyFile); }

// A CMS signature over data made directly with OpenSSL.
QByteArray OpenSslSignature(const TIssued &signer, unsigned extraFlags = 0) {
  // Signs fixed content as detached and binary; extraFlags adds further flags, such as CMS_NOCERTS
  // to leave the signer's certificate out.
  const QByteArray data("obsah");
  korvane::ssl::TBio in = korvane::ssl::MemoryBio(data);
  korvane::ssl::TCms cms(CMS_sign(signer.Cert.get(), signer.Key.get(), nullptr, in.get(),
                                  CMS_DETACHED | CMS_BINARY | extraFlags));
  return korvane::ssl::CmsToDer(cms.get());
}

}  // namespace

// ---- the signing list -------------------------------------------------------------------

struct TListCase {
  const char *File;
  const char *Name;
  bool Listed;
  // Changes the default certificate and store specs before the file is made; Listed says whether
  // the signing list must include that certificate.
  std::function<void(TCertSpec &, TPkcs12Spec &)> Adjust;
};

TEST_F(TSigningTest, ListAppliesTheFourTestsAtTheBoundsOfValidity) {
  const std::time_t now = std::time(nullptr);
  const TIssued ca = MakeCa(QStringLiteral("Testovací CA"));
  // Each case changes one thing the listing checks: key usage, a self-signed certificate, a
  // missing key, validity starting or ending exactly at now, and certificates encrypted with or
  // without a password.
  const std::vector<TListCase> cases = {
      {"01.p12", "podpis", true, [](TCertSpec &, TPkcs12Spec &) {}},
      {"02.pfx", "bez pouziti klice", true, [](TCertSpec &c, TPkcs12Spec &) { c.KeyUsage.clear(); }},
      {"03.p12", "nepopiratelnost", true,
       [](TCertSpec &c, TPkcs12Spec &) { c.KeyUsage = QStringLiteral("critical,nonRepudiation"); }},
      {"04.p12", "jen sifrovani", false,
       [](TCertSpec &c, TPkcs12Spec &) { c.KeyUsage = QStringLiteral("critical,keyEncipherment"); }},
      {"05.p12", "prazdny prvni bajt", true,
       [](TCertSpec &c, TPkcs12Spec &) { c.KeyUsage = QStringLiteral("critical,decipherOnly"); }},
      {"06.p12", "sam sebe", false, [](TCertSpec &c, TPkcs12Spec &) { c.Issuer = nullptr; }},
      {"07.p12", "bez klice", false, [](TCertSpec &, TPkcs12Spec &p) { p.WithKey = false; }},
      {"08.p12", "konci ted", false, [now](TCertSpec &c, TPkcs12Spec &) { c.NotAfter = now; }},
      {"09.p12", "zacina ted", true, [now](TCertSpec &c, TPkcs12Spec &) { c.NotBefore = now; }},
      {"10.p12", "zacina za sekundu", false, [now](TCertSpec &c, TPkcs12Spec &) { c.NotBefore = now + 1; }},
      {"11.p12", "soubor bez hesla", true, [](TCertSpec &, TPkcs12Spec &p) { p.Password = nullptr; }},
      {"12.p12", "sifrovane certifikaty bez hesla", true,
       [](TCertSpec &, TPkcs12Spec &p) {
         p.Password = nullptr;
         p.EncryptCerts = true;
       }},
      // The certificates of this file open only with its password.
      {"13.p12", "sifrovane certifikaty", false, [](TCertSpec &, TPkcs12Spec &p) { p.EncryptCerts = true; }},
  };
  QStringList expected;
  for (const TListCase &c : cases) {
    TCertSpec spec;
    spec.CommonName = QString::fromLatin1(c.Name);
    spec.Issuer = &ca;
    TPkcs12Spec store;
    c.Adjust(spec, store);
    AddToStore(QString::fromLatin1(c.File), MakeCert(spec), store);
    // The expected names follow the case order, which is file-name order, so the list must come
    // out in that same order.
    if (c.Listed) expected << spec.CommonName;
  }
  // A file that is not a certificate sits in the store folder and must neither appear in the list
  // nor break it.
  WriteAll(PersonalStoreFolder() + "/readme.txt", "not a certificate");

  // The fixed now makes the boundaries exact: NotAfter equal to now is left out, NotBefore equal
  // to now is listed, and NotBefore one second later is left out.
  TCertList list = ListSigningCertificates(QDateTime::fromSecsSinceEpoch(now));
  EXPECT_EQ(Subjects(list), expected);
  for (const TCertInfo &info : list) {
    EXPECT_EQ(info.Issuer, QStringLiteral("Testovací CA"));
    EXPECT_FALSE(info.Handle.KeyFile().isEmpty());
    EXPECT_EQ(info.ValidTo.timeSpec(), Qt::LocalTime);
  }
  // Freeing the list must also empty it.
  FreeCertificateList(list);
  EXPECT_TRUE(list.isEmpty());
}

TEST_F(TSigningTest, ListGivesNamesAndLocalEndOfValidity) {
  const TIssued ca = MakeCa(QStringLiteral("Vydavatel s.r.o."));
  TCertSpec spec;
  spec.Issuer = &ca;
  // A fixed end of validity; the list must report it converted to local time.
  spec.NotAfter = 2000000000;
  const QString path = AddToStore("a.p12", MakeCert(spec));
  const TCertList list = ListSigningCertificates();
  ASSERT_EQ(list.size(), 1);
  // No common name was set, so this is the subject MakeCert gives by default.
  EXPECT_EQ(list[0].Subject, QStringLiteral("Jan Novák"));
  EXPECT_EQ(list[0].Issuer, QStringLiteral("Vydavatel s.r.o."));
  EXPECT_EQ(list[0].ValidTo, QDateTime::fromSecsSinceEpoch(2000000000).toLocalTime());
  EXPECT_EQ(list[0].Handle.KeyFile(), path);
}

// Files as the openssl tool exports them: the legacy form (RC2 certificates,
// 3DES key) without a password, and the current form (AES) whose
// certificates are left readable.
TEST_F(TSigningTest, FilesExportedByTheOpensslToolAreRead) {
  const TIssued ca = MakeCa(QStringLiteral("Vydavatel"));
  TCertSpec spec;
  spec.Issuer = &ca;
  const TIssued signer = MakeCert(spec);
  const QString dir = NewTempDir(QStringLiteral("export"));
  WritePem(dir + "/cert.pem", {signer.Cert.get()});
  korvane::ssl::TBio keyOut(BIO_new_file(QFile::encodeName(dir + "/key.pem").constData(), "w"));
  ASSERT_EQ(PEM_write_bio_PrivateKey(keyOut.get(), signer.Key.get(), nullptr, nullptr, 0, nullptr, nullptr), 1);
  // Resetting the BIO closes the key file before the openssl tool reads it.
  keyOut.reset();
  const QStringList common = {"pkcs12", "-export", "-in", dir + "/cert.pem", "-inkey", dir + "/key.pem"};
  const TRunResult legacy = RunProgram(
      "openssl", common + QStringList{"-legacy", "-passout", "pass:", "-out", PersonalStoreFolder() + "/a.p12"});
  ASSERT_EQ(legacy.ExitCode, 0) << legacy.Output.constData();
  const TRunResult modern = RunProgram("openssl", common + QStringList{"-certpbe", "NONE", "-passout", "pass:heslo",
                                                                       "-out", PersonalStoreFolder() + "/b.pfx"});
  ASSERT_EQ(modern.ExitCode, 0) << modern.Output.constData();

  const TCertList list = ListSigningCertificates();
  ASSERT_EQ(list.size(), 2);
  int asked = 0;
  SetKeyPasswordPrompt([&](const QString &, bool, TSecret &password) {
    ++asked;
    password.Assign("heslo", 5);
    return true;
  });
  for (const TCertInfo &info : list) EXPECT_TRUE(SignerInfoFromCms(SignDetachedCms("a", "b", info.Handle, {})).Handle);
  // Only the password-protected file asks; the legacy file with an empty password opens without
  // the prompt.
  EXPECT_EQ(asked, 1);
}

TEST_F(TSigningTest, MissingStoreGivesAnEmptyList) {
  // Without the store folder the list must be empty rather than an error.
  QDir(PersonalStoreFolder()).removeRecursively();
  EXPECT_TRUE(ListSigningCertificates().isEmpty());
}

// ---- issuer chain ----------------------------------------------------------------------------

TEST_F(TSigningTest, ChainWalksPersonalStoreThenCaFolderThenSystemStore) {
  const TIssued root = MakeCa(QStringLiteral("Koren"));
  const TIssued inter = MakeCa(QStringLiteral("Mezilehla"), &root);
  const TIssued sub = MakeCa(QStringLiteral("Podrizena"), &inter);
  TCertSpec spec;
  spec.Issuer = &sub;
  const TIssued signer = MakeCert(spec);
  AddToStore("signer.p12", signer, WithCertificates({sub.Cert.get()}));
  WritePem(CaStoreFolder() + "/inter.pem", {inter.Cert.get()});
  WritePem(SystemCaFile(), {root.Cert.get()});

  // The chain runs from the signer to Podrizena from the signer's store file, to Mezilehla from
  // the CA folder, to Koren from the system file.
  QList<TCertHandle> chain = CollectIssuerChain(Handle(signer));
  EXPECT_EQ(Subjects(chain), QStringList({"Jan Novák", "Podrizena", "Mezilehla", "Koren"}));
  // The last link must be the very root written to the system file, not merely one with the same
  // name.
  EXPECT_EQ(X509_cmp(chain[3].Cert(), root.Cert.get()), 0);
  FreeCertificateChain(chain);
  EXPECT_TRUE(chain.isEmpty());
}

// Two CAs share one name. The one in the personal store wins over the real issuer in the CA
// folder, so issuers are matched by name only.
TEST_F(TSigningTest, ChainPrefersTheEarlierStoreAndMatchesByNameOnly) {
  const TIssued realCa = MakeCa(QStringLiteral("Stejne jmeno"));
  const TIssued otherCa = MakeCa(QStringLiteral("Stejne jmeno"));
  TCertSpec spec;
  spec.Issuer = &realCa;
  const TIssued signer = MakeCert(spec);
  AddToStore("other.p12", otherCa, CertificateOnly());
  WritePem(CaStoreFolder() + "/real.pem", {realCa.Cert.get()});
  const QList<TCertHandle> chain = CollectIssuerChain(Handle(signer));
  ASSERT_EQ(chain.size(), 2);
  EXPECT_EQ(X509_cmp(chain[1].Cert(), otherCa.Cert.get()), 0);
}

TEST_F(TSigningTest, ChainWithoutInstalledIssuersIsTheSignerAlone) {
  const TIssued ca = MakeCa(QStringLiteral("Nikde"));
  TCertSpec spec;
  spec.Issuer = &ca;
  const TIssued signer = MakeCert(spec);
  const QList<TCertHandle> chain = CollectIssuerChain(Handle(signer));
  ASSERT_EQ(chain.size(), 1);
  EXPECT_EQ(X509_cmp(chain[0].Cert(), signer.Cert.get()), 0);
  // An empty handle gives an empty chain, not a chain of one.
  EXPECT_TRUE(CollectIssuerChain(TCertHandle()).isEmpty());
}

TEST_F(TSigningTest, ChainStopsAtNineCertificates) {
  std::vector<TIssued> cas;
  cas.push_back(MakeCa(QStringLiteral("CA 0")));
  // Twelve CAs, CA 0 to CA 11, each issued by the one before it.
  for (int i = 1; i < 12; ++i) cas.push_back(MakeCa(QStringLiteral("CA %1").arg(i), &cas.back()));
  std::vector<X509 *> all;
  for (const TIssued &ca : cas) all.push_back(ca.Cert.get());
  WritePem(CaStoreFolder() + "/all.pem", all);
  TCertSpec spec;
  spec.Issuer = &cas.back();
  const QList<TCertHandle> chain = CollectIssuerChain(Handle(MakeCert(spec)));
  // The signer plus eight issuers makes nine: CA 11 at index 1 down to CA 4 at index 8, and CA 3
  // to CA 0 are left out.
  ASSERT_EQ(chain.size(), 9);
  EXPECT_EQ(CertSubjectName(chain[8].Cert()), QStringLiteral("CA 4"));
}

// ---- signer of a CMS signature ---------------------------------------------------------------

TEST_F(TSigningTest, SignerInfoComesFromTheCertificatesOfTheSignature) {
  const TIssued ca = MakeCa(QStringLiteral("Vydavatel"));
  TCertSpec spec;
  spec.Issuer = &ca;
  spec.NotBefore = 1700000000;
  spec.NotAfter = 1900000000;
  const TIssued signer = MakeCert(spec);
  const TSignerInfo info = SignerInfoFromCms(OpenSslSignature(signer));
  EXPECT_EQ(info.Subject, QStringLiteral("Jan Novák"));
  EXPECT_EQ(info.Issuer, QStringLiteral("Vydavatel"));
  // Validity times come back exactly as set, in seconds since the epoch.
  EXPECT_EQ(info.ValidFrom, QDateTime::fromSecsSinceEpoch(1700000000));
  EXPECT_EQ(info.ValidTo, QDateTime::fromSecsSinceEpoch(1900000000));
  EXPECT_FALSE(info.SelfSigned);
  ASSERT_TRUE(info.Handle);
  EXPECT_EQ(X509_cmp(info.Handle.Cert(), signer.Cert.get()), 0);

  // A CA made without an issuer signs its own certificate, so its signer info is self-signed.
  EXPECT_TRUE(SignerInfoFromCms(OpenSslSignature(MakeCa(QStringLiteral("Sam")))).SelfSigned);
}

TEST_F(TSigningTest, SignatureWithoutCertificatesOrUnreadableGivesEmptySignerInfo) {
  TCertSpec spec;
  const TIssued signer = MakeCert(spec);
  // A signature made without certificates gives no signer; the 100 zero bytes copy the tail of a
  // PDF placeholder.
  const QByteArray padded = OpenSslSignature(signer, CMS_NOCERTS) + QByteArray(100, '\0');
  // The same empty result is expected for empty input and for text that is not DER.
  for (const QByteArray &cms : {padded, QByteArray(), QByteArray("30 nesmysl")}) {
    const TSignerInfo info = SignerInfoFromCms(cms);
    EXPECT_TRUE(info.Subject.isEmpty());
    EXPECT_TRUE(info.Issuer.isEmpty());
    EXPECT_TRUE(info.ValidFrom.isNull());
    EXPECT_TRUE(info.ValidTo.isNull());
    EXPECT_FALSE(info.SelfSigned);
    EXPECT_FALSE(info.Handle);
  }
  // Trailing zeros of a PDF placeholder do not hide the signer.
  EXPECT_TRUE(CertificateFromCms(OpenSslSignature(signer) + QByteArray(100, '\0')));
}

// ---- details ---------------------------------------------------------------------------------

TEST_F(TSigningTest, DetailsNameEveryPartOfTheCertificate) {
  const TIssued ca = MakeCa(QStringLiteral("Vydavatel"));
  TCertSpec spec;
  spec.Issuer = &ca;
  const TIssued cert = MakeCert(spec);
  const auto rows = CertificateDetails(Handle(cert));
  QStringList labels;
  for (const auto &row : rows) labels << row.first;
  // The labels and their order are fixed; the rows are read by index below, so reordering them
  // breaks those checks.
  EXPECT_EQ(labels, QStringList({"Vydáno pro", "Vystavitel", "Platné od", "Platné do", "Sériové číslo",
                                 "Použití klíče", "Otisk SHA-1", "Otisk SHA-256"}));
  EXPECT_TRUE(rows[0].second.contains(QStringLiteral("CN=Jan Novák")));
  EXPECT_TRUE(rows[1].second.contains(QStringLiteral("CN=Vydavatel")));
  // The key usage of the default certificate is shown as two named uses joined by a comma.
  EXPECT_EQ(rows[5].second, QStringLiteral("Digitální podpis, Nepopiratelnost"));
  const QByteArray sha256 = QCryptographicHash::hash(Der(cert.Cert.get()), QCryptographicHash::Sha256);
  // The fingerprint is the SHA-256 of the DER encoding, in upper-case hex with the bytes separated
  // by spaces.
  EXPECT_EQ(rows[7].second, QString::fromLatin1(sha256.toHex(' ').toUpper()));
  EXPECT_TRUE(CertificateDetails(TCertHandle()).isEmpty());
}

// ---- keys and errors -------------------------------------------------------------------------

class TKeyPasswordTest : public TSigningTest {
protected:
  // Every test gets a new signer issued by FCa, which is built with the fixture before SetUp runs.
  void SetUp() override {
    TSigningTest::SetUp();
    TCertSpec spec;
    spec.Issuer = &FCa;
    FSigner = MakeCert(spec);
  }
  QByteArray Sign(const TPkcs12Spec &store = {}) {
    // Each call writes the signer into the store file klic.p12 and signs with that file as its key
    // file.
    const QString path = AddToStore("klic.p12", FSigner, store);
    return SignDetachedCms("a", "b", Handle(FSigner, path), QString());
  }
  TIssued FCa = MakeCa(QStringLiteral("Vydavatel"));
  TIssued FSigner;
};

TEST_F(TKeyPasswordTest, WrongPasswordAsksAgainUntilTheRightOne) {
  std::vector<std::pair<QString, bool>> asked;
  SetKeyPasswordPrompt([&](const QString &name, bool again, TSecret &password) {
    asked.emplace_back(name, again);
    // The first two answers are wrong and the third is right, so the prompt is called once with
    // again false and then twice with again true.
    const QByteArray typed = asked.size() < 3 ? "spatne" : "heslo";
    password.Assign(typed.constData(), typed.size());
    return true;
  });
  EXPECT_FALSE(SignerInfoFromCms(Sign()).Subject.isEmpty());
  const std::vector<std::pair<QString, bool>> expected = {
      {"Jan Novák", false}, {"Jan Novák", true}, {"Jan Novák", true}};
  EXPECT_EQ(asked, expected);
}

TEST_F(TKeyPasswordTest, CancelledOrMissingPromptIsACancellation) {
  int calls = 0;
  // The prompt refuses. After the first round it is removed, and a missing prompt must cancel in
  // the same way without any call, so calls stays at one.
  SetKeyPasswordPrompt([&](const QString &, bool, TSecret &) { return ++calls, false; });
  for (int round = 0; round < 2; ++round) {
    try {
      Sign();
      FAIL() << "signed without the password";
    } catch (const ECertCancelled &e) {
      EXPECT_EQ(e.Message(), QStringLiteral("Podepisování bylo zrušeno."));
    }
    SetKeyPasswordPrompt(nullptr);
  }
  EXPECT_EQ(calls, 1);
}

TEST_F(TKeyPasswordTest, KeyWithoutPasswordOpensWithoutAsking) {
  // Throwing from the prompt makes the test fail if an unprotected key ever asks for a password.
  SetKeyPasswordPrompt([](const QString &, bool, TSecret &) -> bool { throw std::logic_error("asked"); });
  EXPECT_FALSE(Sign(Unprotected()).isEmpty());
}

TEST_F(TKeyPasswordTest, FailuresCarryTheStepTextAndOpenSslsReason) {
  // The message must be the step text, then a parenthesised error code (which may be negative) and
  // a non-empty reason.
  const QRegularExpression withCode(
      QStringLiteral("^K certifikátu se nepodařilo získat soukromý klíč\\. \\(chyba -?\\d+: \\S.*\\)$"));
  const auto expectStepError = [&](const TCertHandle &cert) {
    try {
      SignDetachedCms("a", "b", cert, QString());
      ADD_FAILURE() << "signed";
    } catch (const ECertCancelled &) {
      ADD_FAILURE() << "reported as cancelled";
    } catch (const ECertError &e) {
      EXPECT_TRUE(withCode.match(e.Message()).hasMatch()) << e.Message().toStdString();
    }
  };
  // Every case must be reported as an ECertError, never as a cancellation.
  expectStepError(Handle(FSigner));                                      // key not in the store
  expectStepError(Handle(FSigner, PersonalStoreFolder() + "/zadny.p12"));  // file gone
  WriteAll(PersonalStoreFolder() + "/vadny.p12", "nesmysl");
  expectStepError(Handle(FSigner, PersonalStoreFolder() + "/vadny.p12"));
  // A file holding another certificate's key.
  TCertSpec other;
  other.Issuer = &FCa;
  const QString path = AddToStore("jiny.p12", MakeCert(other), Unprotected());
  expectStepError(Handle(FSigner, path));

  try {
    // With no certificate at all the error has its own message instead of the key step text.
    SignDetachedCms("a", "b", TCertHandle(), QString());
    FAIL();
  } catch (const ECertError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Není vybraný žádný certifikát."));
  }
}

// ---- process exit -------------------------------------------------------------------------

// OpenSSL cleans up at exit; nothing of the store may be released after that.
TEST_F(TSigningTest, ProcessThatFirstListsTheStoreExitsCleanly) {
  TCertSpec spec;
  const TIssued ca = MakeCa(QStringLiteral("Vydavatel s.r.o."));
  spec.Issuer = &ca;
  AddToStore("a.p12", MakeCert(spec));
  // The helper program reads the store in a child process; it must exit with code 0 and print 1.
  const TRunResult run = RunProgram(BuildDir() + "/korvane_certstore_child", {});
  EXPECT_EQ(run.ExitCode, 0) << run.Output.constData();
  EXPECT_EQ(run.Output.trimmed(), QByteArray("1"));
}
