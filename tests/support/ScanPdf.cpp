/*
 * Builds scanned-page PDFs for tests. Each page's lines are drawn into a grayscale picture with
 * Qt, and the picture is stored as a JPEG image XObject that fills the MediaBox. The drawn word
 * boxes are returned in points of the page as seen. DrawSeenPage draws the picture and records the
 * boxes; WriteScanPdf turns the picture back against /Rotate, writes three objects per page and
 * assembles the file with BuildPdf.
 */
#include "ScanPdf.h"

#include "PdfBuilder.h"

#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTransform>

namespace korvane::test {

namespace {

constexpr double kDefaultFontPoints = 15.84;  // 44 pixels at 200 dpi
constexpr double kMargin = 24;  // points

QByteArray Ref(int n) { return QByteArray::number(n) + " 0 R"; }

QByteArray Stream(const QByteArray &dict, const QByteArray &data) {
  return "<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

QByteArray Num(double v) { return QByteArray::number(v, 'f', 3); }

// Draws the lines upright, turns the picture by the page's ImageTurn and
// records each word's box (seen points).
QImage DrawSeenPage(const TScanPage &page, int pageIndex, int dpi, QList<TDrawnWord> &words) {
  // Pixels per point; at 200 dpi a 360 by 220 point page becomes 1000 by 611 pixels.
  const double scale = dpi / 72.0;
  // A quarter or three-quarter turn swaps the picture's sides, so the height used to flip y
  // becomes SeenWidth.
  const bool turned = page.ImageTurn % 180 != 0;
  const double seenHeight = turned ? page.SeenWidth : page.SeenHeight;
  const double drawnHeight = page.SeenHeight;
  QImage image(qRound(page.SeenWidth * scale), qRound(drawnHeight * scale), QImage::Format_Grayscale8);
  // trueMatrix adds the shift that keeps the turned picture at positive coordinates, so the same
  // matrix serves both the image and each word's box.
  const QTransform turn = QImage::trueMatrix(QTransform().rotate(page.ImageTurn), image.width(), image.height());
  image.fill(Qt::white);
  QPainter painter(&image);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(qRound((page.FontPoints > 0 ? page.FontPoints : kDefaultFontPoints) * scale));
  painter.setFont(font);
  painter.setPen(Qt::black);
  const QFontMetrics metrics(font);
  double y = kMargin * scale + metrics.ascent();
  for (const QString &line : page.Lines) {
    double x = kMargin * scale;
    for (const QString &word : line.split(u' ', Qt::SkipEmptyParts)) {
      painter.drawText(QPointF(x, y), word);
      // The box covers the word's advance and the font's full height from the top of the ascent,
      // turned with the picture. y is then flipped against seenHeight and divided by scale, giving
      // points with the origin at the lower left.
      const QRectF px = turn.mapRect(QRectF(x, y - metrics.ascent(), metrics.horizontalAdvance(word), metrics.height()));
      words.append({pageIndex, word,
                    QRectF(QPointF(px.left() / scale, seenHeight - px.bottom() / scale),
                           QPointF(px.right() / scale, seenHeight - px.top() / scale))});
      x += metrics.horizontalAdvance(word + u' ');
    }
    // Lines are 1.4 line spacings apart, and nothing wraps at the page edge.
    y += metrics.lineSpacing() * 1.4;
  }
  painter.end();
  return page.ImageTurn % 360 ? image.transformed(turn) : image;
}

QByteArray Jpeg(const QImage &image) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG", 92);
  return data;
}

}  // namespace

QList<TDrawnWord> WriteScanPdf(const QString &file, const QList<TScanPage> &pages, int dpi) {
  QList<TDrawnWord> words;
  const int count = static_cast<int>(pages.size());
  // Slot 1, object 2 (the page tree), stays empty until the kids are known. The references assume
  // that list position k is object k+1.
  QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>", {}, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  QByteArray kids;
  for (int i = 0; i < count; ++i) {
    const TScanPage &page = pages[i];
    // Each page takes three objects (page, content, image), so page i=1 uses 7, 8 and 9.
    const int pageObj = 4 + 3 * i;
    kids += Ref(pageObj) + ' ';
    // The picture as stored: the seen page turned back against /Rotate.
    const QImage stored = DrawSeenPage(page, i, dpi, words).transformed(QTransform().rotate(-page.Rotate));
    // When /Rotate plus ImageTurn is a quarter turn off, the MediaBox takes the seen sides
    // swapped. Rotate 90 on a 360 by 220 page gives a 220 by 360 box, matching the stored 611 by
    // 1000 pixel picture at 200 dpi.
    const bool sideways = (page.Rotate + page.ImageTurn) % 180 != 0;
    const double w = sideways ? page.SeenHeight : page.SeenWidth, h = sideways ? page.SeenWidth : page.SeenHeight;
    const double x0 = page.OriginX, y0 = page.OriginY;
    // The image is scaled to fill the whole MediaBox from its lower-left corner, which may lie
    // away from 0,0.
    QByteArray content = "q " + Num(w) + " 0 0 " + Num(h) + ' ' + Num(x0) + ' ' + Num(y0) + " cm /Im0 Do Q\n";
    if (page.WithText) content += "BT /F1 10 Tf " + Num(x0 + 10) + ' ' + Num(y0 + 10) + " Td (Typed line) Tj ET\n";
    objects << "<< /Type /Page /Parent 2 0 R /MediaBox [" + Num(x0) + ' ' + Num(y0) + ' ' + Num(x0 + w) + ' ' +
                   Num(y0 + h) + "] /Rotate " + QByteArray::number(page.Rotate) +
                   " /Resources << /Font << /F1 3 0 R >> /XObject << /Im0 " + Ref(pageObj + 2) +
                   " >> >> /Contents " + Ref(pageObj + 1) + " >>"
            << Stream("", content)
            << Stream("/Type /XObject /Subtype /Image /Width " + QByteArray::number(stored.width()) + " /Height " +
                          QByteArray::number(stored.height()) +
                          " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode",
                      Jpeg(stored));
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids.trimmed() + "] /Count " + QByteArray::number(count) + " >>";
  QFile out(file);
  // If the file cannot be opened nothing is written, yet the word boxes are still returned.
  if (out.open(QIODevice::WriteOnly)) out.write(BuildPdf(objects));
  return words;
}

}  // namespace korvane::test
