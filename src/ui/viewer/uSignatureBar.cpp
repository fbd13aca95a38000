/*
 * Decides and shows how the viewer reports a document's signatures. LookByLevel turns a verified
 * list into a text, colour and icon, and SignBarLook makes the icon agree with a red or yellow
 * colour; the bar draws that look in ShowState. Check verifies the session's signature file, keeps
 * the result in FSigs under FSigFile and FSigDocFile, then starts the background revocation check
 * that the timer polls through PollRevocation. Forget and ForgetFile clear the remembered file so
 * that the next Check verifies again, and AddValidationData extends the file and then reopens or
 * rechecks it.
 */
#include "uSignatureBar.h"
#include "uPageViewControl.h"

#include "uDocumentSession.h"
#include "uMsgIds.h"
#include "uPdfium.h"

#include "uFormat.h"
#include "uLog.h"
#include "uLongTerm.h"
#include "uSignInfoForm.h"
#include "uWaitCursor.h"

#include <QApplication>
#include <QLabel>
#include <QResizeEvent>
#include <QStyle>
#include <QTimer>

namespace {

// The revocation check runs in the background, and the timer asks for its results at this interval
// until they are ready.
constexpr int kRevPollMs = 400;
constexpr int kMsgInvalid = msg::kTheDocumentContainsInvalid;
constexpr int kMsgUnverifiable = msg::kThisDocumentDigitallySignedBut;
constexpr int kMsgUntrusted = msg::kTheDocumentDigitallySignedHas;
constexpr int kMsgQualified = msg::kQualifiedElectronicSignatureVerified;
constexpr int kMsgTrusted = msg::kTheDocumentSignedHas;
constexpr int kMsgIssuedBy = msg::kCertificateIssuedByS;
constexpr int kMsgRevoked = msg::kSignatureInvalidSignersCertificate;
constexpr int kMsgChecking = msg::kCheckingWhetherCertificateWas;
// It has the same values as kSignBarNormal, so the form's warning sits on the normal bar colour.
const QColor kXfaBarColour(211, 227, 240);
// Pixel geometry of the bar. ShowState subtracts kTextLeft, two gaps, both tile widths and a
// margin from the bar's width to find the room left for the text.
constexpr int kTextLeft = 44, kDetailsGap = 12, kDetailsWidth = 80, kBarHeight = 34, kAddValidationWidth = 190,
              kIconSize = 20;

// The issuer is appended only when the certificate is not self-signed and actually names one.
QString TrustedText(const TSignerInfo &signer) {
  QString text = Format(MsgText(kMsgTrusted), {signer.Subject});
  if (!signer.SelfSigned && !signer.Issuer.isEmpty()) text += u' ' + Format(MsgText(kMsgIssuedBy), {signer.Issuer});
  return text;
}

bool AnyChangedAfterSigning(const TPdfSigInfos &sigs) {
  return std::any_of(sigs.cbegin(), sigs.cend(), [](const TPdfSigInfo &s) { return ChangedAfterSigning(s); });
}

// LookByLevel calls this only after it has found a worst signature, so the list is never empty
// here and all_of cannot be vacuously true.
bool OnlyTimestamps(const TPdfSigInfos &sigs) {
  return std::all_of(sigs.cbegin(), sigs.cend(), [](const TPdfSigInfo &s) { return s.DocTimestamp; });
}

}  // namespace

