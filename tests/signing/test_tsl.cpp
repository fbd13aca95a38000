// The trusted lists: parsers on the real EU lists, the cache file and its
// freshness, and refreshes from a local HTTP server that serves the real
// national lists behind a list of lists signed for the test.

#include "XmlSigSupport.h"

#include "TestSupport.h"
#include "uFormat.h"
#include "uLang.h"
#include "uLog.h"
#include "uSettings.h"
#include "uTrustList.h"
#include "uXmlDSig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>

using namespace korvane::test;
using namespace korvane::test::pki;
using namespace korvane::test::xmlsig;

namespace {

const QString kCzPath = QStringLiteral("/publ/TSL_CZ.xtsl");
const QString kSkPath = QStringLiteral("/kca/tsl/tsl.xml");
const QString kPlPath = QStringLiteral("/tsl/PL_TSL.xml");
const QString kAtPath = QStringLiteral("/currenttl.xml");
constexpr int kLotlPointers = 31;  // national lists in XML form in eu-lotl-250.xml

const TIssued &LotlSigner() {
  static const TIssued signer = MakeCert({.CommonName = QStringLiteral("Testovaci LOTL")});
  return signer;
}

const TIssued &AustrianSigner() {
  static const TIssued signer = MakeCert({.CommonName = QStringLiteral("Testovaci AT")});
  return signer;
}

// The certificate of the service with that name in the list (the first one
// after the name).
QByteArray ServiceCertificate(const QByteArray &xml, const QByteArray &serviceName) {
  const qsizetype name = xml.indexOf(serviceName);
  EXPECT_GE(name, 0) << serviceName.constData();
  const qsizetype start = xml.indexOf("<X509Certificate>", name) + 17;
  return QByteArray::fromBase64(xml.mid(start, xml.indexOf("</X509Certificate>", start) - start));
}

QByteArray OwnList(const QByteArray &caCert, const QByteArray &tsaCert) {
  return OwnTrustList(caCert, tsaCert, AustrianSigner());
}

QByteArray LocalLotl(const QString &base) { return LocalTestLotl(base, AustrianSigner(), LotlSigner()); }

std::string Last(const QStringList &lines) { return lines.value(lines.size() - 1).toStdString(); }

QByteArray LogText() { return QFile::exists(LogPath()) ? ReadAll(LogPath()) : QByteArray(); }

// The trusted-list lines logged since the mark, without their time stamps.
QStringList LogLinesSince(qsizetype mark) {
  QStringList lines;
  for (const QByteArray &line : LogText().mid(mark).split('\n'))
    if (const qsizetype at = line.indexOf("SEZNAM DUVERY"); at >= 0) lines << QString::fromUtf8(line.mid(at).trimmed());
  return lines;
}

class TrustListTest : public ::testing::Test {
protected:
  void SetUp() override {
    TTrustList::Shutdown();
    QFile::remove(TTrustList::CachePath());
    QFile::remove(TTrustList::LegacyCachePath());
    QFile::remove(TTrustList::SignersFilePath());
    QFile::remove(TSettings::ConfigFolder() + QStringLiteral("/settings.ini"));
  }
  void TearDown() override { TTrustList::Shutdown(); }

  // Serves the files by path, 404 for anything else.
  void Serve(QMap<QString, QByteArray> files) {
    FServer = std::make_unique<TTestServer>([files = std::move(files), this](const THttpRequest &request) {
      const QString path = QString::fromUtf8(request.Path);
      if (path == QLatin1String("/endless")) return THttpReply{200, "<", qint64(1) << 30};
      if (path == QLatin1String("/lotl.xml")) return THttpReply{200, FLotl};
      return files.contains(path) ? THttpReply{200, files[path]} : THttpReply{404, "missing"};
    });
    FLotl = LocalLotl(Base());
  }
  QString Base() const { return QStringLiteral("http://127.0.0.1:%1").arg(FServer->Port()); }
  TTrustSources Sources() const {
    return {Base() + QStringLiteral("/lotl.xml"), Base() + kCzPath, {Der(LotlSigner().Cert.get())}};
  }
  // A refresh that ran to its end; returns the log lines it wrote.
  QStringList Refresh(const TTrustSources &sources) {
    const qsizetype mark = LogText().size();
    TTrustList::RefreshAsync(0, sources);
    EXPECT_TRUE(TTrustList::WaitForRefresh(120000));
    return LogLinesSince(mark);
  }
  static void WriteCache(const QByteArray &text) { WriteAll(TTrustList::CachePath(), text); }
  static QStringList CacheLines() {
    return QString::fromLatin1(ReadAll(TTrustList::CachePath())).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  }

