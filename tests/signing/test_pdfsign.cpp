// The PDF signature writer: files signed with a certificate made in the test,
// checked with pdfsig, openssl cms -verify, qpdf --check and the engine;
// the structure of the update on hand-made files; the fixed-size hole; and
// failures that must leave an existing destination alone.

#include "RawPdfFixtures.h"
#include "TestPki.h"
#include "TestSupport.h"

#include "uPdfiumEngine.h"
#include "uPdfSign.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>

#include <dlfcn.h>

using namespace korvane::test;
using namespace korvane::test::pki;

namespace {

// Signer common name written into every signature the fixture makes; its letter outside ASCII is
// checked again in pdfsig's output and in the signature's /Name, where it is compared with
// PdfTextString(kCzechName).
const QString kCzechName = QString::fromUtf8("Jan Novák");

// Offsets read back from "/ByteRange [0 A B Tail]": bytes [0, A) and [B, B + Tail) are signed, and
// [A, B) is the hex string with both angle brackets; -1 in every field means no /ByteRange
// matched.
struct TByteRange {
  qsizetype A = -1, B = -1, Tail = -1;
};

// The /ByteRange of the (only) signature dictionary and its raw text.
TByteRange ReadByteRange(const QByteArray &pdf, QByteArray *text = nullptr) {
  // Only a range that starts with 0 matches. Capture 1 keeps the whole bracketed text, including
  // the spaces before ']', so HoleTakesExactlyTheReservedCmsSize can measure its fixed width;
  // Latin-1 keeps every byte of the file as one character.
  static const QRegularExpression re(QStringLiteral("/ByteRange (\\[0 (\\d+) (\\d+) (\\d+) *\\])"));
  const QRegularExpressionMatch m = re.match(QString::fromLatin1(pdf));
  // Without a match the fields stay -1 and *text is left as it was.
  if (!m.hasMatch()) return {};
  if (text) *text = m.captured(1).toLatin1();
  return {m.captured(2).toLongLong(), m.captured(3).toLongLong(), m.captured(4).toLongLong()};
}

// The CMS written into the hole, cut to its DER length.
QByteArray EmbeddedCms(const QByteArray &pdf, const TByteRange &range) {
  // Skips the '<' at A and leaves out both brackets (B - A - 2 hex digits), so the decoded bytes
  // are the reserved room: the CMS followed by its zero padding.
  const QByteArray all = QByteArray::fromHex(pdf.mid(range.A + 1, range.B - range.A - 2));
  int tag = 0;
  qsizetype start = 0, length = 0;
  // The DER header gives the header length (start) and the content length; their sum cuts the
  // padding off. An unreadable header yields an empty CMS, which makes the openssl check in
  // SignAndCheck fail.
  if (!ReadDerHeader(all, 0, tag, start, length)) return {};
  return all.left(start + length);
}

// Numbers of the objects the update appended, in the order written.
QList<int> AppendedObjects(const QByteArray &pdf, qsizetype sourceSize) {
  // An object header "N 0 obj" at the start of the text or after a newline; only objects of
  // generation 0 are counted.
  static const QRegularExpression re(QStringLiteral("(?:^|\\n)(\\d+) 0 obj\\n"));
  QList<int> nums;
  // Only the bytes after the source's length are searched, so objects of the original file never
  // count, and matches come out in file order.
  auto it = re.globalMatch(QString::fromLatin1(pdf.mid(sourceSize)));
  while (it.hasNext()) nums << it.next().captured(1).toInt();
  return nums;
}

// A signer that returns a CMS of a fixed size and keeps the ranges it saw.
struct TFakeSigner {
  // Number of 0xAB bytes returned as the CMS; tests set it to probe the hole's padding and its
  // upper limit.
  qsizetype Size = 100;
  QByteArray Range1, Range2;
  // The returned signer captures this, so the TFakeSigner must outlive every call; in FakeSigned
  // and the tests it is a local that stays alive until BuildSignedPdf returns.
  TCmsSigner Signer() {
    return [this](const QByteArray &r1, const QByteArray &r2) {
      // The ranges point into the file being built: keep copies.
      Range1 = QByteArray(r1.constData(), r1.size());
      Range2 = QByteArray(r2.constData(), r2.size());
      // A constant byte makes the expected hex in the hole easy to build: each byte becomes "AB".
      return QByteArray(Size, '\xAB');
    };
  }
};

// Signs with the fake CMS, so the result has the update's full structure but no signature any
// verifier would accept; it suits only tests of layout and of the dictionaries written.
QByteArray FakeSigned(const QByteArray &source, const TSignOptions &options) {
  TFakeSigner signer;
  return BuildSignedPdf(ParsePdfData(source), options, signer.Signer());
}

// A visible widget on the page of that index with that rectangle; Invisible leaves PageIndex and
// Rect at their defaults, which the first test shows as /Rect [0 0 0 0] on the first page.
TSignOptions Visible(int page, TRectF rect) {
  TSignOptions o;
  o.PageIndex = page;
  o.Rect = rect;
  o.SignerName = kCzechName;
  return o;
}

TSignOptions Invisible() {
  TSignOptions o;
  o.SignerName = kCzechName;
  return o;
}

// Renders only the first page; SignAndCheck compares the images of source and target, so an update
// that changes how that page looks fails there.
QImage Render(const QString &path) {
  TPdfDocument doc(path, QString());
  QImage image;
  doc.RenderPage(0, image, 150, 200, 0);
  return image;
}

// What the engine reads of the document's signatures.
struct TEngineSignatures {
  int Count = 0;
  unsigned DocMdp = 0;  // permission of the first signature's DocMDP transform, 0 = none
  // The engine's view of the first signature's byte range, compared as four numbers with what
  // ReadByteRange finds in the text.
  std::vector<int> ByteRange;
};

// The binding leaves the DocMDP query out; it is looked up in the library
// the binding has already loaded. 99 when it cannot be asked.
unsigned DocMdpPermission(FPDF_SIGNATURE signature) {
  using TQuery = unsigned (*)(FPDF_SIGNATURE);
  // RTLD_NOLOAD returns a handle only for a library already in the process, so nothing new is
  // loaded; the first candidate that is loaded decides, and if it lacks the symbol the answer is
  // 99.
  for (const QString &candidate : EngineCandidates(ProgramFolder())) {
    void *library = dlopen(QFile::encodeName(candidate).constData(), RTLD_NOW | RTLD_NOLOAD);
    if (!library) continue;
    const auto query = reinterpret_cast<TQuery>(dlsym(library, "FPDFSignatureObj_GetDocMDPPermission"));
    const unsigned permission = query ? query(signature) : 99;
    // Drops only the reference this dlopen added; the binding still holds the library.
    dlclose(library);
    return permission;
  }
  return 99;
}

TEngineSignatures EngineSignatures(const QString &path) {
  TPdfDocument doc(path, QString());
  // Every engine call below runs under the engine lock, held until the function returns.
  TEngineLock lock;
  TEngineSignatures out;
  out.Count = Engine().FPDF_GetSignatureCount(doc.Handle());
  // With no signature, DocMdp stays 0 and ByteRange stays empty.
  if (out.Count < 1) return out;
  FPDF_SIGNATURE first = Engine().FPDF_GetSignatureObject(doc.Handle(), 0);
  out.DocMdp = DocMdpPermission(first);
  // The first call, with no buffer, returns how many numbers the byte range holds (4 for one
  // hole); the second fills the vector of that size.
  out.ByteRange.resize(Engine().FPDFSignatureObj_GetByteRange(first, nullptr, 0));
  Engine().FPDFSignatureObj_GetByteRange(first, out.ByteRange.data(), (unsigned long)(out.ByteRange.size()));
  return out;
}

// Each test gets its own temporary folder and a signer certificate issued by FRoot. The root is
// written to FDir/root.pem as the CA file for openssl and to the CA store folder; the signer's
// PKCS#12 goes into the store without a password.
class TPdfSignTest : public TSigningTest {
protected:
  void SetUp() override {
    TSigningTest::SetUp();
    FDir = NewTempDir(QStringLiteral("pdfsign"));
    WritePem(FDir + "/root.pem", {FRoot.Cert.get()});
    WritePem(CaStoreFolder() + "/root.pem", {FRoot.Cert.get()});
    TCertSpec spec;
    spec.CommonName = kCzechName;
    spec.Issuer = &FRoot;
    const TIssued signer = MakeCert(spec);
    // FCert pairs the certificate with its store entry; SignPdfFile signs through this handle.
    FCert = TCertHandle(signer.Cert.get(), AddToStore("signer.p12", signer, Unprotected()));
  }

