#pragma once

// Outside measures of a written page, for tests and benchmarks alike (free
// of the test framework): where poppler's pdftotext places each word, how
// poppler renders the page, and how much of a rendering changed outside
// given boxes.

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

namespace korvane::test {

// A word as pdftotext -bbox places it, in page space (points, y upward).
struct TPlacedWord {
  QString Text;
  QRectF Box;
};
QList<TPlacedWord> PlacedWords(const QString &pdf, int page);
// The page as pdftoppm renders it at dpi, in grey (Format_Grayscale8).
QImage PopplerGrey(const QString &pdf, int page, int dpi);
// The share of pixels (0..1) that differ by more than 32 grey levels between
// two renderings of a page at dpi, outside the page-space boxes widened by
// margin points on every side. pageHeight is the height (points) of the page
// as it is seen.
double ChangedShareOutside(const QImage &before, const QImage &after, const QList<QRectF> &boxes, double margin,
                           double pageHeight, int dpi);

}  // namespace korvane::test