  std::unique_ptr<TTestServer> FServer;
  QByteArray FLotl;
};

QMap<QString, QByteArray> RealLists() {
  return {{kCzPath, TrustListFixture(QStringLiteral("CZ.xml"))},
          {kSkPath, TrustListFixture(QStringLiteral("SK.xml"))},
          {kPlPath, TrustListFixture(QStringLiteral("PL.xml"))}};
}

const QByteArray kOldCache = "# EU\r\n" + QByteArray("stary certifikat").toBase64() + "\r\n# TSA\r\n";

}  // namespace

// ---- parsers -------------------------------------------------------------------------------

TEST(TrustListParse, PointersOfTheRealLotl) {
  QByteArray signedText;
  ASSERT_TRUE(VerifyTslSignature(TrustListFixture(QStringLiteral("eu-lotl-250.xml")), TTrustList::BuiltInLotlSigners(),
                                 &signedText));
  // The signed canonical text carries its namespace declarations on the
  // elements that use them (<ns3:MimeType xmlns:ns3="...">), and reads the same.
  for (const QByteArray &xml : {TrustListFixture(QStringLiteral("eu-lotl-250.xml")), signedText}) {
    const QList<TTslPointer> pointers = TTrustList::ParsePointers(xml);
    EXPECT_EQ(pointers.size(), kLotlPointers);
    QMap<QString, qsizetype> certs;
    for (const TTslPointer &p : pointers) {
      EXPECT_TRUE(p.Url.startsWith(QLatin1String("http"))) << p.Url.toStdString();
      EXPECT_FALSE(p.Url.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive));
      certs[p.Url] = p.Certs.size();
    }
    EXPECT_EQ(certs.value(QStringLiteral("https://tsl.gov.cz/publ/TSL_CZ.xtsl")), 3);
    EXPECT_EQ(certs.value(QStringLiteral("http://tl.nbu.gov.sk/kca/tsl/tsl.xml")), 2);
    EXPECT_EQ(certs.value(QStringLiteral("https://www.nccert.pl/tsl/PL_TSL.xml")), 2);
    EXPECT_FALSE(certs.contains(QStringLiteral("https://ec.europa.eu/tools/lotl/eu-lotl.xml")));
  }
}

TEST(TrustListParse, GrantedServicesOfTheRealLists) {
  struct TCase {
    const char *File, *Signers;
    qsizetype Ca, Tsa;
  };
  const TCase cases[] = {{"CZ.xml", "/publ/TSL_CZ.xtsl", 19, 45},
                         {"SK.xml", "/kca/tsl/tsl.xml", 11, 84},
                         {"PL.xml", "/tsl/PL_TSL.xml", 16, 12}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.File);
    QByteArray signedText;
    ASSERT_TRUE(VerifyTslSignature(TrustListFixture(QString::fromLatin1(c.File)),
                                   AnnouncedCerts(QString::fromLatin1(c.Signers)), &signedText));
    EXPECT_EQ(TTrustList::Parse(signedText, kServiceCaQc).size(), c.Ca);
    EXPECT_EQ(TTrustList::Parse(signedText, kServiceTsaQtst).size(), c.Tsa);
  }
}

// The Slovak services "(26) PSCA" to "(28) PSCA3" are withdrawn now and were
// granted before.
TEST(TrustListParse, WithdrawnServiceWithGrantedHistoryIsNotTaken) {
  const QByteArray sk = TrustListFixture(QStringLiteral("SK.xml"));
  const QList<QByteArray> ca = TTrustList::Parse(sk, kServiceCaQc);
  for (const char *name : {">(26) PSCA<", ">(27) PSCA2<", ">(28) PSCA3<"}) {
    const QByteArray cert = ServiceCertificate(sk, name);
    ASSERT_FALSE(cert.isEmpty());
    EXPECT_FALSE(ca.contains(cert)) << name;
  }
  // A service's current part alone decides: granted now with a withdrawn past counts.
  const QByteArray cert = "MIIB";
  const QByteArray granted = "<TSPService><ServiceTypeIdentifier>x/Svctype/CA/QC</ServiceTypeIdentifier>"
                             "<X509Certificate>MIIB</X509Certificate><ServiceStatus>x/Svcstatus/granted</ServiceStatus>"
                             "<ServiceHistory><ServiceStatus>x/Svcstatus/withdrawn</ServiceStatus>"
                             "<X509Certificate>AAAA</X509Certificate></ServiceHistory></TSPService>";
  EXPECT_EQ(TTrustList::Parse(granted, kServiceCaQc), QList<QByteArray>{QByteArray::fromBase64(cert)});
  EXPECT_TRUE(TTrustList::Parse(granted, kServiceTsaQtst).isEmpty());
}

