#pragma once

// What the file structure says about a signed PDF, read from its bytes alone:
// its signature fields, where each incremental revision ends, which revision
// each signature signs, whether the signed byte ranges are exactly what they
// claim to be, and what every later revision changed against the signed one.
// A signature check that trusts the byte range as written can be fooled by
// moving the signed bytes around (or hiding a copy of them) and by appending
// a revision that replaces what was signed; this module is the answer to both.
//
// Nothing here checks a signature value or a certificate, and nothing throws
// on hostile input: a file this module cannot make sense of gives an empty
// analysis (or fields whose byte range is marked as not sound).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

enum class TSigFieldKind { Signature, DocTimeStamp };  // /Type /DocTimeStamp or /SubFilter /ETSI.RFC3161
enum class TChangeKind { ValidationData, Signature, FormFill, Annotation, Other };

// One change a later revision made against the signed revision.
struct TLaterChange {
  int Revision = 0;  // index into TSignedPdfAnalysis::RevisionEnds
  TChangeKind Kind = TChangeKind::Other;
  int Page = -1;     // 0-based page it concerns, -1 none
  QString What;      // ready for the user, in the interface language
};

struct TSigField {
  QString FieldName;  // the field's full name (/T of the chain, joined by dots)
  bool Signed = false;  // has /V with a signature dictionary; false: an empty signature field
  TSigFieldKind Kind = TSigFieldKind::Signature;
  QString SubFilter;
  QList<qint64> ByteRange;  // as written in the signed revision (any count)
  QByteArray Contents;      // the decoded /Contents string (the CMS or time-stamp token, padded)
  QString Reason, Location, Time, Name;  // read from the revision this signature signs, never from a later one
  bool RangeSound = false;  // every rule of a sound byte range holds (see RangeProblem)
  QString RangeProblem;     // ready for the user when not sound
  int Revision = -1;        // index of the revision the signature signs (-1 unknown)
  qint64 SignedLength = 0;  // offset2 + length2: the signed version is the file cut there
  int DocMdp = 0;           // 1..3 when this signature certifies the document with that /P, else 0
  QList<TLaterChange> LaterChanges;  // every change of every later revision, classified
  bool CoversDocument = false;  // later revisions hold only validation data and further signatures/time stamps
  bool ChangesPermitted = true;  // every later change is allowed (by its kind and the document's DocMDP, if any)
};

struct TSignedPdfAnalysis {
  QList<qint64> RevisionEnds;  // the file offset just past each revision's %%EOF (and its end-of-line)
  QList<TSigField> Fields;     // every signature field, in document order (the AcroForm's field order)
};

// Never throws for hostile input; empty on garbage.
TSignedPdfAnalysis AnalyseSignedPdf(const QByteArray &file);

// The ends of the file's incremental revisions: the offset just past each
// "%%EOF" marker (and the end-of-line after it) that ends a revision, in
// file order. Markers inside strings or streams of a later revision are not
// told apart here; AnalyseSignedPdf keeps only the ends at which the file
// reads as a PDF.
QList<qint64> FindRevisionEnds(const QByteArray &file);

// Whether a later change of that kind leaves a signature's verdict alone,
// given the DocMDP permission of the document's certification (0 none,
// 1 no changes, 2 form filling and signatures, 3 also annotations).
bool ChangePermitted(TChangeKind kind, int docMdp);