namespace {

// With no worst signature it returns an empty look, which ShowState takes as nothing to show. The
// checks run in a fixed order: a change the signature does not permit, then a change after
// signing, then timestamps only, and finally the level.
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
  // Both of these checks apply only from level 2 up, so at levels 0 and 1 the error or
  // unverifiable text is kept.
  if (level >= 2 && AnyChangedAfterSigning(sigs)) return {MsgText(kMsgChangedAfterSigning), kSignBarWarning};
  if (level >= 2 && OnlyTimestamps(sigs))
    return {Format(MsgText(verifymsg::kBarTimestampOnly), {worst.Signer.Subject}), kSignBarNormal};
  // With level 0 the bar reads invalid on a red bar, or revoked when the state is not invalid.
  // Level 1 gives the unverifiable warning, and level 2 gives untrusted with the certificate icon.
  // Level 3 gives the trusted text, and level 4 and above give qualified.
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
      // While revocation is pending and only the unknown revocation keeps the worst signature from
      // qualifying, the bar says it is still checking; PollRevocation redraws it once the results
      // arrive.
      look.Text = revocationPending && MissingForQualified(worst) == msg::kRevocationUnknown ? MsgText(kMsgChecking)
                                                                                           : TrustedText(worst.Signer);
      break;
    default: look.Text = Format(MsgText(kMsgQualified), {worst.Signer.Subject}); break;
  }
  return look;
}

}  // namespace

// The two colours are distinct, so at most one of these overrides applies.
TSignBarLook SignBarLook(const TPdfSigInfos &sigs, bool revocationPending) {
  TSignBarLook look = LookByLevel(sigs, revocationPending);
  // A check mark on a red or yellow bar would contradict its words.
  if (look.Colour == kSignBarInvalid) look.Icon = TSignBarIcon::sbiError;
  if (look.Colour == kSignBarWarning) look.Icon = TSignBarIcon::sbiWarning;
  return look;
}

// The certificate comes from the application's bitmaps, while the error and warning icons are the
// style's message box icons.
QImage SignBarIconImage(TSignBarIcon icon, int size) {
  if (icon == TSignBarIcon::sbiCertificate) return LoadIconBitmap(QStringLiteral("CERT"), size);
  const QStyle::StandardPixmap kind =
      icon == TSignBarIcon::sbiError ? QStyle::SP_MessageBoxCritical : QStyle::SP_MessageBoxWarning;
  return QApplication::style()->standardIcon(kind).pixmap(size, size).toImage();
}

// ---- The bar in the window ---------------------------------------------------------------

TSignatureBar::TSignatureBar(TSignatureBarHost &host, QWidget *parent) : QWidget(parent), FHost(host) {
  SetBackColour(this, kSignBarNormal);
  setFixedHeight(kBarHeight);
  // The bar starts hidden; ShowWhenSomethingToSay decides when it appears.
  hide();
  FIcon = new QLabel(this);
  FIcon->setGeometry(16, 7, 20, 20);
  FIcon->setPixmap(QPixmap::fromImage(SignBarIconImage(TSignBarIcon::sbiCertificate, kIconSize)));
  FText = new QLabel(this);
  FText->setFont(UiFont(14));
  FText->setTextFormat(Qt::PlainText);
  SetLabelColour(FText, QColor(44, 44, 44));
  FTileDetails = NewTile(kDetailsWidth, [this] { ShowDetails(); });
  FTileAddValidation = NewTile(kAddValidationWidth, [this] { AddValidationData(); });
  // Label runs this now and again on every language change, so the captions and the bar's text are
  // retranslated.
  FHost.Label([this] {
    FTileDetails->SetCaption(MsgText(msg::kDetails));
    FTileAddValidation->SetCaption(MsgText(longtermmsg::kAddCommand));
    ShowState();
  });
  // The timer is only set up here; Check starts it once signatures have been read.
  FRevTimer = new QTimer(this);
  FRevTimer->setInterval(kRevPollMs);
  connect(FRevTimer, &QTimer::timeout, this, [this] { PollRevocation(); });
}

TSignatureBar::~TSignatureBar() { FreeSigInfos(FSigs); }

TTile *TSignatureBar::NewTile(int width, std::function<void()> action) {
  auto *panel = new QWidget(this);
  // The x position is provisional, because ShowState moves each tile to sit after the text.
  panel->setGeometry(0, 4, width, 26);
  TTile *tile = FTiles.Add(panel, QString(), [action = std::move(action)](QWidget *) { action(); });
  tile->SetColors(TileColorsLight());
  return tile;
}

