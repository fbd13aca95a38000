#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include <ostream>

#include "TestSupport.h"

// What a PDF holds at the document level, read by outside tools (qpdf's
// JSON view, pdfinfo, pdftotext), for tests that judge written files.
// Pages are 1-based positions; 0 stands for "no page of this document".

namespace korvane::test {

struct TOutlineFact {
  QString Title;
  int Level = 0;
  int Page = 0;
  bool operator==(const TOutlineFact &) const = default;
};

inline void PrintTo(const TOutlineFact &f, std::ostream *os) {
  *os << "{" << f.Title.toStdString() << ", level " << f.Level << ", page " << f.Page << "}";
}

struct TLinkFact {
  int OnPage = 0;
  int Target = 0;  // the page the link leads to
  bool operator==(const TLinkFact &) const = default;
};

inline void PrintTo(const TLinkFact &f, std::ostream *os) { *os << "{on " << f.OnPage << " to " << f.Target << "}"; }

struct TPageFact {
  QString Text;  // pdftotext, trimmed
  int Rotate = 0;
  QString Label;
};

struct TPdfFacts {
  QList<TPageFact> Pages;
  QList<TOutlineFact> Outline;
  QMap<QString, int> Names;  // named destination -> page
  QList<TLinkFact> Links;    // links that lead inside the document, in page order
  QString Title;             // as pdfinfo reads it
  QString Author;
  QString Lang;
  bool XmpHasTitle = false;  // the XMP metadata carries Title
  int OpenActionPage = -1;   // -1 without an open action
  QList<int> StructPages;    // the page of every structure element that names one
  int StructLinks = 0;       // object references of structure elements to links on pages
  // Every page's /StructParents selects elements on that page (and every
  // link's /StructParent an element that refers to it).
  bool StructKeysMatch = true;
  QString Problems;          // why StructKeysMatch is false
};

TPdfFacts ReadPdfFacts(const QString &pdf);

// qpdf --check passes.
bool QpdfCheckPasses(const QString &pdf);

// The shared judge of written PDFs (qpdf, poppler and mupdf): exit code 0
// without complaints; with a source, only complaints the source does not
// cause count and the page counts must agree.
TRunResult JudgePdf(const QString &pdf, const QString &source = {});

}  // namespace korvane::test
