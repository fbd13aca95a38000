// The signature bar of the real viewer window over real signed files.

#include "../organizer/OrganizerTestSupport.h"
#include "../organizer/SignTestSupport.h"
#include "TestSupport.h"
#include "uLang.h"
#include "uLongTerm.h"
#include "uSignForm.h"
#include "uViewerForm.h"
#include "uPageViewPart.h"
#include "uViewerFrame.h"
#include "uSignatureBar.h"
#include "uFormat.h"
#include "uPageGeometry.h"
#include "uPdfRaw.h"
#include "uPdfSign.h"
#include "uSignInfoForm.h"
#include "uCert.h"
#include "uXfa.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTest>

using namespace korvane::test;

namespace {

// Uses the sign UI fixture unchanged.
class ViewerSignTest : public TSignUiTest {};

// A viewer over a session of one file, no organizer; message boxes
// answered No.
struct TViewerOver {
  // Both hooks are set before the file is opened, so prompts during opening are answered No and
  // detail requests are counted instead of shown. Opened is true only when OpenFiles reports
  // exactly one file.
  explicit TViewerOver(const QString &file) {
    Viewer.AskMsg = [](const QString &, TMsgDlgType, TMsgDlgButtons) { return int(mrNo); };
    // Each details request appends its signature count, so one click on a one-signature file
    // appends 1. The lambda captures this, so the object must stay where it was built.
    Viewer.SignatureBar()->SignatureDetails = [this](const TPdfSigInfos &infos) { Details.append(infos.size()); };
    Opened = Session.OpenFiles({file}, true) == 1;
    Viewer.AttachSession(&Session, nullptr);
    Viewer.resize(1000, 700);
    Viewer.show();
    Exposed = QTest::qWaitForWindowExposed(&Viewer);
  }
  // Members are destroyed in reverse order, so the viewer goes before the session it is attached
  // to.
  TDocumentSession Session;
  TViewerForm Viewer;
  QList<qsizetype> Details;
  bool Opened = false, Exposed = false;
};

// The message the bar shows for a signature list, by the worst level.
int BarMessage(const TPdfSigInfos &sigs) {
  switch (WorstSignatureLevel(sigs)) {
    case 0: return DocumentSignatureState(sigs) == sigInvalid ? 66 : 104;
    case 1: return 67;
    case 2: return 68;
    case 3: return 102;
    default: return 101;
  }
}

// Polls at most 300 times with a 50 ms wait, about 15 seconds. Returns whether the bar's
// revocation check finished.
bool WaitForRevocation(TViewerForm &viewer) {
  for (int i = 0; i < 300 && viewer.SignatureBar()->RevocationPending(); ++i) QTest::qWait(50);
  return !viewer.SignatureBar()->RevocationPending();
}

}  // namespace

TEST_F(ViewerSignTest, BarShowsTheLevelTheVerificationGivesForRealSignedFiles) {
  // Fixes the language, so the bar's texts and the expected MsgText values come from the same
  // translation.
  SetLanguage(TLanguage::lgCS);
  const QString dir = NewTempDir(QStringLiteral("vbar"));
  for (const char *name : {"doc-firmado-T.pdf", "doc-firmado-LT.pdf", "doc-firmado.pdf", "Signature-P-SK-6.pdf",
                           "BadEncodedCMS.pdf"}) {
    SCOPED_TRACE(name);
    const QString file = dir + u'/' + QLatin1String(name);
    // Each fixture is copied into a temporary folder, so the viewer works on a copy.
    ASSERT_TRUE(QFile::copy(Fixture(QStringLiteral("signed-pdfs/") + QLatin1String(name)), file));
    // Verifies the file on its own, outside the viewer, to get the expected verdict.
    TPdfSigInfos expected = VerifyPdfSignatures(file);
    ASSERT_FALSE(expected.isEmpty());
    TViewerOver v(file);
    ASSERT_TRUE(v.Opened && v.Exposed) << "a damaged signature never blocks opening";
    ASSERT_TRUE(v.Viewer.SignatureBar()->isVisible());
    ASSERT_EQ(v.Viewer.SignatureBar()->Signatures().size(), expected.size());
    ASSERT_TRUE(WaitForRevocation(v.Viewer));
    // The verification's own verdict, with the revocation results the bar got.
    for (qsizetype i = 0; i < expected.size(); ++i) expected[i].Revocation = v.Viewer.SignatureBar()->Signatures()[i].Revocation;
    const QString text = v.Viewer.SignatureBar()->Text();
    // The bar is expected to show the fixed changed-after-signing text only when the worst level
    // is at least 2 and some signature was changed after signing.
    const bool changed = WorstSignatureLevel(expected) >= 2 &&
                         std::any_of(expected.cbegin(), expected.cend(), ChangedAfterSigning);
    if (changed) {
      EXPECT_EQ(text, MsgText(kMsgChangedAfterSigning));
    } else {
      const QString message = MsgText(BarMessage(expected));
      // Compares only the text before the first %, since the rest is filled in. If there is no %,
      // indexOf gives -1 and left(-1) returns the whole message.
      EXPECT_TRUE(text.startsWith(message.left(message.indexOf(u'%')))) << text.toStdString();
    }
    EXPECT_EQ(v.Viewer.SignatureBar()->Colour(), SignBarLook(expected, false).Colour);
    // Frees the locally verified list once its comparisons are done. The bar's own list is read
    // again below.
    FreeSigInfos(expected);
    // The details tile shows the list.
    QTest::mouseClick(v.Viewer.SignatureBar()->DetailsTile()->Panel(), Qt::LeftButton, {}, QPoint(5, 5));
    // One click produces exactly one details request, carrying the bar's signature count.
    EXPECT_EQ(v.Details, QList<qsizetype>{v.Viewer.SignatureBar()->Signatures().size()});
  }
}