// ---- cache --------------------------------------------------------------------------------

TEST_F(TrustListTest, NoCacheMeansEmptyLists) {
  const qsizetype mark = LogText().size();
  EXPECT_TRUE(TTrustList::Certs().isEmpty());
  EXPECT_TRUE(TTrustList::TsaCerts().isEmpty());
  EXPECT_FALSE(TTrustList::IsQualifiedCa("x"));
  EXPECT_EQ(LogLinesSince(mark), QStringList{"SEZNAM DUVERY: z mezipameti 0 autorit a 0 razitkovacich"});
}

TEST_F(TrustListTest, CacheIsReadOnceAndLegacyFileAsFallback) {
  const QByteArray a = "certifikat A", b = "certifikat B", t = "razitko";
  WriteAll(TTrustList::LegacyCachePath(), "  " + a.toBase64() + "  \n\n# komentar\n" + b.toBase64() + "\n# TSA\n" +
                                              t.toBase64() + "\n!!!\n");
  EXPECT_EQ(TTrustList::Certs(), (QList<QByteArray>{a, b}));
  EXPECT_EQ(TTrustList::TsaCerts(), QList<QByteArray>{t});
  EXPECT_TRUE(TTrustList::IsQualifiedCa(b));
  EXPECT_FALSE(TTrustList::IsQualifiedCa(t));
  EXPECT_TRUE(TTrustList::IsQualifiedTsa(t));
  // Memory serves later calls; the current file wins over the old one once loaded again.
  WriteCache("# EU\r\n# TSA\r\n" + a.toBase64() + "\r\n");
  EXPECT_EQ(TTrustList::Certs().size(), 2);
  TTrustList::Shutdown();
  EXPECT_TRUE(TTrustList::Certs().isEmpty());
  EXPECT_EQ(TTrustList::TsaCerts(), QList<QByteArray>{a});
}

TEST_F(TrustListTest, Freshness) {
  EXPECT_FALSE(TTrustList::CacheIsFresh(14));
  WriteCache("# EU\r\n# TSA\r\n");
  EXPECT_TRUE(TTrustList::CacheIsFresh(7));
  EXPECT_FALSE(TTrustList::CacheIsFresh(0));
  WriteAll(TTrustList::LegacyCachePath(), "# EU\r\n# TSA\r\n");
  QFile::remove(TTrustList::CachePath());
  EXPECT_FALSE(TTrustList::CacheIsFresh(7));  // only the current file counts
  WriteCache("# EU\r\nAAAA\r\n");
  EXPECT_FALSE(TTrustList::CacheIsFresh(7));
  WriteCache("AAAA\r\n# TSA\r\n");
  EXPECT_FALSE(TTrustList::CacheIsFresh(7));
  WriteCache("# EU\r\n# TSA\r\n");
  QFile file(TTrustList::CachePath());
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addDays(-8).addSecs(-60), QFileDevice::FileModificationTime));
  file.close();
  EXPECT_FALSE(TTrustList::CacheIsFresh(7));
  EXPECT_TRUE(TTrustList::CacheIsFresh(14));
}

TEST_F(TrustListTest, FreshCacheStartsNoDownload) {
  Serve(RealLists());
  WriteCache(kOldCache);
  TTrustList::RefreshAsync(14, Sources());
  EXPECT_TRUE(TTrustList::WaitForRefresh(1000));
  EXPECT_TRUE(FServer->Requests().empty());
}

// ---- refresh --------------------------------------------------------------------------------

