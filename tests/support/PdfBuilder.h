#pragma once

#include <QByteArray>
#include <QList>

// Classic PDF files built from object texts, for tests and benchmarks. Free
// of the test framework, so benchmarks build their inputs with it too.

namespace korvane::test {

struct TClassicPdfOptions {
  QByteArray EntryEnd = " \n";  // the two bytes that end each table entry
  QByteArray TrailerExtra;      // more trailer entries, each with its leading space
  QByteArray FileEnd = "\n";    // the bytes after the final "%%EOF"
  int Root = 1;                 // the catalog's object number
};

// A PDF with objects 1..n and one classic table.
QByteArray BuildClassicPdf(const QList<QByteArray> &objects, const TClassicPdfOptions &options = {});
inline QByteArray BuildPdf(const QList<QByteArray> &objects) { return BuildClassicPdf(objects); }

}  // namespace korvane::test
