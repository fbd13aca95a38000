// Recognises a generated 20-page scan (Czech text drawn at 300 dpi, A4) with
// korvane-batch ocr and with ocrmypdf, same language, and prints each
// one's wall time and the share of the drawn words that pdftotext finds in
// its output (each drawn word counted as often as it was drawn).
//   ocr_bench KORVANE_BATCH OCRMYPDF [LANGUAGE]

#include "ScanPdf.h"
#include "TimedProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>

using namespace korvane::test;
using namespace korvane::bench;

namespace {

// Builds twenty pages of pseudo-random Czech word lines, writes them as a 300 dpi scan PDF, then
// runs the given batch tool and ocrmypdf on that file in turn and scores each result. ScanLines
// produces the text, main draws it through WriteScanPdf and keeps the joined lines, WordCounts
// turns that text into the reference word counts, and Accuracy compares the words pdftotext finds
// in each output against them. Wall time, processor time and exit codes come from RunTimed, and
// only the batch tool's exit code decides the program's own.
constexpr int kPages = 20;
constexpr int kLinesPerPage = 32;
constexpr int kWordsPerLine = 8;

// Built once on the first call and shared by every later call; ScanLines picks words by a modulus
// of its size, so adding or removing a word changes every generated line.
const QStringList &Vocabulary() {
  static const QStringList words = QStringLiteral(
      "smlouva dodavatel odběratel cena plnění termín faktura objednávka zboží služba převzetí záruka reklamace "
      "povinnost právo strana článek odstavec příloha podpis datum místo adresa úřad žádost rozhodnutí lhůta "
      "oznámení platba účet částka koruna měsíc rok den týden pondělí úterý středa čtvrtek pátek sobota neděle "
      "město Praha Brno Ostrava Plzeň Olomouc kancelář ředitel zaměstnanec mzda dovolená pracoviště smluvní "
      "pokuta úrok prodlení doručení zásilka kontrola výsledek zpráva protokol jednání zasedání usnesení")
                                         .split(u' ', Qt::SkipEmptyParts);
  return words;
}

// The lines of every page, from a fixed pseudo-random sequence.
QList<QStringList> ScanLines() {
  // A fixed seed and a linear congruential step give the same text on every run, so results from
  // different runs compare; the low bits of such a generator repeat with short periods, which is
  // why the value is shifted right by 8 before the modulus.
  quint32 state = 20261213;
  const auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  QList<QStringList> pages;
  for (int p = 0; p < kPages; ++p) {
    QStringList lines;
    for (int l = 0; l < kLinesPerPage; ++l) {
      QStringList words;
      // 20 pages of 32 lines of 8 words give 5,120 drawn words.
      for (int w = 0; w < kWordsPerLine; ++w) words << Vocabulary()[int(next() % Vocabulary().size())];
      lines << words.join(u' ');
    }
    pages << lines;
  }
  return pages;
}

QHash<QString, int> WordCounts(const QString &text) {
  QHash<QString, int> counts;
  // Any run of non-word characters separates words and empty pieces are dropped, so punctuation
  // and the line breaks in pdftotext's output do not count as words.
  for (const QString &w : text.split(QRegularExpression(QStringLiteral("[^\\w]+")), Qt::SkipEmptyParts)) ++counts[w];
  return counts;
}

double Accuracy(const QString &pdf, const QHash<QString, int> &drawn, int drawnTotal) {
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
  p.waitForFinished(300000);
  const QHash<QString, int> found = WordCounts(QString::fromUtf8(p.readAllStandardOutput()));
  int matched = 0;
  // Each word scores at most as often as it was drawn: drawn 3 times and found 5 gives 3, found
  // once gives 1, so extra or repeated words in the output never raise the share.
  for (auto it = drawn.cbegin(); it != drawn.cend(); ++it) matched += std::min(it.value(), found.value(it.key()));
  // When pdftotext fails or finds nothing, found is empty and the share comes out 0.
  return drawnTotal > 0 ? 100.0 * matched / drawnTotal : 0;
}

}  // namespace

int main(int argc, char **argv) {
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  // Missing tool paths end the run with 2 before any file is written.
  if (args.size() < 3) {
    std::fprintf(stderr, "usage: ocr_bench KORVANE_BATCH OCRMYPDF [LANGUAGE]\n");
    return 2;
  }
  const QString batch = args[1], ocrmypdf = args[2], language = args.value(3, QStringLiteral("ces"));
  QTemporaryDir dir;
  const QString scan = dir.path() + QStringLiteral("/scan.pdf");
  const QList<QStringList> lines = ScanLines();
  QList<TScanPage> pages;
  QString all;
  for (const QStringList &pageLines : lines) {
    TScanPage page;
    page.Lines = pageLines;
    // 595 by 842 points is A4.
    page.SeenWidth = 595;
    page.SeenHeight = 842;
    page.FontPoints = 11;
    pages << page;
    all += pageLines.join(u'\n') + u'\n';
  }
  WriteScanPdf(scan, pages, 300);
  const QHash<QString, int> drawn = WordCounts(all);
  int drawnTotal = 0;
  for (int n : drawn) drawnTotal += n;
  std::printf("scan: %d pages, A4 at 300 dpi, %d words, language %s\n", kPages, drawnTotal, qPrintable(language));

  const QString ours = dir.path() + QStringLiteral("/ours");
  // The output path below expects the batch tool to name its file after the input plus the -ocr
  // suffix inside the ours folder; if that file is not there, its share comes out 0.
  const TTimedRun oursRun = RunTimed({QFile::encodeName(batch), "ocr", "--lang", language.toUtf8(), "--suffix", "-ocr",
                                      "-o", QFile::encodeName(ours), QFile::encodeName(scan)});
  const QString oursPdf = ours + QStringLiteral("/scan-ocr.pdf");
  const QString theirs = dir.path() + QStringLiteral("/ocrmypdf.pdf");
  const TTimedRun theirRun = RunTimed({QFile::encodeName(ocrmypdf), "-l", language.toUtf8(), "--output-type", "pdf",
                                       QFile::encodeName(scan), QFile::encodeName(theirs)});
  std::printf("%-14s %8s %8s %6s %10s\n", "", "wall s", "cpu s", "exit", "words %");
  std::printf("%-14s %8.2f %8.2f %6d %10.1f\n", "korvane-batch", oursRun.Seconds, oursRun.CpuSeconds, oursRun.ExitCode,
              Accuracy(oursPdf, drawn, drawnTotal));
  std::printf("%-14s %8.2f %8.2f %6d %10.1f\n", "ocrmypdf", theirRun.Seconds, theirRun.CpuSeconds, theirRun.ExitCode,
              Accuracy(theirs, drawn, drawnTotal));
  // The file's text already ends with a newline, as does the fallback, so the format string has
  // none.
  std::printf("load average at the end: %s", qPrintable(QString::fromLatin1([] {
                QFile f(QStringLiteral("/proc/loadavg"));
                return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("?\n");
              }())));
  // Skipped when ocrmypdf took no measurable time, so the ratio never divides by zero.
  if (theirRun.Seconds > 0) std::printf("time ratio (ours / ocrmypdf): %.2fx (goal <= 1.0x)\n", oursRun.Seconds / theirRun.Seconds);
  // Accuracy and the time ratio are only printed; neither is checked here.
  return oursRun.ExitCode == 0 ? 0 : 1;
}
