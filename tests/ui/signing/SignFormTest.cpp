// The sign window, the certificate import window and the refusal of signed
// documents, driven offscreen with certificates made in the test.

#include "OrganizerTestSupport.h"
#include "SignTestSupport.h"
#include "SoftHsm.h"
#include "TestPki.h"
#include "TestSupport.h"
#include "uCertImport.h"
#include "uCertImportForm.h"
#include "uFormat.h"
#include "uLang.h"
#include "uOrganizerMsg.h"
#include "uPkcs11.h"
#include "uSettings.h"
#include "uPdfSign.h"
#include "uSignForm.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

using namespace korvane::test;
using namespace korvane::test::pki;

namespace {

// Adds a helper that writes an importable PKCS#12 for a new signer under the test root.
class TSignFormTest : public TSignUiTest {
protected:
  // A PKCS#12 file (password "heslo") of a new signer under the test root, to import.
  QString SignerPkcs12(const QString &commonName, const QString &fileName) {
    TCertSpec spec;
    spec.CommonName = commonName;
    spec.Issuer = &Root();
    // A new folder for each call, so the same file name never collides.
    const QString file = NewTempDir(QStringLiteral("imp")) + u'/' + fileName;
    WritePkcs12(file, MakeCert(spec));
    return file;
  }
};

// The issuer line of each certificate row, in the form's row order.
QStringList IssuerLines(const TSignForm &form) {
  QStringList lines;
  for (const QLabel *label : form.FIssuerLabels) lines << label->text();
  return lines;
}

// Clicks the tile's panel, the widget that receives the mouse.
void Click(TTile *tile) { QTest::mouseClick(tile->Panel(), Qt::LeftButton); }

}  // namespace

TEST_F(TSignFormTest, ThreeCertificatesPreselectTheFirstAndGrowTheWindow) {
  // An empty store leaves no rows, and accepting fails.
  TSignForm empty(nullptr, true, false);
  EXPECT_TRUE(empty.FRadios.isEmpty());
  EXPECT_FALSE(empty.TryAccept()) << "no certificate selected";
  EXPECT_NE(empty.result(), QDialog::Accepted);

  for (const char *name : {"Adam Prvni", "Bara Druha", "Cyril Treti"}) AddSigner(QString::fromLatin1(name));
  TSignForm form(nullptr, true, false);
  ASSERT_EQ(form.FRadios.size(), 3);
  EXPECT_TRUE(form.FRadios[0]->isChecked());
  EXPECT_EQ(form.FRadios[0]->text(), QStringLiteral("Adam Prvni"));
  // Each certificate row adds 50 pixels, so three rows give 150.
  EXPECT_EQ(form.height() - empty.height(), 150);
  EXPECT_EQ(IssuerLines(form)[1],
            Format(MsgText(msg::kIssuedBy), {QStringLiteral("Korenova CA")}) + QStringLiteral(", ") +
                Format(MsgText(msg::kValidUntil), {form.FCerts[1].ValidTo.toString(QStringLiteral("d. M. yyyy"))}));
  EXPECT_EQ(form.FTileImport->Caption(), MsgText(signmsg::kImportCommand));

  // Without the placement part the window is shorter by the placement rows.
  TSignForm noPlacement(nullptr, false, false);
  // The placement rows account for 184 pixels.
  EXPECT_EQ(form.height() - noPlacement.height(), 184);
  // isVisibleTo judges visibility relative to the form, which is never shown.
  EXPECT_FALSE(noPlacement.FTileInvisible->Panel()->isVisibleTo(&noPlacement));

  // Accepting after checking the third row returns that certificate, with the default bottom-right
  // position.
  form.FRadios[2]->setChecked(true);
  ASSERT_TRUE(form.TryAccept());
  const TSignChoice choice = form.Choice();
  EXPECT_EQ(choice.SignerName, QStringLiteral("Cyril Treti"));
  EXPECT_EQ(CertSubjectName(choice.Cert.Cert()), QStringLiteral("Cyril Treti"));
  EXPECT_EQ(choice.Position, spBottomRight);
}

