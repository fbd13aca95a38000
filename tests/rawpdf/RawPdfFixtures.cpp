/*
 * Builds small PDF fixtures and wraps the qpdf command line so tests can inspect the files the
 * writers produce. Each qpdf helper runs the program through RunProgram and turns its exit code
 * and output into one value: a rewritten file's path, a problem report, a page count or a flat
 * outline list. QpdfRewrite and QpdfOutline record a gtest failure on a nonzero exit but still
 * return. QpdfCheckProblems and QpdfPageCount instead report a failed run through their result.
 */
#include "RawPdfFixtures.h"

#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace korvane::test {

// The references assume objects are numbered from 1 in list order. Object 2 is the root, with kids
// 3, 6 and 7 and /Count 4. Node 3 holds pages 4 and 5, page 6 hangs directly under the root, and
// node 7 holds page 8.
QByteArray NestedPageTreePdf() {
  const QByteArray page = "<< /Type /Page /Parent %1 0 R /MediaBox [0 0 200 300] >>";
  // %1 takes the parent node's object number, so each page's /Parent points back at the node whose
  // /Kids lists it.
  auto pageUnder = [&](int parent) { return QString::fromLatin1(page).arg(parent).toLatin1(); };
  return BuildClassicPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 6 0 R 7 0 R] /Count 4 >>",
      "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 >>",
      pageUnder(3),  // page 0
      pageUnder(3),  // page 1
      pageUnder(2),  // page 2
      "<< /Type /Pages /Parent 2 0 R /Kids [8 0 R] /Count 1 >>",
      pageUnder(7),  // page 3
  });
}

QString WriteTempPdf(const QByteArray &data, const QString &name) {
  const QString path = NewTempDir() + QLatin1Char('/') + name;
  WriteAll(path, data);
  return path;
}

QString QpdfRewrite(const QString &input, const QStringList &args) {
  // The output always lands beside the input as qpdf-out.pdf, so a second rewrite of a file in the
  // same folder overwrites the first result.
  const QString output = QFileInfo(input).dir().filePath(QStringLiteral("qpdf-out.pdf"));
  const TRunResult r = RunProgram(QStringLiteral("qpdf"), args + QStringList{input, output});
  EXPECT_EQ(r.ExitCode, 0) << r.Output.toStdString();
  return output;
}

QString QpdfCheckProblems(const QString &path) {
  const TRunResult r = RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});
  const QString report = QString::fromUtf8(r.Output);
  // A warning alone counts as a problem even when qpdf exits with 0. The report carries the exit
  // code, so a failing expectation shows both.
  if (r.ExitCode != 0 || report.contains(QLatin1String("WARNING")))
    return QStringLiteral("exit %1: %2").arg(r.ExitCode).arg(report);
  return {};
}

int QpdfPageCount(const QString &path) {
  const TRunResult r = RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--show-npages"), path});
  // -1 marks a failed run and can never be a real page count. Output such as "4\n" trims and
  // converts to 4.
  return r.ExitCode == 0 ? r.Output.trimmed().toInt() : -1;
}

namespace {

// Walks depth first and appends each parent before its kids, so the list follows the outline's
// reading order and the level grows by one per nesting. qpdf's destpageposfrom1 counts pages from
// 1 and becomes a 0-based index here; an item without a numeric position gets -1.
void FlattenOutline(const QJsonArray &items, int level, QList<TReadOutline> &out) {
  for (const QJsonValue &v : items) {
    const QJsonObject item = v.toObject();
    const QJsonValue pos = item.value(QLatin1String("destpageposfrom1"));
    out << TReadOutline{item.value(QLatin1String("title")).toString(), level, pos.isDouble() ? pos.toInt() - 1 : -1};
    FlattenOutline(item.value(QLatin1String("kids")).toArray(), level + 1, out);
  }
}

}  // namespace

QList<TReadOutline> QpdfOutline(const QString &path) {
  const TRunResult r =
      RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=outlines"), path});
  EXPECT_EQ(r.ExitCode, 0) << r.Output.toStdString();
  QList<TReadOutline> out;
  // A missing or unparsable JSON reply gives an empty array, so the list comes back empty next to
  // the recorded failure.
  FlattenOutline(QJsonDocument::fromJson(r.Output).object().value(QLatin1String("outlines")).toArray(), 0, out);
  return out;
}

}  // namespace korvane::test
