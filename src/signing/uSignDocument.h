#pragma once

// The document side of the signing sequence, shared by the windows and the
// batch: where visible signatures go, their look and the one incremental
// update that signs a file. The source file is never changed: the signed
// file is the source's bytes followed by the update, so signatures the
// source already carries stay valid.

#include "uLongTerm.h"
#include "uPdfSign.h"
#include "uPdfium.h"
#include "uTextWriter.h"

#include <QDateTime>
#include <QList>
#include <QString>

// What the sign window returns (the batch fills it too).
struct TSignChoice {
  TCertHandle Cert;  // a duplicate of the chosen certificate; Release frees it
  QString SignerName;
  TStampPosition Position = spBottomRight;
  bool Invisible = false;
  bool OnlySelected = false;
  bool Timestamp = false;
  QString TsaUrl;  // filled only with Timestamp
  bool LockDocument = false;
  // Validation data after the signature (with a document time stamp over it,
  // from TsaUrl, for TLongTerm::Lta).
  TLongTerm LongTerm = TLongTerm::None;

  void Release() { Cert.Reset(); }
};

// One visible signature: a page of the document being signed, the box in
// that page's own space (points, y upward) and the page's rotation in degrees.
struct TSignPlacement {
  int PageIndex = 0;
  TRectF Rect;
  int Rotation = 0;
  // The page's size in its own space; 0 when unknown (the box then stays
  // where it is even over an earlier signature).
  float PageWidth = 0;
  float PageHeight = 0;
};

// A signature box at a position for each of the pages (0-based) of a file:
// laid out on the page as it is shown (its /Rotate applied) and mapped into
// the page's own space. Raises what opening the file raises.
QList<TSignPlacement> PlacementsAt(const QString &file, const QList<int> &pages, TStampPosition position);

// The box moved off the signature widgets already on its page (rects, page
// space): shifted up or down, then sideways, in steps of its own size, within
// the page. Unchanged when it overlaps nothing or no free place is found.
TSignPlacement AvoidRects(const TSignPlacement &placement, const QList<TRectF> &rects);

// One signature to add to a file.
struct TSignRequest {
  QList<TSignPlacement> Placements;  // where the look is shown; none for an invisible signature
  bool AvoidEarlier = false;         // the place came from a position, not from the user's hand
  QString SignerName;
  bool LockDocument = false;
  QString TsaUrl;                    // empty: no time stamp
  QDateTime Time;                    // the one reading of the clock: the look's date and the signing time
  TLongTerm LongTerm = TLongTerm::None;  // the long-term update(s) appended after the signature
};

// The look of a box as shown (width x height points): a one-page PDF with
// the name and date lines, empty when the box is too small for text.
QByteArray SignatureLookPdf(double width, double height, const QString &signerName, const QDateTime &time);

// The writer's request for a file already read: the look drawn for the
// first placement, further placements as more widgets.
TSignOptions SignOptionsFor(const TPdfFile &file, const TSignRequest &request);

// Signs source into target with one incremental update (see the top of the
// file), followed by the long-term update(s) the request asks for.
// withoutTimestamp is asked once when the time stamp fails.
void SignDocument(const QString &source, const QString &target, const TCertHandle &cert,
                  const TSignRequest &request, const TWithoutTimestamp &withoutTimestamp = {});
