/*
 * Tests printing at three levels: the layout and options rules, the print dialog driven through
 * its widgets, and real jobs sent to a test CUPS server whose cups-pdf queue writes each job out
 * as a PDF. A job's output is found by polling CUPS until the job with that title has ended, then
 * matching the output file by its title prefix. The output is then checked with pdfinfo, pdftotext
 * and pdftoppm for page count, text (which shows the vector route) and colour (which shows
 * greyscale). Tests that need the server skip unless its environment variables are set and a
 * default printer answers. Message hooks are set just before the calls they watch and cleared
 * afterwards, so later tests see none.
 */
#include "OrganizerTestSupport.h"
#include "PdfBuilder.h"
#include "TestSupport.h"
#include "uFormat.h"
#include "uLang.h"
#include "uLog.h"
#include "uOrganizerMsg.h"
#include "uPageList.h"
#include "uOrganizerForm.h"
#include "uPrintForm.h"
#include "uPrintJob.h"
#include "uQpdf.h"
#include "uSettings.h"
#include "uTiles.h"

#include <gtest/gtest.h>

#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QProcess>
#include <QThread>

#include <cups/cups.h>

using namespace korvane::test;

namespace {

// ---- Fixtures --------------------------------------------------------------------

// A PDF whose pages carry "Page N" and a red box, so that printed output
// shows both its text and whether it came out in colour.
QByteArray MakeColourPdf(int pageCount, double width = 150, double height = 150) {
  // The list index fixes the object numbers, as the references here assume: index 0 is object 1,
  // the catalog, and index 1 is object 2, the page tree. Page i is object 3+2i and its content
  // stream is 4+2i, and the font comes last. For pageCount 2 that gives pages 3 and 5, contents 4
  // and 6, and font 7.
  QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>", ""};
  QByteArray kids;
  const int font = 3 + 2 * pageCount;
  for (int i = 0; i < pageCount; ++i) {
    // The content fills a 60 x 40 red rectangle, switches to black, and writes the page label 40
    // points below the top edge (y 110 on a 150-point page).
    const QByteArray content = "1 0 0 rg 10 10 60 40 re f 0 g BT /F1 14 Tf 10 " + QByteArray::number(height - 40) +
                               " Td (Page " + QByteArray::number(i + 1) + ") Tj ET";
    kids += QByteArray::number(3 + 2 * i) + " 0 R ";
    objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(width) + ' ' +
                   QByteArray::number(height) + "] /Resources << /Font << /F1 " + QByteArray::number(font) +
                   " 0 R >> >> /Contents " + QByteArray::number(4 + 2 * i) + " 0 R >>";
    objects << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
  }
  // The page tree is filled in only here, because the kids references are collected in the loop.
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pageCount) + " >>";
  objects << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  return BuildPdf(objects);
}

// The file name also becomes the job title when a file is printed from the command line, so
// silent-print tests pass a unique name here.
QString WriteColourPdf(const QString &folder, const QString &name, int pageCount) {
  const QString path = folder + u'/' + name;
  WriteAll(path, MakeColourPdf(pageCount));
  return path;
}

// A name no other test process prints under.
QString UniqueTitle(const char *hint) {
  // Combines the hint, the process id and the epoch milliseconds modulo 100000, so parallel test
  // processes and repeated runs get different titles.
  return QStringLiteral("korvane-%1-%2-%3")
      .arg(QString::fromLatin1(hint))
      .arg(QCoreApplication::applicationPid())
      .arg(QDateTime::currentMSecsSinceEpoch() % 100000);
}

// ---- The test print server (scripts/test-services.sh) ---------------------------

bool PrintServerAnswers() {
  // Both variables must be set and libcups must report a default printer; an empty CUPS_SERVER is
  // treated like an unset one.
  if (qEnvironmentVariableIsEmpty("CUPS_SERVER") || qEnvironmentVariableIsEmpty("KORVANE_CUPS_PDF_OUT")) return false;
  return !DefaultPrinter().isEmpty();
}

// The do/while(0) wrapper makes the macro a single statement, and GTEST_SKIP returns from the
// enclosing function, so the macro belongs in the test body itself.
#define REQUIRE_PRINT_SERVER()                                                                               \
  do {                                                                                                       \
    if (!PrintServerAnswers())                                                                               \
      GTEST_SKIP() << "no test print server: run through test.sh (scripts/test-services.sh starts cupsd with " \
                      "a cups-pdf queue and exports CUPS_SERVER and KORVANE_CUPS_PDF_OUT)";                  \
  } while (0)

QStringList PrintedFiles() {
  return QDir(qEnvironmentVariable("KORVANE_CUPS_PDF_OUT")).entryList({QStringLiteral("*.pdf")}, QDir::Files);
}

