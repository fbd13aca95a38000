#pragma once

// The viewer's edit modes as the window shows them: the mode bar's tiles,
// the option bar of the mode (text options, draw and markup options, the
// redaction bar) with the hint after its controls, markup from the text
// selection, undo, the bookmark list, and writing the pending edits into
// the pages before a service or a save. The editors themselves are the
// edits overlay's; the committer writes what they leave pending.

#include "uDocumentResult.h"
#include "uEditModes.h"
#include "uEditModesControl.h"
#include "uEditModesPartHost.h"
#include "uPageList.h"
#include "uSelectionAction.h"
#include "uWriteEdit.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QLabel;
class QWidget;
class TEditCommitter;
class TEditsOverlay;
class TDrawOptions;
class TModeBar;
class TPageEditor;
class TPageNavigator;
class TPendingEdits;
class TRedactOptions;
class TShapeEditor;
class TTextOptions;
class TTextSelectionSource;

class TEditModesPart : public QObject, public TEditModesControl {
  Q_OBJECT
public:
  // modeBar: the window's column of mode tiles; optionBar: the bar above
  // the pages that holds the mode's controls and the hint; pages: the
  // session's list (null before a session is attached).
  TEditModesPart(TEditModesPartHost &host, TPageNavigator &nav, TPendingEdits &edits,
                 std::function<TPageList *()> pages, TModeBar *modeBar, QWidget *optionBar, QObject *parent);

  // The editors over the session's list, once it is attached, the
  // committer of what they leave pending, the text selection markup is made
  // from and where the shown page lies for the editors: the text options
  // and the hint come with them.
  void AttachEditors(TEditsOverlay *editors, TEditCommitter *committer, TTextSelectionSource &selection,
                     TTextSession::TPlaceFn place);
  // The redaction mode's bar in the option bar (none until the area modes
  // are built).
  void AttachRedactOptions(TRedactOptions &redact);
  // The drawn edits' tools: their tiles and the draw and markup option bar.
  void BuildShapeTools();

  TEditMode Mode() const override;
  void UpdateModeUi() override;
  void LayOutHint() override;
  void FinishTextEdit() override;
  TEditPlace EditPlace() const override;
  // Undoes the last edit (the bookmarks may come back with it).
  void UndoEdit();
  // Undo inside a focused form field first; true when it took the step.
  bool UndoFormField();
  // Markup over the selected text (0 underline, 1 strike-through, 2
  // highlight); nothing without a selection.
  void AddMarkup(int kind);
  // The actions over the selected text the shape tools run: the markups.
  static QList<TSelectionAction> SelectionActions();
  void RunSelectionAction(TSelectionAction action);

  // The bookmark list from the document's outline, shown in the panel;
  // saving writes it back only after the user changed it.
  void LoadBookmarks();
  // Points the bookmarks at the pages they showed before the list changed
  // (before) into after.
  void FollowPagesWithBookmarks(const TPageSnapshot &before, const TPageSnapshot &after) override;

  // Finishes the editor and saves through service (which may write over
  // the document file); true when written.
  bool SaveEdits(const std::function<TDocResult()> &service, bool overwritesDocFile) override;
  // Finishes the editor and writes the pending edits into the pages before
  // a service that works on whole pages; false when some stay pending.
  bool ApplyEditsForService() override;

  // The option bars and the hint (null until the editors are attached).
  TTextOptions *TextOptions() const { return FTextOptions; }
  TDrawOptions *DrawOptions() const { return FDrawOptions; }
  QLabel *HintLabel() const { return FHint; }
  QString HintText() const;
  // The editors (null until attached), the mode bar and the pending edits.
  TPageEditor *PageEditor() const;
  TShapeEditor *ShapeEditor() const;
  bool Placing() const override;
  void EndPlacement() override;
  void SetArrowMode() override;
  bool EnterWriteMode() override;
  void StartNewText(const QRect &box, QPoint start, int size, const QString &text) override;
  TModeBar *ModeBar() const { return FModeBar; }
  const TPendingEdits &Edits() const { return FEdits; }

signals:
  // The user made the mode bar wide or narrow: the page area has another width.
  void ModesWideChanged(bool wide);
  // The bookmark list changed (loaded, followed or undone).
  void BookmarksChanged();

private:
  void ConnectEditor();
  void ModeTilePressed(TModeTile tile);
  void ModesWideToggled(bool wide);
  THintContext HintContext() const;
  void EditChanged();

  TEditModesPartHost &FHost;
  TPageNavigator &FNav;
  TPendingEdits &FEdits;
  std::function<TPageList *()> FPagesOf;
  TModeBar *FModeBar;
  QWidget *FOptionBar;
  TEditsOverlay *FEditors = nullptr;
  TEditCommitter *FCommitter = nullptr;
  TTextSelectionSource *FSelection = nullptr;
  TTextSession::TPlaceFn FPlace;
  TRedactOptions *FRedact = nullptr;
  TTextOptions *FTextOptions = nullptr;
  TDrawOptions *FDrawOptions = nullptr;
  QLabel *FHint = nullptr;
};
