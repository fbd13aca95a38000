// The batch window's job as korvane-batch's command line: every operation
// and option the window can choose, through JobToArgs and back through the
// command line's own parser, gives the same job; the secrets travel beside
// the arguments; which signing keys a worker can open.

#include "BatchTestSupport.h"
#include "TestPki.h"
#include "uBatchCli.h"
#include "uBatchJobArgs.h"
#include "uCert.h"
#include "uSettings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QThread>

#include <openssl/x509.h>

#include <functional>

namespace korvane::test {
namespace {

// Every field of a job a worker acts on (its files aside), as text.
QStringList Facts(const TBatchJob &j) {
  // n casts every field, whether enum, bool or int, to long long so it prints as a decimal: true
  // becomes "1", and Rotation 270 becomes "270".
  const auto n = [](auto v) { return QString::number(static_cast<long long>(v)); };
  QStringList f{n(j.Op), j.OutDir, j.Suffix, n(j.InvalidateSignatures)};
  // PagesPer counts only for smEveryN, so the other split modes give an empty entry here and the
  // parsed job's PagesPer may differ for them without failing the comparison.
  f << n(int(j.Split.Mode)) << (j.Split.Mode == TSplitMode::smEveryN ? n(j.Split.PagesPer) : QString())
    << j.Split.Ranges;
  f << j.Stamp.ImageFile << n(j.Stamp.Position) << n(j.Stamp.SizePercent);
  f << j.Number.Format << n(j.Number.Position) << n(j.Number.FontSize) << n(j.Number.StartAt) << n(j.Number.SkipFirst);
  const THeaderFooter &h = j.Header;
  f << h.Header << h.Footer << h.Footer2 << n(h.HeaderPos) << n(h.FooterPos) << n(h.Footer2Pos) << n(h.FontSize)
    << n(h.StartAt) << n(h.SkipFirst);
  const TWatermarkChoice &w = j.Watermark;
  f << w.Text << w.ImageFile << n(w.Font) << n(w.FontSize) << n(w.Color) << n(w.Alpha) << n(w.Diagonal)
    << n(w.SizePercent);
  const TSignChoice &s = j.Sign;
  // The signing certificate is compared by its subject name and key file path, because the parsed
  // job holds a handle of its own. An empty handle gives an empty entry.
  f << (s.Cert ? CertSubjectName(s.Cert.Cert()) + u'|' + s.Cert.KeyFile() : QString()) << s.SignerName
    << n(s.Position) << n(s.Invisible) << n(s.Timestamp) << s.TsaUrl << n(s.LockDocument) << n(int(s.LongTerm));
  f << j.Password << n(j.Flatten) << n(j.Rotation) << n(j.Export_.Format) << n(j.Export_.Dpi);
  // The size reduction works from resolution and quality (the level only names them in its dialog).
  f << n(j.Shrink.Dpi) << n(j.Shrink.Quality);
  f << j.OcrLanguage << n(j.OcrMode) << j.OpenPassword << j.RedactTerm << n(j.RedactWhite);
  return f;
}

// One round-trip case. Name labels the failure through SCOPED_TRACE, Fill changes a job built by
// BaseJob, and KeyPassword is passed to JobSecret.
struct TArgsCase {
  const char *Name;
  std::function<void(TBatchJob &job)> Fill;
  // Only the signing cases give a key password; nullopt means none is supplied.
  std::optional<QString> KeyPassword = std::nullopt;
};

class BatchJobArgsTest : public ::testing::Test {
protected:
  // Each test gets a fresh temporary directory. The picture's name holds spaces and diacritics, so
  // paths that need quoting go through the command line.
  void SetUp() override {
    FDir = NewTempDir(QStringLiteral("job args"));
    FPicture = WritePicture(FDir, QStringLiteral("razítko s mezerou.png"), 40, 20);
    pki::TCertSpec spec;
    spec.CommonName = QStringLiteral("Eva Dvořáková");
    FSigner = pki::MakeCert(spec);
    FKeyFile = FDir + QStringLiteral("/klic.p12");
    // The key file is written with WritePkcs12's default protection, which the last test shows
    // opens with "heslo".
    pki::WritePkcs12(FKeyFile, FSigner);
  }
  // The output directory's name holds spaces and an equals sign, so every case also checks that a
  // path with characters a parser might split on comes back whole.
  TBatchJob BaseJob() const {
    TBatchJob job;
    job.OutDir = FDir + QStringLiteral("/výstup = ven");
    job.Suffix = QStringLiteral("-upraveno");
    job.TempDir = AppTempDir();
    return job;
  }
  // Pairs the signer's certificate with any key file path, including an empty or missing one, as
  // the worker-key cases need.
  TCertHandle Handle(const QString &keyFile) const { return TCertHandle(FSigner.Cert.get(), keyFile); }

