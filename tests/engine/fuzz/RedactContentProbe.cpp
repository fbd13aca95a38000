/*
 * Wraps fuzz bytes as the content of a one-page, 600 x 600 PDF and redacts a box in its middle.
 * The same bytes are also drawn by a form XObject at half scale, next to a font, an 8 x 8 image
 * and a transparency state. The source and output files live in one temporary folder that every
 * call reuses. The redacted file is then reopened to confirm it still has one page. The objects
 * are numbered by their place in the list, so "2 0 R" is the second entry.
 */
#include "RedactContentProbe.h"

#include "PdfBuilder.h"
#include "uPdfRedact.h"
#include "uPdfium.h"

#include <QFile>
#include <QTemporaryDir>

#include <exception>

namespace {

QByteArray Stream(const QByteArray &data, const QByteArray &dict) {
  // The /Length is the exact byte count of data, and any extra dictionary keys are placed after
  // it.
  return "<< /Length " + QByteArray::number(data.size()) + dict + " >>\nstream\n" + data + "\nendstream";
}

QByteArray PageAround(const QByteArray &content) {
  QByteArray image;
  // 64 pixels of 3 bytes each make the 192 bytes that an 8 x 8 DeviceRGB image at 8 bits per
  // component needs.
  for (int i = 0; i < 8 * 8; ++i) image += QByteArray::fromHex(i % 2 ? "c03020" : "2040e0");
  return korvane::test::BuildPdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 600] /Resources 8 0 R /Contents 4 0 R >>",
       Stream(content, {}), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
       Stream(content, " /Type /XObject /Subtype /Form /BBox [0 0 600 600] /Matrix [0.5 0 0 0.5 150 150] "
                       "/Resources 9 0 R"),
       Stream(image, " /Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8"),
       "<< /Font << /F1 5 0 R >> /XObject << /Fm1 6 0 R /Im1 7 0 R >> /ExtGState << /G1 << /CA 0.5 /ca 0.5 >> >> >>",
       "<< /Font << /F1 5 0 R >> /XObject << /Im1 7 0 R >> >>"});
}

bool WriteFile(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  // A short write counts as a failure, just as a failed open does.
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

QString ProbeRedactContent(const QByteArray &content) {
  static QTemporaryDir scratch;
  const QString source = scratch.filePath(QStringLiteral("source.pdf"));
  const QString target = scratch.filePath(QStringLiteral("redacted.pdf"));
  // The previous output is removed first, so a stale file from an earlier input is never reopened
  // as this one's result.
  QFile::remove(target);
  if (!WriteFile(source, PageAround(content))) return QStringLiteral("the source could not be written");
  try {
    RedactPdf(source, target, {TPdfRedactItem{0, TRectF{200, 200, 400, 400}, false}});
  } catch (const EKorvaneError &) {
    // EKorvaneError is the program's own refusal of bad content, which is an accepted outcome. Any
    // other std::exception is reported, and anything not derived from it propagates to the fuzzer.
    return {};
  } catch (const std::exception &e) {
    return QStringLiteral("redaction raised %1").arg(QString::fromUtf8(e.what()));
  }
  try {
    TPdfDocument written(target, QString());
    if (written.PageCount() != 1) return QStringLiteral("the written file has %1 pages").arg(written.PageCount());
  } catch (const EKorvaneError &e) {
    return QStringLiteral("the written file does not open: %1").arg(e.Message());
  }
  return {};
}
