// Signing files that are signed already, and the look of a signature in its
// widget: every signature is appended to the unchanged bytes, so the earlier
// ones (our own and real ones of other signers) stay valid in pdfsig and
// openssl; inputs with cross-reference streams get a stream again; the look
// renders at its place in two renderers, also on a turned page; a document
// certified against every change is refused.

#include "RawPdfFixtures.h"
#include "TestPki.h"
#include "TestSupport.h"

#include "uPdfSign.h"
#include "uPdfSignature.h"
#include "uPdfVerify.h"
#include "uSignDocument.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>

using namespace korvane::test;
using namespace korvane::test::pki;

namespace {

// Used as the leaf certificate's common name and as SignerName. It is also matched against
// info.Signer.Subject to pick out this program's own signatures.
const QString kSigner = QString::fromUtf8("Jana Dvořáková");

// The text of each signature's block in pdfsig's report, in order.
QStringList PdfsigBlocks(const QString &path) {
  const TRunResult run = RunProgram(QStringLiteral("pdfsig"), {path});
  // pdfsig prints a header before "Signature #1". Splitting on "Signature #" therefore yields a
  // leading part that is not a signature, which is dropped; a file with no signatures gives an
  // empty list.
  QStringList blocks = QString::fromUtf8(run.Output).split(QStringLiteral("Signature #"));
  blocks.removeFirst();
  return blocks;
}

QString ValidationLine(const QString &block) {
  // Captures the rest of the line after "Signature Validation: ". A block without that line yields
  // an empty string.
  static const QRegularExpression re(QStringLiteral("Signature Validation: ([^\\n]*)"));
  return re.match(block).captured(1);
}

// The last /ByteRange of the file: the newest signature's.
QList<qint64> LastByteRange(const QByteArray &pdf) {
  // Matches only byte ranges that start at 0. Every match overwrites the result, so the last one
  // in the file wins. For example, "/ByteRange [0 1000 9000 500]" gives {1000, 9000, 500}, and a
  // file without a match gives an empty list.
  static const QRegularExpression re(QStringLiteral("/ByteRange \\[0 (\\d+) (\\d+) (\\d+) *\\]"));
  QList<qint64> range;
  for (auto it = re.globalMatch(QString::fromLatin1(pdf)); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    range = {m.captured(1).toLongLong(), m.captured(2).toLongLong(), m.captured(3).toLongLong()};
  }
  return range;
}

QImage Rendered(const QString &tool, const QString &pdf, const QString &dir) {
  const QString png = dir + QStringLiteral("/%1.png").arg(tool);
  // The old PNG is removed first, so a failed render yields a null image instead of an earlier
  // one; the size assertion then catches it.
  QFile::remove(png);
  // At 72 dpi one point is one pixel, so a 400 x 600 page renders at 400 x 600. pdftoppm with
  // -singlefile appends ".png" to the prefix dir/pdftoppm, giving the same path as png; mutool
  // draw renders page 1 straight to png.
  if (tool == QLatin1String("pdftoppm"))
    RunProgram(tool, {"-png", "-r", "72", "-singlefile", pdf, dir + QStringLiteral("/pdftoppm")});
  else
    RunProgram(tool, {"draw", "-q", "-r", "72", "-o", png, pdf, "1"});
  return QImage(png).convertToFormat(QImage::Format_RGB32);
}

// The smallest rectangle holding every pixel that is clearly not white.
QRect InkBox(const QImage &image) {
  // One-pixel rectangles are united into the box. A completely white image leaves it null, and
  // InkBox(...).isEmpty() reports that.
  QRect box;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) < 200) box |= QRect(x, y, 1, 1);
  return box;
}

// The share of pixels whose grey values differ by more than a little.
double DifferentShare(const QImage &a, const QImage &b) {
  // Images of different sizes count as wholly different. Otherwise a pixel counts when its grey
  // levels differ by more than 60 out of 255.
  if (a.size() != b.size()) return 1;
  qint64 different = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 60) ++different;
  return double(different) / (double(a.width()) * a.height());
}

// One page with nothing on it; turned pages have their media box the other
// way round, so both are shown 400 x 600.
QByteArray EmptyPage(bool turned) {
  // The file holds three objects: catalogue, page tree and one page. The turned page has a 600 x
  // 400 media box with /Rotate 90, so it is displayed 400 wide and 600 tall like the upright one.
  return BuildClassicPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                          turned ? "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 400] /Rotate 90 >>"
                                 : "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 600] >>"});
}

