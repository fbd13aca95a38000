// Redaction of a page that draws a huge soft mask: a small picture under a
// 34,862 x 4,332 soft mask (the mask of a wide banner at 1,200 dpi), with the
// letter "a" forty times across it. The batch's redact --search a is timed
// in its two steps, the search and the redaction, with the peak memory.
//   huge_mask_redact_bench [FILE.pdf]   (with FILE the generated document is
//                                        kept there, to time other builds on it)
// Exit code 0 when the redaction wrote a file, 1 otherwise.

#include "../BenchSupport.h"
#include "uPdfRedact.h"
#include "uPdfium.h"
#include "uRedactSearch.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kMaskWidth = 34862;
constexpr int kMaskHeight = 4332;
constexpr int kHits = 40;

QByteArray Stream(const QByteArray &data, const QByteArray &dict) {
  return "<< /Length " + QByteArray::number(data.size()) + dict + " >>\nstream\n" + data + "\nendstream";
}

QByteArray Zlib(const QByteArray &data) { return qCompress(data, 9).mid(4); }

// A mask of soft vertical bands: rows alike, so the data packs to little.
QByteArray MaskSamples() {
  QByteArray row(kMaskWidth, '\0');
  for (int x = 0; x < kMaskWidth; ++x) row[x] = char((x / 97) % 2 ? 255 : 64 + (x % 97));
  QByteArray all;
  all.reserve(qsizetype(kMaskWidth) * kMaskHeight);
  for (int y = 0; y < kMaskHeight; ++y) all += row;
  return all;
}

QByteArray BuildDocument() {
  const QByteArray picture(349 * 43 * 3, char(0x30));
  QByteArray content = "q 560 0 0 69.6 26 600 cm /Im0 Do Q\nBT /F1 9 Tf\n";
  for (int i = 0; i < kHits; ++i)
    content += "1 0 0 1 " + QByteArray::number(30 + i * 13.8, 'f', 1) + " 630 Tm (a) Tj\n";
  content += "ET\n";
  const QList<QByteArray> objects{
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> "
      "/XObject << /Im0 5 0 R >> >> /Contents 7 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      Stream(Zlib(picture), " /Type /XObject /Subtype /Image /Width 349 /Height 43 /ColorSpace /DeviceRGB "
                            "/BitsPerComponent 8 /Filter /FlateDecode /SMask 6 0 R"),
      Stream(Zlib(MaskSamples()), " /Type /XObject /Subtype /Image /Width " + QByteArray::number(kMaskWidth) +
                                      " /Height " + QByteArray::number(kMaskHeight) +
                                      " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode"),
      Stream(content, {})};
  QByteArray out = "%PDF-1.7\n";
  QList<qsizetype> offsets;
  for (qsizetype i = 0; i < objects.size(); ++i) {
    offsets << out.size();
    out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const qsizetype xref = out.size();
  out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (qsizetype offset : offsets) out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
  out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         QByteArray::number(xref) + "\n%%EOF\n";
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  QGuiApplication app(argc, argv);
  QTemporaryDir dir;
  const QString source = argc > 1 ? QString::fromLocal8Bit(argv[1]) : dir.filePath(QStringLiteral("mask.pdf"));
  QFile file(source);
  const QByteArray bytes = BuildDocument();
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return 1;
  file.close();
  std::printf("document: %lld KB, soft mask %d x %d, %d hits\n", static_cast<long long>(bytes.size() / 1024),
              kMaskWidth, kMaskHeight, kHits);

  QElapsedTimer clock;
  clock.start();
  QList<TPdfRedactItem> areas;
  {
    TPdfDocument doc(source, QString());
    areas = FindRedactions(
        doc.PageCount(), [&doc](int page) { return TRedactSearchPage{&doc, page}; }, QStringLiteral("a"), false);
  }
  const qint64 searched = clock.restart();
  QStringList notes;
  try {
    notes = RedactPdf(source, dir.filePath(QStringLiteral("out.pdf")), areas);
  } catch (const EKorvaneError &e) {
    std::printf("redaction failed: %s\n", e.what());
    return 1;
  }
  const qint64 redacted = clock.elapsed();
  std::printf("search: %lld ms (%lld areas)\nredaction: %lld ms\npeak memory: %ld MiB\n",
              static_cast<long long>(searched), static_cast<long long>(areas.size()),
              static_cast<long long>(redacted), korvane::bench::PeakRssKiB() / 1024);
  for (const QString &note : notes) std::printf("note: %s\n", note.toUtf8().constData());
  return 0;
}