  // The document rewritten the way the signing flow hands it over.
  QString Normalised(const QByteArray &pdf) {
    const QString raw = WriteTempPdf(pdf);
    // qpdf rewrites the file without object streams, so every object of the source stands in the
    // text as its own "N 0 obj".
    return QpdfRewrite(raw, {QStringLiteral("--object-streams=disable")});
  }

  // Signs source into a new file and checks everything outside readers
  // must agree on; returns the signed bytes.
  QByteArray SignAndCheck(const QString &source, const TSignOptions &options) {
    // Each call counts up, so every signed file keeps its own name and earlier results stay on
    // disk.
    const QString target = FDir + QStringLiteral("/podepsano-%1.pdf").arg(++FCount);
    SignPdfFile(source, target, FCert, options);
    const QByteArray before = ReadAll(source), after = ReadAll(target);
    // The signed file must begin with the source unchanged; when the source does not end in a
    // newline, one added '\n' is allowed before the update.
    EXPECT_TRUE(after.startsWith(before.endsWith('\n') ? before : before + '\n')) << "the original bytes moved";
    EXPECT_EQ(QpdfCheckProblems(target), QString());

    const TByteRange range = ReadByteRange(after);
    // A + (B - A) + Tail is B + Tail, so the second range must end exactly at the end of the file.
    EXPECT_EQ(range.A + (range.B - range.A) + range.Tail, after.size()) << "the ranges do not cover the file";
    // The hole has two hex digits per reserved CMS byte plus its two brackets, whatever size the
    // real CMS has.
    EXPECT_EQ(range.B - range.A, 2 * kSignatureCmsRoom + 2);
    EXPECT_EQ(after.mid(range.A, 1), "<");
    EXPECT_EQ(after.mid(range.B - 1, 1), ">");

    const TRunResult pdfsig = RunProgram(QStringLiteral("pdfsig"), {target});
    EXPECT_TRUE(pdfsig.Output.contains("Signature Validation: Signature is Valid.")) << pdfsig.Output.constData();
    EXPECT_TRUE(pdfsig.Output.contains("Total document signed")) << pdfsig.Output.constData();
    EXPECT_TRUE(pdfsig.Output.contains("Signer Certificate Common Name: " + kCzechName.toUtf8()));

    // openssl gets the CMS cut at its DER length and the content as every byte outside the hole; a
    // zero exit code means the detached signature verifies over exactly these bytes up to the test
    // root.
    WriteAll(FDir + "/cms.der", EmbeddedCms(after, range));
    WriteAll(FDir + "/content.bin", after.left(range.A) + after.mid(range.B));
    const TRunResult cms = RunProgram(
        QStringLiteral("openssl"), {"cms", "-verify", "-binary", "-inform", "DER", "-in", FDir + "/cms.der", "-content",
                                    FDir + "/content.bin", "-CAfile", FDir + "/root.pem", "-out", FDir + "/out.bin"});
    EXPECT_EQ(cms.ExitCode, 0) << cms.Output.constData();

    const TEngineSignatures engine = EngineSignatures(target);
    EXPECT_EQ(engine.Count, 1);
    // DocMDP permission 1 is expected only when LockDocument was set; 0 means the engine found no
    // DocMDP transform.
    EXPECT_EQ(engine.DocMdp, options.LockDocument ? 1u : 0u);
    EXPECT_EQ(engine.ByteRange, (std::vector<int>{0, int(range.A), int(range.B), int(range.Tail)}));
    EXPECT_EQ(Render(target), Render(source)) << "the signed page looks different";
    return after;
  }

