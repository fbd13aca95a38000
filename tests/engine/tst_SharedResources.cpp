// Every engine writer on a document whose pages share their resource
// dictionaries: each page still finds every resource it names, the readers
// print no resource errors, and pages not written look exactly as before.
// Also the structure step itself (own resources, sound cross-reference
// tables) on documents made here.

#include "PdfBuilder.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "WriterChecks.h"
#include "uPdfImages.h"
#include "uPdfItems.h"
#include "uPdfRedact.h"
#include "uPdfStructure.h"
#include "uTextWriter.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

using namespace korvane::test;

namespace {

// The three-page document: pages 1 and 3 draw a 600 x 600 photo 144 points
// wide (300 dpi), so size reduction rewrites them and leaves page 2.
QString SharedSource() {
  // The picture is a 600 x 600 photo-like image stored as JPEG, with its pixel size passed next to
  // the bytes; BuildSharedResourcePdf makes three pages around it, and the returned path is where
  // WriteFixture put the file.
  const TSharedResourceImage photo{JpegBytes(PhotoLikeImage(600, 600, 5), 95), 600, 600};
  return WriteFixture(QStringLiteral("shared.pdf"), BuildSharedResourcePdf(3, photo));
}

// Where "Page 1" is written on the first page (page space, Top = lower y).
const TRectF kPageOneLabel{55, 390, 160, 425};

// Page index 0 is the first page; only the text changes between callers, so every typed item lands
// at the same point (300, 300).
TPdfTextItem TextItem(const QString &text) {
  TPdfTextItem item;
  item.PageIndex = 0;
  item.X = 300;
  item.Y = 300;
  item.Text = text;
  return item;
}

// The rectangle comes from two opposite corners, (300, 200) and (450, 260), filled with 0x00FFFF
// and drawn as a highlight.
TPdfShapeItem Highlight() {
  TPdfShapeItem shape;
  shape.Kind = skRect;
  shape.Points = {TPointF{300, 200}, TPointF{450, 260}};
  shape.FillColor = 0x00FFFF;
  shape.Highlight = true;
  return shape;
}

// Each call writes an 80 x 40 red-and-green PNG and returns its path, so every stamp placed here
// uses the same picture.
QString StampImage() {
  return WriteImageFile(QStringLiteral("stamp.png"), TwoColourImage(80, 40, Qt::red, Qt::green));
}

// The writes of the viewer's commit, in its order, all on page 1.
void ViewerCommit(const QString &source, const QString &target) {
  // Each step reads the file the step before it wrote: source, white, text, shapes, images,
  // target. A page's resources therefore pass through five writers, and a fault in any one of them
  // shows up in the final file.
  const QString dir = NewTempDir(QStringLiteral("commit"));
  const QString white = dir + "/white.pdf", text = dir + "/text.pdf", shapes = dir + "/shapes.pdf",
                images = dir + "/images.pdf";
  // The first redaction covers a box away from the label, with its flag set to true; the last one
  // covers the "Page 1" label, with the flag set to false.
  RedactPdf(source, white, {TPdfRedactItem{0, {400, 100, 500, 150}, true}});
  WriteTextItemsToPdf(white, text, {TextItem(QStringLiteral("Typed"))});
  WriteShapesToPdf(text, shapes, {Highlight()});
  PlaceImagesInPdf(shapes, images, {TPdfStampItem{0, StampImage(), {60, 100, 160, 150}}});
  RedactPdf(images, target, {TPdfRedactItem{0, kPageOneLabel, false}});
}

// One writer under test. Write gets the source and target paths and must leave the source
// unchanged; Untouched lists only the pages that are compared pixel for pixel.
struct TWriteCase {
  const char *Name;
  std::function<void(const QString &source, const QString &target)> Write;
  QList<int> Untouched;  // 1-based pages that must look as in the source
};

// The list is built once, on the first call. Its index is the test parameter and its size sets the
// range below, so a new entry becomes a new test.
const QList<TWriteCase> &WriteCases() {
  static const QList<TWriteCase> cases = {
      {"page numbers",
       [](const QString &s, const QString &t) {
         // "{n} / {z}" is the text pattern given for the number on each page.
         AddPageNumbersToPdf(s, t, QStringLiteral("{n} / {z}"), spBottomCenter, sfSans, 11, 1, false);
       },
       {}},
      {"header and two footers",
       [](const QString &s, const QString &t) {
         THeaderFooter lines;
         lines.Header = QStringLiteral("Header");
         lines.Footer = QStringLiteral("Footer");
         lines.Footer2 = QStringLiteral("{n}");
         // The source path is also passed as the last argument.
         AddHeaderFooterToPdf(s, t, lines, sfSerif, s);
       },
       {}},
      {"translucent watermark",
       [](const QString &s, const QString &t) {
         AddWatermarkToPdf(s, t, QStringLiteral("DRAFT"), {}, sfSans, 0, 0x0000FF, 90, true);
       },
       {}},
      {"text on page 2",
       [](const QString &s, const QString &t) {
         // {1} is a 0-based page index, so only page 2 is written. That is why 1-based pages 1 and
         // 3 are listed as untouched.
         AddTextToPdf(s, t, QStringLiteral("Only here"), {1}, spTopLeft, sfSans, 12);
       },
       {1, 3}},
      {"stamp on all pages",
       [](const QString &s, const QString &t) { StampImageToPdf(s, t, StampImage(), {}, spTopRight, 20); },
       {}},
      {"redaction on page 1",
       [](const QString &s, const QString &t) { RedactPdf(s, t, {TPdfRedactItem{0, kPageOneLabel, false}}); },
       {2, 3}},
      // One image object, drawn on pages 1 and 3, is replaced once.
      {"size reduction", [](const QString &s, const QString &t) { EXPECT_EQ(ShrinkPdf(s, t, 150, 70), 1); }, {2}},
      {"viewer commit on page 1", ViewerCommit, {2, 3}},
  };
  return cases;
}

class SharedResourceWriters : public ::testing::TestWithParam<int> {};

// The checks run in this order: the source bytes are unchanged, every page finds what it names,
// the readers print nothing, the untouched pages render the same, and qpdf's check passes.
TEST_P(SharedResourceWriters, EveryPageKeepsItsResources) {
  const TWriteCase &c = WriteCases()[GetParam()];
  SCOPED_TRACE(c.Name);
  const QString source = SharedSource();
  // The source is read before the write so that any change the writer makes to its input shows up
  // as a byte difference.
  const QByteArray before = ReadAll(source);
  const QString target = NewTempDir() + QStringLiteral("/out.pdf");
  c.Write(source, target);

  EXPECT_EQ(ReadAll(source), before) << "the source stays as it was";
  EXPECT_EQ(MissingResources(target), QStringList());
  EXPECT_EQ(ReaderComplaints(target), QStringList());
  for (const int page : c.Untouched) {
    SCOPED_TRACE(page);
    // Pages are compared by rendering them, not by comparing bytes, because the writer may
    // renumber or move objects and still leave the page looking the same.
    const QImage written = PopplerPage(target, page);
    // The assert ends the case if rendering fails, so two null images can never count as equal.
    ASSERT_FALSE(written.isNull());
    EXPECT_EQ(written, PopplerPage(source, page));
  }
  EXPECT_TRUE(QpdfCheckPasses(target));
}

// GoogleTest names may contain only letters, digits and underscores, so the spaces in each case
// name become underscores. For example, "size reduction" becomes size_reduction.
INSTANTIATE_TEST_SUITE_P(AllWriters, SharedResourceWriters, ::testing::Range(0, int(WriteCases().size())),
                         [](const ::testing::TestParamInfo<int> &info) {
                           QString name = QString::fromLatin1(WriteCases()[info.param].Name);
                           name.replace(u' ', u'_');
                           return name.toStdString();
                         });

// ---- Own resources ------------------------------------------------------------------

// The page objects' /Resources as qpdf --json shows them, by 1-based page.
QJsonObject QpdfObjects(const QString &pdf) {
  // With --json-key=qpdf, element 1 of the "qpdf" array is read as a map keyed "obj:" plus a
  // reference such as "3 0 R", each entry holding the object under "value".
  const TRunResult r = RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=qpdf"), pdf});
  return QJsonDocument::fromJson(r.Output).object()[QStringLiteral("qpdf")].toArray().at(1).toObject();
}

// The page's /Resources, inherited through the page tree where the page has none.
QJsonValue PageResources(const QJsonObject &objects, QString node) {
  // A direct /Resources comes back as a JSON object and an indirect one as a reference string; the
  // tests tell shared from own by that difference. A missing /Parent gives an empty key and an
  // empty dictionary, so the loop ends after eight steps and a null value is returned.
  for (int depth = 0; depth < 8; ++depth) {
    const QJsonObject dict = objects[QStringLiteral("obj:") + node].toObject()[QStringLiteral("value")].toObject();
    if (dict.contains(QStringLiteral("/Resources"))) return dict[QStringLiteral("/Resources")];
    node = dict[QStringLiteral("/Parent")].toString();
  }
  return {};
}

// References come back in page order, which lets index 0 of the result be page 1.
QStringList PageRefs(const QString &pdf) {
  const TRunResult r = RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=pages"), pdf});
  QStringList refs;
  for (const QJsonValue &page : QJsonDocument::fromJson(r.Output).object()[QStringLiteral("pages")].toArray())
    refs.append(page.toObject()[QStringLiteral("object")].toString());
  return refs;
}

int CountOf(const QByteArray &data, const QByteArray &what) { return int(data.count(what)); }

// The {0} here is a 0-based index, so only the first page gets its own resources.
TEST(OwnResources, OnlyTheListedPagesGetShallowCopies) {
  const QString source = SharedSource();
  const QByteArray shared = ReadAll(source);
  const QString out = WriteFixture(QStringLiteral("own.pdf"), WithOwnResources(shared, {0}));
  const QJsonObject objects = QpdfObjects(out);
  const QStringList pages = PageRefs(out);
  ASSERT_EQ(pages.size(), 3);
  // Page 1: its own direct dictionaries for the categories it shared.
  const QJsonObject first = PageResources(objects, pages[0]).toObject();
  for (const char *category : {"/ExtGState", "/Font", "/XObject"}) {
    SCOPED_TRACE(category);
    // Each category must now be a direct dictionary inside the page's own /Resources. A reference
    // string would mean the page still points at the shared dictionary.
    EXPECT_TRUE(first[QLatin1String(category)].isObject());
  }
  // The copy is shallow: it lists the same two entries the shared dictionary had, GS1 and GS2.
  EXPECT_EQ(first[QStringLiteral("/ExtGState")].toObject().keys(), QStringList({"/GS1", "/GS2"}));
  // Pages 2 and 3 still name the one shared dictionary.
  const QJsonValue second = PageResources(objects, pages[1]).toObject()[QStringLiteral("/ExtGState")];
  // Pages 2 and 3 must show the same reference string, which proves they still point at one
  // dictionary.
  EXPECT_TRUE(second.isString());
  EXPECT_EQ(PageResources(objects, pages[2]).toObject()[QStringLiteral("/ExtGState")], second);
  // Fonts and images are not copied, and the file grows by a few dictionaries.
  const QByteArray written = QdfText(out), original = QdfText(source);
  // The file is counted in its QDF text. One image and one font means the objects the copied
  // dictionaries point to were not duplicated.
  EXPECT_EQ(CountOf(written, "/Subtype /Image"), 1);
  EXPECT_EQ(CountOf(written, "/BaseFont"), 1);
  // A bound of 600 bytes leaves room for a few small dictionaries but not for a second copy of the
  // image.
  EXPECT_LT(QFileInfo(out).size(), QFileInfo(source).size() + 600);
  EXPECT_EQ(MissingResources(out), QStringList());
}

// An empty page list means every page gets its own dictionaries.
TEST(OwnResources, EveryPageWhenNoneIsListed) {
  const QString out = WriteFixture(QStringLiteral("all.pdf"), WithOwnResources(ReadAll(SharedSource()), {}));
  const QJsonObject objects = QpdfObjects(out);
  for (const QString &page : PageRefs(out)) {
    SCOPED_TRACE(page.toStdString());
    EXPECT_TRUE(PageResources(objects, page).toObject()[QStringLiteral("/ExtGState")].isObject());
  }
}

// One page whose own resources name a graphics-state dictionary that the form
// XObject it draws names too: the engine would strip the form's entry.
QByteArray PageSharingWithItsForm() {
  // Objects are numbered from 1 by their place in the list, as the references show. Object 4 is
  // the graphics-state dictionary that both the page and form 6 name, and object 5 holds the
  // page's content.
  return BuildClassicPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /ExtGState 4 0 R /XObject << /Fm1 6 0 R "
      ">> >> /Contents 5 0 R >>",
      "<< /GS1 << /ca 0.3 >> >>",
      TPdfWriter::Stream({}, "/Fm1 Do"),
      TPdfWriter::Stream("/Type /XObject /Subtype /Form /BBox [0 0 595 842] /Resources << /ExtGState 4 0 R >>",
                         "q /GS1 gs 1 0 0 rg 0 0 99 99 re f Q"),
  });
}

