#pragma once

// Verification of the signatures a PDF file carries: whether each signature
// matches the bytes it covers, whether it covers the whole file, whether the
// signer's certificate leads to a trusted authority, whether it is a
// qualified certificate and whether a time stamp proves the signing time;
// later and in the background, whether a certificate of the chain has been
// revoked. Nothing is ever written to the document.

#include "uMsgIds.h"
#include "uPdfRevisions.h"
#include "uCert.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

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

  // What the file structure says (read from the file's bytes, not the engine).
  TSigFieldKind Kind = TSigFieldKind::Signature;
  QString FieldName;
  QString RangeProblem;  // why the byte range is not sound; empty when it is
  int Revision = -1;     // the revision signed, an index into the file's revisions
  qint64 SignedLength = 0;  // the signed version is the file cut here
  QList<TLaterChange> LaterChanges;
  bool ChangesPermitted = true;  // no later revision holds a change that is not allowed
  int DocMdp = 0;                // 1..3 when this signature certifies the document
  QString Location;

  // ---- what the checks at the moment of signing say ----
  // A document time stamp (an RFC 3161 token over the document, no signer's
  // signature): State is the token's check, Signer the time-stamp authority,
  // ProvenTime the token's time.
  bool DocTimestamp = false;
  // Where the signer's chain ends; Trusted needs a chain valid at the signing
  // moment (the time stamp's time when there is one, else the claimed time)
  // and a certificate whose key usage fits its role.
  TTrustAnchor Anchor = taNone;

  // ---- what the file carries for later verification ----
  // The revocation the file's own evidence (its /DSS) gives, never online.
  TRevocation FileRevocation = revUnknown;
  // The signer's chain and a good answer for each of its certificates are
  // all inside the file: it verifies without the network (long-term).
  bool LongTerm = false;
};
using TPdfSigInfos = QList<TPdfSigInfo>;

// One result per signed signature field (signatures and document time
// stamps), in the form's field order; empty signature fields are left out
// (AnalyseSignedPdf lists them). A missing file or a file without signatures
// gives an empty list; errors of opening the file pass to the caller. Runs
// on the calling thread and never goes online: Revocation starts as good
// for a long-term signature (the file answers for its whole chain).
// facts, when given, receives the file's empty signature fields and
// revisions from the same reading.
struct TSignedFileFacts;
TPdfSigInfos VerifyPdfSignatures(const QString &fileName, TSignedFileFacts *facts = nullptr);
void FreeSigInfos(TPdfSigInfos &infos);
QList<QByteArray> CmsList(const TPdfSigInfos &infos);

// Catalogue messages of verdicts on time stamps, empty fields, later
// changes, trust anchors and files that hold nothing to verify.
namespace verifymsg {
inline constexpr int kTimestampN = msg::kVerifyTimestampN;
inline constexpr int kStampValid = 721, kStampInvalid = 722, kStampUnknown = 723;
inline constexpr int kStampIssuedBy = 724, kTimeFromDocStamp = 725;
inline constexpr int kStampWordValid = 726, kStampWordInvalid = 727;
inline constexpr int kUnsignedField = msg::kVerifyUnsignedField;
inline constexpr int kWordModified = 729, kStatusModified = 730;
inline constexpr int kLaterChanges = 731, kRevisions = 732, kRevisionN = 733;
inline constexpr int kRevisionSignature = 734, kRevisionTimestamp = 735, kRevisionNothing = 736;
inline constexpr int kAnchor = 737, kAnchorList = 738, kAnchorOwn = 739, kAnchorSystem = 740;
inline constexpr int kOpenSignedVersion = 741, kSignedVersionFailed = 742;
inline constexpr int kBarModified = 743, kBarTimestampOnly = 744;
inline constexpr int kFileMissing = 745, kNotPdf = 746, kNoSignature = 747;
inline constexpr int kScopeCovered = 748, kRangeFault = 749;
// Texts of the existing verdict lines reused as reasons.
inline constexpr int kStatusInvalid = 77, kStatusUnknown = 78, kRevoked = 114;
}  // namespace verifymsg

// The verdict on one signature: valid when the value checks out and no later
// change is forbidden; modified when the value checks out but a later
// revision changed what it may not; invalid when the value fails or the byte
// range is not sound; unknown otherwise.
enum TSigVerdict { svValid, svModified, svInvalid, svUnknown };
TSigVerdict SignatureVerdict(const TPdfSigInfo &info);

// What the details and `verify` show beside the signatures: the file's
// empty signature fields and where its revisions end.
struct TSignedFileFacts {
  QStringList EmptyFields;  // full names of signature fields without a signature
  QList<qint64> RevisionEnds;
};
TSignedFileFacts ReadSignedFileFacts(const QString &fileName);

// Why a signature or time stamp is not valid, ready for the user (the byte
// range's fault, the revocation, the failed check or the changes it does
// not permit); empty when it is valid.
QString VerdictReason(const TPdfSigInfo &info);
// "Revision n: what" for every later change (only those the signature does
// not permit when forbiddenOnly).
QStringList LaterChangeTexts(const TPdfSigInfo &info, bool forbiddenOnly = false);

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
// 0 invalid or revoked, 1 unverifiable or changed after signing in a way
// that is not allowed, 2 untrusted signer, 3 trusted, 4 qualified electronic
// signature.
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
