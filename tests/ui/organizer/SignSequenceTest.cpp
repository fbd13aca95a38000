// The organizer's certificate signature from the tile to the signed file:
// driven offscreen with a PKCS#12 made in the test and a time-stamp
// authority on 127.0.0.1, judged with pdfsig, openssl cms -verify, qpdf
// --check and pdftoppm; and every way the flow stops without writing.

#include "OrganizerTestSupport.h"
#include "SignTestSupport.h"
#include "TestPki.h"
#include "TestSupport.h"
#include "uFormat.h"
#include "uLang.h"
#include "uOrganizerForm.h"
#include "uPdfSignature.h"
#include "uQpdf.h"
#include "uSignForm.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>

using namespace korvane::test;
using namespace korvane::test::pki;

namespace {

// The CMS in the signature's hole, cut to its DER length, and the signed bytes.
struct TSignedParts {
  // DER of the signature alone, cut to the length its own header states, so the zero padding that
  // fills the rest of the hex hole is not part of it.
  QByteArray Cms;
  // The bytes the ByteRange covers: everything before the hole and everything after it, joined in
  // file order.
  QByteArray Content;
};

// Uses the first ByteRange the expression finds, [0 a b c]. Offset a is the '<' that opens the
// hole and b is the first byte after its '>', so the hex lies at a+1 with length b-a-2. Example:
// a=100, b=110 gives hex at 101..108, which is 8 characters and 4 bytes. Returns empty parts when
// there is no ByteRange or the DER header cannot be read, and the caller asserts on that.
TSignedParts SplitSigned(const QByteArray &pdf) {
  // Static, so it is compiled once. It accepts only ranges starting at 0 and allows spaces before
  // the closing bracket.
  static const QRegularExpression re(QStringLiteral("/ByteRange \\[0 (\\d+) (\\d+) (\\d+) *\\]"));
  // Latin-1 maps every byte to one character, so binary PDF data converts without loss.
  const QRegularExpressionMatch m = re.match(QString::fromLatin1(pdf));
  if (!m.hasMatch()) return {};
  const qsizetype a = m.captured(1).toLongLong(), b = m.captured(2).toLongLong();
  const QByteArray all = QByteArray::fromHex(pdf.mid(a + 1, b - a - 2));
  int tag = 0;
  qsizetype start = 0, length = 0;
  // On success, start is the header's size and length is the content's size. Example: a 4-byte
  // header with 1500 content bytes keeps 1504 bytes.
  if (!ReadDerHeader(all, 0, tag, start, length)) return {};
  return {all.left(start + length), pdf.left(a) + pdf.mid(b)};
}

// False when the bytes do not parse as CMS. Otherwise it looks for a time-stamp token among the
// first signer's unsigned attributes.
bool HasTimestamp(const QByteArray &cms) {
  const korvane::ssl::TCms msg = korvane::ssl::CmsFromDer(cms);
  if (!msg) return false;
  CMS_SignerInfo *signer = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(msg.get()), 0);
  // A lastpos of -1 searches from the first attribute. A found attribute gives an index of 0 or
  // more, a missing one gives a negative value.
  return CMS_unsigned_get_attr_by_NID(signer, NID_id_smime_aa_timeStampToken, -1) >= 0;
}

// A page rendered by poppler at 36 dpi (half a pixel per point).
QImage RenderPage(const QString &pdf, int page) {
  // A fresh folder for each call keeps the before and after renderings from overwriting each
  // other. With -singlefile, pdftoppm writes prefix.png without a page suffix.
  const QString prefix = NewTempDir(QStringLiteral("ppm")) + QStringLiteral("/p");
  // Callers count pages from 0 and pdftoppm counts from 1. Setting -f and -l to the same page
  // renders exactly that one.
  const TRunResult run = RunProgram(QStringLiteral("pdftoppm"), {"-r", "36", "-png", "-singlefile", "-f",
                                                                 QString::number(page + 1), "-l",
                                                                 QString::number(page + 1), pdf, prefix});
  // EXPECT rather than ASSERT. After a failed run the PNG is missing and the returned image is
  // null.
  EXPECT_EQ(run.ExitCode, 0) << run.Output.constData();
  return QImage(prefix + QStringLiteral(".png"));
}

