#include "uBatch.h"

#include "uFormat.h"
#include "uLang.h"
#include "uLog.h"
#include "uOcr.h"
#include "uPdfImages.h"
#include "uPdfOutline.h"
#include "uPdfRedact.h"
#include "uPdfSign.h"
#include "uPdfSignature.h"
#include "uPdfStructure.h"
#include "uPkcs11.h"
#include "uPdfium.h"
#include "uQpdf.h"
#include "uRedactSearch.h"
#include "uSettings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QSaveFile>
#include <QSet>

#include <algorithm>

namespace {

constexpr int kNothingToRedactMsg = msg::kNothingToRedact;  // "Není co odstranit."
constexpr int kSignedFileKeptMsg = msg::kSignedFileKept;   // a signed file the operation would break

// Removes, when it ends, every file that appeared in the watched folders
// while it lived: the intermediate files of the operation and of every
// routine it calls, also after a failure.
class TTempSweep {
public:
  explicit TTempSweep(const QStringList &folders) {
    for (const QString &folder : folders)
      if (!folder.isEmpty() && !FBefore.contains(folder)) FBefore.insert(folder, Listing(folder));
  }
  TTempSweep(const TTempSweep &) = delete;
  TTempSweep &operator=(const TTempSweep &) = delete;
  ~TTempSweep() {
    for (auto it = FBefore.cbegin(); it != FBefore.cend(); ++it)
      for (const QString &name : Listing(it.key()))
        if (!it.value().contains(name)) QFile::remove(it.key() + u'/' + name);
  }

private:
  static QSet<QString> Listing(const QString &folder) {
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    return QSet<QString>(names.cbegin(), names.cend());
  }
  QHash<QString, QSet<QString>> FBefore;
};

QStringList SweptFolders(const TBatchJob &job) {
  QStringList folders{job.TempDir};
  try {
    folders << AppTempDir();
  } catch (const EKorvaneError &) {
    // without a process temporary folder nothing can be left in it
  }
  return folders;
}

// "davka-<tag>-<tick>.pdf" in the job's temporary folder.
QString BatchTempName(const TBatchJob &job, const QString &tag) {
  qint64 tick = QDateTime::currentMSecsSinceEpoch();
  QString name;
  do name = job.TempDir + QStringLiteral("/davka-%1-%2.pdf").arg(tag).arg(tick++);
  while (QFile::exists(name));
  return name;
}

QString FileNameOf(const QString &path) { return QFileInfo(path).fileName(); }

bool SameFile(const QString &a, const QString &b) {
  const QFileInfo fa(a), fb(b);
  return fa.exists() && fb.exists() && fa.canonicalFilePath() == fb.canonicalFilePath();
}

// A result would take the place of one of the sources.
void RefuseSourceAsOutput(const QString &output, const QStringList &sources) {
  for (const QString &source : sources)
    if (SameFile(output, source))
      throw EFileError(Format(QStringLiteral("Výsledek by přepsal zdrojový soubor %s — zvolte jinou složku "
                                             "nebo připojte k názvu příponu."),
                              {source}));
}

// Copies a file to its output path, replacing a file of that name; the
// output is written whole beside it and renamed over it.
void Finish(const QString &temp, const QString &output) {
  QFile in(temp);
  QSaveFile out(output);
  const auto fail = [&output] { return EFileError(Format(QStringLiteral("Soubor %s se nepodařilo zapsat."), {output})); };
  if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) throw fail();
  if (out.write(in.readAll()) != in.size() || !out.commit()) throw fail();
}

void RefuseDynamicForm(const QString &file) {
  if (IsDynamicXfaFile(file))
    throw EPdfError(Format(QStringLiteral("Soubor %s je dynamicky formular — s tim program v davce pracovat neumi."),
                           {FileNameOf(file)}));
}

// Why a file cannot be a page of images to PDF; empty when it can.
QString PictureProblem(const QString &file) {
  if (QImageReader(file).canRead()) return {};
  try {
    LoadImageAsJpeg(file);
  } catch (const EKorvaneError &e) {
    return e.LocalMessage();
  }
  return {};
}

