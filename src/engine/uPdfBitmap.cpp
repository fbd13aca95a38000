/*
 * Turns engine bitmaps into opaque Qt images and draws images smoothly. EngineBitmapToBitmap
 * checks the format and copies each row through CopyRow, which flattens alpha over white.
 * ImageObjectPixels renders the object first, and swaps in the object's own bitmap only when that
 * rendering is fully opaque and the object is neither turned nor sheared.
 */
#include "uPdfBitmap.h"
#include "uPdfiumEngine.h"

#include <QPainter>

#include <cmath>

namespace {

// Rounds down: c = 200 and a = 128 give (25600 + 32385) / 255 = 227; a = 255 keeps c, and a = 0
// gives white.
inline uchar OverWhite(uchar c, uchar a) { return uchar((c * a + 255 * (255 - a)) / 255); }

// Pixels are 1, 3 or 4 bytes each, blue first. Every format not named here takes the alpha branch,
// so only checked formats may reach this function.
void CopyRow(const uchar *src, QRgb *dst, int width, int format) {
  for (int x = 0; x < width; ++x) {
    switch (format) {
      case FPDFBitmap_Gray:
        dst[x] = qRgb(src[x], src[x], src[x]);
        break;
      case FPDFBitmap_BGR:
        dst[x] = qRgb(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
        break;
      case FPDFBitmap_BGRx:
        dst[x] = qRgb(src[4 * x + 2], src[4 * x + 1], src[4 * x]);
        break;
      default: {  // FPDFBitmap_BGRA
        const uchar *p = src + 4 * x;
        dst[x] = qRgb(OverWhite(p[2], p[3]), OverWhite(p[1], p[3]), OverWhite(p[0], p[3]));
      }
    }
  }
}

// Only BGRA carries alpha. The scan stops at the first alpha byte below 255, and a missing buffer
// counts as opaque.
bool HasTransparency(FPDF_BITMAP bitmap) {
  const auto &api = Engine();
  if (api.FPDFBitmap_GetFormat(bitmap) != FPDFBitmap_BGRA) return false;
  const auto *buffer = static_cast<const uchar *>(api.FPDFBitmap_GetBuffer(bitmap));
  const int width = api.FPDFBitmap_GetWidth(bitmap);
  const int height = api.FPDFBitmap_GetHeight(bitmap);
  const int stride = api.FPDFBitmap_GetStride(bitmap);
  for (int y = 0; buffer && y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (buffer[qsizetype(y) * stride + 4 * x + 3] != 255) return true;
  return false;
}

// A mirror (negative a or d) still passes this test; ImageObjectPixels undoes the mirror by
// flipping the pixels.
bool Unturned(const FS_MATRIX &m) { return std::abs(m.b) <= 1e-6 && std::abs(m.c) <= 1e-6; }

}  // namespace

TImagePixels ImageObjectPixels(FPDF_DOCUMENT doc, FPDF_PAGE page, FPDF_PAGEOBJECT image) {
  const auto &api = Engine();
  TBitmapPtr rendered(api.FPDFImageObj_GetRenderedBitmap(doc, page, image));
  if (!rendered) throw EPdfError(QStringLiteral("Obrázek se nepodařilo načíst."));
  TImagePixels result;
  result.Transparent = HasTransparency(rendered.get());
  FS_MATRIX m{};
  if (!result.Transparent && api.FPDFImageObj_GetBitmap && api.FPDFPageObj_GetMatrix(image, &m) && Unturned(m)) {
    // The rendering has one pixel per point; a photo of 300 dots per inch
    // keeps its detail only through its own pixels.
    TBitmapPtr own(api.FPDFImageObj_GetBitmap(image));
    if (own) {
      result.Image = EngineBitmapToBitmap(own.get()).mirrored(m.a < 0, m.d < 0);
      result.FullResolution = true;
      return result;
    }
  }
  result.Image = EngineBitmapToBitmap(rendered.get());
  return result;
}

QImage EngineBitmapToBitmap(FPDF_BITMAP bitmap) {
  const auto &api = Engine();
  const int format = api.FPDFBitmap_GetFormat(bitmap);
  if (format < FPDFBitmap_Gray || format > FPDFBitmap_BGRA)
    throw EPdfError(QStringLiteral("Obrázek má neznámý formát."));
  const int width = api.FPDFBitmap_GetWidth(bitmap);
  const int height = api.FPDFBitmap_GetHeight(bitmap);
  const auto *buffer = static_cast<const uchar *>(api.FPDFBitmap_GetBuffer(bitmap));
  if (width <= 0 || height <= 0 || !buffer) throw EPdfError(QStringLiteral("Obrázek se nepodařilo načíst."));
  // Rows follow the engine's stride, which may exceed the packed width. The row offset is widened
  // to qsizetype so that large bitmaps do not overflow int.
  const int stride = api.FPDFBitmap_GetStride(bitmap);
  QImage image(width, height, QImage::Format_RGB32);
  if (image.isNull()) throw EPdfError(QStringLiteral("Obrázek se nepodařilo načíst."));
  for (int y = 0; y < height; ++y)
    CopyRow(buffer + qsizetype(y) * stride, reinterpret_cast<QRgb *>(image.scanLine(y)), width, format);
  return image;
}

void SmoothStretchDraw(QPainter &canvas, const QRectF &rect, const QImage &picture) {
  // save and restore keep the smoothing hint from reaching later draws on the same canvas.
  canvas.save();
  canvas.setRenderHint(QPainter::SmoothPixmapTransform, true);
  // Scaling the picture to the device pixels first averages every source
  // pixel (a plain smooth draw samples only four per target pixel, which
  // aliases strong reductions); turned or sheared canvases draw directly.
  const QSize device = canvas.transform().mapRect(rect).size().toSize();
  if (canvas.transform().type() <= QTransform::TxScale && !device.isEmpty() && device != picture.size())
    canvas.drawImage(rect, picture.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  else
    canvas.drawImage(rect, picture);
  canvas.restore();
}