// The box around the pixels that differ between two renderings.
QRect ChangedArea(const QImage &before, const QImage &after) {
  // The loops below compare only the overlap, so a size mismatch is reported here and the
  // comparison still runs.
  EXPECT_EQ(before.size(), after.size());
  // Starts null. OR-ing a null QRect with a pixel yields that pixel, so the union grows into the
  // bounding box of all changed pixels.
  QRect area;
  // Only gray differences above 24 count. Example: 200 against 180 (20) is ignored, 200 against 40
  // (160) marks the pixel.
  for (int y = 0; y < std::min(before.height(), after.height()); ++y)
    for (int x = 0; x < std::min(before.width(), after.width()); ++x)
      if (std::abs(qGray(before.pixel(x, y)) - qGray(after.pixel(x, y))) > 24) area |= QRect(x, y, 1, 1);
  // Null when no pixel differs, which the tests read as "page unchanged".
  return area;
}

// Each test gets its own folder holding root.pem, one signer in the store, and a session with an
// organizer form. The session's save and signature questions are answered from the fields below.
class TSignSequenceTest : public TSignUiTest {
protected:
  void SetUp() override {
    // The base setup runs first because it provides Root() and the store that AddSigner writes
    // into.
    TSignUiTest::SetUp();
    FDir = NewTempDir(QStringLiteral("seq"));
    // Serves as the -CAfile for openssl cms -verify in ExpectValidSignature. It is written before
    // any Files() snapshot.
    WritePem(FDir + QStringLiteral("/root.pem"), {Root().Cert.get()});
    AddSigner(QString::fromUtf8("Jan Novák"));
    Session = std::make_unique<TDocumentSession>();
    // The form holds the session by reference. Session is declared before Form, so Form is
    // destroyed first.
    Form = std::make_unique<TOrganizerForm>(*Session);
    // Records the title and proposed path, then returns SaveTarget. Tests clear SaveTarget to act
    // as a cancelled save dialog.
    Session->AskSave = [this](const QString &title, const QString &proposed) {
      SaveTitles << title;
      Proposed << proposed;
      return SaveTarget;
    };
    // Counts calls and requires the placement part. With Accept false it declines like a cancelled
    // window. Otherwise it copies Choice and adds the first listed certificate and its subject, so
    // tests set only placement and options.
    Session->AskSignature = [this](bool showPlacement, bool pagesSelected, TSignChoice &choice) {
      ++SignatureAsked;
      AskedWithSelection = pagesSelected;
      EXPECT_TRUE(showPlacement);
      if (!Accept) return false;
      choice = Choice;
      choice.Cert = ListSigningCertificates().value(0).Handle;
      choice.SignerName = CertSubjectName(choice.Cert.Cert());
      return true;
    };
  }

  // Default page size is 595 by 842 points.
  QString Pdf(const QString &name, int pages, double width = 595, double height = 842) {
    return WritePdf(FDir, name, pages, width, height);
  }

  // The list as it would be saved, for comparing renderings.
  QString Assembled() {
    // The counter gives each assembled copy a new name, so earlier ones stay available for
    // comparison.
    const QString file = FDir + QStringLiteral("/assembled-%1.pdf").arg(++FCount);
    QpdfSaveList(&Session->Pages(), file, false);
    return file;
  }

