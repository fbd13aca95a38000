#pragma once

// The page area's context menu: ending a picture's placement, duplicating
// the text box, stamp or shape under the mouse, and the window's commands
// that apply to the page (copy, turn, search, print, properties), which it
// hands to the window as signals.

#include "uPageMenuHost.h"

#include <QMenu>
#include <QPoint>

#include <functional>

class QAction;
class TEditModesControl;
class TPageList;
class TPendingEdits;
class TTextSelectionSource;

class TPageMenu : public QMenu {
  Q_OBJECT
public:
  // modes: the edit modes (the shape editor, the text editor, the mode's
  // tiles); selection: the text selected on the page; pages: the session's
  // list.
  TPageMenu(TPageMenuHost &host, TEditModesControl &modes, TTextSelectionSource &selection, TPendingEdits &edits,
            std::function<TPageList *()> pages, QWidget *parent);

  // Prepares the items for a press at a point of the page area.
  void Prepare(QPoint areaPoint);
  // Prepares the menu for a press at areaPoint and opens it at globalPoint.
  void ShowAt(QPoint areaPoint, QPoint globalPoint);
  // Copies the object the menu was prepared over, a little right of and
  // below the original.
  void DuplicateObject();

signals:
  void CopyRequested();
  void RotateRequested();
  void SearchRequested();
  void PrintRequested();
  void PropertiesRequested();

private:
  QAction *AddItem(int messageId, std::function<void()> action);
  void AddRemoveStampItem();
  // The object under a page point of the current page, as Duplicate takes it.
  void FindDuplicate(QPoint areaPoint);

  enum TDuplicateKind { dkNone, dkBlock, dkStamp, dkShape };

  TPageMenuHost &FHost;
  TEditModesControl &FModes;
  TTextSelectionSource &FSelection;
  TPendingEdits &FEdits;
  std::function<TPageList *()> FPagesOf;
  QAction *FActRemoveStamp = nullptr, *FActRemoveStampSeparator = nullptr;
  QAction *FActDuplicate = nullptr, *FActDuplicateSeparator = nullptr, *FActCopy = nullptr;
  QAction *FActRotate = nullptr, *FActSearch = nullptr, *FActPrint = nullptr, *FActProperties = nullptr;
  TDuplicateKind FDuplicateKind = dkNone;
  int FDuplicateIndex = -1;
};
