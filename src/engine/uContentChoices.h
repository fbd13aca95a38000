#pragma once

// What the page-content dialogs hand to the writing operations: an image
// stamp, page numbers and a watermark. The batch fills the same records
// from its own settings or from the command line.

#include "uPdfium.h"
#include "uTextWriter.h"

#include <QString>

#include <cstdint>

// One line of text on the chosen pages (the add-text dialog).
struct TTextChoice {
  QString Text;
  TStampPosition Position = spBottomRight;
  TStampFont Font = sfSans;
  std::int32_t FontSize = 14;  // points
  bool OnlySelected = false;
};

struct TStampChoice {
  QString ImageFile;
  TStampPosition Position = spBottomRight;
  std::int32_t SizePercent = 25;  // width of the picture in percent of the page width
  bool OnlySelected = false;
  TRectF TargetRect;  // handed in by the caller and returned unchanged
};

struct TNumberOptions {
  QString Format = QStringLiteral("{n}");  // placeholders of ExpandPlaceholders
  TStampPosition Position = spBottomCenter;
  std::int32_t FontSize = 11;
  std::int32_t StartAt = 1;
  bool SkipFirst = false;
};

// Exactly one of Text and ImageFile is filled.
struct TWatermarkChoice {
  QString Text;
  QString ImageFile;
  TStampFont Font = sfSans;
  std::int32_t FontSize = 0;  // 0 = a size from the text's length
  TColorRef Color = 0x808080;
  std::uint8_t Alpha = 64;
  bool Diagonal = true;
  std::int32_t SizePercent = 60;
  bool OnlySelected = false;
};
