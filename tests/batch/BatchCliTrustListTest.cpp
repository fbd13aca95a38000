// korvane-batch verify --refresh-lists: trusted lists served on 127.0.0.1
// (the real EU lists behind a list of lists signed for the test, and a list
// of our own naming the test CA and TSA) make a signature qualified; a list
// of lists whose signature fails keeps the lists already in use.

#include "BatchTestSupport.h"
#include "TestPki.h"
#include "XmlSigSupport.h"
#include "uSettings.h"
#include "uTrustList.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

namespace korvane::test {
namespace {

using namespace pki;

// Result of one child run; ExitCode stays -1 unless the child exited normally, so a crash never
// reads as success, and Out holds standard output only.
struct TRun {
  int ExitCode = -1;
  QByteArray Out;
};

// Each test gets a fresh input folder and a fresh settings folder, so lists cached or settings
// saved by one run are seen only by later runs within the same test.
class BatchTrustListTest : public ::testing::Test {
protected:
  void SetUp() override {
    FIn = NewTempDir(QStringLiteral("tl-in"));
    FConfig = NewTempDir(QStringLiteral("tl-config"));
  }

  // The batch program with a settings folder of its own.
  TRun Run(const QStringList &args) {
    // XDG_CONFIG_HOME points the child at FConfig instead of the user's own settings, and DISPLAY
    // is removed so the batch program runs as it would with no graphical session; the wait allows
    // three minutes for downloads and checks.
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), FConfig);
    environment.remove(QStringLiteral("DISPLAY"));
    process.setProcessEnvironment(environment);
    process.start(BuildDir() + QStringLiteral("/korvane-batch"), args);
    EXPECT_TRUE(process.waitForFinished(180000)) << args.join(u' ').toStdString();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput()};
  }

  // Writes the program's settings (list addresses) and its own allowed LOTL
  // signers file into the child's settings folder.
  void WriteChildSettings(const QString &base, const TIssued &lotlSigner) {
    // The test's own environment is switched for these calls so TSettings and the TTrustList paths
    // resolve inside FConfig, the folder the child will read; it is put back at the end.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(FConfig));
    TSettings settings;
    settings.SetLotlUrl(base + QStringLiteral("/lotl.xml"));
    settings.SetCzechTslUrl(base + QStringLiteral("/publ/TSL_CZ.xtsl"));
    settings.Save();
    // The signers file holds a comment line followed by the LOTL signer's certificate as base64
    // DER on its own line.
    WriteAll(TTrustList::SignersFilePath(), "# the test's list signer\n" + Der(lotlSigner.Cert.get()).toBase64() + '\n');
    // Read while XDG_CONFIG_HOME still points at FConfig, so FCache names the cache file the child
    // writes.
    FCache = TTrustList::CachePath();
    qputenv("XDG_CONFIG_HOME", saved);
  }

  QString FIn, FConfig, FCache;
};

// Text that isn't JSON yields an empty object, so later field lookups give defaults and the
// expectations fail.
QJsonObject Json(const QByteArray &text) { return QJsonDocument::fromJson(text).object(); }

// Takes files[0].signatures[0] of the summary.
QJsonObject FirstSignature(const QJsonObject &summary) {
  return summary[QStringLiteral("files")].toArray().first().toObject()[QStringLiteral("signatures")].toArray().first().toObject();
}

