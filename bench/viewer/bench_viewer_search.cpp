// Measures the viewer's search over a 1,000-page document whose only hit is
// on the last page:
//   1. the time from pressing Enter in the search box to the hit shown
//      (the search runs in slices from the event loop, then the page is
//      rendered) against a bare loop of the engine's FindText over the same
//      pages of the same file;
//   2. the longest single turn of the event loop while the search runs
//      (the window's responsiveness), measured by a zero-interval timer
//      that ticks once per turn, together with the synchronous first slice.
// Run: QT_QPA_PLATFORM=offscreen build/bench/viewer/bench_viewer_search

#include "../BenchSupport.h"
#include "uPagesForm.h"
#include "uPdfium.h"
#include "uViewerForm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

using korvane::bench::WriteBasePdf;

const QString kTerm = QStringLiteral("quartzite");

double Ms(const QElapsedTimer &t) { return t.nsecsElapsed() / 1e6; }

// 999 pages of running text and, last, a page that holds the term.
QString WriteDocument(const QString &folder) {
  const QString base = WriteBasePdf(folder);
  const QString needle = folder + QStringLiteral("/needle.pdf");
  {
    QPdfWriter writer(needle);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&writer);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    for (int line = 0; line < 40; ++line)
      painter.drawText(400, 1400 + line * 220, line == 33 ? QStringLiteral("A vein of ") + kTerm + " in the rock."
                                                          : QStringLiteral("Line %1 of the last page.").arg(line));
  }
  const QString path = folder + QStringLiteral("/search-1000.pdf");
  QStringList args{QStringLiteral("--empty"), QStringLiteral("--pages")};
  for (int i = 0; i < 49; ++i) args << base << QStringLiteral("1-z");
  args << base << QStringLiteral("1-19") << needle << QStringLiteral("1") << QStringLiteral("--") << path;
  RunQpdf(args);
  return path;
}

double BareLoop(const QString &file, int &hits) {
  TPdfDocument doc(file, QString());
  QElapsedTimer t;
  t.start();
  hits = 0;
  for (int i = 0; i < doc.PageCount(); ++i) hits += int(doc.FindText(i, kTerm).size());
  return Ms(t);
}

struct TViewerRun {
  double Total = 0;       // Enter to the hit shown
  double FirstSlice = 0;  // the synchronous part inside the key press
  double LongestTurn = 0;
  int Turns = 0;
  int Page = -1;
};

TViewerRun ViewerSearch(TViewerForm &viewer) {
  TViewerRun run;
  viewer.GoToPage(0);
  QApplication::processEvents();
  QElapsedTimer sinceTick;
  QTimer heartbeat;
  heartbeat.setInterval(0);
  QObject::connect(&heartbeat, &QTimer::timeout, [&] {
    run.LongestTurn = std::max(run.LongestTurn, Ms(sinceTick));
    ++run.Turns;
    sinceTick.restart();
  });
  viewer.SearchEdit()->setText(kTerm);
  QElapsedTimer t;
  t.start();
  viewer.FindNext();
  run.FirstSlice = Ms(t);
  heartbeat.start();
  sinceTick.start();
  while (viewer.SearchRunning()) QApplication::processEvents();
  run.Total = Ms(t);
  heartbeat.stop();
  run.LongestTurn = std::max(run.LongestTurn, std::max(run.FirstSlice, Ms(sinceTick)));
  run.Page = viewer.PageIndex();
  return run;
}

}  // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QTemporaryDir dir;
  const QString file = WriteDocument(dir.path());

  TViewerForm viewer;
  TPagesForm organizer(&viewer);
  organizer.OpenFiles({file}, true);
  organizer.AttachViewer(&viewer);
  viewer.resize(1220, 780);
  viewer.show();
  QApplication::processEvents();

  // Alternating, so that a change in the machine's load hits both alike.
  QList<double> bare, shown;
  QList<TViewerRun> runs;
  int hits = 0;
  for (int pass = 0; pass < 5; ++pass) {
    bare.append(BareLoop(file, hits));
    runs.append(ViewerSearch(viewer));
    shown.append(runs.last().Total);
  }
  std::sort(bare.begin(), bare.end());
  std::sort(shown.begin(), shown.end());
  double longest = 0, firstSlice = 0;
  for (const TViewerRun &r : runs) {
    longest = std::max(longest, r.LongestTurn);
    firstSlice = std::max(firstSlice, r.FirstSlice);
  }
  std::printf("Search for \"%s\" over %d pages (hit on the last page only; %d hit(s))\n", qPrintable(kTerm),
              organizer.Pages().Count(), hits);
  std::printf("  bare FindText loop:     best %.1f ms, median %.1f ms\n", bare.first(), bare[bare.size() / 2]);
  std::printf("  viewer search to shown: best %.1f ms, median %.1f ms (page %d shown)\n", shown.first(),
              shown[shown.size() / 2], runs.last().Page + 1);
  std::printf("  ratio viewer / bare:    best %.3f, median %.3f\n", shown.first() / bare.first(),
              shown[shown.size() / 2] / bare[bare.size() / 2]);
  std::printf("  longest event-loop turn: %.1f ms (first slice in the key press: %.1f ms; %d turns per search)\n",
              longest, firstSlice, runs.last().Turns);
  return 0;
}
