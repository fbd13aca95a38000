#pragma once

// Content items that the viewer and the signature look hand to the engine
// writers. PageIndex is an index into the page list being written (= a page
// of the file written); coordinates are page space (points, y upward).

#include "uPdfium.h"
#include "uTextWriter.h"  // TStampPosition

#include <QList>
#include <QString>

// Colours are 0x00BBGGRR; this value means "no colour".
inline constexpr unsigned kNoColor = 0x1FFFFFFF;

enum TPdfShapeKind { skRect, skEllipse, skLine, skArrow, skPencil };

struct TPdfShapeItem {
  int PageIndex = 0;
  TPdfShapeKind Kind = skRect;
  QList<TPointF> Points;
  unsigned StrokeColor = 0;
  unsigned FillColor = kNoColor;
  double LineWidth = 1;
  bool Dashed = false;
  // A translucent filled rectangle of text markup (multiply blending, no outline).
  bool Highlight = false;
};

struct TPdfStampItem {
  int PageIndex = 0;
  QString ImageFile;
  TRectF Rect;
};

struct TPdfRedactItem {
  int PageIndex = 0;
  TRectF Rect;  // any corner order
  bool White = false;
};
