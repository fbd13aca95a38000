/*
 * Writes classic PDF files as byte arrays from object body texts. BuildClassicPdf numbers the
 * bodies from 1, records each byte offset and appends a cross-reference table and a trailer; every
 * other builder only fills a list of bodies whose positions fix their object numbers. Small
 * helpers write references, streams with a computed /Length, outline items and link annotations.
 * TTaggedLayout and the numbering comments in the other builders fix each object's number before
 * any body is written, so bodies can refer to each other freely. Nothing is compressed, so all
 * content stays readable text.
 */
#include "PdfBuilder.h"

#include <algorithm>

namespace korvane::test {

// Body i in the list becomes object i+1, and its offset is the output size just before its "obj"
// line. An empty body writes nothing, and -1 marks its table entry as free.
QByteArray BuildClassicPdf(const QList<QByteArray> &objects, const TClassicPdfOptions &options) {
  // The second comment line holds bytes above 127, the usual way a PDF marks itself as binary.
  QByteArray out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  QList<qsizetype> offsets;
  for (qsizetype i = 0; i < objects.size(); ++i) {
    offsets << (objects[i].isEmpty() ? -1 : out.size());
    if (!objects[i].isEmpty()) out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const qsizetype xref = out.size();
  // The table starts at object 0, the head of the free list with generation 65535, and /Size
  // counts it: three bodies give "0 4" and /Size 4.
  out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f" + options.EntryEnd;
  // With a two-byte EntryEnd, each entry is 20 bytes: a ten-digit offset, a five-digit generation
  // and the type. Offset 15 becomes "0000000015 00000 n".
  for (qsizetype off : offsets)
    out += off < 0 ? "0000000000 00000 f" + options.EntryEnd
                   : QByteArray::number(off).rightJustified(10, '0') + " 00000 n" + options.EntryEnd;
  // startxref points at the "xref" keyword, whose offset was taken before the table was appended.
  out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root " + QByteArray::number(options.Root) + " 0 R" + options.TrailerExtra +
         " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF" + options.FileEnd;
  return out;
}

// Objects: 1 catalog, 2 page tree, 3 page, 4 the field that is also its widget, 5 the font; /F 4
// sets the annotation's print flag.
QByteArray BuildFilledFormPdf() {
  return BuildPdf({"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /DR << /Font << /Helv 5 0 R >> >> "
                   "/DA (/Helv 12 Tf 0 g) /NeedAppearances true >> >>",
                   "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Annots [4 0 R] >>",
                   "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Hello Form) /Rect [20 300 280 330] "
                   "/P 3 0 R /DA (/Helv 12 Tf 0 g) /F 4 >>",
                   "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
}

QByteArray BuildTypesetTextPdf() {
  // Accents in the font's own codes: 1 caron, 2 ring, 3 acute, 5 dotless i.
  // TJ numbers move by thousandths of the size; an accent is centred over
  // its letter from the two glyph widths (Helvetica: a 556, u 556, r 333,
  // s 500, dotless i 278, accents 333).
  const QByteArray content =
      "BT /F1 12 Tf 72 700 Td (The program sup-) Tj 0 -14 Td (ports Linden-) Tj 0 -14 Td (mayer and more.) Tj ET\n"
      "BT /F1 12 Tf 72 650 Td [(Chv) -111.5 (\\003) 444.5 (ala a p) (\\001) 333 (r) 27.5 (\\003) 305.5 (\\005li) -83.5 "
      "(\\001) 416.5 (s)] TJ ET\n"
      "BT /F1 12 Tf 72 636 Td [(Pru) 444.5 (\\002) -111.5 (vodce soft\\255)] TJ 0 -14 Td (ware) Tj ET\n";
  // /Length is measured from the same bytes written, so it stays exact when the text is edited.
  // /Differences maps codes 1 to 3 and 5 to accent glyphs, while code 4 keeps its WinAnsi meaning.
  return BuildClassicPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding /BaseEncoding /WinAnsiEncoding "
      "/Differences [1 /caron /ring /acute 5 /dotlessi] >> >>",
      "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
  });
}

// Object 1 is a placeholder until the name tree entries are known; objects 2 and 3 are the page
// tree and the page.
QByteArray BuildAttachmentsPdf(const QList<TEmbeddedFile> &files) {
  QByteArray names;
  QList<QByteArray> objects{"", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>"};
  for (qsizetype i = 0; i < files.size(); ++i) {
    // Each file takes the next two numbers, its file specification and then its data stream: with
    // two files they are 4 and 5, then 6 and 7.
    const QByteArray spec = QByteArray::number(objects.size() + 1);
    const QByteArray data = QByteArray::number(objects.size() + 2);
    // Keys f000, f001, ... are zero-padded so that byte-string order matches the given order, up
    // to 1000 files.
    names += "(f" + QByteArray::number(i).rightJustified(3, '0') + ") " + spec + " 0 R ";
    objects << "<< /Type /Filespec /F (" + files[i].Name + ") /UF (" + files[i].Name + ") /EF << /F " + data + " 0 R >> >>";
    objects << "<< /Type /EmbeddedFile /Length " + QByteArray::number(files[i].Data.size()) + " >>\nstream\n" +
                   files[i].Data + "\nendstream";
  }
  objects[0] = "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [" + names + "] >> >> >>";
  return BuildClassicPdf(objects);
}

}  // namespace korvane::test

namespace korvane::test {

namespace {

QByteArray Ref(int n) { return QByteArray::number(n) + " 0 R"; }

// /Length counts the data alone; the newlines around it lie outside the stream's bytes.
QByteArray Stream(const QByteArray &dict, const QByteArray &data) {
  return "<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Object numbers of the tagged document.
struct TTaggedLayout {
  // The page count, on which every per-page number and every number after the pages depends.
  int Pages;
  static constexpr int Catalog = 1, PageTree = 2, Info = 3, Outlines = 4, Dests = 5, Metadata = 6, StructRoot = 7,
                       DocumentElem = 8, Font = 9;
  // Each page takes three numbers from 10: page object, content stream, P element. Page 0 takes 10
  // to 12, page 1 takes 13 to 15.
  int Page(int i) const { return 10 + 3 * i; }
  int Content(int i) const { return Page(i) + 1; }
  int Para(int i) const { return Page(i) + 2; }
  // The first number after the pages: with 5 pages, Page(5) is 25, so Chapter1 is 25 and LinkElem
  // is 35.
  int Base() const { return Page(Pages); }
  int Chapter1() const { return Base(); }
  int Section11() const { return Base() + 1; }
  int Chapter2() const { return Base() + 2; }
  int Chapter3() const { return Base() + 3; }
  int Appendix() const { return Base() + 4; }
  int AppendixA() const { return Base() + 5; }
  int LinkByName() const { return Base() + 6; }
  int LinkByGoTo() const { return Base() + 7; }
  int LinkExplicit() const { return Base() + 8; }
  int LinkBack() const { return Base() + 9; }
  int LinkElem() const { return Base() + 10; }
  // Equals LinkElem's number, the highest one, so a list of Count bodies covers numbers 1 to Count
  // with no gap.
  int Count() const { return Base() + 10; }
};

// Page labels: indexes 0 and 1 in lower-case roman, then from index 2 decimal numbers from 1 with
// the prefix "tag-".
QByteArray TaggedCatalog(const QByteArray &tag, const TTaggedLayout &l) {
  return "<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R /Names << /Dests 5 0 R >> /PageLabels << /Nums [0 << /S "
         "/r >> 2 << /S /D /P (" + tag + "-) >>] >> /Metadata 6 0 R /Lang (cs-CZ) /MarkInfo << /Marked true >> "
         "/StructTreeRoot 7 0 R /OpenAction [" + Ref(l.Page(0)) + " /Fit] /PageMode /UseOutlines >>";
}

QByteArray TaggedXmp(const QByteArray &tag) {
  return "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + tag +
         " title</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

QByteArray TaggedStructRoot(const TTaggedLayout &l) {
  QByteArray nums;
  // Each page's /StructParents key i maps to an array holding its P element for MCID 0. Key Pages
  // maps straight to the link element, as an annotation's /StructParent does. ParentTreeNextKey is
  // one past the last key.
  for (int i = 0; i < l.Pages; ++i) nums += QByteArray::number(i) + " [" + Ref(l.Para(i)) + "] ";
  nums += QByteArray::number(l.Pages) + " " + Ref(l.LinkElem());
  return "<< /Type /StructTreeRoot /K [8 0 R] /ParentTree << /Nums [" + nums + "] >> /ParentTreeNextKey " +
         QByteArray::number(l.Pages + 1) + " /RoleMap << /Chapter /Sect >> >>";
}

QByteArray TaggedPage(const TTaggedLayout &l, int i) {
  QByteArray annots;
  if (i == 0)
    annots = " /Annots [" + Ref(l.LinkByName()) + " " + Ref(l.LinkByGoTo()) + " " + Ref(l.LinkExplicit()) + "]";
  // With a single page, this replaces the first page's three links, leaving only the back link.
  if (i == l.Pages - 1) annots = " /Annots [" + Ref(l.LinkBack()) + "]";
  return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Resources << /Font << /F1 9 0 R >> >> /Contents " +
         Ref(l.Content(i)) + " /StructParents " + QByteArray::number(i) + annots + " >>";
}

// A prev or next of 0 omits that entry; object numbers start at 1, so 0 never names an item.
QByteArray OutlineItem(const QByteArray &title, int parent, int prev, int next, const QByteArray &rest) {
  QByteArray item = "<< /Title (" + title + ") /Parent " + Ref(parent);
  if (prev > 0) item += " /Prev " + Ref(prev);
  if (next > 0) item += " /Next " + Ref(next);
  return item + " " + rest + " >>";
}

// Each link is a 40 by 20 point box at y 10 to 30. The callers place them at x 10, 60, 110 and
// 160, so they never overlap.
QByteArray LinkAnnot(int x, const QByteArray &rest) {
  return "<< /Type /Annot /Subtype /Link /Rect [" + QByteArray::number(x) + " 10 " + QByteArray::number(x + 40) +
         " 30] /Border [0 0 0] " + rest + " >>";
}

}  // namespace

QByteArray BuildTaggedPdf(const QByteArray &tag, int pageCount) {
  const TTaggedLayout l{pageCount};
  QList<QByteArray> objects(l.Count());
  // Converts the 1-based object number to its list index. Every slot from 1 to Count is set below,
  // so the table has no free entries.
  const auto set = [&](int num, const QByteArray &text) { objects[num - 1] = text; };
  const QByteArray n = QByteArray::number(pageCount);
  set(l.Catalog, TaggedCatalog(tag, l));
  QByteArray kids, paras, names;
  for (int i = 0; i < pageCount; ++i) {
    kids += Ref(l.Page(i)) + " ";
    paras += Ref(l.Para(i)) + " ";
  }
  // Name tree keys sort as byte strings: p1, p10, p11, ..., p2, ...
  QList<QByteArray> keys;
  for (int i = 0; i < pageCount; ++i) keys << tag + "-p" + QByteArray::number(i + 1);
  // For 11 pages the order is tag-p1, tag-p10, tag-p11, tag-p2, and so on, as name trees require.
  std::sort(keys.begin(), keys.end());
  for (const QByteArray &key : keys)
    names += "(" + key + ") [" + Ref(l.Page(key.mid(tag.size() + 2).toInt() - 1)) + " /XYZ 0 400 0] ";
  set(l.PageTree, "<< /Type /Pages /Kids [" + kids + "] /Count " + n + " >>");
  set(l.Info, "<< /Title (" + tag + " title) /Author (Tester) >>");
  set(l.Outlines, "<< /Type /Outlines /First " + Ref(l.Chapter1()) + " /Last " + Ref(l.Appendix()) + " /Count 6 >>");
  set(l.Dests, "<< /Names [" + names + "] >>");
  set(l.Metadata, Stream("/Type /Metadata /Subtype /XML", TaggedXmp(tag)));
  set(l.StructRoot, TaggedStructRoot(l));
  set(l.DocumentElem, "<< /Type /StructElem /S /Document /P 7 0 R /K [" + paras + Ref(l.LinkElem()) + "] >>");
  set(l.Font, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (int i = 0; i < pageCount; ++i) {
    set(l.Page(i), TaggedPage(l, i));
    set(l.Content(i), Stream({}, "/P << /MCID 0 >> BDC BT /F1 20 Tf 20 300 Td (" + tag + " page " +
                                     QByteArray::number(i + 1) + ") Tj ET EMC"));
    set(l.Para(i), "<< /Type /StructElem /S /P /P 8 0 R /Pg " + Ref(l.Page(i)) + " /K 0 >>");
  }
  // The outline root counts all six items as open. Chapter 3 targets page index pageCount-2, which
  // needs at least two pages.
  const int root = l.Outlines;
  set(l.Chapter1(), OutlineItem(tag + " Chapter 1", root, 0, l.Chapter2(),
                                "/First " + Ref(l.Section11()) + " /Last " + Ref(l.Section11()) + " /Count 1 /Dest [" +
                                    Ref(l.Page(0)) + " /Fit]"));
  set(l.Section11(), OutlineItem(tag + " Section 1.1", l.Chapter1(), 0, 0, "/Dest (" + tag + "-p2)"));
  set(l.Chapter2(), OutlineItem(tag + " Chapter 2", root, l.Chapter1(), l.Chapter3(),
                                "/A << /S /GoTo /D (" + tag + "-p3) >>"));
  set(l.Chapter3(), OutlineItem(tag + " Chapter 3", root, l.Chapter2(), l.Appendix(),
                                "/A << /S /GoTo /D [" + Ref(l.Page(pageCount - 2)) + " /XYZ 0 300 0] >>"));
  set(l.Appendix(), OutlineItem(tag + " Appendix", root, l.Chapter3(), 0,
                                "/First " + Ref(l.AppendixA()) + " /Last " + Ref(l.AppendixA()) + " /Count 1"));
  set(l.AppendixA(), OutlineItem(tag + " Appendix A", l.Appendix(), 0, 0, "/Dest (" + tag + "-p" + n + ")"));
  set(l.LinkByName(), LinkAnnot(10, "/Dest (" + tag + "-p2) /StructParent " + n));
  set(l.LinkByGoTo(), LinkAnnot(60, "/A << /S /GoTo /D (" + tag + "-p" + n + ") >>"));
  set(l.LinkExplicit(), LinkAnnot(110, "/Dest [" + Ref(l.Page(pageCount - 1)) + " /Fit]"));
  set(l.LinkBack(), LinkAnnot(160, "/Dest [" + Ref(l.Page(0)) + " /Fit]"));
  set(l.LinkElem(), "<< /Type /StructElem /S /Link /P 8 0 R /Pg " + Ref(l.Page(0)) + " /K << /Type /OBJR /Obj " +
                        Ref(l.LinkByName()) + " >> >>");
  // /Info reaches the trailer through TrailerExtra, with its leading space.
  return BuildClassicPdf(objects, {.TrailerExtra = " /Info 3 0 R"});
}

namespace {

QByteArray SharedPageContent(int index, bool image) {
  QByteArray content;
  // Page index mod 3 picks the drawing: 0 gives the GS1 box and the image, 1 the GS2 box, 2 both
  // boxes and the image.
  const int kind = index % 3;
  // GS1 is set outside a nested q, as drawing packages open their scopes.
  if (kind != 1) content += "q /GS1 gs q 1 0 0 rg 60 560 220 220 re f Q Q\n";
  if (kind != 0) content += "q /GS2 gs 0 0 1 rg 160 460 220 220 re f Q\n";
  // The unit image square is scaled to 144 by 144 points, with its corner at (380, 600).
  if (kind != 1 && image) content += "q 144 0 0 144 380 600 cm /Im1 Do Q\n";
  return content + "BT /F1 24 Tf 60 400 Td (Page " + QByteArray::number(index + 1) + ") Tj ET\n";
}

}  // namespace

QByteArray BuildSharedResourcePdf(int pageCount, const TSharedResourceImage &image) {
  // 1 catalog, 2 page tree, 3 graphics states, 4 fonts, 5 font, 6 images,
  // 7 image; then per page its object and its content.
  const bool hasImage = !image.Jpeg.isEmpty();
  // Seven fixed objects, then two per page: page i is object 8+2i and its content 9+2i, stored at
  // list indexes 7+2i and 8+2i.
  QList<QByteArray> objects(7 + 2 * pageCount);
  QByteArray resources = "/Resources << /ExtGState 3 0 R /Font 4 0 R";
  resources += hasImage ? " /XObject 6 0 R >>" : " >>";
  QByteArray kids;
  for (int i = 0; i < pageCount; ++i) {
    const int page = 8 + 2 * i;
    kids += Ref(page) + ' ';
    // Every page but the last names the shared dictionaries itself, while the last page inherits
    // them from the page tree.
    objects[page - 1] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] " +
                        (i + 1 < pageCount ? resources + ' ' : QByteArray()) + "/Contents " + Ref(page + 1) + " >>";
    objects[page] = Stream({}, SharedPageContent(i, hasImage));
  }
  objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pageCount) + ' ' + resources + " >>";
  objects[2] = "<< /GS1 << /Type /ExtGState /ca 0.3 >> /GS2 << /Type /ExtGState /ca 0.6 >> >>";
  objects[3] = "<< /F1 5 0 R >>";
  objects[4] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  // Without an image, /XObject is never named, yet objects 6 and 7 are still written, so the
  // per-page numbers do not shift.
  objects[5] = hasImage ? "<< /Im1 7 0 R >>" : "<< >>";
  objects[6] = hasImage ? Stream("/Type /XObject /Subtype /Image /Width " + QByteArray::number(image.Width) +
                                     " /Height " + QByteArray::number(image.Height) +
                                     " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                                 image.Jpeg)
                        : "null";
  return BuildClassicPdf(objects);
}

}  // namespace korvane::test

namespace korvane::test {

namespace {

// Always two decimals: 595 becomes "595.00".
QByteArray Num(double value) { return QByteArray::number(value, 'f', 2); }

QByteArray DetailedPageContent(double w, double h) {
  QByteArray c = "0.6 0.6 0.6 RG 0.3 w\n";
  // Grid lines run every 20 points, leaving out the page edges: a width of 595 gives x from 20 to
  // 580, 29 lines.
  for (double x = 20; x < w; x += 20) c += Num(x) + " 0 m " + Num(x) + ' ' + Num(h) + " l S\n";
  for (double y = 20; y < h; y += 20) c += "0 " + Num(y) + " m " + Num(w) + ' ' + Num(y) + " l S\n";
  c += "BT /F1 9 Tf 0.15 0.15 0.55 rg 14 " + Num(h - 24) + " Td\n";
  // Lines step down 12 points from h-24 while 24+12k stays below h: a height of 842 gives 68
  // lines.
  for (int k = 1; 24 + 12 * k < h; ++k) c += "(Line " + QByteArray::number(k) + " of the detailed page) Tj 0 -12 Td\n";
  c += "ET\n";
  c += "BT /F1 12 Tf 0.2 0.1 0.4 rg " + Num(0.6 * w) + ' ' + Num(0.4 * h) + " Td (Needle) Tj ET\n";
  // The unit image square is stretched to 0.3 width by 0.2 height, with its corner at (0.1 width,
  // 0.5 height), under opacity 0.5.
  c += "q /GS1 gs " + Num(0.3 * w) + " 0 0 " + Num(0.2 * h) + ' ' + Num(0.1 * w) + ' ' + Num(0.5 * h) + " cm /Im1 Do Q\n";
  c += "q 1 0 0 1 " + Num(0.55 * w) + ' ' + Num(0.75 * h) + " cm /Fm1 Do Q\n";
  // The second stamp is scaled by half, with its corner at (0.1 width, 0.1 height).
  c += "q 0.5 0 0 0.5 " + Num(0.1 * w) + ' ' + Num(0.1 * h) + " cm /Fm1 Do Q\n";
  return c;
}

}  // namespace

QByteArray BuildDetailedPagePdf(double width, double height, int pageCount) {
  // 1 catalog, 2 page tree, 3 resources, 4 font, 5 picture, 6 form; then
  // per page its object and its content.
  QList<QByteArray> objects(6 + 2 * pageCount);
  QByteArray kids;
  for (int i = 0; i < pageCount; ++i) {
    // Six fixed objects, then page i as object 7+2i and its content as 8+2i.
    const int page = 7 + 2 * i;
    kids += Ref(page) + ' ';
    objects[page - 1] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + Num(width) + ' ' + Num(height) +
                        "] /Contents " + Ref(page + 1) + " >>";
    objects[page] = Stream({}, DetailedPageContent(width, height));
  }
  objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
  // Object 3 is named only here, so every page inherits the font, the graphics state and both
  // XObjects.
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pageCount) + " /Resources 3 0 R >>";
  objects[2] = "<< /Font << /F1 4 0 R >> /ExtGState << /GS1 << /Type /ExtGState /ca 0.5 >> >> "
               "/XObject << /Im1 5 0 R /Fm1 6 0 R >> >>";
  objects[3] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  // Sixteen hex triples, one RGB pixel each for the 4 by 4 image; ">" ends the ASCIIHex data.
  objects[4] = Stream("/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                      "/Filter /ASCIIHexDecode",
                      "e04040 40e040 4040e0 e0e040 40e0e0 e040e0 c08040 4080c0 80c040 c04080 4080c0 80c0c0 "
                      "c0c080 80c080 c080c0 808080>");
  // The one-point frame is stroked half a point inside the 100 by 40 /BBox, so it stays within it.
  objects[5] = Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 40] /Resources << /Font << /F1 4 0 R >> >>",
                      "0.95 0.9 0.5 rg 0 0 100 40 re f 0.2 0.2 0.6 RG 1 w 0.5 0.5 99 39 re S "
                      "BT /F1 14 Tf 0.1 0.3 0.5 rg 8 14 Td (Stamp) Tj ET");
  return BuildClassicPdf(objects);
}

}  // namespace korvane::test