TEST(OwnResources, APageSharingWithItsFormGetsItsOwnCopy) {
  const QByteArray pdf = PageSharingWithItsForm();
  const QString out = WriteFixture(QStringLiteral("form.pdf"), WithOwnResources(pdf, {0}));
  // The output must differ from the input, so the page really got its own copy of the resources.
  EXPECT_NE(ReadAll(out), pdf);
  EXPECT_TRUE(PageResources(QpdfObjects(out), PageRefs(out).value(0)).toObject()[QStringLiteral("/ExtGState")].isObject());
  // Three translucent watermarks: three passes of the engine over its own output.
  QString input = WriteFixture(QStringLiteral("form-src.pdf"), pdf), target;
  // Each pass reads the previous pass's output; the last flag is true only on the second pass.
  for (int pass = 0; pass < 3; ++pass) {
    target = NewTempDir() + QStringLiteral("/marked.pdf");
    AddWatermarkToPdf(input, target, QStringLiteral("Copy"), {}, sfSans, 0, 0, 128, pass == 1);
    input = target;
  }
  EXPECT_EQ(MissingResources(target), QStringList());
  EXPECT_EQ(ReaderComplaints(target), QStringList());
}

TEST(OwnResources, DocumentsThatShareNothingStayAsTheyAre) {
  // The inputs are a plain document that shares nothing and bytes that are not a PDF. Equal data
  // pointers show the input buffer was returned itself.
  for (const QByteArray &pdf : {MakeSimplePdf(3), QByteArray("not a PDF at all")}) {
    const QByteArray result = WithOwnResources(pdf, {});
    EXPECT_EQ(result, pdf);
    EXPECT_EQ(result.constData(), pdf.constData()) << "not even copied";
  }
}

