// Measures the organizer's page grid:
//   1. time from opening a document to a painted grid whose visible
//      thumbnails are all there, for 20 and for 5,000 pages;
//   2. peak memory while scrolling the 5,000-page document from the first
//      to the last page, one screen at a time, and while dragging the
//      scroll bar through it without pause.
// Run: QT_QPA_PLATFORM=offscreen build/bench_organizer_grid [--unbounded]
// (--unbounded lifts the thumbnail cache's bound to show what it prevents).

#include "../BenchSupport.h"
#include "uPageGrid.h"
#include "uOrganizerForm.h"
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

using korvane::bench::PeakRssKiB;
using korvane::bench::RssKiB;
using korvane::bench::WriteBasePdf;

QString WriteLongPdf(const QString &folder, const QString &base, int copies) {
  return korvane::bench::WriteCopies(folder, base, copies, 20);
}

void WaitUntilPainted(TOrganizerForm &form) {
  while (!form.Grid()->VisibleThumbsReady()) QApplication::processEvents();
  QApplication::processEvents();  // the last cells painted
}

double TimeToPaintedGrid(const QString &file, int runs) {
  QList<double> times;
  for (int run = 0; run < runs; ++run) {
    TDocumentSession formSession;
    TOrganizerForm form(formSession);
    form.show();
    QApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    formSession.OpenFiles({file}, true);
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

  TDocumentSession formSession;
  TOrganizerForm form(formSession);
  form.show();
  formSession.OpenFiles({longFile}, true);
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