  // Everything an outside reader checks on a signed file.
  void ExpectValidSignature(const QString &target, bool stamped) {
    const QByteArray pdf = ReadAll(target);
    const TRunResult pdfsig = RunProgram(QStringLiteral("pdfsig"), {target});
    EXPECT_TRUE(pdfsig.Output.contains("Signature Validation: Signature is Valid.")) << pdfsig.Output.constData();
    EXPECT_TRUE(pdfsig.Output.contains("Total document signed")) << pdfsig.Output.constData();
    EXPECT_TRUE(pdfsig.Output.contains(QString::fromUtf8("Common Name: Jan Novák").toUtf8()));
    const TRunResult check = RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--check"), target});
    EXPECT_EQ(check.ExitCode, 0) << check.Output.constData();
    const TSignedParts parts = SplitSigned(pdf);
    // ASSERT, because everything after this needs the CMS bytes.
    ASSERT_FALSE(parts.Cms.isEmpty());
    // Overwritten on every call in the test folder.
    WriteAll(FDir + QStringLiteral("/cms.der"), parts.Cms);
    WriteAll(FDir + QStringLiteral("/content.bin"), parts.Content);
    // With -binary, openssl verifies the content bytes without MIME canonicalization, which raw
    // PDF bytes need.
    const TRunResult cms = RunProgram(
        QStringLiteral("openssl"), {"cms", "-verify", "-binary", "-inform", "DER", "-in", FDir + "/cms.der", "-content",
                                    FDir + "/content.bin", "-CAfile", FDir + "/root.pem", "-out", FDir + "/out.bin"});
    EXPECT_EQ(cms.ExitCode, 0) << cms.Output.constData();
    EXPECT_EQ(HasTimestamp(parts.Cms), stamped);
  }

  // The files of the test folder, to see that a stopped flow wrote nothing.
  QStringList Files() const { return QDir(FDir).entryList(QDir::Files, QDir::Name); }

  std::unique_ptr<TDocumentSession> Session;

  std::unique_ptr<TOrganizerForm> Form;
  // Options handed out by AskSignature. The certificate and signer name are filled in there.
  TSignChoice Choice;
  // False makes AskSignature decline.
  bool Accept = true;
  int SignatureAsked = 0;
  bool AskedWithSelection = false;
  QString SaveTarget;
  // Accumulate across calls until a test clears them. Tests read the last entry.
  QStringList SaveTitles, Proposed;
  QString FDir;
  // Numbers the assembled copies.
  int FCount = 0;
};

}  // namespace