// ---- Cross-reference tables ---------------------------------------------------------

// A two-page document whose objects 4 to 6 are free: a gap in its numbers.
QList<QByteArray> GappedObjects() {
  // Entry i becomes object i + 1. The three empty entries leave objects 4 to 6 free, page object 8
  // has no /Contents, and object 9 is the content of object 3.
  return {"<< /Type /Catalog /Pages 2 0 R >>",
          "<< /Type /Pages /Kids [3 0 R 8 0 R] /Count 2 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 7 0 R >> >> "
          "/Contents 9 0 R >>",
          {},
          {},
          {},
          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 7 0 R >> >> >>",
          TPdfWriter::Stream({}, "BT /F1 24 Tf 50 500 Td (Gapped) Tj ET")};
}

TEST(CrossReference, EngineOutputOfAGappedDocumentOpensEverywhereWithoutRepair) {
  const QString source = WriteFixture(QStringLiteral("gap.pdf"), BuildClassicPdf(GappedObjects()));
  // The source must already be clean, so any complaint about the target comes from the writer.
  ASSERT_EQ(ReaderComplaints(source), QStringList());
  const QString target = NewTempDir() + QStringLiteral("/numbered.pdf");
  AddPageNumbersToPdf(source, target, QStringLiteral("{n}"), spBottomCenter, sfSans, 11, 1, false);
  EXPECT_TRUE(CrossReferenceSound(ReadAll(target)));
  EXPECT_EQ(ReaderComplaints(target), QStringList());
  EXPECT_TRUE(PdfToText(target).contains(QStringLiteral("Gapped")));
}

