// Text recognition with the real tesseract: the text of an image, and the
// invisible text layer over scanned pages, judged by where pdftotext finds
// the words.

#include "uLang.h"
#include "uOcr.h"
#include "uPageList.h"
#include "uPdfium.h"
#include "uRunTool.h"
#include "uSettings.h"
#include "uTextWriter.h"

#include "PageMeasures.h"
#include "ScanPdf.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QBuffer>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QtEndian>


using namespace korvane::test;

namespace {

void EnsureGuiApp() {
  // QGuiApplication keeps references to argc and argv for its whole life, so they are static and
  // outlive this function.
  static int argc = 1;
  static char name[] = "test_ocr";
  static char *argv[] = {name, nullptr};
  if (!QGuiApplication::instance()) new QGuiApplication(argc, argv);  // lives until the process ends
}

// Runs of whitespace and line breaks collapse to single spaces, so text laid out by pdftotext
// compares as one line.
QString Squeeze(const QString &text) { return text.simplified(); }

QString PdfText(const QString &pdf, int page) {
  QProcess p;
  // The page index is 0-based, while pdftotext's -f and -l are 1-based. The final "-" sends the
  // text to standard output.
  p.start(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QString::number(page + 1), QStringLiteral("-l"),
                                        QString::number(page + 1), pdf, QStringLiteral("-")});
  p.waitForFinished(60000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

TPageList ListOf(const QString &file) {
  TPageList list;
  list.AddPages(file, TPdfDocument(file, QString()).PageCount());
  return list;
}

// The names of the recognition's files in the process temporary folder.
QStringList OcrTempFiles() {
  // Hidden files are included, so a leftover temporary file is caught even if its name starts with
  // a dot.
  return QDir(AppTempDir()).entryList({QStringLiteral("ocr-*")}, QDir::Files | QDir::Hidden);
}

class OcrTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { EnsureGuiApp(); }
  void SetUp() override {
    FDir = NewTempDir(QStringLiteral("ocr"));
    // Each test starts from the tesseract found on the system, because ToolErrorsBecomeTheMessage
    // changes the path.
    SetTesseractPath(FindTool(QStringLiteral("tesseract")));
    ASSERT_FALSE(TesseractPath().isEmpty()) << "tesseract is installed by the set-up script";
  }
  void TearDown() override {
    // The path is restored before the check, so the next test does not inherit a broken path.
    SetTesseractPath(FindTool(QStringLiteral("tesseract")));
    // Each test must leave no ocr-* file in the process temporary folder, including runs that were
    // cancelled or failed.
    EXPECT_TRUE(OcrTempFiles().isEmpty()) << OcrTempFiles().join(u' ').toStdString();
  }
  QString FDir;
};

const QStringList kWords{QStringLiteral("Dobrý den Praha"), QStringLiteral("Nádraží Brno 2026")};

TEST_F(OcrTest, TextLayerCoversTheWordsWhereTheReaderSeesThem) {
  const struct {
    const char *Name;
    int Rotate;
    double OriginX, OriginY;
  } cases[] = {{"upright", 0, 0, 0}, {"rotate 90", 90, 0, 0}, {"rotate 180 shifted box", 180, 50, 120},
               {"rotate 270 shifted box", 270, -30, 400}, {"shifted box", 0, 200, 300}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    // The two rotate-0 cases share a file name. Each loop pass writes the file afresh before
    // reading it.
    const QString scan = FDir + QStringLiteral("/scan-%1.pdf").arg(c.Rotate);
    const QList<TDrawnWord> drawn = WriteScanPdf(scan, {TScanPage{kWords, c.Rotate, c.OriginX, c.OriginY}});
    const QString target = FDir + QStringLiteral("/out-%1.pdf").arg(c.Rotate);
    const TPageList list = ListOf(scan);
    int recognised = -1;
    // recognised starts at -1, so the check afterwards shows that the call set it.
    ASSERT_TRUE(OcrDocument(&list, target, {}, recognised));
    EXPECT_EQ(recognised, 1);
    // pdftotext gives the words of a sideways page as the reader sees them,
    // but reads their y against the unturned page's height.
    const double shift = c.Rotate % 180 ? kScanSeenWidth - kScanSeenHeight : 0;
    QList<TPlacedWord> found = PlacedWords(target, 0);
    // The found boxes are moved by the height difference so they share the drawn boxes' frame.
    // Upright pages get no shift.
    for (TPlacedWord &w : found) w.Box.translate(0, -shift);
    for (const TDrawnWord &word : drawn) {
      const auto hit = std::find_if(found.cbegin(), found.cend(), [&](const TPlacedWord &w) {
        // A word matches only if its text is equal and its centre lies inside the drawn box grown
        // by 3 points on each side.
        return w.Text == word.Text && word.Box.adjusted(-3, -3, 3, 3).contains(w.Box.center());
      });
      EXPECT_NE(hit, found.cend()) << word.Text.toStdString() << " not found inside its drawn box";
    }
  }
}

TEST_F(OcrTest, DocumentWhosePagesAllHaveTextIsCompleteWithoutTarget) {
  const QString source = FDir + QStringLiteral("/text.pdf");
  WriteAll(source, MakeSimplePdf(2));
  const QString target = FDir + QStringLiteral("/out.pdf");
  const TPageList list = ListOf(source);
  int recognised = -1;
  QList<int> asked;
  EXPECT_TRUE(OcrDocument(&list, target, [&](int page, int count) {
    // page * 10 + count packs both arguments into one number: 12 and 22 are pages 1 and 2 of 2.
    asked << page * 10 + count;
    return true;
  }, recognised));
  EXPECT_EQ(recognised, 0);
  // Both pages are still reported to the callback even though neither needs recognition.
  EXPECT_EQ(asked, (QList<int>{12, 22}));
  // With nothing recognised, no target file is written.
  EXPECT_FALSE(QFileInfo::exists(target));
}

TEST_F(OcrTest, OnlyThePageWithoutTextGetsTheLayer) {
  const QString scan = FDir + QStringLiteral("/mixed.pdf");
  // The first page's last field set to true gives it text of its own, which pdftotext reads back
  // as "Typed line". The second page is a bare scan.
  WriteScanPdf(scan, {TScanPage{{QStringLiteral("Kniha")}, 0, 0, 0, true}, TScanPage{kWords}});
  const QString target = FDir + QStringLiteral("/out.pdf");
  const TPageList list = ListOf(scan);
  TOcrReport report;
  TOcrOptions options;
  options.Mode = omSkipText;
  ASSERT_TRUE(OcrDocument(&list, target, {}, report, options));
  EXPECT_EQ(report.Count(opRecognised), 1);
  EXPECT_EQ(report.Count(opHasText), 1);
  EXPECT_EQ(Squeeze(PdfText(target, 0)), QStringLiteral("Typed line")) << "page 1 is left as it was";
  const QString second = Squeeze(PdfText(target, 1));
  EXPECT_TRUE(second.contains(QStringLiteral("Praha")) && second.contains(QStringLiteral("Brno"))) << second.toStdString();
  EXPECT_EQ(RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--check"), target}).ExitCode, 0);
}

TEST_F(OcrTest, CancelAtTheThirdPageLeavesTargetAndNoTemporaryFile) {
  const QString scan = FDir + QStringLiteral("/four.pdf");
  WriteScanPdf(scan, {TScanPage{kWords}, TScanPage{kWords}, TScanPage{kWords}, TScanPage{kWords}});
  const QString target = FDir + QStringLiteral("/out.pdf");
  // The earlier content must survive a cancelled run, so the result may only replace the target
  // once all pages are done.
  WriteAll(target, "earlier");
  const TPageList list = ListOf(scan);
  int recognised = -1;
  int last = 0;
  EXPECT_FALSE(OcrDocument(&list, target, [&](int page, int) {
    last = page;
    // Returning false at page 3 cancels the run, and OcrDocument then returns false.
    return page < 3;
  }, recognised));
  EXPECT_EQ(last, 3);
  EXPECT_EQ(ReadAll(target), QByteArray("earlier"));
  // TearDown checks the temporary folder.
}

TEST_F(OcrTest, ToolErrorsBecomeTheMessage) {
  QImage image(200, 80, QImage::Format_RGB32);
  image.fill(Qt::white);
  const QString scan = FDir + QStringLiteral("/scan.pdf");
  WriteScanPdf(scan, {TScanPage{kWords}});
  const TPageList list = ListOf(scan);
  // A model folder beside the tool that holds no model.
  const QString toolDir = NewTempDir(QStringLiteral("tool"));
  QDir(toolDir).mkdir(QStringLiteral("tessdata"));
  ASSERT_TRUE(QFile::link(FindTool(QStringLiteral("tesseract")), toolDir + QStringLiteral("/tesseract")));
  const struct {
    const char *Name;
    QString Tool;
    QString Expected;
  } cases[] = {{"missing model", toolDir + QStringLiteral("/tesseract"), QStringLiteral("ces.traineddata")},
               {"missing tool", QString(), MsgText(msg::kMissingTool)}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    // An empty path is the missing-tool case. TearDown restores the real path afterwards.
    SetTesseractPath(c.Tool);
    try {
      OcrBitmap(image, 300);
      ADD_FAILURE() << "no error from the area";
    } catch (const EOcrError &e) {
      EXPECT_TRUE(e.Message().contains(c.Expected)) << e.Message().toStdString();
    }
    int recognised = 0;
    try {
      // The document path must raise the same message as the single-image path.
      OcrDocument(&list, FDir + QStringLiteral("/out.pdf"), {}, recognised);
      ADD_FAILURE() << "no error from the document";
    } catch (const EOcrError &e) {
      EXPECT_TRUE(e.Message().contains(c.Expected)) << e.Message().toStdString();
    }
    // A failed run must not leave a partial output file.
    EXPECT_FALSE(QFileInfo::exists(FDir + QStringLiteral("/out.pdf")));
  }
  EXPECT_TRUE(MsgText(msg::kMissingTool).contains(QStringLiteral("tesseract")));
}

TEST_F(OcrTest, AreaTextComesTrimmedWithCrLfAndEmptyAreasAreRefused) {
  QImage image(900, 260, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(48);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPointF(30, 90), QStringLiteral("Dobrý den"));
    painter.drawText(QPointF(30, 190), QStringLiteral("Praha Brno"));
  }
  // 300 is the dpi assumed for the image.
  const QString text = OcrBitmap(image, 300);
  // Both drawn lines must come back in order, split on CR LF with empty lines skipped, which shows
  // the trailing break was trimmed.
  EXPECT_EQ(text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts),
            (QStringList{QStringLiteral("Dobrý den"), QStringLiteral("Praha Brno")}));
  // If every '\n' belongs to a CR LF pair, no lone LF remains.
  EXPECT_EQ(text.count(u'\n'), text.count(QStringLiteral("\r\n"))) << "every line break is CR LF";
  QImage blank(400, 100, QImage::Format_RGB32);
  blank.fill(Qt::white);
  // White paper yields empty text without an exception, unlike an image with no pixels.
  EXPECT_TRUE(OcrBitmap(blank, 300).isEmpty()) << "a blank area is no error";
  // Both a null image and one that is 0 pixels wide count as empty and must throw.
  for (const QImage &empty : {QImage(), QImage(0, 10, QImage::Format_RGB32)}) {
    try {
      OcrBitmap(empty, 300);
      ADD_FAILURE() << "an empty area was recognised";
    } catch (const EOcrError &e) {
      EXPECT_EQ(e.Message(), QStringLiteral("Není co rozpoznat."));
    }
  }
}

