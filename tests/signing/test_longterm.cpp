// Long-term signatures: the validation data update after a signature (B-LT),
// the document time stamp over it (B-LTA) and the extension of files signed
// earlier, against a test CA, an `openssl ocsp` responder and a time-stamp
// authority on 127.0.0.1. The files are judged by qpdf (what the store
// holds), pdfsig (every signature still valid), the shared judge and the
// program's own verifier with the responder gone.

#include "TestPki.h"
#include "TestSupport.h"

#include "uBatchCli.h"
#include "uLang.h"
#include "uLongTerm.h"
#include "uPdfVerify.h"
#include "uSignDocument.h"
#include "uTrustList.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <memory>

using namespace korvane::test;
using namespace korvane::test::pki;

namespace {

// Serials the OCSP responder knows. It answers the signer and TSA serials as good and the third
// one as revoked; IssueSigner picks the answer by serial.
constexpr uint64_t kSignerSerial = 0x17E50001, kTsaSerial = 0x17E50002, kRevokedSerial = 0x17E50003;

// What qpdf shows of the catalogue's /DSS.
struct TDssView {
  bool Present = false;
  int Certs = 0, Ocsps = 0, Crls = 0;
  QStringList VriKeys;
  QJsonObject Vri;
};

// The object a value names in qpdf's JSON (version 2): itself unless it is a reference.
QJsonValue Resolve(const QJsonObject &objects, const QJsonValue &value) {
  // In qpdf's version 2 JSON a reference is a string such as "4 0 R". Its object is stored under
  // "obj:4 0 R", either as "value" or, for a stream, as "stream" and "dict". Any other value is
  // returned unchanged.
  const QString text = value.toString();
  if (!text.endsWith(QLatin1String(" R"))) return value;
  const QJsonObject object = objects.value(QStringLiteral("obj:") + text).toObject();
  return object.contains(QStringLiteral("value")) ? object.value(QStringLiteral("value"))
                                                  : object.value(QStringLiteral("stream")).toObject().value(QStringLiteral("dict"));
}

TDssView DssOf(const QString &path) {
  const TRunResult run = RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--json=2"), path});
  EXPECT_EQ(run.ExitCode, 0) << run.Output.left(400).constData();
  const QJsonArray parts = QJsonDocument::fromJson(run.Output).object().value(QStringLiteral("qpdf")).toArray();
  // Objects are read from the last element of the "qpdf" array, where they are keyed by "obj:..."
  // next to "trailer".
  const QJsonObject objects = parts.last().toObject();
  const QJsonObject trailer =
      objects.value(QStringLiteral("trailer")).toObject().value(QStringLiteral("value")).toObject();
  const QJsonObject catalog = Resolve(objects, trailer.value(QStringLiteral("/Root"))).toObject();
  TDssView view;
  const QJsonObject dss = Resolve(objects, catalog.value(QStringLiteral("/DSS"))).toObject();
  // Present is false both when the catalogue has no /DSS and when its dictionary is empty.
  view.Present = !dss.isEmpty();
  view.Certs = int(Resolve(objects, dss.value(QStringLiteral("/Certs"))).toArray().size());
  view.Ocsps = int(Resolve(objects, dss.value(QStringLiteral("/OCSPs"))).toArray().size());
  view.Crls = int(Resolve(objects, dss.value(QStringLiteral("/CRLs"))).toArray().size());
  view.Vri = Resolve(objects, dss.value(QStringLiteral("/VRI"))).toObject();
  view.VriKeys = view.Vri.keys();
  // A /Type entry in the VRI dictionary is not a signature's key, so it is dropped. VriKeys then
  // lists only per-signature entries.
  view.VriKeys.removeAll(QStringLiteral("/Type"));
  return view;
}

// pdfsig's verdicts, one per signature in its order: true when valid.
QList<bool> PdfsigValid(const QString &path) {
  const TRunResult run = RunProgram(QStringLiteral("pdfsig"), {path});
  QList<bool> verdicts;
  // Splits pdfsig's output on '#'. Each later part with a validation line yields one verdict, and
  // parts without such a line are skipped.
  const QList<QByteArray> parts = run.Output.split('#');
  for (qsizetype i = 1; i < parts.size(); ++i)
    if (parts[i].contains("Signature Validation:")) verdicts << parts[i].contains("Signature is Valid");
  return verdicts;
}

QByteArray FirstContents(const QString &path) {
  const TPdfFile file = ReadPdfForUpdate(path);
  const TSignedState state = ReadSignedState(file);
  // The /Contents of the first signature value, or an empty array for an unsigned file. Its VriKey
  // names that signature's VRI entry.
  return state.Values.isEmpty() ? QByteArray() : state.Values.first().Contents;
}

class TLongTermTest : public TSigningTest {
protected:
  void SetUp() override {
    TSigningTest::SetUp();
    FDir = NewTempDir(QStringLiteral("longterm"));
    // The trust-list cache is deleted and the list shut down, so no state from an earlier test
    // carries over. FRoot then goes into SystemCaFile.
    QFile::remove(TTrustList::CachePath());
    TTrustList::Shutdown();
    WritePem(SystemCaFile(), {FRoot.Cert.get()});
    FResponder = std::make_unique<TOcspResponder>(FDir, FRoot,
                                                  QList<QPair<uint64_t, bool>>{{kSignerSerial, false},
                                                                               {kTsaSerial, false},
                                                                               {kRevokedSerial, true}});
    TCertSpec tsaSpec;
    tsaSpec.CommonName = QStringLiteral("Testovaci TSA");
    tsaSpec.Issuer = &FRoot;
    tsaSpec.TimeStamping = true;
    tsaSpec.KeyUsage = QStringLiteral("critical,digitalSignature");
    // 30 * 86400 is 2592000 seconds, so the TSA certificate has been valid since 30 days before
    // now.
    tsaSpec.NotBefore = std::time(nullptr) - 30 * 86400;
    tsaSpec.OcspUrl = FResponder->Url();
    tsaSpec.Serial = kTsaSerial;
    FTsa = MakeCert(tsaSpec);
    FTsaServer = std::make_unique<TTestServer>(
        [this](const THttpRequest &r) { return THttpReply{200, GrantResponse(FTsa, r.Body)}; });
    FSigner = IssueSigner(kSignerSerial);
    FCert = TCertHandle(FSigner.Cert.get(), AddToStore(QStringLiteral("signer.p12"), FSigner, Unprotected()));
  }
  void TearDown() override {
    // Releases the handle, stops the revocation checker and shuts down the trust list, in that
    // order, before the base fixture tears down. The cache file is removed so the next test starts
    // without it.
    FCert.Reset();
    TRevocationCheck::Shutdown();
    QFile::remove(TTrustList::CachePath());
    TTrustList::Shutdown();
    TSigningTest::TearDown();
  }

public:
  // Issues a leaf under FRoot whose certificate points at the responder. The serial decides
  // whether the responder answers good or revoked.
  TIssued IssueSigner(uint64_t serial) {
    TCertSpec spec;
    spec.Issuer = &FRoot;
    spec.OcspUrl = FResponder->Url();
    spec.Serial = serial;
    return MakeCert(spec);
  }

