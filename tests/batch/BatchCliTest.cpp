// korvane-batch run as a program: its exit codes, its --json summary, its
// help, secrets only from files and the environment, and nothing left in
// its temporary folder.

#include "BatchTestSupport.h"
#include "PdfBuilder.h"
#include "ScanPdf.h"
#include "TestPki.h"
#include "uDateDisplay.h"
#include "uLang.h"
#include "uPdfRaw.h"
#include "uSettings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

namespace korvane::test {
namespace {

// Runs the batch program as a child process, with TMPDIR and XDG_RUNTIME_DIR pointed at folders of
// each test's own and no display variables, then checks its exit codes, files and JSON. The tests
// fix one exit-code contract: 0 when every file is done, 2 for bad usage with nothing written, 3
// when any file fails or, for redact and verify, there is nothing to do; a crash reads as -1.
// TearDown checks after every test that both temporary folders are empty, hidden entries included.
// EnsureGuiApp starts an offscreen QGuiApplication in the test process before scans are written,
// Summary checks the layout of --json output, and WithUpdate appends incremental PDF updates for
// the verify tests.
struct TCliRun {
  int ExitCode = -1;
  QByteArray Out;
  QByteArray Err;
};

class BatchCliTest : public ::testing::Test {
protected:
  void SetUp() override {
    FIn = NewTempDir(QStringLiteral("in"));
    // FOut lies inside FIn but is never created here, so tests can check the program did not make
    // it.
    FOut = FIn + QStringLiteral("/out");
    FTemp = NewTempDir(QStringLiteral("cli-tmp"));
    // The session's private runtime folder, where the program makes its
    // temporary folder.
    FRuntime = NewTempDir(QStringLiteral("cli-run"));
    // Owner-only access, as the XDG base directory rules ask of a runtime folder.
    QFile::setPermissions(FRuntime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  void TearDown() override {
    // The program's temporary folder went with it.
    for (const QString &folder : {FTemp, FRuntime})
      EXPECT_TRUE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
          << folder.toStdString();
  }

  TCliRun Run(const QStringList &args, const QHash<QString, QString> &env = {}) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), FTemp);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), FRuntime);
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));  // it must choose its own
    // With both display variables and QT_QPA_PLATFORM gone, the program must work with no display
    // it could attach to.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Per-run variables go in last, so they override anything inherited.
    for (auto it = env.cbegin(); it != env.cend(); ++it) environment.insert(it.key(), it.value());
    process.setProcessEnvironment(environment);
    process.start(BuildDir() + QStringLiteral("/korvane-batch"), args);
    // Two minutes per run; a timeout is recorded but the output read so far is still returned.
    EXPECT_TRUE(process.waitForFinished(120000)) << args.join(u' ').toStdString();
    // A crash or kill gives -1, so it never reads as a valid exit code.
    TCliRun run{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
                process.readAllStandardError()};
    return run;
  }
  // Three pages unless asked otherwise; the file goes into FIn under the given name.
  QString Pdf(const QString &name, int pages = 3) { return WriteSimplePdf(FIn, name, pages); }

  QString FIn, FOut, FTemp, FRuntime;
};

// Builds the application once per process; argc and argv are static because Qt keeps referring to
// them, and the offscreen platform is only chosen when none is set.
void EnsureGuiApp() {
  static int argc = 1;
  static char name[] = "test_batch_cli";
  static char *argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (!QGuiApplication::instance()) new QGuiApplication(argc, argv);  // lives until the process ends
}

// The summary of a batch command's --json: its last line; every line before
// it is one file's result, in the order of the files.
QJsonObject Summary(const QByteArray &text) {
  // Line i, counted from 0, must carry index i + 1; the last line is the summary, and its files
  // array holds one entry per earlier line, e.g. three files give four lines and a three-entry
  // array.
  QList<QByteArray> lines = text.trimmed().split('\n');
  QJsonObject summary;
  for (int i = 0; i < lines.size(); ++i) {
    QJsonParseError error;
    const QJsonObject line = QJsonDocument::fromJson(lines[i], &error).object();
    EXPECT_EQ(error.error, QJsonParseError::NoError) << lines[i].constData();
    if (i + 1 < lines.size()) {
      EXPECT_EQ(line[QStringLiteral("index")].toInt(), i + 1) << lines[i].constData();
    }
    summary = line;
  }
  // Empty output trims to one empty line, which already fails the parse check above.
  EXPECT_EQ(summary[QStringLiteral("files")].toArray().size(), lines.size() - 1);
  return summary;
}

// Parses the whole output as one JSON document, as verify --json prints one object rather than
// lines.
QJsonObject ParseJson(const QByteArray &text) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << text.constData();
  return doc.object();
}

TEST_F(BatchCliTest, VersionAndHelpOfEveryCommand) {
  const TCliRun version = Run({QStringLiteral("--version")});
  EXPECT_EQ(version.ExitCode, 0);
  // The version line starts with the program's name and major version 1.
  EXPECT_TRUE(version.Out.startsWith("korvane-batch 1.")) << version.Out.constData();
  const TCliRun help = Run({QStringLiteral("--help")});
  EXPECT_EQ(help.ExitCode, 0);
  // Each of the 17 commands must appear in --help indented two spaces and followed by a space, and
  // answer its own --help with exit 0 and a usage line.
  const QStringList commands{"merge",     "split",  "stamp",  "numbers", "header", "watermark", "sign",
                             "protect",   "shrink", "flatten", "rotate", "to-images", "from-images", "to-text",
                             "verify",    "ocr",    "redact"};
  for (const QString &command : commands) {
    EXPECT_TRUE(help.Out.contains(("  " + command + " ").toUtf8())) << command.toStdString();
    const TCliRun run = Run({command, QStringLiteral("--help")});
    EXPECT_EQ(run.ExitCode, 0) << command.toStdString();
    EXPECT_TRUE(run.Out.startsWith(("Usage: korvane-batch " + command).toUtf8())) << run.Out.constData();
  }
}