// ---- Whole documents that tell the truth ---------------------------------------------------------

const QStringList kLetter{QStringLiteral("Smlouva o dodávce zboží a služeb"),
                          QStringLiteral("Dodavatel se zavazuje dodat zboží"),
                          QStringLiteral("ve sjednané lhůtě a dohodnuté kvalitě"),
                          QStringLiteral("Odběratel zaplatí cenu na účet"),
                          QStringLiteral("Faktura je splatná do třiceti dnů"),
                          QStringLiteral("Praha Brno Ostrava Plzeň Olomouc")};

TScanPage LetterPage(int imageTurn = 0) {
  TScanPage page{kLetter};
  // 460 x 300 points with 14-point type gives a page with several lines of ordinary body text.
  page.SeenWidth = 460;
  page.SeenHeight = 300;
  page.FontPoints = 14;
  page.ImageTurn = imageTurn;
  return page;
}

QHash<QString, int> WordCounts(const QString &text) {
  QHash<QString, int> counts;
  static const QRegularExpression split(QStringLiteral("[^\\w]+"));
  // Each word is counted as often as it occurs, so repeated words weigh in the accuracy.
  for (const QString &w : text.split(split, Qt::SkipEmptyParts)) ++counts[w];
  return counts;
}

// The share (0..1) of the known words that pdftotext finds on the page,
// each counted as often as it was drawn.
double WordAccuracy(const QString &pdf, int page, const QStringList &lines, const QStringList &extra = {}) {
  QProcess p;
  p.start(QStringLiteral("pdftotext"), extra + QStringList{QStringLiteral("-f"), QString::number(page + 1),
                                                           QStringLiteral("-l"), QString::number(page + 1), pdf,
                                                           QStringLiteral("-")});
  p.waitForFinished(60000);
  const QHash<QString, int> found = WordCounts(QString::fromUtf8(p.readAllStandardOutput()));
  const QHash<QString, int> drawn = WordCounts(lines.join(u' '));
  int total = 0, matched = 0;
  for (auto it = drawn.cbegin(); it != drawn.cend(); ++it) {
    total += it.value();
    // min caps each word at the number of times it was drawn. For a word drawn twice and found
    // once, that word adds 1 to matched and 2 to total. Extra occurrences in the output gain
    // nothing.
    matched += std::min(it.value(), found.value(it.key()));
  }
  // If no words were drawn, the result is 0 rather than a division by zero.
  return total ? double(matched) / total : 0;
}