TEST_F(TSignSequenceTest, SignsVisiblyAndInvisiblyLockedAndStamped) {
  const TIssued tsa = MakeTsa(Root(), QStringLiteral("Testovaci TSA"));
  // Each time-stamp request is answered with 200 and a grant over the request body, issued by a
  // TSA under the same test root.
  TTestServer server([&](const THttpRequest &r) { return THttpReply{200, GrantResponse(tsa, r.Body)}; });

  struct TCase {
    const char *Name;
    bool Invisible, Locked, Stamped, Rotated, OnlySelected;
    TStampPosition Position;
  };
  // Four combinations: placement, lock, time stamp, a rotated page, and signing only the selected
  // pages.
  const TCase cases[] = {
      {"visible bottom right", false, false, false, false, false, spBottomRight},
      {"visible top left, locked, stamped", false, true, true, false, false, spTopLeft},
      {"visible on a turned page, selected only", false, false, false, true, true, spBottomRight},
      {"invisible, locked, stamped", true, true, true, false, false, spBottomRight},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // Rewritten on each pass, so every case starts from the same two-page source.
    const QString source = Pdf(QStringLiteral("smlouva.pdf"), 2);
    const QByteArray sourceBytes = ReadAll(source);
    Session->OpenFiles({source}, true);
    // Selects page index 1 and rotates it. The selection stays, and the OnlySelected case uses it.
    if (c.Rotated) {
      Session->Pages().SetSelected(1, true);
      Form->RotateSelected();
    }
    // The baseline is taken after the rotation, so the comparison sees only the signature look.
    const QString unsigned_ = Assembled();
    Choice = TSignChoice();
    Choice.Position = c.Position;
    Choice.Invisible = c.Invisible;
    Choice.LockDocument = c.Locked;
    Choice.Timestamp = c.Stamped;
    // Unstamped cases get an address the test server does not serve, so a stray time-stamp request
    // could not succeed.
    Choice.TsaUrl = c.Stamped ? server.Url() : QStringLiteral("http://127.0.0.1:9/nikdy");
    Choice.OnlySelected = c.OnlySelected;
    SaveTarget = FDir + QStringLiteral("/podepsano.pdf");
    // Removes the previous pass's output, so the checks below see only this run.
    QFile::remove(SaveTarget);
    Messages.clear();
    Proposed.clear();

    Form->SignWithCertificate();
    // Exactly one message is expected: the success information.
    ASSERT_EQ(Messages.size(), 1) << Messages.value(0).Text.toStdString();
    EXPECT_EQ(Messages[0].Text, Format(MsgText(msg::kSignedAndSaved), {SaveTarget}));
    EXPECT_EQ(Messages[0].Kind, mtInformation);
    EXPECT_EQ(SaveTitles.last(), MsgText(msg::kSaveSignedTitle));
    // Proposes the source's folder and base name plus the signed suffix.
    EXPECT_EQ(Proposed.last(), FDir + QStringLiteral("/smlouva") + MsgText(msg::kSignedSuffix) + QStringLiteral(".pdf"));
    // The source file must stay byte for byte as it was.
    EXPECT_EQ(ReadAll(source), sourceBytes);
    ExpectValidSignature(SaveTarget, c.Stamped);
    // The DocMDP permission entry appears only when the document is locked.
    EXPECT_EQ(ReadAll(SaveTarget).contains("/Perms << /DocMDP"), c.Locked);
    // The session now lists the signed file. The next pass's OpenFiles replaces it.
    EXPECT_EQ(Session->Pages().DocFile(), SaveTarget) << "the signed file is opened";
    EXPECT_EQ(SignatureCount(SaveTarget), 1);

    // The look is where the position says, on every page that gets one.
    for (int page = 0; page < 2; ++page) {
      SCOPED_TRACE(page);
      const QImage before = RenderPage(unsigned_, page), after = RenderPage(SaveTarget, page);
      const QRect changed = ChangedArea(before, after);
      // The look appears only when visible, on both pages, or on page 1 alone when only the
      // selected page is signed.
      const bool signedHere = !c.Invisible && (!c.OnlySelected || page == 1);
      if (!signedHere) {
        EXPECT_TRUE(changed.isNull()) << changed.x() << "," << changed.y();
        continue;
      }
      // The box in pixels of the shown page (36 dpi).
      const QSizeF shown = before.size();
      // 36 dpi is half a pixel per point, so doubling the pixel size restores the page in points.
      // Example: A4 renders about 298×421 pixels, which doubles back to about 596×842.
      const TRectF box = SignatureRect(TSizeF{float(shown.width() * 2), float(shown.height() * 2)}, c.Position);
      // Box values count up from the page's bottom, PDF style. A pixel row is the image height
      // minus y/2, so Bottom gives the upper pixel edge and Top the lower one.
      const QRectF expected(box.Left / 2, shown.height() - box.Bottom / 2, (box.Right - box.Left) / 2,
                            (box.Bottom - box.Top) / 2);
      // Two pixels of slack on each side.
      EXPECT_TRUE(expected.adjusted(-2, -2, 2, 2).contains(QRectF(changed)))
          << "changed " << changed.x() << "," << changed.y() << " " << changed.width() << "x" << changed.height();
      // The change must fill at least 70% of the box's width and half its height, so a small mark
      // inside the box does not pass.
      EXPECT_GT(changed.width(), expected.width() * 0.7);
      EXPECT_GT(changed.height(), expected.height() * 0.5);
    }
  }
}

