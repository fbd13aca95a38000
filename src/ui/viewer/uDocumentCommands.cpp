// Each command writes the pending edits first, so that it works on the real
// page content.

#include "uDocumentCommands.h"
#include "uPageViewControl.h"

#include "uEditModesControl.h"

#include "uAboutForm.h"

#include "uBatchForm.h"
#include "uExportForm.h"
#include "uExportImages.h"
#include "uFileDialogs.h"
#include "uFormat.h"
#include "uInsertPosForm.h"
#include "uLang.h"
#include "uLog.h"
#include "uMsgIds.h"
#include "uPageNavigator.h"
#include "uPendingEdits.h"
#include "uPdfRedact.h"
#include "uPrintJob.h"
#include "uProgressForm.h"
#include "uQpdf.h"
#include "uSecurityForm.h"
#include "uSettings.h"
#include "uShrinkForm.h"
#include "uTempName.h"
#include "uWaitCursor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

#include <memory>

namespace {

// "1,5 MB": the size in the units a user reads.
QString SizeText(qint64 bytes) {
  // Bytes under 1024 show as whole bytes, under 1 MiB as kB with no decimals, and above that as MB
  // with one decimal, using the current locale's digits. For example, 1536 bytes is 1.5 kB, shown
  // as "2 kB", and 1572864 bytes shows as "1,5 MB" in a locale with a decimal comma.
  if (bytes < 1024) return QStringLiteral("%1 B").arg(bytes);
  if (bytes < 1024 * 1024) return QStringLiteral("%1 kB").arg(QLocale().toString(bytes / 1024.0, 'f', 0));
  return QStringLiteral("%1 MB").arg(QLocale().toString(bytes / (1024.0 * 1024.0), 'f', 1));
}

}  // namespace

// The object is parented to the window, so Qt deletes it with the window. The pages getter is kept
// rather than its result, so each command asks for the session's current list.
TDocumentCommands::TDocumentCommands(TDocumentCommandsHost &host, TEditModesControl &modes, TPageNavigator &nav,
                                     TPendingEdits &edits, std::function<TPageList *()> pages, QWidget *window)
    : QObject(window), FHost(host), FModes(modes), FNav(nav), FEdits(edits), FPagesOf(std::move(pages)), FWindow(window) {}

// This and DocumentBaseName dereference the list at once, so they may only run once a list is
// attached.
QString TDocumentCommands::DocumentFolder() const { return QFileInfo(ListBaseFile(*FPagesOf())).absolutePath(); }

QString TDocumentCommands::DocumentBaseName() const { return QFileInfo(ListBaseFile(*FPagesOf())).completeBaseName(); }

// The proposed name is placed in the document's folder. A set SaveFile hook replaces the real
// dialog. An empty result means cancelled, and every caller then stops.
QString TDocumentCommands::AskSaveTarget(int titleMsg, const QString &filter, const QString &name, const QString &suffix) {
  const QString proposed = DocumentFolder() + u'/' + name;
  if (Dialogs.SaveFile) return Dialogs.SaveFile(MsgText(titleMsg), filter, proposed, suffix);
  return AskSaveFile(FWindow, MsgText(titleMsg), filter, proposed, suffix);
}

// After pages were inserted or deleted: bookmarks follow their pages, the
// page history no longer applies, the document is changed.
void TDocumentCommands::PagesChanged(const TPageSnapshot &before) {
  // This compares the list before the change with a fresh snapshot, so it must run after the
  // change. The history is cleared because its page indices no longer point at the same pages.
  FModes.FollowPagesWithBookmarks(before, FPagesOf()->Snapshot());
  FNav.ClearHistory();
  FEdits.Dirty = true;
  FHost.PageViewControl().ShowPage();
  FModes.UpdateModeUi();
}

