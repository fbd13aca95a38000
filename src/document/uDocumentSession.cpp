#include "uDocumentSession.h"

#include "uErrors.h"
#include "uExportImages.h"
#include "uFormat.h"
#include "uLang.h"
#include "uLog.h"
#include "uPdfImages.h"
#include "uPdfium.h"
#include "uQpdf.h"
#include "uSignDocument.h"
#include "uStartup.h"
#include "uTempName.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace {

constexpr int kMsgSignatureLoss = msg::kSignatureLost;    // "Dokument je digitálně podepsaný. Uložením se podpis poruší…"
constexpr int kMsgNoTimestamp = msg::kTimestampServerDidNot;
constexpr int kPageUndoLimit = 20;

// Whether a file is one of the program's own intermediate files.
bool IsInTempFolder(const QString &path) {
  try {
    return QFileInfo(path).absoluteFilePath().startsWith(AppTempDir() + u'/');
  } catch (const EKorvaneError &) {
    return false;
  }
}

// Copies source over target: written whole beside the target, then renamed.
void CopyFileOver(const QString &source, const QString &target) {
  const auto fail = [&target] { return EFileError(Format(QStringLiteral("Soubor %s nelze zapsat."), {target})); };
  QFile in(source);
  QSaveFile out(target);
  if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) throw fail();
  while (!in.atEnd()) {
    const QByteArray chunk = in.read(1 << 20);
    if (chunk.isEmpty() || out.write(chunk) != chunk.size()) throw fail();
  }
  if (!out.commit()) throw fail();
}

// The same pages in the same order and rotation; the selection does not count.
bool SamePages(const TPageSnapshot &a, const TPageSnapshot &b) {
  return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(), [](const TPageRef &x, const TPageRef &y) {
    return x.SourceIndex == y.SourceIndex && x.Rotation == y.Rotation && x.SourceFile == y.SourceFile;
  });
}

// Opens a file that needs no password; a protected one fails.
std::unique_ptr<TPdfDocument> OpenPlain(QString &path, TPdfProtection &protection) {
  auto document = std::make_unique<TPdfDocument>(path, QString());
  if (document->Encrypted()) protection = QpdfOwnEncryption(path);
  return document;
}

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

// The busy sign of a long operation, ended on every path out of it; paused
// while a question waits for the user.
class TDocumentSession::TBusy {
public:
  explicit TBusy(const TShowBusy &show) : FShow(show) { Resume(); }
  ~TBusy() { Pause(); }
  TBusy(const TBusy &) = delete;
  TBusy &operator=(const TBusy &) = delete;
  void Pause() {
    if (FOn && FShow) FShow(false);
    FOn = false;
  }
  void Resume() {
    if (!FOn && FShow) FShow(true);
    FOn = true;
  }

private:
  const TShowBusy &FShow;
  bool FOn = false;
};

// ---- Creation ------------------------------------------------------------------------

TDocumentSession::TDocumentSession(QObject *parent) : QObject(parent), Opener(&OpenPlain) {
  FSettings.Load();
  StartUndoSession();
}

TDocumentSession::~TDocumentSession() {
  FPages.WipeProtection();
  // Every intermediate file of the run lives in the process temporary
  // folder, whoever wrote it; it goes with the document.
  RemoveAppTempDir();
}

int TDocumentSession::Ask(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons) {
  return AskMsg ? AskMsg(text, kind, buttons) : int(mrNone);
}

void TDocumentSession::ReportDirty() {
  if (FPages.Edited() == FReportedEdited) return;
  FReportedEdited = FPages.Edited();
  emit DirtyChanged(FReportedEdited);
}

void TDocumentSession::ReportChange(bool newFiles) {
  emit PagesChanged(newFiles);
  ReportDirty();
}

QString TDocumentSession::SignatureFile() const {
  const QStringList files = FPages.SourceFiles();
  return files.size() == 1 ? files.first() : QString();
}

void TDocumentSession::SaveSettings() {
  try {
    FSettings.Save();
  } catch (const EKorvaneError &e) {
    LogError(QStringLiteral("TDocumentSession.SaveSettings"), &e);
  }
}