int PageCountOf(const QString &file) { return TPdfDocument(file, QString()).PageCount(); }

TPageList WholeFileList(const QString &file) {
  TPageList list;
  list.AddPages(file, PageCountOf(file));
  return list;
}

QStringList SplitFile(const TBatchJob &job, const QString &file) {
  TPdfDocument doc(file, QString());
  QList<TOutlineEntry> outline;
  for (const TPdfOutlineItem &item : doc.Outline())
    if (item.Page >= 0) outline.append(TOutlineEntry{item.Title, item.Level, item.Page});
  const QList<TSplitPart> plan =
      PlanSplit(job.Split, doc.PageCount(), SplitMarksFromOutline(outline), BatchBaseName(job, file));
  if (plan.isEmpty())
    throw EPdfError(Format(QStringLiteral("Soubor %s se takhle rozdelit neda — zkontrolujte zadani."),
                           {FileNameOf(file)}));
  QStringList outputs;
  for (const TSplitPart &part : plan) {
    const QString target = job.OutDir + u'/' + part.Name + QStringLiteral(".pdf");
    RefuseSourceAsOutput(target, {file});
    if (outline.isEmpty()) {
      QpdfExtractPages(file, target, part.Range);
    } else {
      const QList<TOutlineEntry> entries = RemapOutline(outline, part.Pages);
      QpdfExtractPages(file, target, part.Range, [&entries](const QString &tempFile, const QString &output) {
        try {
          WriteOutline(tempFile, output, entries);
          return true;
        } catch (const EPdfOutlineError &) {
          return false;
        }
      });
    }
    outputs << target;
  }
  return outputs;
}

// A batch signature is always placed on the first page, off the earlier
// signatures there; it is appended, so earlier signatures stay valid.
void SignFile(const TBatchJob &job, const QString &file, const QString &output) {
  const TSignChoice &sign = job.Sign;
  TSignRequest request;
  request.Placements = sign.Invisible ? QList<TSignPlacement>{} : PlacementsAt(file, {0}, sign.Position);
  request.AvoidEarlier = true;
  request.SignerName = sign.SignerName;
  request.LockDocument = sign.LockDocument;
  request.TsaUrl = sign.Timestamp ? sign.TsaUrl : QString();
  request.Time = QDateTime::currentDateTime();
  request.LongTerm = sign.LongTerm;
  // Without an answer from the time-stamp server the file is signed without
  // a time stamp; the batch asks no question.
  SignDocument(file, output, sign.Cert, request, [](const ETsaError &) { return true; });
}

// A file signed earlier, by anyone, gets its validation data appended.
void ExtendFile(const TBatchJob &job, const QString &file, const QString &output) {
  ExtendSignedFile(file, output, job.Sign.LongTerm, job.Sign.TsaUrl);
}

bool IsSigned(const QString &file) {
  try {
    return SignatureCount(file) > 0;
  } catch (const EKorvaneError &) {
    return false;  // the operation reports a file that does not open
  }
}

void RefuseSigned(const TBatchJob &job, const QStringList &files) {
  if (job.InvalidateSignatures || !OpBreaksSignatures(job.Op)) return;
  for (const QString &file : files)
    if (IsSigned(file)) throw EPdfError(Format(MsgText(kSignedFileKeptMsg), {FileNameOf(file)}));
}

void ProtectFile(const TBatchJob &job, const QString &file, const QString &output) {
  QString current = file;
  if (job.Flatten) {
    current = BatchTempName(job, QStringLiteral("zapeceno"));
    QpdfFlatten(file, current);
  }
  if (!job.Password.isEmpty())
    QpdfEncrypt(current, output, job.Password);
  else
    Finish(current, output);
}

void WriteText(const QString &file, const QString &output) {
  TPdfDocument doc(file, QString());
  QString text;
  for (int i = 0; i < doc.PageCount(); ++i) text += doc.PageText(i) + QStringLiteral("\n\n");
  QSaveFile out(output);
  const QByteArray bytes = text.toUtf8();
  if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
    throw EFileError(Format(QStringLiteral("Soubor %s se nepodařilo zapsat."), {output}));
}

