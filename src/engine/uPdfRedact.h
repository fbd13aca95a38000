#pragma once

// Redaction and image size reduction: two operations that change existing
// page content. Both read the source into memory, open it without password,
// refuse dynamic XFA forms and write a complete new target.

#include "uPdfItems.h"
#include "uPdfium.h"

#include <QList>
#include <QString>

#include <functional>

// Removes for good what lies under each rectangle (characters of text
// objects, the covered part of images, other objects, annotations) and
// paints the rectangle black or white.
void RedactPdf(const QString &source, const QString &target, const QList<TPdfRedactItem> &items);

// Called before each page with its 1-based number and the page count;
// returning false stops processing (the document is still saved).
using TShrinkProgress = std::function<bool(int page, int count)>;

// Re-encodes every opaque, unturned image whose resolution exceeds dpi as a
// JPEG of that resolution and the given quality when that makes it smaller.
// Returns the number of images replaced.
int ShrinkPdf(const QString &source, const QString &target, int dpi, int quality,
              const TShrinkProgress &progress = {});