// The PDF cups-pdf wrote for the job titled title (a file not among
// earlier ones), once the job has ended; empty after the time-out.
QString WaitForPrintedPdf(const QString &title, const QStringList &earlier = {}, int timeoutMs = 60000) {
  // Characters other than letters, digits and '-' become '_', and the extension is dropped. For
  // "korvane-silent-12-345.pdf" the prefix becomes "korvane-silent-12-345", and the output file is
  // expected to start with it.
  QString marker = QFileInfo(title).completeBaseName();
  for (QChar &c : marker)
    if (!c.isLetterOrNumber() && c != u'-') c = u'_';
  const QDir out(qEnvironmentVariable("KORVANE_CUPS_PDF_OUT"));
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < timeoutMs) {
    cups_job_t *jobs = nullptr;
    // CUPS_WHICHJOBS_ALL includes finished jobs, which is needed because the job may complete
    // before the first poll.
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
    // the newest job of that title is the one just printed
    int newest = -1;
    for (int i = 0; i < count; ++i)
      if (QString::fromUtf8(jobs[i].title) == title && (newest < 0 || jobs[i].id > jobs[newest].id)) newest = i;
    // IPP job states from canceled upward (canceled, aborted, completed) are final, so the output
    // file can no longer grow.
    const bool ended = newest >= 0 && jobs[newest].state >= IPP_JSTATE_CANCELED;
    // The job array is freed before the folder scan; only the ended flag is kept from it.
    cupsFreeJobs(count, jobs);
    if (ended) {
      // If the job has ended but its file is not there yet, the next poll looks again until the
      // time-out.
      for (const QString &name : PrintedFiles())
        if (name.startsWith(marker) && !earlier.contains(name)) return out.filePath(name);
    }
    // Polling every 200 ms gives about 300 attempts in the default 60 seconds.
    QThread::msleep(200);
  }
  return {};
}

int PdfPageCount(const QString &file) {
  // Reads the "Pages:" line that pdfinfo prints; -1 means that line never appeared, for example
  // when pdfinfo could not read the file.
  const TRunResult info = RunProgram(QStringLiteral("pdfinfo"), {file});
  for (const QByteArray &line : info.Output.split('\n'))
    if (line.startsWith("Pages:")) return line.mid(6).trimmed().toInt();
  return -1;
}

QStringList PdfPageTexts(const QString &file) {
  // pdftotext writes to standard output ("-") and ends each page with a form feed. Pages with no
  // text are dropped, so a fully rasterised job yields an empty list.
  const TRunResult text = RunProgram(QStringLiteral("pdftotext"), {file, QStringLiteral("-")});
  QStringList pages;
  for (const QByteArray &page : text.Output.split('\f'))
    if (!page.trimmed().isEmpty()) pages << QString::fromUtf8(page.trimmed());
  return pages;
}

// Whether any pixel of the printed first page has colour.
bool HasColour(const QString &file) {
  // pdftoppm at 30 dpi with -singlefile renders only the first page into page.png, which keeps the
  // pixel scan small.
  const QString png = NewTempDir(QStringLiteral("png")) + QStringLiteral("/page");
  RunProgram(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("30"), QStringLiteral("-png"),
                                          QStringLiteral("-singlefile"), file, png});
  const QImage image(png + QStringLiteral(".png"));
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb c = image.pixel(x, y);
      // A grey pixel has equal channels, so a red-green or red-blue difference above 24 counts as
      // colour. The red box (255, 0, 0) differs by 255. A render that failed leaves a null image
      // and gives false.
      if (std::abs(qRed(c) - qGreen(c)) > 24 || std::abs(qRed(c) - qBlue(c)) > 24) return true;
    }
  return false;
}

// Points the program's libcups at a port where nothing listens.
struct TNoPrintServer {
  // Holds the previous value so the destructor can put it back once the guard goes out of scope.
  QByteArray Saved = qgetenv("CUPS_SERVER");
  TNoPrintServer() {
    qputenv("CUPS_SERVER", "127.0.0.1:9");
    // cupsSetServer(nullptr) makes libcups forget its cached server so that CUPS_SERVER is read
    // again.
    cupsSetServer(nullptr);
  }
  ~TNoPrintServer() {
    qputenv("CUPS_SERVER", Saved);
    cupsSetServer(nullptr);
  }
};

// Builds a page list holding the first `pages` pages of one file.
TPageList ListOf(const QString &file, int pages) {
  TPageList list;
  list.AddPages(file, pages);
  return list;
}

// ---- Layout rules ------------------------------------------------------------------

TEST(PrintLayoutTest, ComputePrintRect) {
  struct TCase {
    TPrintScale Scale;
    int Percent;
    int ImageW, ImageH, PrintW, PrintH, ImageDpi, DpiX, DpiY;
    QRect Expected;
  };
  // Traced cases: fitting 100 x 200 into 1000 x 1000 scales by 5, giving 500 x 1000 at x
  // (1000-500)/2 = 250. Actual size turns 1654 px at 200 dpi into 8.27 inches, which is 4962 px at
  // 600 dpi. At 50 percent, 200 px at 100 dpi onto 300 dpi is 600, halved to 300, at offset 350. A
  // zero image width or zero image dpi gives an empty rectangle.
  const TCase cases[] = {
      // fitted: the limiting side fills, centred on the other
      {psFit, 100, 100, 200, 1000, 1000, 100, 300, 300, QRect(250, 0, 500, 1000)},
      // actual size: an A4 page at 200 dpi onto a 600 dpi printable area of the same size
      {psActual, 100, 1654, 2339, 4962, 7017, 200, 600, 600, QRect(0, 0, 4962, 7017)},
      {psCustom, 50, 200, 200, 1000, 1000, 100, 300, 300, QRect(350, 350, 300, 300)},
      // larger than the paper: negative offsets, the printer cuts the excess
      {psCustom, 200, 200, 200, 1000, 1000, 100, 300, 300, QRect(-100, -100, 1200, 1200)},
      // percent outside 1 ... 1000 is clamped
      {psCustom, 5000, 10, 10, 1000, 1000, 100, 100, 100, QRect(450, 450, 100, 100)},
      {psCustom, 0, 1000, 1000, 1000, 1000, 100, 100, 100, QRect(495, 495, 10, 10)},
      {psFit, 100, 0, 10, 1000, 1000, 100, 300, 300, QRect()},
      {psActual, 100, 10, 10, 1000, 1000, 0, 300, 300, QRect()},
  };
  // The streamed scale, percent and width identify which case failed.
  for (const TCase &c : cases) {
    TPrintOptions options;
    options.Scale = c.Scale;
    options.Percent = c.Percent;
    EXPECT_EQ(ComputePrintRect(c.ImageW, c.ImageH, c.PrintW, c.PrintH, c.ImageDpi, c.DpiX, c.DpiY, options),
              c.Expected)
        << c.Scale << ' ' << c.Percent << ' ' << c.ImageW;
  }
}