// The gapped document with its table damaged in one way each.
struct TDamage {
  const char *Name;
  std::function<QByteArray(QByteArray)> Apply;
};

// If the text is not found, the data comes back unchanged; the ASSERT_NE in the test then catches
// a damage that matched nothing.
QByteArray ReplaceOnce(QByteArray data, const QByteArray &from, const QByteArray &to) {
  const qsizetype at = data.indexOf(from);
  return at < 0 ? data : data.replace(at, from.size(), to);
}

const QList<TDamage> &Damages() {
  static const QList<TDamage> damages = {
      {"an object's offset points elsewhere",
       [](QByteArray d) {
         // An entry is a 10-digit offset, a 5-digit generation and a type letter. Adding 3 moves
         // the offset into the middle of the "7 0 obj" header.
         const QByteArray entry = QByteArray::number(d.indexOf("7 0 obj")).rightJustified(10, '0') + " 00000 n";
         return ReplaceOnce(d, entry, QByteArray::number(d.indexOf("7 0 obj") + 3).rightJustified(10, '0') + " 00000 n");
       }},
      {"startxref misses the table",
       [](QByteArray d) {
         // "startxref\n" is 10 bytes long, so at is the first digit of the offset. The number
         // written back is 7 less, for example 1234 becomes 1227.
         const qsizetype at = d.lastIndexOf("startxref\n") + 10;
         const qsizetype end = d.indexOf('\n', at);
         return d.replace(at, end - at, QByteArray::number(d.mid(at, end - at).toLongLong() - 7));
       }},
      {"entry 0 is missing", [](QByteArray d) { return ReplaceOnce(d, "xref\n0 10\n0000000000 65535 f \n", "xref\n1 9\n"); }},
      {"entries of 19 bytes", [](QByteArray d) { return d.replace(" n \n", " n\n"); }},
      {"a subsection claims an entry too many", [](QByteArray d) { return ReplaceOnce(d, "xref\n0 10\n", "xref\n0 11\n"); }},
      {"the trailer's /Size is too small", [](QByteArray d) { return ReplaceOnce(d, "/Size 10", "/Size 8"); }},
  };
  return damages;
}

