// The document core against the real engine: opening and its errors, page
// sizes, rendering, metadata, attachments, XFA hooks and saving.

#include "PdfFixtures.h"
#include "TestSupport.h"
#include "uPdfium.h"
#include "uPdfiumEngine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>

using namespace korvane::test;

namespace {

// Sizes are in points and default to 595 x 842.
QString SimplePdf(int pages = 3, double width = 595, double height = 842) {
  return WriteFixture(QStringLiteral("simple.pdf"), MakeSimplePdf(pages, width, height));
}

// Expects body to raise an error of type E whose message is text.
template <class E, class F>
void ExpectError(F body, const QString &text) {
  // No error at all is a failure. An error of any other type than E propagates out of the call and
  // fails the test on its own.
  try {
    body();
    ADD_FAILURE() << "no error, expected: " << text.toStdString();
  } catch (const E &e) {
    // Only the message is compared, so any E, derived types included, passes if its text matches.
    EXPECT_EQ(e.Message(), text);
  }
}

QString Encrypted(const QString &plain, const QString &userPassword) {
  const QString target = QFileInfo(plain).absolutePath() + "/locked.pdf";
  // qpdf's --encrypt with a 256-bit key. The owner password is fixed, and the output always goes
  // to locked.pdf beside the plain file.
  const TRunResult r = RunProgram("qpdf", {"--encrypt", userPassword, "owner-secret", "256", "--", plain, target});
  EXPECT_EQ(r.ExitCode, 0) << r.Output.toStdString();
  return target;
}

// A page with a red rectangle from (100, 100) to (300, 250) in points.
QString RedRectanglePdf() {
  TFixtureDoc doc(1);
  doc.SetPage(0, "1 0 0 rg 100 100 200 150 re f");
  return WriteFixture(QStringLiteral("rect.pdf"), doc.Finish());
}

// The thresholds leave room for anti-aliased edge pixels.
bool IsRed(QRgb pixel) { return qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) < 60; }
bool IsWhite(QRgb pixel) { return qRed(pixel) > 240 && qGreen(pixel) > 240 && qBlue(pixel) > 240; }

}  // namespace

TEST(PdfDocument, OpensFromMemoryAndReportsPagesAndSizes) {
  TPdfDocument doc(SimplePdf(3, 612, 792), QString());
  EXPECT_EQ(doc.PageCount(), 3);
  // Index 2 is the third page, since indexes are 0-based.
  const TSizeF size = doc.PageSize(2);
  EXPECT_FLOAT_EQ(size.Width, 612);
  EXPECT_FLOAT_EQ(size.Height, 792);
}

TEST(PdfDocument, FastPageSizeMatchesTheLoadedPageWithRotation) {
  const QString plain = SimplePdf(3, 300, 500);
  const QString turned = QFileInfo(plain).absolutePath() + "/turned.pdf";
  // Rotates only page 2 (qpdf counts from 1), which is index 1.
  const TRunResult r = RunProgram("qpdf", {"--rotate=+90:2", plain, turned});
  ASSERT_EQ(r.ExitCode, 0) << r.Output.toStdString();
  TPdfDocument doc(turned, QString());
  for (int i = 0; i < 3; ++i) {
    // PageSizeFast must match PageSize on every page, the turned one included.
    EXPECT_FLOAT_EQ(doc.PageSizeFast(i).Width, doc.PageSize(i).Width) << i;
    EXPECT_FLOAT_EQ(doc.PageSizeFast(i).Height, doc.PageSize(i).Height) << i;
  }
  EXPECT_FLOAT_EQ(doc.PageSizeFast(1).Width, 500);  // the page's own /Rotate swaps the sides
  // Index 3 is one past the last of the three pages.
  EXPECT_THROW(doc.PageSizeFast(3), EPdfError);
}