QString PageStatus(TOcrPageOutcome outcome) {
  switch (outcome) {
  case opRecognised: return QStringLiteral("recognised");
  case opHasText: return QStringLiteral("skipped");
  case opNoText: return QStringLiteral("no-text");
  case opFailed: break;
  }
  return QStringLiteral("failed");
}

void NoteOcrPages(const TOcrReport &report, TBatchFileResult *details) {
  if (!details) return;
  details->Notes = OcrReportLines(report);
  details->Pages.clear();
  for (const TOcrPage &page : report.Pages)
    details->Pages << TBatchPageNote{page.Page + 1, PageStatus(page.Outcome), page.Dpi, page.Turn, OcrPageNote(page)};
}

// A text layer over the scanned pages; a document that needs none is
// written as it was. Every page's fate goes into details, also when no
// page could be read although some needed it (the file then fails).
void RecognizeFile(const TBatchJob &job, const QString &file, const QString &output, const TBatchProgress &progress,
                   TBatchFileResult *details) {
  TOcrOptions options;
  options.Language = job.OcrLanguage;
  options.Mode = job.OcrMode;
  TOcrReport report;
  try {
    if (!OcrFile(file, job.OpenPassword, output, progress, report, options))
      throw EOcrError(QStringLiteral("Rozpoznávání textu bylo zastaveno."));
  } catch (...) {
    NoteOcrPages(report, details);
    throw;
  }
  NoteOcrPages(report, details);
}

QStringList RedactFile(const TBatchJob &job, const QString &file, const QString &output) {
  TPdfDocument doc(file, QString());
  const QList<TPdfRedactItem> areas = FindRedactions(
      doc.PageCount(), [&doc](int page) { return TRedactSearchPage{&doc, page}; }, job.RedactTerm, job.RedactWhite);
  if (areas.isEmpty()) throw EPdfError(MsgText(kNothingToRedactMsg));
  return RedactPdf(file, output, areas);
}

QStringList ToImages(const TBatchJob &job, const QString &file) {
  const TPageList list = WholeFileList(file);
  QList<int> pages;
  for (int i = 0; i < list.Count(); ++i) pages << i;
  const QString base = BatchBaseName(job, file);
  QStringList outputs;
  for (const int i : pages) outputs << job.OutDir + u'/' + ExportImageName(base, i, job.Export_.Format);
  try {
    ExportListImages(list, pages, job.OutDir, base, job.Export_);
  } catch (...) {
    // A file that fails leaves none of its pages behind.
    for (const QString &output : outputs) QFile::remove(output);
    throw;
  }
  return outputs;
}

// The operations whose last step writes the output. Every writer and qpdf
// run writes its target whole beside it and renames it over it, so the
// output appears complete or not at all, with no copy of its own.
void WriteOutput(const TBatchJob &job, const QString &file, const QString &output, const TBatchProgress &progress) {
  switch (job.Op) {
  case boStamp:
    StampImageToPdf(file, output, job.Stamp.ImageFile, {}, job.Stamp.Position, job.Stamp.SizePercent);
    break;
  case boNumber:
    AddPageNumbersToPdf(file, output, job.Number.Format, job.Number.Position, sfSans, job.Number.FontSize,
                        job.Number.StartAt, job.Number.SkipFirst);
    break;
  case boHeader: AddHeaderFooterToPdf(file, output, job.Header, sfSans, file); break;
  case boWatermark:
    if (!job.Watermark.ImageFile.isEmpty())
      StampImageToPdf(file, output, job.Watermark.ImageFile, {}, spCenter, job.Watermark.SizePercent);
    else
      AddWatermarkToPdf(file, output, job.Watermark.Text, {}, job.Watermark.Font, job.Watermark.FontSize,
                        job.Watermark.Color, job.Watermark.Alpha, job.Watermark.Diagonal);
    break;
  case boShrink: {
    const QString small = BatchTempName(job, QStringLiteral("prevzorkovano"));
    ShrinkPdf(file, small, job.Shrink.Dpi, job.Shrink.Quality, progress);
    QpdfCompress(small, output, job.Shrink.Quality);
    break;
  }
  case boFlatten: QpdfFlatten(file, output); break;
  case boRotate: {
    TPageList list = WholeFileList(file);
    list.SelectAll();
    list.RotateSelected(job.Rotation);
    QpdfSaveList(&list, output, false);
    break;
  }
  default: throw EPdfError(QStringLiteral("Tuhle operaci davka po jednom souboru nedela."));
  }
}

}  // namespace