TEST(CrossReference, ASoundTableIsKeptByteForByte) {
  const QByteArray pdf = BuildClassicPdf(GappedObjects());
  EXPECT_TRUE(CrossReferenceSound(pdf));
  // A sound table must come back as exactly the same bytes, not as an equal rewrite.
  EXPECT_EQ(WithSoundCrossReference(pdf), pdf);
}

TEST(CrossReference, ADamagedTableIsRewrittenThroughQpdf) {
  const QByteArray sound = BuildClassicPdf(GappedObjects());
  for (const TDamage &damage : Damages()) {
    SCOPED_TRACE(damage.Name);
    // Each damage is applied to a fresh copy of the sound bytes. It must change something, must be
    // detected as damage, and after mending the file must pass the soundness check, open without
    // complaints and still show its text.
    const QByteArray damaged = damage.Apply(sound);
    ASSERT_NE(damaged, sound);
    EXPECT_FALSE(CrossReferenceSound(damaged));
    const QByteArray mended = WithSoundCrossReference(damaged);
    EXPECT_TRUE(CrossReferenceSound(mended));
    const QString file = WriteFixture(QStringLiteral("mended.pdf"), mended);
    EXPECT_EQ(ReaderComplaints(file), QStringList());
    EXPECT_TRUE(PdfToText(file).contains(QStringLiteral("Gapped")));
  }
}