// If the pending edits cannot be written, the command stops before any dialog opens.
void TDocumentCommands::InsertPdf() {
  if (!Pages() || !FModes.ApplyEditsForService()) return;
  // value(0) takes the first file picked, or an empty string when the dialog was cancelled.
  QString path = Dialogs.OpenPdf ? Dialogs.OpenPdf(MsgText(msg::kAddPdf), MsgText(msg::kPdfDocumentsPdfPdf))
                                    : AskOpenFiles(FWindow, MsgText(msg::kAddPdf), MsgText(msg::kPdfDocumentsPdfPdf), DocumentFolder()).value(0);
  if (path.isEmpty()) return;
  int pageCount = 0;
  try {
    // The password prompt is the test hook when set, else the real dialog bound to the window. A
    // null document ends the command without a message.
    const auto prompt = Dialogs.Password ? Dialogs.Password
                                            : [window = FWindow](const QString &fileName, const QString &error, QString &password) {
                                                return AskPassword(window, fileName, error, password);
                                              };
    const std::unique_ptr<TPdfDocument> doc = OpenWithPassword(path, prompt);
    if (!doc) return;
    // Only the page count is needed; the document is released at the end of this block, before the
    // position dialog.
    pageCount = doc->PageCount();
  } catch (const EPdfError &e) {
    Msg(e.Message(), mtError);
    return;
  }
  if (pageCount == 0) return;
  const int count = Pages()->Count();
  // The position is 1-based and defaults to the slot after the current page. With the current
  // index 2, it is 4; with an empty list, it is 1.
  int position = count > 0 ? FNav.Index() + 2 : 1;
  const bool chosen = Dialogs.InsertPosition ? Dialogs.InsertPosition(count, position, position)
                                                : AskInsertPosition(FWindow, count, position, position);
  if (!chosen) return;
  // The snapshot and the undo step are taken before the insert so that the bookmarks and undo see
  // the old list.
  const TPageSnapshot before = Pages()->Snapshot();
  FEdits.PushUndo(*Pages(), FNav.Index());
  // The clamp keeps the 1-based position within 1..count+1. With 5 pages and position 9, the index
  // becomes 5, an append. The first inserted page becomes the shown one.
  FNav.SetIndex(std::clamp(position, 1, count + 1) - 1);
  Pages()->InsertPages(FNav.Index(), path, pageCount);
  PagesChanged(before);
}

void TDocumentCommands::DeleteCurrentPage() {
  // The last remaining page can never be deleted.
  if (!Pages() || Pages()->Count() <= 1) return;
  const int count = Pages()->Count();
  // The question comes before the edits are written, so answering No leaves the pending edits
  // untouched.
  if (Msg(Format(MsgText(msg::kAreSureWantToDeletePage), {FNav.Index() + 1, count}), mtConfirmation, mbYes | mbNo) != mrYes) return;
  if (!FModes.ApplyEditsForService()) return;
  const TPageSnapshot before = Pages()->Snapshot();
  FEdits.PushUndo(*Pages(), FNav.Index());
  Pages()->DeletePage(FNav.Index());
  // After deleting the last page, the view moves to the new last page.
  if (FNav.Index() >= Pages()->Count()) FNav.SetIndex(Pages()->Count() - 1);
  PagesChanged(before);
}