TEST_F(TSignFormTest, CardCertificatesFollowTheStoreOnesMarkedWithTheCard) {
  const QString missing = TSoftHsm::Missing();
  // Skipped when a SoftHSM2 piece is missing here.
  if (!missing.isEmpty()) GTEST_SKIP() << "SoftHSM2 cannot be used here: " << missing.toStdString() << " is missing";
  AddSigner(QStringLiteral("Adam Soubor"));
  const QString dir = NewTempDir(QStringLiteral("token"));
  TSoftHsm hsm(dir);
  hsm.UseTokenFolder(dir + QStringLiteral("/tokens"));
  hsm.InitToken(QStringLiteral("Karta Bary"));
  hsm.PutOnToken(Root(), QStringLiteral("Bara Karta"), TKeyKind::Ec, QStringLiteral("01"), QStringLiteral("Karta Bary"));

  TSignForm form(nullptr, true, false);
  // The store certificate comes first and the card certificate after it.
  ASSERT_EQ(form.FRadios.size(), 2);
  EXPECT_EQ(form.FRadios[1]->text(), QStringLiteral("Bara Karta"));
  // Only the card row's issuer line ends with the token note naming the card's label.
  EXPECT_FALSE(IssuerLines(form)[0].contains(Format(MsgText(kTokenCertMsg), {QStringLiteral("Karta Bary")})));
  EXPECT_TRUE(IssuerLines(form)[1].endsWith(QStringLiteral(", ") +
                                            Format(MsgText(kTokenCertMsg), {QStringLiteral("Karta Bary")})))
      << IssuerLines(form)[1].toStdString();
  form.FRadios[1]->setChecked(true);
  ASSERT_TRUE(form.TryAccept());
  // A card certificate carries a token with the card's label.
  ASSERT_NE(form.Choice().Cert.Token(), nullptr);
  EXPECT_EQ(form.Choice().Cert.Token()->TokenLabel, QStringLiteral("Karta Bary"));
}

TEST_F(TSignFormTest, PositionInvisibleAndOptionBoxes) {
  AddSigner(QStringLiteral("Jan Novak"));
  // Saved before the form is built so the form reads this address.
  TSettings settings;
  settings.Load();
  settings.SetTimestampUrl(QStringLiteral("http://127.0.0.1:9/tsa"));
  settings.Save();

  TSignForm form(nullptr, true, false);
  // No pages selected (third argument false) leaves "only selected" disabled.
  EXPECT_FALSE(form.FChkSelected->isEnabled());
  EXPECT_TRUE(form.FChkTimestamp->isChecked());
  EXPECT_FALSE(form.FChkLock->isChecked());
  EXPECT_FALSE(form.FChkLongTerm->isChecked());
  EXPECT_EQ(form.FChkLongTerm->text(), MsgText(longtermmsg::kSignOption));
  EXPECT_EQ(form.Choice().LongTerm, TLongTerm::None);
  EXPECT_TRUE(form.FPosTiles[spBottomRight]->Active());

  // Clicking the invisible tile deactivates the position tile.
  Click(form.FTileInvisible);
  EXPECT_TRUE(form.FInvisible);
  EXPECT_TRUE(form.FTileInvisible->Active());
  EXPECT_FALSE(form.FPosTiles[spBottomRight]->Active());
  TSignChoice choice = form.Choice();
  EXPECT_TRUE(choice.Invisible);
  // With the box ticked, the address comes from the settings.
  EXPECT_EQ(choice.TsaUrl, QStringLiteral("http://127.0.0.1:9/tsa"));
  EXPECT_FALSE(choice.OnlySelected);

  // Clicking a position tile ends the invisible choice.
  Click(form.FPosTiles[spTopLeft]);
  EXPECT_FALSE(form.FInvisible) << "a position tile turns the invisible signature off";
  EXPECT_TRUE(form.FPosTiles[spTopLeft]->Active());
  form.FChkTimestamp->setChecked(false);
  form.FChkLock->setChecked(true);
  form.FChkLongTerm->setChecked(true);
  choice = form.Choice();
  EXPECT_EQ(choice.LongTerm, TLongTerm::Lt);
  EXPECT_EQ(choice.Position, spTopLeft);
  EXPECT_FALSE(choice.Invisible);
  EXPECT_FALSE(choice.Timestamp);
  // With the time stamp unticked, the choice carries no address.
  EXPECT_TRUE(choice.TsaUrl.isEmpty()) << "no time stamp, no address";
  EXPECT_TRUE(choice.LockDocument);

  // Pages selected: the box is enabled and ticked, and unticking it clears OnlySelected.
  TSignForm selected(nullptr, true, true);
  EXPECT_TRUE(selected.FChkSelected->isEnabled());
  EXPECT_TRUE(selected.Choice().OnlySelected);
  selected.FChkSelected->setChecked(false);
  EXPECT_FALSE(selected.Choice().OnlySelected);
}

