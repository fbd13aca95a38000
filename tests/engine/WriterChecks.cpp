#include "WriterChecks.h"

#include "TestSupport.h"
#include "uPdfWriteSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <zlib.h>

namespace korvane::test {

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
  tiff += QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01\x00", 9) + char(orientation) + QByteArray("\x00\x00", 2);
  tiff += QByteArray("\x00\x00\x00\x00", 4);
  const QByteArray payload = QByteArray("Exif\x00\x00", 6) + tiff;
  const int length = int(payload.size()) + 2;
  QByteArray segment("\xFF\xE1", 2);
  segment += char(length >> 8);
  segment += char(length & 0xFF);
  return jpeg.left(2) + segment + payload + jpeg.mid(2);
}

QString WriteImageFile(const QString &name, const QImage &image) {
  const QString path = NewTempDir(QStringLiteral("img")) + "/" + name;
  image.save(path);
  return path;
}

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
  RequireEngine();
  TEngineLock lock;
  const QByteArray data = ReadAll(pdf);
  TDocumentPtr doc(Engine().FPDF_LoadMemDocument64(data.constData(), size_t(data.size()), nullptr));
  if (!doc) return;
  TPagePtr p(Engine().FPDF_LoadPage(doc.get(), page));
  if (p) body(doc.get(), p.get());
}

}  // namespace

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
      FPDF_IMAGEOBJ_METADATA meta{};
      if (api.FPDFPageObj_GetType(object) == FPDF_PAGEOBJ_IMAGE && api.FPDFImageObj_GetImageMetadata(object, p, &meta))
        result << QSize(int(meta.width), int(meta.height));
    }
  });
  return result;
}

int AnnotationCount(const QString &pdf, int page) {
  int count = -1;
  WithPage(pdf, page, [&](FPDF_DOCUMENT, FPDF_PAGE p) { count = Engine().FPDFPage_GetAnnotCount(p); });
  return count;
}

bool QpdfCheckPasses(const QString &pdf, QByteArray *output) {
  const TRunResult r = RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf});
  if (output) *output = r.Output;
  return r.ExitCode == 0;
}

QString PdfToText(const QString &pdf) {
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
    qsizetype body = start + 6;
    if (data.mid(body, 2) == "\r\n") body += 2;
    else if (body < data.size() && data[body] == '\n') body += 1;
    const qsizetype end = data.indexOf("endstream", body);
    if (end < 0) break;
    out += data.mid(pos, body - pos);
    const QByteArray raw = data.mid(body, end - body);
    const QByteArray inflated = Inflate(raw);
    out += (inflated.isEmpty() ? raw : inflated) + "endstream";
    pos = end + 9;
  }
  return out + data.mid(pos);
}

bool ContainsText(const QByteArray &data, const QByteArray &text) {
  return data.contains(text) || data.toUpper().contains(text.toHex().toUpper());
}

bool IsNear(QRgb pixel, QColor colour, int tolerance) {
  return std::abs(qRed(pixel) - colour.red()) <= tolerance && std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
         std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

namespace {

// The objects of a file as qpdf --json shows them, stream data decoded.
class TQpdfJson {
public:
  explicit TQpdfJson(const QString &pdf) {
    const TRunResult r =
        RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=pages"),
                                            QStringLiteral("--json-key=qpdf"), QStringLiteral("--json-stream-data=inline"),
                                            QStringLiteral("--decode-level=generalized"), pdf});
    const QJsonObject root = QJsonDocument::fromJson(r.Output).object();
    FPages = root[QStringLiteral("pages")].toArray();
    FObjects = root[QStringLiteral("qpdf")].toArray().at(1).toObject();
  }
  bool Valid() const { return !FObjects.isEmpty(); }
  const QJsonArray &Pages() const { return FPages; }

  // A value with a reference followed (a stream gives its dictionary).
  QJsonValue Resolve(const QJsonValue &value) const {
    const QString ref = value.toString();
    if (!ref.endsWith(QStringLiteral(" R"))) return value;
    const QJsonObject entry = FObjects[QStringLiteral("obj:") + ref].toObject();
    if (entry.contains(QStringLiteral("value"))) return entry[QStringLiteral("value")];
    return entry[QStringLiteral("stream")].toObject()[QStringLiteral("dict")];
  }
  QJsonObject Dict(const QJsonValue &value) const { return Resolve(value).toObject(); }
  QByteArray StreamData(const QJsonValue &ref) const {
    const QJsonObject stream = FObjects[QStringLiteral("obj:") + ref.toString()].toObject()[QStringLiteral("stream")].toObject();
    return QByteArray::fromBase64(stream[QStringLiteral("data")].toString().toLatin1());
  }
  // The page's resources, inherited through the page tree where the page has none.
  QJsonObject PageResources(QJsonValue node) const {
    for (int depth = 0; depth < 32; ++depth) {
      const QJsonObject dict = Dict(node);
      if (dict.contains(QStringLiteral("/Resources"))) return Dict(dict[QStringLiteral("/Resources")]);
      if (!dict.contains(QStringLiteral("/Parent"))) break;
      node = dict[QStringLiteral("/Parent")];
    }
    return {};
  }

private:
  QJsonArray FPages;
  QJsonObject FObjects;
};

