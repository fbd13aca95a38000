#pragma once

// Verification of the signatures a PDF file carries: whether each signature
// matches the bytes it covers, whether it covers the whole file, whether the
// signer's certificate leads to a trusted authority, whether it is a
// qualified certificate and whether a time stamp proves the signing time;
// later and in the background, whether a certificate of the chain has been
// revoked. Nothing is ever written to the document.

#include "uWinCert.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

enum TSigState { sigValid, sigInvalid, sigUnknown };

struct TPdfSigInfo {
  TSigState State = sigUnknown;
  TSignerInfo Signer;  // its Handle is owned by the result list
  QString Reason;
  QString Time;  // the signature dictionary's date as written in the file
  bool CoversWholeFile = false;
  bool Trusted = false;
  bool HasTimestamp = false;
  bool QualifiedTimestamp = false;
  QDateTime ProvenTime;  // local, from the time stamp
  TQcInfo Qc;
  bool ValidAtSigning = false;  // the proven time lies within the certificate's validity
  TRevocation Revocation = revUnknown;
  QByteArray Cms;  // the signature's CMS without trailing padding

  // ---- what the checks at the moment of signing say ----
  // A document time stamp (an RFC 3161 token over the document, no signer's
  // signature): State is the token's check, Signer the time-stamp authority,
  // ProvenTime the token's time.
  bool DocTimestamp = false;
  // Where the signer's chain ends; Trusted needs a chain valid at the signing
  // moment (the time stamp's time when there is one, else the claimed time)
  // and a certificate whose key usage fits its role.
  TTrustAnchor Anchor = taNone;
};
using TPdfSigInfos = QList<TPdfSigInfo>;

// One result per signature, in the engine's order. A missing file or a file
// without signatures gives an empty list; errors of opening the file pass to
// the caller. Runs on the calling thread and never goes online.
TPdfSigInfos VerifyPdfSignatures(const QString &fileName);
void FreeSigInfos(TPdfSigInfos &infos);
QList<QByteArray> CmsList(const TPdfSigInfos &infos);

// Trusted and not revoked: a revoked certificate is trusted nowhere.
bool SignerTrusted(const TPdfSigInfo &info);
// The moment the signer's certificate must have been valid: the proven time
// of a time stamp, else the time the signature claims, else now.
QDateTime SigningMoment(const TPdfSigInfo &info);
// A PDF date ("D:YYYYMMDDHHmmSS+HH'mm'", shorter forms too) as a moment;
// invalid when it does not read.
QDateTime ParsePdfDate(const QString &text);

// sigInvalid when any entry is invalid, else sigUnknown when any is unknown,
// else sigValid (also for an empty list).
TSigState DocumentSignatureState(const TPdfSigInfos &infos);
// 0 invalid or revoked, 1 unverifiable, 2 untrusted signer, 3 trusted,
// 4 qualified electronic signature.
int SignatureLevel(const TPdfSigInfo &info);
// The entry with the lowest level (the first on ties); -1 for an empty list.
int WorstSignatureIndex(const TPdfSigInfos &infos);
// That entry's level, 4 for an empty list.
int WorstSignatureLevel(const TPdfSigInfos &infos);
// The catalogue message of the first condition a qualified signature lacks
// (94 to 100), or -1.
int MissingForQualified(const TPdfSigInfo &info);

// The stored /Contents with the padding after the DER value cut off; the
// contents unchanged when they do not start with a readable DER header.
QByteArray CmsWithoutPadding(const QByteArray &contents);
// The check of the signature value by the signature's sub-filter.
TSigState CheckSignatureValue(const QString &subFilter, const QByteArray &cms, const QByteArray &part1,
                              const QByteArray &part2);
// The revocation evidence of the document's /DSS dictionary; empty when
// there is none or the file cannot be read.
TRevocationData ReadDocumentRevocationData(const QString &fileName);

// The background revocation check of one document's signatures. One check
// is current at a time: starting another makes the older results disappear
// (and ends its downloads). Class-level and thread-safe.
class TRevocationCheck {
public:
  // Starts the check on the shared thread pool and returns at once. The
  // revocation data the file carries is used first; what it does not answer
  // is asked online.
  static void StartAsync(const QString &fileName, const QList<QByteArray> &cmsList);
  // When the check started for fileName has finished: hands out one result
  // per CMS (once) and returns true. Otherwise false and an empty list.
  static bool Ready(const QString &fileName, QList<TRevocation> &results);
  // Waits until no check runs; false when one still runs after timeoutMs.
  static bool WaitForIdle(int timeoutMs);
  // Ends the running check and waits for it.
  static void Shutdown();
};