TEST(PdfDocument, PasswordFileNeedsTheRightPassword) {
  // A non-ASCII password checks that the password reaches the engine with its characters intact.
  const QString locked = Encrypted(SimplePdf(2), QStringLiteral("heslo-ěšč"));
  // An empty password and a wrong one give the same message.
  ExpectError<EPdfPasswordError>([&] { TPdfDocument doc(locked, QString()); }, "Soubor locked.pdf je zamceny heslem.");
  ExpectError<EPdfPasswordError>([&] { TPdfDocument doc(locked, "spatne"); }, "Soubor locked.pdf je zamceny heslem.");
  TPdfDocument doc(locked, QStringLiteral("heslo-ěšč"));
  EXPECT_EQ(doc.PageCount(), 2);
  EXPECT_TRUE(doc.Encrypted());
  EXPECT_FALSE(TPdfDocument(SimplePdf(), QString()).Encrypted());
}

TEST(PdfDocument, UnreadableFilesGiveTheirMessages) {
  const QString folder = NewTempDir();
  const QByteArray good = MakeSimplePdf(2);
  struct TCase {
    const char *name;
    QByteArray data;
    QString message;
  } cases[] = {
      {"empty.pdf", QByteArray(), "Soubor empty.pdf je prazdny."},
      {"garbage.pdf", QByteArray(5000, 'x'), "Soubor garbage.pdf neni platne PDF nebo je poskozeny."},
      {"header-only.pdf", "%PDF-1.7\n", "Soubor header-only.pdf neni platne PDF nebo je poskozeny."},
  };
  // Each case is written into the same folder, and the message names only the file, not its
  // folder.
  for (const TCase &c : cases) {
    WriteAll(folder + "/" + c.name, c.data);
    ExpectError<EPdfError>([&] { TPdfDocument doc(folder + "/" + c.name, QString()); }, c.message);
  }
  ExpectError<EPdfError>([&] { TPdfDocument doc(folder + "/missing.pdf", QString()); },
                         "Soubor missing.pdf neexistuje.");
}

TEST(PdfDocument, TruncatedFilesNeverCrash) {
  const QByteArray good = MakeSimplePdf(3);
  const QString folder = NewTempDir();
  // Cuts at 10 bytes, a third, a half, and 30 bytes short of the end, each written over the same
  // path.
  for (qsizetype cut : {qsizetype(10), good.size() / 3, good.size() / 2, good.size() - 30}) {
    const QString path = folder + "/cut.pdf";
    WriteAll(path, good.left(cut));
    // Opening, rendering and text extraction of every page reached must either work or throw
    // EPdfError. Anything else fails the test.
    try {
      TPdfDocument doc(path, QString());
      for (int i = 0; i < doc.PageCount(); ++i) {
        QImage image;
        doc.RenderPage(i, image, 60, 80, 0);
        doc.PageText(i);
      }
    } catch (const EPdfError &) {
      // A clean refusal is as good as a repaired file.
    }
  }
}

TEST(PdfDocument, PageIndexOutsideTheDocumentIsRefused) {
  TPdfDocument doc(SimplePdf(2), QString());
  QImage image;
  // Messages count pages from 1: index 2 is reported as page 3 and index -1 as page 0.
  ExpectError<EPdfError>([&] { doc.PageSize(2); }, "Stranka 3 v dokumentu neni.");
  ExpectError<EPdfError>([&] { doc.RenderPage(-1, image, 10, 10, 0); }, "Stranka 0 v dokumentu neni.");
  ExpectError<EPdfError>([&] { doc.PageText(5); }, "Stranka 6 v dokumentu neni.");
  ExpectError<EPdfError>([&] { doc.LinkAt(2, {}); }, "Stranka 3 v dokumentu neni.");
  // A zero width is refused with its own message, not the page-range one.
  ExpectError<EPdfError>([&] { doc.RenderPage(0, image, 0, 10, 0); }, "Neplatna velikost nahledu stranky.");
}

TEST(PdfDocument, ThumbSizeFitsThePageIntoTheBox) {
  TPdfDocument doc(SimplePdf(1), QString());
  struct TCase {
    int rotation;
    QSize expected;
  } cases[] = {{0, {141, 200}}, {90, {200, 141}}, {-90, {200, 141}}, {180, {141, 200}}, {450, {200, 141}}};
  // A 595 x 842 page in a 200 x 200 box is limited by its height: 595 * 200 / 842 = 141.3, which
  // gives 141. Odd quarter turns, 450 included, swap the sides.
  for (const TCase &c : cases) EXPECT_EQ(doc.ThumbSize(0, 200, 200, c.rotation), c.expected) << c.rotation;
}

