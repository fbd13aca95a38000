// Importing .p12/.pfx files into the personal store: files exported by the
// openssl tool with its default options (certificates encrypted too), older
// exports, and the files that must be refused.

#include "TestPki.h"
#include "TestSupport.h"

#include "uCertImport.h"

#include <QDir>
#include <QFileInfo>

#include <openssl/pem.h>

#include <sys/stat.h>

using namespace korvane::test;
using namespace korvane::test::pki;
using namespace korvane::ssl;

namespace {

const char kPassword[] = "Tajné heslo 1";

struct Secret : TSecret {
  // Fills the secret from a C string, taking its length from strlen.
  explicit Secret(const char *text) { Assign(text, strlen(text)); }
};

int Mode(const QString &path) {
  struct stat st {};
  // Returns the permission bits of the path, or -1 when stat fails.
  return stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

class TCertImportTest : public TSigningTest {
protected:
  void SetUp() override {
    TSigningTest::SetUp();
    FDir = NewTempDir(QStringLiteral("import"));
  }

  // A .p12 made by the openssl tool from the certificate, its key and the
  // issuers, with the extra options given.
  QString Export(const QString &name, const TIssued &owner, const QStringList &extra = {},
                 const std::vector<X509 *> &issuers = {}) {
    const QString cert = FDir + "/cert.pem", key = FDir + "/key.pem", chain = FDir + "/chain.pem";
    WritePem(cert, {owner.Cert.get()});
    TBio out(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(out.get(), owner.Key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    WriteAll(key, BioBytes(out.get()));
    QStringList args{"pkcs12", "-export", "-in", cert, "-inkey", key, "-out", FDir + '/' + name,
                     "-passout", QStringLiteral("pass:") + QString::fromUtf8(kPassword)};
    if (!issuers.empty()) {
      WritePem(chain, issuers);
      // The issuers are added to the exported file only when some are given.
      args << "-certfile" << chain;
    }
    const TRunResult run = RunProgram(QStringLiteral("openssl"), args + extra);
    EXPECT_EQ(run.ExitCode, 0) << run.Output.constData();
    return FDir + '/' + name;
  }

  QStringList StoreFiles() const {
    return QDir(PersonalStoreFolder()).entryList({"*.p12", "*.pfx"}, QDir::Files, QDir::Name);
  }

  TIssued FRoot = MakeCa(QStringLiteral("Korenova CA"));
  QString FDir;
};

}  // namespace

TEST_F(TCertImportTest, ExportsWithEncryptedCertificatesImportAndSign) {
  WritePem(CaStoreFolder() + "/root.pem", {FRoot.Cert.get()});
  struct TCase {
    const char *Name;
    QStringList Options;
  };
  // The tool's defaults encrypt the certificates too; -legacy uses the older ciphers; the third
  // case sets AES for both the certificates and the key.
  const TCase cases[] = {{"default.p12", {}},
                         {"legacy.pfx", {"-legacy"}},
                         {"aes-certs.p12", {"-certpbe", "AES-256-CBC", "-keypbe", "AES-256-CBC"}}};
  int imported = 0;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TCertSpec spec;
    spec.CommonName = QString::fromUtf8("Jana Dvořáková ") + QString::fromLatin1(c.Name);
    spec.Issuer = &FRoot;
    const TIssued signer = MakeCert(spec);
    const QString file = Export(QString::fromLatin1(c.Name), signer, c.Options, {FRoot.Cert.get()});
    // Before each import the list holds only the files imported so far, so exporting alone must
    // not add anything to the store.
    ASSERT_TRUE(ListSigningCertificates().size() == imported) << "listed before the import";

    const TCertImport result = ImportPkcs12(file, Secret(kPassword));
    ASSERT_EQ(result.Status, TCertImportStatus::Imported);
    EXPECT_EQ(result.Subject, spec.CommonName);
    EXPECT_EQ(QFileInfo(result.StoreFile).absolutePath(), QFileInfo(PersonalStoreFolder()).absoluteFilePath());
    // The store file must be readable only by its owner, and the store folder open only to its
    // owner.
    EXPECT_EQ(Mode(result.StoreFile), 0600);
    EXPECT_EQ(Mode(PersonalStoreFolder()), 0700);
    ++imported;

    // Listed without a password, signs after the password prompt.
    const TCertList list = ListSigningCertificates();
    ASSERT_EQ(list.size(), imported);
    const TCertInfo *mine = nullptr;
    for (const TCertInfo &info : list)
      if (info.Subject == spec.CommonName) mine = &info;
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->Handle.KeyFile(), result.StoreFile);
    int asked = 0;
    SetKeyPasswordPrompt([&](const QString &, bool, TSecret &password) {
      ++asked;
      password.Assign(kPassword, strlen(kPassword));
      return true;
    });
    const QByteArray cms = SignDetachedCms("a", "b", mine->Handle, QString());
    // Importing keeps the password: listing needs none, and signing asks for it exactly once.
    EXPECT_EQ(asked, 1) << "the key stays protected by its password";
    // Two links: the signer and the root found in the CA folder.
    EXPECT_EQ(CollectIssuerChain(mine->Handle).size(), 2);
    EXPECT_EQ(CertSubjectName(CertificateFromCms(cms).Cert()), spec.CommonName);

    // The same file once more changes nothing.
    const QStringList before = StoreFiles();
    // Importing again reports the existing file and writes no new one.
    const TCertImport again = ImportPkcs12(file, Secret(kPassword));
    EXPECT_EQ(again.Status, TCertImportStatus::AlreadyInStore);
    EXPECT_EQ(again.StoreFile, result.StoreFile);
    EXPECT_EQ(StoreFiles(), before);
  }
}

TEST_F(TCertImportTest, BadFilesAndPasswordsAreRefusedWithoutWriting) {
  TCertSpec spec;
  spec.Issuer = &FRoot;
  const TIssued signer = MakeCert(spec);
  const QString good = Export(QStringLiteral("good.p12"), signer);
  const QString notPkcs12 = FDir + "/dokument.pfx";
  WriteAll(notPkcs12, MakeSimplePdf(1));
  const QString certOnly = FDir + "/jen-certifikat.p12";
  WritePkcs12(certOnly, signer, CertificateOnly());
  TCertSpec selfSpec;
  const TIssued self = MakeCert(selfSpec);
  const QString selfSigned = FDir + "/sam-sobe.p12";
  WritePkcs12(selfSigned, self, TPkcs12Spec{});
  TCertSpec encSpec = spec;
  encSpec.KeyUsage = QStringLiteral("critical,keyEncipherment");
  const TIssued encipher = MakeCert(encSpec);
  const QString encipherOnly = FDir + "/sifrovani.p12";
  WritePkcs12(encipherOnly, encipher, TPkcs12Spec{});
  const QString noPassword = FDir + "/bez-hesla.p12";
  WritePkcs12(noPassword, signer, Unprotected());

  struct TCase {
    QString File;
    const char *Password;
    TCertImportStatus Status;
  };
  // Wrong and empty passwords, a file that is not PKCS#12, a file without a key, a self-signed
  // certificate and an encipherment-only certificate are each refused with their own status.
  const TCase cases[] = {
      {good, "spatne", TCertImportStatus::WrongPassword},
      {good, "", TCertImportStatus::WrongPassword},
      {notPkcs12, kPassword, TCertImportStatus::NotPkcs12},
      {certOnly, "heslo", TCertImportStatus::NoKey},
      {selfSigned, "heslo", TCertImportStatus::CannotSign},
      {encipherOnly, "heslo", TCertImportStatus::CannotSign},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.File.toStdString() + " / " + c.Password);
    EXPECT_EQ(ImportPkcs12(c.File, Secret(c.Password)).Status, c.Status);
    // No refused file may leave anything in the store.
    EXPECT_TRUE(StoreFiles().isEmpty());
  }
  // A missing file is thrown as an error rather than returned as a status.
  EXPECT_THROW(ImportPkcs12(FDir + "/chybi.p12", Secret(kPassword)), ECertError);