// ---- Page undo --------------------------------------------------------------------------

void TDocumentSession::NotePagesChanged() {
  TUndoStep now{FPages.Snapshot(), FPages.Edited()};
  if (!SamePages(now.Pages, FUndoBase.Pages)) {
    FUndo.append(std::move(FUndoBase));
    if (FUndo.size() > kPageUndoLimit) FUndo.removeFirst();
  }
  // Also without a change of pages: an undo brings back the selection and
  // the edited state as they were just before the change it takes back.
  FUndoBase = std::move(now);
  ReportDirty();
}

void TDocumentSession::StartUndoSession() {
  FUndo.clear();
  FUndoBase = {FPages.Snapshot(), FPages.Edited()};
}

void TDocumentSession::Undo() {
  if (FUndo.isEmpty()) return;
  const QStringList sourcesBefore = FPages.SourceFiles();
  TUndoStep step = FUndo.takeLast();
  FPages.Restore(step.Pages);
  FPages.SetEdited(step.Edited);
  FUndoBase = std::move(step);
  // A content command replaced the pages by those of a new file.
  ReportChange(FPages.SourceFiles() != sourcesBefore);
}

// ---- Opening -------------------------------------------------------------------------------

int TDocumentSession::OpenFiles(const QStringList &files, bool replace, int insertAt) {
  struct TOpened {
    QString Requested, Path;
    int PageCount = 0;
    bool Signed = false;
    TPdfProtection Protection;
  };
  // Everything is opened first: when nothing opens (a damaged file, a
  // cancelled password), the document stays as it was.
  QList<TOpened> opened;
  for (const QString &requested : files) {
    LogFmt(QStringLiteral("OTEVRENI: %s"), {requested});
    TOpened file{requested, requested, 0, false, {}};
    try {
      std::unique_ptr<TPdfDocument> doc = Opener(file.Path, file.Protection);
      if (!doc) continue;  // the password prompt was cancelled
      file.PageCount = doc->PageCount();
      if (file.PageCount == 0) {
        // Nothing to show: said instead of an empty view.
        Ask(Format(MsgText(msg::kNoPages), {QFileInfo(requested).fileName()}), mtError);
        continue;
      }
      file.Signed = doc->SignatureCount() > 0;
      opened.append(file);
      FSettings.AddRecentFile(requested);
    } catch (const EKorvaneError &e) {
      Ask(e.Message(), mtError);
    }
  }
  if (!opened.isEmpty()) {
    if (replace) {
      ForgetDocument();
      FUndo.clear();  // another document: the steps of the last one do not apply
    }
    if (FPages.Count() == 0) FOriginFile = opened[0].Requested;
    for (TOpened &file : opened) {
      if (insertAt < 0) {
        FPages.AddPages(file.Path, file.PageCount);
      } else {
        FPages.InsertPages(insertAt, file.Path, file.PageCount);
        insertAt += file.PageCount;
      }
      FSigned = FSigned || file.Signed;
      // Pages of a protected file keep their protection when saved.
      if (!FPages.Protection().Encrypted() && file.Protection.Encrypted()) FPages.SetProtection(file.Protection);
      file.Protection.Wipe();
    }
    // One file opened alone is the document, also when it is read from a
    // decrypted copy: saving writes it (protected again) over the original.
    if (replace && files.size() == 1) FPages.SetDocFile(opened[0].Requested);
    if (!replace) FPages.SetDocFile(QString());
    if (replace)
      StartUndoSession();  // another document
    else
      NotePagesChanged();
    ReportChange(true);
    if (replace) emit DocumentReplaced(DocumentName());
  }
  SaveSettings();
  return static_cast<int>(opened.size());
}

void TDocumentSession::Recover(const TRecovered &document) {
  LogFmt(QStringLiteral("OBNOVA: %s"), {document.DocFile.isEmpty() ? document.OriginFile : document.DocFile});
  ForgetDocument();
  FPages.Restore(document.Pages);
  FPages.SetDocFile(document.DocFile);
  FPages.SetProposedFile(document.ProposedFile);
  FPages.SetEdited(document.Edited);
  FOriginFile = document.OriginFile;
  FSigned = document.Signed;
  StartUndoSession();
  ReportChange(true);
  emit DocumentReplaced(DocumentName());
}