// The expected greys use the weights 77, 151 and 28 out of 256. Red gives 77*255>>8 = 76, green
// 151*255>>8 = 150, and (10, 20, 30) gives 4630>>8 = 18.
TEST(PrintLayoutTest, ToGrayscaleWeightsTheChannels) {
  QImage image(3, 1, QImage::Format_RGB32);
  image.setPixel(0, 0, qRgb(255, 0, 0));
  image.setPixel(1, 0, qRgb(0, 255, 0));
  image.setPixel(2, 0, qRgb(10, 20, 30));
  ToGrayscale(image);
  EXPECT_EQ(image.pixel(0, 0), qRgb(76, 76, 76));
  EXPECT_EQ(image.pixel(1, 0), qRgb(150, 150, 150));
  const int grey = (77 * 10 + 151 * 20 + 28 * 30) >> 8;
  EXPECT_EQ(image.pixel(2, 0), qRgb(grey, grey, grey));
}

// Pages 0 and 1 are 300 x 500 portrait pages, page 2 is 500 x 300 landscape, and page 1 is then
// turned by 90 degrees.
TEST(PrintLayoutTest, AutomaticOrientationFollowsTheFirstPrintedPage) {
  EnsureApp();
  const QString dir = NewTempDir(QStringLiteral("orient"));
  TPageList list;
  list.AddPages(WritePdf(dir, QStringLiteral("portrait.pdf"), 2, 300, 500), 2);
  list.AddPages(WritePdf(dir, QStringLiteral("landscape.pdf"), 1, 500, 300), 1);
  list.RotatePage(1, 90);
  // With the default automatic orientation, only the first page in Pages decides; {0, 1, 2} starts
  // with portrait page 0. An explicit prPortrait or prLandscape then overrides the page shape.
  TPrintOptions options = DefaultPrintOptions(list);
  EXPECT_EQ(options.Pages, (QList<int>{0, 1, 2}));
  EXPECT_FALSE(PrintsLandscape(list, options));
  options.Pages = {2, 0};
  EXPECT_TRUE(PrintsLandscape(list, options));  // a landscape page
  options.Pages = {1};
  EXPECT_TRUE(PrintsLandscape(list, options));  // a portrait page turned by 90 degrees
  options.Orientation = prPortrait;
  EXPECT_FALSE(PrintsLandscape(list, options));
  options.Orientation = prLandscape;
  options.Pages = {0};
  EXPECT_TRUE(PrintsLandscape(list, options));
}

TEST(PrintLayoutTest, RenderPageBitmapHonoursDpiAndRotation) {
  EnsureApp();
  const QString dir = NewTempDir(QStringLiteral("render"));
  // 144 x 72 points at 100 dpi is 144/72*100 = 200 by 72/72*100 = 100 pixels. The 270-degree turn
  // swaps these to 100 x 200.
  TPageList list = ListOf(WritePdf(dir, QStringLiteral("a.pdf"), 1, 144, 72), 1);
  QImage image;
  RenderPageBitmap(list, 0, 100, image, true);
  EXPECT_EQ(image.size(), QSize(200, 100));
  list.RotatePage(0, 270);
  RenderPageBitmap(list, 0, 100, image, false);
  EXPECT_EQ(image.size(), QSize(100, 200));
}

// ---- The print dialog --------------------------------------------------------------

struct TDialogFixture {
  // Declared before List because the constructor writes the document into this folder.
  QString Dir = NewTempDir(QStringLiteral("dlg"));
  TPageList List;
  QStringList Messages;
  TDialogFixture() {
    EnsureApp();
    List.AddPages(WritePdf(Dir, QStringLiteral("doc.pdf"), 4, 300, 500), 4);
    // The hook records each message and answers mrOk, so no message box waits for a click.
    SetOrganizerMessageHook([this](const QString &text, TMsgDlgType, TMsgDlgButtons) {
      Messages << text;
      return static_cast<int>(mrOk);
    });
  }
  // Clears the hook so that later tests do not append to a destroyed fixture.
  ~TDialogFixture() { SetOrganizerMessageHook(nullptr); }
};