void TSignatureBar::AttachSession(TDocumentSession *session) {
  // The previous session's connections to this bar are dropped before the new one is taken.
  if (FSession) disconnect(FSession, nullptr, this, nullptr);
  FSession = session;
  // The file may have been written since it was verified.
  if (FSession) connect(FSession, &TDocumentSession::DocumentReplaced, this, [this] { Forget(); });
}

QString TSignatureBar::SignatureFile() const { return FSession ? FSession->SignatureFile() : QString(); }

QString TSignatureBar::DocumentFile() const { return FSession ? FSession->Pages().DocFile() : QString(); }

// Returns true when the last check already covers file, either by the same name ignoring case or
// because the document's file on disk is unchanged.
bool TSignatureBar::StillShown(const QString &file) const {
  if (!FChecked) return false;
  if (FSigFile.compare(file, Qt::CaseInsensitive) == 0) return true;
  // Edits point the list at files of their own, but until a save writes the
  // document its file on disk keeps the signatures the bar reports.
  const QString docFile = DocumentFile();
  return !docFile.isEmpty() && SameSourceFile(FSigDocFile, docFile);
}

void TSignatureBar::ShowWhenSomethingToSay() {
  // The bar stays hidden in full screen and otherwise appears only when there are signatures or a
  // form warning to report.
  setVisible(!FHost.FrameControl().FullScreen() && (!FSigs.isEmpty() || FXfaWarning));
}

void TSignatureBar::Check() {
  const QString file = SignatureFile();
  // Repeated calls for the same file only re-evaluate visibility and do not verify again.
  if (StillShown(file)) {
    ShowWhenSomethingToSay();
    return;
  }
  FChecked = true;
  FSigFile = file;
  FSigDocFile = DocumentFile();
  // The timer is stopped before the list is replaced, so that a poll belonging to the previous
  // check does not run against the new list.
  FRevTimer->stop();
  FRevPending = false;
  FreeSigInfos(FSigs);
  FFacts = {};
  if (!file.isEmpty()) {
    try {
      // If this throws, FSigs stays empty because it was freed above, and the file is treated as
      // unsigned.
      FSigs = VerifyPdfSignatures(file, &FFacts);
    } catch (const EKorvaneError &e) {
      // A document whose signatures cannot be read still opens.
      LogError(QStringLiteral("PROHLIZEC overeni podpisu"), &e);
    }
  }
  // The form is inspected only when there are no signatures, because signatures take the bar.
  FXfaWarning = FSigs.isEmpty() && IncompleteXfa(file);
  ShowWhenSomethingToSay();
  if (FXfaWarning) ShowState();
  // Without signatures there is nothing to check for revocation; a bar with neither signatures nor
  // a form warning stays hidden.
  if (FSigs.isEmpty()) return;
  FRevPending = true;
  TRevocationCheck::StartAsync(file, CmsList(FSigs));
  FRevTimer->start();
  ShowState();
}

// Returns false for an empty file name or when the document cannot be read.
bool TSignatureBar::IncompleteXfa(const QString &file) {
  if (file.isEmpty()) return false;
  try {
    TPdfDocument *doc = FHost.PageViewControl().ViewDocument(file);
    return doc->DynamicXfa() && !doc->XfaComplete();
  } catch (const EKorvaneError &e) {
    LogError(QStringLiteral("PROHLIZEC formular XFA"), &e);
    return false;
  }
}

void TSignatureBar::Forget() {
  FChecked = false;
  FSigFile.clear();
  FSigDocFile.clear();
}

void TSignatureBar::ForgetFile(const QString &file) {
  // The document's file is compared only when one was recorded at the last check.
  if (SameSourceFile(FSigFile, file) || (!FSigDocFile.isEmpty() && SameSourceFile(FSigDocFile, file))) Forget();
}