TEST_F(TrustListTest, AllListsGood) {
  const QByteArray sk = TrustListFixture(QStringLiteral("SK.xml"));
  const QByteArray czCa = TTrustList::Parse(TrustListFixture(QStringLiteral("CZ.xml")), kServiceCaQc).value(0);
  QMap<QString, QByteArray> files = RealLists();
  // A fourth country lists one Czech certificate again.
  files[kAtPath] = OwnList(czCa, Der(AustrianSigner().Cert.get()));
  Serve(files);
  WriteCache(kOldCache);
  EXPECT_EQ(Last(Refresh(Sources())), "SEZNAM DUVERY: 4 zemi (27 nedostupnych), 46 autorit a 138 razitkovacich");
  const QStringList lines = CacheLines();
  ASSERT_EQ(lines.size(), 1 + 46 + 1 + 138);
  EXPECT_EQ(lines[0], "# EU");
  EXPECT_EQ(lines[47], "# TSA");
  QStringList ca = lines.mid(1, 46);
  EXPECT_EQ(ca.count(QString::fromLatin1(czCa.toBase64())), 1);
  QStringList sorted = ca;
  sorted.sort();
  EXPECT_EQ(ca, sorted);
  EXPECT_EQ(TTrustList::Certs().size(), 46);
  EXPECT_EQ(TTrustList::TsaCerts().size(), 138);
  EXPECT_TRUE(TTrustList::IsQualifiedCa(czCa));
  EXPECT_TRUE(TTrustList::IsQualifiedTsa(Der(AustrianSigner().Cert.get())));
  EXPECT_FALSE(TTrustList::IsQualifiedCa(ServiceCertificate(sk, ">(26) PSCA<")));
  // Every list was asked for on the local server only, and the cache was
  // written whole: nothing else is left beside it.
  EXPECT_EQ(FServer->Requests().size(), size_t(1 + kLotlPointers));
  const QStringList left = QDir(TSettings::ConfigFolder()).entryList(QDir::Files);
  for (const QString &name : left) EXPECT_TRUE(name == "tsl-eu.txt" || name == "log.txt") << name.toStdString();
  // The lists come back from the cache after a restart.
  TTrustList::Shutdown();
  EXPECT_EQ(TTrustList::Certs().size(), 46);
}

TEST_F(TrustListTest, SourcesComeFromTheSettings) {
  Serve(RealLists());
  TSettings settings;
  settings.SetLotlUrl(Base() + QStringLiteral("/lotl.xml"));
  settings.SetCzechTslUrl(Base() + kCzPath.toUpper());  // recognised in any letter case
  settings.SetLotlSigners({QString::fromLatin1(Der(LotlSigner().Cert.get()).toBase64())});
  settings.Save();
  const qsizetype mark = LogText().size();
  TTrustList::RefreshAsync(0);
  ASSERT_TRUE(TTrustList::WaitForRefresh(120000));
  EXPECT_EQ(Last(LogLinesSince(mark)), "SEZNAM DUVERY: 3 zemi (28 nedostupnych), 46 autorit a 137 razitkovacich");
}

TEST_F(TrustListTest, OnlyTheCzechListFailing) {
  QMap<QString, QByteArray> files = RealLists();
  files.remove(kCzPath);
  Serve(files);
  WriteCache(kOldCache);
  const QStringList log = Refresh(Sources());
  EXPECT_TRUE(log.contains("SEZNAM DUVERY: nedostupny " + Base() + kCzPath));
  EXPECT_EQ(Last(log), "SEZNAM DUVERY: cesky seznam nedosel nebo se z nej nic neprecetlo");
  EXPECT_EQ(ReadAll(TTrustList::CachePath()), kOldCache);
  EXPECT_EQ(TTrustList::Certs(), QList<QByteArray>{"stary certifikat"});
}

TEST_F(TrustListTest, EveryListButTheCzechFailing) {
  Serve({{kCzPath, TrustListFixture(QStringLiteral("CZ.xml"))},
         {kSkPath, TrustListFixture(QStringLiteral("sk-tl-altered-tsp.xml"))}});
  WriteCache(kOldCache);
  const QStringList log = Refresh(Sources());
  EXPECT_TRUE(log.contains("SEZNAM DUVERY: neplatny podpis " + Base() + kSkPath));
  EXPECT_EQ(Last(log), "SEZNAM DUVERY: 1 zemi (30 nedostupnych), 19 autorit a 45 razitkovacich");
  EXPECT_EQ(CacheLines().size(), 1 + 19 + 1 + 45);
}

