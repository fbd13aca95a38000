// Measures the page view at 100 % and at 1600 %: an A4 page of text with a
// picture, scrolled through whole a screenful at a time (down the page, and
// across it where it is wider than the view). For each zoom: the screens
// painted, the time per screenful (median and slowest: scroll, tiles
// rendered for what came into view, marks, paint) and the resident memory
// high-water mark after it, against the figure after 100 %. At 1600 % the
// page (about 12,700 x 18,000 pixels) would take 900 MB as one picture; the
// tiles keep it to their bound.
// Run: QT_QPA_PLATFORM=offscreen build/bench_viewer_zoom

#include "../BenchSupport.h"
#include "uDocumentSession.h"
#include "uPageLayout.h"
#include "uViewerForm.h"
#include "uPageViewPart.h"
#include "uPageScroller.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

using korvane::bench::PeakRssKiB;
using korvane::bench::RssKiB;

// folder/page.pdf: one A4 page of running text around a photograph-like
// picture (noise over a gradient, so it does not compress away).
QString WritePagePdf(const QString &folder) {
  const QString path = folder + QStringLiteral("/page.pdf");
  QImage picture(900, 600, QImage::Format_RGB32);
  QRandomGenerator random(7);
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      const int noise = int(random.bounded(40));
      picture.setPixel(x, y, qRgb((x * 255 / 900 + noise) % 256, (y * 255 / 600 + noise) % 256, (128 + noise) % 256));
    }
  QPdfWriter writer(path);
  writer.setPageSize(QPageSize(QPageSize::A4));
  QPainter painter(&writer);
  painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 22));
  painter.drawText(400, 700, QStringLiteral("A page of text with a picture"));
  painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
  for (int line = 0; line < 60; ++line)
    painter.drawText(400, 1200 + line * 200,
                     QStringLiteral("Line %1 of ordinary running text, long enough to reach across the page.").arg(line));
  painter.drawImage(QRect(2000, 4000, 5400, 3600), picture);
  painter.end();
  return path;
}

QScrollBar *Sideways(const TViewerForm &viewer) {
  for (QScrollBar *bar : viewer.PageView()->PageArea()->parentWidget()->findChildren<QScrollBar *>(Qt::FindDirectChildrenOnly))
    if (bar->orientation() == Qt::Horizontal) return bar;
  return nullptr;
}

struct TScrollFigures {
  int Screens = 0;
  double MedianMs = 0, SlowestMs = 0, TotalMs = 0;
  int Tiles = 0;
  long PeakKiB = 0, RssKiB = 0;
  qint64 CacheBytes = 0;
};

// Scrolls the page shown through whole, a screenful at a time, painting
// each screen.
TScrollFigures ScrollThroughPage(TViewerForm &viewer) {
  QWidget *area = viewer.PageView()->PageArea();
  QScrollBar *down = viewer.PageView()->VerticalScrollBar();
  QScrollBar *across = Sideways(viewer);
  const int top = viewer.PageView()->Layout().Offset(0), bottom = top + std::max(0, viewer.PageView()->Layout().Extent(0) - 1);
  QList<double> times;
  QElapsedTimer t;
  for (int y = top;; y = std::min(y + area->height(), bottom)) {
    for (int x = 0;; x = std::min(x + area->width(), across->maximum())) {
      t.start();
      down->setValue(y);
      across->setValue(x);
      area->repaint();
      times.append(t.nsecsElapsed() / 1e6);
      if (x >= across->maximum()) break;
    }
    if (y >= bottom) break;
  }
  TScrollFigures f;
  f.Screens = int(times.size());
  for (double ms : times) f.TotalMs += ms;
  std::sort(times.begin(), times.end());
  f.MedianMs = times[times.size() / 2];
  f.SlowestMs = times.last();
  f.Tiles = viewer.PageView()->Renderer().Tiles().Rendered();
  f.CacheBytes = viewer.PageView()->Renderer().Tiles().Cache().Bytes();
  f.PeakKiB = PeakRssKiB();
  f.RssKiB = RssKiB();
  return f;
}

void Print(int zoom, const TScrollFigures &f, long baseKiB) {
  std::printf("%6d %% %8d %11.2f %11.2f %10.0f %8d %10.1f %12.1f %14.1f\n", zoom, f.Screens, f.MedianMs,
              f.SlowestMs, f.TotalMs, f.Tiles, f.CacheBytes / 1048576.0, f.PeakKiB / 1024.0,
              (f.PeakKiB - baseKiB) / 1024.0);
}

}  // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QTemporaryDir folder;
  const QString file = WritePagePdf(folder.path());
  TDocumentSession session;
  if (session.OpenFiles({file}, true) != 1) {
    std::printf("the page could not be opened\n");
    return 1;
  }
  TViewerForm viewer;
  viewer.AttachSession(&session, {});
  viewer.resize(1220, 780);
  viewer.show();
  QApplication::processEvents();
  const long startKiB = PeakRssKiB();
  std::printf("A4 page of text and a picture, page area %d x %d px; peak RSS before: %.1f MB\n",
              viewer.PageView()->PageArea()->width(), viewer.PageView()->PageArea()->height(), startKiB / 1024.0);
  std::printf("%8s %8s %11s %11s %10s %8s %10s %12s %14s\n", "zoom", "screens", "median ms", "slowest ms",
              "total ms", "tiles", "cache MB", "peak RSS MB", "over 100 % MB");
  long baseKiB = 0;
  for (int zoom : {100, 1600}) {
    viewer.PageView()->Scroller()->SetZoom(zoom);
    QApplication::processEvents();
    const TScrollFigures f = ScrollThroughPage(viewer);
    if (zoom == 100) baseKiB = f.PeakKiB;
    Print(viewer.PageView()->ZoomPercent(), f, baseKiB);
  }
  std::printf("The tiles are kept within %.0f MB; a picture of the whole page at 1600 %% would take %.0f MB.\n",
              viewer.PageView()->Renderer().Tiles().Cache().MaxBytes() / 1048576.0,
              PixelSize(viewer.PageView()->View()).width() * double(PixelSize(viewer.PageView()->View()).height()) * 4 / 1048576.0);
  return 0;
}
