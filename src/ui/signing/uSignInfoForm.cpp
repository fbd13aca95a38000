/*
 * Builds the window that lists a PDF's signatures and timestamps, and the texts it shows. Free
 * functions turn one TPdfSigInfo into a node title and detail lines, and the whole list into
 * revision lines. FillTree hangs them into a tree whose rows carry the index of their signature,
 * so the footer tiles act on whichever signature the selected row belongs to. ShowSignatureDetails
 * runs the window. When the user opens a signed version, it gets the path of a read-only temporary
 * copy of the bytes that signature covers and passes it on only after the window is gone.
 */
#include "uSignInfoForm.h"

#include "uDateDisplay.h"
#include "uCertDialog.h"
#include "uFormat.h"
#include "uLang.h"
#include "uLongTerm.h"
#include "uLog.h"
#include "uOrganizerMsg.h"
#include "uSettings.h"
#include "uTempName.h"

#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace {

// Catalogue messages of the window.
namespace infomsg {
// The validity line's date range, and the span of the catalogue's rows that
// name what a qualified signature lacks.
constexpr int kValidityRange = ::msg::kN;
// MissingForQualified results outside this catalogue span produce no line, so the messages between
// the two ids must be exactly the ones naming what is missing.
constexpr int kMissingFirstShown = ::msg::kNoDevice, kMissingLastShown = ::msg::kRevocationUnknown;
}  // namespace infomsg

constexpr int kClientWidth = 660, kClientHeight = 460, kMinWidth = 520, kMinHeight = 360;
// With these numbers the close tile starts at x 660 − 20 − 100 = 540, and resizeEvent keeps that
// distance from the right edge.
constexpr int kCloseTileWidth = 100, kCloseTileRightGap = 20, kTileTop = 11, kTileHeight = 38, kMargin = 24;

int ByState(TSigState state, int valid, int invalid, int unknown) {
  // Anything other than valid or invalid falls to the unknown value.
  return state == sigValid ? valid : state == sigInvalid ? invalid : unknown;
}

QString DayText(const QDateTime &time) { return DayDisplay(time.toLocalTime().date()); }

void AddLine(QStringList &lines, int label, const QString &value) {
  // Blank or whitespace values add no line, so absent subjects, reasons or range problems vanish
  // from the list.
  if (!value.trimmed().isEmpty()) lines << MsgText(label) + QStringLiteral(": ") + value;
}

QWidget *Band(QWidget *parent, const QColor &colour, int height) {
  QWidget *panel = NewColourPanel(parent, colour);
  panel->setFixedHeight(height);
  return panel;
}

}  // namespace

int SignatureKind(const TPdfSigInfo &entry) {
  // The checks run from strongest: level 4 wins over the certificate flags, and a compliant seal
  // is told apart before any other compliant certificate.
  if (SignatureLevel(entry) == 4) return msg::kQualifiedElectronicSignatureUnder;
  if (entry.Qc.Compliant && entry.Qc.IsSeal) return msg::kQualifiedElectronicSealOrganization;
  if (entry.Qc.Compliant) return msg::kAdvancedSignatureBasedOn;
  return msg::kSignatureWithStandardCertificate;
}

// True for a signature that checks out but whose signed bytes end before the file does.
bool ChangedAfterSigning(const TPdfSigInfo &info) { return info.State == sigValid && !info.CoversWholeFile; }

QString SignatureNodeText(const TPdfSigInfo &info, int index) {
  using namespace verifymsg;
  const TSigVerdict verdict = SignatureVerdict(info);
  if (info.DocTimestamp) {
    const int word = verdict == svValid ? kStampWordValid : verdict == svUnknown ? msg::kUnverified : kStampWordInvalid;
    // Timestamps are named by their 1-based position, so index 0 gives number 1.
    return Format(MsgText(kTimestampN), {index + 1}) + QString::fromUtf8(" — ") + MsgText(word);
  }
  // A signature without a subject also falls back to its position.
  const QString who = info.Signer.Subject.isEmpty() ? Format(MsgText(msg::kSignatureN), {index + 1}) : info.Signer.Subject;
  const int word = verdict == svValid      ? msg::kValid
                   : verdict == svModified ? kWordModified
                   : verdict == svInvalid  ? msg::kInvalid
                                           : msg::kUnverified;
  return who + QString::fromUtf8(" — ") + MsgText(word);
}

