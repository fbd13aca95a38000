// The batch engine on generated files: every operation judged by outside
// tools (qpdf --check, pdftotext, page counts), bad input among good files,
// a stop between files and the temporary folder left empty.

#include "BatchTestSupport.h"
#include "PdfBuilder.h"
#include "SoftHsm.h"
#include "TestPki.h"
#include "uBatch.h"
#include "uFormat.h"
#include "uLang.h"
#include "uPdfium.h"
#include "uQpdf.h"
#include "uSettings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <functional>

namespace korvane::test {
namespace {

// Every test starts from the same job: outputs go to a fresh folder, temporary work to the
// program's temp folder, and results get the "-upraveno" suffix; the temp folder's listing is
// saved so TearDown can compare.
class BatchEngineTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Installs IsDynamicXfaFile as the dynamic-form check before any file is processed; the XFA
    // case below expects such a file to be refused.
    SetDynamicXfaQuery(&IsDynamicXfaFile);
    FIn = NewTempDir(QStringLiteral("in"));
    FOut = NewTempDir(QStringLiteral("out"));
    FJob.OutDir = FOut;
    FJob.TempDir = AppTempDir();
    FJob.Suffix = QStringLiteral("-upraveno");
    FTempBefore = FilesIn(FJob.TempDir);
  }
  void TearDown() override {
    // Nothing an operation made in the temporary folder stays there.
    EXPECT_EQ(FilesIn(FJob.TempDir), FTempBefore);
  }
  // Pages carry the text "Page 1" to "Page N"; three pages unless asked otherwise.
  QString Source(const QString &name, int pages = 3) { return WriteSimplePdf(FIn, name, pages); }

  QString FIn, FOut;
  TBatchJob FJob;
  QStringList FTempBefore;
};

// One entry per operation: Configure sets the job up and may write helper files such as pictures
// into folder, and Check judges what ProcessBatchFile returned.
struct TOpCase {
  const char *Name;
  std::function<void(TBatchJob &job, const QString &folder)> Configure;
  // Checks the files written for doc.pdf (3 pages "Page 1" ... "Page 3").
  std::function<void(const QStringList &outputs, const TBatchJob &job)> Check;
};

// A PDF passes only if qpdf --check accepts it and qpdf counts the expected pages.
void ExpectSoundPdf(const QString &pdf, int pages) {
  EXPECT_TRUE(QpdfCheckPasses(pdf)) << pdf.toStdString();
  EXPECT_EQ(QpdfPageCount(pdf), pages) << pdf.toStdString();
}

// Searches the whole document's text once; phrases from the first and last page together show the
// text was added throughout.
void ExpectTextOnEveryPage(const QString &pdf, const QStringList &texts) {
  const QString text = Squeezed(PdfText(pdf));
  for (const QString &t : texts) EXPECT_TRUE(text.contains(t)) << t.toStdString() << " not in: " << text.toStdString();
}