TEST(PrintFormTest, PageChoicesAndInvalidRanges) {
  TDialogFixture f;
  struct TCase {
    const char *Range;
    bool Accepted;
    QList<int> Pages;
  };
  // Ranges are 1-based in the field and 0-based in Pages. "3-1" runs backwards to {2, 1, 0}. "0",
  // the open "1-" and "5" (past the 4 pages) are rejected, and each rejection shows one message
  // formatted with the page count 4.
  const TCase cases[] = {{"3-1", true, {2, 1, 0}}, {"2, 4", true, {1, 3}}, {"0", false, {}}, {"1-", false, {}},
                         {"5", false, {}}};
  for (const TCase &c : cases) {
    f.Messages.clear();
    // A fresh dialog for each case keeps earlier choices from carrying over within the loop.
    TPrintForm form(nullptr, f.List, 1);
    form.FRbRange->setChecked(true);
    form.FEdRange->setText(QString::fromLatin1(c.Range));
    EXPECT_EQ(form.TryPrint(), c.Accepted) << c.Range;
    // As vectors: Qt 6.4 compares two empty lists with memcmp(nullptr, ...).
    const QList<int> pages = form.Options().Pages;
    EXPECT_EQ(std::vector<int>(pages.cbegin(), pages.cend()), std::vector<int>(c.Pages.cbegin(), c.Pages.cend()))
        << c.Range;
    if (c.Accepted) {
      EXPECT_TRUE(f.Messages.isEmpty());
    } else {
      ASSERT_EQ(f.Messages.size(), 1) << c.Range;
      EXPECT_EQ(f.Messages[0], Format(MsgText(msg::kTheSpecifiedPageRange), {4}));
    }
  }
  TPrintForm form(nullptr, f.List, 1);
  form.FRbCurrent->setChecked(true);
  form.Refresh();
  EXPECT_EQ(form.Options().Pages, QList<int>{1});
  // A current page of -1 means none is known, so the dialog disables the current-page choice.
  TPrintForm unknownCurrent(nullptr, f.List, -1);
  EXPECT_FALSE(unknownCurrent.FRbCurrent->isEnabled());
}

TEST(PrintFormTest, RemembersTheLastOptionsButNotThePages) {
  TDialogFixture f;
  {
    TPrintForm form(nullptr, f.List, -1);
    form.FEdCopies->setValue(3);
    form.FCbGray->setChecked(true);
    form.FRbCustom->setChecked(true);
    form.FEdPercent->setValue(150);
    form.FRbLandscape->setChecked(true);
    form.FRbRange->setChecked(true);
    form.FEdRange->setText(QStringLiteral("2"));
    ASSERT_TRUE(form.TryPrint());
  }
  // The remembered options keep no pages, so a new dialog falls back to all pages rather than "2".
  EXPECT_TRUE(LastPrintOptions().Pages.isEmpty());
  TPrintForm again(nullptr, f.List, -1);
  EXPECT_EQ(again.FEdCopies->value(), 3);
  EXPECT_TRUE(again.FCbGray->isChecked());
  EXPECT_TRUE(again.FRbCustom->isChecked());
  EXPECT_TRUE(again.FEdPercent->isEnabled());
  EXPECT_EQ(again.FEdPercent->value(), 150);
  EXPECT_TRUE(again.FRbLandscape->isChecked());
  EXPECT_TRUE(again.FRbAll->isChecked());
  EXPECT_EQ(again.Options().Pages, (QList<int>{0, 1, 2, 3}));
  // The dialog limits the percent to 10 through 400, a narrower range than the 1 through 1000
  // clamp that ComputePrintRect applies.
  EXPECT_EQ(again.FEdPercent->maximum(), 400);
  EXPECT_EQ(again.FEdPercent->minimum(), 10);
}

TEST(PrintFormTest, PreviewNavigatesThePagesToPrint) {
  TDialogFixture f;
  TPrintForm form(nullptr, f.List, -1);
  form.FRbRange->setChecked(true);
  form.FEdRange->setText(QStringLiteral("2-3"));
  // Range 2-3 selects two pages, and the label shows the preview position 1 of 2; Previous is
  // disabled at the first one.
  EXPECT_EQ(form.FLbPage->text(), Format(MsgText(msg::kPageNN), {1, 2}));
  EXPECT_FALSE(form.FBtnPrev->isEnabled());
  EXPECT_TRUE(form.FBtnNext->isEnabled());
  form.FBtnNext->click();
  EXPECT_EQ(form.PreviewPos(), 1);
  EXPECT_FALSE(form.FBtnNext->isEnabled());
  // 300 x 500 points
  EXPECT_EQ(form.FLbDoc->text(), Format(MsgText(msg::kDocument), {QStringLiteral("105.8 × 176.4 mm")}));
  // The 246 x 300 box stands for the preview area: its corner shows the content background and its
  // centre lands on the white paper.
  QImage box(246, 300, QImage::Format_RGB32);
  QPainter painter(&box);
  form.PaintPreview(painter, box.size());
  painter.end();
  EXPECT_EQ(QColor(box.pixel(2, 2)), Pal().ContentBack);
  EXPECT_EQ(QColor(box.pixel(123, 150)), QColor(Qt::white));  // the paper
  form.FEdRange->setText(QStringLiteral("9"));
  // A range that selects no valid page leaves the page label as a dash.
  EXPECT_EQ(form.FLbPage->text(), QStringLiteral("—"));
}

// ---- Printing through the test print server ----------------------------------------