TEST_F(TSignSequenceTest, RealWindowChoosesAndSignsWithoutTimestamp) {
  const QString source = Pdf(QStringLiteral("faktura.pdf"), 1);
  Session->OpenFiles({source}, true);
  // Replaces the fixture's answer with the real sign window.
  Session->AskSignature = [this](bool showPlacement, bool pagesSelected, TSignChoice &choice) {
    return ChooseSignature(Form.get(), showPlacement, pagesSelected, choice);
  };
  // The driver's timer fires inside the dialog's own event loop and acts on the window from there.
  TModalDriver driver;
  driver.On<TSignForm>([](TSignForm *form) {
    form->SetPosition(spTopRight);
    form->FChkTimestamp->setChecked(false);
    form->TryAccept();
  });
  SaveTarget = FDir + QStringLiteral("/faktura-podepsana.pdf");
  Form->SignWithCertificate();
  // Exactly one modal window, the sign window, was handled.
  EXPECT_EQ(driver.Handled(), 1);
  ASSERT_EQ(Messages.size(), 1);
  EXPECT_EQ(Messages[0].Kind, mtInformation);
  ExpectValidSignature(SaveTarget, false);
}

TEST_F(TSignSequenceTest, TimestampServerThatDoesNotAnswerAsksToSignWithoutIt) {
  // Every request is refused with 503 and an empty body.
  TTestServer refusing([](const THttpRequest &) { return THttpReply{503, {}}; });
  const QString source = Pdf(QStringLiteral("zadost.pdf"), 1);
  struct TCase {
    QString Url;
    int Answer;
  };
  // A refusing server, then an address the test server does not serve, are each answered No. The
  // refusing server is then answered Yes.
  const TCase cases[] = {{refusing.Url(), mrNo}, {QStringLiteral("http://127.0.0.1:9/tsa"), mrNo},
                         {refusing.Url(), mrYes}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Url.toStdString() + (c.Answer == mrYes ? " yes" : " no"));
    Session->OpenFiles({source}, true);
    Choice = TSignChoice();
    Choice.Timestamp = true;
    Choice.TsaUrl = c.Url;
    SaveTarget = FDir + QStringLiteral("/cil.pdf");
    // Known bytes in the target let the No cases show it was not touched.
    WriteAll(SaveTarget, "puvodni obsah");
    Messages.clear();
    // The first message box gets this answer, and any later box gets mrOk.
    Answers = {c.Answer};
    Form->SignWithCertificate();
    ASSERT_GE(Messages.size(), 1);
    EXPECT_EQ(Messages[0].Text, MsgText(msg::kTimestampServerDidNot));
    EXPECT_EQ(Messages[0].Kind, mtWarning);
    EXPECT_EQ(Messages[0].Buttons, mbYes | mbNo);
    // No: only the warning is shown, the target keeps its bytes and the list is not replaced.
    if (c.Answer == mrNo) {
      EXPECT_EQ(Messages.size(), 1);
      EXPECT_EQ(ReadAll(SaveTarget), "puvodni obsah");
      EXPECT_EQ(Session->Pages().DocFile(), source) << "the list stays";
    } else {
      // Yes: signing goes on without a time stamp and then reports success.
      ASSERT_EQ(Messages.size(), 2);
      EXPECT_EQ(Messages[1].Text, Format(MsgText(msg::kSignedAndSaved), {SaveTarget}));
      ExpectValidSignature(SaveTarget, false);
    }
  }
}

