/*
 * Serialises a list of object bodies into a PDF: element i becomes object i+1, and each byte
 * offset is recorded as it is written. The offsets form a classic cross-reference table that
 * startxref points to, with object 1 named as the root.
 */
#include "PdfBuilder.h"

namespace korvane::test {

QByteArray BuildPdf(const QList<QByteArray> &objects) {
  QByteArray out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  QList<qsizetype> offsets;
  for (qsizetype i = 0; i < objects.size(); ++i) {
    offsets << out.size();
    out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const qsizetype xref = out.size();
  out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
  // Each entry is a ten-digit zero-padded offset, keeping every line at 20 bytes.
  for (qsizetype off : offsets) out += QByteArray::number(off).rightJustified(10, '0') + " 00000 n \n";
  out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         QByteArray::number(xref) + "\n%%EOF\n";
  return out;
}

}  // namespace korvane::test