TDocResult TDocumentSession::OpenRequest(const QString &path) {
  if (!path.isEmpty()) return OpenFiles({path}, true) > 0 ? TDocResult::Done(path) : TDocResult::Cancelled();
  const QStringList files = AskOpen ? AskOpen(MsgText(msg::kOpenPdf), MsgText(msg::kPdfDocumentsPdfPdf)) : QStringList();
  if (files.isEmpty()) return TDocResult::Cancelled();
  NoteUsedFile(files.first(), false);
  return OpenFiles(files, true) > 0 ? TDocResult::Done(files.first()) : TDocResult::Cancelled();
}

QString TDocumentSession::ImagesToTempPdf(const QStringList &images) {
  const QString target = NewTempFileName(QStringLiteral("obrazky-%d.pdf"));
  const TBusy busy(ShowBusy);
  ImagesToPdf(images, target);
  return target;
}

QString TDocumentSession::OpenFolder() const {
  const QString name = DocumentName();
  const QString folder = name.isEmpty() ? QString() : QFileInfo(name).absolutePath();
  if (!folder.isEmpty() && QFileInfo(folder).isDir() && !IsInTempFolder(name)) return folder;
  return FSettings.LastFolder();
}

void TDocumentSession::NoteUsedFile(const QString &file, bool recent) {
  FSettings.SetLastFolder(QFileInfo(file).absolutePath());
  try {
    if (recent) FSettings.AddRecentFile(file);
  } catch (const EKorvaneError &e) {
    LogError(QStringLiteral("TDocumentSession.NoteUsedFile"), &e);
  }
  SaveSettings();
}

// ---- Names -----------------------------------------------------------------------------------

QString TDocumentSession::DocumentName() const {
  if (!FPages.DocFile().isEmpty()) return FPages.DocFile();
  if (!FPages.ProposedFile().isEmpty()) return FPages.ProposedFile();
  if (!FOriginFile.isEmpty()) return FOriginFile;
  const QStringList sources = FPages.SourceFiles();
  for (const QString &source : sources)
    if (!IsInTempFolder(source)) return source;
  return sources.value(0);
}

QString TDocumentSession::SuffixedName(int suffixId) const {
  const QFileInfo base(DocumentName());
  return base.absolutePath() + u'/' + base.completeBaseName() + MsgText(suffixId) + QStringLiteral(".pdf");
}

bool TDocumentSession::IsSourceFile(const QString &path) const {
  const QFileInfo target(path);
  for (const QString &source : FPages.SourceFiles()) {
    const QFileInfo info(source);
    if (SameSourceFile(info.absoluteFilePath(), target.absoluteFilePath())) return true;
    if (info.exists() && target.exists() && SameSourceFile(info.canonicalFilePath(), target.canonicalFilePath()))
      return true;  // the same file under another name (a link)
  }
  return false;
}

void TDocumentSession::ForgetDocument() {
  FPages.Clear();
  FPages.SetDocFile(QString());
  FPages.SetProposedFile(QString());
  FPages.SetEdited(false);
  FPages.WipeProtection();
  FSigned = false;
  FOriginFile.clear();
}

void TDocumentSession::CloseDocument() {
  ForgetDocument();
  StartUndoSession();
  ReportChange(true);
  emit DocumentReplaced(QString());
}

// ---- Saving ----------------------------------------------------------------------------------

bool TDocumentSession::ConfirmSignatureLoss() {
  return !FSigned || Ask(MsgText(kMsgSignatureLoss), mtConfirmation, mbYes | mbNo) == mrYes;
}

QString TDocumentSession::SignatureKeepingSource() const {
  const QString doc = FPages.DocFile();
  if (doc.isEmpty() || FPages.Protection().Active()) return {};
  const QString source = UnchangedSource(FPages);
  if (source.isEmpty() || SameSourceFile(source, doc)) return source;
  QFile original(doc), current(source);
  if (!original.open(QIODevice::ReadOnly) || !current.open(QIODevice::ReadOnly)) return {};
  const QByteArray before = original.readAll();
  return current.size() > before.size() && current.read(before.size()) == before ? source : QString();
}

