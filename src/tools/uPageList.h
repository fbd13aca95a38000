#pragma once

#include "uQpdf.h"

#include <QList>
#include <QString>
#include <QStringList>

// The editor's model of a document being assembled: an ordered list of
// references to pages of source PDF files, each with an extra rotation and a
// selection mark. Nothing is written until the list becomes a qpdf command
// line (BuildArgs). The module also plans how a document is split into parts
// and parses page-range texts.

struct TPageRef {
  QString SourceFile;   // full path of the source PDF
  int SourceIndex = 0;  // 0-based page index in the source
  int Rotation = 0;     // extra clockwise rotation, 0 ... 359
  bool Selected = false;
};

using TPageSnapshot = QList<TPageRef>;

class TPageList {
public:
  void AddPages(const QString &AFileName, int APageCount);
  // Inserts pages 0 ... APageCount-1 of a file before AIndex (an index
  // outside 0 ... Count appends). Marks the list edited unless it was empty.
  void InsertPages(int AIndex, const QString &AFileName, int APageCount);
  void DeletePage(int AIndex);
  int Count() const { return static_cast<int>(FPages.size()); }
  // A copy of one reference; an index outside the list raises EArgumentError.
  TPageRef Items(int AIndex) const;
  // Removes every page; the caller resets DocFile, ProposedFile and Edited.
  void Clear() { FPages.clear(); }
  void DeleteSelected();
  void RotatePage(int AIndex, int ADegrees);
  void RotateSelected(int ADegrees);
  // Moves one page to another position; both must be valid (EArgumentError).
  void Move(int AFrom, int ATo);
  void SetSelected(int AIndex, bool AValue);
  void SelectAll();
  void ClearSelection();
  int SelectedCount() const;
  // The distinct source files in order of first appearance.
  QStringList SourceFiles() const;
  // The pages a save takes, in output order: all, or only the selected ones.
  QList<TPageRef> TakenPages(bool AOnlySelected) const;
  // The qpdf arguments that assemble the list (or its selected pages) into
  // AOutputFile, with the first source file as the primary input whose
  // document-level structure is kept; empty when no page is taken.
  QStringList BuildArgs(const QString &AOutputFile, bool AOnlySelected) const;
  TPageSnapshot Snapshot() const { return FPages; }
  // Puts a snapshot back; Edited stays as it is.
  void Restore(const TPageSnapshot &AState) { FPages = AState; }
  void Repoint(const QString &AOldFile, const QString &ANewFile);

  // The file this list currently represents (the default target for saving).
  const QString &DocFile() const { return FDocFile; }
  void SetDocFile(const QString &v) { FDocFile = v; }
  // A file name to propose when saving (a decrypted copy was opened).
  const QString &ProposedFile() const { return FProposedFile; }
  void SetProposedFile(const QString &v) { FProposedFile = v; }
  bool Edited() const { return FEdited; }
  void SetEdited(bool v) { FEdited = v; }
  // The protection the document came with (a password-protected file);
  // saving the document puts it on again. Kept while the document is open.
  const TPdfProtection &Protection() const { return FProtection; }
  void SetProtection(const TPdfProtection &v) { FProtection = v; }
  void WipeProtection() { FProtection.Wipe(); }

private:
  void CheckIndex(int AIndex) const;

  QList<TPageRef> FPages;
  QString FDocFile;
  QString FProposedFile;
  bool FEdited = false;
  TPdfProtection FProtection;
};

// Source files are the same when their paths are equal. The file systems
// here tell letter case apart, so the comparison does too.
bool SameSourceFile(const QString &a, const QString &b);

// ---- Splitting a document into parts ----

enum class TSplitMode { smEveryN, smBookmarks, smOddEven, smRanges };

struct TSplitOptions {
  TSplitMode Mode = TSplitMode::smEveryN;
  int PagesPer = 0;
  QString Ranges;
};

struct TSplitMark {
  int Position = 0;  // 1-based page a top-level bookmark points to
  QString Title;
};

struct TSplitPart {
  QString Range;     // a qpdf page range
  QString Name;      // output file name without extension
  QList<int> Pages;  // 0-based pages covered by the part
};

// The parts a document of pageCount pages is split into; empty when nothing
// is to be split or the ranges are malformed.
QList<TSplitPart> PlanSplit(const TSplitOptions &options, int pageCount, const QList<TSplitMark> &marks,
                            const QString &baseName);

// One mark per top-level outline entry that points to a page, in outline
// order. TEntry is the outline writer's entry (Title, Level, Page 0-based).
template <class TEntry>
QList<TSplitMark> SplitMarksFromOutline(const QList<TEntry> &entries) {
  QList<TSplitMark> marks;
  for (const TEntry &e : entries)
    if (e.Level == 0 && e.Page >= 0) marks.append(TSplitMark{e.Page + 1, e.Title});
  return marks;
}

// Parses "1-3, 5, 8" (1-based, descending ranges allowed) into 0-based pages
// of a document of pageCount pages. False, with pages empty, for a malformed
// text or a page outside the document.
bool ParsePageRanges(const QString &text, int pageCount, QList<int> &pages);

// Drops control characters and <>:"/\|?*, trims, removes trailing dots and
// keeps at most 60 characters.
QString SanitizeFileName(const QString &text);

// "base-01", "base-02-suffix", ...
QString SplitPartName(const QString &baseName, int number, const QString &suffix);
