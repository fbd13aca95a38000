/*
 * Builds each hostile PDF in memory, mostly by handing a list of object bodies to BuildPdf; the
 * references inside them assume the list's first entry becomes object 1, the second object 2, and
 * so on. Two makers work at the byte level instead: TableBeyondTheEnd rewrites the cross-reference
 * entries BuildPdf wrote, and ObjectStreamHoldingItself lays out the whole file with a
 * cross-reference stream. HostilePdfs exposes the makers as a static table of name, maker and
 * heavy flag, built once on first call.
 */
#include "HostilePdf.h"

#include "PdfBuilder.h"

#include <QRegularExpression>

namespace korvane::test {
namespace {

// Parts shared by most files: the catalog as object 1 with its page tree at 2, a Helvetica font
// meant for object 4, and a content stream that shows the letter a.
const QByteArray kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";
const QByteArray kFont = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
const QByteArray kText = "BT /F1 24 Tf 72 700 Td (a page) Tj ET";

// contents is a reference such as "5 0 R"; moreResources is spliced inside the resources
// dictionary after the font entry, e.g. an /XObject entry, so it must begin with a space.
QByteArray Page(const QByteArray &contents, const QByteArray &moreResources = {}) {
  return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >>" + moreResources +
         " >> /Contents " + contents + " >>";
}

// /Length is the true byte count of data; dict is appended after it inside the dictionary, so it
// too must begin with a space.
QByteArray Stream(const QByteArray &data, const QByteArray &dict = {}) {
  return "<< /Length " + QByteArray::number(data.size()) + dict + " >>\nstream\n" + data + "\nendstream";
}

QByteArray PagesLoop() {
  // Object 2 lists itself (2 0 R) among its kids next to page 3, so a reader that walks the tree
  // without remembering visited nodes never ends.
  return BuildPdf({kCatalog, "<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 2 >>", Page("5 0 R"), kFont, Stream(kText)});
}

// One kid is a font, another a number.
QByteArray KidsNotPages() {
  return BuildPdf({kCatalog, "<< /Type /Pages /Kids [3 0 R 4 0 R 6 0 R] /Count 3 >>", Page("5 0 R"), kFont,
                   Stream(kText), "42"});
}

QByteArray WrongLength() {
  // The declared 100000 bytes far exceed the few dozen the stream holds, so a reader that trusts
  // /Length runs past endstream and the end of the file.
  return BuildPdf({kCatalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", Page("5 0 R"), kFont,
                   "<< /Length 100000 >>\nstream\n" + kText + "\nendstream"});
}

// Every entry of the table points a megabyte past the end of the file.
QByteArray TableBeyondTheEnd() {
  QByteArray pdf = BuildPdf({kCatalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", Page("5 0 R"), kFont, Stream(kText)});
  // Matches in-use entries only: a ten-digit offset, generation 00000 and n; entries marked f do
  // not match and are copied unchanged.
  static const QRegularExpression entry(QStringLiteral("(\\d{10}) 00000 n"));
  QString text = QString::fromLatin1(pdf);
  QString out;
  qsizetype last = 0;
  for (const QRegularExpressionMatch &m : entry.globalMatch(text)) {
    out += text.mid(last, m.capturedStart() - last);
    // Adds 1,000,000 and pads back to ten digits, e.g. 0000000015 becomes 0001000015, so every
    // line keeps its length and the table's own offset after startxref stays right.
    out += QString::number(m.captured(1).toLongLong() + 1'000'000).rightJustified(10, u'0') + QStringLiteral(" 00000 n");
    last = m.capturedEnd();
  }
  out += text.mid(last);
  // The text was read as Latin-1, so toLatin1 gives back every byte as it was.
  return out.toLatin1();
}

// One row of a cross-reference stream with /W [1 4 2]: a type byte, field2 as four big-endian
// bytes and field3 as two, e.g. XrefEntry(2, 6, 4) gives 02 00 00 00 06 00 04.
QByteArray XrefEntry(int type, quint32 field2, quint16 field3) {
  QByteArray e;
  e += char(type);
  for (int shift = 24; shift >= 0; shift -= 8) e += char((field2 >> shift) & 0xFF);
  e += char(field3 >> 8);
  e += char(field3 & 0xFF);
  return e;
}

// Objects 1 to 4 live in object stream 6, and the cross-reference stream says
// that object 6 lives there too.
QByteArray ObjectStreamHoldingItself() {
  const QList<QByteArray> members{kCatalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", Page("5 0 R"), kFont,
                                  "<< /Type /ObjStm /N 5 /First 0 >>"};
  // Object numbers of the members in order; the fifth member, another object stream dictionary,
  // claims number 6, the number of the stream that holds it.
  const QList<int> numbers{1, 2, 3, 4, 6};
  QByteArray header, body;
  for (qsizetype i = 0; i < members.size(); ++i) {
    // The header pairs each object number with its offset inside body, which readers count from
    // /First, the header's length.
    header += QByteArray::number(numbers[i]) + ' ' + QByteArray::number(body.size()) + ' ';
    body += members[i] + '\n';
  }
  QByteArray pdf = "%PDF-1.7\n";
  // Offset of object 5, needed for its type-1 entry.
  const qsizetype content = pdf.size();
  pdf += "5 0 obj\n" + Stream(kText) + "\nendobj\n";
  pdf += "6 0 obj\n" +
         Stream(header + body, " /Type /ObjStm /N 5 /First " + QByteArray::number(header.size())) + "\nendobj\n";
  const qsizetype xref = pdf.size();
  // Entry 0 is free with generation 0xFFFF; objects 1 to 4 sit in stream 6 at indices 0 to 3,
  // object 5 at its offset, object 6 at index 4 of itself, and object 7, this stream, at its own
  // offset.
  QByteArray table = XrefEntry(0, 0, 0xFFFF);
  for (quint16 i = 0; i < 4; ++i) table += XrefEntry(2, 6, i);
  table += XrefEntry(1, quint32(content), 0) + XrefEntry(2, 6, 4) + XrefEntry(1, quint32(xref), 0);
  // /Size 8 covers objects 0 to 7, one seven-byte row each.
  pdf += "7 0 obj\n" + Stream(table, " /Type /XRef /Size 8 /W [1 4 2] /Root 1 0 R") + "\nendobj\n";
  pdf += "startxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
  return pdf;
}

QByteArray FiftyMegabytesOfOperators() {
  QByteArray content = kText + '\n';
  const QByteArray line = "0 0 m 1 1 l S\n";
  // Reserving once spares the loop reallocations; the loop stops at the first line that reaches 50
  // MiB, so the stream exceeds it by less than one line.
  content.reserve(50 * 1024 * 1024 + line.size());
  while (content.size() < 50 * 1024 * 1024) content += line;
  return BuildPdf({kCatalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", Page("5 0 R"), kFont, Stream(content)});
}

// 40,000 x 25,000 RGB samples claimed, a megabyte of them present. The first
// page shows text over the image (a search finds it there), the second only
// the image, as a scan would.
QByteArray GigapixelImage() {
  // Only 1 MiB of zero samples decompress, against the 40000 × 25000 × 3 = 3,000,000,000 bytes the
  // image dictionary claims.
  const QByteArray zlib = qCompress(QByteArray(1024 * 1024, '\0'), 9).mid(4);  // without Qt's length prefix
  const QByteArray image =
      Stream(zlib, " /Type /XObject /Subtype /Image /Width 40000 /Height 25000 /ColorSpace /DeviceRGB "
                   "/BitsPerComponent 8 /Filter /FlateDecode");
  const QByteArray images = " /XObject << /Im0 6 0 R >>";
  // Pages are objects 3 and 7, their contents 5 and 8, the font 4 and the image 6, which both
  // pages name /Im0.
  return BuildPdf({kCatalog, "<< /Type /Pages /Kids [3 0 R 7 0 R] /Count 2 >>", Page("5 0 R", images), kFont,
                   Stream("q 300 0 0 300 100 300 cm /Im0 Do Q BT /F1 24 Tf 150 400 Td (a) Tj ET"), image,
                   Page("8 0 R", images), Stream("q 500 0 0 700 50 50 cm /Im0 Do Q")});
}

// A form that draws itself three times: read naively, each drawing reads it
// three times more (the fuzz target of redaction found this holding the
// engine for good).
QByteArray FormDrawingItself() {
  // Each level holds three half-size copies of the form, so naive expansion draws 3, 9, 27 and so
  // on, 59,049 drawings by the tenth level.
  const QByteArray form = "q 0.5 0 0 0.5 0 0 cm /Fm1 Do Q q 0.5 0 0 0.5 300 0 cm /Fm1 Do Q "
                          "q 0.5 0 0 0.5 0 400 cm /Fm1 Do Q " + kText;
  // The page and the form itself both name object 6, the form, as /Fm1, which closes the cycle.
  return BuildPdf({kCatalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", Page("5 0 R", " /XObject << /Fm1 6 0 R >>"),
                   kFont, Stream("/Fm1 Do " + kText),
                   Stream(form, " /Type /XObject /Subtype /Form /BBox [0 0 612 792] "
                                "/Resources << /Font << /F1 4 0 R >> /XObject << /Fm1 6 0 R >> >>")});
}

}  // namespace

const QList<THostilePdf> &HostilePdfs() {
  // Only the two large files are marked heavy; their outputs are judged by qpdf's page walk
  // instead of by comparing complaints.
  static const QList<THostilePdf> files{{"PagesLoop", PagesLoop},
                                        {"KidsNotPages", KidsNotPages},
                                        {"WrongLength", WrongLength},
                                        {"TableBeyondTheEnd", TableBeyondTheEnd},
                                        {"ObjectStreamHoldingItself", ObjectStreamHoldingItself},
                                        {"FiftyMegabytesOfOperators", FiftyMegabytesOfOperators, true},
                                        {"GigapixelImage", GigapixelImage, true},
                                        {"FormDrawingItself", FormDrawingItself}};
  return files;
}

}  // namespace korvane::test
