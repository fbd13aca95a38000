/*
 * Builds the window where the user picks a signing certificate and the stamp options, then reads
 * the picks into a TSignChoice. ReloadCertificates rebuilds one radio button and one detail label
 * per certificate and calls LayOut. LayOut stacks the details link, preview, placement tiles and
 * checkboxes below those rows and fixes the window height to fit. Radio ids equal indexes into
 * FCerts, so SelectedIndex, TryAccept, Choice and PaintPreview all read the same list.
 * ChooseSignature drives the window and first offers an import when no certificate exists;
 * CheckAlreadySigned asks before a file that already carries a signature is signed.
 */
#include "uSignForm.h"

#include "uCertDialog.h"
#include "uCertImport.h"
#include "uCertImportForm.h"
#include "uDateDisplay.h"
#include "uDialogFrame.h"
#include "uFormat.h"
#include "uLang.h"
#include "uLog.h"
#include "uOrganizerMsg.h"
#include "uPdfSign.h"
#include "uPdfSignature.h"
#include "uPkcs11.h"
#include "uSettings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QShortcut>

#include <algorithm>

namespace {

constexpr int kFormWidth = 620;
constexpr int kRowHeight = 50;
constexpr int kFirstRow = 42;
constexpr int kPreviewWidth = 572;
constexpr int kPreviewHeight = 96;
// Position p's caption is the message p steps after kMsgFirstPosition, so the catalogue must list
// the positions in the enum's order.
constexpr int kMsgFirstPosition = msg::kTopLeft;  // "vlevo nahoře" ... "vpravo dole"


// The preview box; its owner paints it.
class TPreviewBox : public QWidget {
public:
  TPreviewBox(QWidget *parent, const TSignForm *form) : QWidget(parent), FForm(form) {}

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    FForm->PaintPreview(painter, size());
  }

private:
  const TSignForm *FForm;
};

QCheckBox *AddCheckBox(QWidget *parent, const QString &text) {
  auto *box = new QCheckBox(text, parent);
  box->setFont(UiFont(15));
  return box;
}

// Valid certificates first, then the expired ones, each in store order.
TCertList ValidFirst(TCertList list, const QDateTime &now) {
  // stable_partition keeps the store order inside each group: with A expired, B valid and C valid
  // the list becomes B, C, A. A certificate valid until exactly now counts as expired here.
  std::stable_partition(list.begin(), list.end(), [&now](const TCertInfo &c) { return c.ValidTo > now; });
  return list;
}

}  // namespace

// ---- The window -------------------------------------------------------------------------

TSignForm::TSignForm(QWidget *owner, bool showPlacement, bool pagesSelected)
    : QDialog(owner), FShowPlacement(showPlacement) {
  AskImport = [this](TCertImport &result) { return AskCertificateImport(this, result); };
  const TDialogFrame frame = BuildDialogFrame(this, kFormWidth, 400, MsgText(msg::kSignWithCertificate));
  FBody = frame.Body;
  BuildBody(frame.Body);
  // Only with placement shown and pages selected is the selected-pages box usable; otherwise it is
  // off and locked.
  FChkSelected->setEnabled(showPlacement && pagesSelected);
  FChkSelected->setChecked(showPlacement && pagesSelected);
  AddFrameTile(FTiles, frame.Footer, QRect(350, 11, 140, 38), MsgText(msg::kContinue), true, [this] { TryAccept(); });
  AddFrameTile(FTiles, frame.Footer, QRect(500, 11, 100, 38), MsgText(msg::kCancelAbout), false, [this] { reject(); });
  FTileImport = AddFrameTile(FTiles, frame.Footer, QRect(24, 11, 200, 38), MsgText(signmsg::kImportCommand), false,
                             [this] { ImportCertificate(); });
  for (const auto key : {Qt::Key_Return, Qt::Key_Enter})
    connect(new QShortcut(QKeySequence(key), this), &QShortcut::activated, this, [this] { TryAccept(); });
  AddEscCloser(this);
  // Reload runs last because LayOut places the widgets BuildBody created and sizes the window from
  // them.
  ReloadCertificates();
  UseClearType(this);
}

// Releases the certificate list that ReloadCertificates filled.
TSignForm::~TSignForm() { FreeCertificateList(FCerts); }