TEST(PdfDocument, QuarterTurnsOfRotations) {
  const std::pair<int, int> cases[] = {{0, 0}, {90, 1}, {180, 2}, {270, 3}, {360, 0}, {-90, 3}, {-180, 2}, {89, 0}};
  // The result is normalised to 0..3, so -90 gives 3. 89 degrees gives 0, so less than a full
  // quarter counts as none.
  for (auto [degrees, turns] : cases) EXPECT_EQ(QuarterTurns(degrees), turns) << degrees;
}

TEST(PdfDocument, RenderedPageShowsTheFilledRectangle) {
  TPdfDocument doc(RedRectanglePdf(), QString());
  QImage image;
  doc.RenderPage(0, image, 595, 842, 0);  // one pixel per point
  ASSERT_EQ(image.size(), QSize(595, 842));
  EXPECT_EQ(image.format(), QImage::Format_RGB32);
  // Page y runs upward: the rectangle covers pixel rows 842-250 .. 842-100.
  EXPECT_TRUE(IsRed(image.pixel(200, 842 - 175)));
  // Two points inside the bottom-left corner at (100, 100), in page space (100, 100) to (300,
  // 250).
  EXPECT_TRUE(IsRed(image.pixel(102, 842 - 248)));
  // x 90 lies left of the rectangle and y 260 lies above its top edge at 250.
  EXPECT_TRUE(IsWhite(image.pixel(90, 842 - 175)));
  EXPECT_TRUE(IsWhite(image.pixel(200, 842 - 260)));
  EXPECT_TRUE(IsWhite(image.pixel(5, 5)));
}

TEST(PdfDocument, RotationMinus90RendersAs270) {
  TPdfDocument doc(RedRectanglePdf(), QString());
  QImage minus90, plus270, plus90;
  doc.RenderPage(0, minus90, 842, 595, -90);
  doc.RenderPage(0, plus270, 842, 595, 270);
  doc.RenderPage(0, plus90, 842, 595, 90);
  EXPECT_EQ(minus90, plus270);
  EXPECT_NE(minus90, plus90);
  // Turned 270 degrees clockwise, the page's lower-left corner is at the
  // lower left: page point (x, y) lands on pixel (842 - y, 595 - x).
  EXPECT_TRUE(IsRed(plus270.pixel(842 - 175, 595 - 200)));
  // A quarter turn clockwise puts the page's lower-left corner at the top left, so page point (x,
  // y) lands on pixel (y, x).
  EXPECT_TRUE(IsRed(plus90.pixel(175, 200)));
}

TEST(PdfDocument, CanvasRenderingFallsBackToBitmaps) {
  TPdfDocument doc(RedRectanglePdf(), QString());
  QImage canvasImage(100, 100, QImage::Format_RGB32);
  QPainter painter(&canvasImage);
  // An ordinary page returns false for both an empty and a full target. In the XFA test below the
  // same call returns true once a layout is in use.
  EXPECT_FALSE(doc.RenderPageToCanvas(0, painter, QRect(0, 0, 0, 50), 0, false));
  EXPECT_FALSE(doc.RenderPageToCanvas(0, painter, QRect(0, 0, 100, 100), 0, false));
}

namespace {

// Pages each drawing a red rectangle, the last one also a 20 MB grey image:
// opening the document and drawing its first page needs a small part of it.
QByteArray LongPdfWithLargeImage(int pages) {
  TFixtureDoc doc(pages);
  // 2600 * 2600 * 3 bytes is 20,280,000.
  const int side = 2600;  // uncompressed RGB: 20 MB
  const QByteArray pixels(qsizetype(side) * side * 3, '\x80');
  const int image = doc.Writer().Add(TPdfWriter::Stream(
      "/Type /XObject /Subtype /Image /Width " + QByteArray::number(side) + " /Height " + QByteArray::number(side) +
          " /ColorSpace /DeviceRGB /BitsPerComponent 8",
      pixels));
  // Every page but the last gets the rectangle.
  for (int i = 0; i + 1 < pages; ++i) doc.SetPage(i, "1 0 0 rg 100 100 200 150 re f");
  // The matrix draws the image into a 400-point square whose corner is at (100, 100).
  doc.SetPage(pages - 1, "q 400 0 0 400 100 100 cm /Im0 Do Q",
              "/Resources << /XObject << /Im0 " + TPdfWriter::Ref(image) + " >> >>");
  return doc.Finish();
}

// Bytes this process has read from files so far.
qint64 BytesReadByProcess() {
  // Linux's per-process I/O counters. rchar counts all bytes read by the process, not only bytes
  // read from this file.
  QFile io(QStringLiteral("/proc/self/io"));
  // -1 means the counters are unavailable, which the caller's ASSERT_GE then stops on.
  if (!io.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray &line : io.readAll().split('\n'))
    if (line.startsWith("rchar:")) return line.mid(6).trimmed().toLongLong();
  return -1;
}

}  // namespace