void TDocumentCommands::SaveReduced() {
  if (!Pages() || !FModes.ApplyEditsForService() || Pages()->Count() == 0) return;
  TShrinkOptions options;
  if (!(Dialogs.Shrink ? Dialogs.Shrink(options) : AskShrinkOptions(FWindow, options))) return;
  const QString target = AskSaveTarget(msg::kSaveReducedFile, MsgText(msg::kPdfDocumentsPdfPdf), DocumentBaseName() + QStringLiteral(" - ") + MsgText(msg::kReduced) +
                                                              QStringLiteral(".pdf"),
                                       QStringLiteral("pdf"));
  if (target.isEmpty()) return;
  // Pipeline: the list is saved to work, its images are resampled into small, and the result is
  // packed into packed. Only then is the result copied to the target.
  TTempFiles temp;
  const QString work = temp.Add(NewTempFileName(QStringLiteral("zmenseni-%d.pdf")));
  const QString small = temp.Add(NewTempFileName(QStringLiteral("zmenseno-%d.pdf")));
  const QString packed = temp.Add(NewTempFileName(QStringLiteral("sbaleno-%d.pdf")));
  qint64 before = 0, after = 0;
  bool finished = false;
  try {
    finished = RunWithProgress(FWindow, MsgText(msg::kReduceFileSize), MsgText(msg::kTheProgramProcessesPage), [&](TProgressWindow &progress) {
      progress.Step(MsgText(msg::kPreparingDocument), -1, 0);
      QpdfSaveList(Pages(), work, false);
      // The callback reports each page and returns false to stop the resampling once the user
      // cancels.
      const int resampled = ShrinkPdf(work, small, options.Dpi, options.Quality, [&progress](int page, int count) {
        progress.Step(Format(MsgText(msg::kPageNNExport), {page, count}), page, count);
        return !progress.Stopped();
      });
      if (progress.Stopped()) return;
      LogFmt(QStringLiteral("ZMENSENI %d dpi, kvalita %d, prevzorkovano obrazku: %d"),
             {options.Dpi, options.Quality, resampled});
      progress.Step(MsgText(msg::kPackagingFile), -1, 0);
      QpdfCompress(small, packed, options.Quality);
      // The "before" size is the list as saved before reduction, not the opened file. Both sizes
      // stay 0 if the work stops early.
      before = QFileInfo(work).size();
      // QSaveFile replaces the target only on commit, so a failed copy leaves any existing file as
      // it was.
      QSaveFile out(target);
      QFile in(packed);
      if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly) || out.write(in.readAll()) != in.size() ||
          !out.commit())
        throw EFileError(Format(QStringLiteral("Soubor %s se nepodařilo zapsat."), {target}));
      after = QFileInfo(target).size();
    });
  } catch (const EKorvaneError &e) {
    Msg(e.Message(), mtError);
    return;
  }
  const QString shown = QDir::toNativeSeparators(target);
  // The percentage uses 64-bit arithmetic before the cast. For example, 2,000,000 bytes to 500,000
  // bytes gives (1,500,000 × 100) / 2,000,000 = 75. A result that is not smaller is reported as
  // already optimized.
  if (!finished)
    Msg(MsgText(msg::kCompressionWasCancelledSo), mtInformation);
  else if (before > 0 && after < before)
    Msg(Format(MsgText(msg::kDoneReducedFromTo), {SizeText(before), SizeText(after), static_cast<int>((before - after) * 100 / before), shown}),
        mtInformation);
  else
    Msg(Format(MsgText(msg::kThisDocumentAlreadyOptimized), {shown}), mtInformation);
}

void TDocumentCommands::ExportPageImage() {
  FModes.ApplyEditsForService();
  if (!Pages() || FNav.Index() < 0 || FNav.Index() >= Pages()->Count()) return;
  TExportOptions options = LastExportOptions();
  if (!(Dialogs.Export ? Dialogs.Export(options) : AskExportOptions(FWindow, options))) return;
  const QString extension = ExportExtension(options.Format);
  // The page number is padded to two digits: page 7 gives "name-07.png", and page 123 stays "123".
  // The extension carries its dot, which mid(1) drops for the dialog's suffix.
  const QString name = QStringLiteral("%1-%2%3").arg(DocumentBaseName()).arg(FNav.Index() + 1, 2, 10, QLatin1Char('0')).arg(extension);
  const QString target = AskSaveTarget(msg::kSavePageAsImage, ExportFilter(options.Format), name, extension.mid(1));
  if (target.isEmpty()) return;
  try {
    const TWaitCursor wait;
    QImage bitmap;
    RenderPageBitmap(*Pages(), FNav.Index(), options.Dpi, bitmap, false);
    SaveBitmapAs(bitmap, target, options.Format, options.Dpi);
  } catch (const EKorvaneError &e) {
    Msg(e.Message(), mtError);
    return;
  }
  Msg(Format(MsgText(msg::kDoneFileHasBeen), {QDir::toNativeSeparators(target)}), mtInformation);
}