void TSignForm::BuildBody(QWidget *body) {
  FLbChoose = AddFrameLabel(body, QRect(24, 16, 400, 20), MsgText(msg::kSelectCertificate));
  FRadioGroup = new QButtonGroup(this);
  // idToggled fires for the button turned off and for the one turned on; repainting only on the
  // latter repaints once per change.
  connect(FRadioGroup, &QButtonGroup::idToggled, this, [this](int, bool on) {
    if (on) FPreview->update();
  });
  // The geometry is left empty here and set by LayOut, as for every widget whose place depends on
  // the number of certificate rows.
  FLbDetails = AddFrameLabel(body, QRect(), QStringLiteral("<a href=\"#\">%1</a>").arg(MsgText(msg::kViewCertificateDetails).toHtmlEscaped()),
                             14);
  FLbDetails->setCursor(Qt::PointingHandCursor);
  connect(FLbDetails, &QLabel::linkActivated, this, [this] {
    // Does nothing while no radio is checked.
    if (const int i = SelectedIndex(); i >= 0) ShowCertificate(FCerts[i].Handle, this);
  });
  FPreview = new TPreviewBox(body, this);

  FLbWhere = AddFrameLabel(body, QRect(), MsgText(msg::kPlacementOnPageSign));
  for (int p = spTopLeft; p <= spBottomRight; ++p) {
    const auto position = static_cast<TStampPosition>(p);
    TTile *tile = AddFrameTile(FTiles, body, QRect(), MsgText(kMsgFirstPosition + p), false,
                               [this, position] { SetPosition(position); });
    tile->SetCaptionFont(UiFont(13));
    FPosTiles << tile;
  }
  FTileInvisible = AddFrameTile(FTiles, body, QRect(), MsgText(msg::kSignatureWillInvisible), false, [this] { ToggleInvisible(); });
  FTileInvisible->SetCaptionFont(UiFont(13));
  FChkSelected = AddCheckBox(body, MsgText(msg::kOnlyOnSelectedPagesSign));
  FChkTimestamp = AddCheckBox(body, MsgText(msg::kAddTimestampRequiresInternet));
  FChkTimestamp->setChecked(true);
  FChkLock = AddCheckBox(body, MsgText(msg::kLockDocumentAfterSigning));
  FChkLongTerm = AddCheckBox(body, MsgText(longtermmsg::kSignOption));
  // Without placement, the placement label, the selected-pages box, the position tiles and the
  // invisible tile stay hidden, and LayOut moves the checkboxes up into their space.
  for (QWidget *w : std::initializer_list<QWidget *>{FLbWhere, FChkSelected}) w->setVisible(FShowPlacement);
  for (TTile *tile : FPosTiles) tile->Panel()->setVisible(FShowPlacement);
  FTileInvisible->Panel()->setVisible(FShowPlacement);
}

void TSignForm::ReloadCertificates(const QString &storeFile) {
  const QDateTime now = QDateTime::currentDateTime();
  // The old rows are deleted before the list they describe is freed; the new rows are built from
  // the fresh list.
  qDeleteAll(FRadios);
  qDeleteAll(FIssuerLabels);
  FRadios.clear();
  FIssuerLabels.clear();
  FreeCertificateList(FCerts);
  FCerts = ValidFirst(ListSigningCertificates(now, true), now);
  int selected = 0;
  for (int i = 0; i < FCerts.size(); ++i) {
    const TCertInfo &cert = FCerts[i];
    // When several rows share storeFile the last one wins. With no match or no storeFile the first
    // row is selected, which is a valid certificate if there is any.
    if (!storeFile.isEmpty() && cert.Handle.KeyFile() == storeFile) selected = i;
    auto *radio = new QRadioButton(cert.Subject, FBody);
    radio->setFont(UiFont(16));
    // The button id is the index in FCerts, which SelectedIndex relies on.
    FRadioGroup->addButton(radio, i);
    const bool expired = Expired(i);
    const QString validity =
        Format(MsgText(expired ? signmsg::kCertExpired : msg::kValidUntil), {DayDisplay(cert.ValidTo.toLocalTime().date())});
    QString details = Format(MsgText(msg::kIssuedBy), {cert.Issuer}) + QStringLiteral(", ") + validity;
    if (!cert.Token.isEmpty()) details += QStringLiteral(", ") + Format(MsgText(kTokenCertMsg), {cert.Token});
    QLabel *issuer = AddFrameLabel(FBody, QRect(), details, 13);
    SetLabelColour(issuer, expired ? Pal().Danger : Pal().HintText);
    // Widgets added to an already visible window stay hidden until shown, which matters when an
    // import reloads the list.
    radio->show();
    issuer->show();
    FRadios << radio;
    FIssuerLabels << issuer;
  }
  if (!FRadios.isEmpty()) FRadios[selected]->setChecked(true);
  LayOut();
  UseClearType(this);
}