namespace {

int StatusMessage(const TPdfSigInfo &info) {
  using namespace verifymsg;
  const TSigVerdict verdict = SignatureVerdict(info);
  // Timestamps have their own three messages; a verdict other than valid or unknown counts as
  // invalid.
  if (info.DocTimestamp)
    return verdict == svValid ? kStampValid : verdict == svUnknown ? kStampUnknown : kStampInvalid;
  // The order matters: the modified verdict wins, then a valid signature that leaves later bytes
  // uncovered, and only then the plain state.
  if (verdict == svModified) return kStatusModified;
  if (ChangedAfterSigning(info)) return kMsgChangedAfterSigning;
  return ByState(info.State, msg::kValidSignatureMatchesDocument, msg::kInvalidDocumentWasModified, msg::kCouldNotVerifySignature);
}

int AnchorMessage(TTrustAnchor anchor) {
  using namespace verifymsg;
  return anchor == taTrustedList ? kAnchorList : anchor == taUserCerts ? kAnchorOwn : kAnchorSystem;
}

void AddScope(QStringList &lines, const TPdfSigInfo &info, int revisionCount) {
  // Signatures that could not be checked get no scope line.
  if (info.State == sigUnknown) return;
  // Example for a signature covering the whole file, with three revisions: one of revision 1 has
  // later revisions and is reported as covered. One of revision 2 covers the entire document, and
  // a revision of -1 is treated like the last.
  const bool laterRevisions = info.Revision >= 0 && info.Revision < revisionCount - 1;
  const int scope = !info.CoversWholeFile ? msg::kTheFileContainsSubsequent
                    : laterRevisions      ? verifymsg::kScopeCovered
                                          : msg::kSignatureCoversEntireDocument;
  AddLine(lines, msg::kScope, MsgText(scope));
}

}  // namespace

QStringList SignatureDetailLines(const TPdfSigInfo &info, int revisionCount) {
  using namespace verifymsg;
  QStringList lines;
  AddLine(lines, msg::kStatus, MsgText(StatusMessage(info)));
  AddLine(lines, kRangeFault, info.RangeProblem);
  AddLine(lines, kLaterChanges, LaterChangeTexts(info).join(QStringLiteral("; ")));
  AddLine(lines, info.DocTimestamp ? kStampIssuedBy : msg::kSignedBy, info.Signer.Subject);
  AddLine(lines, msg::kCertificateIssuedBy, info.Signer.SelfSigned ? MsgText(msg::kCertificateSelfSignedNot) : info.Signer.Issuer);
  // The validity range is shown only when the end date is valid.
  if (info.Signer.ValidTo.isValid())
    AddLine(lines, msg::kCertificateValidity,
            Format(MsgText(infomsg::kValidityRange), {DayText(info.Signer.ValidFrom), DayText(info.Signer.ValidTo)}));
  const bool trusted = SignerTrusted(info);
  AddLine(lines, msg::kSignerIdentity, MsgText(trusted ? msg::kVerifiedCertificateLeadsTo : msg::kUnknownNeitherSignersCertificate));
  // The trust anchor is named only for a trusted signer with a known anchor.
  if (trusted && info.Anchor != taNone) AddLine(lines, kAnchor, MsgText(AnchorMessage(info.Anchor)));
  // Signature type and what a qualified signature lacks apply to signatures, not to document
  // timestamps.
  if (!info.DocTimestamp) {
    AddLine(lines, msg::kSignatureType, MsgText(SignatureKind(info)));
    const int missing = MissingForQualified(info);
    if (missing >= infomsg::kMissingFirstShown && missing <= infomsg::kMissingLastShown)
      AddLine(lines, msg::kMissingForQualifiedSignature, MsgText(missing));
  }
  // Revocation is reported only when known: revOk gives "not revoked", and any other known state
  // gives "revoked".
  if (info.Revocation != revUnknown)
    AddLine(lines, msg::kCertificateRevocation, MsgText(info.Revocation == revOk ? msg::kCertificateHasNotBeen : msg::kCertificateWasRevokedSignature));
  // Said only of files that carry validation data for the signature.
  if (info.LongTerm || info.FileRevocation != revUnknown)
    AddLine(lines, longtermmsg::kDetailsLabel, MsgText(info.LongTerm ? longtermmsg::kYes : longtermmsg::kNo));
  if (info.DocTimestamp) {
    // A document timestamp shows its proven time, only when present; a signature shows the time it
    // states and whether a timestamp backs it.
    if (info.HasTimestamp)
      AddLine(lines, msg::kSigningTime, DateTimeDisplay(info.ProvenTime));
    AddLine(lines, msg::kTimeSource, MsgText(kTimeFromDocStamp));
  } else {
    AddLine(lines, msg::kSigningTime, PdfDateDisplay(info.Time));
    AddLine(lines, msg::kTimeSource, MsgText(info.HasTimestamp ? msg::kSignatureIncludesTimestamp : msg::kSigningTimeComesFrom));
    AddLine(lines, msg::kReason, info.Reason);
  }
  AddScope(lines, info, revisionCount);
  return lines;
}