const QList<TOpCase> &OpCases() {
  // Built on first call and reused afterwards.
  static const QList<TOpCase> cases{
      {"split every page",
       [](TBatchJob &job, const QString &) {
         job.Op = boSplit;
         // Every-N with N=1 gives one file per page, so three files whose i-th holds "Page i+1".
         job.Split = TSplitOptions{TSplitMode::smEveryN, 1, {}};
       },
       [](const QStringList &outputs, const TBatchJob &) {
         ASSERT_EQ(outputs.size(), 3);
         for (int i = 0; i < 3; ++i) {
           ExpectSoundPdf(outputs[i], 1);
           EXPECT_TRUE(PdfText(outputs[i]).contains(QStringLiteral("Page %1").arg(i + 1)));
         }
       }},
      {"split ranges",
       [](TBatchJob &job, const QString &) {
         job.Op = boSplit;
         // "1-2, 3" makes two parts: pages 1 and 2, then page 3.
         job.Split = TSplitOptions{TSplitMode::smRanges, 0, QStringLiteral("1-2, 3")};
       },
       [](const QStringList &outputs, const TBatchJob &) {
         ASSERT_EQ(outputs.size(), 2);
         ExpectSoundPdf(outputs[0], 2);
         ExpectSoundPdf(outputs[1], 1);
       }},
      {"image stamp",
       [](TBatchJob &job, const QString &folder) {
         job.Op = boStamp;
         job.Stamp.ImageFile = WritePicture(folder, QStringLiteral("stamp.png"), 120, 60);
         job.Stamp.Position = spTopRight;
         job.Stamp.SizePercent = 20;
       },
       [](const QStringList &outputs, const TBatchJob &) {
         ASSERT_EQ(outputs.size(), 1);
         ExpectSoundPdf(outputs[0], 3);
         const TRunResult images = RunProgram(QStringLiteral("pdfimages"), {QStringLiteral("-list"), outputs[0]});
         // pdfimages -list prints two header lines and a row per image, so one stamp on each of
         // three pages gives at least five lines.
         EXPECT_GE(images.Output.count("\n"), 2 + 3) << images.Output.constData();  // header + one per page
       }},
      {"page numbers",
       [](TBatchJob &job, const QString &) {
         job.Op = boNumber;
         // {n} becomes the page number and {z} the page count: page 1 of 3 reads "Strana 1 z 3".
         job.Number.Format = QStringLiteral("Strana {n} z {z}");
         job.Number.StartAt = 1;
       },
       [](const QStringList &outputs, const TBatchJob &) {
         ASSERT_EQ(outputs.size(), 1);
         ExpectSoundPdf(outputs[0], 3);
         ExpectTextOnEveryPage(outputs[0], {QStringLiteral("Strana 1 z 3"), QStringLiteral("Strana 3 z 3")});
       }},
      {"header and footer",
       [](TBatchJob &job, const QString &) {
         job.Op = boHeader;
         // {soubor} becomes the file name without extension, so doc.pdf gives "Zahlavi doc"; the
         // footer on page 2 reads "Paticka 2".
         job.Header.Header = QStringLiteral("Zahlavi {soubor}");
         job.Header.Footer = QStringLiteral("Paticka {n}");
       },
       [](const QStringList &outputs, const TBatchJob &) {
         ASSERT_EQ(outputs.size(), 1);
         ExpectSoundPdf(outputs[0], 3);
         ExpectTextOnEveryPage(outputs[0], {QStringLiteral("Zahlavi doc"), QStringLiteral("Paticka 2")});
       }},
      {"text watermark",
       [](TBatchJob &job, const QString &) {
         job.Op = boWatermark;
         job.Watermark.Text = QStringLiteral("DUVERNE");
       },
       [](const QStringList &outputs, const TBatchJob &) {
         ASSERT_EQ(outputs.size(), 1);
         ExpectSoundPdf(outputs[0], 3);
         // pdftotext breaks diagonal text into letters; in content order they follow each other
         const TRunResult raw = RunProgram(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), outputs[0], QStringLiteral("-")});
         // With spaces removed the word appears three times, once per page.
         EXPECT_EQ(Squeezed(QString::fromUtf8(raw.Output)).remove(u' ').count(QStringLiteral("DUVERNE")), 3)
             << raw.Output.constData();
       }},
      {"picture watermark",
       [](TBatchJob &job, const QString &folder) {
         job.Op = boWatermark;
         job.Watermark.ImageFile = WritePicture(folder, QStringLiteral("mark.jpg"), 200, 200);
       },
       [](const QStringList &outputs, const TBatchJob &) {
         ASSERT_EQ(outputs.size(), 1);
         ExpectSoundPdf(outputs[0], 3);
       }},
      {"protect with a password",
       [](TBatchJob &job, const QString &) {
         job.Op = boProtect;
         job.Password = QStringLiteral("tajne");
       },
       [](const QStringList &outputs, const TBatchJob &) {
         ASSERT_EQ(outputs.size(), 1);
         // -1 means qpdf could not open the file without the password.
         EXPECT_EQ(QpdfPageCount(outputs[0]), -1) << "opens without the password";
         EXPECT_EQ(QpdfPageCount(outputs[0], QStringLiteral("tajne")), 3);
         EXPECT_TRUE(PdfText(outputs[0], QStringLiteral("tajne")).contains(QStringLiteral("Page 2")));
       }},
      {"protect without password is a plain copy",
       [](TBatchJob &job, const QString &) { job.Op = boProtect; },
       [](const QStringList &outputs, const TBatchJob &) {
         ASSERT_EQ(outputs.size(), 1);
         ExpectSoundPdf(outputs[0], 3);
       }},
      {"flatten",
       [](TBatchJob &job, const QString &) { job.Op = boFlatten; },
       [](const QStringList &outputs, const TBatchJob &) {
         ASSERT_EQ(outputs.size(), 1);
         ExpectSoundPdf(outputs[0], 3);
       }},
      {"rotate",
       [](TBatchJob &job, const QString &) {
         job.Op = boRotate;
         // Each page's /Rotate entry must then read 270.
         job.Rotation = 270;
       },
       [](const QStringList &outputs, const TBatchJob &) {
         ASSERT_EQ(outputs.size(), 1);
         ExpectSoundPdf(outputs[0], 3);
         const TPdfFacts facts = ReadPdfFacts(outputs[0]);
         ASSERT_EQ(facts.Pages.size(), 3);
         for (const TPageFact &page : facts.Pages) EXPECT_EQ(page.Rotate, 270);
       }},
      {"pages to images",
       [](TBatchJob &job, const QString &) {
         job.Op = boToImages;
         job.Suffix = QStringLiteral("-s");
         // At 72 dpi one point is one pixel, so an A4 page of 595 x 842 points becomes a 595 x 842
         // picture; files are named base, suffix, then a two-digit page number.
         job.Export_ = TExportOptions{efJpg, 72};
       },
       [](const QStringList &outputs, const TBatchJob &job) {
         EXPECT_EQ(FilesIn(job.OutDir),
                   (QStringList{QStringLiteral("doc-s-01.jpg"), QStringLiteral("doc-s-02.jpg"), QStringLiteral("doc-s-03.jpg")}));
         ASSERT_EQ(outputs.size(), 3);
         EXPECT_EQ(QImageReader(outputs[0]).size(), QSize(595, 842));
       }},
      {"text to a file",
       [](TBatchJob &job, const QString &) { job.Op = boToText; },
       [](const QStringList &outputs, const TBatchJob &) {
         ASSERT_EQ(outputs.size(), 1);
         // Text output keeps the suffix but takes the .txt extension.
         EXPECT_TRUE(outputs[0].endsWith(QStringLiteral("doc-upraveno.txt")));
         EXPECT_EQ(Squeezed(QString::fromUtf8(ReadAll(outputs[0]))), QStringLiteral("Page 1 Page 2 Page 3"));
       }},
  };
  return cases;
}

