#pragma once

// The batch engine: one operation applied to a list of PDF files (or
// images), the results written into an output folder. It holds no user
// interface: the batch window and the command line fill a TBatchJob and call
// ProcessBatchCombined once for a combining operation, or ProcessBatchFile
// once per file for all others.
//
// Every step writes a new file in the temporary folder and the last step
// puts the result under its final name (written beside it, then renamed
// over it), so source files are never changed. The intermediate files of a
// call are deleted when it ends, on every path. Failures raise the
// program's errors, whose message is ready for the user.

#include "uContentChoices.h"
#include "uExportImages.h"
#include "uPageList.h"
#include "uShrinkOptions.h"
#include "uSignDocument.h"
#include "uTextWriter.h"
#include "uOcr.h"
#include "uWorkBudget.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

enum TBatchOp {
  boMerge,
  boSplit,
  boStamp,
  boNumber,
  boHeader,
  boWatermark,
  boSign,
  boProtect,
  boShrink,
  boFlatten,
  boRotate,
  boToImages,
  boFromImages,
  boToText,
  boOcr,
  boRedact,
  // Validation data (and a document time stamp) appended to signed files;
  // the command line's alone, after the operations the batch window offers.
  boExtend
};
// The operations the batch window offers.
inline constexpr int kBatchOpCount = boRedact + 1;

struct TBatchJob {
  TBatchOp Op = boMerge;
  QStringList Files;  // full paths, in processing order
  QString OutDir;
  // Added to each output name; for the combining operations the output
  // file name without ".pdf".
  QString Suffix;
  QString TempDir;  // the folder for intermediate files
  TStampChoice Stamp;
  TSignChoice Sign;  // the job owns its certificate handle; boExtend reads LongTerm and TsaUrl
  TShrinkOptions Shrink;
  TSplitOptions Split;
  TNumberOptions Number;
  THeaderFooter Header;
  TWatermarkChoice Watermark;
  TExportOptions Export_;
  QString Password;  // boProtect: empty = no encryption
  bool Flatten = false;
  int Rotation = 90;  // boRotate: 90, 180 or 270
  QString OcrLanguage = QStringLiteral("ces");  // boOcr: the tool's language model(s), "ces+eng"
  TOcrMode OcrMode = omAuto;                    // boOcr: which pages are read
  QString OpenPassword;  // boOcr: opens a locked source (empty: none, or locked only against changes)
  QString RedactTerm;  // boRedact: every occurrence is removed
  bool RedactWhite = false;
  // Signed files are processed by operations that change their bytes (the
  // user agreed that their signatures become invalid); otherwise such a file
  // fails and the others go on.
  bool InvalidateSignatures = false;
  // What the operation may spend on each file; beyond it the file fails
  // with a message that names the limit.
  TWorkBudget Budget = BatchWorkBudget();
};

// Called with (page, page count) by the operations that go page by page
// (the size reduction); false asks them to stop.
using TBatchProgress = std::function<bool(int page, int count)>;

// Merge and images to PDF: many inputs, one output.
bool IsCombiningOp(TBatchOp op);
// Every operation except merge, flatten, rotate, images to PDF and text
// needs its settings before it can run.
bool OpNeedsSettings(TBatchOp op);

// Whether the operation writes a file whose signatures no longer hold:
// everything but signing (which appends) and the exports (image, text).
bool OpBreaksSignatures(TBatchOp op);
// The files of the list that carry a signature (files that do not open are
// left to the operation to report).
QStringList SignedFiles(const QStringList &files);

// What became of one page of a file (text recognition reports every page).
struct TBatchPageNote {
  int Page = 0;     // from 1
  QString Status;   // "recognised", "skipped", "no-text" or "failed"
  int Dpi = 0;      // the resolution it was read at
  int Turn = 0;     // clockwise degrees its picture was turned to read it upright
  QString Message;  // the user's line about it; empty for a page read plainly
};

struct TBatchFileResult;

// Runs a per-file operation on one file; returns the files written (one,
// or one per part or page). Raises on failure. details (when given) gets the
// operation's notes and pages, also when it raises.
QStringList ProcessBatchFile(const TBatchJob &job, const QString &file, const TBatchProgress &progress = {},
                             TBatchFileResult *details = nullptr);
// Runs a combining operation over all files; returns the file written.
QString ProcessBatchCombined(const TBatchJob &job);

// What became of one input file.
struct TBatchFileResult {
  QString Input;
  QStringList Outputs;
  bool Ok = false;
  QString Message;  // the error's text when not Ok
  QStringList Notes;             // the user's lines about pages skipped, not read or read in part
  QList<TBatchPageNote> Pages;   // text recognition: every page
  bool Skipped = false;  // Ok without work: its output was up to date

  // A file that failed with that message.
  static TBatchFileResult Failed(const QString &input, const QString &message) {
    TBatchFileResult result;
    result.Input = input;
    result.Message = message;
    return result;
  }
};

// What a run tells its caller; every hook may be empty.
struct TBatchHooks {
  // Before file j of count (1-based); a combining run calls it once with
  // 1, 1 and an empty name.
  std::function<void(int j, int count, const QString &file)> FileStarted;
  // File j ended (in order, also for a combining run: once per file).
  std::function<void(int j, const TBatchFileResult &result)> FileFinished;
  // A page of file j done (see TBatchProgress).
  std::function<bool(int j, int count, const QString &file, int page, int pages)> PageProgress;
  // Asked after each file: true ends the run there.
  std::function<bool()> Stopped;
};

// ProcessBatchFile behind the library boundary: a failure becomes the
// file's result (and a log line) instead of an exception.
TBatchFileResult ProcessOneBatchFile(const TBatchJob &job, const QString &file, const TBatchProgress &progress = {});
// The one file an operation writes for a source (text for boToText, else a
// PDF); empty for the operations that write several or combine.
QString BatchSingleOutput(const TBatchJob &job, const QString &file);

// Runs the job: the combining operation once (its outcome counts for every
// file), or the operation file by file, a failure leaving the others to go
// on. Logs the start, every failure and the end. Returns one result per
// file handled, in order (fewer than the files after a stop).
QList<TBatchFileResult> RunBatchJob(const TBatchJob &job, const TBatchHooks &hooks = {});

// Makes the output folder with all missing parents; raises EFileError
// "Složku %s se nepodařilo vytvořit." when it cannot.
void MakeOutputFolder(const QString &folder);

// The file name of a source without folder and extension, followed by the
// job's suffix.
QString BatchBaseName(const TBatchJob &job, const QString &file);
// The file patterns an operation takes, ";"-separated: images for
// boFromImages, "*.pdf" otherwise.
QString BatchFilePatterns(TBatchOp op);
