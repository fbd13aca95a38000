/*
 * Measures a written PDF page from outside by running poppler's command-line tools into a
 * temporary directory and reading what they leave there. pdftotext -bbox yields word boxes, which
 * are flipped from its top-down coordinates into page space, and pdftoppm yields a grey raster.
 * ChangedShareOutside then compares two such rasters pixel by pixel, skipping the areas around
 * given page-space boxes. A failing tool is not reported: a missing output file gives an empty
 * word list or a null image.
 */
#include "PageMeasures.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

namespace korvane::test {

namespace {

// Waits at most two minutes, and a timeout or a nonzero exit both give false; callers ignore the
// result and rely on the output file existing instead.
bool Run(const QString &program, const QStringList &args) {
  QProcess process;
  process.start(program, args);
  return process.waitForFinished(120000) && process.exitCode() == 0;
}

// Poppler's -f and -l take 1-based page numbers, so zero-based page 0 becomes "-f 1 -l 1", a
// single page.
QStringList PageRange(int page) {
  return {QStringLiteral("-f"), QString::number(page + 1), QStringLiteral("-l"), QString::number(page + 1)};
}

}  // namespace

QList<TPlacedWord> PlacedWords(const QString &pdf, int page) {
  QTemporaryDir dir;
  const QString out = dir.path() + "/words.html";
  Run(QStringLiteral("pdftotext"), QStringList{QStringLiteral("-bbox")} + PageRange(page) + QStringList{pdf, out});
  QFile file(out);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QString html = QString::fromUtf8(file.readAll());
  static const QRegularExpression pageSize(QStringLiteral("<page width=\"([0-9.]+)\" height=\"([0-9.]+)\""));
  static const QRegularExpression word(QStringLiteral(
      "<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" yMax=\"([-0-9.]+)\">([^<]*)</word>"));
  // pdftotext measures y downward from the top, and subtracting from the page height turns it
  // upward. With height 842, yMin 100 and yMax 112, the box runs from y 730 to 742. If no page tag
  // matches, height is 0 and the boxes come out negated.
  const double height = pageSize.match(html).captured(2).toDouble();
  QList<TPlacedWord> words;
  for (auto it = word.globalMatch(html); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    QString text = m.captured(5);
    // Only these four entities are undone, with &amp; last, so "&amp;lt;" ends as "&lt;" and not
    // "<".
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    words.append({text, QRectF(QPointF(m.captured(1).toDouble(), height - m.captured(4).toDouble()),
                               QPointF(m.captured(3).toDouble(), height - m.captured(2).toDouble()))});
  }
  return words;
}

QImage PopplerGrey(const QString &pdf, int page, int dpi) {
  QTemporaryDir dir;
  const QString base = dir.path() + "/page";
  Run(QStringLiteral("pdftoppm"), QStringList{QStringLiteral("-gray"), QStringLiteral("-r"), QString::number(dpi)} +
                                      PageRange(page) + QStringList{QStringLiteral("-singlefile"), pdf, base});
  // -singlefile drops the page-number suffix, so the file is base.pgm; if pdftoppm failed, the
  // image is null and stays null after conversion.
  return QImage(base + ".pgm").convertToFormat(QImage::Format_Grayscale8);
}

double ChangedShareOutside(const QImage &before, const QImage &after, const QList<QRectF> &boxes, double margin,
                           double pageHeight, int dpi) {
  // Mismatched sizes or a null rendering count as a fully changed page.
  if (before.size() != after.size() || before.isNull()) return 1.0;
  const double scale = dpi / 72.0;
  QList<QRect> excluded;
  for (const QRectF &box : boxes) {
    const QRectF grown = box.adjusted(-margin, -margin, margin, margin);
    // Boxes are in points with y upward, so they are scaled to pixels and flipped, with floor and
    // ceil widening them to whole pixels. At dpi 144 (scale 2) on a 400-point page, a box from y
    // 300 to 330 with no margin excludes rows 140 to 200.
    excluded << QRect(
        QPoint(int(std::floor(grown.left() * scale)), int(std::floor((pageHeight - grown.bottom()) * scale))),
        QPoint(int(std::ceil(grown.right() * scale)), int(std::ceil((pageHeight - grown.top()) * scale))));
  }
  qint64 counted = 0, changed = 0;
  for (int y = 0; y < before.height(); ++y) {
    const uchar *a = before.constScanLine(y), *b = after.constScanLine(y);
    for (int x = 0; x < before.width(); ++x) {
      // Every pixel is tested against every box, so the cost grows with pixels times boxes.
      if (std::any_of(excluded.begin(), excluded.end(), [&](const QRect &r) { return r.contains(x, y); })) continue;
      ++counted;
      if (std::abs(int(a[x]) - int(b[x])) > 32) ++changed;
    }
  }
  // When the boxes cover every pixel, nothing is counted and the share is 0.
  return counted ? double(changed) / double(counted) : 0.0;
}

}  // namespace korvane::test
