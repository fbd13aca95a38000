#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <ostream>

#include "PdfBuilder.h"

// Small PDF files written in the tests, and the outside checks run on the
// files the writers produce.

namespace korvane::test {

// Four pages in a page tree two levels deep (pages 0 and 1 below a node,
// page 2 directly below the root, page 3 below another node).
QByteArray NestedPageTreePdf();

// Writes data to a new file in a fresh temporary folder.
QString WriteTempPdf(const QByteArray &data, const QString &name = QStringLiteral("in.pdf"));
// Runs qpdf with args followed by the input and output files; returns the output path.
QString QpdfRewrite(const QString &input, const QStringList &args);

// `qpdf --check`: empty when it finds neither errors nor warnings, else its report.
QString QpdfCheckProblems(const QString &path);
// The document's page count through `qpdf --show-npages`.
int QpdfPageCount(const QString &path);
// `qpdf --json` outline read back as a flat list (title, depth, 0-based page).
struct TReadOutline {
  QString Title;
  int Level = 0;
  int Page = -1;
  bool operator==(const TReadOutline &) const = default;
};
QList<TReadOutline> QpdfOutline(const QString &path);
inline void PrintTo(const TReadOutline &o, std::ostream *os) {
  *os << "{" << o.Title.toStdString() << ", " << o.Level << ", " << o.Page << "}";
}

}  // namespace korvane::test

// Readable QString values in test failure messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
