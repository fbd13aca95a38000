// Times QpdfSaveList assembling 2,000 pages from 20 files against the same
// qpdf command started directly, and prints the ratio of the medians.
//   bench_tools_savelist [rounds]   (default 7)
#include "uPageList.h"
#include "uQpdf.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr int kFiles = 20;
constexpr int kPagesPerFile = 100;

QByteArray SourcePdf(int pages, int fileNo) {
  QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>"};
  QByteArray kids;
  for (int i = 0; i < pages; ++i) kids += QByteArray::number(4 + 2 * i) + " 0 R ";
  objects << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>";
  objects << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  for (int i = 0; i < pages; ++i) {
    const QByteArray text = "BT /F1 24 Tf 72 700 Td (File " + QByteArray::number(fileNo) + " page " +
                            QByteArray::number(i + 1) + ") Tj ET";
    objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
               "/Contents " + QByteArray::number(5 + 2 * i) + " 0 R >>";
    objects << "<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text + "\nendstream";
  }
  QByteArray out = "%PDF-1.7\n";
  QList<qsizetype> offsets;
  for (qsizetype i = 0; i < objects.size(); ++i) {
    offsets << out.size();
    out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const qsizetype xref = out.size();
  out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (qsizetype off : offsets) out += QByteArray::number(off).rightJustified(10, '0') + " 00000 n \n";
  out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         QByteArray::number(xref) + "\n%%EOF\n";
  return out;
}

// 2,000 pages: the files' pages in blocks of 10 taken in turn, every
// seventh page turned, so the command has many runs and rotations.
TPageList BuildList(const QString &dir) {
  QStringList files;
  for (int f = 0; f < kFiles; ++f) {
    files << dir + QStringLiteral("/source-%1.pdf").arg(f, 2, 10, QLatin1Char('0'));
    QFile out(files.last());
    if (!out.open(QIODevice::WriteOnly) || out.write(SourcePdf(kPagesPerFile, f)) < 0) std::exit(2);
  }
  TPageSnapshot pages;
  for (int block = 0; block < kPagesPerFile / 10; ++block)
    for (int f = 0; f < kFiles; ++f)
      for (int i = block * 10; i < block * 10 + 10; ++i) {
        const int position = static_cast<int>(pages.size());
        pages.append(TPageRef{files[f], i, position % 7 == 0 ? 90 * (1 + position % 3) : 0, false});
      }
  TPageList list;
  list.Restore(pages);
  return list;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// qpdf started straight, output to /dev/null, waited for.
double RunDirect(const QStringList &args) {
  QList<QByteArray> bytes{QByteArrayLiteral("/usr/bin/qpdf")};
  for (const QString &a : args) bytes << a.toUtf8();
  std::vector<char *> argv;
  for (QByteArray &b : bytes) argv.push_back(b.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  int status = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0 || waitpid(pid, &status, 0) != pid ||
      !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    std::exit(3);
  const double s = Seconds(std::chrono::steady_clock::now() - start);
  posix_spawn_file_actions_destroy(&actions);
  return s;
}

double RunThroughSaveList(const TPageList &list, const QString &out) {
  const auto start = std::chrono::steady_clock::now();
  QpdfSaveList(&list, out, false);
  return Seconds(std::chrono::steady_clock::now() - start);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  QTemporaryDir dir;
  SetQpdfPath(QStringLiteral("/usr/bin/qpdf"));
  const TPageList list = BuildList(dir.path());
  const QString outList = dir.path() + QStringLiteral("/through-list.pdf");
  const QString outDirect = dir.path() + QStringLiteral("/direct.pdf");
  const QStringList directArgs = list.BuildArgs(outDirect, false);
  std::printf("pages %d, files %d, arguments %lld\n", list.Count(), kFiles,
              static_cast<long long>(directArgs.size()));

  RunDirect(directArgs);  // warm the page cache
  std::vector<double> direct, saveList;
  for (int r = 0; r < rounds; ++r) {
    if (r % 2 == 0) {
      direct.push_back(RunDirect(directArgs));
      saveList.push_back(RunThroughSaveList(list, outList));
    } else {
      saveList.push_back(RunThroughSaveList(list, outList));
      direct.push_back(RunDirect(directArgs));
    }
  }
  const double d = Median(direct), s = Median(saveList);
  std::printf("qpdf direct      median %.3f s (min %.3f)\n", d, *std::min_element(direct.begin(), direct.end()));
  std::printf("QpdfSaveList     median %.3f s (min %.3f)\n", s, *std::min_element(saveList.begin(), saveList.end()));
  std::printf("ratio %.3f (goal <= 1.05)\n", s / d);
  return s / d <= 1.05 ? 0 : 1;
}