void TSignForm::LayOut() {
  for (int i = 0; i < FRadios.size(); ++i) {
    // Example with two certificates: rows sit at y 42 and 92 and h is 142. The details link is at
    // 144, the preview runs from 174 to 270 and the placement label is at 284. The tiles start at
    // 308, three to a row, with rows 42 apart.
    const int y = kFirstRow + kRowHeight * i;
    FRadios[i]->setGeometry(24, y, 570, 24);
    FIssuerLabels[i]->setGeometry(44, y + 24, 550, 18);
  }
  const int h = kFirstRow + kRowHeight * int(FRadios.size());
  FLbDetails->setGeometry(24, h + 2, 300, 20);
  FPreview->setGeometry(24, h + 32, kPreviewWidth, kPreviewHeight);
  FLbWhere->setGeometry(24, h + 142, 400, 20);
  for (int p = 0; p < FPosTiles.size(); ++p)
    FPosTiles[p]->Panel()->setGeometry(24 + 124 * (p % 3), h + 166 + 42 * (p / 3), 118, 36);
  FTileInvisible->Panel()->setGeometry(400, h + 166, 196, 36);
  FChkSelected->setGeometry(24, h + 298, 500, 24);
  // With placement the checkboxes start below the selected-pages box at h + 326, which is 468 in
  // the example, and the window is 468 + 82 + 140 = 690 high. Without placement they start at h +
  // 142, where the placement label would be, giving 506.
  const int v = FShowPlacement ? h + 326 : h + 142;
  FChkTimestamp->setGeometry(24, v, 500, 24);
  FChkLock->setGeometry(24, v + 26, 500, 24);
  FChkLongTerm->setGeometry(24, v + 52, 560, 24);
  setFixedSize(kFormWidth, v + 82 + 140);
  UpdateTiles();
  FPreview->update();
}

void TSignForm::UpdateTiles() {
  // A position tile lights up only while the signature is visible, so switching to invisible
  // darkens all of them without forgetting FPosition.
  for (int p = 0; p < FPosTiles.size(); ++p) FPosTiles[p]->SetActive(p == FPosition && !FInvisible);
  FTileInvisible->SetActive(FInvisible);
}

int TSignForm::SelectedIndex() const {
  const int id = FRadioGroup->checkedId();
  // -1 when nothing is checked or the id falls outside FCerts.
  return id >= 0 && id < FCerts.size() ? id : -1;
}

bool TSignForm::Expired(int index) const {
  const QDateTime validTo = FCerts[index].ValidTo;
  // An invalid ValidTo never counts as expired.
  return validTo.isValid() && validTo <= QDateTime::currentDateTime();
}

void TSignForm::SetPosition(TStampPosition position) {
  FPosition = position;
  // Picking a position also makes the signature visible again.
  FInvisible = false;
  UpdateTiles();
  FPreview->update();
}

void TSignForm::ToggleInvisible() {
  FInvisible = !FInvisible;
  UpdateTiles();
  FPreview->update();
}

void TSignForm::ImportCertificate() {
  TCertImport result;
  // A successful import rebuilds the list and selects the imported certificate by its store file.
  if (AskImport && AskImport(result)) ReloadCertificates(result.StoreFile);
}

bool TSignForm::TryAccept() {
  const int index = SelectedIndex();
  // Without a selected certificate the window stays open silently.
  if (index < 0) return false;
  if (Expired(index)) {
    const TCertInfo &cert = FCerts[index];
    const QString question =
        Format(MsgText(signmsg::kExpiredQuestion), {cert.Subject, DayDisplay(cert.ValidTo.toLocalTime().date())});
    // An expired certificate needs an explicit Yes; any other answer keeps the window open.
    if (OrgShowMsg(question, mtWarning, mbYes | mbNo) != mrYes) return false;
  }
  accept();
  return true;
}