TEST_F(OcrTest, SidewaysAndUpsideDownScansAreReadUprightAndTheirTextLiesOnTheWords) {
  for (const int turn : {0, 90, 180, 270}) {
    SCOPED_TRACE(turn);
    const QString scan = FDir + QStringLiteral("/turned-%1.pdf").arg(turn);
    const QList<TDrawnWord> drawn = WriteScanPdf(scan, {LetterPage(turn)});
    const QString target = FDir + QStringLiteral("/turned-%1-out.pdf").arg(turn);
    const TPageList list = ListOf(scan);
    TOcrReport report;
    ASSERT_TRUE(OcrDocument(&list, target, {}, report));
    ASSERT_EQ(report.Pages.size(), 1);
    EXPECT_EQ(report.Pages[0].Outcome, opRecognised);
    // The report gives the turn that undoes the scan's turn: 90 gives 270, and 0 gives 0 thanks to
    // the % 360.
    EXPECT_EQ(report.Pages[0].Turn, (360 - turn) % 360) << "the picture is turned back upright to be read";
    EXPECT_GE(WordAccuracy(target, 0, kLetter), 0.9);
    const QList<TPlacedWord> found = PlacedWords(target, 0);
    int placed = 0;
    for (const TDrawnWord &word : drawn)
      placed += std::any_of(found.cbegin(), found.cend(), [&](const TPlacedWord &w) {
        return w.Text == word.Text && word.Box.adjusted(-3, -3, 3, 3).contains(w.Box.center());
      });
    // Integer division rounds the threshold down. With 30 drawn words, 27 must be found on their
    // printed positions.
    EXPECT_GE(placed, drawn.size() * 9 / 10) << "the words lie on the printed words";
  }
}