class CountersignTest : public TSigningTest {
protected:
  // The leaf is issued to kSigner under FRoot and stored unprotected. FCert is then used for every
  // signature in these tests.
  void SetUp() override {
    TSigningTest::SetUp();
    FDir = NewTempDir(QStringLiteral("countersign"));
    WritePem(FDir + "/root.pem", {FRoot.Cert.get()});
    TCertSpec spec;
    spec.CommonName = kSigner;
    spec.Issuer = &FRoot;
    const TIssued signer = MakeCert(spec);
    FCert = TCertHandle(signer.Cert.get(), AddToStore("signer.p12", signer, Unprotected()));
  }

  TSignRequest Request(const QString &file, bool visible) {
    TSignRequest request;
    // A look is placed only for visible requests, at page 0 bottom right. With AvoidEarlier set, a
    // later look at the same place must not overlap the earlier one; the position test checks
    // this.
    if (visible) request.Placements = PlacementsAt(file, {0}, spBottomRight);
    request.AvoidEarlier = true;
    request.SignerName = kSigner;
    request.Time = QDateTime::currentDateTime();
    return request;
  }

  // Signs source into a new file and checks that the source's bytes lead
  // the result, that the earlier signatures read as before and that the new
  // one is valid over the whole file. Returns the new file.
  QString SignAgain(const QString &source, const TSignRequest &request, const QString &fieldName) {
    // The counter gives each call its own target file. The pdfsig report of the source is taken
    // before signing, for comparison afterwards.
    const QString target = FDir + QStringLiteral("/podepsano-%1.pdf").arg(++FCount);
    const QStringList before = PdfsigBlocks(source);
    SignDocument(source, target, FCert, request);
    const QByteArray in = ReadAll(source), out = ReadAll(target);
    // The new signature must be an incremental update, which means every byte of the source is a
    // prefix of the output.
    EXPECT_TRUE(out.startsWith(in)) << "the bytes of the source changed";

    const QStringList after = PdfsigBlocks(target);
    EXPECT_EQ(after.size(), before.size() + 1);
    // The loop is bounded by both lists, so a missing block gives a failed count check above
    // instead of an out-of-range access.
    for (qsizetype i = 0; i < before.size() && i < after.size(); ++i)
      EXPECT_EQ(ValidationLine(after[i]), ValidationLine(before[i])) << "earlier signature " << i + 1;
    // value() returns an empty string for index -1 when pdfsig found nothing. The checks then fail
    // rather than crash.
    const QString newest = after.value(after.size() - 1);
    EXPECT_EQ(ValidationLine(newest), QStringLiteral("Signature is Valid.")) << newest.toStdString();
    EXPECT_TRUE(newest.contains(QStringLiteral("Total document signed"))) << newest.toStdString();
    EXPECT_TRUE(newest.contains(QStringLiteral("Signature Field Name: ") + fieldName)) << newest.toStdString();

    const QList<qint64> range = LastByteRange(out);
    EXPECT_EQ(range.size(), 3);
    if (range.size() == 3) {
      // The second range must end exactly at the end of the file. For example, with {1000, 9000,
      // 500}, the file must be 9500 bytes long.
      EXPECT_EQ(range[1] + range[2], out.size());
      // The gap between the two ranges is "<hex>". Skipping '<' at range[0] and '>' at range[1] -
      // 1 leaves range[1] - range[0] - 2 hex digits. With 1000 and 9000 that is 7998 digits,
      // starting at offset 1001.
      const QByteArray hex = out.mid(range[0] + 1, range[1] - range[0] - 2);
      int tag = 0;
      qsizetype start = 0, length = 0;
      // The decoded contents can run past the DER object. ReadDerHeader gives the tag, the header
      // length and the body length, and only start + length bytes are passed to openssl.
      const QByteArray all = QByteArray::fromHex(hex);
      EXPECT_TRUE(ReadDerHeader(all, 0, tag, start, length));
      WriteAll(FDir + "/cms.der", all.left(start + length));
      // The content is the bytes before the gap plus the bytes from range[1] on, the same two
      // ranges the signature covers.
      WriteAll(FDir + "/content.bin", out.left(range[0]) + out.mid(range[1]));
      const TRunResult cms = RunProgram(QStringLiteral("openssl"),
                                        {"cms", "-verify", "-binary", "-inform", "DER", "-in", FDir + "/cms.der",
                                         "-content", FDir + "/content.bin", "-CAfile", FDir + "/root.pem", "-out",
                                         FDir + "/out.bin"});
      EXPECT_EQ(cms.ExitCode, 0) << cms.Output.constData();
    }
    return target;
  }

