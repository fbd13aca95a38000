// The viewer's signature bar: verifies the signatures of the document shown
// (once per file on disk, as the session names it), reports the worst of
// them, follows the background revocation check and opens the details
// window. Another document in the session is verified afresh.

#include "uViewerSignBar.h"

#include "uMsgIds.h"
#include "uViewerForm.h"

#include "uFormat.h"
#include "uLog.h"
#include "uLongTerm.h"
#include "uSignInfoForm.h"
#include "uWaitCursor.h"

#include <QApplication>
#include <QLabel>
#include <QStyle>
#include <QTimer>

namespace {

constexpr int kRevPollMs = 400;
constexpr int kMsgInvalid = msg::kTheDocumentContainsInvalid;
constexpr int kMsgUnverifiable = msg::kThisDocumentDigitallySignedBut;
constexpr int kMsgUntrusted = msg::kTheDocumentDigitallySignedHas;
constexpr int kMsgQualified = msg::kQualifiedElectronicSignatureVerified;
constexpr int kMsgTrusted = msg::kTheDocumentSignedHas;
constexpr int kMsgIssuedBy = msg::kCertificateIssuedByS;
constexpr int kMsgRevoked = msg::kSignatureInvalidSignersCertificate;
constexpr int kMsgChecking = msg::kCheckingWhetherCertificateWas;
const QColor kXfaBarColour(211, 227, 240);
constexpr int kTextLeft = 44, kDetailsGap = 12, kDetailsWidth = 80, kBarHeight = 34, kAddValidationWidth = 190,
              kIconSize = 20;

QString TrustedText(const TSignerInfo &signer) {
  QString text = Format(MsgText(kMsgTrusted), {signer.Subject});
  if (!signer.SelfSigned && !signer.Issuer.isEmpty()) text += u' ' + Format(MsgText(kMsgIssuedBy), {signer.Issuer});
  return text;
}

bool AnyChangedAfterSigning(const TPdfSigInfos &sigs) {
  return std::any_of(sigs.cbegin(), sigs.cend(), [](const TPdfSigInfo &s) { return ChangedAfterSigning(s); });
}

bool OnlyTimestamps(const TPdfSigInfos &sigs) {
  return std::all_of(sigs.cbegin(), sigs.cend(), [](const TPdfSigInfo &s) { return s.DocTimestamp; });
}

}  // namespace

namespace {

TSignBarLook LookByLevel(const TPdfSigInfos &sigs, bool revocationPending) {
  const int w = WorstSignatureIndex(sigs);
  if (w < 0) return {};
  const bool invalid = DocumentSignatureState(sigs) == sigInvalid;
  TSignBarLook look{QString(), invalid ? kSignBarInvalid : kSignBarNormal};
  const int level = WorstSignatureLevel(sigs);
  const TPdfSigInfo &worst = sigs[w];
  if (!invalid) {
    // A change the signature does not permit outweighs every other word.
    for (const TPdfSigInfo &sig : sigs)
      if (SignatureVerdict(sig) == svModified)
        return {Format(MsgText(verifymsg::kBarModified), {LaterChangeTexts(sig, true).join(QStringLiteral("; "))}),
                kSignBarWarning};
  }
  if (level >= 2 && AnyChangedAfterSigning(sigs)) return {MsgText(kMsgChangedAfterSigning), kSignBarWarning};
  if (level >= 2 && OnlyTimestamps(sigs))
    return {Format(MsgText(verifymsg::kBarTimestampOnly), {worst.Signer.Subject}), kSignBarNormal};
  switch (level) {
    case 0:
      look.Text = MsgText(invalid ? kMsgInvalid : kMsgRevoked);
      look.Icon = TSignBarIcon::sbiError;
      break;
    case 1:
      look.Text = MsgText(kMsgUnverifiable);
      look.Icon = TSignBarIcon::sbiWarning;
      break;
    case 2: look.Text = MsgText(kMsgUntrusted); break;
    case 3:
      look.Text = revocationPending && MissingForQualified(worst) == msg::kRevocationUnknown ? MsgText(kMsgChecking)
                                                                                           : TrustedText(worst.Signer);
      break;
    default: look.Text = Format(MsgText(kMsgQualified), {worst.Signer.Subject}); break;
  }
  return look;
}

}  // namespace

