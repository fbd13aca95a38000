#pragma once

// What the viewer's frame (the bars, the menu, the window's commands and
// keys, the file commands) asks of the window it sits in: the page view's
// moves, the pending edits' saving, and the window's documents.

#include "uDocumentSession.h"
#include "uMsgBox.h"
#include "uPageList.h"

#include <QString>

#include <functional>

class TPdfDocument;

class TViewerFrameHost {
public:
  virtual ~TViewerFrameHost() = default;
  virtual int ZoomPercent() const = 0;
  virtual void NextPage() = 0;
  virtual void PreviousPage() = 0;
  virtual void RotateCurrentPage() = 0;
  virtual void HistoryStep(bool forward) = 0;
  virtual void GoToPageWithHistory(int index) = 0;
  virtual void ShowPage() = 0;
  virtual void FocusPageArea() = 0;
  // The engine's document of the page shown (null when none can be read).
  virtual TPdfDocument *ShownDocument() = 0;
  // Forgets what was read from a file that has just been written over.
  virtual void ForgetFile(const QString &fileName) = 0;
  virtual void ClearSearchHits() = 0;
  virtual bool ClearTextSelection() = 0;
  // Forgets the document's view state (a new list of pages is shown).
  virtual void ResetDocumentState() = 0;

  // The pending edits: dirty, the editor on the page, saving.
  virtual bool IsDirty() const = 0;
  // Keeps the text of the open editor.
  virtual void FinishTextEdit() = 0;
  // Finishes the editor and writes the pending edits into the pages; false
  // when some stay pending.
  virtual bool ApplyEditsForService() = 0;
  // Finishes the editor and saves through service; true when written.
  virtual bool SaveEdits(const std::function<TDocResult()> &service, bool overwritesDocFile) = 0;
  // Points the bookmarks at the pages they showed before the list changed.
  virtual void FollowPagesWithBookmarks(const TPageSnapshot &before, const TPageSnapshot &after) = 0;
  // The edit mode's option bar and its hint follow the window.
  virtual void UpdateModeUi() = 0;
  virtual void LayOutHint() = 0;

  // The window's documents and settings.
  virtual void OpenDocument(const QString &fileName) = 0;
  virtual void CloseDocument() = 0;
  virtual void QuitProgram() = 0;
  virtual void OpenSettings() = 0;

  virtual void Label(std::function<void()> relabel) = 0;
  virtual int Msg(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons = mbOK) = 0;
};
