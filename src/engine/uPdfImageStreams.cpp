/*
 * Decodes image XObjects and inline images by copying each one into a fresh qpdf document whose
 * single 1x1 page draws only that image. That document is written and loaded in the engine, which
 * then yields either the image object's bitmap or, when the image claims too many pixels, a
 * rendering of the page at a reduced size. Engine bitmaps in grey, BGR, BGRx or BGRA become RGB32
 * or ARGB32 QImages. Each decode charges its pixels through ChargePixels: before decoding for an
 * XObject, after decoding for an inline image. The writing half builds new image streams from
 * QImages: 8-bit samples or JPEG, 1-bit stencil masks and 8-bit soft masks.
 */
#include "uPdfImageStreams.h"
#include "uPdfiumEngine.h"

#include "uPdfContent.h"
#include "uPdfWriteSupport.h"
#include "uWorkBudget.h"

#include <QBuffer>
#include <QImageWriter>

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Copies the engine bitmap row by row, with rows stride bytes apart, and reorders each source
// layout into QRgb. Throws EPdfError for an empty bitmap, a missing buffer or a format outside the
// grey-to-BGRA range. hasAlpha turns true only when some BGRA pixel has alpha other than 255.
QImage BitmapPixels(FPDF_BITMAP bitmap, bool &hasAlpha) {
  const auto &api = Engine();
  const int width = api.FPDFBitmap_GetWidth(bitmap), height = api.FPDFBitmap_GetHeight(bitmap);
  const int stride = api.FPDFBitmap_GetStride(bitmap), format = api.FPDFBitmap_GetFormat(bitmap);
  const auto *buffer = static_cast<const uchar *>(api.FPDFBitmap_GetBuffer(bitmap));
  if (width <= 0 || height <= 0 || !buffer || format < FPDFBitmap_Gray || format > FPDFBitmap_BGRA)
    throw EPdfError(QStringLiteral("Obrázek se nepodařilo načíst."));
  // Only BGRA keeps an alpha channel; the other formats become opaque RGB32.
  QImage image(width, height, format == FPDFBitmap_BGRA ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (image.isNull()) throw EPdfError(QStringLiteral("Obrázek se nepodařilo načíst."));
  hasAlpha = false;
  for (int y = 0; y < height; ++y) {
    const uchar *src = buffer + qsizetype(y) * stride;
    auto *dst = reinterpret_cast<QRgb *>(image.scanLine(y));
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
        default:
          dst[x] = qRgba(src[4 * x + 2], src[4 * x + 1], src[4 * x], src[4 * x + 3]);
          hasAlpha = hasAlpha || src[4 * x + 3] != 255;
      }
    }
  }
  return image;
}

// The one-page document drawn at size: the image fills the page, so the
// engine scales it while it decodes and never holds more than size.
TDecodedImage DrawnReduced(FPDF_PAGE page, const QSize &size, bool stencil) {
  const auto &api = Engine();
  QImage pixels(size, QImage::Format_RGB32);
  if (pixels.isNull() || !api.FPDFBitmap_CreateEx) throw EPdfError(QStringLiteral("Obrázek se nepodařilo načíst."));
  pixels.fill(Qt::white);
  // The engine bitmap is built on the QImage's own buffer and row length, so rendering writes
  // straight into pixels. The white fill comes first because the render call is given no
  // background.
  TBitmapPtr bitmap(api.FPDFBitmap_CreateEx(size.width(), size.height(), FPDFBitmap_BGRx, pixels.bits(),
                                            int(pixels.bytesPerLine())));
  if (!bitmap) throw EPdfError(QStringLiteral("Obrázek se nepodařilo načíst."));
  // With rotation 0 and no flags, the 1x1 page stretches over the whole bitmap, so the image is
  // scaled to size in a single pass.
  api.FPDF_RenderPageBitmap(bitmap.get(), page, 0, 0, size.width(), size.height(), 0, 0);
  TDecodedImage decoded;
  decoded.Pixels = pixels.convertToFormat(QImage::Format_RGB32);
  // A stencil paints black on the white page; decoded stencils are white where they paint.
  if (stencil) decoded.Pixels.invertPixels();
  decoded.Stencil = stencil;
  return decoded;
}