QStringList RevisionLines(const TPdfSigInfos &infos, int revisionCount) {
  using namespace verifymsg;
  // The count grows to cover every revision that any signature or later change names: with
  // revisionCount 2 and a change in revision 3 there are four lines.
  int count = revisionCount;
  for (const TPdfSigInfo &info : infos) {
    count = std::max(count, info.Revision + 1);
    for (const TLaterChange &change : info.LaterChanges) count = std::max(count, change.Revision + 1);
  }
  QStringList lines;
  for (int revision = 0; revision < count; ++revision) {
    QStringList parts;
    // Signatures are named by subject or by their 1-based position in infos.
    for (int i = 0; i < infos.size(); ++i)
      if (infos[i].Revision == revision)
        parts << Format(MsgText(infos[i].DocTimestamp ? kRevisionTimestamp : kRevisionSignature),
                        {infos[i].Signer.Subject.isEmpty() ? QString::number(i + 1) : infos[i].Signer.Subject});
    for (const TPdfSigInfo &info : infos)
      for (const TLaterChange &change : info.LaterChanges)
        if (change.Revision == revision && !parts.contains(change.What)) parts << change.What;
    lines << Format(MsgText(kRevisionN),
                    {revision + 1, parts.isEmpty() ? MsgText(kRevisionNothing) : parts.join(QStringLiteral(", "))});
  }
  // With no revisions and no infos the list is empty, and FillTree then adds no revisions node.
  return lines;
}

QString WriteSignedVersion(const QString &fileName, const TPdfSigInfo &info) {
  QFile source(fileName);
  // The file must open and hold at least SignedLength bytes, and a zero or negative length fails
  // too; every case throws the same EFileError.
  if (info.SignedLength <= 0 || !source.open(QIODevice::ReadOnly) || source.size() < info.SignedLength)
    throw EFileError(MsgText(verifymsg::kSignedVersionFailed));
  // Only the first SignedLength bytes are copied into the temporary file.
  const QByteArray bytes = source.read(info.SignedLength);
  const QString path = NewTempFileName(QStringLiteral("podepsana-verze-%d.pdf"));
  QFile target(path);
  // A short read, a target that does not open or a partial write throws as well.
  if (bytes.size() != info.SignedLength || !target.open(QIODevice::WriteOnly) || target.write(bytes) != bytes.size())
    throw EFileError(MsgText(verifymsg::kSignedVersionFailed));
  target.close();
  // What was signed is looked at, never edited in place.
  target.setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
  return path;
}