void TDocumentCommands::ExportText() {
  FModes.ApplyEditsForService();
  if (!Pages() || Pages()->Count() == 0) return;
  QStringList texts;
  try {
    const TWaitCursor wait;
    // Source files are opened once each, keyed by path, so pages from the same file share one
    // document.
    QHash<QString, std::shared_ptr<TPdfDocument>> docs;
    for (int i = 0; i < Pages()->Count(); ++i) {
      const TPageRef ref = Pages()->Items(i);
      std::shared_ptr<TPdfDocument> &doc = docs[ref.SourceFile];
      if (!doc) doc = std::make_shared<TPdfDocument>(ref.SourceFile, QString());
      const QString text = doc->PageText(ref.SourceIndex).trimmed();
      // Pages with no text after trimming are left out, and pages are joined by a blank line.
      if (!text.isEmpty()) texts << text;
    }
  } catch (const EKorvaneError &e) {
    Msg(e.Message(), mtError);
    return;
  }
  // The check comes before the save dialog, so no file is asked for when there is nothing to
  // write.
  if (texts.isEmpty()) {
    Msg(MsgText(msg::kThereNoExtractableText), mtInformation);
    return;
  }
  const QString target = AskSaveTarget(msg::kSaveDocumentText, MsgText(msg::kTextFilesTxtTxt), DocumentBaseName() + QStringLiteral(".txt"), QStringLiteral("txt"));
  if (target.isEmpty()) return;
  QSaveFile out(target);
  // The text is written as UTF-8, preceded by a UTF-8 byte-order mark.
  const QByteArray bytes = QByteArray("\xEF\xBB\xBF") + texts.join(QStringLiteral("\n\n")).toUtf8();
  if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
    Msg(Format(QStringLiteral("Soubor %s se nepodařilo zapsat."), {QDir::toNativeSeparators(target)}), mtError);
    return;
  }
  Msg(Format(MsgText(msg::kDoneFileHasBeen), {QDir::toNativeSeparators(target)}), mtInformation);
}

void TDocumentCommands::SaveStandardPdf() {
  if (!Pages() || Pages()->Count() == 0) return;
  const QString target = AskSaveTarget(msg::kSaveAsStandardPdf, MsgText(msg::kPdfDocumentsPdfPdf), DocumentBaseName() + QStringLiteral(" - ") + MsgText(msg::kFlattened) +
                                                              QStringLiteral(".pdf"),
                                       QStringLiteral("pdf"));
  if (target.isEmpty()) return;
  try {
    const TWaitCursor wait;
    RasterizeToPdf(Pages(), target, AppTempDir());
  } catch (const EKorvaneError &e) {
    Msg(e.Message(), mtError);
    return;
  }
  Msg(Format(MsgText(msg::kDoneFileHasBeen), {QDir::toNativeSeparators(target)}), mtInformation);
}

void TDocumentCommands::ShowBatch() {
  if (Dialogs.Batch)
    Dialogs.Batch();
  else
    ShowBatchWindow(FWindow);
}

void TDocumentCommands::PropertiesCommand() {
  FModes.FinishTextEdit();
  if (!Pages() || Pages()->Count() == 0) return;
  // The list's own file is preferred. Otherwise the current page's source file is used, with the
  // index clamped to the last page. An empty name shows nothing.
  const QString file =
      !Pages()->DocFile().isEmpty() ? Pages()->DocFile() : Pages()->Items(std::min(FNav.Index(), Pages()->Count() - 1)).SourceFile;
  if (!file.isEmpty()) ShowDocumentProperties(FWindow, file, Pages()->Count());
}
