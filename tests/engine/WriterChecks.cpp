/*
 * Builds test pictures and JPEG bytes, renders pages, and inspects written PDFs through the engine
 * and through outside programs. Every engine query goes through WithPage. WithPage requires the
 * engine, holds TEngineLock, loads the file and page from memory, and hands the raw handles to a
 * lambda that fills a result captured by reference. If the document or page fails to load, the
 * lambda never runs and the caller gets its starting value: an empty list, or -1 from
 * AnnotationCount. RawInflated rewrites the file's own bytes with each stream body run through
 * zlib, so that ContainsText can find text that was stored compressed.
 */
#include "WriterChecks.h"

#include "TestSupport.h"
#include "uPdfBitmap.h"
#include "uPdfiumEngine.h"
#include "uPdfWriteSupport.h"

#include <QPainter>
#include <QRandomGenerator>

#include <zlib.h>

#include <algorithm>
#include <cmath>

namespace korvane::test {

// The split is at height / 2 and the bottom takes the remainder, so for height 7 the top fills
// rows 0..2 and the bottom fills rows 3..6.
QImage TwoColourImage(int width, int height, QColor top, QColor bottom) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.fillRect(0, 0, width, height / 2, top);
  painter.fillRect(0, height / 2, width, height - height / 2, bottom);
  return image;
}

QImage PhotoLikeImage(int width, int height, int seed) {
  QImage image(width, height, QImage::Format_RGB32);
  QRandomGenerator random(seed);
  for (int y = 0; y < height; ++y) {
    auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      // Noise of 0..63 is added to each channel's gradient and masked with & 255, so bright values
      // wrap instead of clamping: a gradient of 230 plus noise 40 gives 270 & 255 = 14. The same
      // seed always gives the same picture.
      const int noise = int(random.bounded(64));
      line[x] = qRgb((x * 255 / width + noise) & 255, (y * 255 / height + noise) & 255, (128 + noise) & 255);
    }
  }
  return image;
}

QByteArray JpegBytes(const QImage &image, int quality) { return EncodeJpeg(image, quality); }

QByteArray WithExifOrientation(const QByteArray &jpeg, int orientation) {
  // APP1 "Exif", big-endian TIFF header, one IFD entry: 0x0112 SHORT 1 = orientation.
  QByteArray tiff("MM\x00\x2A\x00\x00\x00\x08", 8);
  tiff += QByteArray("\x00\x01", 2);
  // Only the low byte of orientation is written, as the second byte of the value field, so the
  // values 1..8 fit.
  tiff += QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01\x00", 9) + char(orientation) + QByteArray("\x00\x00", 2);
  tiff += QByteArray("\x00\x00\x00\x00", 4);
  const QByteArray payload = QByteArray("Exif\x00\x00", 6) + tiff;
  // The JPEG segment length counts its own two length bytes plus the payload, but not the FF E1
  // marker.
  const int length = int(payload.size()) + 2;
  QByteArray segment("\xFF\xE1", 2);
  segment += char(length >> 8);
  segment += char(length & 0xFF);
  // The input is assumed to begin with its two-byte start-of-image marker, so the new APP1 segment
  // becomes the first segment after it.
  return jpeg.left(2) + segment + payload + jpeg.mid(2);
}

// Each call makes a fresh folder, so repeated names never collide. QImage::save picks the format
// from the extension, and its result is not checked.
QString WriteImageFile(const QString &name, const QImage &image) {
  const QString path = NewTempDir(QStringLiteral("img")) + "/" + name;
  image.save(path);
  return path;
}

// Passing the page size in points, rounded, as the bitmap size gives one pixel per point. The
// empty QString is the password.
QImage RenderPage(const QString &pdf, int page) {
  TPdfDocument doc(pdf, QString());
  const TSizeF size = doc.PageSize(page);
  QImage image;
  doc.RenderPage(page, image, qRound(size.Width), qRound(size.Height), 0);
  return image;
}

namespace {

// Calls body with the loaded page of a document opened in the engine.
template <class F>
void WithPage(const QString &pdf, int page, F body) {
  // The lock is taken before the engine is touched and is held for the whole body, so the lambda's
  // engine calls run under it too.
  RequireEngine();
  TEngineLock lock;
  // The engine reads the document out of this buffer, which must stay alive while the document is
  // open. Locals are destroyed in reverse order, so the page closes first, then the document, then
  // the buffer, and the lock is released last.
  const QByteArray data = ReadAll(pdf);
  TDocumentPtr doc(Engine().FPDF_LoadMemDocument64(data.constData(), size_t(data.size()), nullptr));
  if (!doc) return;
  TPagePtr p(Engine().FPDF_LoadPage(doc.get(), page));
  if (p) body(doc.get(), p.get());
}

}  // namespace

