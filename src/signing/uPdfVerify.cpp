/*
 * Verifies the signatures of a PDF from its raw bytes. AnalyseSignedPdf finds the signed fields;
 * VerifyOne checks each field's CMS against the two signed byte ranges, its time stamp and its
 * chain of trust; JudgeEmbeddedEvidence then applies the revocation data in the file's /DSS
 * dictionary. When the structure shows no signed field, signatures that ReadSignatures still
 * returns are reported as unreadable. The verdict and level functions rank these results without
 * reading the file again. A separate revocation check runs on the global thread pool and shares
 * one process-wide TCheckState under its mutex; each start raises a generation number so that an
 * outdated run cannot publish its results.
 */
#include "uPdfVerify.h"

#include "uFormat.h"
#include "uLang.h"
#include "uLog.h"
#include "uPdfSignature.h"
#include "uTrustList.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <qpdf/QPDF.hh>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

// Catalogue messages of the conditions of a qualified signature.
constexpr int kMsgSeal = msg::kThisOrganizationsElectronicSeal;

// Two views of the signed bytes. ByteRange is read as [start1, length1, start2, length2]; for
// example [0, 840, 9034, 2100] gives First = bytes 0..839 and Second = bytes 9034..11133.
struct TParts {
  QByteArray First, Second;
};

// The two signed ranges of a byte range the structural analysis found sound.
TParts SignedParts(const QByteArray &file, const QList<qint64> &range) {
  // Views into the file, which outlives them.
  return {QByteArray::fromRawData(file.constData() + range[0], qsizetype(range[1])),
          QByteArray::fromRawData(file.constData() + range[2], qsizetype(range[3]))};
}

QByteArray Sha1Of(const QByteArray &part1, const QByteArray &part2) {
  QCryptographicHash hash(QCryptographicHash::Sha1);
  hash.addData(part1);
  hash.addData(part2);
  return hash.result();
}

// Asks FindSignatureTimestamp for a time stamp on the signature, judged against the TSA
// certificates. Without one, HasTimestamp and ValidAtSigning keep their defaults of false, which
// later rules out level 4.
void CheckTimestamp(TPdfSigInfo &info, const QList<QByteArray> &tsaCerts) {
  const TTimestampInfo stamp = FindSignatureTimestamp(info.Cms, tsaCerts);
  if (!stamp.Found) return;
  info.HasTimestamp = true;
  info.ProvenTime = stamp.Time;
  info.QualifiedTimestamp = stamp.Qualified;
  const TSignerInfo &s = info.Signer;
  // Both bounds are inclusive. An invalid ValidFrom or ValidTo makes the result false instead of
  // leaving that end open.
  info.ValidAtSigning = s.ValidFrom.isValid() && s.ValidTo.isValid() && s.ValidFrom <= stamp.Time &&
                        stamp.Time <= s.ValidTo;
}

// Surrounding blanks and case are ignored, so " etsi.rfc3161 " also counts as a document time
// stamp.
bool IsDocTimestampFilter(const QString &subFilter) {
  return subFilter.trimmed().compare(QLatin1String("ETSI.RFC3161"), Qt::CaseInsensitive) == 0;
}

// RangeProblem is copied only when the range is unsound. CoversWholeFile needs both a sound range
// and coverage of the document, so coverage is never reported through an unsound range.
void TakeStructure(const TSigField &field, TPdfSigInfo &info) {
  info.Kind = field.Kind;
  info.FieldName = field.FieldName;
  info.RangeProblem = field.RangeSound ? QString() : field.RangeProblem;
  info.Revision = field.Revision;
  info.SignedLength = field.SignedLength;
  info.LaterChanges = field.LaterChanges;
  info.ChangesPermitted = field.ChangesPermitted;
  info.DocMdp = field.DocMdp;
  info.Location = field.Location;
  info.CoversWholeFile = field.RangeSound && field.CoversDocument;
}

