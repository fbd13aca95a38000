#pragma once

// Signing a PDF file: one incremental update, appended to the unchanged
// bytes of the source, holds a signature field with its widget, the
// signature dictionary with a fixed-size hole for the CMS and, for a visible
// signature, the widget's appearance (the look: picture, name and date); the
// page's /Annots, the form and the catalogue are written anew to point at the
// field. Then the byte ranges around the hole are signed and the CMS is
// written into it as hex. Nothing before the update changes, so signatures
// the file already carries stay valid, and the source may have any
// cross-reference form (tables, streams, object streams, earlier updates).

#include "uPdfRaw.h"
#include "uPdfium.h"
#include "uCert.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The signature cannot be written; the message is a fixed Czech text.
// Reader failures pass through as EPdfRawError, key and CMS failures as
// ECertError (ETsaError for the time stamp).
KORVANE_DECLARE_ERROR(EPdfSignError, EPdfRawError)

// A further widget of the same signature (the look shown on more pages).
struct TSignWidget {
  int PageIndex = 0;
  TRectF Rect;       // page space, either corner order
  int Rotation = 0;  // the page's /Rotate in degrees
};

struct TSignOptions {
  // Zero-based page that carries the widget; negative for an invisible
  // signature (its widget then sits on the first page with an empty rectangle).
  int PageIndex = -1;
  // Place of a visible signature in page space, either corner order.
  TRectF Rect;
  QString SignerName;
  // Adds a DocMDP transform that permits no changes after signing.
  bool LockDocument = false;
  // Time-stamp address; empty means no time stamp.
  QString TsaUrl;
  // The page's /Rotate in degrees: the look is turned to read upright.
  int Rotation = 0;
  // More pages that show the look (the field then has one widget per page).
  QList<TSignWidget> MoreWidgets;
  // The look of a visible signature: a one-page PDF whose page, as large as
  // the box as it is shown, becomes the widget's appearance, drawn over
  // Background (stretched over the box). Both empty: an empty appearance.
  QByteArray LookPdf;
  QImage Background;
  // The signing time written into the signature dictionary (the look shows
  // the same moment); invalid means the current time.
  QDateTime Time;
  // A document time stamp (/DocTimeStamp, ETSI.RFC3161) in an invisible
  // field instead of a signature: sign then returns the token over the ranges.
  bool DocTimestamp = false;
};

// The word that names signature fields: Podpis1, Podpis2, ...
inline constexpr char kSignatureFieldWord[] = "Podpis";
// The word that names the fields of document time stamps: Razitko1, ...
inline constexpr char kDocTimestampFieldWord[] = "Razitko";

// Bytes of CMS the /Contents hole holds (written as twice as many hex digits).
constexpr int kSignatureCmsRoom = 24576;

// Makes the CMS over the two byte ranges that surround the hole.
using TCmsSigner = std::function<QByteArray(const QByteArray &range1, const QByteArray &range2)>;

// The bytes of the signed file: file plus the signature update, with the
// CMS that sign returns written into the hole. Raises EPdfSignError,
// EPdfRawError and whatever sign raises.
QByteArray BuildSignedPdf(const TPdfFile &file, const TSignOptions &options, const TCmsSigner &sign);

// Asked when the time stamp could not be had, after the key has signed:
// true signs without a time stamp (the CMS made is reused, so the key is not
// unlocked again); false passes the error on.
using TWithoutTimestamp = std::function<bool(const ETsaError &error)>;

// The CMS maker of SignPdfFile: the certificate's key over the ranges, then
// the time stamp when tsaUrl is set.
TCmsSigner CertificateSigner(const TCertHandle &cert, const QString &tsaUrl,
                             const TWithoutTimestamp &withoutTimestamp = {});

// Reads source, signs it with the certificate's key and writes the signed
// document to destination (created or replaced). The destination is written
// only at the very end, next to it and renamed over it, so a failure leaves
// an existing destination as it was.
void SignPdfFile(const QString &source, const QString &destination, const TCertHandle &cert,
                 const TSignOptions &options, const TWithoutTimestamp &withoutTimestamp = {});

// What signing must know of a file's earlier signatures.
struct TSignedValue {
  QByteArray Contents;  // the decoded /Contents string (padded as stored)
  bool DocTimestamp = false;
};
struct TSignedState {
  int Signatures = 0;   // signature fields that carry a value
  int DocMdp = 0;       // the certification's permission (1 to 3), 0 without one
  QStringList FieldNames;
  QList<TSignedValue> Values;  // the signature dictionaries' values, in field order
};
TSignedState ReadSignedState(const TPdfFile &file);
// The rectangles (page space) of the signature widgets already on a page.
QList<TRectF> SignatureWidgetRects(const TPdfFile &file, int pageIndex);