QString TDocumentSession::AssembleAndWrite(const QString &target, bool onlySelected) {
  // Written as it is, a file that keeps its signatures keeps them valid.
  if (const QString keeping = onlySelected ? QString() : SignatureKeepingSource(); !keeping.isEmpty()) {
    if (!SameSourceFile(keeping, target)) CopyFileOver(keeping, target);
    return keeping;
  }
  const QString assembled = NewTempFileName(QStringLiteral("vystup-%d.pdf"));
  QpdfSaveList(&FPages, assembled, onlySelected);
  if (FPages.Protection().Encrypted())
    QpdfProtect(assembled, target, FPages.Protection());
  else
    CopyFileOver(assembled, target);
  return assembled;
}

QString TDocumentSession::AskSaveTarget(int titleId, const QString &proposed) {
  const QString target = AskSave ? AskSave(MsgText(titleId), proposed) : QString();
  if (target.isEmpty()) return target;
  if (IsSourceFile(target)) {
    Ask(MsgText(msg::kCannotSaveToThis), mtWarning);
    return QString();
  }
  NoteUsedFile(target, false);
  return target;
}

TDocResult TDocumentSession::SaveAs(bool onlySelected) {
  if (FPages.BuildArgs(QStringLiteral("x.pdf"), onlySelected).isEmpty()) return TDocResult::Cancelled();
  const bool keepsSignatures = !onlySelected && !SignatureKeepingSource().isEmpty();
  if (!keepsSignatures && !ConfirmSignatureLoss()) return TDocResult::Cancelled();
  const QString proposed = !FPages.ProposedFile().isEmpty() ? FPages.ProposedFile() : SuffixedName(44);
  const QString target = AskSaveTarget(onlySelected ? 43 : 42, proposed);
  if (target.isEmpty()) return TDocResult::Cancelled();
  try {
    {
      const TBusy busy(ShowBusy);
      AssembleAndWrite(target, onlySelected);
    }
    NoteUsedFile(target, true);
    if (!onlySelected) {
      FPages.SetDocFile(target);
      FPages.SetProposedFile(QString());
      FSigned = keepsSignatures && FSigned;
      ReportChange(false);
    }
  } catch (const EKorvaneError &e) {
    Ask(Format(MsgText(msg::kFailedToSaveFile), {e.Message()}), mtError);
    return TDocResult::Fail(e.Message());
  }
  Ask(Format(MsgText(msg::kDoneFileHasBeen), {target}), mtInformation);
  return TDocResult::Done(target);
}

TDocResult TDocumentSession::Save() {
  const QString target = FPages.DocFile();
  const bool keepsSignatures = !SignatureKeepingSource().isEmpty();
  if (target.isEmpty() || (!keepsSignatures && !ConfirmSignatureLoss())) return TDocResult::Cancelled();
  try {
    const TBusy busy(ShowBusy);
    const QString assembled = AssembleAndWrite(target, false);
    // A protected target needs its password; the list reads the same pages
    // from the assembled copy in the private temporary folder.
    const QString readable = FPages.Protection().Active() ? assembled : target;
    const auto doc = std::make_unique<TPdfDocument>(readable, QString());
    const bool edited = FPages.Edited();
    FPages.Clear();
    FPages.AddPages(readable, doc->PageCount());
    FPages.SetEdited(edited);
    FSigned = keepsSignatures && FSigned;
    NoteUsedFile(target, true);
  } catch (const EKorvaneError &e) {
    Ask(Format(MsgText(msg::kFailedToSaveFile), {e.Message()}), mtError);
    return TDocResult::Fail(e.Message());
  }
  ReportChange(true);  // the file changed under what was rendered of it
  return TDocResult::Done(target);
}

