#pragma once

// The document side of the signing sequence, shared by the windows and the
// batch: where visible signatures go, drawing their look into the pages and
// preparing the file that the signature writer appends to.
//
// Intermediate files are written into the process temporary folder; the
// source files are never changed.

#include "uPdfSign.h"
#include "uPdfium.h"
#include "uTextWriter.h"

#include <QDateTime>
#include <QList>
#include <QString>

// One visible signature: a page of the document being signed, the box in
// that page's own space (points, y upward) and the page's rotation in degrees.
struct TSignPlacement {
  int PageIndex = 0;
  TRectF Rect;
  int Rotation = 0;
};

// A signature box at a position for each of the pages (0-based) of a file:
// laid out on the page as it is shown (its /Rotate applied) and mapped into
// the page's own space. Raises what opening the file raises.
QList<TSignPlacement> PlacementsAt(const QString &file, const QList<int> &pages, TStampPosition position);

// Draws the look of every placement (the faded icon as a 300 dpi picture,
// then the name and date lines) into a copy of baseFile and rewrites the
// result without object streams. Returns the file to sign. Without
// placements only the rewrite happens.
QString PrepareForSigning(const QString &baseFile, const QList<TSignPlacement> &placements,
                          const QString &signerName, const QDateTime &time);

// The writer's request for a prepared document: the widget on the first
// placement, or an invisible signature without any.
TSignOptions SignOptionsFor(const QList<TSignPlacement> &placements, const QString &signerName, bool lockDocument,
                            const QString &tsaUrl);