TEST_F(BatchCliTest, BadUsageExitsWithTwoAndProcessesNothing) {
  const QString a = Pdf(QStringLiteral("a.pdf"));
  const QString o = QStringLiteral("-o");
  // Each case breaks the command line in one way: no command, an unknown command or option, a
  // missing output folder or input, a value of the wrong form or out of range, options that
  // exclude each other, a file an option names that is absent, a language that looks like a path,
  // or a search of only spaces.
  const QList<QStringList> cases{
      {},
      {QStringLiteral("explode"), o, FOut, a},
      {QStringLiteral("rotate"), QStringLiteral("--sideways"), o, FOut, a},
      {QStringLiteral("rotate"), a},
      {QStringLiteral("rotate"), o, FOut},
      {QStringLiteral("rotate"), QStringLiteral("--angle"), QStringLiteral("45"), o, FOut, a},
      {QStringLiteral("shrink"), QStringLiteral("--dpi"), QStringLiteral("lots"), o, FOut, a},
      {QStringLiteral("numbers"), QStringLiteral("--position"), QStringLiteral("nowhere"), o, FOut, a},
      {QStringLiteral("split"), o, FOut, a},
      {QStringLiteral("split"), QStringLiteral("--every"), QStringLiteral("2"), QStringLiteral("--odd-even"), o, FOut, a},
      {QStringLiteral("stamp"), QStringLiteral("--image"), FIn + QStringLiteral("/none.png"), o, FOut, a},
      {QStringLiteral("watermark"), o, FOut, a},
      {QStringLiteral("to-images"), QStringLiteral("--format"), QStringLiteral("gif"), o, FOut, a},
      {QStringLiteral("flatten"), QStringLiteral("--json=yes"), o, FOut, a},
      {QStringLiteral("rotate"), QStringLiteral("--angle")},
      {QStringLiteral("ocr"), QStringLiteral("--lang"), QStringLiteral("../models/x"), o, FOut, a},
      {QStringLiteral("ocr"), QStringLiteral("--mode"), QStringLiteral("sideways"), o, FOut, a},
      {QStringLiteral("ocr"), QStringLiteral("--password-file"), FIn + QStringLiteral("/none.txt"), o, FOut, a},
      {QStringLiteral("redact"), o, FOut, a},
      {QStringLiteral("redact"), QStringLiteral("--search"), QStringLiteral("  "), o, FOut, a},
  };
  for (const QStringList &args : cases) {
    const TCliRun run = Run(args);
    EXPECT_EQ(run.ExitCode, 2) << args.join(u' ').toStdString();
    // Every usage error must also say something on standard error.
    EXPECT_FALSE(run.Err.trimmed().isEmpty()) << args.join(u' ').toStdString();
  }
  // No case may have created the output folder, not even one that failed only after parsing.
  EXPECT_FALSE(QFileInfo::exists(FOut));
}

TEST_F(BatchCliTest, OcrAddsTextToScansAndKeepsFilesThatHaveText) {
  EnsureGuiApp();
  const QString scan = FIn + QStringLiteral("/scan.pdf");
  WriteScanPdf(scan, {TScanPage{{QStringLiteral("Dobrý den Praha"), QStringLiteral("Nádraží Brno")}}});
  const QString typed = Pdf(QStringLiteral("typed.pdf"), 2);
  // Two languages joined by "+", the scan's text being Czech.
  const TCliRun run = Run({QStringLiteral("ocr"), QStringLiteral("--lang"), QStringLiteral("ces+eng"),
                           QStringLiteral("--suffix"), QStringLiteral("-ocr"), QStringLiteral("--json"),
                           QStringLiteral("-o"), FOut, scan, typed});
  EXPECT_EQ(run.ExitCode, 0) << run.Err.constData() << run.Out.constData();
  const QJsonObject summary = Summary(run.Out);
  EXPECT_EQ(summary[QStringLiteral("processed")].toInt(), 2);
  const QString text = Squeezed(PdfText(FOut + QStringLiteral("/scan-ocr.pdf")));
  EXPECT_TRUE(text.contains(QStringLiteral("Praha")) && text.contains(QStringLiteral("Brno"))) << text.toStdString();
  // A file that already has text is copied byte for byte.
  EXPECT_EQ(ReadAll(FOut + QStringLiteral("/typed-ocr.pdf")), ReadAll(typed)) << "a file with text is written as it was";
}

// Four lines of text on a page of fixed size and font, the same for every call, so two calls give
// a two-page scan with identical pages.
TScanPage LetterScan() {
  TScanPage page{{QStringLiteral("Smlouva o dodávce zboží a služeb"), QStringLiteral("Dodavatel se zavazuje dodat zboží"),
                  QStringLiteral("Odběratel zaplatí cenu na účet"), QStringLiteral("Praha Brno Ostrava Plzeň Olomouc")}};
  page.SeenWidth = 460;
  page.SeenHeight = 260;
  page.FontPoints = 14;
  return page;
}