TEST(PrintJobTest, PagesTwoAndThreeInGreyReachThePrinterAsVector) {
  EnsureApp();
  REQUIRE_PRINT_SERVER();
  const QString dir = NewTempDir(QStringLiteral("print"));
  const TPageList list = ListOf(WriteColourPdf(dir, QStringLiteral("colour.pdf"), 4), 4);
  TPrintOptions options = DefaultPrintOptions(list);
  // Pages 1 and 2 (0-based) carry "Page 2" and "Page 3". Getting that text back shows the pages
  // went as vectors, and finding no colour shows the grey conversion reached the printer.
  options.Pages = {1, 2};
  options.Grayscale = true;
  const QString title = UniqueTitle("grey");
  PrintList(list, title, options);
  const QString printed = WaitForPrintedPdf(title);
  ASSERT_FALSE(printed.isEmpty()) << "no output for " << title.toStdString();
  EXPECT_EQ(PdfPageCount(printed), 2);
  EXPECT_EQ(PdfPageTexts(printed), (QStringList{"Page 2", "Page 3"}));
  EXPECT_FALSE(HasColour(printed));
}

// Pages go as pictures when the vector route is switched off, cannot take
// the custom scale, or fails (qpdf missing); grey holds.
TEST(PrintJobTest, RasterRoute) {
  EnsureApp();
  REQUIRE_PRINT_SERVER();
  const QString dir = NewTempDir(QStringLiteral("raster"));
  const TPageList list = ListOf(WriteColourPdf(dir, QStringLiteral("colour.pdf"), 3), 3);
  struct TCase {
    const char *Name;
    bool Vector;
    bool BreakQpdf;
    TPrintScale Scale;
    bool Grey;
    TPrintOrient Orientation;
  };
  const TCase cases[] = {
      {"offgrey", false, false, psActual, true, prLandscape},
      {"custom", true, false, psCustom, false, prAuto},
      {"noqpdf", true, true, psFit, true, prPortrait},
  };
  const QString qpdf = QpdfPath();
  for (const TCase &c : cases) {
    TPrintOptions options = DefaultPrintOptions(list);
    // The reversed order {2, 0} still yields two output pages. Empty pdftotext output then shows
    // that each route sent pictures.
    options.Pages = {2, 0};
    options.Vector = c.Vector;
    options.Scale = c.Scale;
    options.Percent = 50;
    options.Grayscale = c.Grey;
    options.Orientation = c.Orientation;
    const QString title = UniqueTitle(c.Name);
    // The qpdf path points at a file that does not exist, and it is restored right after PrintList
    // so that later cases and tests use the real qpdf again.
    if (c.BreakQpdf) SetQpdfPath(dir + QStringLiteral("/no-qpdf-here"));
    PrintList(list, title, options);
    SetQpdfPath(qpdf);
    const QString printed = WaitForPrintedPdf(title);
    ASSERT_FALSE(printed.isEmpty()) << c.Name;
    EXPECT_EQ(PdfPageCount(printed), 2) << c.Name;
    EXPECT_TRUE(PdfPageTexts(printed).isEmpty()) << c.Name;  // pages went as pictures
    // Colour must survive unless grey was asked for, whichever route produced the pictures.
    EXPECT_EQ(HasColour(printed), !c.Grey) << c.Name;
  }
}

// The attributes the print server holds for the newest job of that title.
QMap<QString, QString> JobAttributes(const QString &title) {
  cups_job_t *jobs = nullptr;
  // Several runs may have used the same title, so the highest job id is taken as the newest; id 0
  // means no job had that title.
  const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
  int id = 0;
  for (int i = 0; i < count; ++i)
    if (QString::fromUtf8(jobs[i].title) == title) id = std::max(id, jobs[i].id);
  cupsFreeJobs(count, jobs);
  QMap<QString, QString> attributes;
  if (id == 0) return attributes;
  // Asks the server for that job's attributes by its job URI through IPP Get-Job-Attributes.
  ipp_t *request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  const QByteArray uri = "ipp://localhost/jobs/" + QByteArray::number(id);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.constData());
  ipp_t *response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
  // Only attributes with a name and exactly one string value are kept, which covers the keyword
  // values media, media-source and sides.
  for (ipp_attribute_t *a = ippFirstAttribute(response); a; a = ippNextAttribute(response))
    if (ippGetName(a) && ippGetCount(a) == 1 && ippGetString(a, 0, nullptr))
      attributes.insert(QString::fromUtf8(ippGetName(a)), QString::fromUtf8(ippGetString(a, 0, nullptr)));
  ippDelete(response);
  return attributes;
}

