#pragma once

// Inputs for the batch tests: generated PDFs and pictures in a scratch
// folder, and the outside tools that judge what the batch wrote.

#include "PdfFacts.h"
#include "TestSupport.h"

#include <QImage>
#include <QString>
#include <QStringList>

namespace korvane::test {

// A PDF of pageCount pages ("Page N" on each) written as folder/name.
QString WriteSimplePdf(const QString &folder, const QString &name, int pageCount);
// A picture of width x height with a coloured pattern, written as folder/name.
QString WritePicture(const QString &folder, const QString &name, int width, int height);
// A copy of a shared fixture in folder; the test fails when it is missing.
QString CopyFixture(const QString &relative, const QString &folder);
// pdftotext of a file (with a password when given).
QString PdfText(const QString &pdf, const QString &password = {});
// The page count as qpdf reads it (with a password when given); -1 on failure.
int QpdfPageCount(const QString &pdf, const QString &password = {});
// The text with every run of white space made one blank, trimmed.
QString Squeezed(const QString &text);
// The files in folder, sorted by name.
QStringList FilesIn(const QString &folder);

}  // namespace korvane::test