TEST_F(TSignFormTest, PreviewShowsTheLookOrTheInvisibleNote) {
  AddSigner(QStringLiteral("Jan Novak"));
  TSignForm form(nullptr, true, false);
  // Counts pixels with gray below 90 in the given columns, skipping two rows at the top and bottom
  // edges.
  const auto darkPixels = [&form](int fromX, int toX) {
    const QImage image = form.FPreview->grab().toImage();
    int dark = 0;
    for (int y = 2; y < image.height() - 2; ++y)
      for (int x = fromX; x < toX; ++x) dark += qGray(image.pixel(x, y)) < 90;
    return dark;
  };
  // The name in large letters on the left, the small block on the right.
  EXPECT_GT(darkPixels(2, 240), 200);
  EXPECT_GT(darkPixels(270, 560), 100);
  Click(form.FTileInvisible);
  // In invisible mode no pixel in the range is darker than 90.
  EXPECT_EQ(darkPixels(2, 560), 0) << "only the grey note stays";
}

TEST_F(TSignFormTest, ExpiredCertificateIsMarkedListedLastAndAskedFor) {
  TCertSpec spec;
  spec.CommonName = QStringLiteral("A Prosly");
  spec.Issuer = &Root();
  // Valid from ten days ago until one day ago.
  spec.NotBefore = std::time(nullptr) - 10 * 86400;
  spec.NotAfter = std::time(nullptr) - 86400;
  const TIssued expired = MakeCert(spec);
  AddToStore(QStringLiteral("a-prosly.p12"), expired);
  AddSigner(QStringLiteral("B Platny"));

  TSignForm form(nullptr, true, false);
  ASSERT_EQ(form.FRadios.size(), 2);
  // The expired certificate was stored first but is listed last, and the valid one is preselected.
  EXPECT_EQ(form.FRadios[0]->text(), QStringLiteral("B Platny"));
  EXPECT_TRUE(form.FRadios[0]->isChecked());
  const QString until = form.FCerts[1].ValidTo.toString(QStringLiteral("d. M. yyyy"));
  EXPECT_TRUE(IssuerLines(form)[1].endsWith(Format(MsgText(signmsg::kCertExpired), {until})));

  form.FRadios[1]->setChecked(true);
  // Choosing the expired certificate asks first: No refuses the accept, Yes allows it.
  Answers = {mrNo};
  EXPECT_FALSE(form.TryAccept());
  ASSERT_EQ(Messages.size(), 1);
  EXPECT_EQ(Messages[0].Text, Format(MsgText(signmsg::kExpiredQuestion), {QStringLiteral("A Prosly"), until}));
  EXPECT_EQ(Messages[0].Kind, mtWarning);
  Answers = {mrYes};
  EXPECT_TRUE(form.TryAccept());
  EXPECT_EQ(form.Choice().SignerName, QStringLiteral("A Prosly"));
}

