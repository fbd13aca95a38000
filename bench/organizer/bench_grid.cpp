// Measures the organizer's page grid:
//   1. time from opening a document to a painted grid whose visible
//      thumbnails are all there, for 20 and for 5,000 pages;
//   2. peak memory while scrolling the 5,000-page document from the first
//      to the last page, one screen at a time, and while dragging the
//      scroll bar through it without pause.
// Run: QT_QPA_PLATFORM=offscreen build/bench_organizer_grid [--unbounded]
// (--unbounded lifts the thumbnail cache's bound to show what it prevents).

#include "uPageGrid.h"
#include "uPagesForm.h"
#include "uQpdf.h"
#include "uSettings.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

long PeakRssKiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray &line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  return -1;
}

long RssKiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray &line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  return -1;
}

// A fixture only: 20 pages of text and a few shapes, so thumbnails cost
// some real rendering.
QString WriteBasePdf(const QString &folder) {
  const QString path = folder + QStringLiteral("/base.pdf");
  QPdfWriter writer(path);
  writer.setPageSize(QPageSize(QPageSize::A4));
  QPainter painter(&writer);
  for (int page = 0; page < 20; ++page) {
    if (page > 0) writer.newPage();
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 28));
    painter.drawText(400, 800, QStringLiteral("Page %1").arg(page + 1));
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    for (int line = 0; line < 40; ++line)
      painter.drawText(400, 1400 + line * 220, QStringLiteral("Line %1 of some ordinary running text on the page.").arg(line));
    painter.fillRect(QRect(6000, 800, 2000, 1500), QColor::fromHsv(page * 17 % 360, 160, 220));
  }
  return path;
}

QString WriteLongPdf(const QString &folder, const QString &base, int copies) {
  const QString path = folder + QStringLiteral("/long.pdf");
  QStringList args{QStringLiteral("--empty"), QStringLiteral("--pages")};
  for (int i = 0; i < copies; ++i) args << base << QStringLiteral("1-z");
  args << QStringLiteral("--") << path;
  RunQpdf(args);
  return path;
}

void WaitUntilPainted(TPagesForm &form) {
  while (!form.Grid()->VisibleThumbsReady()) QApplication::processEvents();
  QApplication::processEvents();  // the last cells painted
}

double TimeToPaintedGrid(const QString &file, int runs) {
  QList<double> times;
  for (int run = 0; run < runs; ++run) {
    TPagesForm form;
    form.show();
    QApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    form.OpenFiles({file}, true);
    WaitUntilPainted(form);
    times << clock.nsecsElapsed() / 1e6;
    form.hide();
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  const bool unbounded = app.arguments().contains(QStringLiteral("--unbounded"));
  QTemporaryDir dir;
  const QString base = WriteBasePdf(dir.path());
  const QString longFile = WriteLongPdf(dir.path(), base, 250);

  const double shortMs = TimeToPaintedGrid(base, 5);
  const double longMs = TimeToPaintedGrid(longFile, 5);
  std::printf("time to painted grid, 20 pages:    %8.1f ms (median of 5)\n", shortMs);
  std::printf("time to painted grid, 5000 pages:  %8.1f ms (median of 5)\n", longMs);
  std::printf("ratio 5000 / 20:                   %8.2f\n", longMs / shortMs);

  TPagesForm form;
  form.show();
  form.OpenFiles({longFile}, true);
  TPageGrid *grid = form.Grid();
  if (unbounded) grid->SetCacheLimit(1LL << 40);
  WaitUntilPainted(form);
  const long rssBefore = RssKiB();

  // Dragging the scroll bar through the document: one position per event
  // loop turn, no waiting for thumbnails.
  QElapsedTimer clock;
  clock.start();
  const int rendersBefore = grid->RenderCount();
  for (int y = 0; y <= grid->ContentHeight(); y += 2000) {
    grid->SetScrollY(y);
    QApplication::processEvents();
  }
  std::printf("scroll-bar drag to the end:        %8.1f ms, %d thumbnails rendered on the way\n",
              clock.nsecsElapsed() / 1e6, grid->RenderCount() - rendersBefore);

  // Reading through: one screen at a time, every thumbnail shown.
  grid->SetScrollY(0);
  WaitUntilPainted(form);
  clock.restart();
  const int page = grid->viewport()->height();
  for (int y = 0; y <= grid->ContentHeight(); y += page) {
    grid->SetScrollY(y);
    WaitUntilPainted(form);
  }
  std::printf("screen-by-screen to the end:       %8.1f ms, %d thumbnails rendered in all\n",
              clock.nsecsElapsed() / 1e6, grid->RenderCount());
  std::printf("cache now: %d thumbnails, %lld KiB (bound %s)\n", grid->CachedThumbs(),
              grid->CachedBytes() / 1024, unbounded ? "lifted" : "96 MiB");
  std::printf("resident memory after the first screen: %ld KiB, peak over the whole run: %ld KiB\n", rssBefore,
              PeakRssKiB());
  QDir(AppTempDir()).removeRecursively();
  return 0;
}
