/*
 * Builds signed PDF inputs for the tests that check the structure of signed files. FormPdf writes
 * a small form, and SignPdf adds a signature with the program's own writer and then fills in the
 * CMS. The revision helpers append incremental updates through AppendRevision. WrapSignature and
 * HiddenCopy instead splice bytes directly, to build wrapped and hidden-copy layouts. Most
 * functions reparse their input following earlier updates, so object numbers and offsets come from
 * the newest revision; a negative offset marks an unused number.
 */
#include "SignedPdfFixtures.h"

#include "PdfBuilder.h"
#include "uPdfRaw.h"
#include "uPdfSign.h"

#include <QRegularExpression>

namespace korvane::test {

namespace {

// Example: 5 gives "5 0 R".
QByteArray Ref(int n) { return QByteArray::number(n) + " 0 R"; }

// Always 20 bytes. Example: offset 1234 gives "0000001234 00000 n \n".
QByteArray Entry(qint64 offset) { return QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n"; }

QByteArray FreeEntry() { return "0000000000 00001 f \n"; }

int RootOf(const TPdfFile &file) { return RefNumber(DictValue(file.Trailer, "/Root")); }

// The number of the last object that is a signature dictionary.
int LastSignatureObject(const TPdfFile &file) {
  // Keeps the highest used number whose /Type is /Sig; -1 when there is none.
  int found = -1;
  for (size_t n = 1; n < file.Offsets.size(); ++n)
    if (file.Offsets[n] >= 0 && DictValue(ReadObject(file, int(n)), "/Type").trimmed() == "/Sig") found = int(n);
  return found;
}

qint64 LastStartxref(const QByteArray &pdf) {
  // The +9 skips the nine letters of "startxref", so reading starts just before the offset.
  qsizetype pos = pdf.lastIndexOf("startxref") + 9;
  return ReadNumber(pdf, pos);
}

// A classic cross-reference table of count entries and its trailer.
QByteArray XrefAndTrailer(const QList<qint64> &offsets, int root) {
  // Entry 0 is always the free head, so offsets[0] is never read. Four offsets give "0 4", the
  // head and three entries. Every entry is 20 bytes long, so the length depends only on the count
  // and the root.
  QByteArray text = "xref\n0 " + QByteArray::number(offsets.size()) + "\n0000000000 65535 f \n";
  for (qsizetype i = 1; i < offsets.size(); ++i) text += offsets[i] < 0 ? FreeEntry() : Entry(offsets[i]);
  return text + "trailer\n<< /Size " + QByteArray::number(offsets.size()) + " /Root " + Ref(root) + " >>\n";
}

}  // namespace

QByteArray FormPdf(int pageCount) {
  // Numbers follow TFormLayout: objects 1 to 5 in fixed order, then a page and its content per
  // loop turn. With two pages, page 1 is 6 with content 7, page 2 is 8 with content 9, and Spare's
  // /P points at 8.
  const int last = pageCount - 1;
  QByteArray kids;
  for (int i = 0; i < pageCount; ++i) kids += Ref(TFormLayout::Page(i)) + ' ';
  QList<QByteArray> objects{
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R] /DA (/Helv 0 Tf 0 g) >> >>",
      "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pageCount) + " >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /V (Jan) /Rect [72 600 300 620] /F 4 /P 6 0 R >>",
      "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Spare) /Rect [0 0 0 0] /F 132 /P " +
          Ref(TFormLayout::Page(last)) + " >>"};
  for (int i = 0; i < pageCount; ++i) {
    QByteArray annots;
    // With a single page, both widgets end up in the same /Annots array.
    if (i == 0) annots += "4 0 R ";
    if (i == last) annots += "5 0 R ";
    objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents " + Ref(TFormLayout::Content(i)) +
                   " /Resources << /Font << /F1 3 0 R >> >>" +
                   (annots.isEmpty() ? QByteArray() : " /Annots [" + annots + "]") + " >>";
    objects << StreamObject("BT /F1 24 Tf 72 700 Td (Signed page " + QByteArray::number(i + 1) + ") Tj ET");
  }
  return BuildClassicPdf(objects);
}

// Returns the same fixed bytes whatever the ranges hold.
QByteArray PlaceholderCms(const QByteArray &, const QByteArray &) { return QByteArray::fromHex("3003020100"); }

TSignedRange LastByteRange(const QByteArray &pdf) {
  // Only ranges that start at 0 match. The last match in file order wins, so the latest signature
  // is taken; with no match all fields stay -1.
  static const QRegularExpression re(QStringLiteral("/ByteRange *\\[ *0 +(\\d+) +(\\d+) +(\\d+) *\\]"));
  TSignedRange range;
  for (auto it = re.globalMatch(QString::fromLatin1(pdf)); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    range = {m.captured(1).toLongLong(), m.captured(2).toLongLong(), m.captured(3).toLongLong()};
  }
  return range;
}

QByteArray Resign(QByteArray pdf, qint64 hexStart, const TSignedRange &range, const TRangeSigner &signer) {
  // Signs [0, A) and [B, B + Length2). The hex is written just after the '<' at hexStart and
  // overwrites exactly as many bytes as it has, so every offset stays where it was.
  const QByteArray hex = signer(pdf.left(range.A), pdf.mid(range.B, range.Length2)).toHex().toUpper();
  pdf.replace(hexStart + 1, hex.size(), hex);
  return pdf;
}

QByteArray SignPdf(const QByteArray &pdf, const TRangeSigner &signer, int docMdp) {
  TSignOptions options;
  options.SignerName = QStringLiteral("Jan Novak");
  // For any docMdp above 0 the writer is asked to lock. The code then expects the parameters as
  // "/P 1 /V /1.2", and for 2 or 3 it overwrites the digit at offset 3 of that text.
  options.LockDocument = docMdp > 0;
  QByteArray bytes = BuildSignedPdf(ParsePdfData(pdf, TEarlierUpdates::Follow), options, PlaceholderCms);
  if (docMdp > 1) {
    const qsizetype at = bytes.lastIndexOf("/P 1 /V /1.2");
    bytes[at + 3] = char('0' + docMdp);
  }
  // A is where the /Contents hex string starts, so it serves as hexStart.
  const TSignedRange range = LastByteRange(bytes);
  return Resign(bytes, range.A, range, signer);
}

QByteArray SignIgnoringCertification(const QByteArray &pdf) {
  // The certification's permission is hidden from the writer and put back
  // afterwards: the bytes before the new revision stay as they were.
  QByteArray relaxed = pdf;
  const qsizetype at = relaxed.lastIndexOf("/P 1 /V /1.2");
  if (at >= 0) relaxed[at + 3] = '2';
  QByteArray out = SignPdf(relaxed);
  // at still points at the same byte in out, because the new revision only follows the old bytes.
  if (at >= 0) out[at + 3] = '1';
  return out;
}

QByteArray AppendRevision(const QByteArray &pdf, const QList<QPair<int, QByteArray>> &objects) {
  const TPdfFile file = ParsePdfData(pdf, TEarlierUpdates::Follow);
  TPdfUpdate update;
  // All pairs go into a single update, so the result has exactly one more revision.
  for (const auto &[num, text] : objects) AppendObject(update, file, num, text);
  return BuildIncrementalUpdate(file, update);
}

QByteArray ObjectText(const QByteArray &pdf, int num) {
  return ReadObject(ParsePdfData(pdf, TEarlierUpdates::Follow), num);
}

// The table size is the highest number plus one, which is the first free number.
int NextObject(const QByteArray &pdf) { return int(ParsePdfData(pdf, TEarlierUpdates::Follow).Offsets.size()); }

QByteArray StreamObject(const QByteArray &data, const QByteArray &dictExtra) {
  // /Length counts the data only, not the newline before endstream.
  return "<< /Length " + QByteArray::number(data.size()) + dictExtra + " >>\nstream\n" + data + "\nendstream";
}

QByteArray AddDss(const QByteArray &pdf) {
  const TPdfFile file = ParsePdfData(pdf, TEarlierUpdates::Follow);
  // Example: with n = 12, the certificate stream is 12, the response 13, the /DSS dictionary 14,
  // and the catalogue is rewritten with "/DSS 14 0 R".
  const int n = int(file.Offsets.size()), root = RootOf(file);
  return AppendRevision(pdf, {{n, StreamObject("certificate")},
                              {n + 1, StreamObject("ocsp response")},
                              {n + 2, "<< /Certs [" + Ref(n) + "] /OCSPs [" + Ref(n + 1) + "] /VRI << >> >>"},
                              {root, SetDictEntry(ReadObject(file, root), "/DSS", Ref(n + 2))}});
}

QByteArray ReplacePageContent(const QByteArray &pdf, int page, const QByteArray &content) {
  return AppendRevision(pdf, {{TFormLayout::Content(page), StreamObject(content)}});
}

QByteArray FillNameField(const QByteArray &pdf, const QByteArray &value) {
  return AppendRevision(pdf, {{TFormLayout::NameField,
                               SetDictEntry(ObjectText(pdf, TFormLayout::NameField), "/V", "(" + value + ")")}});
}

QByteArray AddTextAnnotation(const QByteArray &pdf, int page) {
  const TPdfFile file = ParsePdfData(pdf, TEarlierUpdates::Follow);
  const int n = int(file.Offsets.size()), pageNum = TFormLayout::Page(page);
  const QByteArray pageText = ReadObject(file, pageNum);
  const QByteArray annots = DictValue(pageText, "/Annots");
  return AppendRevision(
      pdf, {{n, "<< /Type /Annot /Subtype /Text /Rect [100 100 120 120] /Contents (Note) /P " + Ref(pageNum) + " >>"},
            {pageNum, SetDictEntry(pageText, "/Annots", annots.isEmpty() ? "[ " + Ref(n) + " ]" : AddRefToArray(annots, n))}});
}

QByteArray RewriteSignatureDictionary(const QByteArray &pdf, const QByteArray &extraEntries) {
  const TPdfFile file = ParsePdfData(pdf, TEarlierUpdates::Follow);
  const int sig = LastSignatureObject(file);
  QByteArray text = ReadObject(file, sig);
  // Inserted before the last ">>", which closes the signature dictionary.
  text.insert(text.lastIndexOf(">>"), extraEntries + ' ');
  return AppendRevision(pdf, {{sig, text}});
}

TWrapped WrapSignature(const QByteArray &s, const QByteArray &newContent) {
  const TSignedRange r = LastByteRange(s);
  const qint64 x0 = LastStartxref(s);
  const TPdfFile file = ParsePdfData(s, TEarlierUpdates::Follow);
  static const QByteArray closing = " >>\nendobj\n";
  // The second range must begin with the end of the signature dictionary, else an empty result.
  if (s.mid(r.B, closing.size()) != closing) return {};
  const int contentNum = TFormLayout::Content(0);
  QByteArray head = closing + QByteArray::number(contentNum) + " 0 obj\n" + StreamObject(newContent) + "\nendobj\n";
  // The new content has to fit between B and the old startxref x0; if not, an empty result.
  if (head.size() > x0 - r.B) return {};
  // Padding with newlines makes head end exactly at x0, so the new table starts where the old
  // startxref points.
  head += QByteArray(x0 - r.B - head.size(), '\n');
  // The table's length does not depend on the offsets it holds.
  QList<qint64> offsets(qsizetype(file.Offsets.size()), 0);
  const qint64 shift = head.size() + XrefAndTrailer(offsets, RootOf(file)).size();
  for (size_t i = 1; i < file.Offsets.size(); ++i) {
    const qint64 o = file.Offsets[i];
    // Numbers before B keep their offsets, and numbers at or after B move by shift. The content of
    // page 1 points into head, just after the closing text.
    offsets[qsizetype(i)] = int(i) == contentNum ? r.B + closing.size() : o < 0 ? -1 : o < r.B ? o : o + shift;
  }
  QByteArray out = s.left(r.B) + head + XrefAndTrailer(offsets, RootOf(file)) + s.mid(r.B);
  // /ByteRange [0 a b' l], written over the old numbers at the same width.
  const qsizetype open = out.lastIndexOf("/ByteRange [", r.A) + 11;
  const qsizetype close = out.indexOf(']', open);
  QByteArray range = "[0 " + QByteArray::number(r.A) + ' ' + QByteArray::number(r.B + shift) + ' ' +
                     QByteArray::number(r.Length2);
  range += QByteArray(close - open - range.size(), ' ');
  out.replace(open, range.size(), range);
  return {out, {r.A, r.B + shift, r.Length2}, r.A};
}

QByteArray HiddenCopy(const QByteArray &s) {
  const TSignedRange r = LastByteRange(s);
  const TPdfFile file = ParsePdfData(s, TEarlierUpdates::Follow);
  const int n = int(file.Offsets.size()), root = RootOf(file), page = TFormLayout::Page(0);
  const int hidden = n, sig = n + 1, widget = n + 2;
  // Three extra numbers for the hidden stream, the new signature and its widget. Only objects that
  // start before A keep an offset; all others become free.
  QList<qint64> offsets(n + 3, -1);
  for (int i = 1; i < n; ++i)
    if (file.Offsets[size_t(i)] >= 0 && file.Offsets[size_t(i)] < r.A) offsets[i] = file.Offsets[size_t(i)];
  // Everything up to B is kept, including the first range and the hex string, and the cut
  // dictionary is closed by hand.
  QByteArray out = s.left(r.B) + " >>\nendobj\n";
  const auto add = [&out, &offsets](int num, const QByteArray &text) {
    offsets[num] = out.size();
    out += QByteArray::number(num) + " 0 obj\n" + text + "\nendobj\n";
  };
  offsets[hidden] = out.size();
  out += QByteArray::number(hidden) + " 0 obj\n<< /Length " + QByteArray::number(r.Length2) + " >>\nstream\n";
  // copy is where the verbatim second range begins, so the new /ByteRange covers the same bytes as
  // the original one.
  const qint64 copy = out.size();
  out += s.mid(r.B, r.Length2) + "\nendstream\nendobj\n";
  add(sig, "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 " +
               QByteArray::number(r.A) + ' ' + QByteArray::number(copy) + ' ' + QByteArray::number(r.Length2) +
               "] /Contents " + s.mid(r.A, r.B - r.A) + " >>");
  add(widget, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Podpis1) /F 132 /Rect [0 0 0 0] /P " + Ref(page) +
                  " /V " + Ref(sig) + " >>");
  add(page, SetDictEntry(ReadObject(file, page), "/Annots", "[ " + Ref(widget) + " ]"));
  add(root, SetDictEntry(ReadObject(file, root), "/AcroForm", "<< /Fields [ " + Ref(widget) + " ] >>"));
  // The table's offset is taken before it is written, for startxref.
  const qint64 xref = out.size();
  out += XrefAndTrailer(offsets, root) + "startxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
  return out;
}

QByteArray ManyRevisionsPdf(int pageCount, int revisionCount) {
  QByteArray pdf = SignPdf(FormPdf(pageCount));
  for (int revision = 2; revision < revisionCount; ++revision) {
    // From revision 2 the changes go annotation, signature, validation data, form filling, and
    // then repeat. With revisionCount 5 that is an annotation on page 3 % pageCount... more
    // simply: an annotation, a signature, then validation data.
    switch (revision % 4) {
      case 0: pdf = AddDss(pdf); break;
      case 1: pdf = FillNameField(pdf, "Value " + QByteArray::number(revision)); break;
      case 2: pdf = AddTextAnnotation(pdf, revision % pageCount); break;
      default: pdf = SignPdf(pdf); break;
    }
  }
  return pdf;
}

}  // namespace korvane::test