TSignInfoForm::TSignInfoForm(QWidget *owner, const TPdfSigInfos &infos, const TSignedFileFacts &facts,
                             const QString &fileName)
    : QDialog(owner), ShowCertificateWindow(ShowCertificate), FInfos(infos), FFacts(facts), FFileName(fileName) {
  setWindowTitle(MsgText(msg::kDigitalSignaturesInDocument));
  setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  setSizeGripEnabled(true);
  setFont(UiFont(15));
  resize(kClientWidth, kClientHeight);
  setMinimumSize(kMinWidth, kMinHeight);
  // Centred on the primary screen when there is one; otherwise the window keeps its default place.
  if (const QScreen *screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());

  // The header and footer bands keep fixed heights of 64 and 60; only the body stretches with the
  // window.
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  QWidget *header = Band(this, Pal().HeaderBack, 64);
  QLabel *title = new QLabel(MsgText(msg::kDigitalSignaturesInDocument), header);
  title->setGeometry(kMargin, 16, 560, 32);
  title->setFont(UiFont(21, true));
  SetLabelColour(title, Pal().TitleText);

  QWidget *body = NewColourPanel(this, Pal().ContentBack);
  auto *bodyColumn = new QVBoxLayout(body);
  bodyColumn->setContentsMargins(0, 0, 0, 0);
  bodyColumn->setSpacing(0);
  FTree = new QTreeWidget(body);
  FTree->setHeaderHidden(true);
  FTree->setRootIsDecorated(false);
  FTree->setSelectionBehavior(QAbstractItemView::SelectRows);
  FTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FTree->setFont(UiFont(15));
  // Rows are read whole: the column is as wide as its longest line, with a
  // scroll bar where the window is narrower, and each row says itself on hover.
  FTree->header()->setStretchLastSection(false);
  FTree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  FTree->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto *treeBox = new QVBoxLayout;
  treeBox->setContentsMargins(kMargin, 20, kMargin, 8);
  treeBox->addWidget(FTree);
  bodyColumn->addLayout(treeBox, 1);
  auto *explanation = new QLabel(MsgText(msg::kVerifyingThatSignatureMatches), body);
  explanation->setWordWrap(true);
  explanation->setFont(UiFont(13));
  explanation->setFixedHeight(52);
  explanation->setContentsMargins(kMargin, 0, kMargin, 12);
  SetLabelColour(explanation, Pal().HintText);
  bodyColumn->addWidget(explanation);

  QWidget *footer = Band(this, Pal().BarBack, 60);
  BuildFooter(footer);
  column->addWidget(header);
  column->addWidget(body, 1);
  column->addWidget(footer);
  AddEscCloser(this);
  UseClearType(this);
  // FillTree runs last, once FTree exists.
  FillTree();
}

void TSignInfoForm::BuildFooter(QWidget *footer) {
  auto *certPanel = new QWidget(footer);
  certPanel->setGeometry(kMargin, kTileTop, 200, kTileHeight);
  TTile *cert = FTiles.Add(certPanel, MsgText(msg::kViewCertificate), [this](QWidget *) { ViewSelectedCertificate(); });
  cert->SetColors(TileColorsLight());
  cert->SetIconName(QStringLiteral("CERT"));
  cert->SetIconSize(20);
  cert->SetIconLeft(true);
  FCloseTile = new QWidget(footer);
  // Placed for the initial width; resizeEvent follows later widths.
  FCloseTile->setGeometry(kClientWidth - kCloseTileRightGap - kCloseTileWidth, kTileTop, kCloseTileWidth, kTileHeight);
  FTiles.Add(FCloseTile, MsgText(msg::kClose), [this](QWidget *) { reject(); })->SetColors(TileColorsLight());
  FSignedVersionTile = new QWidget(footer);
  FSignedVersionTile->setGeometry(kMargin + 200 + 12, kTileTop, 220, kTileHeight);
  FTiles.Add(FSignedVersionTile, MsgText(verifymsg::kOpenSignedVersion), [this](QWidget *) {
    OpenSelectedSignedVersion();
  })->SetColors(TileColorsLight());
  // The signed-version tile is hidden when no file name was given, which ShowSignatureDetails does
  // when it has no callback.
  FSignedVersionTile->setVisible(!FFileName.isEmpty());
}