  QString Source() {
    const QString path = FDir + QStringLiteral("/source.pdf");
    // The two-page source is written once per test directory and then reused, so every signature
    // in a test starts from the same bytes.
    if (!QFile::exists(path)) WriteAll(path, MakeSimplePdf(2));
    return path;
  }

  QString Sign(TLongTerm level, bool timestamp = true, const QString &source = {}) {
    TSignRequest request;
    request.SignerName = QStringLiteral("Jan Novak");
    // An empty URL signs without a time stamp. Each call writes a new numbered target.
    request.TsaUrl = timestamp ? FTsaServer->Url() : QString();
    request.LongTerm = level;
    request.Time = QDateTime::currentDateTime();
    const QString target = FDir + QStringLiteral("/signed-%1.pdf").arg(++FCount);
    SignDocument(source.isEmpty() ? Source() : source, target, FCert, request);
    return target;
  }

  // The responder goes away: from now on only the file can answer.
  void NetworkOff() { FResponder.reset(); }

  TIssued FRoot = MakeCa(QStringLiteral("Korenova CA"));
  QString FDir;
  std::unique_ptr<TOcspResponder> FResponder;
  TIssued FTsa;
  std::unique_ptr<TTestServer> FTsaServer;
  TIssued FSigner;
  TCertHandle FCert;
  int FCount = 0;
};

TEST_F(TLongTermTest, LtStoreHoldsBothChainsAnswersAndTheSignaturesVri) {
  const QString file = Sign(TLongTerm::Lt);
  const TDssView dss = DssOf(file);
  ASSERT_TRUE(dss.Present);
  // B-LT with a time stamp must store the signer, the TSA and their shared root once each, with
  // one OCSP answer for each of the two leaf certificates and no CRL.
  EXPECT_EQ(dss.Certs, 3) << "signer, TSA and the root they share, once each";
  EXPECT_EQ(dss.Ocsps, 2) << "an answer for the signer and one for the TSA";
  EXPECT_EQ(dss.Crls, 0);
  // qpdf writes PDF names with a leading '/'. The single VRI key must therefore be '/' followed by
  // the VriKey of the first signature's contents, and its entry must list 3 certificates and 2
  // OCSP answers.
  const QString key = QLatin1Char('/') + QString::fromLatin1(VriKey(FirstContents(file)));
  ASSERT_EQ(dss.VriKeys, QStringList{key});
  const QJsonObject vri = dss.Vri.value(key).toObject();
  EXPECT_EQ(vri.value(QStringLiteral("/Cert")).toArray().size(), 3);
  EXPECT_EQ(vri.value(QStringLiteral("/OCSP")).toArray().size(), 2);

  EXPECT_EQ(PdfsigValid(file), QList<bool>{true});
  const TRunResult judged = RunProgram(JudgePdfTool(), {file});
  EXPECT_EQ(judged.ExitCode, 0) << judged.Output.constData();
}

TEST_F(TLongTermTest, LtFileVerifiesWithTheNetworkOff) {
  const QString file = Sign(TLongTerm::Lt);
  const QString plain = Sign(TLongTerm::None);
  NetworkOff();
  TPdfSigInfos infos = VerifyPdfSignatures(file);
  ASSERT_EQ(infos.size(), 1);
  EXPECT_EQ(SignatureVerdict(infos[0]), svValid);
  EXPECT_TRUE(infos[0].CoversWholeFile) << "the store counts as validation data";
  EXPECT_TRUE(infos[0].Trusted);
  EXPECT_EQ(infos[0].FileRevocation, revOk);
  EXPECT_TRUE(infos[0].LongTerm);
  // With the responder gone, the background check must still finish within 60000 ms and report
  // revOk. It takes the answer stored in the file.
  TRevocationCheck::StartAsync(file, CmsList(infos));
  ASSERT_TRUE(TRevocationCheck::WaitForIdle(60000));
  QList<TRevocation> online;
  ASSERT_TRUE(TRevocationCheck::Ready(file, online));
  EXPECT_EQ(online, QList<TRevocation>{revOk}) << "the background check takes the file's answer too";
  FreeSigInfos(infos);

  // The file signed without B-LT has no long-term flag, and its file revocation is unknown.
  infos = VerifyPdfSignatures(plain);
  ASSERT_EQ(infos.size(), 1);
  EXPECT_FALSE(infos[0].LongTerm);
  EXPECT_EQ(infos[0].FileRevocation, revUnknown);
  FreeSigInfos(infos);
}

TEST_F(TLongTermTest, LtaAddsAValidDocumentTimestampOverTheStore) {
  const QString file = Sign(TLongTerm::Lta);
  EXPECT_TRUE(DssOf(file).Present);
  TPdfSigInfos infos = VerifyPdfSignatures(file);
  // B-LTA yields two entries: the signature first, then the document time stamp. Both must be
  // valid and cover the whole file.
  ASSERT_EQ(infos.size(), 2);
  EXPECT_FALSE(infos[0].DocTimestamp);
  EXPECT_EQ(SignatureVerdict(infos[0]), svValid);
  EXPECT_TRUE(infos[0].CoversWholeFile);
  EXPECT_TRUE(infos[0].LongTerm);
  EXPECT_TRUE(infos[1].DocTimestamp);
  EXPECT_EQ(SignatureVerdict(infos[1]), svValid);
  EXPECT_TRUE(infos[1].CoversWholeFile);
  EXPECT_TRUE(infos[1].HasTimestamp);
  FreeSigInfos(infos);
  const QList<bool> pdfsig = PdfsigValid(file);
  // Only pdfsig's first verdict, for the signature under the store, is required to be valid.
  ASSERT_FALSE(pdfsig.isEmpty());
  EXPECT_TRUE(pdfsig.first()) << "the signature under the store and the time stamp";
  const TRunResult judged = RunProgram(JudgePdfTool(), {file});
  EXPECT_EQ(judged.ExitCode, 0) << judged.Output.constData();
}

TEST_F(TLongTermTest, SignatureOfARevokedSignerCarriesTheRevokedAnswer) {
  // Replaces the signer with the revoked serial. No time stamp is used, so only the signer's
  // revocation enters the store.
  FSigner = IssueSigner(kRevokedSerial);
  FCert = TCertHandle(FSigner.Cert.get(), AddToStore(QStringLiteral("revoked.p12"), FSigner, Unprotected()));
  const QString file = Sign(TLongTerm::Lt, false);
  NetworkOff();
  TPdfSigInfos infos = VerifyPdfSignatures(file);
  ASSERT_EQ(infos.size(), 1);
  EXPECT_EQ(infos[0].FileRevocation, revRevoked);
  EXPECT_FALSE(infos[0].LongTerm) << "a revoked chain is no long-term signature";
  TRevocationCheck::StartAsync(file, CmsList(infos));
  ASSERT_TRUE(TRevocationCheck::WaitForIdle(60000));
  QList<TRevocation> checked;
  ASSERT_TRUE(TRevocationCheck::Ready(file, checked));
  EXPECT_EQ(checked, QList<TRevocation>{revRevoked}) << "the check finds the file's answer without the responder";
  // The result of the background check is copied into Revocation before SignatureLevel is asked. A
  // revoked chain must give level 0 and no long-term flag.
  infos[0].Revocation = checked[0];
  EXPECT_EQ(SignatureLevel(infos[0]), 0);
  FreeSigInfos(infos);
}

TEST_F(TLongTermTest, CertificateWithADistributionPointOnlyGetsItsCrl) {
  // The CRL bytes are captured by reference and stay empty until the signer exists. CrlDer with an
  // empty list yields a CRL that revokes nothing.
  QByteArray crl;  // made once the signer exists
  TTestServer crlServer([&crl](const THttpRequest &) { return THttpReply{200, crl}; });
  TCertSpec spec;
  spec.Issuer = &FRoot;
  spec.CrlUrl = crlServer.Url(QStringLiteral("/ca.crl"));
  FSigner = MakeCert(spec);
  crl = CrlDer(FRoot, {});
  FCert = TCertHandle(FSigner.Cert.get(), AddToStore(QStringLiteral("crl.p12"), FSigner, Unprotected()));
  const QString file = Sign(TLongTerm::Lt, false);
  const TDssView dss = DssOf(file);
  // The signer has a distribution point and no OCSP URL. The store must hold the signer and root,
  // no OCSP answer and one CRL, fetched once.
  EXPECT_EQ(dss.Certs, 2);
  EXPECT_EQ(dss.Ocsps, 0);
  EXPECT_EQ(dss.Crls, 1);
  EXPECT_EQ(crlServer.Requests().size(), 1u);
  // Emptying the CRL makes later fetches useless. Verification must still report revOk and
  // long-term from the stored CRL.
  crl.clear();  // the distribution point answers no more
  TPdfSigInfos infos = VerifyPdfSignatures(file);
  ASSERT_EQ(infos.size(), 1);
  EXPECT_EQ(infos[0].FileRevocation, revOk);
  EXPECT_TRUE(infos[0].LongTerm);
  FreeSigInfos(infos);
}

TEST_F(TLongTermTest, RefusalsLeaveNothingWritten) {
  struct TCase {
    const char *Name;
    std::function<void(TLongTermTest &, const QString &target)> Run;
  };
  const TCase cases[] = {
      {"unsigned file", [](TLongTermTest &t, const QString &target) {
         ExtendSignedFile(t.Source(), target, TLongTerm::Lt, {});
       }},
      {"encrypted file", [](TLongTermTest &t, const QString &target) {
         const QString locked = t.FDir + QStringLiteral("/locked.pdf");
         // Encrypts a signed file with qpdf's 256-bit option before trying to extend it.
         RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--encrypt"), QStringLiteral("u"), QStringLiteral("o"),
                                             QStringLiteral("256"), QStringLiteral("--"), t.Sign(TLongTerm::None),
                                             locked});
         ExtendSignedFile(locked, target, TLongTerm::Lt, {});
       }},
      {"time stamp without a server", [](TLongTermTest &t, const QString &target) {
         // Asks for B-LTA with no TSA server given.
         ExtendSignedFile(t.Sign(TLongTerm::None), target, TLongTerm::Lta, {});
       }},
      {"own signature whose responder is down", [](TLongTermTest &t, const QString &target) {
         // The responder is destroyed before a B-LT signature, so the validation data cannot be
         // fetched.
         t.NetworkOff();
         TSignRequest request;
         request.LongTerm = TLongTerm::Lt;
         SignDocument(t.Source(), target, t.FCert, request);
       }},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString target = FDir + QStringLiteral("/refused.pdf");
    // Every case reuses the same target path, so each one must throw ELongTermError and leave no
    // file behind for the check below to hold.
    EXPECT_THROW(c.Run(*this, target), ELongTermError);
    EXPECT_FALSE(QFile::exists(target));
  }
}

