#pragma once

// Signing a finished PDF file: one incremental update appends a signature
// field with its widget, the signature dictionary with a fixed-size hole for
// the CMS and, for a visible signature, an empty appearance; the page, the
// form and the catalogue are rewritten to point at the field. Then the byte
// ranges around the hole are signed and the CMS is written into it as hex.
//
// The source must have classic cross-reference tables (rewrite it with qpdf
// "--object-streams=disable" first). The look of a visible signature is
// drawn into the page content by the caller beforehand; the widget's own
// appearance stays empty.

#include "uPdfRaw.h"
#include "uPdfium.h"
#include "uWinCert.h"

#include <QByteArray>
#include <QString>

#include <functional>

// The signature cannot be written; the message is a fixed Czech text.
// Reader failures pass through as EPdfRawError, key and CMS failures as
// ECertError (ETsaError for the time stamp).
KORVANE_DECLARE_ERROR(EPdfSignError, EPdfRawError)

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
};

// Bytes of CMS the /Contents hole holds (written as twice as many hex digits).
constexpr int kSignatureCmsRoom = 24576;

// Makes the CMS over the two byte ranges that surround the hole.
using TCmsSigner = std::function<QByteArray(const QByteArray &range1, const QByteArray &range2)>;

// The bytes of the signed file: file plus the signature update, with the
// CMS that sign returns written into the hole. Raises EPdfSignError,
// EPdfRawError and whatever sign raises.
QByteArray BuildSignedPdf(const TPdfFile &file, const TSignOptions &options, const TCmsSigner &sign);

// Reads source, signs it with the certificate's key and writes the signed
// document to destination (created or replaced). The destination is written
// only at the very end, next to it and renamed over it, so a failure leaves
// an existing destination as it was.
void SignPdfFile(const QString &source, const QString &destination, const TCertHandle &cert,
                 const TSignOptions &options);