// The signer's chain judged at the signing moment; the anchors of a time
// stamp's authority are the trusted lists' CAs and TSAs.
void JudgeTrust(TPdfSigInfo &info, const QList<QByteArray> &caCerts, const QList<QByteArray> &tsaCerts) {
  // A document time stamp's signer is a time-stamp authority. Its chain may therefore end at a
  // listed TSA as well as a CA, and its key usage is judged for that role.
  const TCertRole role = info.DocTimestamp ? TCertRole::TimeStampAuthority : TCertRole::Signer;
  const QList<QByteArray> anchors = info.DocTimestamp ? caCerts + tsaCerts : caCerts;
  // The check is made at SigningMoment, which reads the ProvenTime that CheckTimestamp or
  // CheckDocTimestamp set. For that reason VerifyOne calls JudgeTrust last.
  const TTrustVerdict trust =
      TrustAt(info.Signer.Handle.Cert(), anchors, CmsCertificates(info.Cms), SigningMoment(info), role);
  info.Trusted = trust.Trusted;
  info.Anchor = trust.Anchor;
}

// Valid and Invalid map directly; every other check result becomes sigUnknown.
TSigState StateOf(TValueCheck check) {
  return check == TValueCheck::Valid ? sigValid : check == TValueCheck::Invalid ? sigInvalid : sigUnknown;
}

// A document time stamp proves its own time: the token is the whole check.
// parts is null when the byte range is not sound (the token's time is still
// shown, the verdict stays invalid).
void CheckDocTimestamp(TPdfSigInfo &info, const TParts *parts, const QList<QByteArray> &tsaCerts) {
  // Without sound parts the token is still parsed against empty data, so that its time can be
  // shown.
  const TDocTimestampCheck check =
      parts ? CheckDocumentTimestamp(info.Cms, parts->First, parts->Second) : CheckDocumentTimestamp(info.Cms, {}, {});
  // State is taken from the check only when the range was sound; otherwise it keeps the sigInvalid
  // that VerifyOne set.
  if (parts) info.State = StateOf(check.Check);
  if (!check.Time.isValid()) return;
  info.HasTimestamp = true;
  info.ProvenTime = check.Time;
  const TSignerInfo &s = info.Signer;
  info.ValidAtSigning = s.ValidFrom.isValid() && s.ValidTo.isValid() && s.ValidFrom <= check.Time &&
                        check.Time <= s.ValidTo;
  // The qualified flag is judged separately, with the TSA list alone as anchors and at the token's
  // own time. It needs the chain to end at the trusted list (taTrustedList), not at some other
  // anchor.
  const TTrustVerdict listed = TrustAt(info.Signer.Handle.Cert(), tsaCerts, CmsCertificates(info.Cms), check.Time,
                                       TCertRole::TimeStampAuthority);
  info.QualifiedTimestamp = listed.Trusted && listed.Anchor == taTrustedList;
}

// The order of steps matters: structure, then CMS and signer, then the value check and time
// stamps, then trust, because JudgeTrust reads the time that the earlier steps set.
TPdfSigInfo VerifyOne(const TSigField &field, const QByteArray &file, const QList<QByteArray> &caCerts,
                      const QList<QByteArray> &tsaCerts) {
  TPdfSigInfo info;
  TakeStructure(field, info);
  info.DocTimestamp = field.Kind == TSigFieldKind::DocTimeStamp;
  info.Reason = field.Reason;
  info.Time = field.Time;
  info.Cms = CmsWithoutPadding(field.Contents);
  info.Signer = SignerInfoFromCms(info.Cms);
  // An unsound byte range fixes the state to invalid up front; the value is then never checked
  // against bytes the range does not define.
  if (!field.RangeSound) info.State = sigInvalid;
  // With no CMS there is nothing to check. The info keeps State sigUnknown (sound range) or
  // sigInvalid, and Trusted stays false.
  if (info.Cms.isEmpty()) return info;
  // Empty parts stand in when the range is unsound; they are only read on the sound path.
  const TParts parts = field.RangeSound ? SignedParts(file, field.ByteRange) : TParts();
  if (info.DocTimestamp) {
    CheckDocTimestamp(info, field.RangeSound ? &parts : nullptr, tsaCerts);
  } else {
    if (field.RangeSound) info.State = CheckSignatureValue(field.SubFilter, info.Cms, parts.First, parts.Second);
    // Qualified statements are read even when the range is unsound, so MissingForQualified can
    // still report on them.
    info.Qc = QualifiedStatements(info.Signer.Handle.Cert());
    CheckTimestamp(info, tsaCerts);
  }
  JudgeTrust(info, caCerts, tsaCerts);
  return info;
}

