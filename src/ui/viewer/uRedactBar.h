#pragma once

// The option bar of the redaction mode: a term to find and mark for
// redaction on every page at once, and the choice between black areas and
// white ones. The areas it marks are pending edits, kept as the page is
// shown.

#include "uRedactBarHost.h"
#include "uTiles.h"

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class TPageList;
class TPendingEdits;

class TRedactBar : public QWidget {
  Q_OBJECT
public:
  TRedactBar(TRedactBarHost &host, TPendingEdits &edits, std::function<TPageList *()> pages, QWidget *parent);

  void LayOut();
  // The width the bar takes in the option bar (0 when hidden).
  int ShownWidth() const { return isHidden() ? 0 : width(); }
  void SetWhite(bool white);
  // Marks every occurrence of the term; returns the count.
  int FindAndRedact();

  QLineEdit *FindEdit() const { return FFind; }
  TTile *MarkAllTile() const { return FTileMarkAll; }
  TTile *WhiteTile() const { return FTileWhite; }

private:
  TRedactBarHost &FHost;
  TPendingEdits &FEdits;
  std::function<TPageList *()> FPages;
  TTileList FTiles;
  QLabel *FLabel = nullptr;
  QLineEdit *FFind = nullptr;
  TTile *FTileMarkAll = nullptr, *FTileWhite = nullptr;
};
