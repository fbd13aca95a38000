#pragma once

// Signed forms and the later revisions, forgeries and attacks that the
// structural check of signed files must see through. Free of the test
// framework, so that the benchmark and the fuzz seeds build their inputs
// with it too.

#include <QByteArray>
#include <QList>
#include <QPair>

#include <functional>

namespace korvane::test {

// Object numbers of FormPdf: a catalogue with a form, a font shared by all
// pages, the filled text field "Name" on page 1, the empty signature field
// "Spare" on the last page, then each page and its content stream.
struct TFormLayout {
  static constexpr int Catalog = 1, Pages = 2, Font = 3, NameField = 4, SpareField = 5;
  static int Page(int i) { return 6 + 2 * i; }
  static int Content(int i) { return 7 + 2 * i; }
};
QByteArray FormPdf(int pageCount = 2);

// Makes the CMS over the two signed ranges.
using TRangeSigner = std::function<QByteArray(const QByteArray &range1, const QByteArray &range2)>;
// A placeholder CMS for checks that look at the file structure only.
QByteArray PlaceholderCms(const QByteArray &, const QByteArray &);

struct TSignedRange {
  qint64 A = -1, B = -1, Length2 = -1;  // [0, A) and [B, B + Length2)
};
// The byte range of the signature written last (the one with the highest offset).
TSignedRange LastByteRange(const QByteArray &pdf);

// pdf with one more signature (an incremental update by the program's own
// writer, widget on page 1). docMdp 1..3 certifies the document with that
// permission.
QByteArray SignPdf(const QByteArray &pdf, const TRangeSigner &signer = PlaceholderCms, int docMdp = 0);
// A further signature as a program that ignores a certification permitting
// no changes would add it (our writer refuses to).
QByteArray SignIgnoringCertification(const QByteArray &pdf);
// Writes the CMS that signer makes over the given ranges into the hex string
// that starts at hexStart.
QByteArray Resign(QByteArray pdf, qint64 hexStart, const TSignedRange &range, const TRangeSigner &signer);

// One incremental update that (re)writes the given objects.
QByteArray AppendRevision(const QByteArray &pdf, const QList<QPair<int, QByteArray>> &objects);
// The current text of object num, and the first unused object number.
QByteArray ObjectText(const QByteArray &pdf, int num);
int NextObject(const QByteArray &pdf);
// "<< /Length n >>\nstream\n" data "\nendstream".
QByteArray StreamObject(const QByteArray &data, const QByteArray &dictExtra = {});

// Later revisions of a signed form.
QByteArray AddDss(const QByteArray &pdf);                     // certificate and revocation data
QByteArray ReplacePageContent(const QByteArray &pdf, int page, const QByteArray &content);
QByteArray FillNameField(const QByteArray &pdf, const QByteArray &value);
QByteArray AddTextAnnotation(const QByteArray &pdf, int page);
QByteArray RewriteSignatureDictionary(const QByteArray &pdf, const QByteArray &extraEntries);

// Signature wrapping: the second signed range moved to the end of the file,
// a new page content and a cross-reference table put where the original
// startxref points, and /ByteRange rewritten to [0 a b' l]. The CMS is
// left as it was (resign the ranges for a value that matches).
struct TWrapped {
  QByteArray Pdf;
  TSignedRange Range;
  qint64 HexStart = -1;
};
TWrapped WrapSignature(const QByteArray &signedPdf, const QByteArray &newContent);

// A one-page document that reuses the CMS of signedPdf: its own signature
// dictionary points /ByteRange at the first signed range (kept at the file's
// start) and at a verbatim copy of the second one hidden in an unused stream.
QByteArray HiddenCopy(const QByteArray &signedPdf);

// A document of pageCount pages signed once, then changed in revisions
// (validation data, form filling, annotations, further signatures) until it
// has revisionCount revisions.
QByteArray ManyRevisionsPdf(int pageCount, int revisionCount);

}  // namespace korvane::test