TEST_F(OcrTest, ModesChooseThePagesAndAScanKeepsItsOwnPageNumber) {
  const QString scan = FDir + QStringLiteral("/scan.pdf");
  WriteScanPdf(scan, {LetterPage()});
  const QString numbered = FDir + QStringLiteral("/numbered.pdf");
  // The numbering puts real text on the scan, "Strana 7" here, so the modes can be compared on a
  // page that has some text but is mostly image.
  AddPageNumbersToPdf(scan, numbered, QStringLiteral("Strana {n}"), spBottomCenter, sfSans, 11, 7, false);
  const QString typed = FDir + QStringLiteral("/typed.pdf");
  WriteAll(typed, MakeSimplePdf(1));
  const struct {
    const char *Name;
    QString File;
    TOcrMode Mode;
    TOcrPageOutcome Expected;
  } cases[] = {{"numbered scan, auto", numbered, omAuto, opRecognised},
               {"numbered scan, skip-text", numbered, omSkipText, opHasText},
               {"numbered scan, force", numbered, omForce, opRecognised},
               {"typed page, auto", typed, omAuto, opHasText},
               {"typed page, force", typed, omForce, opRecognised}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString target = FDir + QStringLiteral("/mode-out.pdf");
    // The target is removed before each case, so its existence afterwards reflects this case
    // alone.
    QFile::remove(target);
    const TPageList list = ListOf(c.File);
    TOcrReport report;
    TOcrOptions options;
    options.Mode = c.Mode;
    ASSERT_TRUE(OcrDocument(&list, target, {}, report, options));
    ASSERT_EQ(report.Pages.size(), 1);
    EXPECT_EQ(report.Pages[0].Outcome, c.Expected);
    // A target is written only when something was recognised. A page already having text leaves
    // none.
    EXPECT_EQ(QFileInfo::exists(target), c.Expected == opRecognised);
    if (c.Expected == opHasText) {
      EXPECT_EQ(OcrReportLines(report), QStringList{Format(MsgText(msg::kHasText), {QStringLiteral("1")})});
    }
    if (c.File == numbered && c.Expected == opRecognised) {
      EXPECT_GE(WordAccuracy(target, 0, kLetter), 0.9);
      EXPECT_TRUE(Squeeze(PdfText(target, 0)).contains(QStringLiteral("Strana 7"))) << "its own text stays";
    }
  }
  // A scan read before carries its words invisibly and is not read again.
  const QString once = FDir + QStringLiteral("/once.pdf");
  const TPageList numberedList = ListOf(numbered);
  TOcrReport report;
  // The second run reads the first run's output, whose invisible layer makes the page count as
  // having text. Its target must therefore never appear.
  ASSERT_TRUE(OcrDocument(&numberedList, once, {}, report));
  const TPageList onceList = ListOf(once);
  ASSERT_TRUE(OcrDocument(&onceList, FDir + QStringLiteral("/twice.pdf"), {}, report));
  EXPECT_EQ(report.Count(opHasText), 1);
  EXPECT_FALSE(QFileInfo::exists(FDir + QStringLiteral("/twice.pdf")));
}