TEST_F(BatchCliTest, OcrReportsEveryPageAndANumberedScanIsReadButABlankOneIsNotDone) {
  EnsureGuiApp();
  const QString scan = FIn + QStringLiteral("/scan.pdf");
  WriteScanPdf(scan, {LetterScan(), LetterScan()});
  // Page numbers by the program's own command make the scan carry a little text.
  ASSERT_EQ(Run({QStringLiteral("numbers"), QStringLiteral("--suffix="), QStringLiteral("-o"), FIn + QStringLiteral("/numbered"), scan}).ExitCode, 0);
  const QString numbered = FIn + QStringLiteral("/numbered/scan.pdf");
  const QString blank = FIn + QStringLiteral("/blank.pdf");
  // A default TScanPage holds no text: a blank scan.
  WriteScanPdf(blank, {TScanPage{}});
  const QString typed = Pdf(QStringLiteral("typed.pdf"), 2);
  const TCliRun run = Run({QStringLiteral("ocr"), QStringLiteral("--json"), QStringLiteral("--suffix=-ocr"),
                           QStringLiteral("-o"), FOut, numbered, blank, typed});
  // Exit 3 because the blank scan fails, though the other two files are done.
  EXPECT_EQ(run.ExitCode, 3) << run.Err.constData() << run.Out.constData();
  const QJsonArray files = Summary(run.Out)[QStringLiteral("files")].toArray();
  ASSERT_EQ(files.size(), 3);
  // Each page's status in page order, read from the file's pages array.
  const auto statuses = [](const QJsonObject &file) {
    QStringList list;
    for (const QJsonValue &page : file[QStringLiteral("pages")].toArray())
      list << page.toObject()[QStringLiteral("status")].toString();
    return list;
  };
  const QJsonObject read = files[0].toObject(), empty = files[1].toObject(), text = files[2].toObject();
  EXPECT_EQ(read[QStringLiteral("status")].toString(), QStringLiteral("done"));
  // The few characters the page numbers added do not stop either page from being recognised.
  EXPECT_EQ(statuses(read), (QStringList{QStringLiteral("recognised"), QStringLiteral("recognised")}));
  const QString readText = Squeezed(PdfText(FOut + QStringLiteral("/scan-ocr.pdf")));
  EXPECT_TRUE(readText.contains(QStringLiteral("Dodavatel")) && readText.contains(QStringLiteral("Olomouc")))
      << readText.toStdString();
  EXPECT_EQ(empty[QStringLiteral("status")].toString(), QStringLiteral("failed")) << "nothing was read";
  EXPECT_FALSE(empty[QStringLiteral("message")].toString().isEmpty());
  EXPECT_EQ(statuses(empty), QStringList{QStringLiteral("no-text")});
  EXPECT_FALSE(QFileInfo::exists(FOut + QStringLiteral("/blank-ocr.pdf")));
  EXPECT_EQ(text[QStringLiteral("status")].toString(), QStringLiteral("done"));
  // Both pages of the typed file already have text and are skipped; the file still counts as done.
  EXPECT_EQ(statuses(text), (QStringList{QStringLiteral("skipped"), QStringLiteral("skipped")}));
  // The skipped pages are listed together in a single note.
  EXPECT_EQ(text[QStringLiteral("notes")].toArray().size(), 1) << "skipped pages are named on one line";

  // The same without --json: every skipped page is named in the text output.
  const TCliRun plain = Run({QStringLiteral("ocr"), QStringLiteral("--suffix=-ocr2"), QStringLiteral("-o"), FOut, typed});
  EXPECT_EQ(plain.ExitCode, 0) << plain.Err.constData();
  // "1–2" uses an en dash, U+2013: the range of skipped pages; a plain hyphen would not match.
  EXPECT_TRUE(plain.Out.contains("1–2")) << plain.Out.constData();
}

TEST_F(BatchCliTest, OcrOpensALockedScanWithItsPasswordFileKeepsTheLockAndGuardsSignatures) {
  EnsureGuiApp();
  const QString scan = FIn + QStringLiteral("/scan.pdf");
  WriteScanPdf(scan, {LetterScan()});
  const QString locked = FIn + QStringLiteral("/locked.pdf");
  // qpdf encrypts with a user and an owner password, 256-bit keys and printing forbidden.
  ASSERT_EQ(RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--encrypt"), QStringLiteral("ctenar"), QStringLiteral("vlastnik"),
                                               QStringLiteral("256"), QStringLiteral("--print=none"), QStringLiteral("--"), scan, locked})
                .ExitCode, 0);
  const QString passwordFile = FIn + QStringLiteral("/heslo.txt");
  // The file ends in a line feed; the run below succeeds with it, so the line feed is not taken as
  // part of the password.
  WriteAll(passwordFile, "ctenar\n");
  const TCliRun refused = Run({QStringLiteral("ocr"), QStringLiteral("--suffix=-ocr"), QStringLiteral("-o"), FOut, locked});
  // Without the password the file fails (exit 3) and the message points to --password-file.
  EXPECT_EQ(refused.ExitCode, 3);
  EXPECT_TRUE(refused.Err.contains("--password-file")) << refused.Err.constData();
  const TCliRun opened = Run({QStringLiteral("ocr"), QStringLiteral("--password-file"), passwordFile,
                              QStringLiteral("--suffix=-ocr"), QStringLiteral("-o"), FOut, locked});
  ASSERT_EQ(opened.ExitCode, 0) << opened.Err.constData();
  const QString out = FOut + QStringLiteral("/locked-ocr.pdf");
  // qpdf exits 0 here only when the output still needs a password to open.
  EXPECT_EQ(RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--requires-password"), out}).ExitCode, 0);
  const QString shown = QString::fromUtf8(
      RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--password=ctenar"), QStringLiteral("--show-encryption"), out}).Output);
  // R = 6 is the revision of 256-bit encryption, and the print restriction is carried over to the
  // output.
  EXPECT_TRUE(shown.contains(QStringLiteral("R = 6")) && shown.contains(QStringLiteral("print low resolution: not allowed")))
      << shown.toStdString();
  // The recognised text is there, read with the user password.
  EXPECT_TRUE(Squeezed(PdfText(out, QStringLiteral("ctenar"))).contains(QStringLiteral("Dodavatel")));

  // A signed file is left alone unless its signatures may go.
  const QString signedFile = CopyFixture(QStringLiteral("signed-pdfs/doc-firmado-T.pdf"), FIn);
  const TCliRun kept = Run({QStringLiteral("ocr"), QStringLiteral("--json"), QStringLiteral("--suffix=-ocr"),
                            QStringLiteral("-o"), FOut, signedFile});
  EXPECT_EQ(kept.ExitCode, 3);
  // The failed file's message names the signed file.
  EXPECT_TRUE(Summary(kept.Out)[QStringLiteral("files")].toArray()[0].toObject()[QStringLiteral("message")].toString()
                  .contains(QStringLiteral("doc-firmado-T.pdf")));
  EXPECT_FALSE(QFileInfo::exists(FOut + QStringLiteral("/doc-firmado-T-ocr.pdf")));
  // With --invalidate-signatures the same file is processed and written.
  const TCliRun agreed = Run({QStringLiteral("ocr"), QStringLiteral("--invalidate-signatures"), QStringLiteral("--suffix=-ocr"),
                              QStringLiteral("-o"), FOut, signedFile});
  EXPECT_EQ(agreed.ExitCode, 0) << agreed.Err.constData();
  EXPECT_TRUE(QFileInfo::exists(FOut + QStringLiteral("/doc-firmado-T-ocr.pdf")));
}

TEST_F(BatchCliTest, RedactBySearchRemovesEveryOccurrenceOrSaysThereIsNothing) {
  const QString a = Pdf(QStringLiteral("a.pdf"), 3);
  const TCliRun run = Run({QStringLiteral("redact"), QStringLiteral("--search"), QStringLiteral("Page"),
                           QStringLiteral("-o"), FOut, a});
  EXPECT_EQ(run.ExitCode, 0) << run.Err.constData();
  const QStringList written = FilesIn(FOut);
  ASSERT_EQ(written.size(), 1) << written.join(u' ').toStdString();
  const QString result = FOut + u'/' + written.first();
  // Redaction keeps all three pages.
  EXPECT_EQ(QpdfPageCount(result), 3);
  EXPECT_FALSE(PdfText(result).contains(QStringLiteral("Page")));
  // Nothing of the word is left in any stream, decoded.
  const QString qdf = FIn + QStringLiteral("/qdf.pdf");
  // qdf mode writes streams decoded, and without object streams every object appears as plain
  // text.
  EXPECT_EQ(RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable"),
                                               result, qdf}).ExitCode, 0);
  // (The page dictionaries' /Page names and qpdf's "%% Page n" notes stay.)
  const QString raw = QString::fromLatin1(ReadAll(qdf)).remove(QRegularExpression(QStringLiteral("%% Page \\d+")));
  // "[^/]Page" finds the word anywhere except as a /Page or /Pages name, so any copy left in a
  // content stream fails.
  EXPECT_FALSE(raw.contains(QRegularExpression(QStringLiteral("[^/]Page")))) << "the word is gone, not only covered";

  const TCliRun none = Run({QStringLiteral("redact"), QStringLiteral("--search"), QStringLiteral("Nowhere"),
                            QStringLiteral("--suffix"), QStringLiteral("-x"), QStringLiteral("-o"), FOut, a});
  // No match is a failed file, exit 3, and the message may be in Czech or English depending on the
  // settings the program reads.
  EXPECT_EQ(none.ExitCode, 3);
  const QString said = QString::fromUtf8(none.Err);
  EXPECT_TRUE(said.contains(QStringLiteral("Není co odstranit.")) || said.contains(QStringLiteral("Nothing to remove.")))
      << none.Err.constData();
  // Nothing is written for a file with nothing to remove.
  EXPECT_FALSE(QFileInfo::exists(FOut + QStringLiteral("/a-x.pdf")));
}

