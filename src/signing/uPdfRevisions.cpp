#include "uPdfRevisions.h"

QList<qint64> FindRevisionEnds(const QByteArray &) { return {}; }

bool ChangePermitted(TChangeKind kind, int docMdp) {
  switch (kind) {
    case TChangeKind::ValidationData: return true;
    case TChangeKind::Signature: return docMdp != 1;
    case TChangeKind::FormFill: return docMdp != 1;
    case TChangeKind::Annotation: return docMdp == 0 || docMdp == 3;
    default: return false;
  }
}

TSignedPdfAnalysis AnalyseSignedPdf(const QByteArray &) { return {}; }