// What the file's own evidence says of each signer's chain.
void JudgeEmbeddedEvidence(TPdfSigInfos &infos, const TRevocationData &embedded, const QList<QByteArray> &caCerts,
                           const QList<QByteArray> &tsaCerts) {
  for (TPdfSigInfo &info : infos) {
    if (info.Cms.isEmpty()) continue;
    // The same anchor rule as JudgeTrust: CAs plus TSAs for document time stamps, CAs alone
    // otherwise.
    const TEmbeddedVerdict verdict =
        EmbeddedRevocation(info.Cms, info.DocTimestamp ? caCerts + tsaCerts : caCerts, embedded);
    info.FileRevocation = verdict.Revocation;
    info.LongTerm = verdict.Complete;
    // A file that answers for the whole chain needs no network; a partial or
    // bad answer is left to the revocation check, which reads it first.
    if (verdict.Complete) info.Revocation = revOk;
  }
}

// A signature the engine sees where the file structure shows none that can
// be checked: reported as not verifiable from its bytes, never dropped.
TPdfSigInfo UnreadableSignature(const TPdfSignatureRaw &raw) {
  // There is no structure to judge, so the signature is invalid and permits no changes.
  // RangeProblem carries the unreadable message, so VerdictReason returns that message first.
  TPdfSigInfo info;
  info.State = sigInvalid;
  info.RangeProblem = MsgText(msg::kSignedUnreadable);
  info.ChangesPermitted = false;
  info.Reason = raw.Reason;
  info.Time = raw.Time;
  info.DocTimestamp = IsDocTimestampFilter(raw.SubFilter);
  info.Cms = CmsWithoutPadding(raw.Contents);
  info.Signer = SignerInfoFromCms(info.Cms);
  return info;
}