// Typeset text comes out as readers give it: hyphens at line ends and TeX's
// accents as the reader sees them, LF between lines and between pages alike.
TEST_F(BatchCliTest, TextOfTypesetPagesReadsAsTheReaderSeesIt) {
  const QString typeset = FIn + QStringLiteral("/typeset.pdf");
  WriteAll(typeset, BuildTypesetTextPdf());
  const QString both = FIn + QStringLiteral("/both.pdf");
  // Joins the typeset page and a one-page simple file into both.pdf, typeset page first.
  ASSERT_EQ(RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--empty"), QStringLiteral("--pages"), typeset,
                                               Pdf(QStringLiteral("simple.pdf"), 1), QStringLiteral("--"), both})
                .ExitCode,
            0);
  // An empty suffix names the output both.txt.
  const TCliRun run = Run({QStringLiteral("to-text"), QStringLiteral("--suffix="), QStringLiteral("-o"), FOut, both});
  ASSERT_EQ(run.ExitCode, 0) << run.Err.constData();
  const QString text = QString::fromUtf8(ReadAll(FOut + QStringLiteral("/both.txt")));
  // The first page's text is followed by a blank line, which is also how pages are separated.
  EXPECT_TRUE(text.startsWith(QString::fromUtf16(kTypesetPageText) + QStringLiteral("\n\n"))) << text.toStdString();
  // The second page starts after that blank line.
  EXPECT_TRUE(text.contains(QStringLiteral("\n\nPage 1"))) << text.toStdString();
  EXPECT_FALSE(text.contains(u'\r'));
  // No U+FFFE, a byte-swapped byte order mark, may leak into the text.
  EXPECT_FALSE(text.contains(QChar(0xFFFE)));
}

TEST_F(BatchCliTest, APageTreeThatLoopsFailsItsFileAndTheRunGoesOn) {
  // The qpdf library finds the loop only while it walks the pages; its
  // exception must fail the file, not end the program.
  const QString looping = FIn + QStringLiteral("/loop.pdf");
  // The Pages node lists page 3 and itself as its kids, so walking the tree leads back to object 2
  // forever.
  WriteAll(looping, "%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                    "2 0 obj << /Type /Pages /Kids [3 0 R 2 0 R] /Count 2 >> endobj\n"
                    "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >> endobj\n"
                    "trailer << /Root 1 0 R /Size 4 >>\n%%EOF\n");
  const TCliRun run = Run({QStringLiteral("shrink"), QStringLiteral("--json"), QStringLiteral("-o"), FOut, looping,
                           Pdf(QStringLiteral("good.pdf"))});
  // Exit 3 for the looping file, while the run goes on to the good one.
  EXPECT_EQ(run.ExitCode, 3) << run.Err.constData();
  const QJsonArray files = Summary(run.Out)[QStringLiteral("files")].toArray();
  ASSERT_EQ(files.size(), 2) << run.Out.constData();
  EXPECT_EQ(files[0].toObject()[QStringLiteral("status")].toString(), QStringLiteral("failed"));
  EXPECT_TRUE(files[0].toObject()[QStringLiteral("message")].toString().contains(QStringLiteral("loop.pdf")));
  EXPECT_EQ(files[1].toObject()[QStringLiteral("status")].toString(), QStringLiteral("done"));
}