  QString FDir, FPicture, FKeyFile;
  pki::TIssued FSigner;
};

TEST_F(BatchJobArgsTest, EveryChoiceOfTheWindowSurvivesTheCommandLine) {
  const QString picture = FPicture;
  // Shared by both signing cases, which then add their own placement and options.
  const auto sign = [this](TBatchJob &job) {
    job.Op = boSign;
    job.Sign.Cert = Handle(FKeyFile);
    job.Sign.SignerName = QStringLiteral("Ing. Eva Dvořáková");
  };
  const QList<TArgsCase> cases = {
      {"merge, its output name", [](TBatchJob &j) { j.Op = boMerge; j.Suffix = QStringLiteral("sloučeno"); }},
      {"images to PDF", [](TBatchJob &j) { j.Op = boFromImages; j.Suffix = QStringLiteral("alba"); }},
      {"split every 3 pages", [](TBatchJob &j) { j.Op = boSplit; j.Split = {TSplitMode::smEveryN, 3, {}}; }},
      {"split by bookmarks", [](TBatchJob &j) { j.Op = boSplit; j.Split.Mode = TSplitMode::smBookmarks; }},
      {"split odd and even", [](TBatchJob &j) { j.Op = boSplit; j.Split.Mode = TSplitMode::smOddEven; }},
      {"split by ranges", [](TBatchJob &j) { j.Op = boSplit; j.Split = {TSplitMode::smRanges, 0, QStringLiteral("1-3, 4-6, 7")}; }},
      {"stamp", [picture](TBatchJob &j) { j.Op = boStamp; j.Stamp = {picture, spTopLeft, 40, false, {}}; }},
      {"numbers, every option",
       [](TBatchJob &j) {
         j.Op = boNumber;
         // The fields are Format, Position, FontSize, StartAt and SkipFirst. A negative StartAt of
         // -3 checks that a value beginning with a minus sign is not taken for an option.
         j.Number = {QStringLiteral("- {n} / {z} -"), spMiddleRight, 14, -3, true};
       }},
      {"numbers, defaults", [](TBatchJob &j) { j.Op = boNumber; }},
      {"header and footers",
       [](TBatchJob &j) {
         j.Op = boHeader;
         // The header text itself begins with "--" and holds " = ", so a value that looks like an
         // option must still arrive as plain text.
         j.Header = {QStringLiteral("--bookmarks = {soubor}"), QStringLiteral("Strana {n}"), QStringLiteral("{datum}"),
                     spTopLeft, spBottomRight, spBottomLeft, 9, 5, true};
       }},
      {"header only", [](TBatchJob &j) { j.Op = boHeader; j.Header.Header = QStringLiteral("Důvěrné"); }},
      {"text watermark, level, coloured",
       [](TBatchJob &j) {
         j.Op = boWatermark;
         j.Watermark.Text = QStringLiteral("KOPIE");
         j.Watermark.FontSize = 72;
         j.Watermark.Color = 0x0000FF;  // red
         j.Watermark.Alpha = 200;
         j.Watermark.Diagonal = false;
       }},
      {"picture watermark",
       [picture](TBatchJob &j) {
         j.Op = boWatermark;
         j.Watermark.ImageFile = picture;
         j.Watermark.SizePercent = 35;
       }},
      {"visible signature, time stamp, locked, long-term",
       [sign](TBatchJob &j) {
         sign(j);
         j.Sign.Position = spTopCenter;
         j.Sign.Timestamp = true;
         // The time-stamp server's address is only carried and compared as text here.
         j.Sign.TsaUrl = QStringLiteral("http://127.0.0.1:9/tsa");
         j.Sign.LockDocument = true;
         j.Sign.LongTerm = TLongTerm::Lt;
       },
       QStringLiteral("heslo")},
      {"invisible signature",
       [sign](TBatchJob &j) {
         sign(j);
         j.Sign.Invisible = true;
       },
       QStringLiteral("heslo")},
      {"protect with a password, flattened",
       [](TBatchJob &j) {
         j.Op = boProtect;
         j.Password = QStringLiteral("tajné heslo");
         j.Flatten = true;
       }},
      {"protect without a password", [](TBatchJob &j) { j.Op = boProtect; }},
      {"shrink", [](TBatchJob &j) { j.Op = boShrink; j.Shrink = TShrinkOptions{slEmail, 72, 50}; }},
      {"flatten, signed files too", [](TBatchJob &j) { j.Op = boFlatten; j.InvalidateSignatures = true; }},
      {"rotate 270, no suffix", [](TBatchJob &j) { j.Op = boRotate; j.Rotation = 270; j.Suffix.clear(); }},
      {"rotate 180", [](TBatchJob &j) { j.Op = boRotate; j.Rotation = 180; }},
      {"to images, JPEG", [](TBatchJob &j) { j.Op = boToImages; j.Export_ = {efJpg, 300}; }},
      {"to images, TIFF", [](TBatchJob &j) { j.Op = boToImages; j.Export_ = {efTiff, 72}; }},
      {"to text", [](TBatchJob &j) { j.Op = boToText; }},
      {"recognition, defaults", [](TBatchJob &j) { j.Op = boOcr; }},
      {"recognition of locked files",
       [](TBatchJob &j) {
         j.Op = boOcr;
         j.OcrLanguage = QStringLiteral("ces+eng");
         j.OcrMode = omForce;
         j.OpenPassword = QStringLiteral("otevři");
       }},
      {"recognition, text pages left", [](TBatchJob &j) { j.Op = boOcr; j.OcrMode = omSkipText; }},
      {"redact in white", [](TBatchJob &j) { j.Op = boRedact; j.RedactTerm = QStringLiteral("rodné číslo"); j.RedactWhite = true; }},
      {"extend to archive level",
       [](TBatchJob &j) {
         j.Op = boExtend;
         j.Sign.LongTerm = TLongTerm::Lta;
         j.Sign.TsaUrl = QStringLiteral("http://127.0.0.1:9/tsa");
         j.Sign.Timestamp = true;
       }},
  };
  // Collects each operation a case used, for the coverage check after the loop.
  QSet<int> ops;
  for (const TArgsCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TBatchJob job = BaseJob();
    c.Fill(job);
    ops.insert(job.Op);
    // The arguments and the secret are built separately; the loop below checks that no password
    // leaks into the arguments.
    const QStringList args = JobToArgs(job);
    const std::optional<QString> secret = JobSecret(job, c.KeyPassword);
    TBatchJob back;
    try {
      // The parser throws EKorvaneError on arguments it rejects. The failure then shows the
      // message and the whole command line, and the loop goes on to the next case.
      back = BatchJobFromArgs(args, secret);
    } catch (const EKorvaneError &e) {
      ADD_FAILURE() << e.Message().toStdString() << " — " << args.join(u' ').toStdString();
      continue;
    }
    EXPECT_EQ(Facts(back), Facts(job)) << args.join(u' ').toStdString();
    // No secret is ever an argument.
    for (const QString &password : {job.Password, job.OpenPassword, c.KeyPassword.value_or(QString())}) {
      if (!password.isEmpty()) {
        EXPECT_FALSE(args.join(u' ').contains(password));
      }
    }
  }
  // Every operation the window offers, and the command line's own.
  for (int op = 0; op <= boExtend; ++op) EXPECT_TRUE(ops.contains(op)) << op;
}

TEST_F(BatchJobArgsTest, TheSecretAndTheLanguageTravelBesideTheArgumentsAndRecognitionKeepsToTheCores) {
  TBatchJob job = BaseJob();
  job.Op = boProtect;
  job.Password = QStringLiteral("Tajne-Heslo-42");
  // Worker counts from one up to more workers than many machines have cores.
  for (const int jobs : {1, 2, 3, 8}) {
    TWorkerSetup setup = WorkerSetupForJob(job, jobs);
    // The language is set after the setup is built, so the round trip below checks that SetupLine
    // carries it too.
    setup.Language = TLanguage::lgSK;
    EXPECT_EQ(setup.Secret, job.Password);
    EXPECT_FALSE(setup.Args.join(u' ').contains(job.Password));
    // SetupLine turns the whole setup into one line; parsing it must give back the same arguments,
    // secret and language.
    const TWorkerSetup parsed = ParseSetupLine(SetupLine(setup));
    EXPECT_EQ(parsed.Args, setup.Args);
    EXPECT_EQ(parsed.Secret, job.Password);
    EXPECT_EQ(parsed.Language, TLanguage::lgSK);
    EXPECT_GE(setup.OcrThreads, 1);
    // The workers together may use no more recognition threads than the machine's ideal count, or
    // than the worker count when that is larger. For example, 8 workers on 4 cores allow 1 thread
    // each, and 8×1 ≤ max(4, 8).
    EXPECT_LE(setup.OcrThreads * jobs, std::max(QThread::idealThreadCount(), jobs)) << jobs;
  }
  job.Password.clear();
  // With no password the setup carries no secret at all, not an empty one.
  EXPECT_FALSE(WorkerSetupForJob(job, 2).Secret.has_value());
}

TEST_F(BatchJobArgsTest, WorkersSignOnlyWithAKeyFileTheyCanOpen) {
  const QString unprotected = FDir + QStringLiteral("/bez-hesla.p12");
  // The same signer's key, written so that it opens without a password.
  pki::WritePkcs12(unprotected, FSigner, pki::Unprotected());
  // A file whose key belongs to somebody else.
  const pki::TIssued other = pki::MakeCert({});
  const QString othersKey = FDir + QStringLiteral("/cizi.p12");
  pki::WritePkcs12(othersKey, other);
  struct TCase {
    const char *Name;
    QString KeyFile;
    QString Password;
    TWorkerKey Expected;
  };
  const TCase cases[] = {
      {"the right password", FKeyFile, QStringLiteral("heslo"), TWorkerKey::Opens},
      {"a wrong password", FKeyFile, QStringLiteral("spatne"), TWorkerKey::WrongPassword},
      {"no password asked yet", FKeyFile, QString(), TWorkerKey::WrongPassword},
      {"a key without a password", unprotected, QString(), TWorkerKey::Opens},
      {"another certificate's key", othersKey, QStringLiteral("heslo"), TWorkerKey::Unreachable},
      {"no key file (a card)", QString(), QString(), TWorkerKey::Unreachable},
      {"a key file that is gone", FDir + QStringLiteral("/pryc.p12"), QStringLiteral("heslo"), TWorkerKey::Unreachable},
  };
  for (const TCase &c : cases) {
    TBatchJob job = BaseJob();
    job.Op = boSign;
    job.Sign.Cert = Handle(c.KeyFile);
    EXPECT_EQ(WorkerSigningKey(job, c.Password), c.Expected) << c.Name;
  }
  TBatchJob token = BaseJob();
  // The key is referred to through a token rather than a file, so a worker cannot reach it
  // whatever password it is given.
  token.Sign.Cert = TCertHandle(FSigner.Cert.get(), std::make_shared<const TTokenKeyRef>());
  EXPECT_EQ(WorkerSigningKey(token, QStringLiteral("heslo")), TWorkerKey::Unreachable);
}

}  // namespace
}  // namespace korvane::test
