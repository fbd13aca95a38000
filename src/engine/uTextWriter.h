#pragma once

// Writing text into the pages of an existing PDF: one line on chosen pages,
// page numbers, headers and footers, watermarks, and the free text items
// typed in the viewer. Every operation reads its source into memory, writes a
// complete new target file through the engine and never changes the source.
// The text is set in one of the program's fonts, reduced to the characters it
// uses and embedded once per document and face. Errors are EPdfError with a
// message ready for the user.

#include "uPdfium.h"

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <functional>

// The nine page positions: column = value mod 3 (left, centre, right), row =
// value div 3 (top, middle, bottom).
enum TStampPosition {
  spTopLeft,
  spTopCenter,
  spTopRight,
  spMiddleLeft,
  spCenter,
  spMiddleRight,
  spBottomLeft,
  spBottomCenter,
  spBottomRight
};

// The text for one page given (page index, page count); blank text means
// nothing is written on that page.
using TPageTextProvider = std::function<QString(int pageIndex, int pageCount)>;

// Colour values are 0x00BBGGRR (red in the low byte).
using TColorRef = std::uint32_t;

// What the header and footer dialog collects.
struct THeaderFooter {
  QString Header;
  QString Footer;
  QString Footer2;
  TStampPosition HeaderPos = spTopCenter;
  TStampPosition FooterPos = spBottomCenter;
  TStampPosition Footer2Pos = spBottomCenter;
  std::int32_t FontSize = 10;
  std::int32_t StartAt = 1;
  bool SkipFirst = false;
};

// One line of text placed on a page; X, Y are the page point (points, y up)
// of the baseline start. Block tells the viewer which text box the line
// belongs to (0 = free text); the writer ignores it.
struct TPdfTextItem {
  std::int32_t PageIndex = 0;
  double X = 0;
  double Y = 0;
  QString Text;
  TStampFont Font = sfSans;
  double FontSize = 12;
  std::int32_t Rotation = 0;  // degrees, quarter turns
  TColorRef Color = 0;
  TFontStyles Style;
  std::int32_t Block = 0;
};

// How WriteTextOnPages sets its one line per page.
struct TTextLook {
  TStampPosition Position = spBottomCenter;
  TStampFont Font = sfSans;
  double Size = 12;
  TColorRef Color = 0;
  double Angle = 0;        // degrees; not 0 = turned about the page centre
  int Opacity = 255;       // 0..255
  double Offset = 0;       // extra distance from the top or bottom margin
};

// Page selections are 0-based page indices; an empty selection means every
// page in order. Indices outside the document are skipped.

void AddTextToPdf(const QString &source, const QString &target, const QString &text,
                  const QList<int> &pages, TStampPosition position, TStampFont font, double size);

// format may hold "{n}", "{z}", "{datum}" and "{soubor}" (see ExpandPlaceholders).
void AddPageNumbersToPdf(const QString &source, const QString &target, const QString &format,
                         TStampPosition position, TStampFont font, double size, int startAt,
                         bool skipFirst);

void AddHeaderFooterToPdf(const QString &source, const QString &target, const THeaderFooter &lines,
                          TStampFont font, const QString &docName);

// size 0 or less picks a size from the text's length (WatermarkFontSize).
void AddWatermarkToPdf(const QString &source, const QString &target, const QString &text,
                       const QList<int> &pages, TStampFont font, double size, TColorRef color,
                       int opacity, bool diagonal);

void WriteTextItemsToPdf(const QString &source, const QString &target, const QList<TPdfTextItem> &items);

// The shared engine of the four page-wide operations: one line per selected
// page at one of the nine positions, read the way the page is shown (a page
// turned by its /Rotate gets its text turned with it).
void WriteTextOnPages(const QString &source, const QString &target, const QList<int> &pages,
                      const TPageTextProvider &provider, const TTextLook &look,
                      const QString &nothingWrittenMessage);

// Where the page-wide operations put a line whose ink box has that size on a
// page of view size as the reader sees it (points, y upward from the
// lower-left corner; top() is the lower edge); offset moves it inward from
// the top or bottom margin.
QRectF TextLineRectInView(const QSizeF &view, const QSizeF &box, TStampPosition position, double offset = 0);

// The characters of text that the family's regular font cannot show (each
// once, white space never), right-to-left letters among them (lines are set
// from left to right); empty when it shows them all. Raises EPdfError
// when the font file is missing.
QString CharactersFontLacks(const QString &text, TStampFont family);

// template with "{n}" (firstNumber + pageIndex), "{z}" (number of the last
// page), "{datum}" (today, short system format) and "{soubor}" (file name of
// docPath without folder and extension) replaced; case-sensitive.
QString ExpandPlaceholders(const QString &format, int pageIndex, int pageCount, int firstNumber,
                           const QString &docPath);

// The automatic watermark size for text when size is 0 or less: round(595 /
// length * 1.9) limited to 24..96; otherwise size itself.
double WatermarkFontSize(const QString &text, double size);
