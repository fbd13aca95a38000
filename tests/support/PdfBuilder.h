#pragma once

#include <QByteArray>
#include <QList>

// Classic PDF files built from object texts, for tests and benchmarks. Free
// of the test framework, so benchmarks build their inputs with it too.

namespace korvane::test {

struct TClassicPdfOptions {
  QByteArray EntryEnd = " \n";  // the two bytes that end each table entry
  QByteArray TrailerExtra;      // more trailer entries, each with its leading space
  QByteArray FileEnd = "\n";    // the bytes after the final "%%EOF"
  int Root = 1;                 // the catalog's object number
};

// A PDF with objects 1..n and one classic table. An empty object text leaves
// its number free: the file then has a gap in its object numbers.
QByteArray BuildClassicPdf(const QList<QByteArray> &objects, const TClassicPdfOptions &options = {});
inline QByteArray BuildPdf(const QList<QByteArray> &objects) { return BuildClassicPdf(objects); }

// A document of pageCount A4 pages that share their resource dictionaries
// the way typesetting programs write them: one indirect /ExtGState
// dictionary (/GS1 opacity 0.3, /GS2 opacity 0.6), one /Font dictionary (/F1
// Helvetica) and one /XObject dictionary (/Im1, the JPEG given, when there is
// one), named by the /Resources of the page tree's root and again by every
// page but the last, which inherits them. Page i shows "Page <i+1>" and, by
// i mod 3: 0 a box in GS1 and the image, 1 a box in GS2, 2 both boxes and the
// image. GS1 is set outside a nested "q" around its box, as drawing packages
// write their scopes. The image is drawn 144 points wide.
struct TSharedResourceImage {
  QByteArray Jpeg;
  int Width = 0, Height = 0;
};
QByteArray BuildSharedResourcePdf(int pageCount, const TSharedResourceImage &image = {});

// One A4 page and embedded files, in the order given, each with its file
// name (/F and /UF, written as given) and its bytes.
struct TEmbeddedFile {
  QByteArray Name, Data;
};
QByteArray BuildAttachmentsPdf(const QList<TEmbeddedFile> &files);

// A 300x400 page with a text field "name" filled with "Hello Form" whose
// look the reader is asked to make (no appearance stream, NeedAppearances).
QByteArray BuildFilledFormPdf();

// One A4 page of typeset text as TeX writes it (Helvetica 12 with its accents
// as glyphs of their own): lines ending in a hyphen that splits a word,
// an accent drawn before its letter and one drawn after it, a soft hyphen
// at a line end. Read as a reader reads it, the page says
// kTypesetPageText.
QByteArray BuildTypesetTextPdf();
inline constexpr char16_t kTypesetPageText[] =
    u"The program sup-\nports Linden-\nmayer and more.\nChv\u00e1la a p\u0159\u00edli\u0161\nPr\u016fvodce soft-\nware";

}  // namespace korvane::test

namespace korvane::test {

// A document with the document-level structure real files carry, for
// checks that page assembly keeps it (at least 5 pages, tag in ASCII
// letters). Page N shows the text "<tag> page N"; the font and the
// resources are shared by all pages.
// - /Info title "<tag> title", author "Tester"; XMP metadata with that
//   title; /Lang (cs-CZ); /PageMode /UseOutlines; /OpenAction to page 1.
// - Named destinations "<tag>-p1" ... "<tag>-pN" in the /Names tree, one per page.
// - Outline: "<tag> Chapter 1" (page 1) with "<tag> Section 1.1" (named,
//   page 2) below it; "<tag> Chapter 2" (GoTo by name, page 3);
//   "<tag> Chapter 3" (GoTo, page N-1); "<tag> Appendix" (no destination)
//   with "<tag> Appendix A" (page N) below it.
// - Links on page 1: by /Dest name to page 2, by GoTo name to page N,
//   explicit to page N; on page N: explicit back to page 1.
// - Page labels: i, ii, then "<tag>-1", "<tag>-2", ...
// - A structure tree: a Document element with one P element per page
//   (marked content 0 of its page) and a Link element holding the first
//   link; /StructParents of page i is i, the first link's /StructParent N.
QByteArray BuildTaggedPdf(const QByteArray &tag, int pageCount);

}  // namespace korvane::test

namespace korvane::test {

// Pages of width x height points with detail everywhere, for pictures of a
// page compared pixel by pixel: a grid of thin grey lines every 20 points,
// lines of small dark blue text from the top ("Line <k>"), the word
// "Needle" in 12 points at (0.6 width, 0.4 height), a 4x4 picture drawn
// over a fifth of the page at half opacity and a form XObject (a framed
// "Stamp" label with resources of its own) drawn twice, once at half size.
// The font, the graphics state and both XObjects sit in one resource
// dictionary named by the page tree and inherited by every page. Nothing is
// pure black, so marks drawn in black stand out.
QByteArray BuildDetailedPagePdf(double width, double height, int pageCount = 1);

}  // namespace korvane::test