const QHash<QString, QString> &CategoryOfOperator() {
  static const QHash<QString, QString> categories = {
      {QStringLiteral("gs"), QStringLiteral("/ExtGState")}, {QStringLiteral("Tf"), QStringLiteral("/Font")},
      {QStringLiteral("Do"), QStringLiteral("/XObject")},   {QStringLiteral("sh"), QStringLiteral("/Shading")},
      {QStringLiteral("cs"), QStringLiteral("/ColorSpace")}, {QStringLiteral("CS"), QStringLiteral("/ColorSpace")}};
  return categories;
}

bool DeviceColourSpace(const QString &name) {
  return name == QLatin1String("/DeviceRGB") || name == QLatin1String("/DeviceGray") ||
         name == QLatin1String("/DeviceCMYK") || name == QLatin1String("/Pattern");
}

// Checks one content stream (and the forms it draws) against its resources.
void CheckContent(const TQpdfJson &json, const QByteArray &content, const QJsonObject &resources, int depth,
                  const QString &where, QStringList &missing) {
  static const QRegularExpression use(QStringLiteral(R"((/[^\s/\[\]<>(){}%]+)\s+(gs|Tf|Do|sh|cs|CS)\b)"));
  for (auto it = use.globalMatch(QString::fromLatin1(content)); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    const QString name = m.captured(1), category = CategoryOfOperator().value(m.captured(2));
    if (category == QLatin1String("/ColorSpace") && DeviceColourSpace(name)) continue;
    const QJsonObject names = json.Dict(resources[category]);
    if (!names.contains(name)) {
      const QString entry = where + u' ' + category + u' ' + name;
      if (!missing.contains(entry)) missing.append(entry);
      continue;
    }
    const QJsonObject form = json.Dict(names[name]);
    if (category == QLatin1String("/XObject") && form[QStringLiteral("/Subtype")] == QStringLiteral("/Form") &&
        depth < 4) {
      const QJsonObject own = form.contains(QStringLiteral("/Resources")) ? json.Dict(form[QStringLiteral("/Resources")])
                                                                           : resources;
      CheckContent(json, json.StreamData(names[name]), own, depth + 1, where + u' ' + name, missing);
    }
  }
}

}  // namespace

QStringList MissingResources(const QString &pdf) {
  const TQpdfJson json(pdf);
  if (!json.Valid()) return {QStringLiteral("qpdf --json cannot read ") + pdf};
  QStringList missing;
  for (const QJsonValue &page : json.Pages()) {
    const QJsonObject entry = page.toObject();
    QByteArray content;
    for (const QJsonValue &stream : entry[QStringLiteral("contents")].toArray()) content += json.StreamData(stream) + '\n';
    const QString where = QStringLiteral("page %1:").arg(entry[QStringLiteral("pageposfrom1")].toInt());
    CheckContent(json, content, json.PageResources(entry[QStringLiteral("object")]), 0, where, missing);
  }
  return missing;
}

QStringList ReaderComplaints(const QString &pdf) {
  const QString dir = NewTempDir(QStringLiteral("readers"));
  QStringList complaints;
  const TRunResult poppler =
      RunProgram(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("6"), pdf, dir + QStringLiteral("/p")});
  const TRunResult mupdf = RunProgram(QStringLiteral("mutool"), {QStringLiteral("draw"), QStringLiteral("-r"),
                                                                 QStringLiteral("6"), QStringLiteral("-o"),
                                                                 dir + QStringLiteral("/m%d.png"), pdf});
  for (const QByteArray &line : (poppler.Output + '\n' + mupdf.Output).split('\n')) {
    const QString text = QString::fromUtf8(line).trimmed();
    if (text.isEmpty() || text.startsWith(QStringLiteral("page ")) || text.contains(QStringLiteral("ICC support")))
      continue;
    complaints.append(text);
  }
  if (poppler.ExitCode != 0) complaints.append(QStringLiteral("pdftoppm failed"));
  if (mupdf.ExitCode != 0) complaints.append(QStringLiteral("mutool draw failed"));
  return complaints;
}

QImage PopplerPage(const QString &pdf, int page) {
  const QString base = NewTempDir(QStringLiteral("poppler")) + QStringLiteral("/page");
  const QString number = QString::number(page);
  RunProgram(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("36"), QStringLiteral("-f"), number,
                                          QStringLiteral("-l"), number, QStringLiteral("-png"),
                                          QStringLiteral("-singlefile"), pdf, base});
  return QImage(base + QStringLiteral(".png"));
}

}  // namespace korvane::test