TPdfProtection TDocumentSession::ChosenProtection(const TSecurityChoice &choice) const {
  const TPdfProtection &current = FPages.Protection();
  TPdfProtection chosen;
  if (choice.Password.isEmpty()) return chosen;
  // The document's own password kept: its protection stays whole.
  if (current.Active() && choice.Password == current.KnownPassword()) return current;
  chosen.UserPassword = chosen.OwnerPassword = choice.Password;
  chosen.Permissions = current.Active() ? current.Permissions : TPdfProtection::kAllAllowed;
  return chosen;
}

void TDocumentSession::WriteProtected(const QString &target, const TSecurityChoice &choice,
                                      const TPdfProtection &chosen) {
  const TBusy busy(ShowBusy);
  QString work = AppTempDir() + QStringLiteral("/zabezpeceni-1.pdf");
  QpdfSaveList(&FPages, work, false);
  if (choice.LockForm) {
    const QString flat = AppTempDir() + QStringLiteral("/zabezpeceni-2.pdf");
    QpdfFlatten(work, flat);
    work = flat;
  }
  if (chosen.Active())
    QpdfProtect(work, target, chosen);
  else
    CopyFileOver(work, target);
}

TDocResult TDocumentSession::Protect() {
  if (FPages.Count() == 0 || !AskSecurity) return TDocResult::Cancelled();
  if (!ConfirmSignatureLoss()) return TDocResult::Cancelled();
  // A protected document starts from its protection; removing it there is
  // the user's choice.
  TSecurityChoice choice;
  choice.Password = FPages.Protection().KnownPassword();
  choice.Protected = FPages.Protection().Active();
  if (!AskSecurity(choice)) return TDocResult::Cancelled();
  const QString target = AskSaveTarget(153, SuffixedName(154));
  if (target.isEmpty()) return TDocResult::Cancelled();
  TPdfProtection chosen = ChosenProtection(choice);
  try {
    WriteProtected(target, choice, chosen);
    NoteUsedFile(target, true);
    FSigned = false;
    // A document that came protected keeps what was chosen for it here,
    // also no protection at all.
    if (FPages.Protection().Active()) {
      FPages.WipeProtection();
      FPages.SetProtection(chosen);
    }
  } catch (const EKorvaneError &e) {
    chosen.Wipe();
    Ask(Format(MsgText(msg::kFailedToSaveFile), {e.Message()}), mtError);
    return TDocResult::Fail(e.Message());
  }
  chosen.Wipe();
  Ask(Format(MsgText(msg::kDoneFileHasBeen), {target}), mtInformation);
  return TDocResult::Done(target);
}

TDocResult TDocumentSession::Print(int currentPage) {
  if (FPages.Count() == 0 || !PrintPages) return TDocResult::Cancelled();
  return PrintPages(currentPage);
}

// ---- Content commands ----------------------------------------------------------------------

TDocResult TDocumentSession::ApplyContentOperation(const QString &prefix, const TContentWrite &write) {
  TBusy busy(ShowBusy);
  QString destination;
  try {
    const QString source = NewTempFileName(prefix + QStringLiteral("-pred-%d.pdf"));
    destination = NewTempFileName(prefix + QStringLiteral("-po-%d.pdf"));
    NotePagesChanged();  // the undo step keeps the list as it is now, selection included
    QpdfSaveList(&FPages, source, false);
    write(source, destination);
    const auto doc = std::make_unique<TPdfDocument>(destination, QString());
    FPages.SetEdited(true);
    FPages.Clear();
    FPages.AddPages(destination, doc->PageCount());
  } catch (const EKorvaneError &e) {
    busy.Pause();
    Ask(e.Message(), mtError);
    return TDocResult::Fail(e.Message());
  }
  busy.Pause();
  NotePagesChanged();
  ReportChange(true);
  return TDocResult::Done(destination);
}

// ---- Signing ----------------------------------------------------------------------------------

TDocResult TDocumentSession::Sign() {
  if (FPages.Count() == 0) return TDocResult::Cancelled();
  if (CheckSigned && CheckSigned(FPages.SourceFiles())) return TDocResult::Cancelled();
  TSignChoice choice;
  if (!AskSignature || !AskSignature(true, FPages.SelectedCount() > 0, choice)) return TDocResult::Cancelled();
  const TDocResult result = Sign(choice, nullptr);
  choice.Release();
  return result;
}