// A one-page document that draws only the image, written by qpdf and read
// back by the engine: the engine's decoder then sees the image exactly as
// the source stores it, wherever and however often the source draws it.
// A valid reduce draws it at that size instead of decoding it whole.
TDecodedImage DecodeOnOwnPage(QPDF &scratch, QPDFObjectHandle resources, const std::string &content, bool stencil,
                              const QSize &reduce = QSize()) {
  // The 1x1 media box equals the unit square an image fills under the identity matrix, so the page
  // is exactly the image.
  QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 1 1] >>");
  page.replaceKey("/Resources", resources);
  page.replaceKey("/Contents", scratch.newStream(content));
  QPDFPageDocumentHelper(scratch).addPage(QPDFPageObjectHelper(scratch.makeIndirectObject(page)), false);
  const QByteArray data = WriteQpdf(scratch, QStringLiteral("image.pdf"));
  const auto &api = Engine();
  // If the document or the page fails to load, loaded stays null, both paths below are skipped,
  // and the call ends at the throw.
  TDocumentPtr doc(api.FPDF_LoadMemDocument64(data.constData(), size_t(data.size()), nullptr));
  TPagePtr loaded(doc ? api.FPDF_LoadPage(doc.get(), 0) : nullptr);
  if (loaded && reduce.isValid()) return DrawnReduced(loaded.get(), reduce, stencil);
  // The first image object found is decoded. A missing FPDFImageObj_GetBitmap entry skips every
  // object and a null bitmap stops the search; both end in the throw.
  for (int i = 0; loaded && i < api.FPDFPage_CountObjects(loaded.get()); ++i) {
    FPDF_PAGEOBJECT object = api.FPDFPage_GetObject(loaded.get(), i);
    if (!object || api.FPDFPageObj_GetType(object) != FPDF_PAGEOBJ_IMAGE || !api.FPDFImageObj_GetBitmap) continue;
    TBitmapPtr bitmap(api.FPDFImageObj_GetBitmap(object));
    if (!bitmap) break;
    TDecodedImage decoded;
    decoded.Pixels = BitmapPixels(bitmap.get(), decoded.HasAlpha);
    decoded.Stencil = stencil;
    return decoded;
  }
  throw EPdfError(QStringLiteral("Obrázek se nepodařilo načíst."));
}

// Writes samples top row first with no padding: three bytes R, G, B per pixel, or one byte when
// grey. In the grey case red stands for all three channels, which holds only when IsGrey was true.
// Expects a 32-bit format.
QByteArray Samples(const QImage &pixels, bool grey) {
  QByteArray data;
  data.reserve(qsizetype(pixels.width()) * pixels.height() * (grey ? 1 : 3));
  for (int y = 0; y < pixels.height(); ++y) {
    const auto *row = reinterpret_cast<const QRgb *>(pixels.constScanLine(y));
    for (int x = 0; x < pixels.width(); ++x) {
      if (grey) {
        data += char(qRed(row[x]));
      } else {
        data += char(qRed(row[x]));
        data += char(qGreen(row[x]));
        data += char(qBlue(row[x]));
      }
    }
  }
  return data;
}

// Parses dict as a PDF dictionary and copies each key onto the new stream's dictionary. The data
// is stored as given, and the text decides filter, size and colour space.
QPDFObjectHandle ImageStream(QPDF &pdf, const QByteArray &data, const std::string &dict) {
  QPDFObjectHandle stream = pdf.newStream(data.toStdString());
  QPDFObjectHandle streamDict = stream.getDict();
  QPDFObjectHandle extra = QPDFObjectHandle::parse(dict);
  for (const std::string &key : extra.getKeys()) streamDict.replaceKey(key, extra.getKey(key));
  return stream;
}

std::string SizeEntries(const QImage &image) {
  return "/Type /XObject /Subtype /Image /Width " + std::to_string(image.width()) + " /Height " +
         std::to_string(image.height());
}

}  // namespace