// A file that cannot be opened gives an empty array, which the caller passes on like any other
// content.
QByteArray ReadWholeFile(const QString &fileName) {
  QFile f(fileName);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Collects the decoded data of each stream in the /DSS array under key. Non-stream items and empty
// streams are skipped, and a missing or non-array key gives an empty list.
QList<QByteArray> StreamsOf(QPDFObjectHandle dss, const char *key) {
  QList<QByteArray> out;
  QPDFObjectHandle array = dss.getKey(key);
  if (!array.isArray()) return out;
  for (QPDFObjectHandle item : array.getArrayAsVector()) {
    if (!item.isStream()) continue;
    const std::shared_ptr<Buffer> data = item.getStreamData(qpdf_dl_generalized);
    if (data && data->getSize() > 0)
      out.append(QByteArray(reinterpret_cast<const char *>(data->getBuffer()), qsizetype(data->getSize())));
  }
  return out;
}

// Only unsigned fields are listed; the signed ones are verified instead.
TSignedFileFacts FactsOf(const TSignedPdfAnalysis &analysis) {
  TSignedFileFacts facts;
  facts.RevisionEnds = analysis.RevisionEnds;
  for (const TSigField &field : analysis.Fields)
    if (!field.Signed) facts.EmptyFields << field.FieldName;
  return facts;
}

// ---- background check ------------------------------------------------------------

struct TCheckState {
  // Guards every member below; Idle is notified under it whenever a run ends.
  std::mutex Lock;
  std::condition_variable Idle;
  QString File;
  // Raised by each StartAsync and by Shutdown. A run publishes only while its own generation is
  // still current.
  quint64 Generation = 0;
  bool Done = false;
  QList<TRevocation> Results;
  // Count of pool tasks not yet finished. WaitForIdle waits for it to reach zero.
  int Running = 0;
  // The flag of the current run. Replacing it first sets the old flag, so the older run stops its
  // downloads.
  std::shared_ptr<std::atomic<bool>> Cancel;
};

// A function-local static, built on first use. StartAsync calls this before registering its exit
// handlers, so the language runs those handlers before the state is destroyed.
TCheckState &CheckState() {
  static TCheckState state;
  return state;
}

// Gives one result per CMS, in order. Once cancel is set, the remaining entries become revUnknown
// without a check, so the list always matches cmsList in length.
QList<TRevocation> RevocationsOf(const QString &fileName, const QList<QByteArray> &cmsList,
                                 const std::atomic<bool> &cancel) {
  const TRevocationData embedded = ReadDocumentRevocationData(fileName);
  const QList<QByteArray> anchors = TTrustList::Certs();
  QList<TRevocation> results;
  for (const QByteArray &cms : cmsList)
    results.append(cancel ? revUnknown : CmsRevocation(cms, anchors, embedded, &cancel));
  return results;
}

void RunCheck(const QString &fileName, const QList<QByteArray> &cmsList, quint64 generation,
              const std::shared_ptr<std::atomic<bool>> &cancel) {
  QList<TRevocation> results;
  try {
    results = RevocationsOf(fileName, cmsList, *cancel);
  } catch (const std::exception &e) {
    LogError(QStringLiteral("PODPIS: kontrola odvolani"), &e);
    results.clear();
  }
  TCheckState &state = CheckState();
  std::lock_guard lock(state.Lock);
  // A stale generation or an empty result leaves the shared state alone. Running is still
  // decremented in every case, so WaitForIdle can finish.
  if (state.Generation == generation && !results.isEmpty()) {
    state.Results = results;
    state.Done = true;
  }
  --state.Running;
  state.Idle.notify_all();
}

}  // namespace

// ---- the list of results -----------------------------------------------------------

QByteArray CmsWithoutPadding(const QByteArray &contents) {
  // Only a DER SEQUENCE is trimmed. Example: 30 82 01 F4 followed by zero padding. 0x82 has the
  // long-form bit set, so count is 2, length is 0x01F4 = 500 and header is 4; the first 504 bytes
  // are kept.
  if (contents.size() < 2 || static_cast<unsigned char>(contents[0]) != 0x30) return contents;
  const int first = static_cast<unsigned char>(contents[1]);
  qint64 header = 2, length = first;
  if (first & 0x80) {
    const int count = first & 0x7F;
    // Only long forms with 1 to 4 length bytes are accepted. An indefinite length (0x80, count 0)
    // or a header that runs past the end returns the contents unchanged.
    if (count < 1 || count > 4 || 2 + count > contents.size()) return contents;
    length = 0;
    for (int i = 0; i < count; ++i) length = (length << 8) | static_cast<unsigned char>(contents[2 + i]);
    header += count;
  }
  // A zero length, or one longer than the data, also leaves the contents unchanged.
  if (length <= 0 || header + length > contents.size()) return contents;
  return contents.left(header + length);
}

TSigState CheckSignatureValue(const QString &subFilter, const QByteArray &cms, const QByteArray &part1,
                              const QByteArray &part2) {
  const QString name = subFilter.trimmed();
  // Under adbe.pkcs7.sha1 the CMS carries the SHA-1 of the ranges as its signed content, so that
  // content is compared with a digest computed here.
  if (name.compare(QLatin1String("adbe.pkcs7.sha1"), Qt::CaseInsensitive) == 0) {
    const QByteArray content = VerifiedCmsContent(cms);
    return !content.isEmpty() && content == Sha1Of(part1, part2) ? sigValid : sigInvalid;
  }
  // An empty sub-filter is checked as a detached CMS.
  if (name.isEmpty() || name.compare(QLatin1String("adbe.pkcs7.detached"), Qt::CaseInsensitive) == 0 ||
      name.compare(QLatin1String("ETSI.CAdES.detached"), Qt::CaseInsensitive) == 0)
    return StateOf(CheckDetachedCms(cms, part1, part2));
  if (IsDocTimestampFilter(name)) return StateOf(CheckDocumentTimestamp(cms, part1, part2).Check);
  // Any other sub-filter is not checked and gives sigUnknown.
  return sigUnknown;
}

