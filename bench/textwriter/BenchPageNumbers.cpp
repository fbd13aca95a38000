// Page numbers written into a long document. Besides the time, it
// reports how much the output grows per page, both on average and at the
// margin (the growth less the 1-page growth, over the other pages), and
// how many font files the output embeds: the font must be embedded once per
// document, not once per page. Run on 100 to 5,000 pages: the engine walks
// the whole object tree of its document each time it regenerates a page's
// content, so the writers hand long documents to it in chunks of pages and
// the time per page should stay about the same at every length.

#include "uPdfiumEngine.h"
#include "uTextWriter.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// A document of blank A4 pages, written by the engine.
void WriteBlankDocument(const QString &path, int pages) {
  RequireEngine();
  TEngineLock lock;
  const TPdfiumApi &api = Engine();
  TDocumentPtr doc(api.FPDF_CreateNewDocument());
  for (int i = 0; i < pages; ++i) TPagePtr(api.FPDFPage_New(doc.get(), i, 595, 842));
  SaveEngineDocument(doc.get(), path);
}

qint64 Growth(const QString &source, const QString &target) {
  return QFileInfo(target).size() - QFileInfo(source).size();
}

int EmbeddedFontFiles(const QString &pdf) {
  QFile file(pdf);
  if (!file.open(QIODevice::ReadOnly)) return -1;
  return int(file.readAll().count("/FontFile2"));
}

void NumberPages(const QString &source, const QString &target) {
  AddPageNumbersToPdf(source, target, QStringLiteral("Strana {n} z {z}"), spBottomCenter, sfSans, 11, 1, false);
}

void BM_PageNumbers500(benchmark::State &state) {
  const int pages = int(state.range(0));
  QTemporaryDir dir;
  const QString source = dir.filePath(QStringLiteral("zdroj.pdf"));
  const QString target = dir.filePath(QStringLiteral("cisla.pdf"));
  const QString single = dir.filePath(QStringLiteral("jedna.pdf"));
  const QString singleTarget = dir.filePath(QStringLiteral("jedna-cisla.pdf"));
  WriteBlankDocument(source, pages);
  WriteBlankDocument(single, 1);
  for (auto _ : state) NumberPages(source, target);

  NumberPages(single, singleTarget);
  const qint64 growth = Growth(source, target);
  state.counters["growth_per_page_B"] = double(growth) / pages;
  state.counters["marginal_per_page_B"] = double(growth - Growth(single, singleTarget)) / (pages - 1);
  state.counters["one_page_growth_B"] = double(Growth(single, singleTarget));
  state.counters["font_files"] = EmbeddedFontFiles(target);
  // Seconds per page (shown with an SI prefix, "m" = milliseconds).
  state.counters["time_per_page_s"] =
      benchmark::Counter(pages, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_PageNumbers500)->Arg(100)->Arg(500)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