TEST(PdfDocument, OpeningReadsOnlyWhatTheFirstPageNeeds) {
  const QString path = WriteFixture("large.pdf", LongPdfWithLargeImage(30));
  const qint64 fileSize = QFileInfo(path).size();
  ASSERT_GT(fileSize, 20'000'000);
  const qint64 before = BytesReadByProcess();
  ASSERT_GE(before, 0);
  TPdfDocument doc(path, QString());
  QImage image;
  doc.RenderPage(0, image, 100, 141, 0);
  // A tenth of a file above 20 MB: reading the image stream would exceed it.
  EXPECT_LT(BytesReadByProcess() - before, fileSize / 10);
  // At 100 x 141 the scale is about 0.168, so the rectangle covers x 17..50 and rows 99..124.
  // Pixel (30, 110) lies inside it.
  EXPECT_TRUE(IsRed(image.pixel(30, 110)));
  // The image page is read when it is drawn.
  doc.RenderPage(29, image, 100, 141, 0);
  // The image square maps to x 17..84 and rows 57..124, and every sample in it is 0x80.
  EXPECT_EQ(qGray(image.pixel(40, 100)), 0x80);
}

// What other programs (or a save of the same document) do to the file while
// the document is open; the document keeps showing what it opened.
TEST(PdfDocument, KeepsWorkingWhenItsFileChangesOnDisk) {
  struct TCase {
    const char *name;
    std::function<bool(const QString &path)> change;
  };
  const QByteArray other = MakeSimplePdf(1, 300, 300);
  const std::vector<TCase> cases{
      {"deleted", [](const QString &path) { return QFile::remove(path); }},
      {"replaced by a new file renamed over it",
       [&](const QString &path) {
         WriteAll(path + ".new", other);
         return std::rename(QFile::encodeName(path + ".new"), QFile::encodeName(path)) == 0;
       }},
      {"appended to",
       [](const QString &path) {
         QFile f(path);
         return f.open(QIODevice::Append) && f.write("\n% appended\n") > 0;
       }},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = WriteFixture("changing.pdf", LongPdfWithLargeImage(30));
    TPdfDocument doc(path, QString());
    QImage image;
    doc.RenderPage(0, image, 100, 141, 0);
    // The 300 x 300 replacement would change both the size and the page count if the document read
    // it.
    ASSERT_TRUE(c.change(path));
    // Pages 28 and 29 were never read before the change.
    for (int page : {28, 29, 1}) {
      doc.RenderPage(page, image, 100, 141, 0);
      EXPECT_EQ(doc.PageCount(), 30);
      EXPECT_FLOAT_EQ(doc.PageSize(page).Width, 595);
    }
    // The last render was page index 1, a rectangle page of the original file.
    EXPECT_TRUE(IsRed(image.pixel(30, 110)));
  }
}

// A file cut short behind the document's back: pages not yet read fail
// cleanly or show what could be read, never crash.
TEST(PdfDocument, FileTruncatedWhileOpenNeverCrashes) {
  const QString path = WriteFixture("truncated.pdf", LongPdfWithLargeImage(30));
  TPdfDocument doc(path, QString());
  QImage image;
  doc.RenderPage(0, image, 100, 141, 0);
  // Cut to half its size after the document has opened it.
  ASSERT_TRUE(QFile::resize(path, QFileInfo(path).size() / 2));
  for (int page = 1; page < doc.PageCount(); ++page) {
    try {
      // Each page may throw EPdfError or render what it can; any other outcome fails the test.
      doc.RenderPage(page, image, 100, 141, 0);
      doc.PageText(page);
    } catch (const EPdfError &) {
    }
  }
}