TEST_F(BatchEngineTest, EveryPerFileOperationWritesASoundResult) {
  // Every case reads this same source, which must come through unchanged.
  const QString doc = Source(QStringLiteral("doc.pdf"));
  const QByteArray original = ReadAll(doc);
  for (const TOpCase &c : OpCases()) {
    SCOPED_TRACE(c.Name);
    // Each case works on a copy with its own output folder, so neither settings nor files of one
    // case reach the next.
    TBatchJob job = FJob;
    job.OutDir = NewTempDir(QStringLiteral("op"));
    c.Configure(job, FIn);
    // Every path returned must be an existing file before Check judges the list.
    const QStringList outputs = ProcessBatchFile(job, doc);
    for (const QString &file : outputs) EXPECT_TRUE(QFileInfo(file).isFile()) << file.toStdString();
    c.Check(outputs, job);
  }
  EXPECT_EQ(ReadAll(doc), original) << "the source changed";
}

TEST_F(BatchEngineTest, ShrinkResamplesALargePicture) {
  // The 2400 x 2400 picture first becomes scan.pdf in the input folder, since a combined result is
  // named by the suffix plus .pdf.
  const QString picture = WritePicture(FIn, QStringLiteral("big.png"), 2400, 2400);
  const QString scan = FIn + QStringLiteral("/scan.pdf");
  FJob.Op = boFromImages;
  FJob.Files = {picture};
  FJob.Suffix = QStringLiteral("scan");
  FJob.OutDir = FIn;
  ProcessBatchCombined(FJob);
  FJob.Op = boShrink;
  // An empty suffix keeps the source's name, now written to FOut.
  FJob.OutDir = FOut;
  FJob.Suffix = QString();
  FJob.Shrink = TShrinkOptions{slEmail, 72, 50};
  int pagesSeen = 0;
  // The callback records the page count it is given and returns true.
  const QStringList outputs = ProcessBatchFile(FJob, scan, [&](int, int count) {
    pagesSeen = count;
    return true;
  });
  ASSERT_EQ(outputs, QStringList{FOut + QStringLiteral("/scan.pdf")});
  ExpectSoundPdf(outputs[0], 1);
  EXPECT_EQ(pagesSeen, 1);
  // The shrunk file must be smaller than the scan.
  EXPECT_LT(QFileInfo(outputs[0]).size(), QFileInfo(scan).size());
}

TEST_F(BatchEngineTest, CombiningOperationsWriteOneFile) {
  FJob.Op = boMerge;
  FJob.Suffix = QStringLiteral("slouceno");
  FJob.Files = {Source(QStringLiteral("a.pdf"), 2), Source(QStringLiteral("b.pdf"), 3)};
  // Merge writes one file named by the suffix: 2 + 3 pages give 5.
  const QString merged = ProcessBatchCombined(FJob);
  EXPECT_EQ(merged, FOut + QStringLiteral("/slouceno.pdf"));
  ExpectSoundPdf(merged, 5);

  FJob.Op = boFromImages;
  FJob.Suffix = QStringLiteral("obrazky");
  FJob.Files = {WritePicture(FIn, QStringLiteral("p1.png"), 300, 200), WritePicture(FIn, QStringLiteral("p2.bmp"), 200, 300)};
  // One page per picture; the PNG and the BMP give two.
  ExpectSoundPdf(ProcessBatchCombined(FJob), 2);

  FJob.Op = boRotate;
  // Rotate works file by file, so the combined call refuses it; merge combines, so the per-file
  // call refuses it.
  EXPECT_THROW(ProcessBatchCombined(FJob), EPdfError);
  FJob.Op = boMerge;
  EXPECT_THROW(ProcessBatchFile(FJob, FJob.Files.first()), EPdfError);
}