TEST_F(TrustListTest, CzechListWithABadSignatureKeepsTheCache) {
  Serve({{kCzPath, TrustListFixture(QStringLiteral("CZ_two-sigs.xml"))}});
  WriteCache(kOldCache);
  const QStringList log = Refresh(Sources());
  EXPECT_TRUE(log.contains("SEZNAM DUVERY: neplatny podpis " + Base() + kCzPath));
  EXPECT_EQ(ReadAll(TTrustList::CachePath()), kOldCache);
}

TEST_F(TrustListTest, LotlMustBeSignedByAnAllowedSigner) {
  Serve(RealLists());
  WriteCache(kOldCache);
  struct TCase {
    const char *Name;
    QByteArray Lotl;
    QList<QByteArray> Signers;
  };
  const TCase cases[] = {
      {"broken signature", TrustListFixture(QStringLiteral("eu-lotl-broken-sig.xml")), TTrustList::BuiltInLotlSigners()},
      {"no signature", TrustListFixture(QStringLiteral("eu-lotl-no-sig.xml")), TTrustList::BuiltInLotlSigners()},
      {"a signer not allowed", FLotl, TTrustList::BuiltInLotlSigners()},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    FLotl = c.Lotl;
    const size_t before = FServer->Requests().size();
    TTrustSources sources = Sources();
    sources.LotlSigners = c.Signers;
    const QStringList log = Refresh(sources);
    EXPECT_EQ(log, (QStringList{"SEZNAM DUVERY: neplatny podpis " + sources.LotlUrl,
                                "SEZNAM DUVERY: LOTL nedostupny, zustava stara mezipamet"}));
    EXPECT_EQ(FServer->Requests().size(), before + 1);  // no national list was asked for
    EXPECT_EQ(ReadAll(TTrustList::CachePath()), kOldCache);
  }
}

TEST_F(TrustListTest, ServicePlantedInTheSignatureIsNotTaken) {
  const QByteArray planted = Der(AustrianSigner().Cert.get());
  QByteArray cz = TrustListFixture(QStringLiteral("CZ.xml"));
  cz.insert(cz.indexOf("</ds:Signature>"),
            "<ds:Object><TSPService><ServiceInformation><ServiceTypeIdentifier>"
            "http://uri.etsi.org/TrstSvc/Svctype/CA/QC</ServiceTypeIdentifier><ServiceDigitalIdentity><DigitalId>"
            "<X509Certificate>" +
                planted.toBase64() +
                "</X509Certificate></DigitalId></ServiceDigitalIdentity><ServiceStatus>"
                "http://uri.etsi.org/TrstSvc/TrustedList/Svcstatus/granted</ServiceStatus></ServiceInformation>"
                "</TSPService></ds:Object>");
  ASSERT_TRUE(TTrustList::Parse(cz, kServiceCaQc).contains(planted));
  Serve({{kCzPath, cz}});
  EXPECT_EQ(Last(Refresh(Sources())), "SEZNAM DUVERY: 1 zemi (30 nedostupnych), 19 autorit a 45 razitkovacich");
  EXPECT_FALSE(TTrustList::IsQualifiedCa(planted));
  EXPECT_FALSE(CacheLines().contains(QString::fromLatin1(planted.toBase64())));
}

// A list that never ends is cut off at 32 MiB while it streams in.
TEST_F(TrustListTest, DownloadStopsAtTheSizeCap) {
  Serve(RealLists());
  WriteCache(kOldCache);
  TTrustSources sources = Sources();
  sources.LotlUrl = Base() + QStringLiteral("/endless");
  EXPECT_EQ(Last(Refresh(sources)), "SEZNAM DUVERY: LOTL nedostupny, zustava stara mezipamet");
  EXPECT_GT(FServer->SentBytes(), kMaxTrustListBytes / 2);
  EXPECT_LT(FServer->SentBytes(), kMaxTrustListBytes + (qint64(16) << 20));
  EXPECT_EQ(ReadAll(TTrustList::CachePath()), kOldCache);
}