TEST_F(BatchCliTest, JsonSummaryNamesTheFailedFileAndExitsWithThree) {
  const QString damaged = FIn + QStringLiteral("/b.pdf");
  WriteAll(damaged, "not a pdf");
  // For a three-page file, page 2 gets "2 / 3", which reads "2/3" once spaces are removed.
  const TCliRun run = Run({QStringLiteral("numbers"), QStringLiteral("--format"), QStringLiteral("{n} / {z}"),
                           QStringLiteral("--position"), QStringLiteral("bottom-center"), QStringLiteral("--json"),
                           QStringLiteral("--suffix"), QStringLiteral("-upraveno"),
                           QStringLiteral("-o"), FOut, Pdf(QStringLiteral("a.pdf")), damaged, Pdf(QStringLiteral("c.pdf"))});
  // The damaged middle file makes the exit code 3.
  EXPECT_EQ(run.ExitCode, 3) << run.Err.constData();
  const QJsonObject summary = Summary(run.Out);
  EXPECT_EQ(summary[QStringLiteral("command")].toString(), QStringLiteral("numbers"));
  // Three inputs: two processed, one failed.
  EXPECT_EQ(summary[QStringLiteral("total")].toInt(), 3);
  EXPECT_EQ(summary[QStringLiteral("processed")].toInt(), 2);
  EXPECT_EQ(summary[QStringLiteral("failed")].toInt(), 1);
  const QJsonArray files = summary[QStringLiteral("files")].toArray();
  ASSERT_EQ(files.size(), 3);
  const QStringList statuses{files[0].toObject()[QStringLiteral("status")].toString(),
                             files[1].toObject()[QStringLiteral("status")].toString(),
                             files[2].toObject()[QStringLiteral("status")].toString()};
  EXPECT_EQ(statuses, (QStringList{QStringLiteral("done"), QStringLiteral("failed"), QStringLiteral("done")}));
  EXPECT_EQ(files[1].toObject()[QStringLiteral("input")].toString(), damaged);
  EXPECT_FALSE(files[1].toObject()[QStringLiteral("message")].toString().isEmpty());
  // A done file lists its outputs; the first is a's output with the suffix added.
  const QString first = files[0].toObject()[QStringLiteral("outputs")].toArray().first().toString();
  EXPECT_EQ(first, FOut + QStringLiteral("/a-upraveno.pdf"));
  EXPECT_TRUE(QpdfCheckPasses(first));
  // Spaces are removed because text extraction may split or spread the number's characters.
  EXPECT_TRUE(Squeezed(PdfText(first)).remove(u' ').contains(QStringLiteral("2/3")));
}

TEST_F(BatchCliTest, EveryFileDoneExitsWithZero) {
  const QList<QStringList> cases{
      {QStringLiteral("rotate"), QStringLiteral("--angle"), QStringLiteral("180"), QStringLiteral("--suffix"),
       QStringLiteral("-upraveno")},
      {QStringLiteral("split"), QStringLiteral("--every"), QStringLiteral("2"), QStringLiteral("--suffix"), QString()},
      {QStringLiteral("to-text"), QStringLiteral("--suffix=-upraveno")},
      {QStringLiteral("merge"), QStringLiteral("--name"), QStringLiteral("vse")},
  };
  const QStringList files{Pdf(QStringLiteral("a.pdf")), Pdf(QStringLiteral("b.pdf"))};
  // Split every 2 cuts a three-page file into -01 with pages 1–2 and -02 with page 3; the empty
  // suffix leaves only the part number; merge writes one file under the given name.
  const QList<QStringList> expected{
      {QStringLiteral("a-upraveno.pdf"), QStringLiteral("b-upraveno.pdf")},
      {QStringLiteral("a-01.pdf"), QStringLiteral("a-02.pdf"), QStringLiteral("b-01.pdf"), QStringLiteral("b-02.pdf")},
      {QStringLiteral("a-upraveno.txt"), QStringLiteral("b-upraveno.txt")},
      {QStringLiteral("vse.pdf")},
  };
  for (int i = 0; i < cases.size(); ++i) {
    const QString out = FIn + QStringLiteral("/out%1").arg(i);
    const TCliRun run = Run(cases[i] + QStringList{QStringLiteral("-o"), out} + files);
    EXPECT_EQ(run.ExitCode, 0) << cases[i].first().toStdString() << run.Err.constData();
    EXPECT_EQ(FilesIn(out), expected[i]) << cases[i].first().toStdString();
  }
  // Two three-page files merge into six pages.
  EXPECT_EQ(QpdfPageCount(FIn + QStringLiteral("/out3/vse.pdf")), 6);
  // The first part of a split holds two pages.
  EXPECT_EQ(QpdfPageCount(FIn + QStringLiteral("/out1/a-01.pdf")), 2);
}

TEST_F(BatchCliTest, SignedFilesFailUnlessTheirSignaturesMayGo) {
  const QString signedFile = CopyFixture(QStringLiteral("signed-pdfs/doc-firmado-T.pdf"), FIn);
  const QStringList files{signedFile, Pdf(QStringLiteral("b.pdf"))};
  const TCliRun kept =
      Run(QStringList{QStringLiteral("numbers"), QStringLiteral("--suffix=-upraveno"), QStringLiteral("-o"), FOut} + files);
  EXPECT_EQ(kept.ExitCode, 3) << kept.Err.constData();
  // The signed file fails, yet the next file is still processed.
  EXPECT_EQ(FilesIn(FOut), QStringList{QStringLiteral("b-upraveno.pdf")}) << "the next file is processed";
  EXPECT_TRUE(kept.Out.contains("doc-firmado-T.pdf") || kept.Err.contains("doc-firmado-T.pdf"));

  const QString out2 = FIn + QStringLiteral("/out2");
  const TCliRun agreed =
      Run(QStringList{QStringLiteral("numbers"), QStringLiteral("--invalidate-signatures"),
                      QStringLiteral("--suffix=-upraveno"), QStringLiteral("-o"), out2} +
          files);
  EXPECT_EQ(agreed.ExitCode, 0) << agreed.Err.constData();
  // With --invalidate-signatures both files are written.
  EXPECT_EQ(FilesIn(out2), (QStringList{QStringLiteral("b-upraveno.pdf"), QStringLiteral("doc-firmado-T-upraveno.pdf")}));
}

