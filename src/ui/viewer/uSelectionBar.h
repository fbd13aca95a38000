#pragma once

// The small bar that pops up over selected page text: highlight, underline,
// strike-through, copy, and a remove tile with the redaction choices. The
// window decides which actions are available and what they do; the bar
// only shows them, places itself by the selection and hides itself once
// the mouse has left both the page and the bar.

#include "uSelectionAction.h"
#include "uTiles.h"

#include <QFrame>
#include <QRect>

#include <functional>

class QMenu;
class QTimer;

// Where the bar goes: centred over the selection (page-area pixels), 8 px
// above it, or 8 px below it when it would come within 12 px of the page
// area's top; kept 4 px inside the page area.
QPoint SelectionBarPlace(const QRect &selection, QSize bar, QSize area);

class TSelectionBar : public QFrame {
  Q_OBJECT
public:
  static constexpr int kHeight = 46;
  static constexpr int kWatchMs = 120;

  explicit TSelectionBar(QWidget *pageArea);

  // Actions without a handler stay disabled.
  void SetAvailable(TSelectionAction action, bool available);
  bool Available(TSelectionAction action) const;
  void UpdateStrings();

  // Shows the bar for a selection (page-area pixels); an empty selection
  // hides it. The watcher then re-places it on every tick.
  void ShowFor(const QRect &selection);
  // Where the window shows the selection and the page image now.
  std::function<void(QRect &selection, QRect &image)> Where;
  // The mouse in page-area pixels (tests set it; the real pointer else).
  std::function<QPoint()> MousePos;
  // One tick of the watcher (the timer calls it).
  void Watch();

  TTile *Tile(TSelectionAction action) const;
  QMenu *RemoveMenu() const { return FRemoveMenu; }

signals:
  void Triggered(TSelectionAction action);

private:
  void Build();
  void LayOut();
  void Place(const QRect &selection);
  void OpenRemoveMenu();

  TTileList FTiles;
  QWidget *FInner;
  TTile *FTileHighlight = nullptr, *FTileUnderline = nullptr, *FTileStrike = nullptr, *FTileCopy = nullptr,
        *FTileRemove = nullptr;
  QList<QWidget *> FSeparators;
  QMenu *FRemoveMenu;
  QAction *FActBlack, *FActWhite, *FActRewrite;
  QTimer *FWatch;
  bool FArmed = false;
  bool FMenuOpen = false;
  QList<bool> FAvailable;
};