// Only objects placed directly on the page are listed; objects inside form XObjects are not.
// Objects whose bounds query fails are skipped. Left, bottom, right and top become a rectangle
// anchored at the lower edge: 10, 20, 110, 70 gives QRectF(10, 20, 100, 50).
QList<QRectF> ObjectBounds(const QString &pdf, int page, int type) {
  QList<QRectF> result;
  WithPage(pdf, page, [&](FPDF_DOCUMENT, FPDF_PAGE p) {
    const auto &api = Engine();
    for (int i = 0; i < api.FPDFPage_CountObjects(p); ++i) {
      FPDF_PAGEOBJECT object = api.FPDFPage_GetObject(p, i);
      float l = 0, b = 0, r = 0, t = 0;
      if (api.FPDFPageObj_GetType(object) == type && api.FPDFPageObj_GetBounds(object, &l, &b, &r, &t))
        result << QRectF(l, b, r - l, t - b);
    }
  });
  return result;
}

QList<QSize> ImagePixelSizes(const QString &pdf, int page) {
  QList<QSize> result;
  WithPage(pdf, page, [&](FPDF_DOCUMENT, FPDF_PAGE p) {
    const auto &api = Engine();
    for (int i = 0; i < api.FPDFPage_CountObjects(p); ++i) {
      FPDF_PAGEOBJECT object = api.FPDFPage_GetObject(p, i);
      // The metadata struct is zero-initialised, and the width and height it returns are the
      // stored pixel dimensions, not the size drawn on the page.
      FPDF_IMAGEOBJ_METADATA meta{};
      if (api.FPDFPageObj_GetType(object) == FPDF_PAGEOBJ_IMAGE && api.FPDFImageObj_GetImageMetadata(object, p, &meta))
        result << QSize(int(meta.width), int(meta.height));
    }
  });
  return result;
}

QList<QRgb> ImagePixelsAt(const QString &pdf, int page, const QPointF &point) {
  QList<QRgb> result;
  WithPage(pdf, page, [&](FPDF_DOCUMENT, FPDF_PAGE p) {
    const auto &api = Engine();
    for (int i = 0; i < api.FPDFPage_CountObjects(p); ++i) {
      FPDF_PAGEOBJECT object = api.FPDFPage_GetObject(p, i);
      FS_MATRIX m{};
      if (api.FPDFPageObj_GetType(object) != FPDF_PAGEOBJ_IMAGE || !api.FPDFPageObj_GetMatrix(object, &m)) continue;
      bool invertible = false;
      // An image occupies the unit square of its own matrix, so the inverted matrix maps the page
      // point into 0..1 coordinates. With a 200 x 100 image placed at (100, 200), the point (150,
      // 275) maps to (0.25, 0.75).
      const QPointF unit = QTransform(m.a, m.b, m.c, m.d, m.e, m.f).inverted(&invertible).map(point);
      // A non-invertible matrix (a zero-size placement) or a point outside the half-open unit
      // square is skipped. The half-open range keeps the pixel indices computed below inside the
      // bitmap.
      if (!invertible || unit.x() < 0 || unit.x() >= 1 || unit.y() < 0 || unit.y() >= 1) continue;
      TBitmapPtr bitmap(api.FPDFImageObj_GetBitmap(object));
      if (!bitmap) continue;
      const QImage pixels = EngineBitmapToBitmap(bitmap.get());
      // Image y runs upward and bitmap rows run downward, hence the 1 - y flip: (0.25, 0.75) on an
      // 8 x 8 bitmap reads pixel (2, 2).
      result << pixels.pixel(int(unit.x() * pixels.width()), int((1 - unit.y()) * pixels.height()));
    }
  });
  return result;
}

namespace {

// Walks one object and recurses into form XObjects, appending each image it meets with the
// bitmap's pixel size and the unit square mapped into page space.
void CollectImages(FPDF_PAGEOBJECT object, const QTransform &toPage, QList<TDrawnImage> &result) {
  const auto &api = Engine();
  // The matrix starts as identity, so a failed matrix query leaves the object's placement
  // unchanged.
  FS_MATRIX m{1, 0, 0, 1, 0, 0};
  api.FPDFPageObj_GetMatrix(object, &m);
  // QTransform multiplies row vectors, so the object's own matrix applies first and the enclosing
  // form's placement applies after it. For nested forms this composes from the inside out.
  const QTransform placed = QTransform(m.a, m.b, m.c, m.d, m.e, m.f) * toPage;
  if (api.FPDFPageObj_GetType(object) == FPDF_PAGEOBJ_IMAGE) {
    TBitmapPtr bitmap(api.FPDFImageObj_GetBitmap(object));
    // An image whose bitmap cannot be fetched is still reported, with an empty QSize but with real
    // bounds.
    const QSize size =
        bitmap ? QSize(api.FPDFBitmap_GetWidth(bitmap.get()), api.FPDFBitmap_GetHeight(bitmap.get())) : QSize();
    result << TDrawnImage{size, placed.mapRect(QRectF(0, 0, 1, 1))};
  } else if (api.FPDFPageObj_GetType(object) == FPDF_PAGEOBJ_FORM) {
    for (int i = 0; i < api.FPDFFormObj_CountObjects(object); ++i)
      CollectImages(api.FPDFFormObj_GetObject(object, static_cast<unsigned long>(i)), placed, result);
  }
}

}  // namespace