// Paper size, paper source and two-sided printing from the printer's
// properties reach the job on both routes.
TEST(PrintJobTest, PrinterPropertiesReachTheJob) {
  EnsureApp();
  REQUIRE_PRINT_SERVER();
  const QString dir = NewTempDir(QStringLiteral("props"));
  const TPageList list = ListOf(WriteColourPdf(dir, QStringLiteral("colour.pdf"), 2), 2);
  // Each print choice is checked on the vector route and on the raster route alike.
  for (const bool vector : {true, false}) {
    TPrintOptions options = DefaultPrintOptions(list);
    options.Vector = vector;
    options.Media = QStringLiteral("iso_a3_297x420mm");
    options.Tray = QStringLiteral("tray-2");
    options.Duplex = dxLongEdge;
    const QString title = UniqueTitle(vector ? "propsvector" : "propsraster");
    PrintList(list, title, options);
    ASSERT_FALSE(WaitForPrintedPdf(title).isEmpty()) << vector;
    const QMap<QString, QString> job = JobAttributes(title);
    EXPECT_EQ(job.value("media"), "iso_a3_297x420mm") << vector;
    EXPECT_EQ(job.value("media-source"), "tray-2") << vector;
    EXPECT_EQ(job.value("sides"), "two-sided-long-edge") << vector;
  }
  // Without choices the job carries none of them: the printer decides.
  TPrintOptions plain = DefaultPrintOptions(list);
  const QString title = UniqueTitle("propsnone");
  PrintList(list, title, plain);
  ASSERT_FALSE(WaitForPrintedPdf(title).isEmpty());
  const QMap<QString, QString> job = JobAttributes(title);
  EXPECT_FALSE(job.contains("media-source"));
  EXPECT_FALSE(job.contains("sides"));
}

// The properties button offers what the printer lists; the choice changes
// the paper of the preview and goes into the options.
TEST(PrintFormTest, PropertiesChooseThePaperOfTheJob) {
  TDialogFixture f;
  REQUIRE_PRINT_SERVER();
  TPrintForm form(nullptr, f.List, 0);
  bool shown = false;
  // Replaces the modal run of the properties dialog. Entry 0 is the printer-default item, so A3
  // must be found at an index above 0.
  form.ExecProperties = [&](TPrinterPropsForm &props) {
    shown = true;
    EXPECT_EQ(props.FCbMedia->itemText(0), MsgText(kPropsPrinterDefaultMsg));
    const int a3 = props.FCbMedia->findData(QStringLiteral("iso_a3_297x420mm"));
    EXPECT_GT(a3, 0);
    props.FCbMedia->setCurrentIndex(a3);
    return true;
  };
  form.FBtnProperties->click();
  EXPECT_TRUE(shown);
  EXPECT_EQ(form.Options().Media, "iso_a3_297x420mm");
  // Only the paper was chosen, so two-sided printing stays with the printer's default.
  EXPECT_EQ(form.Options().Duplex, dxPrinter);
  const QString paper = form.FLbPaper->text();  // either way round, by the orientation
  EXPECT_TRUE(paper.contains(QStringLiteral("297.0 × 420.0 mm")) || paper.contains(QStringLiteral("420.0 × 297.0 mm")))
      << paper.toStdString();
  EXPECT_TRUE(form.TryPrint());
  EXPECT_EQ(form.Options().Media, "iso_a3_297x420mm");
}