TSignedFileFacts ReadSignedFileFacts(const QString &fileName) {
  return FactsOf(AnalyseSignedPdf(ReadWholeFile(fileName)));
}

// Duplicate texts are dropped and the first order is kept. For example, two changes at revision
// index 2 with the same What appear once, as revision 3 (index + 1).
QStringList LaterChangeTexts(const TPdfSigInfo &info, bool forbiddenOnly) {
  QStringList texts;
  for (const TLaterChange &change : info.LaterChanges) {
    if (forbiddenOnly && ChangePermitted(change.Kind, info.DocMdp)) continue;
    const QString text = Format(MsgText(verifymsg::kRevisionN), {change.Revision + 1, change.What});
    if (!texts.contains(text)) texts << text;
  }
  return texts;
}

QString VerdictReason(const TPdfSigInfo &info) {
  using namespace verifymsg;
  // Precedence: range fault first, then revocation, then the verdict. A valid verdict falls to the
  // default and gives an empty string.
  if (!info.RangeProblem.isEmpty()) return info.RangeProblem;
  if (info.Revocation == revRevoked) return MsgText(kRevoked);
  switch (SignatureVerdict(info)) {
    case svInvalid: return MsgText(info.DocTimestamp ? kStampInvalid : kStatusInvalid);
    case svUnknown: return MsgText(info.DocTimestamp ? kStampUnknown : kStatusUnknown);
    case svModified:
      return MsgText(kStatusModified) + QStringLiteral(": ") + LaterChangeTexts(info, true).join(QStringLiteral("; "));
    default: return {};
  }
}

bool SignerTrusted(const TPdfSigInfo &info) { return info.Trusted && info.Revocation != revRevoked; }

QDateTime SigningMoment(const TPdfSigInfo &info) {
  if (info.HasTimestamp && info.ProvenTime.isValid()) return info.ProvenTime;
  const QDateTime claimed = ParsePdfDate(info.Time);
  // With no time stamp and no readable claimed date, the current time is used, so the trust check
  // then judges the chain as of now.
  return claimed.isValid() ? claimed : QDateTime::currentDateTime();
}

QDateTime ParsePdfDate(const QString &text) {
  QString t = text.trimmed();
  if (t.startsWith(QLatin1String("D:"))) t = t.mid(2);
  // At least a four-digit year is required.
  if (t.size() < 4) return {};
  bool readable = true;
  // A part that is present must be digits; a missing one takes the fallback.
  const auto number = [&t, &readable](int from, int count, int fallback) {
    if (t.size() < from + count) return fallback;
    bool ok = false;
    const int n = t.mid(from, count).toInt(&ok);
    readable = readable && ok;
    return ok ? n : fallback;
  };
  // A missing month or day becomes 1 and a missing time part becomes 0, so "D:YYYY" reads as the
  // first day of that year at midnight. A part that is present but not digits clears readable.
  const QDate date(number(0, 4, -1), number(4, 2, 1), number(6, 2, 1));
  const QTime time(number(8, 2, 0), number(10, 2, 0), number(12, 2, 0));
  if (!readable || !date.isValid() || !time.isValid()) return {};
  int offsetSeconds = 0;
  // The offset is read only when character 14 is a sign; 'Z' or nothing means offset 0. In
  // "+01'30" the hours are at 15 and the minutes at 18, giving 3600 + 1800 = 5400 seconds.
  // readable is not checked again here, so an unreadable offset part counts as 0.
  if (t.size() > 14 && (t[14] == u'+' || t[14] == u'-')) {
    const int sign = t[14] == u'-' ? -1 : 1;
    offsetSeconds = sign * (number(15, 2, 0) * 3600 + number(18, 2, 0) * 60);
  }
  return QDateTime(date, time, Qt::OffsetFromUTC, offsetSeconds);
}