TEST_F(BatchEngineTest, SuffixNamesTheOutputAndAnEmptyOneReplacesAFileInTheOutputFolder) {
  const QString a = Source(QStringLiteral("a.pdf"), 1);
  FJob.Op = boRotate;
  // The suffix goes before the extension: a.pdf becomes a-upraveno.pdf.
  EXPECT_EQ(ProcessBatchFile(FJob, a), QStringList{FOut + QStringLiteral("/a-upraveno.pdf")});
  // A stale file of the same name is overwritten once the suffix is empty.
  WriteAll(FOut + QStringLiteral("/a.pdf"), "old");
  FJob.Suffix = QString();
  EXPECT_EQ(ProcessBatchFile(FJob, a), QStringList{FOut + QStringLiteral("/a.pdf")});
  ExpectSoundPdf(FOut + QStringLiteral("/a.pdf"), 1);
}

TEST_F(BatchEngineTest, AResultNeverReplacesItsSource) {
  const QString a = Source(QStringLiteral("a.pdf"), 2);
  const QByteArray original = ReadAll(a);
  // An output folder equal to the source folder with no suffix would name the source itself, so
  // each operation throws EFileError; a merge with suffix "a" would write a.pdf there and is
  // refused as well.
  FJob.OutDir = FIn;
  FJob.Suffix = QString();
  for (const TBatchOp op : {boRotate, boProtect, boNumber, boFlatten}) {
    FJob.Op = op;
    EXPECT_THROW(ProcessBatchFile(FJob, a), EFileError) << op;
  }
  FJob.Op = boMerge;
  FJob.Suffix = QStringLiteral("a");
  FJob.Files = {a};
  EXPECT_THROW(ProcessBatchCombined(FJob), EFileError);
  EXPECT_EQ(ReadAll(a), original);
}

TEST_F(BatchEngineTest, BadInputFailsWithItsMessage) {
  const QString damaged = FIn + QStringLiteral("/damaged.pdf");
  WriteAll(damaged, "%PDF-1.4\nnot really a document\n");
  const QString locked = FIn + QStringLiteral("/locked.pdf");
  // qpdf encrypts the plain file with user password "u", owner password "o" and 256-bit keys.
  ASSERT_EQ(RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--encrypt"), QStringLiteral("u"), QStringLiteral("o"),
                                                QStringLiteral("256"), QStringLiteral("--"), Source(QStringLiteral("plain.pdf")), locked})
                .ExitCode,
            0);
  const QString xfa = CopyFixture(QStringLiteral("xfa/xfa_issue14315.pdf"), FIn);
  FJob.Op = boNumber;
  // A damaged file and one needing a password both fail as PDF errors.
  for (const QString &file : {damaged, locked}) EXPECT_THROW(ProcessBatchFile(FJob, file), EPdfError) << file.toStdString();
  try {
    ProcessBatchFile(FJob, xfa);
    ADD_FAILURE() << "a dynamic form was processed";
  } catch (const EPdfError &e) {
    // The refusal names the file and says dynamic forms can't be handled in a batch.
    EXPECT_EQ(e.Message(), QStringLiteral("Soubor xfa_issue14315.pdf je dynamicky formular — s tim program v davce "
                                          "pracovat neumi."));
  }
  FJob.Op = boMerge;
  FJob.Suffix = QStringLiteral("vse");
  FJob.Files = {Source(QStringLiteral("ok.pdf")), xfa};
  // One dynamic form among the inputs fails the whole merge.
  EXPECT_THROW(ProcessBatchCombined(FJob), EPdfError);
  FJob.Op = boFromImages;
  const QString notPicture = FIn + QStringLiteral("/fake.png");
  WriteAll(notPicture, "no picture here");
  FJob.Files = {notPicture};
  // A .png file holding text fails as EKorvaneError; none of the failures above leaves a file in
  // FOut.
  EXPECT_THROW(ProcessBatchCombined(FJob), EKorvaneError);
  EXPECT_TRUE(FilesIn(FOut).isEmpty()) << FilesIn(FOut).join(u' ').toStdString();
}

