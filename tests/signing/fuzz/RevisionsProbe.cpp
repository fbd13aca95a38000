/*
 * Checks the answer of AnalyseSignedPdf against the promises it makes, for any input bytes.
 * ProbeRevisions first catches any exception from the analysis. It then checks that the revision
 * ends rise strictly and stay inside the file, and passes each signature field to CheckField,
 * which reads those revision ends. The first failure is returned with the field's name in front;
 * an empty text means every check held.
 */
#include "RevisionsProbe.h"

#include "uPdfRevisions.h"

namespace {

// An unsigned field may carry no verdict. An unsound range must give its reason and claim neither
// a revision nor the whole document, and then nothing further is checked.
QString CheckField(const TSigField &f, const TSignedPdfAnalysis &a, qint64 size) {
  if (!f.Signed && (f.RangeSound || !f.LaterChanges.isEmpty())) return QStringLiteral("an empty field has a verdict");
  if (!f.RangeSound) {
    if (f.Signed && f.RangeProblem.isEmpty()) return QStringLiteral("an unsound range without a reason");
    if (f.Revision >= 0 || f.CoversDocument) return QStringLiteral("an unsound range covers a revision");
    return {};
  }
  const QList<qint64> &r = f.ByteRange;
  if (r.size() != 4 || r[0] != 0 || r[1] <= 0 || r[2] <= r[1] || r[3] < 0 || r[2] + r[3] > size)
    return QStringLiteral("a sound range breaks the form rules");
  if (f.SignedLength != r[2] + r[3]) return QStringLiteral("the signed length is not the range's end");
  if (f.Revision < 0 || f.Revision >= a.RevisionEnds.size()) return QStringLiteral("a sound range without a revision");
  if (f.SignedLength > a.RevisionEnds[f.Revision]) return QStringLiteral("the signed length passes its revision");
  // The contents must fit the hex gap between the two ranges, less one byte and halved: a range
  // 0,100,200,50 leaves 99 bytes, which is room for 49 content bytes.
  if (f.Contents.size() > (r[2] - r[1] - 1) / 2)
    return QStringLiteral("the contents are not the gap");
  for (const TLaterChange &c : f.LaterChanges) {
    if (c.Revision <= f.Revision || c.Revision >= a.RevisionEnds.size())
      return QStringLiteral("a later change outside the later revisions");
    if (c.What.isEmpty()) return QStringLiteral("a later change without a description");
  }
  return {};
}

}  // namespace

QString ProbeRevisions(const QByteArray &bytes) {
  TSignedPdfAnalysis analysis;
  try {
    analysis = AnalyseSignedPdf(bytes);
  } catch (...) {
    return QStringLiteral("the analysis threw");
  }
  qint64 previous = 0;
  for (qint64 end : analysis.RevisionEnds) {
    // Strictly rising ends: with ends 100,100 the second one fails, and so does any end past the
    // last byte.
    if (end <= previous || end > bytes.size()) return QStringLiteral("revision ends out of order or past the file");
    previous = end;
  }
  for (const TSigField &field : analysis.Fields) {
    const QString problem = CheckField(field, analysis, bytes.size());
    if (!problem.isEmpty()) return field.FieldName + QStringLiteral(": ") + problem;
  }
  return {};
}