TEST_F(TSignFormTest, ImportWindowChecksTheFileAndThePassword) {
  TCertSpec spec;
  spec.CommonName = QStringLiteral("Importovany Podpisovatel");
  spec.Issuer = &Root();
  const TIssued signer = MakeCert(spec);
  const QString dir = NewTempDir(QStringLiteral("imp"));
  const QString good = dir + QStringLiteral("/muj certifikat.pfx");
  // The certificates inside the PKCS#12 are encrypted as well.
  TPkcs12Spec encrypted;
  encrypted.EncryptCerts = true;
  WritePkcs12(good, signer, encrypted);
  const QString certOnly = dir + QStringLiteral("/jen.p12");
  WritePkcs12(certOnly, signer, CertificateOnly());
  const QString pdf = WritePdf(dir, QStringLiteral("x.pdf"), 1);

  TCertImportForm form(nullptr);
  // Browse fills the file field from this answer.
  form.AskFile = [&] { return good; };
  struct TCase {
    QString File;
    QString Password;
    QString Error;
  };
  // Each bad input (no file, a PDF, a file without a key, a wrong password) is refused with its
  // own error text.
  const TCase cases[] = {
      {QString(), QStringLiteral("heslo"), MsgText(signmsg::kImportNoFile)},
      {pdf, QStringLiteral("heslo"), MsgText(signmsg::kImportNotPkcs12)},
      {certOnly, QStringLiteral("heslo"), MsgText(signmsg::kImportNoKey)},
      {good, QStringLiteral("spatne"), MsgText(msg::kIncorrectPasswordTryAgain)},
  };
  for (const TCase &c : cases) {
    form.FEdFile->setText(c.File);
    form.FEdPassword->setText(c.Password);
    EXPECT_FALSE(form.TryAccept());
    EXPECT_EQ(form.FLbError->text(), c.Error);
  }
  // The failed attempts imported nothing.
  EXPECT_TRUE(ListSigningCertificates().isEmpty());

  form.FEdFile->clear();
  form.Browse();
  EXPECT_EQ(form.FEdFile->text(), good);
  form.FEdPassword->setText(QStringLiteral("heslo"));
  ASSERT_TRUE(form.TryAccept());
  EXPECT_EQ(form.result(), QDialog::Accepted);
  // The password field is emptied after a successful import.
  EXPECT_TRUE(form.FEdPassword->text().isEmpty()) << "the typed password is wiped";
  EXPECT_EQ(form.Result().Status, TCertImportStatus::Imported);
  EXPECT_EQ(form.Result().Subject, spec.CommonName);
  const TCertList list = ListSigningCertificates();
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(list[0].Subject, spec.CommonName);
}

TEST_F(TSignFormTest, ImportFromTheSignWindowSelectsTheNewCertificate) {
  AddSigner(QStringLiteral("A Puvodni"));
  TSignForm form(nullptr, true, false);
  ASSERT_EQ(form.FRadios.size(), 1);
  // Imports directly instead of showing the import window.
  form.AskImport = [this](TCertImport &result) {
    const QString file = SignerPkcs12(QStringLiteral("B Novy"), QStringLiteral("novy.p12"));
    TSecret password;
    password.Assign("heslo", 5);
    result = ImportPkcs12(file, password);
    return result.Status == TCertImportStatus::Imported;
  };
  const int before = form.height();
  Click(form.FTileImport);
  ASSERT_EQ(form.FRadios.size(), 2);
  EXPECT_TRUE(form.FRadios[1]->isChecked());
  EXPECT_EQ(form.FRadios[1]->text(), QStringLiteral("B Novy"));
  // The new certificate is added as a second row, checked, and the window grows by one 50-pixel
  // row.
  EXPECT_EQ(form.height() - before, 50);
}