TEST_F(BatchCliTest, AnOutputFolderThatCannotBeMadeFailsEveryFile) {
  // A regular file as the parent folder makes the output folder impossible to create.
  const QString blocker = FIn + QStringLiteral("/file");
  WriteAll(blocker, "x");
  const TCliRun run = Run({QStringLiteral("rotate"), QStringLiteral("--json"), QStringLiteral("-o"),
                           blocker + QStringLiteral("/sub"), Pdf(QStringLiteral("a.pdf")), Pdf(QStringLiteral("b.pdf"))});
  EXPECT_EQ(run.ExitCode, 3);
  const QJsonObject summary = Summary(run.Out);
  EXPECT_EQ(summary[QStringLiteral("failed")].toInt(), 2);
  // Both files fail and neither is processed, so the summary reports 2 failed and exit is 3.
  EXPECT_EQ(summary[QStringLiteral("processed")].toInt(), 0);
}

TEST_F(BatchCliTest, PasswordsComeFromAFileOrTheEnvironmentNeverFromAnArgument) {
  const QString a = Pdf(QStringLiteral("a.pdf"));
  const TCliRun inArgs = Run({QStringLiteral("protect"), QStringLiteral("--password"), QStringLiteral("tajne"),
                              QStringLiteral("-o"), FOut, a});
  // A password on the command line is a usage error, exit 2, and nothing is written.
  EXPECT_EQ(inArgs.ExitCode, 2);
  EXPECT_FALSE(QFileInfo::exists(FOut));

  const TCliRun fromEnv = Run({QStringLiteral("protect"), QStringLiteral("--password-env"), QStringLiteral("KB_PW"),
                               QStringLiteral("--suffix"), QStringLiteral("-upraveno"), QStringLiteral("-o"), FOut, a},
                              {{QStringLiteral("KB_PW"), QStringLiteral("tajne")}});
  EXPECT_EQ(fromEnv.ExitCode, 0) << fromEnv.Err.constData();
  // Without the password qpdf cannot open the file, giving -1.
  EXPECT_EQ(QpdfPageCount(FOut + QStringLiteral("/a-upraveno.pdf")), -1);
  EXPECT_EQ(QpdfPageCount(FOut + QStringLiteral("/a-upraveno.pdf"), QStringLiteral("tajne")), 3);

  const TCliRun unset = Run({QStringLiteral("protect"), QStringLiteral("--password-env"), QStringLiteral("KB_NOT_SET"),
                             QStringLiteral("-o"), FOut, a});
  // A variable that is not set is a usage error, exit 2.
  EXPECT_EQ(unset.ExitCode, 2);
}

TEST_F(BatchCliTest, SignsWithAKeyFileAndItsPasswordFile) {
  // A test certificate authority issues the signer's certificate.
  const pki::TIssued root = pki::MakeCa(QStringLiteral("Cli Root"));
  pki::TCertSpec spec;
  spec.CommonName = QStringLiteral("Petr Skript");
  spec.Issuer = &root;
  const QString p12 = FIn + QStringLiteral("/petr.p12");
  pki::WritePkcs12(p12, pki::MakeCert(spec));
  const QString good = FIn + QStringLiteral("/pw.txt");
  WriteAll(good, "heslo\n");
  const QString bad = FIn + QStringLiteral("/bad.txt");
  WriteAll(bad, "nope\n");
  const QString a = Pdf(QStringLiteral("a.pdf"), 2);

  const TCliRun wrong = Run({QStringLiteral("sign"), QStringLiteral("--p12"), p12, QStringLiteral("--password-file"), bad,
                             QStringLiteral("-o"), FOut, a});
  // A wrong key password is a usage error, exit 2, caught before any output folder is made.
  EXPECT_EQ(wrong.ExitCode, 2);
  EXPECT_FALSE(QFileInfo::exists(FOut));

  const TCliRun run = Run({QStringLiteral("sign"), QStringLiteral("--p12"), p12, QStringLiteral("--password-file"), good,
                           QStringLiteral("--position"), QStringLiteral("top-left"), QStringLiteral("--lock"),
                           QStringLiteral("--suffix"), QStringLiteral("-upraveno"),
                           QStringLiteral("--json"), QStringLiteral("-o"), FOut, a});
  ASSERT_EQ(run.ExitCode, 0) << run.Err.constData() << run.Out.constData();
  const QString signedFile = FOut + QStringLiteral("/a-upraveno.pdf");
  // pdfsig validates the signature independently and shows the signer's name.
  const TRunResult pdfsig = RunProgram(QStringLiteral("pdfsig"), {signedFile});
  EXPECT_TRUE(pdfsig.Output.contains("Signature Validation: Signature is Valid.")) << pdfsig.Output.constData();
  EXPECT_TRUE(pdfsig.Output.contains("Petr Skript")) << pdfsig.Output.constData();

  // verify: the signed file passes, an unsigned one and a damaged one do not.
  const TCliRun verified = Run({QStringLiteral("verify"), QStringLiteral("--json"), signedFile});
  EXPECT_EQ(verified.ExitCode, 0) << verified.Out.constData() << verified.Err.constData();
  const QJsonArray signatures =
      ParseJson(verified.Out)[QStringLiteral("files")].toArray().first().toObject()[QStringLiteral("signatures")].toArray();
  ASSERT_EQ(signatures.size(), 1);
  EXPECT_EQ(signatures[0].toObject()[QStringLiteral("state")].toString(), QStringLiteral("valid"));
  // The single signature is valid and covers the whole file.
  EXPECT_TRUE(signatures[0].toObject()[QStringLiteral("coversWholeFile")].toBool());
  // The text says when it was signed, in the interface's format with the offset said.
  const TCliRun text = Run({QStringLiteral("verify"), signedFile});
  const QString time = signatures[0].toObject()[QStringLiteral("time")].toString();
  const TLanguage before = CurrentLanguage();
  // Loads the saved settings, which sets the language the program reads, so PdfDateDisplay formats
  // as the program does; the earlier language is restored after the check.
  TSettings().Load();  // the language the command line reads
  EXPECT_TRUE(QString::fromUtf8(text.Out).contains(QStringLiteral(", time: ") + PdfDateDisplay(time) + u','))
      << text.Out.constData();
  SetLanguage(before);
  // The shown time states its UTC offset.
  EXPECT_TRUE(PdfDateDisplay(time).contains(QStringLiteral("(UTC"))) << time.toStdString();
  const QString damaged = FIn + QStringLiteral("/damaged.pdf");
  WriteAll(damaged, "garbage");
  // An unsigned file or a damaged one next to a valid signed file makes verify exit 3.
  for (const QString &bad : {a, damaged}) {
    const TCliRun run3 = Run({QStringLiteral("verify"), signedFile, bad});
    EXPECT_EQ(run3.ExitCode, 3) << bad.toStdString();
  }
  // verify with no files is a usage error, exit 2.
  EXPECT_EQ(Run({QStringLiteral("verify")}).ExitCode, 2);
}