// The icon agrees with the bar's words: the certificate only where the
// signatures hold, an error sign on the red bar of a broken signature.
TEST_F(ViewerSignTest, BarIconFollowsTheVerdict) {
  struct TCase {
    const char *Name;
    TSignBarIcon Icon;
    QColor Colour;
  };
  const TCase cases[] = {
      {"BadEncodedCMS.pdf", TSignBarIcon::sbiError, kSignBarInvalid},
      {"doc-firmado.pdf", TSignBarIcon::sbiCertificate, kSignBarNormal},
  };
  const QString dir = NewTempDir(QStringLiteral("vicon"));
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString file = dir + u'/' + QLatin1String(c.Name);
    ASSERT_TRUE(QFile::copy(Fixture(QStringLiteral("signed-pdfs/") + QLatin1String(c.Name)), file));
    TViewerOver v(file);
    ASSERT_TRUE(v.Opened && v.Exposed);
    ASSERT_TRUE(WaitForRevocation(v.Viewer));
    EXPECT_EQ(v.Viewer.SignatureBar()->Colour(), c.Colour);
    EXPECT_EQ(v.Viewer.SignatureBar()->Icon(), c.Icon);
    // Both images are converted to one format, so equality compares pixels rather than storage
    // formats.
    const auto shown = [](const QImage &image) { return image.convertToFormat(QImage::Format_ARGB32_Premultiplied); };
    EXPECT_EQ(shown(v.Viewer.SignatureBar()->IconShown()), shown(SignBarIconImage(c.Icon, 20)));
  }
  // The three icons must differ pairwise at 20 pixels.
  EXPECT_NE(SignBarIconImage(TSignBarIcon::sbiError, 20), SignBarIconImage(TSignBarIcon::sbiCertificate, 20));
  EXPECT_NE(SignBarIconImage(TSignBarIcon::sbiWarning, 20), SignBarIconImage(TSignBarIcon::sbiCertificate, 20));
  EXPECT_NE(SignBarIconImage(TSignBarIcon::sbiWarning, 20), SignBarIconImage(TSignBarIcon::sbiError, 20));
}