TEST_F(BatchEngineTest, ASplitWithoutPartsWritesNothing) {
  FJob.Op = boSplit;
  // Pages 7 to 9 don't exist in a three-page file, so no part can be made.
  FJob.Split = TSplitOptions{TSplitMode::smRanges, 0, QStringLiteral("7-9")};
  try {
    ProcessBatchFile(FJob, Source(QStringLiteral("doc.pdf")));
    ADD_FAILURE() << "no error";
  } catch (const EPdfError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Soubor doc.pdf se takhle rozdelit neda — zkontrolujte zadani."));
  }
  EXPECT_TRUE(FilesIn(FOut).isEmpty());
}

TEST_F(BatchEngineTest, ADamagedFileInTheMiddleLeavesTheOthersDone) {
  FJob.Op = boNumber;
  const QString damaged = FIn + QStringLiteral("/b.pdf");
  WriteAll(damaged, "garbage");
  FJob.Files = {Source(QStringLiteral("a.pdf")), damaged, Source(QStringLiteral("c.pdf"))};
  // RunBatchJob goes on past the failing middle file and reports one result per input, in input
  // order.
  const QList<TBatchFileResult> results = RunBatchJob(FJob);
  ASSERT_EQ(results.size(), 3);
  EXPECT_TRUE(results[0].Ok);
  EXPECT_FALSE(results[1].Ok);
  EXPECT_EQ(results[1].Input, damaged);
  EXPECT_FALSE(results[1].Message.isEmpty());
  EXPECT_TRUE(results[2].Ok);
  // Only the two good files get outputs.
  EXPECT_EQ(FilesIn(FOut), (QStringList{QStringLiteral("a-upraveno.pdf"), QStringLiteral("c-upraveno.pdf")}));
}

TEST_F(BatchEngineTest, ASignedFileIsChangedOnlyWhenTheUserAgreed) {
  const QString signedFile = CopyFixture(QStringLiteral("signed-pdfs/doc-firmado-T.pdf"), FIn);
  const QByteArray signedBytes = ReadAll(signedFile);
  FJob.Files = {Source(QStringLiteral("a.pdf")), signedFile, Source(QStringLiteral("c.pdf"))};
  // One signed file sits between two plain ones; each case says whether the signed one gets an
  // output.
  struct TCase {
    TBatchOp Op;
    bool Agreed;
    bool SignedDone;  // the signed file gets an output
  };
  // Without agreement, numbering, rotating and flattening keep the signed file; with agreement
  // numbering proceeds; text export proceeds even without it.
  const TCase cases[] = {
      {boNumber, false, false}, {boNumber, true, true}, {boRotate, false, false},
      {boToText, false, true},  {boFlatten, false, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "operation " << c.Op << " agreed " << c.Agreed);
    FJob.Op = c.Op;
    // Agreement to invalidate signatures is what lets a changing operation touch the signed file.
    FJob.InvalidateSignatures = c.Agreed;
    // Numbering options go back to their defaults on each pass.
    FJob.Number = TNumberOptions();
    // A fresh output folder per case, so the file count below counts only this case.
    FJob.OutDir = NewTempDir(QStringLiteral("out"));
    const QList<TBatchFileResult> results = RunBatchJob(FJob);
    ASSERT_EQ(results.size(), 3);
    EXPECT_TRUE(results[0].Ok) << results[0].Message.toStdString();
    EXPECT_TRUE(results[2].Ok) << "the file after the signed one is processed";
    EXPECT_EQ(results[1].Ok, c.SignedDone);
    if (!c.SignedDone) {
      // A kept file is reported with the kSignedFileKept message naming it.
      EXPECT_EQ(results[1].Message, Format(MsgText(msg::kSignedFileKept), {QStringLiteral("doc-firmado-T.pdf")}));
    }
    EXPECT_EQ(FilesIn(FJob.OutDir).size(), c.SignedDone ? 3 : 2);
  }
  // No case changed the signed file in place.
  EXPECT_EQ(ReadAll(signedFile), signedBytes);

  // Merging a signed file makes a new document without its signatures.
  FJob.Op = boMerge;
  // Without agreement, a merge that includes the signed file is refused.
  FJob.InvalidateSignatures = false;
  FJob.Suffix = QStringLiteral("vse");
  EXPECT_THROW(ProcessBatchCombined(FJob), EPdfError);
}

