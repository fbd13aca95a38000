// Measures the viewer window:
//   1. time from creating the windows to the first painted page for
//      documents of 20, 1,000 and 10,000 pages, beside the time it takes
//      only to read the file into the engine;
//   2. paging through 1,000 pages: the time each page takes to be shown
//      (render, composition, layout, paint) against the engine's own render
//      of the same page at the same size, and the resident memory on the way.
// Run: QT_QPA_PLATFORM=offscreen build/bench_viewer

#include "../BenchSupport.h"
#include "uOrganizerForm.h"
#include "uPdfium.h"
#include "uViewerForm.h"
#include "uPageViewPart.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

using korvane::bench::RssKiB;
using korvane::bench::WriteBasePdf;
using korvane::bench::WriteCopies;

double Ms(const QElapsedTimer &t) { return t.nsecsElapsed() / 1e6; }

// The program's start for one file: viewer, hidden organizer, the file
// opened, attached, shown and painted. Returns the whole time and the part
// from attaching the viewer to the painted page.
struct TStartTimes {
  double Painted = 0;      // creation to the first page painted
  double ViewerPart = 0;   // attaching the viewer to the first page painted
  double ScrollReady = 0;  // the first page painted to the scroll bar set up
};

TStartTimes TimeToFirstPage(const QString &file) {
  QElapsedTimer t;
  t.start();
  TViewerForm viewer;
  TDocumentSession organizerSession;
  TOrganizerForm organizer(organizerSession, &viewer);
  organizerSession.OpenFiles({file}, true);
  const double opened = Ms(t);
  organizer.AttachViewer(&viewer);
  viewer.resize(1220, 780);
  viewer.show();
  viewer.repaint();
  const double painted = Ms(t);
  QApplication::processEvents();
  const double ready = Ms(t);
  if (viewer.PageView()->ComposedImage().isNull()) std::printf("  (no page shown!)\n");
  viewer.hide();
  return {painted, painted - opened, ready - painted};
}

double TimeToReadFile(const QString &file) {
  QElapsedTimer t;
  t.start();
  TPdfDocument doc(file, QString());
  return Ms(t);
}

double Median(QList<double> v) {
  std::sort(v.begin(), v.end());
  return v.isEmpty() ? 0 : v[v.size() / 2];
}

void MeasureStart(const QList<QString> &files) {
  std::printf("Start to first painted page (median of 3 runs)\n");
  std::printf("%8s %14s %14s %16s %16s\n", "pages", "first page ms", "file read ms", "viewer part ms",
              "scroll bar ms");
  for (const QString &file : files) {
    QList<double> start, read, viewerPart, scroll;
    for (int run = 0; run < 3; ++run) {
      read.append(TimeToReadFile(file));
      const TStartTimes times = TimeToFirstPage(file);
      start.append(times.Painted);
      viewerPart.append(times.ViewerPart);
      scroll.append(times.ScrollReady);
    }
    TPdfDocument doc(file, QString());
    std::printf("%8d %14.1f %14.1f %16.1f %16.1f\n", doc.PageCount(), Median(start), Median(read),
                Median(viewerPart), Median(scroll));
  }
  // What the layout of the longest document needs from the engine: the
  // size of every page, read from the page dictionaries (a fresh document,
  // as at start), against loading every page for its size.
  for (const bool fast : {true, false}) {
    TPdfDocument doc(files.last(), QString());
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < doc.PageCount(); ++i) fast ? doc.PageSizeFast(i) : doc.PageSize(i);
    std::printf("  sizes of all %d pages %s: %.1f ms\n", doc.PageCount(),
                fast ? "from the page dictionaries" : "by loading each page", Ms(t));
  }
}

void MeasurePaging(const QString &file, int pages) {
  TViewerForm viewer;
  TDocumentSession organizerSession;
  TOrganizerForm organizer(organizerSession, &viewer);
  organizerSession.OpenFiles({file}, true);
  organizer.AttachViewer(&viewer);
  viewer.resize(1220, 780);
  viewer.show();
  QApplication::processEvents();
  const QSize size = viewer.PageView()->ComposedImage().size();
  TPdfDocument engineDoc(file, QString());
  QImage target;
  const auto engineRender = [&](int i) {
    QElapsedTimer t;
    t.start();
    engineDoc.RenderPage(i, target, size.width(), size.height(), 0);
    return Ms(t);
  };
  QList<double> engine(pages, 1e9), shown(pages, 1e9), prepared(pages, 1e9);
  const long rssBefore = RssKiB();
  long rssMax = rssBefore;
  // Page by page, the engine's render and then the viewer's, so that a
  // change in the machine's load hits both alike; best of three passes.
  for (int pass = 0; pass < 3; ++pass) {
    for (int i = 0; i < pages; ++i) {
      engine[i] = std::min(engine[i], engineRender(i));
      QElapsedTimer t;
      t.start();
      viewer.PageView()->GoToPageIndex(i);
      prepared[i] = std::min(prepared[i], Ms(t));
      viewer.PageView()->PageArea()->repaint();
      shown[i] = std::min(shown[i], Ms(t));
      if (i % 100 == 99) rssMax = std::max(rssMax, RssKiB());
    }
  }
  // Painting a page already shown again: the window's own cost of a paint.
  QList<double> repaint;
  for (int i = 0; i < 50; ++i) {
    QElapsedTimer t;
    t.start();
    viewer.PageView()->PageArea()->repaint();
    repaint.append(Ms(t));
  }
  QList<double> ratios;
  double engineSum = 0, shownSum = 0;
  for (int i = 0; i < pages; ++i) {
    ratios.append(shown[i] / engine[i]);
    engineSum += engine[i];
    shownSum += shown[i];
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf("\nPaging through %d pages at %d x %d px (best of 3 passes per page)\n", pages, size.width(),
              size.height());
  std::printf("  engine render: median %.2f ms, total %.0f ms\n", Median(engine), engineSum);
  std::printf("  page shown:    median %.2f ms, total %.0f ms (of which painting the window: median %.2f ms)\n",
              Median(shown), shownSum, Median(shown) - Median(prepared));
  std::printf("  painting a shown page again: median %.2f ms\n", Median(repaint));
  std::printf("  shown / engine per page: median %.3f, 90th %.3f, max %.3f; totals %.3f\n", ratios[pages / 2],
              ratios[pages * 9 / 10], ratios.last(), shownSum / engineSum);
  std::printf("  resident memory: %ld KiB before, at most %ld KiB while paging (+%ld KiB)\n", rssBefore, rssMax,
              rssMax - rssBefore);
}

}  // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QTemporaryDir dir;
  const QString base = WriteBasePdf(dir.path());
  const QString thousand = WriteCopies(dir.path(), base, 50, 20);
  const QString tenThousand = WriteCopies(dir.path(), base, 500, 20);
  const bool pagingOnly = app.arguments().contains(QStringLiteral("--paging"));
  if (!pagingOnly) MeasureStart({base, thousand, tenThousand});
  MeasurePaging(thousand, 1000);
  return 0;
}
