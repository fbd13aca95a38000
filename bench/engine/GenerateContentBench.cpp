// Where the time of regenerating page content goes as the document grows:
// loading each page alone, loading and regenerating it, and loading,
// inserting an image object and regenerating, on blank documents of 100 to
// 1,000 pages (or the count given). Prints milliseconds per page for each loop.

#include "uPdfium.h"
#include "uPdfiumEngine.h"

#include <QElapsedTimer>
#include <QList>
#include <QTemporaryDir>

#include <cstdio>

namespace {

QByteArray BlankDocument(int pages) {
  const TPdfiumApi &api = Engine();
  TDocumentPtr doc(api.FPDF_CreateNewDocument());
  for (int i = 0; i < pages; ++i) TPagePtr(api.FPDFPage_New(doc.get(), i, 595, 842));
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("blank.pdf"));
  SaveEngineDocument(doc.get(), path);
  return ReadFileOrFail(path);
}

template <class TLoop>
double MsPerPage(const QByteArray &data, int pages, TLoop loop) {
  const TPdfiumApi &api = Engine();
  TDocumentPtr doc(api.FPDF_LoadMemDocument64(data.constData(), size_t(data.size()), nullptr));
  QElapsedTimer timer;
  timer.start();
  for (int i = 0; i < pages; ++i) loop(doc.get(), i);
  return double(timer.nsecsElapsed()) / 1e6 / pages;
}

}  // namespace

int main(int argc, char **argv) {
  QList<int> sizes{100, 500, 1000};
  if (argc > 1) sizes = {QByteArray(argv[1]).toInt()};
  RequireEngine();
  TEngineLock lock;
  const TPdfiumApi &api = Engine();
  std::printf("%6s %10s %12s %12s\n", "pages", "load", "load+gen", "load+obj+gen");
  for (const int pages : sizes) {
    const QByteArray data = BlankDocument(pages);
    const double load = MsPerPage(data, pages, [&](FPDF_DOCUMENT d, int i) { TPagePtr(api.FPDF_LoadPage(d, i)); });
    const double gen = MsPerPage(data, pages, [&](FPDF_DOCUMENT d, int i) {
      TPagePtr page(api.FPDF_LoadPage(d, i));
      api.FPDFPage_GenerateContent(page.get());
    });
    const double obj = MsPerPage(data, pages, [&](FPDF_DOCUMENT d, int i) {
      TPagePtr page(api.FPDF_LoadPage(d, i));
      FPDF_PAGEOBJECT rect = api.FPDFPageObj_NewImageObj(d);
      api.FPDFPage_InsertObject(page.get(), rect);
      api.FPDFPage_GenerateContent(page.get());
    });
    std::printf("%6d %10.3f %12.3f %12.3f\n", pages, load, gen, obj);
  }
  return 0;
}