TEST_F(BatchEngineTest, AStopEndsTheRunAfterTheCurrentFile) {
  FJob.Op = boRotate;
  for (const char *name : {"a.pdf", "b.pdf", "c.pdf", "d.pdf"}) FJob.Files << Source(QString::fromLatin1(name), 1);
  int started = 0;
  TBatchHooks hooks;
  // FileStarted counts files as they begin; Stopped turns true once the second has begun.
  hooks.FileStarted = [&](int, int, const QString &) { ++started; };
  hooks.Stopped = [&] { return started == 2; };
  const QList<TBatchFileResult> results = RunBatchJob(FJob, hooks);
  // b still completes and c is never begun, so two results and two outputs remain.
  EXPECT_EQ(results.size(), 2);
  EXPECT_EQ(FilesIn(FOut), (QStringList{QStringLiteral("a-upraveno.pdf"), QStringLiteral("b-upraveno.pdf")}));
}

TEST_F(BatchEngineTest, AFileThatIsNoPictureFailsAndTheOthersAreCombined) {
  FJob.Op = boFromImages;
  FJob.Suffix = QStringLiteral("album");
  const QString fake = FIn + QStringLiteral("/fake.jpg");
  WriteAll(fake, "no picture here");
  FJob.Files = {WritePicture(FIn, QStringLiteral("a.png"), 100, 80), fake, WritePicture(FIn, QStringLiteral("c.png"), 80, 100)};
  // The fake file fails alone while the two real pictures still form the album.
  const QList<TBatchFileResult> results = RunBatchJob(FJob);
  ASSERT_EQ(results.size(), 3);
  EXPECT_TRUE(results[0].Ok);
  EXPECT_FALSE(results[1].Ok);
  EXPECT_EQ(results[1].Message, QStringLiteral("Soubor fake.jpg není obrázek.")) << results[1].Message.toStdString();
  EXPECT_TRUE(results[2].Ok);
  // The album has two pages, one per real picture.
  EXPECT_EQ(QpdfPageCount(FOut + QStringLiteral("/album.pdf")), 2);
}

TEST_F(BatchEngineTest, ACombiningFailureCountsForEveryFile) {
  FJob.Op = boMerge;
  FJob.Suffix = QStringLiteral("spolu");
  const QString damaged = FIn + QStringLiteral("/x.pdf");
  WriteAll(damaged, "garbage");
  FJob.Files = {Source(QStringLiteral("a.pdf")), damaged};
  // One damaged input fails the merge, so every file's result fails with a message and nothing is
  // written.
  const QList<TBatchFileResult> results = RunBatchJob(FJob);
  ASSERT_EQ(results.size(), 2);
  for (const TBatchFileResult &r : results) {
    EXPECT_FALSE(r.Ok);
    EXPECT_FALSE(r.Message.isEmpty());
  }
  EXPECT_TRUE(FilesIn(FOut).isEmpty());
}

class BatchSignTest : public pki::TSigningTest {};