TEST_F(OcrTest, AHugePageIsReadAtTheHighestResolutionThatFits) {
  const QString scan = FDir + QStringLiteral("/huge.pdf");
  TScanPage page{{QStringLiteral("Velký výkres"), QStringLiteral("Praha Brno")}};
  page.SeenWidth = page.SeenHeight = 8400;
  page.FontPoints = 220;
  WriteScanPdf(scan, {page}, 18);
  const QString target = FDir + QStringLiteral("/huge-out.pdf");
  const TPageList list = ListOf(scan);
  TOcrReport report;
  ASSERT_TRUE(OcrDocument(&list, target, {}, report));
  ASSERT_EQ(report.Pages.size(), 1);
  const TOcrPage &read = report.Pages[0];
  EXPECT_EQ(read.Outcome, opRecognised);
  // At a given dpi, one side of the 8400-point square page is 8400 / 72 * dpi pixels. Each extra
  // dpi adds 116.7 pixels to that side.
  const double side = 8400.0 / 72 * read.Dpi;
  EXPECT_LE(side * side, kOcrMaxPixels);
  // One dpi more would exceed kOcrMaxPixels, which shows the chosen dpi is the largest that fits.
  EXPECT_GT((side + 8400.0 / 72) * (side + 8400.0 / 72), kOcrMaxPixels) << "one dot more would not fit";
  EXPECT_EQ(OcrReportLines(report), QStringList{Format(MsgText(msg::kReducedDpi), {1, read.Dpi})});
  const QString text = Squeeze(PdfText(target, 0));
  EXPECT_TRUE(text.contains(QStringLiteral("Praha")) && text.contains(QStringLiteral("Brno"))) << text.toStdString();
}

TEST_F(OcrTest, ADocumentWhoseScansShowNoTextIsNotDone) {
  const QString scan = FDir + QStringLiteral("/blank.pdf");
  // Two pages with no words at all cannot be recognised, so the run is expected to fail.
  WriteScanPdf(scan, {TScanPage{}, TScanPage{}});
  const QString target = FDir + QStringLiteral("/out.pdf");
  const TPageList list = ListOf(scan);
  TOcrReport report;
  try {
    OcrDocument(&list, target, {}, report);
    ADD_FAILURE() << "a run that read nothing was done";
  } catch (const EOcrError &e) {
    // Format is called with an empty second value and the result trimmed, so only the fixed start
    // of the message, carrying the count 2, is compared.
    EXPECT_TRUE(e.Message().startsWith(Format(MsgText(msg::kNoneRead), {2, QString()}).trimmed())) << e.Message().toStdString();
    // The message names the two pages as one range with an en dash.
    EXPECT_TRUE(e.Message().contains(Format(MsgText(msg::kNoText), {QStringLiteral("1–2")}))) << e.Message().toStdString();
  }
  EXPECT_EQ(report.Count(opNoText), 2);
  EXPECT_FALSE(QFileInfo::exists(target));
}