// Appends an incremental update that sets key to value in the object num (the
// catalogue when num is 0) and, with streams, a /DSS of those OCSP responses.
QString WithUpdate(const QString &source, const QString &target, const QByteArray &key, const QByteArray &value,
                   const QList<QByteArray> &ocsps = {}) {
  // Reads the file following earlier updates; the root object number comes from the trailer and
  // new objects are numbered from the size of the offsets table.
  const TPdfFile file = ReadPdfFile(source, TEarlierUpdates::Follow);
  const int root = RefNumber(DictValue(file.Trailer, "/Root"));
  int next = int(file.Offsets.size());
  TPdfUpdate update;
  QByteArray catalogue = ReadObject(file, root);
  // An empty key leaves the catalogue unchanged.
  if (!key.isEmpty()) catalogue = SetDictEntry(catalogue, key, value);
  if (!ocsps.isEmpty()) {
    QByteArray refs;
    for (const QByteArray &der : ocsps) {
      // Each response becomes a stream object; e.g. with 12 offsets, two responses become objects
      // 12 and 13 and the refs read "12 0 R 13 0 R ".
      AppendObject(update, file, next, "<< /Length " + QByteArray::number(der.size()) + " >>\nstream\n" + der + "\nendstream");
      refs += QByteArray::number(next++) + " 0 R ";
    }
    catalogue = SetDictEntry(catalogue, "/DSS", "<< /OCSPs [ " + refs + "] >>");
  }
  // The changed catalogue is written again under its own number, so the update replaces it.
  AppendObject(update, file, root, catalogue);
  // Appended as an incremental update, leaving the earlier bytes, signature included, untouched.
  WritePdfBytes(target, BuildIncrementalUpdate(file, update));
  return target;
}

// The first entry of the files array of a verify --json run.
QJsonObject OnlyFile(const QByteArray &json) { return ParseJson(json)[QStringLiteral("files")].toArray().first().toObject(); }

