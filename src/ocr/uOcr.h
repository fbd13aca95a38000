#pragma once

// Text recognition with the tesseract command-line tool: the text of an
// image (an area the user marked), and an invisible text layer laid over
// the scanned pages of a document. A document run first asks the tool which
// way up each page lies and reads the page turned upright; its text is laid
// back onto the page as the page lies. All intermediate files live in the
// process temporary folder and go on every path. Failures raise EOcrError,
// whose message is ready for the user.

#include "uErrors.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TPageList;
class TPdfDocument;
struct TPageCoverage;

KORVANE_DECLARE_ERROR(EOcrError, EKorvaneError)

inline constexpr int kOcrDpi = 300;
inline constexpr int kOcrTimeoutMs = 600000;
// The language model asked for unless the caller names another.
inline constexpr char kOcrLanguage[] = "ces";
// The largest page picture handed to the tool; a larger page is read at the
// highest resolution that stays within both limits.
inline constexpr double kOcrMaxPixels = 64.0 * 1024 * 1024;
inline constexpr int kOcrMaxSide = 30000;

// The tool, found once per process by the tool search and cached (an empty
// result, too); empty when there is none.
QString TesseractPath();
// At most this many recognition runs at once in this process (a batch worker
// shares the cores with the other workers); 0: one per core.
void SetOcrParallelLimit(int runs);
// Replaces the cached location (another tool, or an empty one for tests).
void SetTesseractPath(const QString &path);

// The text recognised in the bitmap at dpi: trimmed, with CR LF line
// breaks; empty when none was found. Raises "Není co rozpoznat." for a
// missing or empty bitmap.
QString OcrBitmap(const QImage &bitmap, int dpi, const QString &language = QLatin1String(kOcrLanguage));

// Which pages a document run reads.
enum TOcrMode {
  omAuto,      // pages without text, and scans whose own text is only a page number, header or stamp
  omSkipText,  // only pages without any text
  omForce      // every page
};

struct TOcrOptions {
  QString Language = QLatin1String(kOcrLanguage);
  TOcrMode Mode = omAuto;
  bool DetectOrientation = true;
};

enum TOcrPageOutcome {
  opRecognised,  // its text layer was laid over it
  opHasText,     // skipped: the page carries text of its own
  opNoText,      // read, but the tool found no text on it
  opFailed       // could not be drawn or read (Message says why)
};

struct TOcrPage {
  int Page = 0;  // from 0
  TOcrPageOutcome Outcome = opRecognised;
  int Dpi = kOcrDpi;  // the resolution it was read at
  int Turn = 0;       // clockwise degrees its picture was turned to read it upright
  int Psm = 4;        // the tool's page segmentation mode that read it
  QString Message;    // opFailed: why
};

// What became of every page of a document run (as far as it got).
struct TOcrReport {
  int PageCount = 0;
  QList<TOcrPage> Pages;
  int Count(TOcrPageOutcome outcome) const;
  // Pages that wanted reading: all but those skipped for their text.
  int Needed() const { return static_cast<int>(Pages.size()) - Count(opHasText); }
};

// The user's lines about the pages that were not simply recognised: skipped
// and empty pages grouped into page lists, each failure and each page read
// at a reduced resolution on a line of its own. Empty when there is nothing
// to say.
QStringList OcrReportLines(const TOcrReport &report);
// The one page's line (page lists of one page); empty for a page read
// plainly.
QString OcrPageNote(const TOcrPage &page);

// Whether a page with that coverage is read in the mode. In omAuto a page
// is read when it has no text, or when pictures cover most of it and its
// text covers only a small part of the picture area; a page that carries an
// invisible text layer (it was read before) is not read again.
bool PageNeedsOcr(const TPageCoverage &coverage, TOcrMode mode);
bool PageNeedsOcr(TPdfDocument &doc, int page, TOcrMode mode);

// Called with (page number from 1, page count), on the caller's thread,
// before each page and repeatedly while pages are being recognised; false
// cancels the run.
using TOcrProgress = std::function<bool(int page, int count)>;

// Lays a text layer over every page of the list the mode reads and writes
// the result as target. Returns true when the run completed, false when
// cancelled (target untouched). A completed run without a recognised page
// does not write target: when no page needed reading it returns true, when
// pages needed reading it raises an EOcrError that says why none was read.
// Pages are rendered on the calling thread and read by up to as many tool
// runs at once as the machine has cores; a page that cannot be drawn or read
// is reported in the report and the others go on.
bool OcrDocument(const TPageList *list, const QString &target, const TOcrProgress &progress, TOcrReport &report,
                 const TOcrOptions &options = {});
// The same in omAuto, counting the recognised pages only.
bool OcrDocument(const TPageList *list, const QString &target, const TOcrProgress &progress, int &recognised,
                 const QString &language = QLatin1String(kOcrLanguage));

// Whether a file is a picture the recognition takes (JPEG, PNG, TIFF and
// the other formats the image readers know) rather than a PDF.
bool IsOcrPicture(const QString &file);

// Makes a searchable PDF target from a PDF or a picture file (every page of
// a multi-page TIFF; a picture's stated resolution gives its page size, its
// EXIF orientation is honoured, a picture without a resolution fills an A4
// page). A protected PDF is opened with password (empty: a file locked only
// against changes) and target gets the very protection of file. When no
// page needed reading target is a copy of file. Returns false when
// cancelled; raises as OcrDocument does, and for a locked file without the
// right password.
bool OcrFile(const QString &file, const QString &password, const QString &target, const TOcrProgress &progress,
             TOcrReport &report, const TOcrOptions &options = {});