TPdfSigInfos VerifyPdfSignatures(const QString &fileName, TSignedFileFacts *facts) {
  // A path that is not a regular file gives an empty list and leaves facts untouched.
  if (!QFileInfo(fileName).isFile()) return {};
  const QByteArray file = ReadWholeFile(fileName);
  const TSignedPdfAnalysis analysis = AnalyseSignedPdf(file);
  if (facts) *facts = FactsOf(analysis);
  const QList<QByteArray> caCerts = TTrustList::Certs();
  const QList<QByteArray> tsaCerts = TTrustList::TsaCerts();
  TPdfSigInfos infos;
  for (const TSigField &field : analysis.Fields)
    if (field.Signed) infos.append(VerifyOne(field, file, caCerts, tsaCerts));
  // The /DSS is only read when there is a signed field to apply it to.
  if (!infos.isEmpty()) JudgeEmbeddedEvidence(infos, ReadDocumentRevocationData(fileName), caCerts, tsaCerts);
  // Fallback for files whose structure shows no signed field: signatures with contents from
  // ReadSignatures are still reported, marked unreadable.
  if (infos.isEmpty())
    for (const TPdfSignatureRaw &raw : ReadSignatures(fileName))
      if (!raw.Contents.isEmpty()) infos.append(UnreadableSignature(raw));
  return infos;
}

void FreeSigInfos(TPdfSigInfos &infos) {
  // The handles are released explicitly before the list is emptied.
  for (TPdfSigInfo &info : infos) info.Signer.Handle.Reset();
  infos.clear();
}

QList<QByteArray> CmsList(const TPdfSigInfos &infos) {
  QList<QByteArray> list;
  for (const TPdfSigInfo &info : infos) list.append(info.Cms);
  return list;
}

TSigState DocumentSignatureState(const TPdfSigInfos &infos) {
  TSigState state = sigValid;
  for (const TPdfSigInfo &info : infos) {
    // The first invalid entry decides at once; unknown entries only lower the result from valid.
    if (info.State == sigInvalid) return sigInvalid;
    if (info.State == sigUnknown) state = sigUnknown;
  }
  return state;
}

TSigVerdict SignatureVerdict(const TPdfSigInfo &info) {
  if (info.State == sigInvalid || !info.RangeProblem.isEmpty()) return svInvalid;
  if (info.State == sigUnknown) return svUnknown;
  return info.ChangesPermitted ? svValid : svModified;
}

int SignatureLevel(const TPdfSigInfo &info) {
  if (info.State == sigInvalid || info.Revocation == revRevoked) return 0;
  if (info.State == sigUnknown || SignatureVerdict(info) == svModified) return 1;
  if (!info.Trusted) return 2;
  const TQcInfo &qc = info.Qc;
  // Level 4 needs revocation proven good (revOk), not merely unrevoked. revUnknown keeps a
  // qualified-looking signature at level 3.
  if (qc.Compliant && qc.Qscd && !qc.IsSeal && info.QualifiedTimestamp && info.ValidAtSigning &&
      info.Revocation == revOk)
    return 4;
  return 3;
}

int WorstSignatureIndex(const TPdfSigInfos &infos) {
  int worst = -1;
  for (int i = 0; i < infos.size(); ++i)
    if (worst < 0 || SignatureLevel(infos[i]) < SignatureLevel(infos[worst])) worst = i;
  return worst;
}

int WorstSignatureLevel(const TPdfSigInfos &infos) {
  const int index = WorstSignatureIndex(infos);
  return index < 0 ? 4 : SignatureLevel(infos[index]);
}