TSignBarLook SignBarLook(const TPdfSigInfos &sigs, bool revocationPending) {
  TSignBarLook look = LookByLevel(sigs, revocationPending);
  // A check mark on a red or yellow bar would contradict its words.
  if (look.Colour == kSignBarInvalid) look.Icon = TSignBarIcon::sbiError;
  if (look.Colour == kSignBarWarning) look.Icon = TSignBarIcon::sbiWarning;
  return look;
}

QImage SignBarIconImage(TSignBarIcon icon, int size) {
  if (icon == TSignBarIcon::sbiCertificate) return LoadIconBitmap(QStringLiteral("CERT"), size);
  const QStyle::StandardPixmap kind =
      icon == TSignBarIcon::sbiError ? QStyle::SP_MessageBoxCritical : QStyle::SP_MessageBoxWarning;
  return QApplication::style()->standardIcon(kind).pixmap(size, size).toImage();
}

// ---- The bar in the window ---------------------------------------------------------------

void TViewerForm::BuildSignBar() {
  FSignIcon = new QLabel(FSignBar);
  FSignIcon->setGeometry(16, 7, 20, 20);
  FSignIcon->setPixmap(QPixmap::fromImage(SignBarIconImage(TSignBarIcon::sbiCertificate, kIconSize)));
  FSignText = new QLabel(FSignBar);
  FSignText->setFont(UiFont(14));
  FSignText->setTextFormat(Qt::PlainText);
  SetLabelColour(FSignText, QColor(44, 44, 44));
  FTileSignDetails = AddTile(FSignBar, QRect(0, 4, kDetailsWidth, 26), QString(), [this] { ShowSignatureDetailsNow(); });
  FTileAddValidation =
      AddTile(FSignBar, QRect(0, 4, kAddValidationWidth, 26), QString(), [this] { AddValidationDataNow(); });
  Label([this] {
    FTileSignDetails->SetCaption(MsgText(msg::kDetails));
    FTileAddValidation->SetCaption(MsgText(longtermmsg::kAddCommand));
    ShowSignatureState();
  });
  FRevTimer = new QTimer(this);
  FRevTimer->setInterval(kRevPollMs);
  connect(FRevTimer, &QTimer::timeout, this, [this] { PollRevocation(); });
}

QString TViewerForm::SignatureFile() const { return FSession ? FSession->SignatureFile() : QString(); }

void TViewerForm::FollowSessionWithSignBar() {
  // The file may have been written since it was verified.
  connect(FSession, &TDocumentSession::DocumentReplaced, this, [this] { ForgetSignatures(); });
}

bool TViewerForm::SignaturesStillShown(const QString &file) const {
  if (!FSigChecked) return false;
  if (FSigFile.compare(file, Qt::CaseInsensitive) == 0) return true;
  // Edits point the list at files of their own, but until a save writes the
  // document its file on disk keeps the signatures the bar reports.
  const QString docFile = FPages ? FPages->DocFile() : QString();
  return !docFile.isEmpty() && SameSourceFile(FSigDocFile, docFile);
}

void TViewerForm::CheckSignatures() {
  const QString file = SignatureFile();
  if (SignaturesStillShown(file)) {
    FSignBar->setVisible(!FFullScreen && (!FSigs.isEmpty() || FXfaWarning));
    return;
  }
  FSigChecked = true;
  FSigFile = file;
  FSigDocFile = FPages ? FPages->DocFile() : QString();
  FRevTimer->stop();
  FRevPending = false;
  FreeSigInfos(FSigs);
  FSigFacts = {};
  if (!file.isEmpty()) {
    try {
      FSigs = VerifyPdfSignatures(file, &FSigFacts);
    } catch (const EKorvaneError &e) {
      // A document whose signatures cannot be read still opens.
      LogError(QStringLiteral("PROHLIZEC overeni podpisu"), &e);
    }
  }
  FXfaWarning = FSigs.isEmpty() && IncompleteXfa(file);
  FSignBar->setVisible(!FFullScreen && (!FSigs.isEmpty() || FXfaWarning));
  if (FXfaWarning) ShowSignatureState();
  if (FSigs.isEmpty()) return;
  FRevPending = true;
  TRevocationCheck::StartAsync(file, CmsList(FSigs));
  FRevTimer->start();
  ShowSignatureState();
}

