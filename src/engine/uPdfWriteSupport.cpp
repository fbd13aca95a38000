#include "uPdfWriteSupport.h"
#include "uPdfiumEngine.h"

#include "uLang.h"
#include "uPdfPageChunks.h"
#include "uPdfStructure.h"
#include "uWorkBudget.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>

#include <algorithm>

namespace {

TWriteSource OpenSource(const QString &path, const QList<int> *pagesToWrite) {
  TWriteSource source;
  source.Path = path;
  source.Data = ReadFileOrFail(path);
  if (source.Data.isEmpty()) throw EPdfError(QStringLiteral("Zdrojový dokument je prázdný."));
  RefuseDamagedPageTree(path, source.Data);
  ChargeContentOfPages(source.Data);
  if (pagesToWrite) source.Data = WithOwnResources(source.Data, *pagesToWrite);
  source.Doc.reset(Engine().FPDF_LoadMemDocument64(source.Data.constData(),
                                                   static_cast<size_t>(source.Data.size()), nullptr));
  if (!source.Doc) {
    EPdfError error(QStringLiteral("Dokument se nepodařilo otevřít."));
    error.SetLocalMessage(Format(MsgText(kMsgNotValidPdf), {QFileInfo(path).fileName()}));
    throw error;
  }
  RefuseDynamicXfa(source.Doc.get());
  return source;
}

QByteArray EngineUpdate(FPDF_DOCUMENT doc) {
  QByteArray saved;
  QBuffer buffer(&saved);
  buffer.open(QIODevice::WriteOnly);
  TFileWriteAdapter adapter(buffer);
  if (!Engine().FPDF_SaveAsCopy(doc, &adapter, FPDF_INCREMENTAL) || adapter.FFailed) return {};
  return saved;
}

// The pages written chunk by chunk; 0 when a chunk could not be read back
// (the source document is untouched then).
int WriteChunks(TPageChunks &chunks, const TPageWriter &write) {
  int written = 0;
  for (int i = 0; i < chunks.Count(); ++i) {
    CheckWorkTime();
    const QByteArray bytes = chunks.Document(i);
    if (bytes.isEmpty()) return 0;
    TDocumentPtr doc(Engine().FPDF_LoadMemDocument64(bytes.constData(), size_t(bytes.size()), nullptr));
    if (!doc) return 0;
    const QList<int> pages = chunks.Pages(i);
    QList<TPagePlace> places;
    for (qsizetype j = 0; j < pages.size(); ++j) places.append({int(j), pages[j]});
    written += write(doc.get(), places);
    const QByteArray update = EngineUpdate(doc.get());
    if (update.isEmpty() || !chunks.TakeBack(i, update)) return 0;
  }
  return written;
}

}  // namespace

int WritePages(const TWriteSource &source, const QList<int> &pages, const QString &target, const TPageWriter &write) {
  ChargePages(pages.size());
  return WithLibraryBoundary(source.Path, [&] {
    TPageChunks chunks(source.Data, pages, kWriteChunkPages);
    if (chunks.Usable()) {
      // A document qpdf cannot put back together is written whole by the
      // engine below; the source document is untouched until then.
      const int written = WriteChunks(chunks, write);
      const QByteArray result = written > 0 ? chunks.Result() : QByteArray();
      if (!result.isEmpty()) {
        SaveWrittenDocument(result, target, source.Data);
        return written;
      }
    }
    QList<TPagePlace> places;
    for (const int page : pages) places.append({page, page});
    const int written = write(source.Doc.get(), places);
    if (written > 0) SaveEngineDocument(source.Doc.get(), target, source.Data);
    return written;
  });
}

TWriteSource OpenWriteSource(const QString &path, const QList<int> &pagesToWrite) {
  return OpenSource(path, &pagesToWrite);
}

TWriteSource OpenSourceAsIs(const QString &path) { return OpenSource(path, nullptr); }

QString BareFileName(const QString &path) { return QFileInfo(path).fileName(); }

QByteArray EncodeJpeg(const QImage &image, int quality) {
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpg");
  writer.setQuality(quality);
  if (!writer.write(image)) return {};
  return jpeg;
}

TPageObjectPtr NewJpegImageObject(FPDF_DOCUMENT doc, const QByteArray &jpeg) {
  TPageObjectPtr image(Engine().FPDFPageObj_NewImageObj(doc));
  if (!image || jpeg.isEmpty()) return {};
  TMemoryFileAccess access(jpeg);
  if (!Engine().FPDFImageObj_LoadJpegFileInline(nullptr, 0, image.get(), &access)) return {};
  return image;
}

bool SetImageMatrix(FPDF_PAGEOBJECT image, const QTransform &m) {
  return Engine().FPDFImageObj_SetMatrix(image, m.m11(), m.m12(), m.m21(), m.m22(), m.dx(), m.dy()) != 0;
}

TRgb ColorToRgb(unsigned color) { return {color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF}; }

int PageQuarterTurns(FPDF_PAGE page) {
  if (!Engine().FPDFPage_GetRotation) return 0;
  return std::clamp(Engine().FPDFPage_GetRotation(page), 0, 3);
}

namespace {

// A page box as the engine reads it (inherited from the page tree too),
// normalised; empty when the page has none.
QRectF ReadBox(FPDF_BOOL (*read)(FPDF_PAGE, float *, float *, float *, float *), FPDF_PAGE page) {
  float left = 0, bottom = 0, right = 0, top = 0;
  if (!read || !read(page, &left, &bottom, &right, &top)) return {};
  return QRectF(QPointF(std::min(left, right), std::min(bottom, top)), QPointF(std::max(left, right), std::max(bottom, top)));
}

}  // namespace

QPointF PageOrigin(FPDF_PAGE page) {
  const QRectF media = ReadBox(Engine().FPDFPage_GetMediaBox, page);
  const QRectF crop = ReadBox(Engine().FPDFPage_GetCropBox, page);
  if (media.isEmpty()) return crop.isEmpty() ? QPointF() : crop.topLeft();  // topLeft: lowest x and y
  const QRectF seen = crop.isEmpty() ? media : crop.intersected(media);
  return (seen.isEmpty() ? media : seen).topLeft();
}

QTransform PageSpaceToUser(FPDF_PAGE page) {
  const QPointF origin = PageOrigin(page);
  return QTransform::fromTranslate(origin.x(), origin.y());
}

QTransform ViewToPage(int quarterTurns, const QSizeF &viewSize) {
  // The page seen turned clockwise by q quarters; w and h are the seen size.
  const double w = viewSize.width();
  const double h = viewSize.height();
  switch (quarterTurns & 3) {
    case 1:  // seen (x, y) comes from page (h - y, x)
      return QTransform(0, 1, -1, 0, h, 0);
    case 2:  // seen (x, y) comes from page (w - x, h - y)
      return QTransform(-1, 0, 0, -1, w, h);
    case 3:  // seen (x, y) comes from page (y, w - x)
      return QTransform(0, -1, 1, 0, 0, w);
    default:
      return QTransform();
  }
}

bool StrictOverlap(const QRectF &a, const QRectF &b) {
  return std::max(a.left(), b.left()) < std::min(a.right(), b.right()) &&
         std::max(a.top(), b.top()) < std::min(a.bottom(), b.bottom());
}
