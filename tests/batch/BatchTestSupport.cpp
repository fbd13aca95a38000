/*
 * Builds the inputs the batch tests hand to the program and reads its outputs back through outside
 * tools. Files are written into a folder the caller owns, and the text and page counts come from
 * running pdftotext and qpdf by name through RunProgram. Failures are reported with gtest's
 * non-fatal EXPECT, so a helper still returns its path and the test goes on.
 */
#include "BatchTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QRegularExpression>

namespace korvane::test {

QString WriteSimplePdf(const QString &folder, const QString &name, int pageCount) {
  const QString path = folder + u'/' + name;
  WriteAll(path, MakeSimplePdf(pageCount));
  return path;
}

QString WritePicture(const QString &folder, const QString &name, int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  // Red top-left quarter and blue bottom-right quarter on white; with an odd size the integer
  // halves leave the last column or row white, e.g. width 121 fills columns 0 to 59 red and 60 to
  // 119 blue.
  painter.fillRect(0, 0, width / 2, height / 2, QColor(200, 30, 30));
  painter.fillRect(width / 2, height / 2, width / 2, height / 2, QColor(30, 30, 200));
  painter.end();
  const QString path = folder + u'/' + name;
  // A failed save only marks the test failed; the path is returned all the same.
  EXPECT_TRUE(image.save(path)) << path.toStdString();
  return path;
}

QString CopyFixture(const QString &relative, const QString &folder) {
  const QString target = folder + u'/' + QFileInfo(relative).fileName();
  EXPECT_TRUE(QFile::copy(FixturesDir() + u'/' + relative, target)) << "shared fixture missing: " << relative.toStdString();
  return target;
}

QString PdfText(const QString &pdf, const QString &password) {
  QStringList args;
  // pdftotext takes the user password with -upw, and the trailing "-" sends the text to standard
  // output, which becomes the return value.
  if (!password.isEmpty()) args << QStringLiteral("-upw") << password;
  args << pdf << QStringLiteral("-");
  return QString::fromUtf8(RunProgram(QStringLiteral("pdftotext"), args).Output);
}

int QpdfPageCount(const QString &pdf, const QString &password) {
  QStringList args;
  if (!password.isEmpty()) args << QStringLiteral("--password=") + password;
  args << QStringLiteral("--show-npages") << pdf;
  const TRunResult run = RunProgram(QStringLiteral("qpdf"), args);
  bool ok = false;
  const int count = QString::fromUtf8(run.Output).trimmed().toInt(&ok);
  // Needs both a zero exit and output that parses as a number, so an error message instead of a
  // count also gives -1.
  return run.ExitCode == 0 && ok ? count : -1;
}

QString Squeezed(const QString &text) {
  return QString(text).replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" ")).trimmed();
}

QStringList FilesIn(const QString &folder) { return QDir(folder).entryList(QDir::Files, QDir::Name); }

}  // namespace korvane::test