namespace {

// Information dictionary and one embedded file.
QString MetaAndAttachmentPdf() {
  TFixtureDoc fixture(1);
  TPdfWriter &w = fixture.Writer();
  // A non-ASCII title in the string form PdfUnicode builds.
  const int info = w.Add("<< /Title " + PdfUnicode("Žluťoučký kůň") + " /Author (Jan Novak) >>");
  const int data = w.Add(TPdfWriter::Stream("/Type /EmbeddedFile", "hello attachment"));
  // The ASCII /F name and the Unicode /UF name differ, so the test can tell which one is reported.
  const int spec = w.Add("<< /Type /Filespec /F (notes.txt) /UF " + PdfUnicode("poznámky.txt") + " /EF << /F " +
                         TPdfWriter::Ref(data) + " >> >>");
  return WriteFixture("meta.pdf", fixture.Finish("/Names << /EmbeddedFiles << /Names [(notes.txt) " +
                                                     TPdfWriter::Ref(spec) + "] >> >>",
                                                 "/Info " + TPdfWriter::Ref(info)));
}

// A form carrying XFA packets; with needsRendering it is a dynamic XFA form.
QString XfaPdf(bool needsRendering) {
  TFixtureDoc fixture(1);
  TPdfWriter &w = fixture.Writer();
  // The packet names are "Template" and "datasets", which the lookups below give in other cases.
  const int templ = w.Add(TPdfWriter::Stream({}, "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\">"
                                                 "<subform name=\"form1\"/></template>"));
  const int data = w.Add(TPdfWriter::Stream({}, "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\">"
                                                "<xfa:data><jmeno>Řehoř</jmeno></xfa:data></xfa:datasets>"));
  const QByteArray acroForm = "/AcroForm << /Fields [] /XFA [(Template) " + TPdfWriter::Ref(templ) +
                              " (datasets) " + TPdfWriter::Ref(data) + "] >>";
  // /NeedsRendering true is what makes the form dynamic.
  return WriteFixture("xfa.pdf", fixture.Finish(acroForm + (needsRendering ? " /NeedsRendering true" : "")));
}

// A stand-in layout: one text box and a green page.
class TFakeXfaLayout : public TXfaLayoutView {
public:
  // Complete reports false.
  bool Complete() const override { return false; }
  double Width() const override { return 595; }
  double Height() const override { return 842; }
  // The second box is empty and one point square; the page text later shows it adds nothing.
  QList<TTextBox> TextBoxes() const override { return {{"Řehoř", 100, 100, 200, 20}, {"", 0, 0, 1, 1}}; }
  // Fills the whole target green, which the render checks look for.
  void Draw(QPainter &painter, const QRectF &rect, int) const override { painter.fillRect(rect, Qt::green); }
};

}  // namespace

TEST(PdfDocument, MetadataAndAttachments) {
  TPdfDocument doc(MetaAndAttachmentPdf(), QString());
  EXPECT_EQ(doc.Meta("Title"), QStringLiteral("Žluťoučký kůň"));
  EXPECT_EQ(doc.Meta("Author"), "Jan Novak");
  // A key missing from the information dictionary gives an empty string.
  EXPECT_EQ(doc.Meta("Subject"), "");
  ASSERT_EQ(doc.AttachmentCount(), 1);
  // The Unicode /UF name is reported rather than the ASCII /F name.
  EXPECT_EQ(doc.AttachmentName(0), QStringLiteral("poznámky.txt"));
  EXPECT_EQ(doc.AttachmentData(0), "hello attachment");
  // Indexes outside the attachments give empty results instead of an error.
  EXPECT_EQ(doc.AttachmentName(1), "");
  EXPECT_EQ(doc.AttachmentData(-1), "");
}