  // A file without a password imports with an empty entry, and signs without asking.
  const TCertImport plain = ImportPkcs12(noPassword, Secret(""));
  ASSERT_EQ(plain.Status, TCertImportStatus::Imported);
  // The store file keeps the name of the imported file.
  EXPECT_EQ(QFileInfo(plain.StoreFile).fileName(), QStringLiteral("bez-hesla.p12"));
  const TCertList list = ListSigningCertificates();
  ASSERT_EQ(list.size(), 1);
  EXPECT_FALSE(SignDetachedCms("a", "b", list[0].Handle, QString()).isEmpty());
}

TEST_F(TCertImportTest, ExpiredCertificatesAreListedOnlyWhenAskedFor) {
  TCertSpec spec;
  spec.CommonName = QStringLiteral("Prosla Platnost");
  spec.Issuer = &FRoot;
  // Valid from ten days ago until one day ago; the second certificate is valid from tomorrow for
  // nine days.
  spec.NotBefore = std::time(nullptr) - 10 * 86400;
  spec.NotAfter = std::time(nullptr) - 86400;
  const TIssued expired = MakeCert(spec);
  ASSERT_EQ(ImportPkcs12(Export(QStringLiteral("expired.p12"), expired), Secret(kPassword)).Status,
            TCertImportStatus::Imported);
  spec.CommonName = QStringLiteral("Budouci");
  spec.NotBefore = std::time(nullptr) + 86400;
  spec.NotAfter = std::time(nullptr) + 10 * 86400;
  const TIssued future = MakeCert(spec);
  ASSERT_EQ(ImportPkcs12(Export(QStringLiteral("future.p12"), future), Secret(kPassword)).Status,
            TCertImportStatus::Imported);

  // By default neither is listed; with the flag for expired ones, only the expired certificate
  // appears.
  EXPECT_TRUE(ListSigningCertificates().isEmpty());
  const TCertList all = ListSigningCertificates(QDateTime::currentDateTime(), true);
  ASSERT_EQ(all.size(), 1) << "a certificate that is not valid yet stays out";
  EXPECT_EQ(all[0].Subject, QStringLiteral("Prosla Platnost"));
}
