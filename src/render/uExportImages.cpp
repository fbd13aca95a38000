/*
 * Renders page-list pages into bitmaps and writes them as PNG, JPEG or TIFF files, either one file
 * per page in a folder or as temporary JPEGs turned into an image-only PDF. ExportListImages
 * renders each page on the calling thread and hands the bitmap to TEncodeQueue, which encodes it
 * on a std::async thread through SaveBitmapAs and keeps the number of writes in flight within a
 * memory budget. RasterizeToPdf renders every page at kRasterDpi, saves JPEGs, builds the PDF and
 * checks its page count.
 */
#include "uExportImages.h"

#include "uErrors.h"
#include "uFormat.h"
#include "uLang.h"
#include "uPageList.h"
#include "uPdfImages.h"
#include "uPdfium.h"
#include "uTempName.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <deque>
#include <exception>
#include <future>

void RenderPageBitmap(const TPageList &list, int index, int dpi, QImage &bitmap, bool printMode) {
  const TPageRef ref = list.Items(index);
  TPdfDocument doc(ref.SourceFile, QString());
  doc.SetPrintMode(printMode);
  const TSizeF size = doc.PageSize(ref.SourceIndex);
  // Page sizes are in points (1/72 inch): a 595-point width at 150 dpi gives 595 / 72 × 150 =
  // 1239.6, rounded to 1240 pixels; the max keeps a tiny page at 1 pixel.
  int width = std::max(1, static_cast<int>(std::lround(size.Width / 72.0 * dpi)));
  int height = std::max(1, static_cast<int>(std::lround(size.Height / 72.0 * dpi)));
  // An odd number of quarter turns lays the page on its side, so the bitmap's width and height are
  // exchanged before rendering.
  if (QuarterTurns(ref.Rotation) % 2 == 1) std::swap(width, height);
  doc.RenderPage(ref.SourceIndex, bitmap, width, height, ref.Rotation);
}

namespace {

constexpr int kJpegQuality = 92;
constexpr int kTiffLzw = 1;          // Qt's TIFF writer: 0 none, 1 LZW
constexpr int kRasterDpi = 200;
// Rendered pages waiting to be encoded take at most this much memory.
constexpr qsizetype kEncodeBudget = qsizetype(256) << 20;

const char *FormatName(TExportFormat format) {
  switch (format) {
    case efJpg: return "jpeg";
    case efTiff: return "tiff";
    case efPng: break;
  }
  return "png";
}

EFileError WriteFailed(const QString &fileName) {
  return EFileError(Format(QStringLiteral("Soubor %s se nepodařilo zapsat."), {fileName}));
}

// Encodes rendered pages on worker threads while the interface thread
// renders the next one (the engine itself stays on the calling thread).
class TEncodeQueue {
public:
  explicit TEncodeQueue(const TExportOptions &options) : FOptions(options) {}
  TEncodeQueue(const TEncodeQueue &) = delete;
  TEncodeQueue &operator=(const TEncodeQueue &) = delete;
  // Waits for every write still running so none outlives the queue; errors met here are only
  // recorded, never thrown from the destructor.
  ~TEncodeQueue() {
    while (!FPending.empty()) FinishOldest();
  }

  void Push(QImage bitmap, const QString &fileName) {
    const qsizetype bytes = std::max<qsizetype>(1, bitmap.sizeInBytes());
    // The number of writes allowed at once is the budget over this bitmap's size, kept between 1
    // and the ideal thread count: a 16 MiB bitmap gives 256 / 16 = 16, then capped. It is
    // recomputed from the newest bitmap on each push.
    FLimit = std::clamp<qsizetype>(kEncodeBudget / bytes, 1, std::max(1, QThread::idealThreadCount()));
    FPending.push_back(std::async(std::launch::async, [bitmap = std::move(bitmap), fileName, options = FOptions] {
      SaveBitmapAs(bitmap, fileName, options.Format, options.Dpi);
    }));
  }
  bool Full() const { return static_cast<qsizetype>(FPending.size()) >= FLimit; }
  bool Empty() const { return FPending.empty(); }
  // Waits for the oldest write; its error is kept for Rethrow.
  void FinishOldest() {
    try {
      FPending.front().get();
      ++FWritten;
    } catch (...) {
      // Only the first failure is kept; later ones are dropped, and a failed write is not counted
      // in FWritten.
      if (!FFailure) FFailure = std::current_exception();
    }
    FPending.pop_front();
  }
  bool Failed() const { return static_cast<bool>(FFailure); }
  void Rethrow() const {
    if (FFailure) std::rethrow_exception(FFailure);
  }
  int Written() const { return FWritten; }

private:
  TExportOptions FOptions;
  std::deque<std::future<void>> FPending;
  qsizetype FLimit = 1;
  int FWritten = 0;
  std::exception_ptr FFailure;
};

}  // namespace

