#include "PdfBuilder.h"

namespace korvane::test {

QByteArray BuildClassicPdf(const QList<QByteArray> &objects, const TClassicPdfOptions &options) {
  QByteArray out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  QList<qsizetype> offsets;
  for (qsizetype i = 0; i < objects.size(); ++i) {
    offsets << (objects[i].isEmpty() ? -1 : out.size());
    if (!objects[i].isEmpty()) out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const qsizetype xref = out.size();
  out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f" + options.EntryEnd;
  for (qsizetype off : offsets)
    out += off < 0 ? "0000000000 00000 f" + options.EntryEnd
                   : QByteArray::number(off).rightJustified(10, '0') + " 00000 n" + options.EntryEnd;
  out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root " + QByteArray::number(options.Root) + " 0 R" + options.TrailerExtra +
         " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF" + options.FileEnd;
  return out;
}

namespace {

QByteArray Ref(int number) { return QByteArray::number(number) + " 0 R"; }

QByteArray Stream(const QByteArray &dict, const QByteArray &data) {
  return "<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

QByteArray SharedPageContent(int index, bool image) {
  QByteArray content;
  const int kind = index % 3;
  // GS1 is set outside a nested q, as drawing packages open their scopes.
  if (kind != 1) content += "q /GS1 gs q 1 0 0 rg 60 560 220 220 re f Q Q\n";
  if (kind != 0) content += "q /GS2 gs 0 0 1 rg 160 460 220 220 re f Q\n";
  if (kind != 1 && image) content += "q 144 0 0 144 380 600 cm /Im1 Do Q\n";
  return content + "BT /F1 24 Tf 60 400 Td (Page " + QByteArray::number(index + 1) + ") Tj ET\n";
}

}  // namespace

QByteArray BuildSharedResourcePdf(int pageCount, const TSharedResourceImage &image) {
  // 1 catalog, 2 page tree, 3 graphics states, 4 fonts, 5 font, 6 images,
  // 7 image; then per page its object and its content.
  const bool hasImage = !image.Jpeg.isEmpty();
  QList<QByteArray> objects(7 + 2 * pageCount);
  QByteArray resources = "/Resources << /ExtGState 3 0 R /Font 4 0 R";
  resources += hasImage ? " /XObject 6 0 R >>" : " >>";
  QByteArray kids;
  for (int i = 0; i < pageCount; ++i) {
    const int page = 8 + 2 * i;
    kids += Ref(page) + ' ';
    objects[page - 1] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] " +
                        (i + 1 < pageCount ? resources + ' ' : QByteArray()) + "/Contents " + Ref(page + 1) + " >>";
    objects[page] = Stream({}, SharedPageContent(i, hasImage));
  }
  objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pageCount) + ' ' + resources + " >>";
  objects[2] = "<< /GS1 << /Type /ExtGState /ca 0.3 >> /GS2 << /Type /ExtGState /ca 0.6 >> >>";
  objects[3] = "<< /F1 5 0 R >>";
  objects[4] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  objects[5] = hasImage ? "<< /Im1 7 0 R >>" : "<< >>";
  objects[6] = hasImage ? Stream("/Type /XObject /Subtype /Image /Width " + QByteArray::number(image.Width) +
                                     " /Height " + QByteArray::number(image.Height) +
                                     " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                                 image.Jpeg)
                        : "null";
  return BuildClassicPdf(objects);
}

}  // namespace korvane::test
