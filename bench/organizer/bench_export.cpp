// Export of 60 pages of text and vector drawing to PNG at 150 dpi: the
// organizer's writer (ExportListImages) against `pdftoppm -png -r 150` on
// the same file, each the median of three runs into an empty folder.
// Goal: the program takes at most half of pdftoppm's time.
// Run: QT_QPA_PLATFORM=offscreen build/bench/organizer/bench_organizer_export

#include "../BenchSupport.h"
#include "uExportImages.h"
#include "uPageList.h"
#include "uPdfium.h"
#include "uPrintJob.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// folder/vector.pdf: 20 A4 pages of running text over a vector drawing
// (curves, strokes, fills).
QString WriteTextAndVectorPdf(const QString &folder) {
  const QString path = folder + QStringLiteral("/vector.pdf");
  QPdfWriter writer(path);
  writer.setPageSize(QPageSize(QPageSize::A4));
  QPainter painter(&writer);
  for (int page = 0; page < 20; ++page) {
    if (page > 0) writer.newPage();
    for (int i = 0; i < 12; ++i) {
      QPainterPath curve;
      curve.moveTo(300 + i * 180, 9000);
      curve.cubicTo(600 + i * 150, 6000, 3000 + i * 90, 12000, 9000 - i * 60, 10500 + i * 40);
      painter.setPen(QPen(QColor::fromHsv((page * 23 + i * 9) % 360, 200, 200), 12));
      painter.drawPath(curve);
    }
    painter.fillRect(QRect(6000, 800, 2000, 1500), QColor::fromHsv(page * 17 % 360, 160, 220));
    painter.setPen(Qt::black);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 28));
    painter.drawText(400, 800, QStringLiteral("Page %1").arg(page + 1));
    painter.setFont(QFont(QStringLiteral("DejaVu Serif"), 10));
    for (int line = 0; line < 40; ++line)
      painter.drawText(400, 1400 + line * 220,
                       QStringLiteral("Line %1 of ordinary running text over the drawing, with some numbers 0123456789.")
                           .arg(line));
  }
  return path;
}

double MedianMs(const std::function<void(const QString &folder)> &run, const QString &root) {
  QList<double> times;
  for (int i = 0; i < 3; ++i) {
    const QString folder = root + QStringLiteral("/run-%1").arg(i);
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    QElapsedTimer clock;
    clock.start();
    run(folder);
    times << clock.nsecsElapsed() / 1e6;
  }
  std::sort(times.begin(), times.end());
  return times[1];
}

}  // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QTemporaryDir dir;
  const QString pdf =
      korvane::bench::WriteCopies(dir.path(), WriteTextAndVectorPdf(dir.path()), 3, 20);
  TPageList list;
  list.AddPages(pdf, 60);
  QList<int> pages;
  for (int i = 0; i < 60; ++i) pages << i;
  const TExportOptions options{efPng, 150};
  if (!LoadEngine()) {
    std::fprintf(stderr, "the engine is not available\n");
    return 1;
  }
  const double ours = MedianMs(
      [&](const QString &folder) { ExportListImages(list, pages, folder, QStringLiteral("page"), options); },
      dir.path());
  // The same pages rendered without writing anything: what is left of the
  // export's time is what the image writer costs.
  const double renderOnly = MedianMs(
      [&](const QString &) {
        QImage bitmap;
        for (const int page : pages) RenderPageBitmap(list, page, options.Dpi, bitmap, false);
      },
      dir.path());
  const double theirs = MedianMs(
      [&](const QString &folder) {
        QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"),
                                                       QStringLiteral("150"), pdf, folder + QStringLiteral("/page")});
      },
      dir.path());
  std::printf("60 pages to PNG at 150 dpi, median of 3 runs\n");
  std::printf("  program (ExportListImages): %8.0f ms\n", ours);
  std::printf("  rendering alone:            %8.0f ms\n", renderOnly);
  std::printf("  pdftoppm -png -r 150:       %8.0f ms\n", theirs);
  std::printf("  ratio program / pdftoppm:   %8.2f (goal at most 0.50)\n", ours / theirs);
  return 0;
}
