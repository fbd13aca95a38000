// Times QpdfSaveList against qpdf started directly, in two settings:
// - 2,000 plain pages from 20 files: the list's own command (the first file
//   as primary input) and the former command with an empty primary input;
// - a tagged 1,321-page manual with object streams (outline, named
//   destinations, links, labels, structure tree): one page turned (nothing
//   to repair) and one page deleted (bookmarks, names, links and tags of the
//   page dropped, the file rewritten), against the empty-primary command
//   that kept none of it.
// Prints the medians and the ratios to the direct runs.
//   bench_tools_savelist [rounds]   (default 7)
#include "../TimedProcess.h"
#include "PdfBuilder.h"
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

#include <unistd.h>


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
  return korvane::test::BuildPdf(objects);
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
  const korvane::bench::TTimedRun run = korvane::bench::RunTimed(bytes);
  if (run.ExitCode != 0) std::exit(3);
  return run.Seconds;
}

double RunThroughSaveList(const TPageList &list, const QString &out, bool onlySelected = false) {
  const auto start = std::chrono::steady_clock::now();
  QpdfSaveList(&list, out, onlySelected);
  return Seconds(std::chrono::steady_clock::now() - start);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The former command: an empty primary input that keeps only the pages.
QStringList EmptyPrimaryArgs(QStringList args) {
  const qsizetype pages = args.indexOf(QStringLiteral("--pages"));
  const qsizetype rotations = args.indexOf(QStringLiteral("--remove-restrictions")) + 1;
  return QStringList{QStringLiteral("--empty")} + args.mid(rotations, pages - rotations) + args.mid(pages);
}

struct TTimings {
  std::vector<double> Direct, Empty, SaveList;
};

// Alternates the three runs so that load on the machine hits them alike.
TTimings Measure(const TPageList &list, bool onlySelected, const QString &dir, int rounds) {
  const QString outList = dir + QStringLiteral("/through-list.pdf");
  const QStringList direct = list.BuildArgs(dir + QStringLiteral("/direct.pdf"), onlySelected);
  const QStringList empty = EmptyPrimaryArgs(list.BuildArgs(dir + QStringLiteral("/empty.pdf"), onlySelected));
  RunDirect(direct);  // warm the page cache
  TTimings t;
  for (int r = 0; r < rounds; ++r) {
    t.Direct.push_back(RunDirect(direct));
    t.Empty.push_back(RunDirect(empty));
    t.SaveList.push_back(RunThroughSaveList(list, outList, onlySelected));
  }
  return t;
}

void Report(const char *title, const TTimings &t) {
  const double d = Median(t.Direct), e = Median(t.Empty), s = Median(t.SaveList);
  std::printf("%s\n", title);
  std::printf("  qpdf, primary input    median %.3f s\n", d);
  std::printf("  qpdf --empty (former)  median %.3f s\n", e);
  std::printf("  QpdfSaveList           median %.3f s  (%.2f x primary, %.2f x --empty)\n", s, s / d, s / e);
}

// The manual: every page tagged and labelled, links on its first and last
// pages, a named destination per page; stored with object streams as
// LuaTeX writes it.
QString TaggedManual(const QString &dir) {
  const QString built = dir + QStringLiteral("/manual-classic.pdf"), manual = dir + QStringLiteral("/manual.pdf");
  QFile out(built);
  if (!out.open(QIODevice::WriteOnly) || out.write(korvane::test::BuildTaggedPdf("manual", 1321)) < 0) std::exit(2);
  out.close();
  RunDirect({QStringLiteral("--object-streams=generate"), built, manual});
  return manual;
}

}  // namespace

int main(int argc, char **argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  QTemporaryDir dir;
  SetQpdfPath(QStringLiteral("/usr/bin/qpdf"));
  const TPageList list = BuildList(dir.path());
  std::printf("pages %d, files %d, arguments %lld\n", list.Count(), kFiles,
              static_cast<long long>(list.BuildArgs(QStringLiteral("x.pdf"), false).size()));
  Report("2,000 plain pages from 20 files", Measure(list, false, dir.path(), rounds));

  const QString manual = TaggedManual(dir.path());
  TPageList turned;
  turned.AddPages(manual, 1321);
  turned.RotatePage(700, 90);
  Report("tagged manual of 1,321 pages, one page turned", Measure(turned, false, dir.path(), rounds));
  TPageList deleted = turned;
  deleted.RotatePage(700, -90);
  deleted.SelectAll();
  deleted.SetSelected(700, false);
  Report("tagged manual of 1,321 pages, one page deleted", Measure(deleted, true, dir.path(), rounds));
  return 0;
}
