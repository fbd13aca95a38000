#pragma once

// Redaction and image size reduction: two operations that change existing
// page content. Both read the source into memory, open it without password,
// refuse dynamic XFA forms and write a complete new target.

#include "uMsgIds.h"
#include "uPdfItems.h"
#include "uPdfium.h"

#include <QList>
#include <QString>

#include <functional>

// Removes for good what lies under each rectangle (the glyphs whose ink
// touches it, the covered pixels of images, paths inside it, the same inside
// form XObjects, annotations) and paints the rectangle black or white.
// Everything outside the rectangles keeps its place and look: the page's
// content is edited operator by operator, never regenerated. A page whose
// content cannot be edited that way, or where a glyph would still remain
// under a rectangle, becomes a picture of itself with the rectangles painted.
// An image of more than some sixteen million pixels is redacted at a reduced
// size; the returned notes (texts for the user) tell of each such image.
// A library's failure on a damaged file raises DamagedFileError.
QStringList RedactPdf(const QString &source, const QString &target, const QList<TPdfRedactItem> &items);

// The note of an image redacted at a reduced size.
inline constexpr int kMsgRedactedReduced = msg::kRedactedReduced;

// Called before each page with its 1-based number and the page count;
// returning false stops processing (the document is still saved).
using TShrinkProgress = std::function<bool(int page, int count)>;

// Re-encodes every image without mask whose resolution, where it is drawn
// largest (on a page, inside form XObjects, in annotation looks, turned or
// not), exceeds dpi as a JPEG of that resolution and the given quality, when
// the new data is smaller. Page content is left as it is. A result that is
// not smaller than the source is not used: the target then gets the
// source's own bytes and 0 is returned, so the caller can tell the user that
// the document could not be made smaller. Returns the number of images
// replaced.
int ShrinkPdf(const QString &source, const QString &target, int dpi, int quality,
              const TShrinkProgress &progress = {});