  TIssued FRoot = MakeCa(QStringLiteral("Korenova CA"));
  TCertHandle FCert;
  QString FDir;
  // Counts the files SignAgain writes, so their names stay distinct within a test.
  int FCount = 0;
};

}  // namespace

TEST_F(CountersignTest, SignsAndSignsAgainEveryKindOfFileKeepingEarlierSignaturesValid) {
  const QString simple = WriteTempPdf(MakeSimplePdf(2, 300, 400));
  // Rewrites the simple PDF with qpdf using one option and copies the result under the given name
  // in FDir. The cross-reference layout then depends only on that option.
  const auto rewritten = [&](const QString &option, const QString &name) {
    const QString copy = FDir + u'/' + name;
    QFile::copy(QpdfRewrite(simple, {option}), copy);
    return copy;
  };
  struct TCase {
    const char *Name;
    QString Source;
    bool XrefStream;  // the source ends in a cross-reference stream
  };
  const TCase cases[] = {
      {"classic table", rewritten(QStringLiteral("--object-streams=disable"), QStringLiteral("tabulka.pdf")), false},
      {"object and cross-reference streams",
       rewritten(QStringLiteral("--object-streams=generate"), QStringLiteral("proudy.pdf")), true},
      {"real file signed by another signer", Fixture(QStringLiteral("signed-pdfs/doc-firmado-T.pdf")), false},
      {"real file with a document time stamp", Fixture(QStringLiteral("signed-pdfs/Signature-P-SK-6.pdf")), false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(QFile::exists(c.Source));
    const int earlier = int(PdfsigBlocks(c.Source).size());
    // Each source is signed once with a visible look and then again without one. SignAgain checks
    // the bytes and verdicts at both steps.
    const QString once = SignAgain(c.Source, Request(c.Source, true), QStringLiteral("Podpis1"));
    const QString twice = SignAgain(once, Request(once, false), QStringLiteral("Podpis2"));
    const QByteArray signedTwice = ReadAll(twice);
    // These are the bytes only the second update added. They must use a cross-reference stream
    // exactly when the source ends in one, and a classic trailer otherwise.
    const QByteArray tail = signedTwice.mid(ReadAll(once).size());
    EXPECT_EQ(tail.contains("/Type /XRef"), c.XrefStream) << "the update's cross-reference section";
    EXPECT_EQ(tail.contains("\ntrailer\n"), !c.XrefStream);
    // The qpdf check runs only on sources that had no signatures before.
    if (earlier == 0) {
      EXPECT_EQ(QpdfCheckProblems(twice), QString());
    }

    // The program's own verification agrees: every signature of ours holds.
    TPdfSigInfos infos = VerifyPdfSignatures(twice);
    int ours = 0;
    for (const TPdfSigInfo &info : infos) {
      // Signatures of other signers in the fixtures are skipped. Exactly two must carry kSigner,
      // and both must be valid by the program's own verifier.
      if (info.Signer.Subject != kSigner) continue;
      ++ours;
      EXPECT_EQ(info.State, sigValid) << info.Signer.Subject.toStdString();
    }
    FreeSigInfos(infos);
    EXPECT_EQ(ours, 2);
  }
}

TEST_F(CountersignTest, TheLookRendersInItsBoxAlsoOnATurnedPage) {
  const QString upright = WriteTempPdf(EmptyPage(false), QStringLiteral("rovna.pdf"));
  const QString turned = WriteTempPdf(EmptyPage(true), QStringLiteral("otocena.pdf"));
  // The box as shown on both pages: bottom right, 0.4 of the width wide.
  const TRectF shown = SignatureRect(TSizeF{400, 600}, spBottomRight);
  const QRect expected(int(shown.Left), int(600 - shown.Bottom), int(shown.Right - shown.Left),
                       int(shown.Bottom - shown.Top));
  QImage reference[2];
  for (const QString &tool : {QStringLiteral("pdftoppm"), QStringLiteral("mutool")}) {
    for (int i = 0; i < 2; ++i) {
      const QString source = i == 0 ? upright : turned;
      SCOPED_TRACE(tool.toStdString() + (i == 0 ? " upright" : " turned"));
      const QString target = FDir + QStringLiteral("/vzhled-%1.pdf").arg(i);
      SignDocument(source, target, FCert, Request(source, true));
      const QImage image = Rendered(tool, target, FDir);
      ASSERT_EQ(image.size(), QSize(400, 600));
      const QRect ink = InkBox(image);
      EXPECT_FALSE(ink.isEmpty()) << "nothing drawn";
      // The ink must lie inside the box with a 2-pixel margin. It must also span more than half
      // the box's width, so a look drawn at the wrong scale fails.
      EXPECT_TRUE(expected.adjusted(-2, -2, 2, 2).contains(ink))
          << "ink at " << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height();
      EXPECT_GT(ink.width(), expected.width() / 2) << "the name and date lines span the box";
      // The upright render is kept in slot 0 and the turned one in slot 1. After both, they may
      // differ in at most 0.2% of pixels, so the look on the turned page appears the same as on
      // the upright one. The slots are overwritten for each renderer.
      reference[i] = image;
    }
    EXPECT_LT(DifferentShare(reference[0], reference[1]), 0.002) << "the turned page shows another look";
  }
}

TEST_F(CountersignTest, TheLookShowsTheSigningTimeAndTheTimeStampIsAskedForOnce) {
  TTestServer refusing([](const THttpRequest &) { return THttpReply{503, {}}; });
  const QString source = WriteTempPdf(EmptyPage(false));
  TSignRequest request = Request(source, true);
  // A fixed time lets both the /M entry and the rendered text be matched exactly.
  request.Time = QDateTime(QDate(2026, 3, 4), QTime(17, 6, 53));
  request.TsaUrl = refusing.Url();
  const QString target = FDir + QStringLiteral("/bez-razitka.pdf");
  int asked = 0;
  // The callback is called when the time stamp fails. Returning true goes on without a stamp. It
  // must be called once, and the refusing server must see one request, so there is no retry.
  SignDocument(source, target, FCert, request, [&](const ETsaError &) { return ++asked > 0; });
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(refusing.Requests().size(), 1u);
  const QByteArray pdf = ReadAll(target);
  // /M holds request.Time as a PDF date string with seconds. Only the prefix is matched, so any
  // time-zone suffix is left open.
  EXPECT_TRUE(pdf.contains("/M (D:20260304170653")) << "the signing time is not the time given";
  // The look is built on its own at 160 x 53 and its text extracted, to check that the time is
  // shown with its seconds.
  const QByteArray look = SignatureLookPdf(160, 53, kSigner, request.Time);
  const QString lookFile = WriteTempPdf(look, QStringLiteral("look.pdf"));
  const TRunResult text = RunProgram(QStringLiteral("pdftotext"), {lookFile, "-"});
  EXPECT_TRUE(text.Output.contains("17:06:53")) << text.Output.constData();
  EXPECT_EQ(ValidationLine(PdfsigBlocks(target).value(0)), QStringLiteral("Signature is Valid."));

  // Declined: the error goes on and nothing is written.
  const QString declined = FDir + QStringLiteral("/odmitnuto.pdf");
  // When the callback returns false, the ETsaError propagates and the target file must not exist.
  EXPECT_THROW(SignDocument(source, declined, FCert, request, [](const ETsaError &) { return false; }), ETsaError);
  EXPECT_FALSE(QFile::exists(declined));
}

TEST_F(CountersignTest, ASecondSignatureAtTheSamePositionMovesOffTheFirst) {
  const QString source = WriteTempPdf(EmptyPage(false));
  const QString once = SignAgain(source, Request(source, true), QStringLiteral("Podpis1"));
  const QString twice = SignAgain(once, Request(once, true), QStringLiteral("Podpis2"));
  const QList<TRectF> rects = SignatureWidgetRects(ReadPdfForUpdate(twice), 0);
  ASSERT_EQ(rects.size(), 2);
  const TRectF a = rects[0], b = rects[1];
  // Two rectangles are apart when one lies wholly left of, right of, above or below the other.
  // Touching edges count as apart.
  const bool apart = a.Right <= b.Left || b.Right <= a.Left || a.Bottom <= b.Top || b.Bottom <= a.Top;
  EXPECT_TRUE(apart) << a.Left << " " << a.Top << " / " << b.Left << " " << b.Top;
  // Moving the second look off the first must not push either one outside the 400 x 600 page.
  for (const TRectF &r : rects) EXPECT_TRUE(r.Left >= 0 && r.Right <= 400 && r.Top >= 0 && r.Bottom <= 600);
}

TEST_F(CountersignTest, CertificationDecidesWhetherAnotherSignatureMayFollow) {
  // A certification without changes (our own lock) refuses the next one.
  const QString source = WriteTempPdf(EmptyPage(false));
  TSignRequest locked = Request(source, false);
  locked.LockDocument = true;
  const QString certified = FDir + QStringLiteral("/certifikovano.pdf");
  SignDocument(source, certified, FCert, locked);
  // A DocMDP P value of 1 permits no changes. Signing again must then throw EPdfSignError and must
  // not create the target.
  EXPECT_EQ(ReadSignedState(ReadPdfForUpdate(certified)).DocMdp, 1);
  const QString refused = FDir + QStringLiteral("/odmitnuto.pdf");
  try {
    SignDocument(certified, refused, FCert, Request(certified, false));
    ADD_FAILURE() << "a document certified against every change was signed again";
  } catch (const EPdfSignError &e) {
    EXPECT_TRUE(e.Message().startsWith(QString::fromUtf8("Dokument je certifikovaný podpisem"))) << e.Message().toStdString();
  }
  EXPECT_FALSE(QFile::exists(refused));

  // A later signature that locks the document does it with a field lock:
  // a document has one certification at most.
  const QString first = SignAgain(source, Request(source, false), QStringLiteral("Podpis1"));
  TSignRequest lockingLater = Request(first, false);
  lockingLater.LockDocument = true;
  const QString second = SignAgain(first, lockingLater, QStringLiteral("Podpis2"));
  const QByteArray tail = ReadAll(second).mid(ReadAll(first).size());
  EXPECT_TRUE(tail.contains("/TransformMethod /FieldMDP")) << tail.left(2000).constData();
  EXPECT_FALSE(tail.contains("/DocMDP"));

  // Certifications that allow forms (P 2) or also annotations (P 3) take
  // further signatures.
  for (const char *permission : {"1", "2", "3"}) {
    SCOPED_TRACE(permission);
    // Builds a catalogue whose /Perms names a /Sig with a DocMDP reference and the given P.
    // ReadSignedState must report that P as DocMdp.
    const QByteArray pdf = BuildClassicPdf(
        {"<< /Type /Catalog /Pages 2 0 R /Perms << /DocMDP 4 0 R >> >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
         QByteArray("<< /Type /Sig /Reference [ << /Type /SigRef /TransformMethod /DocMDP /TransformParams << /P ") +
             permission + " /V /1.2 >> >> ] >>"});
    const TPdfFile file = ParsePdfForUpdate(pdf);
    EXPECT_EQ(ReadSignedState(file).DocMdp, QByteArray(permission).toInt());
    const auto sign = [&] {
      TSignOptions options;
      options.SignerName = kSigner;
      // The signing callback returns ten 'x' bytes instead of a real signature, so only the file
      // structure is tested. P 1 must throw, while P 2 and P 3 must give an update that starts
      // with the original bytes.
      return BuildSignedPdf(file, options, [](const QByteArray &, const QByteArray &) { return QByteArray(10, 'x'); });
    };
    if (QByteArray(permission) == "1")
      EXPECT_THROW(sign(), EPdfSignError);
    else
      EXPECT_TRUE(sign().startsWith(pdf));
  }
}

TEST_F(CountersignTest, TheLookOnSeveralPagesIsOneSignature) {
  const QString source = WriteTempPdf(MakeSimplePdf(3, 300, 400));
  TSignRequest request = Request(source, true);
  // Places the look on pages 0 and 2 at top left. The file must still hold one signature, with one
  // widget on page 0 and no field on page 2.
  request.Placements = PlacementsAt(source, {0, 2}, spTopLeft);
  const QString target = SignAgain(source, request, QStringLiteral("Podpis1"));
  EXPECT_EQ(PdfsigBlocks(target).size(), 1);
  const TPdfFile file = ReadPdfForUpdate(target);
  EXPECT_EQ(SignatureWidgetRects(file, 0).size(), 1);
  EXPECT_EQ(SignatureWidgetRects(file, 2).size(), 0) << "further pages show the look, not another field";
  EXPECT_EQ(QpdfCheckProblems(target), QString());
  // Every page with a place shows the look in its top left corner.
  const QString dir = NewTempDir(QStringLiteral("pages"));
  // Renders one page at 72 dpi and crops the 150 x 80 top-left corner. pdftoppm counts pages from
  // 1, so placement pages 0 and 2 are pages 1 and 3.
  const auto corner = [&](const QString &pdf, int page) {
    RunProgram(QStringLiteral("pdftoppm"), {"-png", "-r", "72", "-f", QString::number(page), "-l",
                                            QString::number(page), "-singlefile", pdf, dir + "/p"});
    return QImage(dir + "/p.png").convertToFormat(QImage::Format_RGB32).copy(0, 0, 150, 80);
  };
  for (const int page : {1, 2, 3})
    EXPECT_EQ(DifferentShare(corner(source, page), corner(target, page)) > 0.01, page != 2) << "page " << page;
}