QList<TDrawnImage> DrawnImages(const QString &pdf, int page) {
  QList<TDrawnImage> result;
  WithPage(pdf, page, [&](FPDF_DOCUMENT, FPDF_PAGE p) {
    // Top-level objects start from the identity transform, because page space is the target.
    for (int i = 0; i < Engine().FPDFPage_CountObjects(p); ++i)
      CollectImages(Engine().FPDFPage_GetObject(p, i), QTransform(), result);
  });
  return result;
}

// The -1 remains when the document or the page fails to load, which sets it apart from a page with
// zero annotations.
int AnnotationCount(const QString &pdf, int page) {
  int count = -1;
  WithPage(pdf, page, [&](FPDF_DOCUMENT, FPDF_PAGE p) { count = Engine().FPDFPage_GetAnnotCount(p); });
  return count;
}

bool QpdfCheckPasses(const QString &pdf, QByteArray *output) {
  const TRunResult r = RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf});
  // The program's output is handed back even when the check fails; only exit code 0 counts as a
  // pass.
  if (output) *output = r.Output;
  return r.ExitCode == 0;
}

QString PdfToText(const QString &pdf) {
  // The "-" output argument sends the extracted text to standard output, which is decoded as
  // UTF-8.
  const TRunResult r = RunProgram(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
  return QString::fromUtf8(r.Output);
}

QByteArray QdfText(const QString &pdf) {
  const TRunResult r = RunProgram(QStringLiteral("qpdf"),
                                  {QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable"), pdf,
                                   QStringLiteral("-")});
  return r.Output;
}

namespace {

// inflateInit expects zlib-wrapped data. The loop drains 64 KiB at a time until inflate returns
// anything but Z_OK: Z_STREAM_END on success, or an error on bad or truncated input. Output
// decoded before an error is kept. An empty result, from a failed init or from nothing decoding,
// is what RawInflated reads as a stream that is not Flate.
QByteArray Inflate(const QByteArray &data) {
  QByteArray out;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return {};
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
  z.avail_in = uInt(data.size());
  char chunk[65536];
  int rc = Z_OK;
  do {
    z.next_out = reinterpret_cast<Bytef *>(chunk);
    z.avail_out = sizeof(chunk);
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(chunk, qsizetype(sizeof(chunk) - z.avail_out));
  } while (rc == Z_OK);
  inflateEnd(&z);
  return out;
}

}  // namespace

QByteArray RawInflated(const QString &pdf) {
  const QByteArray data = ReadAll(pdf);
  QByteArray out;
  qsizetype pos = 0;
  while (true) {
    const qsizetype start = data.indexOf("stream", pos);
    if (start < 0) break;
    // After the keyword, one CRLF or one LF is skipped, because the PDF syntax puts one of these
    // end-of-line markers before the stream data.
    qsizetype body = start + 6;
    if (data.mid(body, 2) == "\r\n") body += 2;
    else if (body < data.size() && data[body] == '\n') body += 1;
    // The body is taken up to the next endstream rather than by /Length, so any line end before
    // endstream stays in the body. zlib stops at the end of its own data and ignores those
    // trailing bytes.
    const qsizetype end = data.indexOf("endstream", body);
    if (end < 0) break;
    // Everything from the previous position through the keyword and its line end is copied
    // unchanged.
    out += data.mid(pos, body - pos);
    const QByteArray raw = data.mid(body, end - body);
    const QByteArray inflated = Inflate(raw);
    // Bodies that do not inflate are kept as their raw bytes, so uncompressed streams can be
    // searched too.
    out += (inflated.isEmpty() ? raw : inflated) + "endstream";
    // Skipping the 9 characters of endstream keeps the next search from matching the "stream"
    // inside it.
    pos = end + 9;
  }
  return out + data.mid(pos);
}

bool ContainsText(const QByteArray &data, const QByteArray &text) {
  // The second test covers hex strings: the text "ab" becomes "6162", and the data is upper-cased
  // so that lower-case hex digits in the file also match.
  return data.contains(text) || data.toUpper().contains(text.toHex().toUpper());
}

bool IsNear(QRgb pixel, QColor colour, int tolerance) {
  // Each colour channel must be within tolerance on its own, and alpha is ignored. With the
  // default of 60 from the header, (200, 10, 10) counts as near red.
  return std::abs(qRed(pixel) - colour.red()) <= tolerance && std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
         std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

}  // namespace korvane::test