// Accepts an image stream or a bare dictionary. The result is empty unless /Width and /Height are
// integers from 1 to INT_MAX.
QSize StoredImageSize(QPDFObjectHandle image) {
  QPDFObjectHandle dict = image.isStream() ? image.getDict() : image;
  if (!dict.isDictionary()) return {};
  QPDFObjectHandle width = dict.getKey("/Width"), height = dict.getKey("/Height");
  if (!width.isInteger() || !height.isInteger()) return {};
  const long long w = width.getIntValue(), h = height.getIntValue();
  if (w <= 0 || h <= 0 || w > INT_MAX || h > INT_MAX) return {};
  return QSize(int(w), int(h));
}

TDecodedImage DecodeImageXObject(QPDFObjectHandle image, qint64 maxPixels) {
  const QSize stored = StoredImageSize(image);
  const qint64 claimed = qint64(stored.width()) * stored.height();
  QSize reduce;
  if (maxPixels > 0 && claimed > maxPixels) {
    // Scaling both sides by sqrt(maxPixels/claimed) keeps the aspect ratio, and with truncation
    // the result stays within maxPixels. For 10000 x 10000 (100 million) at the 64 million
    // default, the scale is 0.8 and the reduced size 8000 x 8000. Each side is at least 1.
    const double scale = std::sqrt(double(maxPixels) / double(claimed));
    reduce = QSize(std::max(1, int(stored.width() * scale)), std::max(1, int(stored.height() * scale)));
  }
  // Charged before any decoding, with the pixel count that will actually be produced.
  ChargePixels(reduce.isValid() ? qint64(reduce.width()) * reduce.height() : claimed);
  QPDF scratch;
  scratch.emptyPDF();
  // The image and what it refers to are copied into the scratch document, so removing the masks
  // below leaves the source untouched.
  QPDFObjectHandle copy = scratch.copyForeignObject(image);
  // Drawn on a white page, the image must not let the page show through.
  if (reduce.isValid())
    for (const char *key : {"/SMask", "/Mask", "/SMaskInData"}) copy.getDict().removeKey(key);
  QPDFObjectHandle resources = QPDFObjectHandle::parse("<< /XObject << >> >>");
  resources.getKey("/XObject").replaceKey("/Im", copy);
  // The stencil flag comes from the source's /ImageMask; it is false when that key is absent or
  // not a boolean.
  const bool stencil =
      image.getDict().getKey("/ImageMask").isBool() && image.getDict().getKey("/ImageMask").getBoolValue();
  TDecodedImage decoded = DecodeOnOwnPage(scratch, resources, "q 1 0 0 1 0 0 cm /Im Do Q", stencil, reduce);
  // When the image claims no usable size, the decoded size is recorded, so Reduced() is false.
  decoded.Stored = stored.isValid() ? stored : decoded.Pixels.size();
  return decoded;
}

TDecodedImage DecodeInlineImage(const std::string &biToEi, QPDFObjectHandle resources, bool stencil) {
  QPDF scratch;
  scratch.emptyPDF();
  QPDFObjectHandle copied = QPDFObjectHandle::newDictionary();
  if (resources.isDictionary()) {
    QPDF *owner = resources.getOwningQPDF();
    // qpdf's copyForeignObject works on indirect objects, so direct resources are first made
    // indirect in their own document. Without a dictionary the page gets empty resources.
    QPDFObjectHandle indirect = resources.isIndirect() || !owner ? resources : owner->makeIndirectObject(resources);
    copied = scratch.copyForeignObject(indirect);
  }
  // No reduce size is passed, so an inline image is always decoded whole. Its size is known only
  // afterwards, which is when it is charged.
  TDecodedImage decoded = DecodeOnOwnPage(scratch, copied, "q " + biToEi + " Q", stencil);
  decoded.Stored = decoded.Pixels.size();
  ChargePixels(qint64(decoded.Stored.width()) * decoded.Stored.height());
  return decoded;
}

