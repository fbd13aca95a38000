// The binding's overhead over bare engine calls: opening a 1,000-page
// document and rendering its first page at 96 dpi, and rendering 100 pages at
// 150 dpi. Each "Bare" case makes the same engine calls in a plain loop, from
// a copy of the file in memory or ("ByPath") letting the engine read the file.

#include "PdfWriter.h"
#include "uPdfium.h"
#include "uPdfiumEngine.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

namespace {

// A4 in points; every render size below is derived from these.
constexpr double kPageW = 595, kPageH = 842;

// Converts points to whole pixels with rounding: at 96 dpi A4 is 793.3+0.5 → 793 by 1122.7+0.5 →
// 1123; at 150 dpi it is 1239.6+0.5 → 1240 by 1754.2+0.5 → 1754.
int Pixels(double points, int dpi) { return int(points * dpi / 72.0 + 0.5); }

// A document whose pages carry some text and vector drawing.
QByteArray MakeDocument(int pages) {
  korvane::test::TFixtureDoc doc(pages, kPageW, kPageH);
  for (int i = 0; i < pages; ++i) {
    QByteArray content;
    for (int line = 0; line < 40; ++line)
      content += "BT /F1 11 Tf 60 " + QByteArray::number(780 - line * 18) + " Td (Page " + QByteArray::number(i + 1) +
                 ", line " + QByteArray::number(line) + ": The quick brown fox jumps over the lazy dog.) Tj ET\n";
    for (int box = 0; box < 20; ++box)
      content += "0." + QByteArray::number(box % 10) + " 0.3 0.6 rg " + QByteArray::number(40 + box * 25) +
                 " 40 20 30 re f\n";
    doc.SetPage(i, content);
  }
  return doc.Finish();
}

// Writes the 1,000-page file on the first call only; the function-local statics keep the temporary
// folder, and so the file, until the program exits.
const QString &DocumentPath() {
  static QTemporaryDir dir;
  static const QString path = [] {
    const QString p = dir.path() + "/thousand.pdf";
    QFile f(p);
    f.open(QIODevice::WriteOnly);
    f.write(MakeDocument(1000));
    return p;
  }();
  return path;
}

QByteArray ReadWhole(const QString &path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

// The engine calls of TPdfDocument's opening, page activation and rendering,
// without the binding around them.
struct TBareDocument {
  QByteArray Data;
  FPDF_DOCUMENT Doc = nullptr;
  // 4,096 zeroed bytes (512 × 8) handed over as the form-fill info; the constructor sets only the
  // first int (the version) to 2, and the rest stay zero.
  std::unique_ptr<std::uint64_t[]> Info = std::make_unique<std::uint64_t[]>(512);
  FPDF_FORMHANDLE Form = nullptr;
  FPDF_PAGE Page = nullptr;

  // From a copy of the whole file in memory, or by path (the engine reads the
  // file itself).
  explicit TBareDocument(const QString &path, bool byPath = false) : Data(byPath ? QByteArray() : ReadWhole(path)) {
    const TPdfiumApi &api = Engine();
    // By path the engine reads the file itself and Data stays empty; otherwise Doc reads from
    // Data, which as a member lives until after the destructor body has closed Doc.
    Doc = byPath ? api.FPDF_LoadDocument(QFile::encodeName(path).constData(), nullptr)
                 : api.FPDF_LoadMemDocument64(Data.constData(), size_t(Data.size()), nullptr);
    benchmark::DoNotOptimize(api.FPDF_GetPageCount(Doc));
    *reinterpret_cast<int *>(Info.get()) = 2;
    Form = api.FPDFDOC_InitFormFillEnvironment(Doc, reinterpret_cast<FPDF_FORMFILLINFO *>(Info.get()));
  }
  // Closes in the reverse order of opening: the page with its form notice, then the form
  // environment, then the document.
  ~TBareDocument() {
    const TPdfiumApi &api = Engine();
    ClosePage();
    api.FPDFDOC_ExitFormFillEnvironment(Form);
    api.FPDF_CloseDocument(Doc);
  }
  // Does nothing when no page is open, so Render and the destructor can call it in any state.
  void ClosePage() {
    if (!Page) return;
    Engine().FORM_OnBeforeClosePage(Page, Form);
    Engine().FPDF_ClosePage(Page);
    Page = nullptr;
  }
  // Keeps one page open at a time: the previous page is closed before index is loaded, and the
  // last one stays open until the next Render or destruction. The bitmap is filled white, drawn
  // with annotations, form fields are drawn over it, and its buffer is touched so the work is not
  // optimised away.
  void Render(int index, int width, int height) {
    const TPdfiumApi &api = Engine();
    ClosePage();
    Page = api.FPDF_LoadPage(Doc, index);
    api.FORM_OnAfterLoadPage(Page, Form);
    FPDF_BITMAP bitmap = api.FPDFBitmap_Create(width, height, 0);
    api.FPDFBitmap_FillRect(bitmap, 0, 0, width, height, 0xFFFFFFFF);
    api.FPDF_RenderPageBitmap(bitmap, Page, 0, 0, width, height, 0, FPDF_ANNOT);
    api.FPDF_FFLDraw(Form, bitmap, Page, 0, 0, width, height, 0, FPDF_ANNOT);
    benchmark::DoNotOptimize(api.FPDFBitmap_GetBuffer(bitmap));
    api.FPDFBitmap_Destroy(bitmap);
  }
};

// Each iteration opens the 1,000-page file anew and renders one 793 × 1123 page, so the full open
// is timed every time.
void OpenAndRenderFirstPage_Binding(benchmark::State &state) {
  // Called before the loop, so generating the document is kept out of the timing.
  const QString path = DocumentPath();
  for (auto _ : state) {
    TPdfDocument doc(path, QString());
    QImage image;
    doc.RenderPage(0, image, Pixels(kPageW, 96), Pixels(kPageH, 96), 0);
    benchmark::DoNotOptimize(image.constBits());
  }
}

void OpenAndRenderFirstPage_Bare(benchmark::State &state) {
  const QString path = DocumentPath();
  // The bare cases hold the engine lock for the whole run because they call the engine directly;
  // the binding cases take no lock here.
  TEngineLock lock;
  for (auto _ : state) {
    TBareDocument doc(path);
    doc.Render(0, Pixels(kPageW, 96), Pixels(kPageH, 96));
  }
}

void OpenAndRenderFirstPage_BareByPath(benchmark::State &state) {
  const QString path = DocumentPath();
  TEngineLock lock;
  for (auto _ : state) {
    TBareDocument doc(path, true);
    doc.Render(0, Pixels(kPageW, 96), Pixels(kPageH, 96));
  }
}

// The document is opened once, outside the loop; each iteration renders pages 0 to 99 at 1240 ×
// 1754.
void Render100Pages150Dpi_Binding(benchmark::State &state) {
  TPdfDocument doc(DocumentPath(), QString());
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) {
      QImage image;
      doc.RenderPage(i, image, Pixels(kPageW, 150), Pixels(kPageH, 150), 0);
      benchmark::DoNotOptimize(image.constBits());
    }
  }
}

void Render100Pages150Dpi_Bare(benchmark::State &state) {
  TEngineLock lock;
  TBareDocument doc(DocumentPath());
  for (auto _ : state)
    for (int i = 0; i < 100; ++i) doc.Render(i, Pixels(kPageW, 150), Pixels(kPageH, 150));
}

// A namespace-scope object whose constructor calls RequireEngine during static initialisation,
// before BENCHMARK_MAIN's main runs any case.
struct TEngineStart {
  TEngineStart() { RequireEngine(); }
} engineStart;

}  // namespace

// The cases are registered bare first, then binding, for each measurement.
BENCHMARK(OpenAndRenderFirstPage_Bare)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenAndRenderFirstPage_BareByPath)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenAndRenderFirstPage_Binding)->Unit(benchmark::kMillisecond);
BENCHMARK(Render100Pages150Dpi_Bare)->Unit(benchmark::kMillisecond);
BENCHMARK(Render100Pages150Dpi_Binding)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