TEST_F(ViewerSignTest, BarSaysChangedAfterSigningForACopyWithAnAppendedUpdate) {
  SetLanguage(TLanguage::lgCS);
  // Registers a signer, so ListSigningCertificates has a first handle to sign with.
  AddSigner(QStringLiteral("Jan Novak"));
  const QString dir = NewTempDir(QStringLiteral("vchanged"));
  const QString source = WritePdf(dir, QStringLiteral("a.pdf"), 2);
  const QString signedFile = dir + QStringLiteral("/a-signed.pdf");
  TSignOptions options;
  options.PageIndex = 0;
  // The signature field occupies this page rectangle, and its centre 200,640 is clicked below.
  options.Rect = TRectF{100, 600, 300, 680};
  options.SignerName = QStringLiteral("Jan Novak");
  SignPdfFile(source, signedFile, ListSigningCertificates().value(0).Handle, options);

  {
    TViewerOver v(signedFile);
    ASSERT_TRUE(v.Opened && v.Exposed);
    ASSERT_TRUE(WaitForRevocation(v.Viewer));
    EXPECT_EQ(v.Viewer.SignatureBar()->Text(),
              Format(MsgText(msg::kTheDocumentSignedHas), {QStringLiteral("Jan Novak")}) + u' ' + Format(MsgText(msg::kCertificateIssuedByS), {QStringLiteral("Korenova CA")}));
    EXPECT_EQ(v.Viewer.SignatureBar()->Colour(), kSignBarNormal);
    // A press on the signature's field opens the details (after the press).
    const QPoint centre = PageToScreen(v.Viewer.PageView()->View(), 200, 640) + v.Viewer.PageView()->ImagePos();
    QTest::mouseClick(v.Viewer.PageView()->PageArea(), Qt::LeftButton, {}, centre);
    QApplication::processEvents();
    EXPECT_EQ(v.Details, QList<qsizetype>{1});
  }

  // An incremental update appended after signing (here a new version of
  // the catalog): what the pages show may differ from what was signed, and
  // a change of the catalogue is not one a signature permits.
  const QString changed = dir + QStringLiteral("/a-changed.pdf");
  // Reads the signed file with earlier updates followed. It then takes the catalog's object number
  // from /Root and appends a new version of that object with /Lang added.
  const TPdfFile file = ReadPdfFile(signedFile, TEarlierUpdates::Follow);
  const int root = RefNumber(DictValue(file.Trailer, "/Root"));
  TPdfUpdate update;
  AppendObject(update, file, root, SetDictEntry(ReadObject(file, root), "/Lang", "(cs-CZ)"));
  WritePdfBytes(changed, BuildIncrementalUpdate(file, update));
  TViewerOver v(changed);
  ASSERT_TRUE(v.Opened && v.Exposed);
  ASSERT_EQ(v.Viewer.SignatureBar()->Signatures().size(), 1);
  // The signature itself still checks out, but it no longer covers the whole file, and that gives
  // the modified verdict.
  EXPECT_EQ(v.Viewer.SignatureBar()->Signatures()[0].State, sigValid);
  EXPECT_FALSE(v.Viewer.SignatureBar()->Signatures()[0].CoversWholeFile);
  EXPECT_EQ(SignatureVerdict(v.Viewer.SignatureBar()->Signatures()[0]), svModified);
  // The expected text joins the same later-change texts with "; ". It has to mention /Lang, which
  // shows that the catalog change is detected.
  const QString modified =
      Format(MsgText(verifymsg::kBarModified), {LaterChangeTexts(v.Viewer.SignatureBar()->Signatures()[0], true).join(QStringLiteral("; "))});
  EXPECT_TRUE(modified.contains(QStringLiteral("/Lang"))) << modified.toStdString();
  EXPECT_EQ(v.Viewer.SignatureBar()->Text(), modified);
  EXPECT_EQ(v.Viewer.SignatureBar()->Colour(), kSignBarWarning);
  EXPECT_EQ(v.Viewer.SignatureBar()->Icon(), TSignBarIcon::sbiWarning);
  ASSERT_TRUE(WaitForRevocation(v.Viewer));
  EXPECT_EQ(v.Viewer.SignatureBar()->Text(), modified) << "the revocation result does not hide it";
  EXPECT_TRUE(SignatureDetailLines(v.Viewer.SignatureBar()->Signatures()[0]).contains(MsgText(msg::kStatus) + QStringLiteral(": ") +
                                                                      MsgText(verifymsg::kStatusModified)));

  // Validation data added later leaves the signature valid and covering.
  const QString withDss = dir + QStringLiteral("/a-dss.pdf");
  // Reads the signed file again rather than the changed one, so this update builds on the signed
  // bytes alone.
  const TPdfFile signedPdf = ReadPdfFile(signedFile, TEarlierUpdates::Follow);
  TPdfUpdate dss;
  AppendObject(dss, signedPdf, root,
               SetDictEntry(ReadObject(signedPdf, root), "/DSS", "<< /Certs [] /OCSPs [] /CRLs [] >>"));
  WritePdfBytes(withDss, BuildIncrementalUpdate(signedPdf, dss));
  TViewerOver d(withDss);
  ASSERT_TRUE(d.Opened && d.Exposed);
  ASSERT_EQ(d.Viewer.SignatureBar()->Signatures().size(), 1);
  // Still covers the whole file even though an update was appended after signing.
  EXPECT_TRUE(d.Viewer.SignatureBar()->Signatures()[0].CoversWholeFile);
  ASSERT_TRUE(WaitForRevocation(d.Viewer));
  EXPECT_NE(d.Viewer.SignatureBar()->Text(), MsgText(kMsgChangedAfterSigning));
  EXPECT_EQ(d.Viewer.SignatureBar()->Colour(), kSignBarNormal);
}

