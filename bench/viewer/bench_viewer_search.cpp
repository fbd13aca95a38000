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
#include "uOrganizerForm.h"
#include "uPdfium.h"
#include "uViewerForm.h"
#include "uPageViewPart.h"
#include "uSearchBar.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

using korvane::bench::WriteBasePdf;

const QString kTerm = QStringLiteral("quartzite");

// Wall time and the interface thread's processor time since start: on a
// machine busy with other work the wall time of both sides swells with
// the waits for a processor, the processor time does not.
class TClock {
public:
  TClock() { Restart(); }
  void Restart() {
    FWall.start();
    FCpu = CpuMs();
  }
  double Wall() const { return FWall.nsecsElapsed() / 1e6; }
  double Cpu() const { return CpuMs() - FCpu; }

private:
  static double CpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
  }
  QElapsedTimer FWall;
  double FCpu = 0;
};

struct TTimes {
  double Wall = 0, Cpu = 0;
};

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

// The engine's FindText on every page of a document kept open (as the
// viewer keeps its own).
TTimes BareLoop(TPdfDocument &doc, int &hits) {
  TClock t;
  hits = 0;
  for (int i = 0; i < doc.PageCount(); ++i) hits += int(doc.FindText(i, kTerm).size());
  return {t.Wall(), t.Cpu()};
}

struct TViewerRun {
  TTimes Total;        // Enter to the hit shown
  TTimes FirstSlice;   // the synchronous part inside the key press
  TTimes LongestTurn;  // the longest of each kind
  int Turns = 0;
  int Page = -1;
};

void Longest(TTimes &longest, const TTimes &turn) {
  longest.Wall = std::max(longest.Wall, turn.Wall);
  longest.Cpu = std::max(longest.Cpu, turn.Cpu);
}

TViewerRun ViewerSearch(TViewerForm &viewer) {
  TViewerRun run;
  viewer.GoToPage(0);
  QApplication::processEvents();
  TClock sinceTick;
  QTimer heartbeat;
  heartbeat.setInterval(0);
  QObject::connect(&heartbeat, &QTimer::timeout, [&] {
    Longest(run.LongestTurn, {sinceTick.Wall(), sinceTick.Cpu()});
    ++run.Turns;
    sinceTick.Restart();
  });
  viewer.SearchBar()->Edit()->setText(kTerm);
  TClock t;
  viewer.SearchBar()->FindNext();
  run.FirstSlice = {t.Wall(), t.Cpu()};
  heartbeat.start();
  sinceTick.Restart();
  while (viewer.SearchBar()->Running()) QApplication::processEvents();
  run.Total = {t.Wall(), t.Cpu()};
  heartbeat.stop();
  Longest(run.LongestTurn, run.FirstSlice);
  Longest(run.LongestTurn, {sinceTick.Wall(), sinceTick.Cpu()});
  run.Page = viewer.PageView()->PageIndex();
  return run;
}

}  // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QTemporaryDir dir;
  const QString file = WriteDocument(dir.path());

  TViewerForm viewer;
  TDocumentSession organizerSession;
  TOrganizerForm organizer(organizerSession, &viewer);
  organizerSession.OpenFiles({file}, true);
  organizer.AttachViewer(&viewer);
  viewer.resize(1220, 780);
  viewer.show();
  QApplication::processEvents();

  // Alternating, so that a change in the machine's load hits both alike.
  QList<double> bareWall, bareCpu, shownWall, shownCpu;
  TViewerRun last;
  TTimes longest, firstSlice;
  int hits = 0;
  TPdfDocument doc(file, QString());
  for (int pass = 0; pass < 5; ++pass) {
    const TTimes bare = BareLoop(doc, hits);
    bareWall.append(bare.Wall);
    bareCpu.append(bare.Cpu);
    last = ViewerSearch(viewer);
    shownWall.append(last.Total.Wall);
    shownCpu.append(last.Total.Cpu);
    Longest(longest, last.LongestTurn);
    Longest(firstSlice, last.FirstSlice);
  }
  for (QList<double> *list : {&bareWall, &bareCpu, &shownWall, &shownCpu}) std::sort(list->begin(), list->end());
  const auto median = [](const QList<double> &v) { return v[v.size() / 2]; };
  std::printf("Search for \"%s\" over %d pages (one hit, on the last page only: %d rectangles); 5 passes\n",
              qPrintable(kTerm), organizerSession.Pages().Count(), hits);
  std::printf("%28s %12s %12s %12s %12s\n", "", "wall best", "wall median", "cpu best", "cpu median");
  std::printf("%28s %12.1f %12.1f %12.1f %12.1f\n", "bare FindText loop (ms)", bareWall.first(), median(bareWall),
              bareCpu.first(), median(bareCpu));
  std::printf("%28s %12.1f %12.1f %12.1f %12.1f\n", "viewer search to shown (ms)", shownWall.first(),
              median(shownWall), shownCpu.first(), median(shownCpu));
  std::printf("%28s %12.3f %12.3f %12.3f %12.3f\n", "ratio viewer / bare", shownWall.first() / bareWall.first(),
              median(shownWall) / median(bareWall), shownCpu.first() / bareCpu.first(),
              median(shownCpu) / median(bareCpu));
  std::printf("  longest event-loop turn: %.1f ms wall, %.1f ms processor (first slice in the key press: %.1f ms "
              "wall, %.1f ms processor); %d turns per search; page %d shown\n",
              longest.Wall, longest.Cpu, firstSlice.Wall, firstSlice.Cpu, last.Turns, last.Page + 1);
  return 0;
}
