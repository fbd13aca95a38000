#pragma once

// Internal to the page assembly (uDocLevel): what qpdf leaves behind when it
// copies pages from an input other than its primary one. The pages arrive,
// but the named destinations their links use, the pages those links lead to
// and the structure elements that tag them stay in the other file. A
// TSourceFile brings them into the assembled document.

#include "uDocTargets.h"
#include "uPageList.h"

#include <QList>
#include <QString>
#include <memory>

// One source file opened beside the assembled document.
struct TSourceView {
  QString File;
  std::unique_ptr<QPDF> Pdf;
  TDocPages Pages;
  // Source page index -> the first position of the assembled document that shows it.
  std::map<int, int> FirstPosition;
  // Every position of the assembled document that shows a page of this file.
  std::vector<std::pair<int, int>> Positions;  // (position, source page index)
};

// Finds the pages of file, opened as pdf, among assembled, which lists the
// source page of each page of the assembled document.
TSourceView SourceViewOf(std::unique_ptr<QPDF> pdf, const QString &file, const QList<TPageRef> &assembled);
// The same, opening file (read only).
TSourceView OpenSourceView(const QString &file, const QList<TPageRef> &assembled);

// Whether a document has anything at the document level that pages taken
// from it lose: an outline, named destinations or a structure tree.
bool HasDocumentLevel(QPDF &pdf);

// A QPDF that keeps its warnings to itself.
std::unique_ptr<QPDF> OpenQuietPdf(const QString &file);

class TSourceFile {
public:
  // out is the assembled document, outPages its pages; source is opened on
  // a file other than qpdf's primary input.
  TSourceFile(QPDF &out, const TDocPages &outPages, TSourceView source);

  // Copies the named destinations whose page is in the document, each under
  // its own name or, when the document already uses that name, the name
  // with "-2", "-3", ... appended.
  bool BringNames();
  // Points the links on this file's pages where they pointed in the file:
  // to the copied names and to the document's pages. Links whose goal is
  // not in the document are added to removed.
  bool FixLinks(TObjSet &removed);
  // Adds the file's structure elements to the document's structure tree
  // and renumbers the structure keys of its pages behind the document's.
  bool BringStructure();

  const TSourceView &View() const { return FSource; }
  // Whether the document shows every page of the file.
  bool ShowsWholeFile() const { return FSource.FirstPosition.size() == FSource.Pages.Pages.size(); }

private:
  TObj CopyIn(TObj foreign);
  TObj CopyReference(TObj foreign);
  TObj CopyValue(TObj foreign);
  void FillCopy(TObj foreign, TObj copy);
  bool IsSourceAnnotation(TObj foreign) const;
  void MatchPages();
  bool AdjustStructKeys(long long offset, bool remove);

  QPDF &FOut;
  const TDocPages &FOutPages;
  TSourceView FSource;
  std::map<QPDFObjGen, TObj> FMap;  // source object -> its counterpart in the document
  std::vector<std::pair<TObj, TObj>> FAnnots;  // (source annotation, document annotation)
  std::vector<TObj> FUnmatchedAnnots;  // document annotations of pages whose annotations differ
  std::vector<std::pair<TObj, TObj>> FPendingCopies;
  std::map<std::string, std::string> FDictNames;  // /Dests dictionary key -> key in the document
  std::map<std::string, std::string> FTreeNames;  // name tree key -> key in the document
};