void TSignInfoForm::resizeEvent(QResizeEvent *event) {
  QDialog::resizeEvent(event);
  // The close tile keeps its distance from the right edge.
  if (FCloseTile) FCloseTile->move(width() - kCloseTileRightGap - kCloseTileWidth, kTileTop);
}

void TSignInfoForm::FillTree() {
  const int revisionCount = int(FFacts.RevisionEnds.size());
  for (int i = 0; i < FInfos.size(); ++i) {
    auto *top = new QTreeWidgetItem(FTree, {SignatureNodeText(FInfos[i], i)});
    // Every row stores its signature's index in Qt::UserRole, detail lines included, so selecting
    // any line of a signature makes the tiles act on that signature.
    top->setData(0, Qt::UserRole, i);
    for (const QString &line : SignatureDetailLines(FInfos[i], revisionCount))
      (new QTreeWidgetItem(top, {line}))->setData(0, Qt::UserRole, i);
  }
  // Empty fields and the revisions belong to no signature.
  for (const QString &field : FFacts.EmptyFields)
    (new QTreeWidgetItem(FTree, {Format(MsgText(verifymsg::kUnsignedField), {field})}))->setData(0, Qt::UserRole, -1);
  const QStringList revisions = RevisionLines(FInfos, revisionCount);
  if (!revisions.isEmpty()) {
    auto *node = new QTreeWidgetItem(FTree, {MsgText(verifymsg::kRevisions)});
    node->setData(0, Qt::UserRole, -1);
    for (const QString &line : revisions) (new QTreeWidgetItem(node, {line}))->setData(0, Qt::UserRole, -1);
  }
  // Each row's tooltip repeats its text, for lines wider than the window.
  for (QTreeWidgetItemIterator it(FTree); *it; ++it) (*it)->setToolTip(0, (*it)->text(0));
  FTree->expandAll();
  // The first top row is made current, so the tiles act on the first signature without a click.
  if (QTreeWidgetItem *first = FTree->topLevelItem(0)) FTree->setCurrentItem(first);
}

int TSignInfoForm::SelectedSignature() const {
  const QTreeWidgetItem *item = FTree->currentItem();
  // Rows holding -1 and the absence of a current row both give -1.
  return item ? item->data(0, Qt::UserRole).toInt() : -1;
}

void TSignInfoForm::ViewSelectedCertificate() {
  const int index = SelectedSignature();
  // Returns without a window for rows that belong to no signature and for signers without a
  // certificate handle.
  if (index < 0 || index >= FInfos.size() || !FInfos[index].Signer.Handle) return;
  if (ShowCertificateWindow) ShowCertificateWindow(FInfos[index].Signer.Handle, this);
}

void TSignInfoForm::OpenSelectedSignedVersion() {
  const int index = SelectedSignature();
  if (index < 0 || index >= FInfos.size() || FFileName.isEmpty()) return;
  try {
    // After the path is handed over the window closes; a failure is logged and shown, and leaves
    // the window open.
    const QString path = WriteSignedVersion(FFileName, FInfos[index]);
    if (OpenSignedVersion) OpenSignedVersion(path);
    accept();
  } catch (const EKorvaneError &e) {
    LogError(QStringLiteral("PODPIS podepsana verze"), &e);
    OrgShowMsg(e.Message(), mtError);
  }
}

void ShowSignatureDetails(QWidget *owner, const TPdfSigInfos &infos, const TSignedFileFacts &facts,
                          const QString &fileName, const std::function<void(const QString &path)> &openSignedVersion) {
  // Without signatures and without empty fields no window opens.
  if (infos.isEmpty() && facts.EmptyFields.isEmpty()) return;
  QString chosen;
  {
    // The form lives in its own block, so it is destroyed before the callback opens the file; its
    // OpenSignedVersion only records the path.
    TSignInfoForm form(owner, infos, facts, openSignedVersion ? fileName : QString());
    form.OpenSignedVersion = [&chosen](const QString &path) { chosen = path; };
    form.exec();
  }
  // Nothing is opened when the user closed the window without choosing a signed version.
  if (!chosen.isEmpty()) openSignedVersion(chosen);
}