TEST_F(ViewerSignTest, BarStaysHiddenForUnsignedFilesAndInFullScreen) {
  const QString dir = NewTempDir(QStringLiteral("vnobar"));
  // An unsigned file leaves the bar hidden and its signature list empty.
  TViewerOver v(WritePdf(dir, QStringLiteral("plain.pdf"), 1));
  ASSERT_TRUE(v.Opened && v.Exposed);
  EXPECT_FALSE(v.Viewer.SignatureBar()->isVisible());
  EXPECT_TRUE(v.Viewer.SignatureBar()->Signatures().isEmpty());

  const QString signedCopy = dir + QStringLiteral("/t.pdf");
  ASSERT_TRUE(QFile::copy(Fixture(QStringLiteral("signed-pdfs/doc-firmado-T.pdf")), signedCopy));
  // The hook is set again before a second document is opened in the same viewer, which replaces
  // the first.
  v.Viewer.AskMsg = [](const QString &, TMsgDlgType, TMsgDlgButtons) { return int(mrNo); };
  v.Viewer.OpenDocument(signedCopy);
  EXPECT_TRUE(v.Viewer.SignatureBar()->isVisible()) << "another file is verified again";
  // Full screen hides the bar, and leaving it shows the bar again.
  v.Viewer.Frame()->ToggleFullScreen();
  EXPECT_FALSE(v.Viewer.SignatureBar()->isVisible());
  v.Viewer.Frame()->ToggleFullScreen();
  EXPECT_TRUE(v.Viewer.SignatureBar()->isVisible());
}

TEST_F(ViewerSignTest, BarWarnsOfADynamicFormWhoseLayoutIsIncomplete) {
  // Registers the XFA layouts before any form is opened.
  RegisterXfaLayouts();
  const struct {
    const char *Name;
    bool Warned;  // the filled form uses more than the layout covers; the small one is complete
  } cases[] = {{"xfa_filled_imm1344e.pdf", true}, {"xfa_issue14315.pdf", false}};
  // The filled form also carries a signature that no longer matches its
  // bytes (pdfsig: "Digest Mismatch"); that verdict comes before the layout
  // warning.
  {
    const QString dir = NewTempDir(QStringLiteral("vxfasig"));
    const QString file = dir + QStringLiteral("/signed.pdf");
    // This first copy keeps its signature field, so the invalid signature is reported.
    ASSERT_TRUE(QFile::copy(Fixture(QStringLiteral("xfa/xfa_filled_imm1344e.pdf")), file));
    TViewerOver v(file);
    ASSERT_TRUE(v.Opened && v.Exposed);
    ASSERT_EQ(v.Viewer.SignatureBar()->Signatures().size(), 1);
    EXPECT_EQ(v.Viewer.SignatureBar()->Signatures()[0].State, sigInvalid);
    EXPECT_EQ(v.Viewer.SignatureBar()->Text(), MsgText(msg::kTheDocumentContainsInvalid));
  }
  for (const auto &c : cases) {
    const QString dir = NewTempDir(QStringLiteral("vxfa"));
    const QString file = dir + u'/' + QLatin1String(c.Name);
    // A copy whose signature field is a plain one: only the layout speaks.
    QByteArray bytes = ReadAll(Fixture(QStringLiteral("xfa/") + QLatin1String(c.Name)));
    // Both strings are 8 bytes long, so every byte offset in the file stays the same after the
    // swap.
    bytes.replace("/FT /Sig", "/FT /Btn");
    WriteAll(file, bytes);
    TViewerOver v(file);
    ASSERT_TRUE(v.Opened && v.Exposed) << c.Name;
    // The bar appears only for the form that should be warned about.
    EXPECT_EQ(v.Viewer.SignatureBar()->isVisible(), c.Warned) << c.Name;
    if (!c.Warned) continue;
    EXPECT_EQ(v.Viewer.SignatureBar()->Text(), MsgText(msg::kXfaIncomplete));
    const QList<QLabel *> labels = v.Viewer.SignatureBar()->findChildren<QLabel *>();
    // Looks among the bar's labels for the one showing the warning, so its width can be checked.
    const auto text = std::find_if(labels.cbegin(), labels.cend(), [](QLabel *l) { return l->text() == MsgText(msg::kXfaIncomplete); });
    ASSERT_NE(text, labels.cend());
    EXPECT_GE((*text)->width(), (*text)->sizeHint().width()) << "the whole warning fits the bar";
    // The warning uses this fixed bar colour.
    EXPECT_EQ(v.Viewer.SignatureBar()->Colour(), QColor(211, 227, 240));
    v.Viewer.Frame()->ToggleFullScreen();
    EXPECT_FALSE(v.Viewer.SignatureBar()->isVisible());
    v.Viewer.Frame()->ToggleFullScreen();
    EXPECT_TRUE(v.Viewer.SignatureBar()->isVisible()) << "leaving full screen brings the warning back";
  }
}

