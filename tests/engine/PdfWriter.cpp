/*
 * Assembles small PDF files for tests from numbered object bodies. TPdfWriter keeps bodies in a
 * list where index plus one is the object number, so objects can be reserved, referenced and
 * filled in later. It then hands the list to BuildClassicPdf with the root and any trailer
 * additions. TFixtureDoc reserves the catalog and page tree, adds one font dictionary and reserves
 * one object per page. Its Finish fills the pages, page tree and catalog before building, so
 * SetPage calls must come before it.
 */
#include "PdfWriter.h"

#include "PdfBuilder.h"

namespace korvane::test {

int TPdfWriter::Reserve() {
  FBodies << QByteArray();
  // Numbers are one-based: the first body appended gets 1, so Set subtracts one to reach its slot.
  return int(FBodies.size());
}

int TPdfWriter::Add(const QByteArray &body) {
  FBodies << body;
  return int(FBodies.size());
}

void TPdfWriter::Set(int number, const QByteArray &body) { FBodies[number - 1] = body; }

QByteArray TPdfWriter::Stream(const QByteArray &dict, const QByteArray &data) {
  return "<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

QByteArray TPdfWriter::Ref(int number) { return QByteArray::number(number) + " 0 R"; }

QByteArray TPdfWriter::Finish(int root, const QByteArray &trailerExtra) const {
  TClassicPdfOptions options;
  options.Root = root;
  if (!trailerExtra.isEmpty()) options.TrailerExtra = " " + trailerExtra;
  return BuildClassicPdf(FBodies, options);
}

TFixtureDoc::TFixtureDoc(int pageCount, double width, double height) : FWidth(width), FHeight(height) {
  FCatalog = FWriter.Reserve();
  FPages = FWriter.Reserve();
  FFonts = FWriter.Add("<< /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> "
                       "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >> >>");
  for (int i = 0; i < pageCount; ++i) {
    FPageObjs << FWriter.Reserve();
    FPageSet << false;
  }
}

void TFixtureDoc::SetPage(int index, const QByteArray &content, const QByteArray &pageExtra) {
  const int stream = FWriter.Add(TPdfWriter::Stream({}, content));
  FWriter.Set(FPageObjs[index], "<< /Type /Page /Parent " + TPdfWriter::Ref(FPages) + " /MediaBox [0 0 " +
                                    QByteArray::number(FWidth) + " " + QByteArray::number(FHeight) +
                                    "] /Resources << /Font " + TPdfWriter::Ref(FFonts) + " >> /Contents " +
                                    TPdfWriter::Ref(stream) + " " + pageExtra + " >>");
  FPageSet[index] = true;
}

QByteArray TFixtureDoc::Finish(const QByteArray &catalogExtra, const QByteArray &trailerExtra) {
  QByteArray kids;
  for (int i = 0; i < FPageObjs.size(); ++i) {
    // Pages never given content get an empty content stream, so each Kids entry points to a
    // complete page object.
    if (!FPageSet[i]) SetPage(i, {});
    kids += TPdfWriter::Ref(FPageObjs[i]) + " ";
  }
  FWriter.Set(FPages, "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(FPageObjs.size()) + " >>");
  FWriter.Set(FCatalog, "<< /Type /Catalog /Pages " + TPdfWriter::Ref(FPages) + " " + catalogExtra + " >>");
  return FWriter.Finish(FCatalog, trailerExtra);
}

QByteArray PdfLiteral(const QByteArray &text) {
  QByteArray out = "(";
  for (char c : text) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out + ")";
}

QByteArray PdfUnicode(const QString &text) {
  QByteArray out = "<FEFF";
  // Each UTF-16 code unit becomes four upper-case hex digits, so é (0xE9) is written as 00E9.
  for (QChar c : text) out += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
  return out + ">";
}

}  // namespace korvane::test