  // Made when the fixture is constructed, so SetUp can already write it to disk.
  TIssued FRoot = MakeCa(QStringLiteral("Korenova CA"));
  TCertHandle FCert;
  QString FDir;
  int FCount = 0;
};

}  // namespace

TEST_F(TPdfSignTest, SignsNormalisedFileVisiblyInvisiblyStampedAndLocked) {
  // The TSA chains to the same root; the server grants a time stamp for whatever request body
  // arrives, and its request count shows whether a stamp was asked for.
  const TIssued tsa = MakeTsa(FRoot, QStringLiteral("Testovaci TSA"));
  TTestServer server([&](const THttpRequest &r) { return THttpReply{200, GrantResponse(tsa, r.Body)}; });

  struct TCase {
    bool Visible, Stamped, Locked;
  };
  // Four cases, chosen so that each of visible, stamped and locked is tried both on and off.
  const TCase cases[] = {{false, false, false}, {true, false, true}, {true, true, false}, {false, true, true}};
  const QString source = Normalised(MakeSimplePdf(2, 300, 400));
  const TPdfFile parsed = ReadPdfFile(source);
  // The page objects are found through trailer /Root and catalogue /Pages, so the test can name
  // which page object the update rewrites.
  const int catalogNum = RefNumber(DictValue(parsed.Trailer, "/Root"));
  const int pagesNum = RefNumber(DictValue(ReadObject(parsed, catalogNum), "/Pages"));
  const std::vector<int> pages = CollectPageObjects(parsed, pagesNum, 2);
  ASSERT_EQ(pages.size(), 2u);
  // The next free object number: the update writes the widget as n, the signature dictionary as n
  // + 1 and, for a visible signature, the appearance as n + 2.
  const int n = int(parsed.Offsets.size());

  for (const TCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "visible " << c.Visible << " stamped " << c.Stamped << " locked " << c.Locked);
    // Page index 1 is the second page; the corner 120.5 checks that a fractional coordinate is
    // written as is.
    TSignOptions options = c.Visible ? Visible(1, {20, 30, 120.5f, 80}) : Invisible();
    options.LockDocument = c.Locked;
    if (c.Stamped) options.TsaUrl = server.Url();
    const size_t requestsBefore = server.Requests().size();
    const QByteArray pdf = SignAndCheck(source, options);
    // Exactly one request per stamped signature, none otherwise.
    EXPECT_EQ(server.Requests().size(), requestsBefore + (c.Stamped ? 1 : 0));
    // The first signer info carries a time-stamp token as an unsigned attribute only in the
    // stamped cases.
    const korvane::ssl::TCms cms = korvane::ssl::CmsFromDer(EmbeddedCms(pdf, ReadByteRange(pdf)));
    ASSERT_TRUE(cms);
    CMS_SignerInfo *signer = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms.get()), 0);
    EXPECT_EQ(CMS_unsigned_get_attr_by_NID(signer, NID_id_smime_aa_timeStampToken, -1) >= 0, c.Stamped);

    // Follow reads earlier updates too, so ReadObject returns the newest copy of each object.
    const TPdfFile out = ParsePdfData(pdf, TEarlierUpdates::Follow);
    const QByteArray widget = ReadObject(out, n);
    EXPECT_TRUE(widget.contains(" /F 132 ")) << widget.constData();
    EXPECT_TRUE(widget.contains("/V " + QByteArray::number(n + 1) + " 0 R >>")) << widget.constData();
    if (c.Visible) {
      EXPECT_TRUE(widget.contains("/P " + QByteArray::number(pages[1]) + " 0 R /Rect [20 30 120.5 80] /AP << /N " +
                                  QByteArray::number(n + 2) + " 0 R >> "))
          << widget.constData();
      // Visible: widget, signature, appearance, then the second page with its new /Annots and the
      // catalogue with /AcroForm.
      EXPECT_EQ(AppendedObjects(pdf, parsed.Data.size()),
                (QList<int>{n, n + 1, n + 2, pages[1], catalogNum}));
    } else {
      // An invisible widget has a zero rectangle and no appearance stream.
      EXPECT_TRUE(widget.contains("/Rect [0 0 0 0] ")) << widget.constData();
      EXPECT_FALSE(widget.contains("/AP"));
      EXPECT_EQ(AppendedObjects(pdf, parsed.Data.size()), (QList<int>{n, n + 1, pages[0], catalogNum}))
          << "the widget belongs on the first page";
    }

    const QByteArray catalog = ReadObject(out, catalogNum);
    const QByteArray signature = ReadObject(out, n + 1);
    // The source has no form, so a new /AcroForm is written inline in the catalogue with the
    // widget as its only field.
    EXPECT_EQ(DictValue(catalog, "/AcroForm"), "<< /Fields [ " + QByteArray::number(n) + " 0 R ] /SigFlags 3 >>");
    // DictValue gives an empty text when the key is absent, so an unlocked signature must leave
    // /Perms out entirely.
    EXPECT_EQ(DictValue(catalog, "/Perms"), c.Locked ? "<< /DocMDP " + QByteArray::number(n + 1) + " 0 R >>" : "");
    EXPECT_EQ(signature.contains("/TransformMethod /DocMDP /TransformParams << /Type /TransformParams /P 1 /V /1.2 >>"),
              c.Locked);
    EXPECT_EQ(DictValue(signature, "/Name"), PdfTextString(kCzechName));
  }
}