int MissingForQualified(const TPdfSigInfo &info) {
  // The conditions are tested in a fixed order and the first one missing is reported. Trust itself
  // is not among them.
  if (!info.Qc.Compliant) return msg::kNotQualified;
  if (info.Qc.IsSeal) return kMsgSeal;
  if (!info.Qc.Qscd) return msg::kNoDevice;
  if (!info.HasTimestamp) return msg::kNoTimestamp;
  if (!info.QualifiedTimestamp) return msg::kTimestampNotQualified;
  if (!info.ValidAtSigning) return msg::kNotValidAtSigning;
  if (info.Revocation == revUnknown) return msg::kRevocationUnknown;
  return -1;
}

TRevocationData ReadDocumentRevocationData(const QString &fileName) {
  TRevocationData data;
  try {
    // The file is opened again through qpdf, independently of bytes already read elsewhere. Any
    // exception that qpdf throws yields empty data.
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processFile(QFile::encodeName(fileName).constData());
    QPDFObjectHandle dss = pdf.getRoot().getKey("/DSS");
    if (!dss.isDictionary()) return data;
    data.Certs = StreamsOf(dss, "/Certs");
    data.Ocsps = StreamsOf(dss, "/OCSPs");
    data.Crls = StreamsOf(dss, "/CRLs");
  } catch (const std::exception &) {
    return {};
  }
  return data;
}

// ---- background check -----------------------------------------------------------------

void TRevocationCheck::StartAsync(const QString &fileName, const QList<QByteArray> &cmsList) {
  // The application waits for the pool's tasks when it ends; a check then
  // gives up its downloads instead of holding the exit up. A process that
  // ends without destroying its application object (or has none) stops the
  // check at exit, before the crypto library's own exit handler frees what
  // the check still uses; the state is made first so that it outlives that.
  TCheckState &state = CheckState();
  // The exit handlers are registered once per process. qAddPostRoutine is added only if an
  // application object already exists at the first start.
  static std::once_flag stopAtExit;
  std::call_once(stopAtExit, [] {
    if (QCoreApplication::instance()) qAddPostRoutine([] { TRevocationCheck::Shutdown(); });
    std::atexit([] { TRevocationCheck::Shutdown(); });
  });
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  quint64 generation = 0;
  {
    std::lock_guard lock(state.Lock);
    // The previous run is cancelled before its flag is replaced, so it stops its work instead of
    // finishing unseen.
    if (state.Cancel) *state.Cancel = true;
    state.Cancel = cancel;
    state.File = fileName;
    state.Done = false;
    state.Results.clear();
    generation = ++state.Generation;
    // With an empty cmsList the state is still reset and the generation raised, but no task
    // starts; Done stays false, so Ready returns false.
    if (cmsList.isEmpty()) return;
    // Running is raised under the lock before the task starts, so WaitForIdle cannot see zero in
    // between.
    ++state.Running;
  }
  // The lambda holds copies and the shared flag, so the task does not depend on the caller's
  // objects or on later starts.
  QThreadPool::globalInstance()->start(
      [fileName, cmsList, generation, cancel] { RunCheck(fileName, cmsList, generation, cancel); });
}

// Results are handed out once and only for the file named in the last StartAsync; afterwards Done
// is false again.
bool TRevocationCheck::Ready(const QString &fileName, QList<TRevocation> &results) {
  TCheckState &state = CheckState();
  std::lock_guard lock(state.Lock);
  results.clear();
  if (!state.Done || state.File != fileName) return false;
  results = state.Results;
  state.Results.clear();
  state.Done = false;
  return true;
}

bool TRevocationCheck::WaitForIdle(int timeoutMs) {
  TCheckState &state = CheckState();
  std::unique_lock lock(state.Lock);
  // The predicate is checked under the lock, so this returns true at once when nothing runs.
  return state.Idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&state] { return state.Running == 0; });
}

void TRevocationCheck::Shutdown() {
  TCheckState &state = CheckState();
  {
    std::lock_guard lock(state.Lock);
    if (state.Cancel) *state.Cancel = true;
    // Raising the generation keeps a run that finishes later from publishing. The wait then lasts
    // at most 60000 ms.
    ++state.Generation;
    state.Done = false;
    state.Results.clear();
  }
  WaitForIdle(60000);
}