bool IsGrey(const QImage &pixels) {
  // Grayscale8 answers at once. Other images are read as 32-bit QRgb rows, so callers pass a
  // 32-bit format. An empty image counts as grey.
  if (pixels.format() == QImage::Format_Grayscale8) return true;
  for (int y = 0; y < pixels.height(); ++y) {
    const auto *row = reinterpret_cast<const QRgb *>(pixels.constScanLine(y));
    for (int x = 0; x < pixels.width(); ++x)
      if (qRed(row[x]) != qGreen(row[x]) || qGreen(row[x]) != qBlue(row[x])) return false;
  }
  return true;
}

QByteArray JpegOf(const QImage &pixels, int quality) {
  const bool grey = IsGrey(pixels);
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpg");
  writer.setQuality(quality);
  // Optimised Huffman tables and progressive scans keep every pixel as it
  // is and take a tenth or so off the data; every PDF reader since PDF 1.3
  // decodes both.
  writer.setOptimizedWrite(true);
  writer.setProgressiveScanWrite(true);
  // Grey pixels are written as Grayscale8, which gives a one-channel JPEG. A failed write returns
  // empty data.
  if (!writer.write(pixels.convertToFormat(grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32))) return {};
  return jpeg;
}

// Any alpha is dropped by the RGB32 conversion; NewSoftMask carries it separately. The colour
// space follows IsGrey, so the bytes per pixel match it. Throws EPdfError when JPEG encoding
// fails.
QPDFObjectHandle NewImageXObject(QPDF &pdf, const QImage &pixels, bool jpeg, int quality) {
  const QImage rgb = pixels.convertToFormat(QImage::Format_RGB32);
  const bool grey = IsGrey(rgb);
  const std::string space = grey ? " /ColorSpace /DeviceGray" : " /ColorSpace /DeviceRGB";
  if (jpeg) {
    const QByteArray data = JpegOf(rgb, quality);
    if (data.isEmpty()) throw EPdfError(QStringLiteral("Obrázek se nepodařilo načíst."));
    return ImageStream(pdf, data, "<< " + SizeEntries(rgb) + space + " /BitsPerComponent 8 /Filter /DCTDecode >>");
  }
  return ImageStream(pdf, Samples(rgb, grey), "<< " + SizeEntries(rgb) + space + " /BitsPerComponent 8 >>");
}

QPDFObjectHandle NewStencilXObject(QPDF &pdf, const QImage &mask) {
  const QImage grey = mask.convertToFormat(QImage::Format_Grayscale8);
  // Rows are padded to whole bytes: a width of 10 takes 2 bytes per row.
  const int rowBytes = (grey.width() + 7) / 8;
  QByteArray data(qsizetype(rowBytes) * grey.height(), '\0');
  for (int y = 0; y < grey.height(); ++y) {
    const uchar *row = grey.constScanLine(y);
    // Bits run most significant first, so pixel 0 is 0x80. A pixel below 128 sets its bit; with
    // the default decode only 0 bits paint, so the white pixels are the ones painted.
    for (int x = 0; x < grey.width(); ++x)
      if (row[x] < 128) data[qsizetype(y) * rowBytes + x / 8] |= char(0x80 >> (x % 8));  // 1: not painted
  }
  return ImageStream(pdf, data, "<< " + SizeEntries(grey) + " /ImageMask true /BitsPerComponent 1 >>");
}

// Writes one byte per pixel, the alpha of each QRgb, top row first with no padding. It reads
// 32-bit pixels, so an ARGB32 image is expected.
QPDFObjectHandle NewSoftMask(QPDF &pdf, const QImage &alpha) {
  QByteArray data;
  data.reserve(qsizetype(alpha.width()) * alpha.height());
  for (int y = 0; y < alpha.height(); ++y) {
    const auto *row = reinterpret_cast<const QRgb *>(alpha.constScanLine(y));
    for (int x = 0; x < alpha.width(); ++x) data += char(qAlpha(row[x]));
  }
  return ImageStream(pdf, data, "<< " + SizeEntries(alpha) + " /ColorSpace /DeviceGray /BitsPerComponent 8 >>");
}