// ---- Protected files and pictures ------------------------------------------------------------------

QString ShowEncryption(const QString &file, const QString &password) {
  return QString::fromUtf8(
      RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--password=") + password, QStringLiteral("--show-encryption"), file})
          .Output);
}

// The lines of qpdf's account that describe the protection itself.
QStringList ProtectionLines(const QString &shown) {
  QStringList lines;
  // Only the lines that describe the protection are kept, so output that differs in other ways
  // between two files does not break the comparison.
  for (const QString &line : shown.split(u'\n'))
    if (line.startsWith(QStringLiteral("R = ")) || line.startsWith(QStringLiteral("P = ")) ||
        line.startsWith(QStringLiteral("User password")) || line.contains(QStringLiteral("allowed")) ||
        line.contains(QStringLiteral("method")) || line.startsWith(QStringLiteral("Supplied password")))
      lines << line.trimmed();
  return lines;
}

TEST_F(OcrTest, ProtectedFilesKeepTheirVeryProtection) {
  const QString scan = FDir + QStringLiteral("/scan.pdf");
  WriteScanPdf(scan, {LetterPage()});
  const struct {
    const char *Name;
    QStringList Encrypt;  // qpdf's --encrypt arguments
    QString Open;         // the password the run is given
  } cases[] = {
      {"owner password only, AES-256", {QString(), QStringLiteral("vlastnik"), QStringLiteral("256"), QStringLiteral("--print=none"), QStringLiteral("--modify=none")}, QString()},
      {"owner password only, AES-128", {QString(), QStringLiteral("vlastnik"), QStringLiteral("128"), QStringLiteral("--use-aes=y"), QStringLiteral("--print=none"), QStringLiteral("--modify=none")}, QString()},
      {"user password, AES-256", {QStringLiteral("ctenar"), QStringLiteral("vlastnik"), QStringLiteral("256"), QStringLiteral("--extract=n")}, QStringLiteral("ctenar")},
      {"user password, RC4-128", {QStringLiteral("ctenar"), QStringLiteral("vlastnik"), QStringLiteral("128"), QStringLiteral("--use-aes=n"), QStringLiteral("--print=low")}, QStringLiteral("ctenar")}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString locked = FDir + QStringLiteral("/locked.pdf");
    QFile::remove(locked);
    // --allow-weak-crypto lets qpdf write the RC4 case, and -- ends the encryption arguments
    // before the input and output files.
    ASSERT_EQ(RunProgram(QStringLiteral("qpdf"), QStringList{QStringLiteral("--allow-weak-crypto"), QStringLiteral("--encrypt")} + c.Encrypt +
                                                   QStringList{QStringLiteral("--"), scan, locked}).ExitCode, 0);
    const QString target = FDir + QStringLiteral("/locked-out.pdf");
    TOcrReport report;
    ASSERT_TRUE(OcrFile(locked, c.Open, target, {}, report));
    EXPECT_EQ(report.Count(opRecognised), 1);
    // The protection lines must match when opened with the password given to the run and with the
    // owner password.
    for (const QString &password : {c.Open, QStringLiteral("vlastnik")})
      EXPECT_EQ(ProtectionLines(ShowEncryption(target, password)), ProtectionLines(ShowEncryption(locked, password)))
          << "password " << password.toStdString();
    // -opw opens the output with the owner password, whatever its user password.
    EXPECT_GE(WordAccuracy(target, 0, kLetter, {QStringLiteral("-opw"), QStringLiteral("vlastnik")}), 0.9);
  }
}

