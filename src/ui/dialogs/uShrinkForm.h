#pragma once

// How strongly a document is reduced: three levels, each a target image
// resolution and a JPEG quality for the size reduction.

#include "uShrinkOptions.h"
#include "uTiles.h"

#include <QDialog>

class QLabel;
class QRadioButton;

// The resolution and quality of a level.
TShrinkOptions ShrinkOptionsFor(TShrinkLevel level);
// The level of the last confirmed dialog of the process (slBalanced at start).
TShrinkLevel LastShrinkLevel();

class TShrinkForm : public QDialog {
public:
  explicit TShrinkForm(QWidget *owner);
  // The first checked level; none counts as slBalanced.
  TShrinkLevel CheckedLevel() const;
  // "Pokračovat": the checked level becomes the last level; accepts.
  void Confirm();

  QRadioButton *FLevels[3] = {};
  QLabel *FNote = nullptr;

private:
  void UpdateNote();

  TTileList FTiles;
};

// Asks for the level; options holds the last level's values also when the
// dialog is cancelled (then false).
bool AskShrinkOptions(QWidget *owner, TShrinkOptions &options);