// ---- Entries the engine drops ------------------------------------------------------

// One page that sets a translucent graphics state outside a nested "q", as
// drawing packages write their scopes: the engine's page model keeps no
// object that names it.
QByteArray NestedStatePdf() {
  // /A is set in the outer q and /B in the inner one, and both are restored by the two closing Q
  // operators.
  return BuildClassicPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /ExtGState << /A << /CA 0.3 >> "
      "/B << /ca 0.3 >> >> >> /Contents 4 0 R >>",
      TPdfWriter::Stream({}, "q /A gs q /B gs 1 0 0 rg 0 0 99 99 re f Q Q"),
  });
}

// Source builds the input bytes when the case runs; Write may be a chain of writers.
struct TChainCase {
  const char *Name;
  std::function<QByteArray()> Source;
  std::function<void(const QString &source, const QString &target)> Write;
};

void NumberPages(const QString &source, const QString &target) {
  AddPageNumbersToPdf(source, target, QStringLiteral("{n}"), spBottomCenter, sfSans, 11, 1, false);
}

// Runs first, then second on its output.
std::function<void(const QString &, const QString &)> Then(
    std::function<void(const QString &, const QString &)> first,
    std::function<void(const QString &, const QString &)> second) {
  // The lambda holds copies of both functions. Each call writes the intermediate file into a new
  // temporary directory, so repeated runs never share it.
  return [=](const QString &source, const QString &target) {
    const QString middle = NewTempDir() + QStringLiteral("/middle.pdf");
    first(source, middle);
    second(middle, target);
  };
}

TEST(DroppedResources, PagesStillFindWhatTheirUntouchedContentNames) {
  const auto simple = [] { return MakeSimplePdf(2); };
  const QList<TChainCase> cases = {
      {"a state outside a nested q, then page numbers", NestedStatePdf, NumberPages},
      {"a translucent watermark, then page numbers", simple,
       Then([](const QString &s, const QString &t) {
              AddWatermarkToPdf(s, t, QStringLiteral("Copy"), {}, sfSans, 0, 0, 128, true);
            },
            NumberPages)},
      {"a highlight, then an image, as the viewer commits them", simple,
       Then([](const QString &s, const QString &t) { WriteShapesToPdf(s, t, {Highlight()}); },
            [](const QString &s, const QString &t) {
              PlaceImagesInPdf(s, t, {TPdfStampItem{0, StampImage(), {60, 100, 160, 150}}});
            })},
  };
  for (const TChainCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString target = NewTempDir() + QStringLiteral("/out.pdf");
    // Every case writes its own source file before its writers run, so no case reads another
    // case's output.
    c.Write(WriteFixture(QStringLiteral("source.pdf"), c.Source()), target);
    EXPECT_EQ(MissingResources(target), QStringList());
    EXPECT_EQ(ReaderComplaints(target), QStringList());
  }
}

TEST(DroppedResources, NothingIsPutBackWhenNothingIsMissing) {
  const QByteArray pdf = MakeSimplePdf(2);
  // Equal data pointers show that a document with nothing missing is returned without a new
  // buffer. Input that cannot be read comes back with the same bytes.
  EXPECT_EQ(WithResourcesRestored(pdf, pdf).constData(), pdf.constData());
  EXPECT_EQ(WithResourcesRestored(QByteArray("broken"), pdf), QByteArray("broken"));
}

}  // namespace