TEST_F(TSignFormTest, NoCertificateOffersTheImportAndThenTheWindow) {
  TSignChoice choice;
  Answers = {mrNo};
  // With an empty store the only question offers to import. No ends the choice.
  EXPECT_FALSE(ChooseSignature(nullptr, true, false, choice));
  ASSERT_EQ(Messages.size(), 1);
  // Three texts joined by blank lines.
  EXPECT_EQ(Messages[0].Text, MsgText(msg::kNoSigningCertificateFound) + QStringLiteral("\r\n\r\n") + MsgText(msg::kObtainCertificateFromCertification) + QStringLiteral("\r\n\r\n") +
                                  MsgText(signmsg::kImportNow));
  EXPECT_TRUE(MsgText(msg::kObtainCertificateFromCertification).contains(MsgText(signmsg::kImportCommand)));

  const QString file = SignerPkcs12(QStringLiteral("Z Importu"), QStringLiteral("z.p12"));
  Answers = {mrYes};
  // Yes: the import window comes first, then the sign window, and the driver handles both.
  TModalDriver driver;
  driver.On<TCertImportForm>([&](TCertImportForm *form) {
    form->FEdFile->setText(file);
    form->FEdPassword->setText(QStringLiteral("heslo"));
    form->TryAccept();
  });
  driver.On<TSignForm>([](TSignForm *form) { form->TryAccept(); });
  ASSERT_TRUE(ChooseSignature(nullptr, true, false, choice));
  EXPECT_EQ(choice.SignerName, QStringLiteral("Z Importu"));
  EXPECT_EQ(driver.Handled(), 2);
  // Release empties the certificate handle.
  choice.Release();
  EXPECT_TRUE(choice.Cert.IsNull());
}

TEST_F(TSignFormTest, AlreadySignedAsksOnceAtTheFirstSignedFile) {
  const QString dir = NewTempDir(QStringLiteral("signed"));
  const QString plain = WritePdf(dir, QStringLiteral("plain.pdf"), 1);
  const QString firmado = Fixture(QStringLiteral("signed-pdfs/doc-firmado.pdf"));
  const QString slovak = Fixture(QStringLiteral("signed-pdfs/Signature-P-SK-6.pdf"));
  const QString broken = dir + QStringLiteral("/broken.pdf");
  WriteAll(broken, "not a pdf");

  // True means signing must stop. Unsigned and unreadable files give false without a question.
  EXPECT_FALSE(CheckAlreadySigned(nullptr, {plain, broken}));
  EXPECT_TRUE(Messages.isEmpty());

  // One question for the first signed file: the earlier signatures stay
  // valid; Yes lets the signing go on, No stops it.
  for (const int answer : {int(mrYes), int(mrNo)}) {
    Messages.clear();
    Answers = {answer};
    EXPECT_EQ(CheckAlreadySigned(nullptr, {plain, firmado, slovak}), answer == mrNo);
    ASSERT_EQ(Messages.size(), 1);
    EXPECT_EQ(Messages[0].Text, MsgText(msg::kSignAddAnotherSignature));
    EXPECT_EQ(Messages[0].Kind, mtConfirmation);
  }

  // A document certified against every change is refused without a question.
  TSignOptions locked;
  locked.SignerName = QStringLiteral("Certifikujici");
  locked.LockDocument = true;
  const QString certified = dir + QStringLiteral("/certifikovany.pdf");
  // Locked certification built in the test. The signing callback returns 64 bytes of 'x' as the
  // signature.
  WriteAll(certified, BuildSignedPdf(ParsePdfForUpdate(MakeSimplePdf(1)), locked,
                                     [](const QByteArray &, const QByteArray &) { return QByteArray(64, 'x'); }));
  Messages.clear();
  // Refused with an error, without a question.
  EXPECT_TRUE(CheckAlreadySigned(nullptr, {certified}));
  ASSERT_EQ(Messages.size(), 1);
  EXPECT_EQ(Messages[0].Text, MsgText(msg::kSignCertifiedNoChanges));
  EXPECT_EQ(Messages[0].Kind, mtError);
}
