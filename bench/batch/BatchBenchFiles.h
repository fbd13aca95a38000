/*
 * Builds in memory a PDF whose pages each show 40 lines of Helvetica text naming the file and
 * page. It uses a fixed object layout: the catalog, the page tree, one shared font, then a page
 * and its content stream for each page, with BuildPdf writing the result.
 */
#pragma once

// The generated inputs of the batch benchmarks: a file of ordinary running
// text on every page, its number written on each.

#include "PdfBuilder.h"

#include <QByteArray>
#include <QList>

inline QByteArray BatchBenchPdf(int fileNo, int pages) {
  QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>"};
  QByteArray kids;
  // Page i is object 4+2i and its contents are object 5+2i, in the order the loop below appends
  // them; 10 pages give kids 4, 6, …, 22.
  for (int i = 0; i < pages; ++i) kids += QByteArray::number(4 + 2 * i) + " 0 R ";
  objects << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>";
  objects << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  for (int i = 0; i < pages; ++i) {
    QByteArray text = "BT /F1 12 Tf 72 760 Td 14 TL";
    for (int line = 0; line < 40; ++line)
      text += " (File " + QByteArray::number(fileNo) + " page " + QByteArray::number(i + 1) + " line " +
              QByteArray::number(line) + " of ordinary running text.) '";
    text += " ET";
    objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
               "/Contents " + QByteArray::number(5 + 2 * i) + " 0 R >>";
    objects << "<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text + "\nendstream";
  }
  return korvane::test::BuildPdf(objects);
}
