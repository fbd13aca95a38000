#pragma once

// Long-term signatures: validation data kept inside the signed file, so that
// it still verifies when the signer's certificate has expired and its
// authority no longer answers. One incremental update adds (or extends) the
// document security store, /DSS in the catalogue: the certificates of every
// signer's and time-stamp authority's chain (/Certs), an OCSP response or a
// CRL for each certificate that names a responder or distribution point
// (/OCSPs, /CRLs) and, per signature, a /VRI entry keyed by the upper-case
// hex SHA-1 of its /Contents value. A document time stamp may follow over
// everything before it. Both are appended after the signed bytes, so every
// earlier signature stays valid and counts the update as validation data.

#include "uMsgIds.h"
#include "uPdfRaw.h"
#include "uCert.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>

// The validation data cannot be added; the message is ready for the user.
KORVANE_DECLARE_ERROR(ELongTermError, EKorvaneError)

// What a long-term update adds: the validation data (B-LT), or that and a
// document time stamp over it (B-LTA).
enum class TLongTerm { None, Lt, Lta };

// Catalogue messages of long-term signatures.
namespace longtermmsg {
inline constexpr int kSignOption = msg::kLongTermSignOption;     // the sign window's check box
inline constexpr int kAddCommand = msg::kLongTermAddCommand;     // "Add validation data"
inline constexpr int kDetailsLabel = msg::kLongTermDetailsLabel;   // the details window's row
inline constexpr int kYes = 765, kNo = 766;
inline constexpr int kNothingSigned = msg::kLongTermNothingSigned;  // %s: the file
inline constexpr int kNoAnswer = msg::kLongTermNoAnswer;       // %s: the certificate's subject
inline constexpr int kNoTsa = msg::kLongTermNoTsa;
inline constexpr int kAdded = msg::kLongTermAdded;          // %s: the file
inline constexpr int kEncrypted = msg::kLongTermEncrypted;
inline constexpr int kUnsaved = msg::kLongTermUnsaved;   // the viewer holds unsaved changes
}  // namespace longtermmsg

// The evidence gathered for a file's signatures, DER each.
struct TValidationData {
  QList<QByteArray> Certs;
  QList<QByteArray> Ocsps;
  QList<QByteArray> Crls;
  // Per signature value: its key and the indexes of its evidence above.
  struct TVri {
    QByteArray Key;
    QList<int> Certs, Ocsps, Crls;
  };
  QList<TVri> Vris;
};

// The /VRI key of a signature: upper-case hex SHA-1 of the /Contents bytes.
QByteArray VriKey(const QByteArray &contents);

// What becomes of a certificate that names a responder or distribution
// point none of which answered: the program's own new signature fails (its
// authority is expected to answer now); a file signed earlier is extended
// with what can still be had (its authority may have stopped answering long
// ago, and the chain alone is worth keeping).
enum class TMissingAnswers { Fail, Skip };

// Gathers the chains and revocation answers of every signature and document
// time stamp of the file (online, by the revocation check's rules). Raises
// ELongTermError when the file has no signature, and for a missing answer
// when missing is Fail.
TValidationData GatherValidationData(const TPdfFile &file, TMissingAnswers missing,
                                     const std::atomic<bool> *cancel = nullptr);

// The file's bytes followed by one update that adds data to its /DSS (an
// existing store is extended; nothing already in it is added twice).
QByteArray AppendValidationData(const TPdfFile &file, const TValidationData &data);

// The file's bytes followed by a document time stamp from tsaUrl. Raises
// ETsaError and the writer's errors.
QByteArray AppendDocumentTimestamp(const TPdfFile &file, const QString &tsaUrl);

// The signed bytes with the long-term update(s) of the level appended.
QByteArray ExtendSignedPdf(const QByteArray &pdf, TLongTerm level, const QString &tsaUrl,
                           TMissingAnswers missing = TMissingAnswers::Fail);

// Reads a file signed earlier, extends it (TMissingAnswers::Skip) and writes
// the result to target (created or replaced, written whole next to it and
// renamed over it).
void ExtendSignedFile(const QString &source, const QString &target, TLongTerm level, const QString &tsaUrl);