TDocResult TDocumentSession::Sign(const TSignChoice &choice, const TSignPlace *place) {
  if (FPages.Count() == 0 || choice.Cert.IsNull()) return TDocResult::Cancelled();
  const QString target = AskSaveTarget(msg::kSaveSignedTitle, ProposedSignedName());
  if (target.isEmpty()) return TDocResult::Cancelled();
  try {
    return SignAndReport(target, choice, place);
  } catch (const ECertCancelled &) {
    LogWrite(QStringLiteral("PODPIS zrusen pri zadavani hesla ke klici"));
    return TDocResult::Cancelled();
  } catch (const EKorvaneError &e) {
    LogError(QStringLiteral("PODPIS"), &e);
    Ask(e.Message(), mtError);
    return TDocResult::Fail(e.Message());
  }
}

QString TDocumentSession::ProposedSignedName() const {
  QString base = FPages.DocFile();
  if (base.isEmpty()) base = FPages.ProposedFile();
  if (base.isEmpty()) base = FPages.SourceFiles().value(0);
  const QFileInfo info(base);
  return info.absolutePath() + u'/' + info.completeBaseName() + MsgText(msg::kSignedSuffix) + QStringLiteral(".pdf");
}

bool TDocumentSession::HasDynamicXfaSource() const {
  for (const QString &file : FPages.SourceFiles())
    if (IsDynamicXfaFile(file)) return true;
  return false;
}

// The document to sign, assembled from the list. A dynamic form keeps its
// content apart from its pages (they only say "Please wait..."), so it is
// rendered as it is shown, page images only, once the user agreed to that.
// False when the user declined.
bool TDocumentSession::AssembleForSigning(const QString &base, TBusy &busy) {
  if (!HasDynamicXfaSource()) {
    QpdfSaveList(&FPages, base, false);
    return true;
  }
  busy.Pause();
  if (Ask(MsgText(msg::kRenderDynamicForm), mtConfirmation, mbYes | mbNo) != mrYes) return false;
  busy.Resume();
  RasterizeToPdf(&FPages, base, AppTempDir());
  FPages.SetEdited(true);
  LogFmt(QStringLiteral("PODPIS: dynamicky XFA vysazen do %s"), {base});
  return true;
}

TDocResult TDocumentSession::SignAndReport(const QString &target, const TSignChoice &choice,
                                           const TSignPlace *place) {
  const QList<int> pages = (place || choice.Invisible) ? QList<int>() : TargetPages(FPages, choice.OnlySelected);
  TBusy busy(ShowBusy);
  LogFmt(QStringLiteral("PODPIS start: cil=%s, bloku=%d, razitko=%s, zamknout=%s"),
         {target, place ? 1 : int(pages.size()), TrueFalse(choice.Timestamp), TrueFalse(choice.LockDocument)});
  QString base = HasDynamicXfaSource() || FPages.Protection().Active() ? QString() : UnchangedSource(FPages);
  if (base.isEmpty()) {
    // A rearranged list becomes a new document, without the signatures of
    // its sources.
    busy.Pause();
    if (!ConfirmSignatureLoss()) return TDocResult::Cancelled();
    busy.Resume();
    base = NewTempFileName(QStringLiteral("predpodpisem-%d.pdf"));
    if (!AssembleForSigning(base, busy)) return TDocResult::Cancelled();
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
  SignDocument(base, target, choice.Cert, request, [this, &busy](const ETsaError &e) {
    LogFmt(QStringLiteral("PODPIS: casove razitko se nepodarilo ziskat: %s"), {e.Message()});
    busy.Pause();
    const bool withoutTimestamp = Ask(MsgText(kMsgNoTimestamp), mtWarning, mbYes | mbNo) == mrYes;
    busy.Resume();
    if (!withoutTimestamp) throw ECertCancelled(e.Message());
    return true;
  });
  LogFmt(QStringLiteral("PODPIS hotovo: %s"), {target});
  busy.Pause();
  Ask(Format(MsgText(msg::kSignedAndSaved), {target}), mtInformation);
  // The signed file is the document from now on.
  OpenFiles({target}, true);
  return TDocResult::Done(target);
}
