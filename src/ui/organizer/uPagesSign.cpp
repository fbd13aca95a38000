// The organizer's certificate signature: the tile, the viewer's signing
// service and the flow that writes a new signed file. Signing never changes
// the page list; the signed file is opened afterwards.

#include "uPagesForm.h"

#include "uExportImages.h"
#include "uFormat.h"
#include "uLang.h"
#include "uLog.h"
#include "uOrganizerMsg.h"
#include "uPdfium.h"
#include "uQpdf.h"
#include "uSettings.h"
#include "uSignDocument.h"
#include "uSignForm.h"
#include "uTempName.h"
#include "uWaitCursor.h"

#include <QFileInfo>


namespace {

constexpr int kMsgSaveSignedTitle = msg::kSaveSignedTitle;  // "Uložit podepsané PDF"
constexpr int kMsgSignedSuffix = msg::kSignedSuffix;     // " - podepsáno"
constexpr int kMsgSignedAndSaved = msg::kSignedAndSaved;
constexpr int kMsgNoTimestamp = msg::kTimestampServerDidNot;
constexpr int kMsgRenderDynamicForm = msg::kRenderDynamicForm;

QString TrueFalse(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }

// The list positions that get a visible signature: all pages, or the
// selected ones.
QList<int> TargetPages(const TPageList &pages, bool onlySelected) {
  QList<int> targets;
  for (int i = 0; i < pages.Count(); ++i)
    if (!onlySelected || pages.Items(i).Selected) targets << i;
  return targets;
}

TSignPlacement FromViewer(const TSignPlace &place) {
  const QRectF r = place.Rect;
  return {place.PageIndex, TRectF{float(r.left()), float(r.top()), float(r.right()), float(r.bottom())},
          place.Rotation};
}

}  // namespace

// A list that shows its one file unchanged is signed by appending to that
// file itself, which keeps its earlier signatures valid.
QString UnchangedSource(const TPageList &pages) {
  const QStringList sources = pages.SourceFiles();
  if (sources.size() != 1) return {};
  for (int i = 0; i < pages.Count(); ++i) {
    const TPageRef &page = pages.Items(i);
    if (page.SourceIndex != i || page.Rotation % 360 != 0) return {};
  }
  try {
    if (TPdfDocument(sources.first(), QString()).PageCount() != pages.Count()) return {};
  } catch (const EKorvaneError &) {
    return {};
  }
  return sources.first();
}

void TPagesForm::SignWithCertificate() {
  if (FPages.Count() == 0) return;
  if (CheckSigned && CheckSigned(FPages.SourceFiles())) return;
  TSignChoice choice;
  if (!AskSignature || !AskSignature(true, FPages.SelectedCount() > 0, choice)) return;
  SignList(choice, nullptr);
  choice.Release();
}

void TPagesForm::SignList(const TSignChoice &choice, const TSignPlace *place) {
  if (FPages.Count() == 0 || choice.Cert.IsNull()) return;
  const QString target = AskSaveTarget(kMsgSaveSignedTitle, ProposedSignedName());
  if (target.isEmpty()) return;
  try {
    SignAndReport(target, choice, place);
  } catch (const ECertCancelled &) {
    LogWrite(QStringLiteral("PODPIS zrusen pri zadavani hesla ke klici"));
  } catch (const EKorvaneError &e) {
    LogError(QStringLiteral("PODPIS"), &e);
    OrgShowMsg(e.Message(), mtError);
  }
}

QString TPagesForm::ProposedSignedName() const {
  QString base = FPages.DocFile();
  if (base.isEmpty()) base = FPages.ProposedFile();
  if (base.isEmpty()) base = FPages.SourceFiles().value(0);
  const QFileInfo info(base);
  return info.absolutePath() + u'/' + info.completeBaseName() + MsgText(kMsgSignedSuffix) + QStringLiteral(".pdf");
}

bool TPagesForm::HasDynamicXfaSource() const {
  for (const QString &file : FPages.SourceFiles())
    if (IsDynamicXfaFile(file)) return true;
  return false;
}

// The document to sign, assembled from the list. A dynamic form keeps its
// content apart from its pages (they only say "Please wait..."), so it is
// rendered as it is shown, page images only, once the user agreed to that.
// False when the user declined.
bool TPagesForm::AssembleForSigning(const QString &base, std::optional<TWaitCursor> &wait) {
  if (!HasDynamicXfaSource()) {
    QpdfSaveList(&FPages, base, false);
    return true;
  }
  wait.reset();
  if (OrgShowMsg(MsgText(kMsgRenderDynamicForm), mtConfirmation, mbYes | mbNo) != mrYes) return false;
  wait.emplace();
  RasterizeToPdf(&FPages, base, AppTempDir());
  FPages.SetEdited(true);
  LogFmt(QStringLiteral("PODPIS: dynamicky XFA vysazen do %s"), {base});
  return true;
}

void TPagesForm::SignAndReport(const QString &target, const TSignChoice &choice, const TSignPlace *place) {
  const QList<int> pages = (place || choice.Invisible) ? QList<int>() : TargetPages(FPages, choice.OnlySelected);
  std::optional<TWaitCursor> wait(std::in_place);
  LogFmt(QStringLiteral("PODPIS start: cil=%s, bloku=%d, razitko=%s, zamknout=%s"),
         {target, place ? 1 : int(pages.size()), TrueFalse(choice.Timestamp), TrueFalse(choice.LockDocument)});
  QString base = HasDynamicXfaSource() || FPages.Protection().Active() ? QString() : UnchangedSource(FPages);
  if (base.isEmpty()) {
    // A rearranged list becomes a new document, without the signatures of
    // its sources.
    wait.reset();
    if (!ConfirmSignatureLoss()) return;
    wait.emplace();
    base = NewTempFileName(QStringLiteral("predpodpisem-%d.pdf"));
    if (!AssembleForSigning(base, wait)) return;
  }
  // One reading of the clock: the date the look shows is the signing time.
  TSignRequest request;
  request.Time = QDateTime::currentDateTime();
  // The boxes are laid out on the pages as they are signed, whose sizes and
  // rotations are final (a source page's own /Rotate included).
  request.Placements = place ? QList<TSignPlacement>{FromViewer(*place)} : PlacementsAt(base, pages, choice.Position);
  request.AvoidEarlier = !place;
  request.SignerName = choice.SignerName;
  request.LockDocument = choice.LockDocument;
  request.TsaUrl = choice.Timestamp ? choice.TsaUrl : QString();
  request.LongTerm = choice.LongTerm;
  // A failed time stamp asks once; the key has signed already and is not
  // asked for again.
  SignDocument(base, target, choice.Cert, request, [&wait](const ETsaError &e) {
    LogFmt(QStringLiteral("PODPIS: casove razitko se nepodarilo ziskat: %s"), {e.Message()});
    wait.reset();
    const bool withoutTimestamp = OrgShowMsg(MsgText(kMsgNoTimestamp), mtWarning, mbYes | mbNo) == mrYes;
    wait.emplace();
    if (!withoutTimestamp) throw ECertCancelled(e.Message());
    return true;
  });
  LogFmt(QStringLiteral("PODPIS hotovo: %s"), {target});
  wait.reset();
  OrgShowMsg(Format(MsgText(kMsgSignedAndSaved), {target}), mtInformation);
  OpenSignedFile(target);
}

void TPagesForm::OpenSignedFile(const QString &target) {
  if (!FViewer || !FViewer->ViewerOpenFile(target)) OpenFiles({target}, true);
  // The viewer shows the signed document; the organizer over it closes.
  if (isVisible()) close();
}
