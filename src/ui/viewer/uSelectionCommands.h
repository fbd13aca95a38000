#pragma once

// The commands on the text selected on the page: select all, copy, drop, the
// selection offered for a middle-click paste, and the bar that pops up over
// a selection. The selection itself is the text marks overlay's; the
// window's other parts add their actions (markup, redaction) to the bar.

#include "uSelectionCommandsHost.h"
#include "uTextSelectionSource.h"
#include "uTextSelection.h"

#include <QObject>

class QWidget;
class TEditModesControl;
class TSelectionBar;
class TTextMarksOverlay;

class TSelectionCommands : public QObject, public TTextSelectionSource {
  Q_OBJECT
public:
  // The bar lies on pageArea; the marks overlay and the edit modes (whose
  // tiles and hint follow the selection) outlive the commands.
  TSelectionCommands(TSelectionCommandsHost &host, TTextMarksOverlay &marks, TEditModesControl &modes,
                     QWidget *pageArea, QObject *parent);

  // The text selected on the current page, as copy, markup and redaction
  // take it (empty when none).
  const TPageTextSelection &TextSelection() const override;
  bool HasTextSelection() const override;
  // Drops the selection and hides its bar; true when text was selected.
  bool ClearTextSelection() override;
  void SelectAllText();
  void CopySelection();
  // The page and the mode's tiles follow a selection changed other than by
  // dragging.
  void SelectionChanged();
  TSelectionBar *Bar() const { return FBar; }

private:
  void OfferPrimarySelection();
  void ShowSelectionBar();
  void SelectionFinished();

  TSelectionCommandsHost &FHost;
  TTextMarksOverlay &FMarks;
  TEditModesControl &FModes;
  TSelectionBar *FBar;
};