bool TViewerForm::IncompleteXfa(const QString &file) {
  if (file.isEmpty()) return false;
  try {
    TPdfDocument *doc = ViewDocument(file);
    return doc->DynamicXfa() && !doc->XfaComplete();
  } catch (const EKorvaneError &e) {
    LogError(QStringLiteral("PROHLIZEC formular XFA"), &e);
    return false;
  }
}

// Forgets the verified list, so that the next page shown verifies again
// (the file was written over, or another document opened).
void TViewerForm::ForgetSignatures() {
  FSigChecked = false;
  FSigFile.clear();
  FSigDocFile.clear();
}

void TViewerForm::PollRevocation() {
  QList<TRevocation> results;
  if (!TRevocationCheck::Ready(FSigFile, results)) return;
  FRevTimer->stop();
  FRevPending = false;
  for (qsizetype i = 0; i < std::min(results.size(), FSigs.size()); ++i) FSigs[i].Revocation = results[i];
  ShowSignatureState();
}

void TViewerForm::ShowSignatureState() {
  if (!FSignText) return;
  const bool xfaOnly = FSigs.isEmpty() && FXfaWarning;
  const TSignBarLook look = xfaOnly ? TSignBarLook{MsgText(msg::kXfaIncomplete), kXfaBarColour}
                                    : SignBarLook(FSigs, FRevPending);
  if (look.Text.isEmpty()) return;
  // The form's warning is no signature: no certificate icon, no details.
  FSignIcon->setVisible(!xfaOnly);
  FSignIcon->setPixmap(QPixmap::fromImage(SignBarIconImage(look.Icon, kIconSize)));
  FSignIconKind = look.Icon;
  FTileSignDetails->Panel()->setVisible(!xfaOnly);
  FTileAddValidation->Panel()->setVisible(!xfaOnly);
  SetBackColour(FSignBar, look.Colour);
  FSignText->setText(look.Text);
  FSignText->adjustSize();
  FSignText->move(xfaOnly ? 16 : kTextLeft, (kBarHeight - FSignText->height()) / 2);
  const int maxText =
      std::max(40, FSignBar->width() - kTextLeft - 2 * kDetailsGap - kDetailsWidth - kAddValidationWidth - 16);
  if (FSignText->width() > maxText) FSignText->resize(maxText, FSignText->height());
  FTileSignDetails->Panel()->move(FSignText->geometry().right() + 1 + kDetailsGap, 4);
  FTileAddValidation->Panel()->move(FTileSignDetails->Panel()->geometry().right() + 1 + kDetailsGap, 4);
}

void TViewerForm::ShowSignatureDetailsNow() {
  if (FSigs.isEmpty()) return;
  if (SignatureDetails)
    SignatureDetails(FSigs);
  else
    ShowSignatureDetails(this, FSigs, FSigFacts, FSigFile, [this](const QString &path) { OpenDocument(path); });
}

void TViewerForm::AddValidationDataNow() {
  const QString file = FSigFile;
  if (FSigs.isEmpty() || file.isEmpty()) return;
  if (IsDirty()) {
    Msg(MsgText(longtermmsg::kUnsaved), mtWarning);
    return;
  }
  try {
    const TWaitCursor wait;
    // An append: every byte of the file stays, so its signatures hold.
    ExtendSignedFile(file, file, TLongTerm::Lt, QString());
  } catch (const EKorvaneError &e) {
    LogError(QStringLiteral("PROHLIZEC udaje pro overeni"), &e);
    Msg(e.LocalMessage(), mtError);
    return;
  }
  LogFmt(QStringLiteral("PROHLIZEC udaje pro overeni pridany: %s"), {file});
  ForgetSignatures();
  if (!ViewerOpenFile(file)) CheckSignatures();
  Msg(Format(MsgText(longtermmsg::kAdded), {file}), mtInformation);
}

QString TViewerForm::SignBarText() const { return FSignText ? FSignText->text() : QString(); }

TSignBarIcon TViewerForm::SignBarIcon() const { return FSignIconKind; }

QImage TViewerForm::SignBarIconShown() const { return FSignIcon->pixmap().toImage(); }

QColor TViewerForm::SignBarColour() const { return FSignBar->palette().color(QPalette::Window); }