TEST(PdfDocument, XfaPacketsAndTheDynamicFormCheck) {
  TPdfDocument dynamic(XfaPdf(true), QString());
  EXPECT_TRUE(dynamic.DynamicXfa());
  // Lookups ignore case: "template" finds the packet stored as "Template", and "DATASETS" finds
  // "datasets".
  EXPECT_TRUE(dynamic.XfaPacket("template").contains("form1"));  // stored as "Template"
  EXPECT_TRUE(dynamic.XfaPacket("DATASETS").contains(QStringLiteral("Řehoř")));
  EXPECT_EQ(dynamic.XfaPacket("config"), "");
  EXPECT_TRUE(IsDynamicXfaFile(dynamic.FileName()));
  // Refusal throws EPdfError carrying exactly the text DynamicXfaRefusalText returns.
  ExpectError<EPdfError>([&] { RefuseDynamicXfa(dynamic.Handle()); }, DynamicXfaRefusalText());

  TPdfDocument foreground(XfaPdf(false), QString());
  EXPECT_FALSE(foreground.DynamicXfa());
  EXPECT_TRUE(foreground.HasForm());
  EXPECT_NO_THROW(RefuseDynamicXfa(foreground.Handle()));
  EXPECT_FALSE(IsDynamicXfaFile(foreground.FileName()));
  // A missing file answers false rather than throwing.
  EXPECT_FALSE(IsDynamicXfaFile(NewTempDir() + "/missing.pdf"));
}

TEST(PdfDocument, DynamicXfaUsesTheRegisteredLayout) {
  TPdfDocument withoutBuilder(XfaPdf(true), QString());
  // With no builder registered, a dynamic form has no layout and is not complete.
  EXPECT_EQ(withoutBuilder.XfaLayout(), nullptr);
  EXPECT_FALSE(withoutBuilder.XfaComplete());

  QStringList seen;
  // The builder is global state. It records the template's first nine characters, then "1" if the
  // data holds the name, followed by the variant as a number.
  SetXfaLayoutBuilder([&](const QString &templ, const QString &data, TXfaVariant variant) {
    seen << templ.left(9) << QString::number(int(data.contains(QStringLiteral("Řehoř")))) + QString::number(int(variant));
    return std::make_unique<TFakeXfaLayout>();
  });
  TPdfDocument doc(XfaPdf(true), QString());
  QImage image;
  doc.RenderPage(0, image, 60, 80, 0);
  EXPECT_EQ(image.pixel(30, 40), qRgb(0, 255, 0));
  // The empty second text box adds no line.
  EXPECT_EQ(doc.PageText(0), QStringLiteral("Řehoř\n"));  // one line ending, as every page text
  // The search ignores case for Czech letters as well.
  const QList<TRectF> hits = doc.FindText(0, QStringLiteral("řEHOŘ"));
  ASSERT_EQ(hits.size(), 1);
  EXPECT_FLOAT_EQ(hits[0].Left, 100);
  // The box is 20 points high from y 100, measured down from the top of the 842-point page, so it
  // spans 722..742 in page space.
  EXPECT_FLOAT_EQ(hits[0].Top, 842 - 120);
  EXPECT_FLOAT_EQ(hits[0].Bottom, 842 - 100);
  // Print mode asks for a second layout in the other variant, giving the second pair in seen.
  doc.SetPrintMode(true);
  EXPECT_NE(doc.XfaLayout(), nullptr);
  QImage canvasImage(50, 50, QImage::Format_RGB32);
  QPainter painter(&canvasImage);
  EXPECT_TRUE(doc.RenderPageToCanvas(0, painter, QRect(0, 0, 50, 50), 0, false));
  // With the last argument true the call returns false, even though a layout exists.
  EXPECT_FALSE(doc.RenderPageToCanvas(0, painter, QRect(0, 0, 50, 50), 0, true));
  painter.end();
  EXPECT_EQ(seen, QStringList({"<template", "10", "<template", "11"}));  // one layout per variant

  // A builder that throws leaves the document without a layout instead of failing to open.
  SetXfaLayoutBuilder([](const QString &, const QString &, TXfaVariant) -> std::unique_ptr<TXfaLayoutView> {
    throw EKorvaneError("chyba sazby");
  });
  TPdfDocument failing(XfaPdf(true), QString());
  EXPECT_EQ(failing.XfaLayout(), nullptr);
  failing.RenderPage(0, image, 60, 80, 0);  // falls back to the engine
  // The engine draws the form's page itself, which here is white.
  EXPECT_EQ(image.pixel(30, 40), qRgb(255, 255, 255));
  // Clearing the builder keeps later tests in this process from using it.
  SetXfaLayoutBuilder({});
}