TEST_F(TrustListTest, UnreachableLotlKeepsTheCache) {
  Serve(RealLists());
  WriteCache(kOldCache);
  TTrustSources sources = Sources();
  for (const QString &url : {Base() + QStringLiteral("/nic.xml"), QStringLiteral("file:///etc/passwd"),
                             QStringLiteral("http://127.0.0.1:1/lotl.xml")}) {
    sources.LotlUrl = url;
    EXPECT_EQ(Refresh(sources), QStringList{"SEZNAM DUVERY: LOTL nedostupny, zustava stara mezipamet"});
  }
  EXPECT_EQ(ReadAll(TTrustList::CachePath()), kOldCache);
}

// ---- what a refresh reports, and whose signature it believes --------------------------------

TEST_F(TrustListTest, RefreshReportsWhatItGotOrWhyTheCacheStayed) {
  Serve(RealLists());
  const QByteArray good = FLotl;
  struct TCase {
    const char *Name;
    QByteArray Lotl;
    QString CzechPath;
    bool Written;
    int Countries, Ca, Tsa, ProblemId;
  };
  const TCase cases[] = {
      {"every list good", good, kCzPath, true, 3, 46, 137, -1},
      {"LOTL from a signer not allowed", TrustListFixture(QStringLiteral("eu-lotl-250.xml")), kCzPath, false, 0, 0, 0, 780},
      {"no Czech list", good, QStringLiteral("/publ/jinde.xtsl"), false, 0, 0, 0, 781},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    WriteCache(kOldCache);
    FLotl = c.Lotl;
    TTrustSources sources = Sources();
    sources.CzechUrl = Base() + c.CzechPath;
    const TTrustRefreshResult got = TTrustList::RefreshNow(sources);
    EXPECT_EQ(got.Written, c.Written);
    EXPECT_EQ(got.Countries, c.Countries);
    EXPECT_EQ(got.CaCount, c.Ca);
    EXPECT_EQ(got.TsaCount, c.Tsa);
    const QString url = c.ProblemId == 780 ? sources.LotlUrl : sources.CzechUrl;
    EXPECT_EQ(got.Problem, c.ProblemId < 0 ? QString() : Format(MsgText(c.ProblemId), {url}));
    if (c.Written) {
      EXPECT_EQ(CacheLines().size(), 1 + c.Ca + 1 + c.Tsa);
      EXPECT_TRUE(TTrustList::LastRefresh().isValid());
    } else {
      EXPECT_EQ(ReadAll(TTrustList::CachePath()), kOldCache);
    }
  }
}

// A file of the user's own in the settings folder replaces the program's set
// and the settings' section; one that names nobody is as good as none.
TEST_F(TrustListTest, SignersFileInTheSettingsFolderDecides) {
  Serve(RealLists());
  const QByteArray ours = Der(LotlSigner().Cert.get()).toBase64();
  TSettings settings;
  settings.SetLotlUrl(Base() + QStringLiteral("/lotl.xml"));
  settings.SetCzechTslUrl(Base() + kCzPath);
  settings.SetLotlSigners({QString::fromLatin1(ours)});
  settings.Save();
  struct TCase {
    const char *Name;
    QByteArray File;  // empty: no file
    bool Written;
  };
  const TCase cases[] = {
      {"no file: the settings' section", {}, true},
      {"a file naming someone else wins", "# another signer\n" + Der(AustrianSigner().Cert.get()).toBase64() + "\n", false},
      {"a file naming ours, with comments and CRLF", "# EU\r\n\r\n  " + ours + "  \r\n", true},
      {"a file with comments only", "# nobody yet\n", true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    QFile::remove(TTrustList::SignersFilePath());
    if (!c.File.isEmpty()) WriteAll(TTrustList::SignersFilePath(), c.File);
    EXPECT_EQ(TTrustList::RefreshNow(TTrustSources::FromSettings()).Written, c.Written);
  }
}

TEST(TrustListParse, ProgramsOwnSignersAreThoseOfItsDataFile) {
  const QByteArray data = ReadAll(QStringLiteral(KORVANE_TEST_SOURCE_DIR "/src/signing/data/lotl-signers.txt"));
  const QList<QByteArray> parsed = TTrustList::ParseSignersFile(data);
  EXPECT_FALSE(parsed.isEmpty());
  EXPECT_EQ(parsed, TTrustList::BuiltInLotlSigners());
}