TEST(PrintJobTest, SilentPrintRunPrintsAndEndsWithoutAWindow) {
  EnsureApp();
  REQUIRE_PRINT_SERVER();
  const QString dir = NewTempDir(QStringLiteral("silent"));
  const QString name = UniqueTitle("silent") + QStringLiteral(".pdf");
  const QString file = WriteColourPdf(dir, name, 2);
  QProcess program;
  // Runs the built program as a separate process with the /PRINT switch and expects it to finish
  // on its own within 60 seconds.
  program.setProgram(BuildDir() + QStringLiteral("/KorvanePdfEditor"));
  program.setArguments({QStringLiteral("/PRINT"), file});
  program.start();
  ASSERT_TRUE(program.waitForFinished(60000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
  // The job title is the file name, so waiting on the name finds the output.
  const QString printed = WaitForPrintedPdf(name);
  ASSERT_FALSE(printed.isEmpty());
  EXPECT_EQ(PdfPageTexts(printed), (QStringList{"Page 1", "Page 2"}));
}

TEST(PrintJobTest, SilentPrintReportsADamagedFileAfterPrintingTheGoodOne) {
  EnsureApp();
  REQUIRE_PRINT_SERVER();
  const QString dir = NewTempDir(QStringLiteral("silent2"));
  const QString damaged = dir + QStringLiteral("/damaged.pdf");
  // The file starts like a PDF but has no valid structure, so printing it fails.
  WriteAll(damaged, "%PDF-1.4\nnot really\n");
  const QString good = UniqueTitle("good") + QStringLiteral(".pdf");
  QStringList shown;
  SetPrintMessageHook([&shown](const QString &text) { shown << text; });
  // The lowercase "-print" spelling is accepted too. The call still returns true, prints the good
  // file, and reports the damaged one in exactly one message that starts with its name.
  EXPECT_TRUE(PrintFromCommandLine({QStringLiteral("-print"), damaged, WritePdf(dir, good, 1)}));
  SetPrintMessageHook(nullptr);
  EXPECT_FALSE(WaitForPrintedPdf(good).isEmpty());
  ASSERT_EQ(shown.size(), 1);
  EXPECT_TRUE(shown[0].startsWith(Format(MsgText(msg::kPrintingFailed), {QStringLiteral("damaged.pdf — ")})))
      << shown[0].toStdString();
}

// Runs without REQUIRE_PRINT_SERVER because the guard below points libcups at a port with no
// server for the whole test.
TEST(PrintJobTest, WithoutAPrinter) {
  EnsureApp();
  const QString dir = NewTempDir(QStringLiteral("noprinter"));
  const TNoPrintServer noServer;
  EXPECT_TRUE(InstalledPrinters().isEmpty());

  QStringList shown;
  SetPrintMessageHook([&shown](const QString &text) { shown << text; });
  // A non-PDF argument is refused with false and no message, whereas a PDF argument reaches the
  // printer lookup and reports that no printer exists.
  EXPECT_FALSE(PrintFromCommandLine({QStringLiteral("/print"), QStringLiteral("picture.png")}));
  EXPECT_TRUE(shown.isEmpty());
  EXPECT_TRUE(PrintFromCommandLine({QStringLiteral("/print"), WritePdf(dir, QStringLiteral("a.pdf"), 1)}));
  SetPrintMessageHook(nullptr);
  // Command-line printing reports this message in Czech, while the organizer below shows it in the
  // current language.
  EXPECT_EQ(shown, QStringList{MsgTextIn(TLanguage::lgCS, msg::kNoPrinterWasFound)});

  // The program's own silent run ends at once and logs the message.
  QFile::remove(LogPath());
  const TRunResult run = RunProgram(BuildDir() + QStringLiteral("/KorvanePdfEditor"),
                                    {QStringLiteral("-print"), WritePdf(dir, QStringLiteral("c.pdf"), 1)}, 30000);
  EXPECT_EQ(run.ExitCode, 0) << run.Output.toStdString();
  const QString log = QString::fromUtf8(ReadAll(LogPath()));
  EXPECT_TRUE(log.contains(QStringLiteral("DIALOG mtError: ") + MsgTextIn(TLanguage::lgCS, msg::kNoPrinterWasFound)));

  // The organizer warns instead of opening the print dialog.
  QStringList organizerMessages;
  SetOrganizerMessageHook([&organizerMessages](const QString &text, TMsgDlgType kind, TMsgDlgButtons) {
    EXPECT_EQ(kind, mtWarning);
    organizerMessages << text;
    return static_cast<int>(mrOk);
  });
  TDocumentSession formSession;
  TOrganizerForm form(formSession);
  formSession.OpenFiles({WritePdf(dir, QStringLiteral("b.pdf"), 2)}, true);
  bool asked = false;
  // AskPrint stands in for the print dialog; it must not be called when there is no printer.
  form.AskPrint = [&asked](int, TPrintOptions &, QString &) { return asked = true; };
  formSession.Print(0);
  SetOrganizerMessageHook(nullptr);
  EXPECT_FALSE(asked);
  EXPECT_EQ(organizerMessages, QStringList{MsgText(msg::kNoPrinterWasFound)});
}

TEST(PrintJobTest, OrganizerPrintsTheDialogsChoice) {
  EnsureApp();
  REQUIRE_PRINT_SERVER();
  const QString dir = NewTempDir(QStringLiteral("orgprint"));
  TDocumentSession formSession;
  TOrganizerForm form(formSession);
  formSession.OpenFiles({WriteColourPdf(dir, QStringLiteral("doc.pdf"), 3)}, true);
  // -2 is neither a page index nor the -1 used for "no current page", so a value other than -2
  // shows that AskPrint ran.
  int offeredCurrent = -2;
  form.AskPrint = [&offeredCurrent](int current, TPrintOptions &options, QString &printer) {
    offeredCurrent = current;
    options.Pages = {current};
    printer = DefaultPrinter();
    return true;
  };
  QStringList errors;
  // The job is titled with the program name, so files left over from earlier runs with the same
  // prefix are listed here and skipped.
  const QStringList earlier = PrintedFiles();
  SetOrganizerMessageHook([&errors](const QString &text, TMsgDlgType, TMsgDlgButtons) {
    errors << text;
    return static_cast<int>(mrOk);
  });
  formSession.Print(2);
  SetOrganizerMessageHook(nullptr);
  EXPECT_EQ(offeredCurrent, 2);
  EXPECT_TRUE(errors.isEmpty()) << errors.value(0).toStdString();
  const QString printed = WaitForPrintedPdf(MsgText(msg::kKorvanePdfEditor), earlier);
  ASSERT_FALSE(printed.isEmpty());
  // Page index 2 holds "Page 3", so the printed text shows that the page chosen in AskPrint was
  // printed.
  EXPECT_EQ(PdfPageTexts(printed), QStringList{"Page 3"});
}

// ---- Form fields and saved choices ---------------------------------------------------

// A page with a filled text field whose look the reader is asked to make
// (no appearance stream): only a flattened copy shows the value everywhere.
QString WriteFilledForm(const QString &folder) {
  // Always writes to form.pdf in the given folder, replacing any earlier file of that name.
  const QString path = folder + QStringLiteral("/form.pdf");
  WriteAll(path, BuildFilledFormPdf());
  return path;
}

TEST(PrintJobTest, ThePrintCopyCarriesFormFieldsAsPageContentAndTheSourceStays) {
  EnsureApp();
  const QString dir = NewTempDir(QStringLiteral("printform"));
  const QString form = WriteFilledForm(dir);
  const QByteArray before = ReadAll(form);
  const QString copy = dir + QStringLiteral("/copy.pdf");
  // The field value shows up as page text, qpdf's QDF output contains no /Widget, and the source
  // bytes are unchanged; together these show the flattening happens only in the copy.
  PreparePrintCopy(ListOf(form, 1), {0}, copy);
  EXPECT_EQ(PdfPageTexts(copy), QStringList{"Hello Form"});
  const QByteArray flat = RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--qdf"), copy, QStringLiteral("-")}).Output;
  EXPECT_FALSE(flat.contains("/Widget")) << "the fields are page content, not fields";
  EXPECT_EQ(ReadAll(form), before) << "the document itself keeps its fields";
}

TEST(PrintJobTest, AFilledFormReachesThePrinterWithItsValues) {
  EnsureApp();
  REQUIRE_PRINT_SERVER();
  const QString dir = NewTempDir(QStringLiteral("printform2"));
  const TPageList list = ListOf(WriteFilledForm(dir), 1);
  const QString title = UniqueTitle("form");
  PrintList(list, title, DefaultPrintOptions(list));
  const QString printed = WaitForPrintedPdf(title);
  ASSERT_FALSE(printed.isEmpty());
  EXPECT_EQ(PdfPageTexts(printed), QStringList{"Hello Form"});
}

TEST(PrintLayoutTest, SavedPrintChoicesReadBackForTheirPrinterOnly) {
  TPrintOptions chosen;
  chosen.Copies = 3;
  chosen.Grayscale = true;
  chosen.Scale = psCustom;
  chosen.Percent = 150;
  chosen.Orientation = prLandscape;
  chosen.Media = QStringLiteral("iso_a5_148x210mm");
  // The separators ';', '&' and '=' in the tray name check that values are escaped in the saved
  // text.
  chosen.Tray = QStringLiteral("tray-2;&=x");
  chosen.Duplex = dxLongEdge;
  TPrintOptions defaults;
  defaults.Pages = {0, 1};
  const QString text = PrintChoicesText(chosen, QStringLiteral("Kancelar"));
  const TPrintOptions same = PrintChoicesFrom(text, defaults, QStringLiteral("Kancelar"));
  EXPECT_EQ(same.Copies, 3);
  EXPECT_TRUE(same.Grayscale);
  EXPECT_EQ(same.Scale, psCustom);
  EXPECT_EQ(same.Percent, 150);
  EXPECT_EQ(same.Orientation, prLandscape);
  EXPECT_EQ(same.Media, chosen.Media);
  EXPECT_EQ(same.Tray, chosen.Tray);
  EXPECT_EQ(same.Duplex, dxLongEdge);
  EXPECT_EQ(same.Pages, defaults.Pages) << "the pages are never saved";
  // Read back for another printer, choices that do not depend on the printer (copies) stay, while
  // paper, tray and duplex are dropped.
  const TPrintOptions other = PrintChoicesFrom(text, defaults, QStringLiteral("Jina"));
  EXPECT_EQ(other.Copies, 3);
  EXPECT_TRUE(other.Media.isEmpty() && other.Tray.isEmpty());
  EXPECT_EQ(other.Duplex, dxPrinter);
  // Empty text, bad values and undecodable text all leave copies 1, fit scaling and automatic
  // orientation.
  for (const char *broken : {"", "copies=x&scale=zoom&orientation=up", "%%%"}) {
    const TPrintOptions fallback = PrintChoicesFrom(QLatin1String(broken), defaults, QString());
    EXPECT_EQ(fallback.Copies, 1) << broken;
    EXPECT_EQ(fallback.Scale, psFit) << broken;
    EXPECT_EQ(fallback.Orientation, prAuto) << broken;
  }
}

TEST(PrintFormTest, ConfirmedChoicesAreSavedForTheFileManagersPrint) {
  TDialogFixture f;
  // The settings file is removed before and after, so the test starts without saved choices and
  // leaves none behind.
  QFile::remove(TSettings().FileName());
  {
    TPrintForm form(nullptr, f.List, -1);
    form.FEdCopies->setValue(2);
    form.FCbGray->setChecked(true);
    ASSERT_TRUE(form.TryPrint());
  }
  TSettings saved;
  saved.Load();
  // An empty printer name reads back only the choices that do not depend on the printer.
  const TPrintOptions read = PrintChoicesFrom(saved.PrintChoices(), TPrintOptions(), QString());
  EXPECT_EQ(read.Copies, 2);
  EXPECT_TRUE(read.Grayscale);
  QFile::remove(TSettings().FileName());
}

TEST(PrintJobTest, SilentPrintAppliesTheSavedChoices) {
  EnsureApp();
  REQUIRE_PRINT_SERVER();
  const QString dir = NewTempDir(QStringLiteral("silentgrey"));
  TPrintOptions grey;
  grey.Grayscale = true;
  {
    TSettings settings;
    settings.Load();
    // The choices are saved for the default printer, which the silent print is expected to use.
    settings.SetPrintChoices(PrintChoicesText(grey, DefaultPrinter()));
    settings.Save();
  }
  const QString name = UniqueTitle("silentgrey") + QStringLiteral(".pdf");
  // The current language is restored after PrintFromCommandLine, so later tests see it unchanged.
  const TLanguage shown = CurrentLanguage();
  EXPECT_TRUE(PrintFromCommandLine({QStringLiteral("-print"), WriteColourPdf(dir, name, 1)}));
  SetLanguage(shown);
  QFile::remove(TSettings().FileName());
  const QString printed = WaitForPrintedPdf(name);
  ASSERT_FALSE(printed.isEmpty());
  // Greyscale comes only from the saved choices, so no colour in the output shows they were
  // applied.
  EXPECT_FALSE(HasColour(printed));
}


}  // namespace