TEST_F(BatchCliTest, VerifyJudgesTimeStampsLaterChangesRevocationAndFilesWithNothingToVerify) {
  // Real long-term files: their document time stamps and validation data
  // leave every verdict valid.
  for (const char *name : {"doc-firmado.pdf", "doc-firmado-LT.pdf", "Signature-P-SK-6.pdf"}) {
    // Tags every failure in this loop with the fixture's name.
    SCOPED_TRACE(name);
    const TCliRun run = Run({QStringLiteral("verify"), QStringLiteral("--json"), Fixture(QStringLiteral("signed-pdfs/") + name)});
    EXPECT_EQ(run.ExitCode, 0) << run.Out.constData();
    const QJsonObject file = OnlyFile(run.Out);
    EXPECT_TRUE(file[QStringLiteral("valid")].toBool());
    int stamps = 0;
    for (const QJsonValue &value : file[QStringLiteral("signatures")].toArray()) {
      const QJsonObject sig = value.toObject();
      EXPECT_EQ(sig[QStringLiteral("state")].toString(), QStringLiteral("valid"));
      EXPECT_TRUE(sig[QStringLiteral("covers_document")].toBool());
      EXPECT_TRUE(sig[QStringLiteral("reason")].toString().isEmpty());
      EXPECT_TRUE(sig[QStringLiteral("time_stamp")].isString()) << "each is time-stamped";
      EXPECT_GE(sig[QStringLiteral("revision")].toInt(), 1);
      for (const char *key : {"later_changes", "anchor", "level", "revocation"})
        EXPECT_TRUE(sig.contains(QLatin1String(key))) << key;
      // Each signature whose kind is "time stamp" adds 1 to the count.
      stamps += sig[QStringLiteral("kind")].toString() == QLatin1String("time stamp");
    }
    // doc-firmado-LT.pdf has no separate document time stamp; each of the other two has one.
    EXPECT_EQ(stamps, QByteArray(name) == "doc-firmado-LT.pdf" ? 0 : 1);
  }

  // A signer whose certificate the document's own OCSP answer says is revoked.
  const pki::TIssued root = pki::MakeCa(QStringLiteral("Cli Root"));
  pki::TCertSpec spec;
  spec.CommonName = QStringLiteral("Petr Skript");
  spec.Issuer = &root;
  const pki::TIssued signer = pki::MakeCert(spec);
  const QString p12 = FIn + QStringLiteral("/petr.p12");
  pki::WritePkcs12(p12, signer);
  const QString a = Pdf(QStringLiteral("a.pdf"), 2);
  ASSERT_EQ(Run({QStringLiteral("sign"), QStringLiteral("--p12"), p12, QStringLiteral("--password-env"),
                 QStringLiteral("KB_PW"), QStringLiteral("-o"), FOut, a},
                {{QStringLiteral("KB_PW"), QStringLiteral("heslo")}})
                .ExitCode,
            0);
  // The signed output is the first PDF in FOut, or an empty path if there is none.
  const QString signedFile = QDir(FOut).entryInfoList({QStringLiteral("*.pdf")}).value(0).absoluteFilePath();
  ASSERT_FALSE(signedFile.isEmpty());
  const QString rootPem = FIn + QStringLiteral("/root.pem");
  pki::WritePem(rootPem, {root.Cert.get()});
  // SSL_CERT_FILE and SSL_CERT_DIR point the default trust store at the test root, which is why
  // the anchor reads "system".
  const QHash<QString, QString> trust{{QStringLiteral("SSL_CERT_FILE"), rootPem}, {QStringLiteral("SSL_CERT_DIR"), FIn}};
  // Adds an OCSP response saying the signer is revoked, in an update made after signing.
  const QString revoked = WithUpdate(signedFile, FIn + QStringLiteral("/revoked.pdf"), {}, {},
                                     {pki::OcspResponseDer(root, signer.Cert.get(), true)});
  const TCliRun offline = Run({QStringLiteral("verify"), QStringLiteral("--json"), revoked}, trust);
  // Offline, the later response does not change the verdict: trusted, system anchor, level 3.
  EXPECT_EQ(offline.ExitCode, 0) << "validation data added after signing is harmless " << offline.Out.constData();
  QJsonObject sig = OnlyFile(offline.Out)[QStringLiteral("signatures")].toArray().first().toObject();
  EXPECT_TRUE(sig[QStringLiteral("trusted")].toBool());
  EXPECT_EQ(sig[QStringLiteral("anchor")].toString(), QStringLiteral("system"));
  EXPECT_EQ(sig[QStringLiteral("level")].toInt(), 3);
  // With --online the revocation counts: exit 3, revoked, level 0, untrusted, no anchor, and a
  // reason given.
  const TCliRun online = Run({QStringLiteral("verify"), QStringLiteral("--online"), QStringLiteral("--json"), revoked}, trust);
  EXPECT_EQ(online.ExitCode, 3);
  sig = OnlyFile(online.Out)[QStringLiteral("signatures")].toArray().first().toObject();
  EXPECT_EQ(sig[QStringLiteral("revocation")].toString(), QStringLiteral("revoked"));
  EXPECT_EQ(sig[QStringLiteral("level")].toInt(), 0);
  EXPECT_FALSE(sig[QStringLiteral("trusted")].toBool());
  EXPECT_TRUE(sig[QStringLiteral("anchor")].isNull());
  EXPECT_FALSE(sig[QStringLiteral("reason")].toString().isEmpty());
  const TCliRun onlineText = Run({QStringLiteral("verify"), QStringLiteral("--online"), revoked}, trust);
  // The text output says the same in words.
  EXPECT_TRUE(onlineText.Out.contains("revocation: revoked")) << onlineText.Out.constData();
  EXPECT_TRUE(onlineText.Out.contains("trusted: no")) << onlineText.Out.constData();

  // A later revision that changes what the signature covers: modified, exit 3.
  const QString changed = WithUpdate(signedFile, FIn + QStringLiteral("/changed.pdf"), "/Lang", "(en-GB)");
  const TCliRun modified = Run({QStringLiteral("verify"), QStringLiteral("--json"), changed}, trust);
  EXPECT_EQ(modified.ExitCode, 3);
  sig = OnlyFile(modified.Out)[QStringLiteral("signatures")].toArray().first().toObject();
  EXPECT_EQ(sig[QStringLiteral("state")].toString(), QStringLiteral("modified"));
  EXPECT_FALSE(sig[QStringLiteral("covers_document")].toBool());
  EXPECT_EQ(sig[QStringLiteral("later_changes")].toArray().size(), 1);
  // The reason quotes the single later change it found.
  EXPECT_TRUE(sig[QStringLiteral("reason")].toString().contains(sig[QStringLiteral("later_changes")][0].toString()));
  EXPECT_LE(sig[QStringLiteral("level")].toInt(), 1);

  // Files with nothing to verify each say why, in text and in JSON.
  const QString notPdf = FIn + QStringLiteral("/notes.pdf");
  WriteAll(notPdf, "just text");
  // A missing file, a file that is not a PDF, and an unsigned PDF.
  const QStringList nothing{FIn + QStringLiteral("/missing.pdf"), notPdf, Pdf(QStringLiteral("plain.pdf"))};
  for (const QString &file : nothing) {
    SCOPED_TRACE(file.toStdString());
    const TCliRun text = Run({QStringLiteral("verify"), file});
    EXPECT_EQ(text.ExitCode, 3);
    // Each exits 3 and gives an indented reason line in the text output.
    EXPECT_TRUE(text.Out.contains("  reason: ")) << text.Out.constData();
    const TCliRun json = Run({QStringLiteral("verify"), QStringLiteral("--json"), file});
    EXPECT_FALSE(OnlyFile(json.Out)[QStringLiteral("reason")].toString().isEmpty());
  }
  const QStringList reasons{OnlyFile(Run({QStringLiteral("verify"), QStringLiteral("--json"), nothing[0]}).Out)[QStringLiteral("reason")].toString(),
                            OnlyFile(Run({QStringLiteral("verify"), QStringLiteral("--json"), nothing[1]}).Out)[QStringLiteral("reason")].toString(),
                            OnlyFile(Run({QStringLiteral("verify"), QStringLiteral("--json"), nothing[2]}).Out)[QStringLiteral("reason")].toString()};
  // The three cases give three different reasons.
  EXPECT_EQ(QSet<QString>(reasons.begin(), reasons.end()).size(), 3) << "three different reasons";
}

}  // namespace
}  // namespace korvane::test
