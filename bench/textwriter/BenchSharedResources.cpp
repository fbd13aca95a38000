// What giving pages their own resources costs, against adding page numbers to
// a 500-page document whose pages share their resource dictionaries (the
// operation includes the step). Also times the other way the step could be
// built: the qpdf tool rewriting the file without object streams, then the
// raw writer appending every page with its resources copied in as an
// incremental update.
//   bench_shared_resources [pages] [rounds]   (defaults 500 and 5)
// Prints the median processor time of each (the tools it starts included),
// the share of the step in the operation and the goal (at most 10 %).

#include "PdfBuilder.h"
#include "uPdfiumEngine.h"
#include "uPdfRaw.h"
#include "uPdfStructure.h"
#include "uPdfWriteSupport.h"
#include "uQpdf.h"
#include "uTextWriter.h"

#include <QFile>
#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <sys/resource.h>

namespace {

using korvane::test::BuildSharedResourcePdf;
using korvane::test::TSharedResourceImage;

// Processor time of this process and of the tools it ran, in milliseconds:
// steadier than the clock on a machine shared with other work.
double CpuMs() {
  double ms = 0;
  for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage usage{};
    getrusage(who, &usage);
    for (const timeval &t : {usage.ru_utime, usage.ru_stime}) ms += t.tv_sec * 1e3 + t.tv_usec / 1e3;
  }
  return ms;
}

double MedianMs(int rounds, const std::function<void()> &work) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    const double start = CpuMs();
    work();
    times.push_back(CpuMs() - start);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

TSharedResourceImage Photo() {
  QImage image(600, 600, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x * 255 / 600, y * 255 / 600, (x ^ y) & 255));
  return {EncodeJpeg(image, 90), image.width(), image.height()};
}

// The resources of a page as a direct dictionary text of its own, every
// sub-dictionary that is a reference replaced by a copy of its text.
QByteArray OwnResourcesText(const TPdfFile &file, QByteArray resources) {
  if (RefNumber(resources) > 0) resources = ReadObject(file, RefNumber(resources));
  for (const char *key : {"/ExtGState", "/Font", "/XObject", "/ColorSpace", "/Pattern", "/Shading", "/Properties"}) {
    const QByteArray value = DictValue(resources, key);
    if (RefNumber(value) > 0) resources = SetDictEntry(resources, key, ReadObject(file, RefNumber(value)));
  }
  return resources;
}

// The raw way: normalised by the qpdf tool, then one incremental update.
QByteArray RawWriterOwnResources(const QString &source, const QString &normalised) {
  RunQpdf(QStringList{QStringLiteral("--object-streams=disable"), source, normalised});
  const TPdfFile file = ReadPdfFile(normalised);
  const QByteArray catalog = ReadObject(file, RefNumber(DictValue(file.Trailer, "/Root")));
  const int tree = RefNumber(DictValue(catalog, "/Pages"));
  const QByteArray inherited = DictValue(ReadObject(file, tree), "/Resources");
  TPdfUpdate update;
  for (const int page : CollectPageObjects(file, tree, kMaxPdfObjectNumber)) {
    const QByteArray dict = ReadObject(file, page);
    QByteArray resources = DictValue(dict, "/Resources");
    if (resources.isEmpty()) resources = inherited;
    AppendObject(update, file, page, SetDictEntry(dict, "/Resources", OwnResourcesText(file, resources)));
  }
  return BuildIncrementalUpdate(file, update);
}

void NumberPages(const QString &source, const QString &target) {
  AddPageNumbersToPdf(source, target, QStringLiteral("Strana {n} z {z}"), spBottomCenter, sfSans, 11, 1, false);
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const int pages = argc > 1 ? std::max(3, std::atoi(argv[1])) : 500;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  QTemporaryDir dir;
  const QString source = dir.filePath(QStringLiteral("shared.pdf"));
  const QString target = dir.filePath(QStringLiteral("numbered.pdf"));
  const QByteArray pdf = BuildSharedResourcePdf(pages, Photo());
  {
    QFile file(source);
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size()) return 1;
  }

  const double whole = MedianMs(rounds, [&] { NumberPages(source, target); });
  QByteArray own;
  const double unshare = MedianMs(rounds, [&] { own = WithOwnResources(pdf, {}); });
  // The save's part: put back what the engine dropped (nothing here, but it
  // has to look), then check the cross-reference table.
  QFile written(target);
  if (!written.open(QIODevice::ReadOnly)) return 1;
  const QByteArray output = written.readAll();
  const QString ownSource = dir.filePath(QStringLiteral("own.pdf"));
  {
    QFile file(ownSource);
    if (!file.open(QIODevice::WriteOnly) || file.write(own) != own.size()) return 1;
  }
  const double wholeOwn = MedianMs(rounds, [&] { NumberPages(ownSource, target); });
  const double restore = MedianMs(rounds, [&] { (void)WithResourcesRestored(output, own); });
  const double check = MedianMs(rounds, [&] { (void)CrossReferenceSound(output); });
  QByteArray raw;
  const double rawWay = MedianMs(
      rounds, [&] { raw = RawWriterOwnResources(source, dir.filePath(QStringLiteral("normalised.pdf"))); });

  const double step = unshare + restore + check;
  std::printf("pages                           %d\n", pages);
  std::printf("page numbers, whole operation   %8.1f ms\n", whole);
  std::printf("page numbers, pages already own  %8.1f ms\n", wholeOwn);
  std::printf("  own resources (qpdf library)  %8.1f ms  (+%lld bytes)\n", unshare,
              static_cast<long long>(own.size() - pdf.size()));
  std::printf("  dropped entries looked for    %8.1f ms\n", restore);
  std::printf("  cross-reference check         %8.1f ms\n", check);
  std::printf("  the step together             %8.1f ms = %.1f %% of the operation (goal at most 10 %%)\n", step,
              100.0 * step / whole);
  std::printf("own resources, raw writer way   %8.1f ms  (+%lld bytes; qpdf tool, then an incremental update)\n",
              rawWay, static_cast<long long>(raw.size() - pdf.size()));
  return step <= 0.10 * whole ? 0 : 2;
}