TSignChoice TSignForm::Choice() const {
  TSignChoice choice;
  if (const int index = SelectedIndex(); index >= 0) {
    // With nothing selected, Cert keeps its default value, which ChooseSignature checks with
    // IsNull.
    choice.Cert = FCerts[index].Handle;
    choice.SignerName = FCerts[index].Subject;
  }
  choice.Position = FPosition;
  // Invisible and OnlySelected hold only when the placement controls were shown; the TSA address
  // is read only when a timestamp is wanted.
  choice.Invisible = FShowPlacement && FInvisible;
  choice.Timestamp = FChkTimestamp->isChecked();
  if (choice.Timestamp) choice.TsaUrl = TimestampUrlFromSettings();
  choice.LockDocument = FChkLock->isChecked();
  choice.LongTerm = FChkLongTerm->isChecked() ? TLongTerm::Lt : TLongTerm::None;
  choice.OnlySelected = FShowPlacement && FChkSelected->isEnabled() && FChkSelected->isChecked();
  return choice;
}

void TSignForm::PaintPreview(QPainter &painter, const QSize &size) const {
  // One pixel smaller than the widget, so the outline drawn by drawRect stays inside it.
  const QRect frame(0, 0, size.width() - 1, size.height() - 1);
  painter.fillRect(frame, palette().color(QPalette::Window));
  painter.setPen(Pal().Border);
  painter.drawRect(frame);
  if (FInvisible) {
    painter.setPen(Pal().HintText);
    painter.setFont(UiFont(15));
    painter.drawText(QPoint(16, 36 + painter.fontMetrics().ascent()), MsgText(msg::kSignatureWillInvisible));
    return;
  }
  // The background fills the inside of the one-pixel border.
  painter.drawImage(1, 1, SignatureBackground(size.width() - 2, size.height() - 2));
  const int index = SelectedIndex();
  // Without a selection the preview shows the catalogue's placeholder name.
  const QString name = index >= 0 ? FCerts[index].Subject : MsgText(msg::kNameFromCertificate);
  const TRectF box{0, 0, float(size.width()), float(size.height())};
  painter.setPen(Qt::black);
  painter.setRenderHint(QPainter::TextAntialiasing);
  for (const TPdfTextItem &item : SignatureAppearanceItems(0, box, 0, name, QDateTime::currentDateTime())) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(int(item.FontSize));
    painter.setFont(font);
    // The item's point is the baseline start in page space (y upward).
    painter.drawText(QPointF(item.X, size.height() - item.Y), item.Text);
  }
}

// ---- The two operations -------------------------------------------------------------------

bool ChooseSignature(QWidget *owner, bool showPlacement, bool pagesSelected, TSignChoice &choice) {
  QString imported;
  // The store is checked before the window is built. Only when it is empty is the user offered the
  // import, and a refusal or a cancelled import ends without a window.
  if (ListSigningCertificates(QDateTime::currentDateTime(), true).isEmpty()) {
    const QString text = MsgText(msg::kNoSigningCertificateFound) + QStringLiteral("\r\n\r\n") + MsgText(msg::kObtainCertificateFromCertification) + QStringLiteral("\r\n\r\n") +
                         MsgText(signmsg::kImportNow);
    if (OrgShowMsg(text, mtConfirmation, mbYes | mbNo) != mrYes) return false;
    TCertImport result;
    if (!AskCertificateImport(owner, result)) return false;
    imported = result.StoreFile;
  }
  TSignForm form(owner, showPlacement, pagesSelected);
  // Selects the imported certificate instead of the first row.
  if (!imported.isEmpty()) form.ReloadCertificates(imported);
  if (form.exec() != QDialog::Accepted) return false;
  choice = form.Choice();
  return !choice.Cert.IsNull();
}

bool CheckAlreadySigned(QWidget *, const QStringList &files) {
  for (const QString &file : files) {
    int count = 0;
    try {
      count = SignatureCount(file);
    } catch (const EKorvaneError &) {
      continue;  // a file that does not open is no reason to stop
    }
    // Only the first signed file decides; the loop returns on it.
    if (count < 1) continue;
    LogFmt(QStringLiteral("PODPIS: dokument uz je podepsany: %s"), {file});
    int docMdp = 0;
    try {
      // When the file can't be read for update, docMdp stays 0, so the user gets the add-another
      // question rather than the refusal.
      docMdp = ReadSignedState(ReadPdfForUpdate(file)).DocMdp;
    } catch (const EKorvaneError &) {
      // the writer reports a file it cannot extend in its own words
    }
    // DocMDP permission 1 is the PDF certification level that allows no change at all.
    if (docMdp == 1) {
      OrgShowMsg(MsgText(signmsg::kCertifiedNoChanges), mtError);
      return true;
    }
    // True unless the user answered Yes.
    return OrgShowMsg(MsgText(signmsg::kAddAnotherSignature), mtConfirmation, mbYes | mbNo) != mrYes;
  }
  return false;
}