// ---- extending files signed earlier --------------------------------------------------

TEST_F(TLongTermTest, ExtendingKeepsEverySignatureValid) {
  struct TCase {
    const char *Name;
    QString File;
    int Signatures;
  };
  // own is an unstamped plain signature. ownPacked is made from a source rewritten with object
  // streams, and twice adds a second signature to own, with no time stamp or long-term level.
  const QString own = Sign(TLongTerm::None);
  const QString packed = FDir + QStringLiteral("/packed.pdf");
  RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--object-streams=generate"), Source(), packed});
  const QString ownPacked = Sign(TLongTerm::None, true, packed);
  const QString twice = FDir + QStringLiteral("/twice.pdf");
  {
    TSignRequest request;
    request.SignerName = QStringLiteral("Druhy");
    SignDocument(own, twice, FCert, request);
  }
  const TCase cases[] = {
      {"own signature, classic table", own, 1},
      {"own signature, cross-reference stream", ownPacked, 1},
      {"two signatures", twice, 2},
      {"shared fixture with a time stamp", Fixture(QStringLiteral("signed-pdfs/doc-firmado-T.pdf")), 1},
      {"shared fixture with a store", Fixture(QStringLiteral("signed-pdfs/doc-firmado-LT.pdf")), 1},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QList<bool> before = PdfsigValid(c.File);
    const QString target = FDir + QStringLiteral("/extended-%1.pdf").arg(++FCount);
    ExtendSignedFile(c.File, target, TLongTerm::Lt, {});
    // Extending must leave pdfsig's verdicts exactly as they were. Every signature must then cover
    // the whole file and allow the change the store made.
    EXPECT_EQ(PdfsigValid(target), before);
    const TDssView dss = DssOf(target);
    ASSERT_TRUE(dss.Present);
    // There must be at least one VRI key per signature, and the first signature's key must be
    // among them.
    EXPECT_GE(dss.VriKeys.size(), c.Signatures);
    EXPECT_TRUE(dss.VriKeys.contains(QLatin1Char('/') + QString::fromLatin1(VriKey(FirstContents(c.File)))));
    TPdfSigInfos infos = VerifyPdfSignatures(target);
    for (const TPdfSigInfo &info : infos) {
      EXPECT_TRUE(info.CoversWholeFile) << info.FieldName.toStdString();
      EXPECT_TRUE(info.ChangesPermitted) << info.FieldName.toStdString();
    }
    FreeSigInfos(infos);

    // A second extension merges: no certificate and no entry twice.
    const QString again = target + QStringLiteral(".again.pdf");
    ExtendSignedFile(target, again, TLongTerm::Lt, {});
    const TDssView merged = DssOf(again);
    // Extending the extended file must add no certificate and no VRI key twice. The OCSP count may
    // still grow.
    EXPECT_EQ(merged.Certs, dss.Certs);
    EXPECT_EQ(merged.VriKeys, dss.VriKeys);
    EXPECT_GE(merged.Ocsps, dss.Ocsps);
    EXPECT_EQ(PdfsigValid(again), before);
  }
}

