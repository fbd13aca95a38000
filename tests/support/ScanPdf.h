#pragma once

// Scanned pages made by tests and benchmarks: words drawn into a picture at a known
// place, the picture made the only content of a PDF page. The page may
// carry /Rotate and a MediaBox that does not start at 0,0; the words are
// upright as the reader sees the page either way.

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

namespace korvane::test {

// The page as the reader sees it, in points.
inline constexpr double kScanSeenWidth = 360, kScanSeenHeight = 220;

struct TScanPage {
  QStringList Lines;    // drawn one under the other
  int Rotate = 0;       // the page's /Rotate
  double OriginX = 0;   // the MediaBox's lower-left corner
  double OriginY = 0;
  bool WithText = false;  // also a real text line (the page is no scan then)
  double SeenWidth = kScanSeenWidth;  // the page as seen, points
  double SeenHeight = kScanSeenHeight;
  double FontPoints = 0;  // the drawn text's size; 0: 16 points
  // A sideways or upside-down scan: the drawn page picture turned clockwise
  // by 90, 180 or 270 degrees (its size turned with it, /Rotate untouched).
  int ImageTurn = 0;
};

// Where a drawn word lies on the page as seen: points, origin at the lower
// left, y upward (the way pdftotext -bbox words are read).
struct TDrawnWord {
  int Page = 0;
  QString Text;
  QRectF Box;
};

// Writes the scan as a PDF and returns where its words were drawn.
QList<TDrawnWord> WriteScanPdf(const QString &file, const QList<TScanPage> &pages, int dpi = 200);

}  // namespace korvane::test