TEST_F(BatchSignTest, SignsVisiblyOnTheFirstPageAndInvisibly) {
  const QString in = NewTempDir(QStringLiteral("in"));
  const pki::TIssued root = pki::MakeCa(QStringLiteral("Batch Root"));
  pki::TCertSpec spec;
  spec.CommonName = QStringLiteral("Eva Dávková");
  spec.Issuer = &root;
  const QString p12 = in + QStringLiteral("/eva.p12");
  // Supplies "heslo" on the first ask and gives up when asked again, so a rejected password ends
  // the prompting instead of repeating it.
  SetKeyPasswordPrompt([](const QString &, bool again, TSecret &password) {
    password.Assign("heslo", 5);
    return !again;
  });
  TBatchJob job;
  job.Op = boSign;
  job.TempDir = AppTempDir();
  job.Suffix = QStringLiteral("-podepsano");
  const pki::TIssued signer = pki::MakeCert(spec);
  pki::WritePkcs12(p12, signer);
  job.Sign.Cert = TCertHandle(signer.Cert.get(), p12);
  job.Sign.SignerName = QStringLiteral("Eva Dávková");
  // An unreachable time-stamp server: the file is signed without a stamp.
  job.Sign.Timestamp = true;
  job.Sign.TsaUrl = QStringLiteral("http://127.0.0.1:9/tsa");
  const QString doc = WriteSimplePdf(in, QStringLiteral("doc.pdf"), 2);
  for (const bool invisible : {false, true}) {
    SCOPED_TRACE(invisible ? "invisible" : "visible");
    job.Sign.Invisible = invisible;
    job.OutDir = NewTempDir(QStringLiteral("signed"));
    // Each pass writes into its own folder so the two outputs don't meet.
    const QStringList outputs = ProcessBatchFile(job, doc);
    ASSERT_EQ(outputs.size(), 1);
    const TRunResult pdfsig = RunProgram(QStringLiteral("pdfsig"), {outputs[0]});
    EXPECT_TRUE(pdfsig.Output.contains("Signature Validation: Signature is Valid.")) << pdfsig.Output.constData();
    EXPECT_TRUE(QpdfCheckPasses(outputs[0]));
    // The look lives in the widget's appearance, which flattening draws
    // into the page.
    const QString flat = job.OutDir + QStringLiteral("/flat.pdf");
    // Flattening draws the widget's appearance onto the page; the signer's name then shows in the
    // text only for the visible signature.
    ASSERT_EQ(RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--flatten-annotations=all"), outputs[0], flat}).ExitCode, 0);
    EXPECT_EQ(PdfText(flat).contains(QStringLiteral("Eva")), !invisible);
    // The output begins with every byte of the source, so the signature was appended as an update.
    EXPECT_TRUE(ReadAll(outputs[0]).startsWith(ReadAll(doc))) << "the source's bytes changed";
  }
  // A file signed by someone else: the batch signature is appended and both
  // hold.
  job.Sign.Invisible = false;
  job.OutDir = NewTempDir(QStringLiteral("countersigned"));
  const QString other = CopyFixture(QStringLiteral("signed-pdfs/doc-firmado-T.pdf"), in);
  const QStringList outputs = ProcessBatchFile(job, other);
  ASSERT_EQ(outputs.size(), 1);
  // The earlier signature's bytes stay first, which lets both signatures verify.
  EXPECT_TRUE(ReadAll(outputs[0]).startsWith(ReadAll(other)));
  const TRunResult pdfsig = RunProgram(QStringLiteral("pdfsig"), {outputs[0]});
  EXPECT_EQ(pdfsig.Output.count("Signature Validation: Signature is Valid."), 2) << pdfsig.Output.constData();
  EXPECT_TRUE(pdfsig.Output.contains("Signature Field Name: Podpis1")) << pdfsig.Output.constData();
  // Clears the prompt so later tests don't meet this lambda.
  SetKeyPasswordPrompt(nullptr);
}

TEST_F(BatchSignTest, ACardAsksForItsPinOnceForTheWholeRun) {
  const QString missing = pki::TSoftHsm::Missing();
  // Skipped where parts SoftHSM2 needs can't be found.
  if (!missing.isEmpty()) GTEST_SKIP() << "SoftHSM2 cannot be used here: " << missing.toStdString() << " is missing";
  const QString in = NewTempDir(QStringLiteral("in"));
  pki::TSoftHsm hsm(in);
  hsm.UseTokenFolder(in + QStringLiteral("/tokens"));
  const QString label = QStringLiteral("Karta Evy");
  hsm.InitToken(label);
  const pki::TIssued root = pki::MakeCa(QStringLiteral("Batch Root"));
  // Puts an EC key with id "01" and a certificate issued by root on the token called label.
  hsm.PutOnToken(root, QStringLiteral("Eva Kartová"), pki::TKeyKind::Ec, QStringLiteral("01"), label);
  QStringList asked;
  // Records each token asked about and answers with SoftHSM's PIN.
  SetTokenPinPrompt([&asked](const QString &token, bool, TSecret &pin) {
    asked << token;
    pin.Assign(pki::TSoftHsm::kPin, 4);
    return true;
  });

  const TCertList certs = ListSigningCertificates();
  // Exactly the one card certificate must be listed.
  ASSERT_EQ(certs.size(), 1);
  TBatchJob job;
  job.Op = boSign;
  job.TempDir = AppTempDir();
  job.OutDir = NewTempDir(QStringLiteral("signed"));
  job.Suffix = QStringLiteral("-podepsano");
  job.Sign.Cert = certs[0].Handle;
  job.Sign.SignerName = certs[0].Subject;
  job.Sign.Invisible = true;
  job.Files = {WriteSimplePdf(in, QStringLiteral("a.pdf"), 1), WriteSimplePdf(in, QStringLiteral("b.pdf"), 2),
               WriteSimplePdf(in, QStringLiteral("c.pdf"), 1)};
  const QList<TBatchFileResult> results = RunBatchJob(job);
  ASSERT_EQ(results.size(), 3);
  for (const TBatchFileResult &r : results) {
    ASSERT_TRUE(r.Ok) << r.Message.toStdString();
    const TRunResult pdfsig = RunProgram(QStringLiteral("pdfsig"), {r.Outputs.value(0)});
    EXPECT_TRUE(pdfsig.Output.contains("Signature Validation: Signature is Valid.")) << pdfsig.Output.constData();
  }
  // Three files were signed, yet only one PIN request came, for that token.
  EXPECT_EQ(asked, QStringList{label});
}

}  // namespace
}  // namespace korvane::test

