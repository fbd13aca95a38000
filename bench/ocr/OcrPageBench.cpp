// Time per page of whole-document recognition with and without the
// orientation detection, on a generated 20-page scan (Czech text drawn at
// 300 dpi on A4; every fifth page's picture lies sideways, one upside down).
// Prints wall and processor seconds per page, how busy the cores were and
// the share of the drawn words pdftotext finds in each result.
//   ocr_page_bench [LANGUAGE]

#include "ScanPdf.h"
#include "uOcr.h"
#include "uPageList.h"
#include "uPdfium.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <thread>

using namespace korvane::test;

namespace {

// Generates a 20-page Czech scan as a 300 dpi PDF, with the pictures of five pages turned, and
// recognises it twice in one process through OcrDocument, once with orientation detection and once
// without. ScanPages builds the pages and fills the reference text, WordCounts and Accuracy score
// each result against that text, and CpuSeconds measures the processor time a run takes. Each
// RunOnce call writes its own output file, and the program exits with 0 whatever the figures.
constexpr int kPages = 20;
constexpr int kLinesPerPage = 32;
constexpr int kWordsPerLine = 8;

// Built once on the first call; its size is the modulus ScanPages uses to pick words.
const QStringList &Vocabulary() {
  static const QStringList words = QStringLiteral(
      "smlouva dodavatel odběratel cena plnění termín faktura objednávka zboží služba převzetí záruka reklamace "
      "povinnost právo strana článek odstavec příloha podpis datum místo adresa úřad žádost rozhodnutí lhůta "
      "oznámení platba účet částka koruna měsíc rok den týden pondělí úterý středa čtvrtek pátek sobota neděle "
      "město Praha Brno Ostrava Plzeň Olomouc kancelář ředitel zaměstnanec mzda dovolená pracoviště smluvní")
                                         .split(u' ', Qt::SkipEmptyParts);
  return words;
}

QList<TScanPage> ScanPages(QString &all) {
  // A fixed seed gives the same pages on every run; the shift drops the generator's low bits,
  // whose periods are short.
  quint32 state = 20261213;
  const auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  QList<TScanPage> pages;
  for (int p = 0; p < kPages; ++p) {
    TScanPage page;
    for (int l = 0; l < kLinesPerPage; ++l) {
      QStringList words;
      for (int w = 0; w < kWordsPerLine; ++w) words << Vocabulary()[int(next() % Vocabulary().size())];
      page.Lines << words.join(u' ');
    }
    page.SeenWidth = 595;
    page.SeenHeight = 842;
    page.FontPoints = 11;
    // Zero-based pages 4, 9, 14 and 19 turn by 90 and page 7 by 180; 7 is not in the first set, so
    // five pages are turned, as the heading line says.
    page.ImageTurn = p % 5 == 4 ? 90 : p == 7 ? 180 : 0;
    // The reference text is gathered from the lines whatever the turn, so a page read the wrong
    // way round loses its words in the score.
    all += page.Lines.join(u'\n') + u'\n';
    pages << page;
  }
  return pages;
}

QHash<QString, int> WordCounts(const QString &text) {
  QHash<QString, int> counts;
  for (const QString &w : text.split(QRegularExpression(QStringLiteral("[^\\w]+")), Qt::SkipEmptyParts)) ++counts[w];
  return counts;
}

double Accuracy(const QString &pdf, const QHash<QString, int> &drawn) {
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
  p.waitForFinished(300000);
  const QHash<QString, int> found = WordCounts(QString::fromUtf8(p.readAllStandardOutput()));
  int matched = 0, total = 0;
  for (auto it = drawn.cbegin(); it != drawn.cend(); ++it) {
    // Capped at the drawn count: a word drawn twice and found four times adds 2.
    matched += std::min(it.value(), found.value(it.key()));
    total += it.value();
  }
  return total > 0 ? 100.0 * matched / total : 0;
}

double CpuSeconds() {
  double seconds = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage usage{};
    // RUSAGE_CHILDREN covers only child processes that have ended and been waited for, while
    // RUSAGE_SELF covers all threads of this process.
    getrusage(who, &usage);
    seconds += usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }
  return seconds;
}

void RunOnce(const char *name, const QString &scan, const QString &target, bool detect, const QString &language,
             const QHash<QString, int> &drawn) {
  TPageList list;
  list.AddPages(scan, kPages);
  TOcrOptions options;
  options.Language = language;
  options.DetectOrientation = detect;
  TOcrReport report;
  QElapsedTimer timer;
  // Both readings are process totals, so the difference isolates this call even though the two
  // runs share one process.
  const double cpuBefore = CpuSeconds();
  timer.start();
  OcrDocument(&list, target, {}, report, options);
  const double wall = timer.elapsed() / 1000.0, cpu = CpuSeconds() - cpuBefore;
  // Cores busy is processor time over wall time over the core count: 40 s of processor time in 10
  // s on 8 cores gives 50. The max keeps the division defined when hardware_concurrency reports 0.
  std::printf("%-26s %8.2f %8.2f %10.2f %8.1f %9.1f\n", name, wall / kPages, cpu / kPages,
              cpu / wall / std::max(1u, std::thread::hardware_concurrency()) * 100, Accuracy(target, drawn),
              double(report.Count(opRecognised)));
}

}  // namespace

int main(int argc, char **argv) {
  QGuiApplication app(argc, argv);
  const QString language = app.arguments().value(1, QStringLiteral("ces"));
  QTemporaryDir dir;
  const QString scan = dir.path() + QStringLiteral("/scan.pdf");
  QString all;
  WriteScanPdf(scan, ScanPages(all), 300);
  const QHash<QString, int> drawn = WordCounts(all);
  std::printf("scan: %d pages, A4 at 300 dpi, 5 of them turned, language %s, %u cores\n", kPages,
              qPrintable(language), std::thread::hardware_concurrency());
  std::printf("%-26s %8s %8s %10s %8s %9s\n", "", "wall s/p", "cpu s/p", "cores busy", "words %", "pages");
  RunOnce("orientation detection", scan, dir.path() + QStringLiteral("/with.pdf"), true, language, drawn);
  RunOnce("no orientation detection", scan, dir.path() + QStringLiteral("/without.pdf"), false, language, drawn);
  // No goal is checked here; the figures are only printed.
  return 0;
}
