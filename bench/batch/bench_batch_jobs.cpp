// Times korvane-batch page numbers on 200 generated 10-page files with one
// worker against --jobs 2 (goal: at most 0.6 of the time on two cores), and
// reads the largest resident size of any process of the parallel run (goal:
// under 150 MB per worker).
//   bench_batch_jobs [rounds]   (default 3)

#include "BatchBenchFiles.h"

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
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kFiles = 200;
constexpr int kPages = 10;

struct TRun {
  double Seconds = 0;
  long MaxRssKb = 0;
};

// The program in a child of its own, so that the largest resident size read
// afterwards is that of this run's processes only.
TRun RunMeasured(const QString &program, const QStringList &args) {
  QElapsedTimer timer;
  timer.start();
  const pid_t child = fork();
  if (child == 0) {
    QList<QByteArray> bytes{QFile::encodeName(program)};
    for (const QString &a : args) bytes << QFile::encodeName(a);
    std::vector<char *> argv;
    for (QByteArray &b : bytes) argv.push_back(b.data());
    argv.push_back(nullptr);
    if (!freopen("/dev/null", "w", stdout)) _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", qPrintable(program));
    std::exit(1);
  }
  return {timer.nsecsElapsed() / 1e9, usage.ru_maxrss};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  QTemporaryDir temp;
  QStringList files;
  for (int i = 0; i < kFiles; ++i) {
    const QString path = temp.path() + QStringLiteral("/f%1.pdf").arg(i, 3, 10, QLatin1Char('0'));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(BatchBenchPdf(i, kPages)) < 0) return 1;
    files << path;
  }
  const QString cli = QCoreApplication::applicationDirPath() + QStringLiteral("/korvane-batch");
  std::vector<double> one, two;
  long maxRss = 0;
  for (int round = 0; round < rounds; ++round) {
    for (int jobs : {1, 2}) {
      const QString out = temp.path() + QStringLiteral("/out%1-%2").arg(round).arg(jobs);
      const TRun run = RunMeasured(cli, QStringList{QStringLiteral("numbers"), QStringLiteral("--jobs"),
                                                    QString::number(jobs), QStringLiteral("-o"), out} + files);
      (jobs == 1 ? one : two).push_back(run.Seconds);
      if (jobs == 2) maxRss = std::max(maxRss, run.MaxRssKb);
    }
  }
  const double a = Median(one), b = Median(two);
  std::printf("%d files x %d pages, page numbers: --jobs 1 %.2f s, --jobs 2 %.2f s, ratio %.2f (goal <= 0.60)\n",
              kFiles, kPages, a, b, b / a);
  std::printf("largest resident size of a process of the --jobs 2 run: %.1f MB (goal < 150 MB)\n", maxRss / 1024.0);
  return 0;
}