namespace korvane::test {
namespace {

// A file beyond its budget fails with the message of the limit it met; the
// next file, within the budget, is done.
struct TBudgetCase {
  const char *Name;
  TBatchOp Op;
  TExportOptions Export_;
  // Limits in the order pages, pixels, one picture, time, content bytes, objects, as the cases
  // fill them; 0 leaves a limit unset, so the small file passes.
  TWorkBudget Budget;
  int MsgId;
  long long Limit;  // as the message names it
  // Page count of big.pdf when it is not the dense page.
  int Pages = 3;
  bool DenseContent = false;  // one page of two megabytes of strokes
  bool Alone = false;         // the limit would stop any file of A4 pages
};

// A single A4 page whose content stream is padded with tiny strokes to at least 2 MiB, over a 1
// MiB content budget and with many drawing operators.
QString WriteDensePage(const QString &folder) {
  QByteArray content = "BT /F1 12 Tf 72 720 Td (Dense) Tj ET\n";
  while (content.size() < 2 * 1024 * 1024) content += "0 0 m 1 1 l S\n";
  const QString path = folder + QStringLiteral("/big.pdf");
  // The references assume objects numbered in list order: catalog 1, pages 2, page 3, content 4,
  // font 5; /Length is the padded content's exact size.
  WriteAll(path, BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
                           "/Resources << /Font << /F1 5 0 R >> >> >>",
                           "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
                           "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
  return path;
}

// Three 72-dpi pages draw about 1.5 million pixels, over the 1,000,000 budget; one 300-dpi page at
// 8.7 million exceeds the 5,000,000 single-picture limit, so even small.pdf would fail and that
// case runs alone, as does the 1 ms budget; the dense page's 2 MiB stream passes 1 MiB of content.
TEST_F(BatchEngineTest, AFileBeyondItsBudgetFailsNamingTheLimit) {
  // An A4 page at 72 dpi draws 0.5 million pixels, at 300 dpi 8.7 million.
  const QList<TBudgetCase> cases{
      {"pages", boNumber, {}, TWorkBudget{2, 0, 0, 0}, kMsgBudgetPages, 2},
      {"pixels", boToImages, TExportOptions{efPng, 72}, TWorkBudget{0, 1'000'000, 0, 0}, kMsgBudgetPixels, 1},
      {"one picture", boToImages, TExportOptions{efPng, 300}, TWorkBudget{0, 0, 5'000'000, 0}, kMsgBudgetPicture, 5, 3,
       false, true},
      // Forty pages take longer than a millisecond to open and walk.
      {"time", boShrink, {}, TWorkBudget{0, 0, 0, 1}, kMsgBudgetTime, 1, 40, false, true},
      {"page content", boNumber, {}, TWorkBudget{0, 0, 0, 0, 1024 * 1024, 0}, kMsgBudgetContent, 1, 1, true},
      {"page objects", boToText, {}, TWorkBudget{0, 0, 0, 0, 0, 1000}, kMsgBudgetObjects, 1000, 1, true},
  };
  // Numbering with a plain {n} for the two numbering cases.
  FJob.Number.Format = QStringLiteral("{n}");
  for (const TBudgetCase &c : cases) {
    SCOPED_TRACE(c.Name);
    FJob.Op = c.Op;
    FJob.Export_ = c.Export_;
    FJob.Budget = c.Budget;
    FJob.OutDir = NewTempDir(QStringLiteral("budget"));
    // Dense cases use the generated page, others a plain file of c.Pages pages, named big.pdf
    // either way.
    const QString big = c.DenseContent ? WriteDensePage(FIn) : Source(QStringLiteral("big.pdf"), c.Pages);
    // Cases marked Alone get no small file, since their limit would stop it too.
    const QString small = c.Alone ? QString() : Source(QStringLiteral("small.pdf"), 1);
    FJob.Files = small.isEmpty() ? QStringList{big} : QStringList{big, small};
    const QList<TBatchFileResult> results = RunBatchJob(FJob);
    // One result per input file.
    ASSERT_EQ(results.size(), FJob.Files.size());
    EXPECT_FALSE(results[0].Ok);
    // The message names big.pdf and the limit as the case gives it.
    EXPECT_EQ(results[0].Message, Format(MsgText(c.MsgId), {QStringLiteral("big.pdf"), c.Limit}));
    if (!small.isEmpty()) {
      EXPECT_TRUE(results[1].Ok) << results[1].Message.toStdString();
    }
    // A file that failed leaves no output behind.
    EXPECT_FALSE(QFileInfo::exists(FJob.OutDir + QStringLiteral("/big-upraveno.pdf")));
  }
}

}  // namespace
}  // namespace korvane::test