bool IsCombiningOp(TBatchOp op) { return op == boMerge || op == boFromImages; }

bool OpBreaksSignatures(TBatchOp op) {
  return op != boSign && op != boExtend && op != boToImages && op != boToText && op != boFromImages;
}

QStringList SignedFiles(const QStringList &files) {
  QStringList signedFiles;
  for (const QString &file : files)
    if (IsSigned(file)) signedFiles << file;
  return signedFiles;
}

bool OpNeedsSettings(TBatchOp op) {
  return op != boMerge && op != boFlatten && op != boRotate && op != boFromImages && op != boToText &&
         op != boOcr;
}

void MakeOutputFolder(const QString &folder) {
  if (folder.isEmpty() || !QDir().mkpath(folder) || !QFileInfo(folder).isDir())
    throw EFileError(Format(QStringLiteral("Složku %s se nepodařilo vytvořit."), {folder}));
}

QString BatchBaseName(const TBatchJob &job, const QString &file) {
  return QFileInfo(file).completeBaseName() + job.Suffix;
}

QString BatchFilePatterns(TBatchOp op) {
  if (op == boOcr) return QStringLiteral("*.pdf;*.jpg;*.jpeg;*.png;*.tif;*.tiff");
  return op == boFromImages ? QStringLiteral("*.jpg;*.jpeg;*.png;*.bmp") : QStringLiteral("*.pdf");
}

QStringList ProcessBatchFile(const TBatchJob &job, const QString &file, const TBatchProgress &progress,
                             TBatchFileResult *details) {
  const TWorkBudgetScope budget(file, job.Budget);
  const TTempSweep sweep(SweptFolders(job));
  if (job.Op != boFromImages) {
    RefuseDynamicForm(file);
    // Before the engine reads a page: a damaged page tree or a form that
    // draws itself would crash it or hold it for good.
    RefuseDamagedPageTree(file, ReadFileOrFail(file));
  }
  RefuseSigned(job, {file});
  const QString output = BatchSingleOutput(job, file);
  switch (job.Op) {
  case boSplit: return SplitFile(job, file);
  case boToImages: return ToImages(job, file);
  case boMerge:
  case boFromImages: throw EPdfError(QStringLiteral("Tuhle operaci davka po jednom souboru nedela."));
  default: break;
  }
  RefuseSourceAsOutput(output, {file});
  switch (job.Op) {
  case boSign: SignFile(job, file, output); break;
  case boExtend: ExtendFile(job, file, output); break;
  case boProtect: ProtectFile(job, file, output); break;
  case boToText: WriteText(file, output); break;
  case boOcr: RecognizeFile(job, file, output, progress, details); break;
  case boRedact: {
    const QStringList said = RedactFile(job, file, output);
    if (details) details->Notes << said;
    break;
  }
  default: WriteOutput(job, file, output, progress);
  }
  // A part of the work that gave up on a piece of the file (a page left
  // unread) does not make a budget that ran out good.
  if (WorkBudgetExceeded()) {
    QFile::remove(output);
    RethrowWorkBudget();
  }
  return {output};
}

QString ProcessBatchCombined(const TBatchJob &job) {
  const TTempSweep sweep(SweptFolders(job));
  const QString output = job.OutDir + u'/' + job.Suffix + QStringLiteral(".pdf");
  RefuseSourceAsOutput(output, job.Files);
  if (job.Op == boFromImages) {
    ImagesToPdf(job.Files, output);
  } else if (job.Op == boMerge) {
    for (const QString &file : job.Files) RefuseDynamicForm(file);
    RefuseSigned(job, job.Files);
    TPageList list;
    for (const QString &file : job.Files) list.AddPages(file, PageCountOf(file));
    QpdfSaveList(&list, output, false);
  } else {
    throw EPdfError(QStringLiteral("Tuhle operaci davka do jednoho souboru nesklada."));
  }
  return output;
}

