#pragma once

// Drawing the pending text over the rendered page: the text lines of the
// page (except those of the box open in the editor), the dotted frames of
// the selected boxes and the rubber band of a text-box drag. Coordinates of
// the painter are page-image pixels.

#include "uWriteEdit.h"

class QPainter;

void DrawPendingText(QPainter &painter, const TPendingEdits &edits, const TEditPlace &place);
// band: the rubber band in page-image pixels (empty when none).
void DrawBoxFrames(QPainter &painter, const TPendingEdits &edits, const TEditPlace &place, const QRect &band);