TEST_F(OcrTest, ALockedFileWantsItsPassword) {
  const QString scan = FDir + QStringLiteral("/scan.pdf");
  WriteScanPdf(scan, {TScanPage{kWords}});
  const QString locked = FDir + QStringLiteral("/locked.pdf");
  ASSERT_EQ(RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--encrypt"), QStringLiteral("ctenar"), QStringLiteral("vlastnik"),
                                               QStringLiteral("256"), QStringLiteral("--"), scan, locked}).ExitCode, 0);
  // Each attempt, once without a password and once with a wrong one, expects its own message
  // naming the file.
  for (const auto &[password, message] : {std::pair{QString(), 795}, std::pair{QStringLiteral("spatne"), 796}}) {
    TOcrReport report;
    try {
      OcrFile(locked, password, FDir + QStringLiteral("/out.pdf"), {}, report);
      ADD_FAILURE() << "opened without its password";
    } catch (const EOcrError &e) {
      EXPECT_EQ(e.Message(), Format(MsgText(message), {QStringLiteral("locked.pdf")}));
    }
  }
  // No output file is written when the password is missing or wrong.
  EXPECT_FALSE(QFileInfo::exists(FDir + QStringLiteral("/out.pdf")));
}

QImage LetterPicture(int dpi, int turn = 0) {
  QList<TDrawnWord> unused;
  const QString pdf = NewTempDir(QStringLiteral("pic")) + QStringLiteral("/p.pdf");
  WriteScanPdf(pdf, {LetterPage(turn)}, dpi);
  TPdfDocument doc(pdf, QString());
  QImage image;
  const TSizeF size = doc.PageSize(0);
  // The page's point size times dpi / 72 gives the pixel size, so the picture matches the
  // requested resolution.
  doc.RenderPage(0, image, qRound(size.Width / 72.0 * dpi), qRound(size.Height / 72.0 * dpi), 0);
  image = image.convertToFormat(QImage::Format_Grayscale8);
  // Dots per meter is dpi / 0.0254. For example, 200 dpi becomes 7874, which lets the resolution
  // be read back from the saved file.
  image.setDotsPerMeterX(qRound(dpi / 0.0254));
  image.setDotsPerMeterY(qRound(dpi / 0.0254));
  return image;
}

template <typename T> void Put(QByteArray &data, T value) {
  // The value is converted to little-endian so the bytes match the "II" byte order in the header.
  value = qToLittleEndian(value);
  data.append(reinterpret_cast<const char *>(&value), sizeof value);
}

// A grey, uncompressed TIFF with one page per picture, each at dpi.
QByteArray MultiPageTiff(const QList<QImage> &pictures, int dpi) {
  // The header holds the byte-order mark, followed by a 4-byte pointer to the first directory.
  // That pointer is written as 0 and patched once the directory's offset is known.
  QByteArray data("II*\0", 4);
  Put<quint32>(data, 0);
  qsizetype nextPointer = 4;
  for (const QImage &picture : pictures) {
    const quint32 pixels = quint32(data.size());
    // One byte per pixel per row, so the picture must be Grayscale8.
    for (int y = 0; y < picture.height(); ++y)
      data.append(reinterpret_cast<const char *>(picture.constScanLine(y)), picture.width());
    // The data is padded to an even length so the values that follow start on a word boundary, as
    // TIFF requires.
    if (data.size() % 2) data.append('\0');
    const quint32 resolution = quint32(data.size());
    // The x and y resolutions are each stored as the fraction dpi / 1, which is 8 bytes apiece.
    // That is why the second one sits at resolution + 8.
    for (int i = 0; i < 2; ++i) {
      Put<quint32>(data, quint32(dpi));
      Put<quint32>(data, 1);
    }
    const quint32 ifd = quint32(data.size());
    // The previous pointer, either the header's or the last directory's, is now set to this
    // directory.
    qToLittleEndian<quint32>(ifd, data.data() + nextPointer);
    // The entries give the width, height, the offset of the pixel data, one strip covering all
    // rows, its byte count width * height, and the offsets of the two resolution fractions.
    const struct { quint16 Tag, Type; quint32 Value; } entries[] = {
        {256, 4, quint32(picture.width())}, {257, 4, quint32(picture.height())}, {258, 3, 8}, {259, 3, 1},
        {262, 3, 1}, {273, 4, pixels}, {277, 3, 1}, {278, 4, quint32(picture.height())},
        {279, 4, quint32(picture.width() * picture.height())}, {282, 5, resolution}, {283, 5, resolution + 8},
        {296, 3, 2}};
    Put<quint16>(data, quint16(std::size(entries)));
    for (const auto &e : entries) {
      Put<quint16>(data, e.Tag);
      Put<quint16>(data, e.Type);
      Put<quint32>(data, 1);
      Put<quint32>(data, e.Value);  // a SHORT sits in the first two bytes, little-endian
    }
    // The position of the next-directory pointer is saved so the following page can patch it. For
    // the last page it stays 0.
    nextPointer = data.size();
    Put<quint32>(data, 0);
  }
  return data;
}