TEST_F(TSignSequenceTest, FlowsThatStopWriteNothing) {
  const QString source = Pdf(QStringLiteral("zdroj.pdf"), 1);
  const QByteArray sourceBytes = ReadAll(source);
  const QString existing = FDir + QStringLiteral("/existujici.pdf");
  WriteAll(existing, "puvodni obsah");
  // Snapshot taken after the existing file is written. Every stopped flow below must leave this
  // list unchanged.
  const QStringList filesBefore = Files();

  // A target equal to the source: message 45.
  Session->OpenFiles({source}, true);
  // A target equal to the source is refused with one warning.
  SaveTarget = source;
  Form->SignWithCertificate();
  ASSERT_EQ(Messages.size(), 1);
  EXPECT_EQ(Messages[0].Text, MsgText(msg::kCannotSaveToThis));
  EXPECT_EQ(Messages[0].Kind, mtWarning);

  // The save dialog cancelled; the sign window cancelled.
  SaveTarget.clear();
  Form->SignWithCertificate();
  Accept = false;
  Form->SignWithCertificate();
  Accept = true;

  // The key's password prompt cancelled: no error, nothing written.
  SetKeyPasswordPrompt([](const QString &, bool, TSecret &) { return false; });
  SaveTarget = existing;
  Form->SignWithCertificate();
  // Still only the first warning: a cancelled prompt adds no message.
  EXPECT_EQ(Messages.size(), 1) << Messages.last().Text.toStdString();

  // A wrong password is asked again; then cancelled.
  int asked = 0;
  // The first call must not be a repeat. Each call gives a wrong password. Calls 1 and 2 return
  // true, and call 3 returns false (3 < 3 fails) and cancels.
  SetKeyPasswordPrompt([&asked](const QString &, bool again, TSecret &password) {
    EXPECT_EQ(again, asked > 0);
    password.Assign("spatne", 6);
    return ++asked < 3;
  });
  Form->SignWithCertificate();
  EXPECT_EQ(asked, 3);
  // Wrong passwords only re-prompt and add no message box.
  EXPECT_EQ(Messages.size(), 1);

  EXPECT_EQ(ReadAll(source), sourceBytes);
  EXPECT_EQ(ReadAll(existing), "puvodni obsah");
  EXPECT_EQ(Files(), filesBefore);
  EXPECT_EQ(Session->Pages().DocFile(), source);
}

TEST_F(TSignSequenceTest, ASignedSourceIsSignedAgainOnceTheUserAgrees) {
  const QString signedCopy = FDir + QStringLiteral("/podepsany.pdf");
  // Copied into the test folder so the original fixture stays unchanged.
  ASSERT_TRUE(QFile::copy(Fixture(QStringLiteral("signed-pdfs/doc-firmado-T.pdf")), signedCopy))
      << "shared fixture missing";
  const QString plain = Pdf(QStringLiteral("obycejny.pdf"), 1);
  SaveTarget = FDir + QStringLiteral("/cil.pdf");

  // Already signed (the second of two sources): the question, answered No.
  Session->OpenFiles({plain, signedCopy}, true);
  Answers = {mrNo};
  Form->SignWithCertificate();
  ASSERT_EQ(Messages.size(), 1);
  EXPECT_EQ(Messages[0].Text, MsgText(msg::kSignAddAnotherSignature));
  EXPECT_EQ(Messages[0].Buttons, mbYes | mbNo);
  EXPECT_EQ(SignatureAsked, 0);
  EXPECT_TRUE(SaveTitles.isEmpty());
  EXPECT_FALSE(QFile::exists(SaveTarget));

  // The signed file alone, answered Yes: the new signature is appended to
  // its bytes and the other signer's signature stays valid.
  Session->OpenFiles({signedCopy}, true);
  Messages.clear();
  Answers = {mrYes};
  Form->SignWithCertificate();
  ASSERT_EQ(Messages.size(), 2) << Messages.last().Text.toStdString();
  EXPECT_EQ(Messages[1].Text, Format(MsgText(msg::kSignedAndSaved), {SaveTarget}));
  // The original bytes are a prefix of the output, so the new signature is appended after them.
  EXPECT_TRUE(ReadAll(SaveTarget).startsWith(ReadAll(signedCopy)));
  const TRunResult pdfsig = RunProgram(QStringLiteral("pdfsig"), {SaveTarget});
  // Both the earlier signature and the new one validate.
  EXPECT_EQ(pdfsig.Output.count("Signature Validation: Signature is Valid."), 2) << pdfsig.Output.constData();
  EXPECT_TRUE(pdfsig.Output.contains("Signature Field Name: Podpis1")) << pdfsig.Output.constData();
}

