#pragma once

// The look of a visible signature and the engine's reading of the signatures
// a file already carries.
//
// A visible signature is drawn into the page content before the document is
// signed: a faint copy of the program icon as background and, over it, the
// signer's name in large letters on the left and a small block "Digitálně
// podepsal", name and date on the right.

#include "uPdfium.h"
#include "uTextWriter.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>

// One signature as the engine reads it from a file.
struct TPdfSignatureRaw {
  QByteArray Contents;     // the signature value as stored (DER CMS padded with zeros)
  QList<int> ByteRange;    // normally four numbers
  QString Reason;
  QString Time;            // the signing time as written in the file (a PDF date)
  QString SubFilter;       // for example "adbe.pkcs7.detached"
};

// "2025.01.31 14:05:09 +01'00'": the local date-time with the local time
// zone's offset from UTC at that moment.
QString PdfDateString(const QDateTime &local);

// A width x height 24-bit picture (Format_RGB888): white with the program
// icon, faded to 38 of 255, centred at the size of the shorter side. Null
// when either size is 0 or less.
QImage SignatureBackground(int width, int height);

// The signature box for a position on a page of the given (shown) size:
// 0.4 of the width wide, a third of that high, 24 points from the edges.
TRectF SignatureRect(const TSizeF &pageSize, TStampPosition position);

// max when the text is blank, else the size at which the text (0.55 em per
// UTF-16 unit) fills width, at most max.
double FitFontSize(const QString &text, double width, double max);

// The text lines of the look for a box (page space, any corner order) on a
// page turned by rotation degrees; they read upright on the shown page.
// Empty when the box is shorter than 8 points in either direction.
QList<TPdfTextItem> SignatureAppearanceItems(int pageIndex, const TRectF &box, int rotation, const QString &name,
                                            const QDateTime &time);

// A rectangle of the shown (turned) page mapped into the page's own space;
// shownSize is the page's size as shown.
TRectF ShownRectToPage(const TRectF &rect, const TSizeF &shownSize, int rotation);

// The page's own rotation (/Rotate) in degrees, 0 when the engine cannot tell.
int PageRotation(TPdfDocument &document, int index);

// Signatures in a file (opened without password; opening errors pass to the
// caller). A negative count from the engine counts as 0.
int SignatureCount(const QString &path);
// The contents bytes of the index-th signature, or empty.
QByteArray SignatureContents(const QString &path, int index);
// Every signature object in the engine's order.
QList<TPdfSignatureRaw> ReadSignatures(const QString &path);
