#pragma once

// Turning the viewer's pending edits into page content and saving. The
// source files are never changed: each kind of edit is written by its engine
// writer from a fresh qpdf assembly of the page list into a new temporary
// PDF, and the page list is then pointed at that file. Saving itself is the
// document session's (assemble the list once more and copy it over the
// target); afterwards the bookmark list is appended to the saved file as its
// outline, and the edits are put back as pending over the pre-edit document,
// so they stay movable after a save.

#include "uDocumentResult.h"
#include "uMsgBox.h"
#include "uPendingEdits.h"

#include <QString>

#include <functional>

class TEditCommitter {
public:
  // Shows a box to the user (an error or a warning); the window's ShowMsg.
  using TReport = std::function<void(const QString &text, TMsgDlgType kind)>;
  // Writes the filled-in form values into a new file and repoints the list;
  // false stops the flow. Not set: there are never form values to write.
  using TFormCommit = std::function<bool()>;
  // The session's Save or Save As: what it wrote.
  using TSaveService = std::function<TDocResult()>;

  TEditCommitter(TPageList &pages, TPendingEdits &edits);

  TReport Report;
  TFormCommit CommitFormFill;
  // Whether extractable text is still inside an area of a redacted file
  // (the engine's HasTextIn; replaceable, since the engine's redaction
  // leaves such text only in rare documents).
  std::function<bool(TPdfDocument &doc, int page, const TRectF &area)> TextLeftIn;

  // Writes every pending edit in the order white redaction, text, shapes,
  // images, black redaction (the caller finishes the text editor first). A failing step is reported and its edits stay
  // pending. True when nothing is pending any more. index is the current
  // page, kept within the list.
  bool ApplyPendingEdits(int &index);
  // Replaces the list by all pages of file, in order, and marks it edited.
  void ReplaceWithFile(const QString &file, int &index);
  // Save or Save As through the session. True when the target was written;
  // then the outline is appended, the pre-edit state put back with the
  // edits pending, and the edits marked saved. When a commit fails or the
  // service wrote nothing (cancelled, or it reported its own error),
  // the bookmarks are not written, the pre-edit state is put back and the
  // document stays dirty. overwritesDocFile: the service writes over the
  // list's document file (Save); the undo steps that show its pages then
  // keep them from a copy of the file as it was.
  bool SaveDocument(const TSaveService &service, int &index, bool overwritesDocFile = false);
  // Appends the bookmark list to file as its outline when the user changed
  // the bookmarks (the saved file keeps its own outline otherwise); a
  // failure is only a warning.
  void SaveBookmarks(const QString &file);

private:
  void KeepForUndo(const QString &file);
  void CommitAll(int &index);
  bool CommitText(int &index);
  bool CommitShapes(int &index);
  bool CommitImages(int &index);
  QList<TPdfRedactItem> RedactsInPageSpace(const QList<TPdfRedactItem> &areas) const;
  bool CommitRedacts(bool white, int &index);
  // Assembles the list into a file named by inPattern, has write turn it
  // into a file named by outPattern and points the list at the result.
  // Reports a failure and returns false.
  bool WriteStep(const QString &inPattern, const QString &outPattern,
                 const std::function<void(const QString &input, const QString &output)> &write, int &index);
  QList<int> PagesWithTextLeft(const QString &file, const QList<TPdfRedactItem> &areas);
  QList<int> RasterizePages(const QList<int> &pageIndices);
  void RasterizePage(int pageIndex, qint64 tick);
  void Show(const QString &text, TMsgDlgType kind);

  TPageList &FPages;
  TPendingEdits &FEdits;
};

// A free name in the process temporary folder: pattern with %d replaced by
// the millisecond tick count (raised until no such file exists).
QString EditTempName(const QString &pattern);