// Ready stays false until the results for FSigFile exist. The results are matched to the
// signatures by position, up to the shorter of the two lists.
void TSignatureBar::PollRevocation() {
  QList<TRevocation> results;
  if (!TRevocationCheck::Ready(FSigFile, results)) return;
  FRevTimer->stop();
  FRevPending = false;
  for (qsizetype i = 0; i < std::min(results.size(), FSigs.size()); ++i) FSigs[i].Revocation = results[i];
  ShowState();
}

void TSignatureBar::ShowState() {
  const bool xfaOnly = FSigs.isEmpty() && FXfaWarning;
  const TSignBarLook look = xfaOnly ? TSignBarLook{MsgText(msg::kXfaIncomplete), kXfaBarColour}
                                    : SignBarLook(FSigs, FRevPending);
  // An empty text leaves the widgets exactly as they were.
  if (look.Text.isEmpty()) return;
  // The form's warning is no signature: no certificate icon, no details.
  FIcon->setVisible(!xfaOnly);
  FIcon->setPixmap(QPixmap::fromImage(SignBarIconImage(look.Icon, kIconSize)));
  FIconKind = look.Icon;
  FTileDetails->Panel()->setVisible(!xfaOnly);
  FTileAddValidation->Panel()->setVisible(!xfaOnly);
  SetBackColour(this, look.Colour);
  FText->setText(look.Text);
  FText->adjustSize();
  FText->move(xfaOnly ? 16 : kTextLeft, (kBarHeight - FText->height()) / 2);
  // For example, on an 800 px bar the text may take at most 800-44-24-80-190-16 = 446 px, and
  // never less than 40.
  const int maxText = std::max(40, width() - kTextLeft - 2 * kDetailsGap - kDetailsWidth - kAddValidationWidth - 16);
  if (FText->width() > maxText) FText->resize(maxText, FText->height());
  // Each tile is placed right after what precedes it, one gap apart.
  FTileDetails->Panel()->move(FText->geometry().right() + 1 + kDetailsGap, 4);
  FTileAddValidation->Panel()->move(FTileDetails->Panel()->geometry().right() + 1 + kDetailsGap, 4);
}

void TSignatureBar::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // The text is fitted again to the new width.
  ShowState();
}

void TSignatureBar::ShowDetails() {
  if (FSigs.isEmpty()) return;
  // A set SignatureDetails hook replaces the real window; the real window opens linked documents
  // through the host.
  if (SignatureDetails)
    SignatureDetails(FSigs);
  else
    ShowSignatureDetails(window(), FSigs, FFacts, FSigFile, [this](const QString &path) { FHost.OpenDocument(path); });
}

void TSignatureBar::AddValidationData() {
  // A copy is taken because Forget clears FSigFile before the file is shown again.
  const QString file = FSigFile;
  if (FSigs.isEmpty() || file.isEmpty()) return;
  if (FHost.IsDirty()) {
    FHost.Msg(MsgText(longtermmsg::kUnsaved), mtWarning);
    return;
  }
  try {
    const TWaitCursor wait;
    // An append: every byte of the file stays, so its signatures hold.
    ExtendSignedFile(file, file, TLongTerm::Lt, QString());
  } catch (const EKorvaneError &e) {
    LogError(QStringLiteral("PROHLIZEC udaje pro overeni"), &e);
    FHost.Msg(e.LocalMessage(), mtError);
    return;
  }
  LogFmt(QStringLiteral("PROHLIZEC udaje pro overeni pridany: %s"), {file});
  // Forget ensures the extended file is verified afresh. If ViewerOpenFile returns false, Check is
  // run directly instead.
  Forget();
  if (!FHost.ViewerOpenFile(file)) Check();
  FHost.Msg(Format(MsgText(longtermmsg::kAdded), {file}), mtInformation);
}

QString TSignatureBar::Text() const { return FText->text(); }

QImage TSignatureBar::IconShown() const { return FIcon->pixmap().toImage(); }

QColor TSignatureBar::Colour() const { return palette().color(QPalette::Window); }