TEST(PdfDocument, SaveAsWritesACompleteFileAndReportsFailure) {
  TPdfDocument doc(MetaAndAttachmentPdf(), QString());
  const QString folder = NewTempDir();
  doc.SaveAs(folder + "/copy.pdf");
  // qpdf --check must accept the saved copy, and reopening it must give back the information
  // dictionary.
  EXPECT_EQ(RunProgram("qpdf", {"--check", folder + "/copy.pdf"}).ExitCode, 0);
  EXPECT_EQ(TPdfDocument(folder + "/copy.pdf", QString()).Meta("Author"), "Jan Novak");
  // A missing folder is reported with the file name only.
  ExpectError<EPdfError>([&] { doc.SaveAs(folder + "/missing/copy.pdf"); },
                         "Soubor copy.pdf se nepodarilo zapsat.");
  // Only copy.pdf exists in the folder afterwards, so the failed save left no partial or temporary
  // file.
  EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList({"copy.pdf"}));  // no leftovers
}

TEST(PdfDocument, RealDynamicXfaFormIsRecognised) {
  const QString fixture = Fixture("xfa/xfa_issue14315.pdf");
  const QString path = NewTempDir() + "/form.pdf";
  // The document is opened from a copy in a fresh folder.
  ASSERT_TRUE(QFile::copy(fixture, path));
  TPdfDocument doc(path, QString());
  EXPECT_TRUE(doc.DynamicXfa());
  EXPECT_TRUE(doc.XfaPacket("template").contains("<template"));
  EXPECT_TRUE(IsDynamicXfaFile(path));
}

TEST(PdfDocument, DocumentsOnSeveralThreadsAreSerialised) {
  // The engine is not thread-safe across documents; the binding's lock must
  // make concurrent use from two threads safe.
  const QString first = SimplePdf(20), second = RedRectanglePdf();
  // Each thread opens its own document and renders and reads every page ten times: 20 pages in one
  // thread, one in the other.
  auto work = [](QString path) {
    TPdfDocument doc(path, QString());
    for (int round = 0; round < 10; ++round)
      for (int i = 0; i < doc.PageCount(); ++i) {
        QImage image;
        doc.RenderPage(i, image, 60, 85, 0);
        doc.PageText(i);
      }
  };
  std::thread a(work, first), b(work, second);
  a.join();
  b.join();
  // The test passes by finishing without a crash.
  SUCCEED();
}

TEST(PdfDocument, RenderingReusesOrReplacesTheTarget) {
  TPdfDocument red(RedRectanglePdf(), QString());
  TPdfDocument plain(SimplePdf(1), QString());
  QImage image;
  red.RenderPage(0, image, 595, 842, 0);
  // QImage copies share pixels until one of them is written, so RenderPage has to detach the
  // shared pixels before it draws.
  const QImage kept = image;  // shares the pixels: must not be drawn over
  plain.RenderPage(0, image, 595, 842, 0);
  // The plain page is white where the red page had its rectangle.
  EXPECT_TRUE(IsWhite(image.pixel(200, 842 - 175)));
  EXPECT_TRUE(IsRed(kept.pixel(200, 842 - 175)));
  red.RenderPage(0, image, 595, 842, 0);
  EXPECT_TRUE(IsRed(image.pixel(200, 842 - 175)));
  QImage other(10, 10, QImage::Format_ARGB32);
  // A 10 x 10 ARGB32 target is replaced by a 119 x 168 RGB32 image.
  red.RenderPage(0, other, 119, 168, 0);
  EXPECT_EQ(other.size(), QSize(119, 168));
  EXPECT_EQ(other.format(), QImage::Format_RGB32);
  // At a scale of 0.2 the rectangle covers x 20..60 and rows 118..148, and pixel (40, 133) lies
  // inside it.
  EXPECT_TRUE(IsRed(other.pixel(40, 168 - 35)));
}
