#include "PdfBuilder.h"

namespace korvane::test {

QByteArray BuildClassicPdf(const QList<QByteArray> &objects, const TClassicPdfOptions &options) {
  QByteArray out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  QList<qsizetype> offsets;
  for (qsizetype i = 0; i < objects.size(); ++i) {
    offsets << out.size();
    out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const qsizetype xref = out.size();
  out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f" + options.EntryEnd;
  for (qsizetype off : offsets) out += QByteArray::number(off).rightJustified(10, '0') + " 00000 n" + options.EntryEnd;
  out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root " + QByteArray::number(options.Root) + " 0 R" + options.TrailerExtra +
         " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF" + options.FileEnd;
  return out;
}

}  // namespace korvane::test