const QList<int> &ExportResolutions() {
  static const QList<int> resolutions{72, 150, 200, 300, 600};
  return resolutions;
}

QString ExportExtension(TExportFormat format) {
  switch (format) {
    case efJpg: return QStringLiteral(".jpg");
    case efTiff: return QStringLiteral(".tif");
    case efPng: break;
  }
  return QStringLiteral(".png");
}

// Relies on efPng, efJpg, efTiff matching three consecutive messages starting at the PNG filter.
QString ExportFilter(TExportFormat format) { return MsgText(msg::kPngImagesPngPng + static_cast<int>(format)); }

QString ExportImageName(const QString &baseName, int pageIndex, TExportFormat format) {
  return Format(QStringLiteral("%s-%.2d%s"), {baseName, pageIndex + 1, ExportExtension(format)});
}

void SaveBitmapAs(const QImage &bitmap, const QString &fileName, TExportFormat format, int dpi) {
  if (bitmap.isNull()) throw WriteFailed(fileName);
  QImage image = bitmap;
  if (dpi > 0) {
    // Image files store resolution per meter: 150 dpi is 150 / 0.0254 = 5905.5, rounded to 5906.
    const int dotsPerMeter = qRound(dpi / 0.0254);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
  }
  // QSaveFile writes to a temporary file and replaces fileName only on commit, so a failed write
  // leaves an existing file as it was.
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly)) throw WriteFailed(fileName);
  QImageWriter writer(&file, FormatName(format));
  if (format == efJpg) writer.setQuality(kJpegQuality);
  if (format == efTiff) writer.setCompression(kTiffLzw);
  if (!writer.write(image)) {
    file.cancelWriting();
    throw WriteFailed(fileName);
  }
  if (!file.commit()) throw WriteFailed(fileName);
}

int ExportListImages(const TPageList &list, const QList<int> &pages, const QString &folder,
                     const QString &baseName, const TExportOptions &options, const TExportProgress &progress) {
  const int count = static_cast<int>(pages.size());
  TEncodeQueue queue(options);
  bool stopped = false;
  const auto finishOldest = [&] {
    queue.FinishOldest();
    // Progress is reported only while no write has failed; a false answer stops further rendering,
    // but writes already queued are still finished.
    if (progress && !queue.Failed() && !progress(queue.Written(), count)) stopped = true;
  };
  // Each push is followed by waiting on the oldest writes until fewer than the limit run, which
  // bounds the rendered bitmaps held in memory.
  for (int n = 0; n < count && !stopped && !queue.Failed(); ++n) {
    QImage bitmap;
    RenderPageBitmap(list, pages[n], options.Dpi, bitmap, false);
    queue.Push(std::move(bitmap), folder + u'/' + ExportImageName(baseName, pages[n], options.Format));
    while (queue.Full() && !queue.Failed()) finishOldest();
  }
  while (!queue.Empty()) finishOldest();
  queue.Rethrow();
  return queue.Written();
}

void RasterizeToPdf(const TPageList *list, const QString &destination, const QString &tempFolder) {
  if (!list || list->Count() == 0) throw EPdfError(QStringLiteral("Není co vysázet."));
  TTempFiles images;
  QList<TSizeF> sizes;
  const long long pid = QCoreApplication::applicationPid();
  for (int i = 0; i < list->Count(); ++i) {
    QImage bitmap;
    RenderPageBitmap(*list, i, kRasterDpi, bitmap, false);
    const QString name = tempFolder + u'/' + Format(QStringLiteral("vysazeno-%d-%.3d.jpg"), {pid, i});
    images.Add(name);
    SaveBitmapAs(bitmap, name, efJpg, kRasterDpi);
    // The page size goes back from pixels to points: 1654 pixels at 200 dpi give 1654 × 72 / 200 =
    // 595.44 points.
    sizes << TSizeF{float(bitmap.width() * 72.0 / kRasterDpi), float(bitmap.height() * 72.0 / kRasterDpi)};
  }
  ImagesToPdf(images.Files(), destination, sizes);
  // The images-to-PDF operation passes over a picture it cannot place; a
  // page missing here would be a page lost without a word.
  if (TPdfDocument(destination, QString()).PageCount() != list->Count()) {
    QFile::remove(destination);
    throw EPdfError(Format(QStringLiteral("Soubor %s se nepodařilo zapsat."), {QFileInfo(destination).fileName()}));
  }
}
