#include "uFormat.h"
#include "uLog.h"
#include "uPdfBitmap.h"
#include "uPdfRedact.h"
#include "uPdfWriteSupport.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

bool NeedsShrinking(FPDF_PAGE page, FPDF_PAGEOBJECT image, int dpi, QRectF &bounds) {
  const auto &api = Engine();
  FPDF_IMAGEOBJ_METADATA meta{};
  if (!api.FPDFImageObj_GetImageMetadata(image, page, &meta)) return false;
  if (std::max(meta.horizontal_dpi, meta.vertical_dpi) <= dpi) return false;
  FS_MATRIX m{};
  if (!api.FPDFPageObj_GetMatrix(image, &m) || std::abs(m.b) > 1e-6 || std::abs(m.c) > 1e-6) return false;
  float left = 0, bottom = 0, right = 0, top = 0;
  if (!api.FPDFPageObj_GetBounds(image, &left, &bottom, &right, &top) || left >= right || bottom >= top) return false;
  bounds = QRectF(left, bottom, right - left, top - bottom);
  return true;
}

QImage Resampled(const QImage &image, const QSize &size) {
  QImage small(size, QImage::Format_RGB32);
  small.fill(Qt::white);
  QPainter painter(&small);
  SmoothStretchDraw(painter, QRectF(QPointF(0, 0), size), image);
  return small;
}

// Replaces one image by a smaller JPEG of the target resolution; false when
// it is left as it is.
bool ShrinkImage(FPDF_DOCUMENT doc, FPDF_PAGE page, FPDF_PAGEOBJECT image, int index, int dpi, int quality) {
  const auto &api = Engine();
  QRectF bounds;
  if (!NeedsShrinking(page, image, dpi, bounds)) return false;
  const TImagePixels pixels = ImageObjectPixels(doc, page, image);
  // A rendering of one pixel per point cannot be resampled to the target.
  if (pixels.Transparent || !pixels.FullResolution) return false;
  FPDF_IMAGEOBJ_METADATA meta{};
  api.FPDFImageObj_GetImageMetadata(image, page, &meta);
  const double factor = dpi / double(std::max(meta.horizontal_dpi, meta.vertical_dpi));
  const QSize size(std::max(1, int(std::lround(pixels.Image.width() * factor))),
                   std::max(1, int(std::lround(pixels.Image.height() * factor))));
  if (size.width() >= pixels.Image.width() || size.height() >= pixels.Image.height()) return false;
  const QByteArray jpeg = EncodeJpeg(Resampled(pixels.Image, size), quality);
  if (jpeg.isEmpty() || jpeg.size() >= qsizetype(api.FPDFImageObj_GetImageDataRaw(image, nullptr, 0))) return false;
  TPageObjectPtr small = NewJpegImageObject(doc, jpeg);
  if (!small || !SetImageMatrix(small.get(), QTransform(bounds.width(), 0, 0, bounds.height(), bounds.left(),
                                                          bounds.top())))
    return false;
  if (!api.FPDFPage_InsertObjectAtIndex(page, small.get(), size_t(index))) return false;
  small.release();
  if (api.FPDFPage_RemoveObject(page, image)) api.FPDFPageObj_Destroy(image);
  return true;
}

// The number of images of the page that were replaced.
int ShrinkPage(FPDF_DOCUMENT doc, int pageIndex, int dpi, int quality) {
  const auto &api = Engine();
  TPagePtr page(api.FPDF_LoadPage(doc, pageIndex));
  if (!page) return 0;
  int replaced = 0;
  for (int i = api.FPDFPage_CountObjects(page.get()) - 1; i >= 0; --i) {
    FPDF_PAGEOBJECT object = api.FPDFPage_GetObject(page.get(), i);
    if (!object || api.FPDFPageObj_GetType(object) != FPDF_PAGEOBJ_IMAGE) continue;
    try {
      if (ShrinkImage(doc, page.get(), object, i, dpi, quality)) ++replaced;
    } catch (const EKorvaneError &e) {
      LogFmt(QStringLiteral("ZMENSENI stranka %d objekt %d: %s"), {pageIndex, i, e.Message()});
    }
  }
  if (replaced > 0 && !api.FPDFPage_GenerateContent(page.get()))
    throw EPdfError(Format(QStringLiteral("Stránku %d se nepodařilo zapsat."), {pageIndex + 1}));
  return replaced;
}

}  // namespace

int ShrinkPdf(const QString &source, const QString &target, int dpi, int quality, const TShrinkProgress &progress) {
  TEngineLock lock;
  RequireEngineForWriting();
  if (dpi < 1) throw EPdfError(QStringLiteral("Neplatné rozlišení."));
  const TWriteSource src = OpenWriteSource(source, {});  // any page may get a smaller image
  const int count = Engine().FPDF_GetPageCount(src.Doc.get());
  int replaced = 0;
  for (int p = 0; p < count; ++p) {
    if (progress && !progress(p + 1, count)) break;
    replaced += ShrinkPage(src.Doc.get(), p, dpi, quality);
  }
  SaveEngineDocument(src.Doc.get(), target, src.Data);
  return replaced;
}