TEST_F(TSignSequenceTest, DynamicFormIsRenderedAsPageImagesOnceTheUserAgrees) {
  const QString xfa = FDir + QStringLiteral("/formular.pdf");
  // Copied so the fixture is not modified.
  ASSERT_TRUE(QFile::copy(Fixture(QStringLiteral("xfa/xfa_issue14315.pdf")), xfa)) << "shared fixture missing";
  const QByteArray xfaBytes = ReadAll(xfa);
  Session->OpenFiles({xfa}, true);
  const int pages = Session->Pages().Count();
  ASSERT_GE(pages, 1);
  SaveTarget = FDir + QStringLiteral("/formular-podepsany.pdf");

  // No: nothing written, the list stays as it was.
  Answers = {mrNo};
  Form->SignWithCertificate();
  ASSERT_EQ(Messages.size(), 1);
  EXPECT_EQ(Messages[0].Text, MsgText(msg::kRenderDynamicForm));
  EXPECT_EQ(Messages[0].Kind, mtConfirmation);
  EXPECT_FALSE(QFile::exists(SaveTarget));
  EXPECT_FALSE(Session->Pages().Edited());
  EXPECT_EQ(Session->Pages().DocFile(), xfa);

  // Yes: the shown pages are signed as page images.
  Messages.clear();
  // Yes: the pages are signed as images, the result is opened and the source keeps its bytes.
  Answers = {mrYes};
  Form->SignWithCertificate();
  ASSERT_EQ(Messages.size(), 2);
  EXPECT_EQ(Messages[1].Text, Format(MsgText(msg::kSignedAndSaved), {SaveTarget}));
  ExpectValidSignature(SaveTarget, false);
  EXPECT_EQ(ReadAll(xfa), xfaBytes);
  EXPECT_FALSE(ReadAll(SaveTarget).contains("/XFA")) << "the form's packets are gone";
  const TRunResult images = RunProgram(QStringLiteral("pdfimages"), {QStringLiteral("-list"), SaveTarget});
  // One picture per page, and the look's background on every page.
  EXPECT_EQ(images.Output.count("\n") - 2, 2 * pages) << images.Output.constData();
  EXPECT_EQ(Session->Pages().DocFile(), SaveTarget);
}

TEST_F(TSignSequenceTest, ViewerPlacementSignsTheDraggedRectangle) {
  // Two pages of 400 by 600 points.
  const QString source = Pdf(QStringLiteral("dopis.pdf"), 2, 400, 600);
  Session->OpenFiles({source}, true);
  const QString unsigned_ = Assembled();
  TSignChoice choice;
  choice.Cert = ListSigningCertificates().value(0).Handle;
  choice.SignerName = QString::fromUtf8("Jan Novák");
  SaveTarget = FDir + QStringLiteral("/dopis-podepsany.pdf");
  // Page index 1, with a rectangle from (40, 60) measuring 220×70 points, which spans 40..260 by
  // 60..130.
  const TSignPlace place{1, QRectF(40, 60, 220, 70), 0};
  // Signs directly with this choice and place, without AskSignature.
  Session->Sign(choice, &place);
  ASSERT_EQ(Messages.size(), 1);
  EXPECT_EQ(Messages[0].Kind, mtInformation) << Messages[0].Text.toStdString();
  ExpectValidSignature(SaveTarget, false);
  // The other page must not change at all.
  EXPECT_TRUE(ChangedArea(RenderPage(unsigned_, 0), RenderPage(SaveTarget, 0)).isNull());
  // At half a pixel per point: x 20, top row (600-130)/2 = 235, size 110×35. The allowed box
  // 18..131 by 233..272 adds 2 to 3 pixels of slack.
  const QRect changed = ChangedArea(RenderPage(unsigned_, 1), RenderPage(SaveTarget, 1));
  // Points 40..260 x 60..130 from the bottom of a 600 point page, at 36 dpi.
  EXPECT_TRUE(QRect(18, 233, 114, 40).contains(changed)) << changed.x() << "," << changed.y() << " "
                                                          << changed.width() << "x" << changed.height();
  const QByteArray pdf = ReadAll(SaveTarget);
  // The annotation rectangle is written as the four point values of the dragged box.
  EXPECT_TRUE(pdf.contains("/Rect [40 60 260 130]"));
}