// A JPEG of picture whose EXIF record says it is to be shown turned by
// orientation (6: a quarter turn clockwise).
QByteArray JpegWithOrientation(const QImage &picture, quint16 orientation) {
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "JPG", 90);
  QByteArray exif("Exif\0\0MM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01", 24);
  exif.append(char(orientation >> 8)).append(char(orientation & 0xff)).append(QByteArray(2, '\0'));
  exif.append(QByteArray(4, '\0'));
  QByteArray segment("\xff\xe1", 2);
  // The segment length counts its own two bytes plus the payload.
  segment.append(char((exif.size() + 2) >> 8)).append(char((exif.size() + 2) & 0xff)).append(exif);
  // After the JFIF segment that opens the file.
  const int app0 = 4 + ((quint8(jpeg[4]) << 8) | quint8(jpeg[5]));
  return jpeg.left(app0) + segment + jpeg.mid(app0);
}

TEST_F(OcrTest, PicturesBecomeSearchablePdfs) {
  const int dpi = 200;
  const QImage upright = LetterPicture(dpi);
  const QString tiff = FDir + QStringLiteral("/two.tif");
  // The second TIFF page is the letter turned by 180 degrees, so the run has to turn it back to
  // read it.
  WriteAll(tiff, MultiPageTiff({upright, LetterPicture(dpi, 180).convertToFormat(QImage::Format_Grayscale8)}, dpi));
  const QString photo = FDir + QStringLiteral("/photo.jpg");
  // The stored picture is turned a quarter to the left, and orientation 6 asks for a quarter turn
  // to the right. Only a reader that applies the EXIF record sees the page upright.
  WriteAll(photo, JpegWithOrientation(upright.transformed(QTransform().rotate(-90)), 6));
  const QString png = FDir + QStringLiteral("/page.png");
  ASSERT_TRUE(upright.save(png));
  // Pixels times 72 / dpi gives points. The letter's 460 points render to about 1278 pixels at 200
  // dpi, which maps back to about 460 points.
  const QSizeF seen(upright.width() * 72.0 / dpi, upright.height() * 72.0 / dpi);
  const struct {
    const char *Name;
    QString File;
    int Pages;
  } cases[] = {{"two-page TIFF", tiff, 2}, {"JPEG turned by its EXIF record", photo, 1}, {"PNG", png, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(IsOcrPicture(c.File));
    const QString target = FDir + QStringLiteral("/picture-out.pdf");
    TOcrReport report;
    ASSERT_TRUE(OcrFile(c.File, QString(), target, {}, report));
    EXPECT_EQ(report.Count(opRecognised), c.Pages);
    TPdfDocument doc(target, QString());
    ASSERT_EQ(doc.PageCount(), c.Pages);
    for (int page = 0; page < c.Pages; ++page) {
      const TSizeF size = doc.PageSize(page);
      // Page sizes may differ by up to 1 point, which allows for rounding to whole pixels.
      EXPECT_NEAR(size.Width, seen.width(), 1) << "the picture's resolution gives the page size";
      EXPECT_NEAR(size.Height, seen.height(), 1);
      EXPECT_GE(WordAccuracy(target, page, kLetter), 0.9) << "page " << page + 1;
    }
  }
  // The PDF just written is not treated as a picture.
  EXPECT_FALSE(IsOcrPicture(FDir + QStringLiteral("/picture-out.pdf")));
  const QString notes = FDir + QStringLiteral("/notes.txt");
  WriteAll(notes, "just some words");
  TOcrReport report;
  try {
    // A file that is neither a PDF nor a picture raises an error whose message names the file.
    OcrFile(notes, QString(), FDir + QStringLiteral("/notes.pdf"), {}, report);
    ADD_FAILURE() << "a text file was read";
  } catch (const EOcrError &e) {
    EXPECT_EQ(e.Message(), Format(MsgText(msg::kNotPdfOrPicture), {QStringLiteral("notes.txt")}));
  }
}

}  // namespace