// ---- the command line -------------------------------------------------------------------

struct TCliRun {
  // Stays -1 unless RunBatchCommandLine returns.
  int Exit = -1;
  QString Out, Err;
};

TCliRun Cli(const QStringList &args) {
  TCliRun run;
  // Runs the batch command line in-process with both streams writing into strings. The flushes
  // push buffered text into Out and Err before they are read.
  QTextStream out(&run.Out), err(&run.Err);
  run.Exit = RunBatchCommandLine(args, out, err);
  out.flush();
  err.flush();
  return run;
}

TEST_F(TLongTermTest, CommandLineSignsExtendsAndReportsLongTerm) {
  const QString p12 = FDir + QStringLiteral("/cli.p12");
  // The password file ends in a newline. Output files are named after the source's base name plus
  // the suffix, for example source_plain.pdf.
  WritePkcs12(p12, FSigner);
  const QString password = FDir + QStringLiteral("/pw.txt");
  WriteAll(password, "heslo\n");
  const QString out = FDir + QStringLiteral("/out");
  const QString tsa = FTsaServer->Url();

  const TCliRun signLta = Cli({"sign", "--p12", p12, "--password-file", password, "--invisible", "--timestamp", tsa,
                               "--lta", "--suffix", "_lta", "-o", out, Source()});
  ASSERT_EQ(signLta.Exit, kExitDone) << signLta.Err.toStdString();
  const TCliRun signPlain = Cli({"sign", "--p12", p12, "--password-file", password, "--invisible", "--suffix",
                                 "_plain", "-o", out, Source()});
  ASSERT_EQ(signPlain.Exit, kExitDone) << signPlain.Err.toStdString();
  const QString plain = out + QStringLiteral("/source_plain.pdf");
  // Extending source_plain.pdf with suffix _lt writes source_plain_lt.pdf in the same output
  // folder.
  const TCliRun extend = Cli({"extend", "--lt", "--suffix", "_lt", "-o", out, plain});
  ASSERT_EQ(extend.Exit, kExitDone) << extend.Err.toStdString();
  const QString extended = out + QStringLiteral("/source_plain_lt.pdf");
  EXPECT_TRUE(DssOf(extended).Present);

  // The responder is gone before verify runs. In the text report, each file's name line is
  // followed by its signature line, which must state where revocation came from and whether the
  // signature is long-term.
  NetworkOff();
  const TCliRun text = Cli({"verify", extended, plain});
  EXPECT_EQ(text.Exit, kExitDone) << text.Out.toStdString();
  // The signature line follows each file's name.
  const QStringList lines = text.Out.split(u'\n');
  const qsizetype extendedAt = lines.indexOf(extended), plainAt = lines.indexOf(plain);
  ASSERT_TRUE(extendedAt >= 0 && plainAt > extendedAt && plainAt + 1 < lines.size()) << text.Out.toStdString();
  EXPECT_TRUE(lines[extendedAt + 1].contains(QLatin1String("revocation: good (from the file), long-term: yes")))
      << text.Out.toStdString();
  EXPECT_TRUE(lines[plainAt + 1].contains(QLatin1String("revocation: not checked, long-term: no")))
      << text.Out.toStdString();

  const TCliRun json = Cli({"verify", "--json", out + QStringLiteral("/source_lta.pdf")});
  EXPECT_EQ(json.Exit, kExitDone) << json.Out.toStdString();
  const QJsonObject report = QJsonDocument::fromJson(json.Out.toUtf8()).object();
  // The JSON report lists files[0].signatures. For the LTA file these are the signature, which is
  // long-term with revocation good from the file, followed by a valid time stamp.
  const QJsonArray sigs =
      report.value(QStringLiteral("files")).toArray().at(0).toObject().value(QStringLiteral("signatures")).toArray();
  ASSERT_EQ(sigs.size(), 2);
  const QJsonObject signature = sigs.at(0).toObject(), stamp = sigs.at(1).toObject();
  EXPECT_TRUE(signature.value(QStringLiteral("long_term")).toBool());
  EXPECT_EQ(signature.value(QStringLiteral("revocation")).toString(), QStringLiteral("good"));
  EXPECT_EQ(signature.value(QStringLiteral("revocation_source")).toString(), QStringLiteral("file"));
  EXPECT_EQ(stamp.value(QStringLiteral("kind")).toString(), QStringLiteral("time stamp"));
  EXPECT_EQ(stamp.value(QStringLiteral("state")).toString(), QStringLiteral("valid"));

  struct TUsage {
    const char *Name;
    QStringList Args;
  };
  // Each of these argument sets must exit with kExitUsage. Extending an unsigned file instead must
  // fail with kExitFailed and the nothing-signed message.
  const TUsage usages[] = {
      {"extend without a level", {"extend", "-o", out, plain}},
      {"both levels", {"extend", "--lt", "--lta", "--timestamp", tsa, "-o", out, plain}},
      {"--lta without a server", {"extend", "--lta", "-o", out, plain}},
  };
  for (const TUsage &u : usages) {
    SCOPED_TRACE(u.Name);
    EXPECT_EQ(Cli(u.Args).Exit, kExitUsage);
  }
  const TCliRun unsignedFile = Cli({"extend", "--lt", "-o", out, Source()});
  EXPECT_EQ(unsignedFile.Exit, kExitFailed);
  EXPECT_TRUE(unsignedFile.Err.contains(MsgText(longtermmsg::kNothingSigned))) << unsignedFile.Err.toStdString();
}

}  // namespace
