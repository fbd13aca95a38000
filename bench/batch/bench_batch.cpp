// Times korvane-batch on 100 generated 10-page files:
// - page numbers through the command line against AddPageNumbersToPdf called
//   on each file directly in this process;
// - rotation by 90 degrees through the command line against qpdf --rotate
//   started directly on each file.
// Prints the medians and the ratios (goal: at most 1.10 each).
//   bench_batch [rounds [folder]]   (default 5 rounds in a temporary folder;
//   a folder given keeps the generated inputs there)

#include "BatchBenchFiles.h"
#include "PdfBuilder.h"
#include "uBatch.h"
#include "uSettings.h"
#include "uPdfium.h"
#include "uQpdf.h"
#include "uTextWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

constexpr int kFiles = 100;
constexpr int kPages = 10;

// Wall time of one call in seconds, from the timer's nanosecond count; each sample covers a whole
// batch of files, not one file.
double Seconds(const std::function<void()> &work) {
  QElapsedTimer timer;
  timer.start();
  work();
  return timer.nsecsElapsed() / 1e9;
}

// Takes the values by copy, so sorting leaves the caller's list as it is; with an even count it
// picks the upper middle (4 values give index 2). It needs at least one value, and rounds is never
// below 1.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Runs a program to the end with stdout discarded and stderr passed through; a crash or nonzero
// exit ends the whole benchmark with exit 1, so no timing is taken from a failed run.
void Run(const QString &program, const QStringList &args) {
  QProcess process;
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.setStandardOutputFile(QProcess::nullDevice());
  process.start(program, args);
  if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    std::fprintf(stderr, "%s failed (exit %d)\n", qPrintable(program), process.exitCode());
    std::exit(1);
  }
}

void Report(const char *what, const char *mine, double a, const char *theirs, double b) {
  std::printf("%-14s %-34s %8.3f s   %-34s %8.3f s   ratio %.3f\n", what, mine, a, theirs, b, a / b);
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  // atoi gives 0 for text that is not a number, and max turns that into 1 round.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  QTemporaryDir temp;
  // The temporary folder is created even when a folder is given; in that case only root receives
  // the inputs and outputs.
  const QString root = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temp.path();
  QDir().mkpath(root);
  QStringList files;
  for (int i = 0; i < kFiles; ++i) {
    // Names are zero-padded to three digits: file 7 is f007.pdf.
    const QString path = root + QStringLiteral("/f%1.pdf").arg(i, 3, 10, QLatin1Char('0'));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(BatchBenchPdf(i, kPages)) < 0) return 1;
    files << path;
  }
  // korvane-batch is looked for next to this program's own binary.
  const QString cli = QCoreApplication::applicationDirPath() + QStringLiteral("/korvane-batch");
  const QString qpdf = QpdfPath();
  std::vector<double> cliNumbers, directNumbers, engineNumbers, cliRotate, qpdfRotate;
  for (int round = 0; round < rounds; ++round) {
    // Each round gets its own output folder, so outputs from earlier rounds are never overwritten.
    const QString out = root + QStringLiteral("/out%1").arg(round);
    // The in-process and qpdf loops write into these folders by path, so the folders are made
    // before any timing.
    QDir().mkpath(out + QStringLiteral("/direct"));
    QDir().mkpath(out + QStringLiteral("/qpdf"));
    // One korvane-batch process with one worker handles all 100 files, so the process start is
    // paid once per round.
    cliNumbers.push_back(Seconds([&] {
      Run(cli, QStringList{QStringLiteral("numbers"), QStringLiteral("--jobs"), QStringLiteral("1"),
                           QStringLiteral("--format"), QStringLiteral("{n} / {z}"),
                           QStringLiteral("-o"), out + QStringLiteral("/numbers")} + files);
    }));
    // Baseline: AddPageNumbersToPdf on each file with the same {n} / {z} format, centred at the
    // bottom in a sans font at size 11.
    directNumbers.push_back(Seconds([&] {
      for (const QString &file : files)
        AddPageNumbersToPdf(file, out + QStringLiteral("/direct/") + QFileInfo(file).fileName(),
                            QStringLiteral("{n} / {z}"), spBottomCenter, sfSans, 11, 1, false);
    }));
    // The engine's share: the batch routine in this process, without the
    // start of the command line.
    engineNumbers.push_back(Seconds([&] {
      TBatchJob job;
      job.Op = boNumber;
      job.Number.Format = QStringLiteral("{n} / {z}");
      job.OutDir = out + QStringLiteral("/engine");
      job.TempDir = AppTempDir();
      // MakeOutputFolder is inside the timed lambda, so its cost counts toward this sample.
      MakeOutputFolder(job.OutDir);
      for (const QString &file : files) ProcessBatchFile(job, file);
    }));
    // The rotation runs are wrapped in lambdas so that their order can alternate below.
    const auto cliRun = [&] {
      cliRotate.push_back(Seconds([&] {
        Run(cli, QStringList{QStringLiteral("rotate"), QStringLiteral("--jobs"), QStringLiteral("1"),
                             QStringLiteral("--angle"), QStringLiteral("90"),
                             QStringLiteral("-o"), out + QStringLiteral("/rotate")} + files);
      }));
    };
    const auto qpdfRun = [&] {
      qpdfRotate.push_back(Seconds([&] {
        // qpdf is started once per file, which makes 100 processes per round against
        // korvane-batch's single process.
        for (const QString &file : files)
          Run(qpdf, {QStringLiteral("--rotate=+90"), file, out + QStringLiteral("/qpdf/") + QFileInfo(file).fileName()});
      }));
    };
    // Alternating which goes first spreads a busy machine's drift over both.
    if (round % 2 == 0) {
      cliRun();
      qpdfRun();
    } else {
      qpdfRun();
      cliRun();
    }
  }
  std::printf("%d files of %d pages, median of %d rounds\n", kFiles, kPages, rounds);
  // Each ratio is the left time over the right time, so a value below 1 means the left side was
  // faster.
  Report("page numbers", "korvane-batch numbers", Median(cliNumbers), "AddPageNumbersToPdf in process",
         Median(directNumbers));
  // The empty label puts this row in the page-number group and sets ProcessBatchFile against the
  // same in-process baseline.
  Report("", "ProcessBatchFile in process", Median(engineNumbers), "AddPageNumbersToPdf in process",
         Median(directNumbers));
  Report("rotation", "korvane-batch rotate --angle 90", Median(cliRotate), "qpdf --rotate=+90 per file",
         Median(qpdfRotate));
  return 0;
}
