#pragma once

// Small pieces shared by the image, drawing and redaction writers: opening a
// source for writing, JPEG image objects, placement matrices and page turns.
// The caller holds a TEngineLock around every call.

#include "uPdfiumEngine.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <algorithm>
#include <functional>

// A source document opened for a writing operation. Data is declared first
// so that it outlives the document that reads from it.
struct TWriteSource {
  QString Path;
  QByteArray Data;
  TDocumentPtr Doc;
};

// Reads the file, opens it without password and refuses dynamic XFA forms.
// Raises "Zdrojový dokument je prázdný." and "Dokument se nepodařilo otevřít.".
// pagesToWrite are the pages whose content the operation may regenerate (an
// empty list means every page): each gets resource dictionaries of its own
// first (WithOwnResources), so that regenerating it cannot take entries from
// other pages. Every writer that regenerates page content opens its source here.
TWriteSource OpenWriteSource(const QString &path, const QList<int> &pagesToWrite);

// The same checks without the own resources, for writers that edit the file's
// objects themselves instead of letting the engine regenerate pages (redaction,
// size reduction): Data holds the file's bytes unchanged.
TWriteSource OpenSourceAsIs(const QString &path);

// Where a page to be written is: its index in the engine document a writer
// works on and its index in the source.
struct TPagePlace {
  int DocIndex;
  int Original;
};
// Writes on the given pages of doc; returns how many pages it wrote.
using TPageWriter = std::function<int(FPDF_DOCUMENT doc, const QList<TPagePlace> &places)>;

// Lets write work on the listed pages (ascending, as given to OpenWriteSource)
// and saves target when it wrote at least one page; returns the pages written.
// A long document goes to the engine in chunks of pages (TPageChunks), so the
// time grows with the number of pages, not with its square; write then runs
// once per chunk, on a document holding only that chunk's pages.
int WritePages(const TWriteSource &source, const QList<int> &pages, const QString &target, const TPageWriter &write);

// The page indices of content items (anything with a PageIndex), for
// OpenWriteSource.
template <class TItems>
QList<int> PagesOfItems(const TItems &items) {
  QList<int> pages;
  for (const auto &item : items) pages.append(item.PageIndex);
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  return pages;
}

// The file name without its folder, as the messages show it.
QString BareFileName(const QString &path);

// JPEG bytes of an image at the given quality (empty when encoding fails).
QByteArray EncodeJpeg(const QImage &image, int quality);

// A new image object of doc holding the JPEG data, or null when the engine
// refuses the data.
TPageObjectPtr NewJpegImageObject(FPDF_DOCUMENT doc, const QByteArray &jpeg);

// Sets an image object's matrix from a transform of its unit square.
bool SetImageMatrix(FPDF_PAGEOBJECT image, const QTransform &m);

// Red, green and blue of a colour value 0x00BBGGRR.
struct TRgb {
  unsigned R, G, B;
};
TRgb ColorToRgb(unsigned color);

// The quarter turns of the page's own /Rotate (0 when the engine cannot tell).
int PageQuarterTurns(FPDF_PAGE page);

// Maps the page as the reader sees it (turned by quarterTurns clockwise; view
// space, y upward from its lower-left corner) to page space. viewSize is the
// page's size as seen.
QTransform ViewToPage(int quarterTurns, const QSizeF &viewSize);

// The lower-left corner, in the page's own coordinates, of the box the reader
// sees: the crop box cut to the media box, or the media box without a crop
// box. Page space (the items, the positions) is measured from this corner;
// (0, 0) when the page has no readable box.
QPointF PageOrigin(FPDF_PAGE page);
// Page space to the page's own coordinates: the shift by PageOrigin.
QTransform PageSpaceToUser(FPDF_PAGE page);

// Whether two rectangles (x1 < x2, y1 < y2) overlap with positive area.
bool StrictOverlap(const QRectF &a, const QRectF &b);