TEST_F(ViewerSignTest, AddValidationDataExtendsTheShownFileAndKeepsItsSignature) {
  SetLanguage(TLanguage::lgEN);
  const QString dir = NewTempDir(QStringLiteral("vlongterm"));
  // The responder is given this serial with false. The certificate carries the same serial and the
  // responder's URL, so status checks for this signer go to it.
  constexpr uint64_t kSerial = 0x1A7E0001;
  pki::TOcspResponder responder(dir, Root(), {{kSerial, false}});
  pki::TCertSpec spec;
  spec.CommonName = QStringLiteral("Jan Novak");
  spec.Issuer = &Root();
  spec.OcspUrl = responder.Url();
  spec.Serial = kSerial;
  const pki::TIssued signer = pki::MakeCert(spec);
  // Puts the signer into the store without protection, and keeps a handle for signing.
  const TCertHandle cert(signer.Cert.get(), AddToStore(QStringLiteral("signer.p12"), signer, pki::Unprotected()));
  const QString file = dir + QStringLiteral("/a-signed.pdf");
  TSignOptions options;
  options.SignerName = QStringLiteral("Jan Novak");
  SignPdfFile(WritePdf(dir, QStringLiteral("a.pdf"), 1), file, cert, options);
  // The size is recorded before adding data, so any growth can be detected.
  const qint64 signedSize = QFileInfo(file).size();

  TViewerOver v(file);
  ASSERT_TRUE(v.Opened && v.Exposed);
  QList<TShownMessage> shown;
  // Replaced after opening, so only messages from adding validation data are recorded. Each one is
  // answered Ok.
  v.Viewer.AskMsg = [&shown](const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons) {
    shown.append({text, kind, buttons});
    return int(mrOk);
  };
  ASSERT_EQ(v.Viewer.SignatureBar()->Signatures().size(), 1);
  EXPECT_FALSE(v.Viewer.SignatureBar()->Signatures()[0].LongTerm);
  // Before the click, the signature is not long-term and the add-validation tile is showing.
  ASSERT_TRUE(v.Viewer.SignatureBar()->AddValidationTile()->Panel()->isVisible());
  EXPECT_EQ(v.Viewer.SignatureBar()->AddValidationTile()->Caption(), QStringLiteral("Add validation data"));
  QTest::mouseClick(v.Viewer.SignatureBar()->AddValidationTile()->Panel(), Qt::LeftButton, {}, QPoint(5, 5));

  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(shown[0].Kind, mtInformation) << shown[0].Text.toStdString();
  // The shown file itself grew, was verified again, is now long-term, and is not marked as having
  // unsaved changes.
  EXPECT_GT(QFileInfo(file).size(), signedSize) << "the file itself was extended";
  ASSERT_EQ(v.Viewer.SignatureBar()->Signatures().size(), 1) << "the extended file is shown and verified again";
  const TPdfSigInfo &info = v.Viewer.SignatureBar()->Signatures()[0];
  EXPECT_EQ(SignatureVerdict(info), svValid);
  EXPECT_TRUE(info.CoversWholeFile);
  EXPECT_TRUE(info.LongTerm);
  EXPECT_TRUE(SignatureDetailLines(info).contains(MsgText(longtermmsg::kDetailsLabel) + QStringLiteral(": ") +
                                                  MsgText(longtermmsg::kYes)));
  EXPECT_FALSE(v.Viewer.IsDirty());
}