TBatchFileResult ProcessOneBatchFile(const TBatchJob &job, const QString &file, const TBatchProgress &progress) {
  TBatchFileResult outcome = TBatchFileResult::Failed(file, {});
  try {
    // A library's own exception fails this file, never the whole run.
    outcome.Outputs = WithLibraryBoundary(file, [&] { return ProcessBatchFile(job, file, progress, &outcome); });
    outcome.Ok = true;
  } catch (const EKorvaneError &e) {
    outcome.Message = e.LocalMessage();
    LogFmt(QStringLiteral("DAVKA chyba u %s: %s"), {file, e.Message()});
  }
  return outcome;
}

QString BatchSingleOutput(const TBatchJob &job, const QString &file) {
  if (IsCombiningOp(job.Op) || job.Op == boSplit || job.Op == boToImages) return {};
  return job.OutDir + u'/' + BatchBaseName(job, file) + (job.Op == boToText ? QStringLiteral(".txt") : QStringLiteral(".pdf"));
}

QList<TBatchFileResult> RunBatchJob(const TBatchJob &job, const TBatchHooks &hooks) {
  const int count = static_cast<int>(job.Files.size());
  // A card or token asks for its PIN once for the whole run where it allows it.
  const TTokenLoginScope tokenLogin;
  LogFmt(QStringLiteral("DAVKA start: operace=%d, souboru=%d, cil=%s"), {static_cast<int>(job.Op), count, job.OutDir});
  QList<TBatchFileResult> results;
  if (IsCombiningOp(job.Op)) {
    if (hooks.FileStarted) hooks.FileStarted(1, 1, QString());
    // A file that is no picture fails on its own; the others are combined.
    TBatchJob combined = job;
    QHash<QString, QString> refused;
    if (job.Op == boFromImages) {
      combined.Files.clear();
      for (const QString &file : job.Files) {
        const QString problem = PictureProblem(file);
        if (problem.isEmpty())
          combined.Files << file;
        else
          refused.insert(file, problem);
      }
    }
    TBatchFileResult outcome;
    try {
      if (combined.Files.isEmpty()) throw EPdfError(refused.value(job.Files.value(0)));
      outcome.Outputs << WithLibraryBoundary(job.Files.value(0), [&] { return ProcessBatchCombined(combined); });
      outcome.Ok = true;
    } catch (const EKorvaneError &e) {
      outcome.Message = e.LocalMessage();
      LogFmt(QStringLiteral("DAVKA chyba: %s"), {e.Message()});
    }
    for (const QString &file : job.Files) {
      results << outcome;
      results.last().Input = file;
      if (refused.contains(file)) {
        results.last() = TBatchFileResult::Failed(file, refused.value(file));
        LogFmt(QStringLiteral("DAVKA chyba u %s: %s"), {file, refused.value(file)});
      }
      if (hooks.FileFinished) hooks.FileFinished(static_cast<int>(results.size()), results.last());
    }
  } else {
    for (int j = 1; j <= count; ++j) {
      const QString &file = job.Files[j - 1];
      if (hooks.FileStarted) hooks.FileStarted(j, count, file);
      const TBatchProgress progress = [&](int page, int pages) {
        return hooks.PageProgress ? hooks.PageProgress(j, count, file, page, pages) : true;
      };
      results << ProcessOneBatchFile(job, file, progress);
      if (hooks.FileFinished) hooks.FileFinished(j, results.last());
      if (hooks.Stopped && hooks.Stopped()) break;
    }
  }
  const auto failed = std::count_if(results.cbegin(), results.cend(), [](const TBatchFileResult &r) { return !r.Ok; });
  LogFmt(QStringLiteral("DAVKA hotovo: zpracovano=%d, chyb=%d"),
         {static_cast<int>(results.size() - failed), static_cast<int>(failed)});
  return results;
}