TEST_F(BatchTrustListTest, RefreshedListsMakeTheTestCaQualifiedAndABadListKeepsThem) {
  const TIssued listedCa = MakeCa(QStringLiteral("Kvalifikovana CA"));
  const TIssued tsa = MakeTsa(listedCa, QStringLiteral("Kvalifikovana TSA"));
  const TIssued lotlSigner = MakeCert({.CommonName = QStringLiteral("Testovaci LOTL")});
  const TIssued listSigner = MakeCert({.CommonName = QStringLiteral("Testovaci AT")});
  // Declared before the responder so its lambda captures it by reference: the certificate's OCSP
  // address must name the running responder, so the server starts first and the certificate is
  // filled in afterwards.
  TIssued signer;
  TTestServer responder([&](const THttpRequest &) {
    return THttpReply{200, OcspResponseDer(listedCa, signer.Cert.get(), false)};
  });
  TCertSpec spec;
  spec.CommonName = QStringLiteral("Eva Kvalifikovana");
  spec.Issuer = &listedCa;
  spec.QcStatements = QcDer(true, 1);
  spec.OcspUrl = responder.Url(QStringLiteral("/ocsp"));
  signer = MakeCert(spec);
  // Grants a time stamp from the listed TSA over each request body.
  TTestServer stamps([&](const THttpRequest &r) { return THttpReply{200, GrantResponse(tsa, r.Body)}; });

  // Empty until the server's port is known; the lambda captures it by reference, so reassigning it
  // later changes what /lotl.xml serves.
  QByteArray lotl;
  const QByteArray ownList = xmlsig::OwnTrustList(Der(listedCa.Cert.get()), Der(tsa.Cert.get()), listSigner);
  const QByteArray czech = xmlsig::TrustListFixture(QStringLiteral("CZ.xml"));
  TTestServer lists([&](const THttpRequest &r) {
    if (r.Path == "/lotl.xml") return THttpReply{200, lotl};
    if (r.Path == "/publ/TSL_CZ.xtsl") return THttpReply{200, czech};
    if (r.Path == "/currenttl.xml") return THttpReply{200, ownList};
    return THttpReply{404, "missing"};
  });
  // Base address with the server's port, used both inside the LOTL and in the child's settings.
  const QString base = QStringLiteral("http://127.0.0.1:%1").arg(lists.Port());
  lotl = xmlsig::LocalTestLotl(base, listSigner, lotlSigner);
  WriteChildSettings(base, lotlSigner);

  const QString p12 = FIn + QStringLiteral("/eva.p12");
  // The p12 carries the listed CA beside the signer's certificate.
  WritePkcs12(p12, signer, WithCertificates({listedCa.Cert.get()}));
  WriteAll(FIn + QStringLiteral("/pw.txt"), "heslo\n");
  const QString out = FIn + QStringLiteral("/out");
  const TRun signing = Run({QStringLiteral("sign"), QStringLiteral("--p12"), p12, QStringLiteral("--password-file"),
                            FIn + QStringLiteral("/pw.txt"), QStringLiteral("--timestamp"), stamps.Url(),
                            QStringLiteral("-o"), out, WriteSimplePdf(FIn, QStringLiteral("a.pdf"), 1)});
  ASSERT_EQ(signing.ExitCode, 0) << signing.Out.constData();
  ASSERT_EQ(FilesIn(out).size(), 1);
  const QString signedFile = out + u'/' + FilesIn(out).first();

  // Before any refresh the CA is on no list: trusted by nobody.
  const QStringList verify{QStringLiteral("verify"), QStringLiteral("--online"), QStringLiteral("--json"), signedFile};
  // Level 2 is what the summary reports while the CA sits on no trusted list.
  EXPECT_EQ(FirstSignature(Json(Run(verify).Out))[QStringLiteral("level")].toInt(), 2);

  // verify.mid(1) drops the leading "verify", giving verify --refresh-lists --online --json and
  // the file.
  const TRun refreshed = Run(QStringList{QStringLiteral("verify"), QStringLiteral("--refresh-lists")} + verify.mid(1));
  EXPECT_EQ(refreshed.ExitCode, 0) << refreshed.Out.constData();
  const QJsonObject summary = Json(refreshed.Out);
  const QJsonObject got = summary[QStringLiteral("trusted_lists")].toObject();
  EXPECT_TRUE(got[QStringLiteral("refreshed")].toBool()) << refreshed.Out.constData();
  // Two lists behind the LOTL are served: the CZ fixture and the test's own list.
  EXPECT_EQ(got[QStringLiteral("countries")].toInt(), 2);
  // The +1 is listedCa, named by the test's own list.
  EXPECT_EQ(got[QStringLiteral("qualified_cas")].toInt(), 19 + 1);
  EXPECT_FALSE(got.contains(QStringLiteral("reason")));
  const QJsonObject sig = FirstSignature(summary);
  // With the CA now on a list the same signature rises to level 4, and the OCSP responder's answer
  // makes revocation good.
  EXPECT_EQ(sig[QStringLiteral("level")].toInt(), 4) << refreshed.Out.constData();
  EXPECT_EQ(sig[QStringLiteral("revocation")].toString(), QStringLiteral("good"));
  const QByteArray cache = ReadAll(FCache);
  // The refreshed lists were stored: the cache holds the CA in base64 DER.
  EXPECT_TRUE(cache.contains(Der(listedCa.Cert.get()).toBase64()));

  // A list of lists whose signature fails: reported, and the lists stay.
  lotl = xmlsig::TrustListFixture(QStringLiteral("eu-lotl-broken-sig.xml"));
  // Without --json the report is text, so the checks below search it for the failed address and
  // the level.
  const TRun kept = Run({QStringLiteral("verify"), QStringLiteral("--refresh-lists"), QStringLiteral("--online"), signedFile});
  EXPECT_EQ(kept.ExitCode, 0) << kept.Out.constData();
  EXPECT_TRUE(kept.Out.contains(base.toUtf8() + "/lotl.xml")) << "the report names the list that failed";
  EXPECT_TRUE(kept.Out.contains(", level 4,")) << kept.Out.constData();
  // A byte-identical cache shows the failed refresh wrote nothing.
  EXPECT_EQ(ReadAll(FCache), cache);
  // No file is given, so the refresh is the whole job; keeping the old lists then ends with exit
  // code 3 and a reason in the JSON.
  const TRun onlyRefresh = Run({QStringLiteral("verify"), QStringLiteral("--refresh-lists"), QStringLiteral("--json")});
  EXPECT_EQ(onlyRefresh.ExitCode, 3) << "a refresh alone that kept the old lists fails";
  EXPECT_FALSE(Json(onlyRefresh.Out)[QStringLiteral("trusted_lists")].toObject()[QStringLiteral("reason")].toString().isEmpty());
}

}  // namespace
}  // namespace korvane::test
