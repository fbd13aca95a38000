// Peak memory of opening a large PDF and drawing its first page: the binding
// (TPdfDocument) against the bare engine opening the same file by path. Each
// is measured in a process of its own (this program started again), so that
// one's peak does not hide the other's.
// Run: build/open_memory_bench [megabytes, default 300]

#include "uPdfium.h"

#include "../BenchSupport.h"
#include "uPdfiumEngine.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using korvane::bench::PeakRssKiB;

constexpr int kImageSide = 600;  // RGB: about 1 MB per page

// Pages each showing an uncompressed image of noise (nothing shrinks it).
void WriteLargePdf(const QString &path, int megabytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return;
  const int pages = megabytes * 1024 * 1024 / (kImageSide * kImageSide * 3) + 1;
  QList<qint64> offsets;
  const auto object = [&](const QByteArray &text) {
    offsets.append(f.pos());
    f.write(QByteArray::number(offsets.size()) + " 0 obj\n" + text + "\nendobj\n");
  };
  f.write("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
  QByteArray kids;
  for (int i = 0; i < pages; ++i) kids += QByteArray::number(3 + 3 * i) + " 0 R ";
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object("<< /Type /Pages /Count " + QByteArray::number(pages) + " /Kids [" + kids + "] >>");
  QByteArray noise(kImageSide * kImageSide * 3, Qt::Uninitialized);
  for (int i = 0; i < pages; ++i) {
    const int first = 3 + 3 * i;
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents " + QByteArray::number(first + 1) +
           " 0 R /Resources << /XObject << /Im " + QByteArray::number(first + 2) + " 0 R >> >> >>");
    const QByteArray draw = "q 500 0 0 500 50 200 cm /Im Do Q";
    object("<< /Length " + QByteArray::number(draw.size()) + " >>\nstream\n" + draw + "\nendstream");
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    object("<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(kImageSide) + " /Height " +
           QByteArray::number(kImageSide) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length " +
           QByteArray::number(noise.size()) + " >>\nstream\n" + noise + "\nendstream");
  }
  const qint64 xref = f.pos();
  f.write("xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n");
  for (const qint64 at : offsets) f.write(QByteArray::number(at).rightJustified(10, '0') + " 00000 n \n");
  f.write("trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
          QByteArray::number(xref) + "\n%%EOF\n");
}

// By path, or from a copy of the whole file in memory (as the binding opened
// documents before it read them on demand).
void RenderFirstPageBare(const QString &path, bool fromCopy) {
  const TPdfiumApi &api = Engine();
  TEngineLock lock;
  if (!api.FPDF_LoadDocument) return;
  const QByteArray copy = fromCopy ? ReadFileOrFail(path) : QByteArray();
  FPDF_DOCUMENT doc = fromCopy ? api.FPDF_LoadMemDocument64(copy.constData(), size_t(copy.size()), nullptr)
                               : api.FPDF_LoadDocument(QFile::encodeName(path).constData(), nullptr);
  if (!doc) return;
  FPDF_PAGE page = api.FPDF_LoadPage(doc, 0);
  FPDF_BITMAP bitmap = api.FPDFBitmap_Create(794, 1123, 0);
  api.FPDFBitmap_FillRect(bitmap, 0, 0, 794, 1123, 0xFFFFFFFF);
  api.FPDF_RenderPageBitmap(bitmap, page, 0, 0, 794, 1123, 0, FPDF_ANNOT);
  api.FPDFBitmap_Destroy(bitmap);
  api.FPDF_ClosePage(page);
  api.FPDF_CloseDocument(doc);
}

void RenderFirstPageBinding(const QString &path) {
  TPdfDocument doc(path, QString());
  QImage image;
  doc.RenderPage(0, image, 794, 1123, 0);
}

// Runs in the child: one way of opening, then the peak resident size.
int Child(const QString &mode, const QString &path) {
  RequireEngine();
  if (mode == "bare" || mode == "copy") RenderFirstPageBare(path, mode == "copy");
  if (mode == "binding") RenderFirstPageBinding(path);
  std::printf("%ld\n", PeakRssKiB());
  return 0;
}

long PeakOf(const QString &mode, const QString &path) {
  QProcess child;
  child.start(QCoreApplication::applicationFilePath(), {"--child", mode, path});
  child.waitForFinished(-1);
  return child.readAllStandardOutput().trimmed().toLong();
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() == 4 && args[1] == "--child") return Child(args[2], args[3]);
  const int megabytes = args.size() > 1 ? args[1].toInt() : 300;
  QTemporaryDir dir;
  const QString path = dir.path() + "/large.pdf";
  WriteLargePdf(path, megabytes);
  std::printf("Opening a %lld MB PDF and drawing its first page at 96 dpi: peak resident memory\n",
              QFile(path).size() / (1024 * 1024));
  const long engineOnly = PeakOf("none", path), bare = PeakOf("bare", path), copy = PeakOf("copy", path),
             binding = PeakOf("binding", path);
  std::printf("  engine loaded, nothing opened: %7ld KiB\n", engineOnly);
  std::printf("  bare engine, by path:          %7ld KiB\n", bare);
  std::printf("  bare engine, from a copy:      %7ld KiB\n", copy);
  std::printf("  TPdfDocument:                  %7ld KiB (%+ld KiB against the bare engine; goal at most +51200)\n",
              binding, binding - bare);
  return 0;
}
