#pragma once

// Text recognition with the tesseract command-line tool: the text of an
// image (an area the user marked), and an invisible text layer laid over
// every page of a document that has no text of its own. Every run uses page
// segmentation mode 4 and the resolution the image was rendered at. All
// intermediate files live in the process temporary folder and go on every
// path. Failures raise EOcrError, whose message is ready for the user.

#include "uErrors.h"

#include <QImage>
#include <QString>

#include <functional>

class TPageList;

KORVANE_DECLARE_ERROR(EOcrError, EKorvaneError)

inline constexpr int kOcrDpi = 300;
inline constexpr int kOcrTimeoutMs = 600000;
// The language model asked for unless the caller names another.
inline constexpr char kOcrLanguage[] = "ces";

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

// Called with (page number from 1, page count), on the caller's thread,
// before each page and repeatedly while pages are being recognised; false
// cancels the run.
using TOcrProgress = std::function<bool(int page, int count)>;

// Lays a text layer over every page of the list that carries no text and
// writes the result as target. Returns true when the run completed (also
// when no page needed recognition: recognised is then 0 and target is not
// written), false when cancelled (target untouched). Pages are rendered on
// the calling thread and recognised by up to as many tool runs at once as
// the machine has cores; a page that cannot be rendered is skipped (and
// named in the log).
bool OcrDocument(const TPageList *list, const QString &target, const TOcrProgress &progress, int &recognised,
                 const QString &language = QLatin1String(kOcrLanguage));