TEST_F(TPdfSignTest, PageAndFormObjectsAreExtendedWhereTheyLive) {
  // Left open without ">>", so each case can append /Annots or nothing and close the dictionary
  // itself.
  const QByteArray page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300]";
  struct TCase {
    const char *Name;
    QList<QByteArray> Objects;
    // Listed in full, but only the entries from the fourth on are compared; the first three are
    // always n, n + 1 and n + 2.
    QList<int> Appended;         // after the widget 5/6 or 6/7 and its appearance
    QByteArray Annots;           // the page's /Annots afterwards (an object text when indirect)
    int AnnotsObject;            // 0: inline in the page
    QByteArray AcroForm;         // the catalogue's /AcroForm afterwards
    QByteArray Fields;           // the form's /Fields afterwards (an object text when indirect)
    // Number of the object holding /Fields, or 0 when /Fields is written in the form dictionary.
    int FieldsObject;
    // Number of the form object, or 0 when /AcroForm is written inline in the catalogue.
    int FormObject;
  };
  // Each case places /Annots, /AcroForm or /Fields either inline or in an object of its own; the
  // update must rewrite the object where the value lives (the array 4, the fields array 5, the
  // form 4) rather than move it, and keep the keys already there.
  const TCase cases[] = {
      {"indirect /Annots, no form",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", page + " /Annots 4 0 R >>",
        "[5 0 R]", "<< /Type /Annot /Subtype /Link /Rect [10 10 50 50] /Border [0 0 0] >>"},
       {6, 7, 8, 4, 1}, "[5 0 R 6 0 R ]", 4, "<< /Fields [ 6 0 R ] /SigFlags 3 >>", "[ 6 0 R ]", 0, 0},
      {"inline form with a text field",
       {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /DA (/Helv 0 Tf 0 g) /SigFlags 1 >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", page + " /Annots [4 0 R] >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (jmeno) /Rect [10 250 100 270] /P 3 0 R >>"},
       {5, 6, 7, 3, 1}, "[4 0 R 5 0 R ]", 0,
       "<< /Fields [4 0 R 5 0 R ] /DA (/Helv 0 Tf 0 g) /SigFlags 3 >>", "[4 0 R 5 0 R ]", 0, 0},
      {"inline form without /Fields",
       {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /DA (/Helv 0 Tf 0 g) >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", page + " >>"},
       {4, 5, 6, 3, 1}, "[ 4 0 R ]", 0, "<< /DA (/Helv 0 Tf 0 g) /Fields [ 4 0 R ] /SigFlags 3 >>", "[ 4 0 R ]", 0, 0},
      {"indirect form with indirect /Fields",
       {"<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        page + " >>", "<< /Fields 5 0 R >>", "[]"},
       {6, 7, 8, 3, 5, 4, 1}, "[ 6 0 R ]", 0, "4 0 R", "[ 6 0 R ]", 5, 4},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QByteArray sourceBytes = BuildClassicPdf(c.Objects);
    const QString source = WriteTempPdf(sourceBytes);
    // BuildClassicPdf numbers objects from 1, so the widget takes the number one past the last
    // given object.
    const int n = int(c.Objects.size()) + 1;
    const QByteArray pdf = SignAndCheck(source, Visible(0, {20, 20, 120, 60}));
    // The widget, signature and appearance come first, then the objects the case expects
    // rewritten, in that order.
    EXPECT_EQ(AppendedObjects(pdf, sourceBytes.size()), (QList<int>{n, n + 1, n + 2}) + c.Appended.mid(3));

    const TPdfFile out = ParsePdfData(pdf, TEarlierUpdates::Follow);
    const QByteArray annots = DictValue(ReadObject(out, 3), "/Annots");
    // When /Annots is indirect, the array object is compared; otherwise the page's own value.
    EXPECT_EQ(c.AnnotsObject ? ReadObject(out, c.AnnotsObject) : annots, c.Annots);
    const QByteArray catalog = ReadObject(out, 1);
    // simplified() collapses runs of whitespace, so an inline form compares as one line; an
    // indirect form stays the reference "4 0 R".
    EXPECT_EQ(DictValue(catalog, "/AcroForm").simplified(), c.AcroForm);
    const QByteArray form = c.FormObject ? ReadObject(out, c.FormObject) : DictValue(catalog, "/AcroForm");
    // SigFlags ends as 3 wherever the form lives, replacing an earlier value such as the 1 in the
    // second case.
    EXPECT_EQ(DictValue(form, "/SigFlags"), "3");
    EXPECT_EQ(c.FieldsObject ? ReadObject(out, c.FieldsObject) : DictValue(form, "/Fields"), c.Fields);
  }
}

TEST(PdfSignUpdate, RectangleIsSortedAndWrittenWithTwoDecimals) {
  struct TCase {
    TRectF Rect;
    const char *WidgetRect, *BBox;
  };
  // The second case gives the corners swapped and gets the same sorted rectangle. In the third,
  // 72.456 rounds to 72.46 and 100.004 to 100, and the box is 300.1 - 72.46 = 227.64 wide and
  // 200.75 - 100 = 100.75 high, with trailing zeros dropped.
  const TCase cases[] = {
      {{10, 20, 110, 70}, "[10 20 110 70]", "[0 0 100 50]"},
      {{110, 70, 10, 20}, "[10 20 110 70]", "[0 0 100 50]"},
      {{300.1f, 100.004f, 72.456f, 200.75f}, "[72.46 100 300.1 200.75]", "[0 0 227.64 100.75]"},
      {{0, 0, 1, 1}, "[0 0 1 1]", "[0 0 1 1]"},
  };
  const QByteArray source = MakeSimplePdf(1);
  // The next free object number, so the widget is n and its appearance n + 2.
  const int n = int(ParsePdfData(source).Offsets.size());
  for (const TCase &c : cases) {
    const TPdfFile out = ParsePdfData(FakeSigned(source, Visible(0, c.Rect)), TEarlierUpdates::Follow);
    EXPECT_EQ(DictValue(ReadObject(out, n), "/Rect"), c.WidgetRect);
    const QByteArray appearance = ReadObject(out, n + 2);
    EXPECT_EQ(DictValue(appearance, "/BBox"), c.BBox);
    EXPECT_TRUE(appearance.startsWith("<< /Type /XObject /Subtype /Form /FormType 1 /BBox")) << appearance.constData();
  }
}

TEST(PdfSignUpdate, HoleTakesExactlyTheReservedCmsSize) {
  const QByteArray source = MakeSimplePdf(1);
  // A small CMS and one that fills the reserved room exactly.
  for (const qsizetype size : {qsizetype(100), qsizetype(kSignatureCmsRoom)}) {
    TFakeSigner signer;
    signer.Size = size;
    const QByteArray pdf = BuildSignedPdf(ParsePdfData(source), Invisible(), signer.Signer());
    QByteArray rangeText;
    const TByteRange range = ReadByteRange(pdf, &rangeText);
    // The /ByteRange text keeps a width of 36 characters, padded with spaces before ']', whatever
    // the numbers' lengths.
    EXPECT_EQ(rangeText.size(), 36);
    EXPECT_TRUE(rangeText.endsWith("      ]")) << rangeText.constData();
    EXPECT_EQ(range.A + (range.B - range.A) + range.Tail, pdf.size());
    // The signer was called with exactly the bytes outside the hole of the final file, so nothing
    // was changed after signing.
    EXPECT_EQ(signer.Range1, pdf.left(range.A)) << "the first range differs from the written file";
    EXPECT_EQ(signer.Range2, pdf.mid(range.B));
    // The ranges handed to the signer already contain the final /ByteRange text.
    EXPECT_TRUE(signer.Range1.contains("/ByteRange " + rangeText)) << "signed before the byte range was set";
    const QByteArray hole = pdf.mid(range.A, range.B - range.A);
    // Hole = '<' + uppercase hex of the CMS + '0' padding up to 2 * kSignatureCmsRoom digits +
    // '>'; for size 100 that is 200 digits "ABAB..." followed by 2 * (kSignatureCmsRoom - 100)
    // zeros.
    EXPECT_EQ(hole, '<' + QByteArray(size, '\xAB').toHex().toUpper() + QByteArray(2 * (kSignatureCmsRoom - size), '0') + '>');
  }

  // One byte over the room must be refused with EPdfSignError and this message.
  TFakeSigner tooBig;
  tooBig.Size = kSignatureCmsRoom + 1;
  try {
    BuildSignedPdf(ParsePdfData(source), Invisible(), tooBig.Signer());
    FAIL() << "a CMS larger than the hole was accepted";
  } catch (const EPdfSignError &e) {
    EXPECT_EQ(e.Message(),
              QString::fromUtf8("Podpis se do vyhrazeného místa nevešel. Zkuste ho udělat bez časového razítka."));
  }
}

TEST(PdfSignUpdate, SigningTimeIsLocalTimeWithItsOffset) {
  // One second back, so a signing that lands on the next second boundary still passes.
  const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
  const QByteArray pdf = FakeSigned(MakeSimplePdf(1), Invisible());
  // Captures the 14 digits of local date and time, the sign and the hours and minutes of the
  // offset from "/M (D:...+HH'mm')".
  static const QRegularExpression re(QStringLiteral("/M \\(D:(\\d{14})([+-])(\\d\\d)'(\\d\\d)'\\) "));
  const QRegularExpressionMatch m = re.match(QString::fromLatin1(pdf));
  ASSERT_TRUE(m.hasMatch());
  // For example "+01'30'" gives +1 * (1 * 3600 + 30 * 60) = 5400 seconds, which must equal the
  // local offset from UTC.
  const int offset = (m.captured(2) == "-" ? -1 : 1) * (m.captured(3).toInt() * 3600 + m.captured(4).toInt() * 60);
  EXPECT_EQ(offset, before.offsetFromUtc());
  // Read without a zone, so it is compared as local time; the bounds allow two seconds before the
  // start of the test.
  const QDateTime written = QDateTime::fromString(m.captured(1), QStringLiteral("yyyyMMddHHmmss"));
  EXPECT_GE(written, before.addSecs(-1));
  EXPECT_LE(written, QDateTime::currentDateTime());
}

TEST_F(TPdfSignTest, FailuresLeaveAnExistingDestinationAlone) {
  // A TSA that answers every request with HTTP 503.
  TTestServer refusing([](const THttpRequest &) { return THttpReply{503, {}}; });
  const QString good = WriteTempPdf(MakeSimplePdf(2));
  QByteArray noRoot = MakeSimplePdf(1);
  // With /Root renamed to /Info the trailer names no catalogue.
  noRoot.replace("/Root 1 0 R", "/Info 1 0 R");
  const QString encrypted = FDir + QStringLiteral("/zasifrovano.pdf");
  // qpdf encrypts with an empty user password, an owner password and a 256-bit key.
  RunProgram(QStringLiteral("qpdf"), {"--encrypt", "", "vlastnik", "256", "--", good, encrypted});
  TSignOptions stamped = Invisible();
  stamped.TsaUrl = refusing.Url();
  TSignOptions locked = Invisible();
  locked.LockDocument = true;
  struct TCase {
    QString Source;
    TSignOptions Options;
    const char *Error;
  };
  // Rectangles 0.5 wide and 0.8 high are too small; page index 2 does not exist in a two-page
  // file; then a file without startxref, one without a catalogue, a catalogue without a page tree,
  // a refusing TSA, an encrypted file, and a file certified by FakeSigned with LockDocument, where
  // only its DocMDP entry matters.
  const TCase cases[] = {
      {good, Visible(0, {10, 10, 10.5f, 100}), "Místo pro podpis je příliš malé."},
      {good, Visible(0, {10, 50, 100, 49.2f}), "Místo pro podpis je příliš malé."},
      {good, Visible(2, {10, 10, 100, 100}), "Stránka, na kterou patří podpis, neexistuje."},
      {WriteTempPdf("%PDF-1.4\n1 0 obj\n<< >>\nendobj\n"), Invisible(), "Soubor PDF je poškozený (chybí startxref)."},
      {WriteTempPdf(noRoot), Invisible(), "Soubor PDF je poškozený (chybí katalog)."},
      {WriteTempPdf(BuildClassicPdf({"<< /Type /Catalog >>"})), Invisible(), "Soubor PDF je poškozený (strom stránek)."},
      {good, stamped, "Server časových razítek požadavek odmítl (HTTP 503)."},
      {QpdfRewrite(encrypted, {QStringLiteral("--object-streams=disable")}), Invisible(),
       "Dokument je zašifrovaný, podpis do něj program zapsat neumí."},
      {WriteTempPdf(FakeSigned(MakeSimplePdf(1), locked)), Invisible(),
       "Dokument je certifikovaný podpisem, který nedovoluje žádné další změny ani podpisy. Další podpis by ten první "
       "zneplatnil."},
  };
  const QString target = FDir + QStringLiteral("/cil.pdf");
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Error);
    // The destination holds known text before every case, so any write to it shows.
    WriteAll(target, "puvodni obsah");
    try {
      SignPdfFile(c.Source, target, FCert, c.Options);
      ADD_FAILURE() << "signed";
    } catch (const EKorvaneError &e) {
      EXPECT_EQ(e.Message(), QString::fromUtf8(c.Error));
    }
    EXPECT_EQ(ReadAll(target), "puvodni obsah");
    // The folder listing, hidden files included, must show only these four names, so a failed
    // signing leaves no temporary file next to the destination.
    EXPECT_EQ(QDir(FDir).entryList(QDir::Files | QDir::Hidden), QStringList({"cil.pdf", "qpdf-out.pdf", "root.pem", "zasifrovano.pdf"}));
  }
}
