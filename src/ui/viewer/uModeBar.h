#pragma once

// The mode bar: a column on the left of the viewer with a toggle tile and
// the eleven mode tiles. Narrow it shows icons only (the texts are hints);
// wide it shows the texts beside the icons.

#include "uEditModes.h"
#include "uMsgIds.h"
#include "uTileHint.h"
#include "uTiles.h"

#include <QWidget>

#include <array>

class TModeBar : public QWidget {
  Q_OBJECT
public:
  static constexpr int kNarrowWidth = 56;

  explicit TModeBar(QWidget *parent = nullptr);

  bool Wide() const { return FWide; }
  void SetWide(bool wide);
  // 56 narrow; the widest mode text in the caption font + 72 wide.
  int BarWidth() const;
  TTile *Tile(TModeTile tile) const { return FTiles.at(tile); }
  TTile *ToggleTile() const { return FToggle; }
  // A tile whose mode the window cannot serve stays disabled.
  void SetAvailable(TModeTile tile, bool available);
  // Without a document every mode tile is disabled.
  void SetDocumentShown(bool shown);
  // Active looks, icons and enabled states from the modes; the markup tile
  // also follows the selection.
  void Refresh(const TModeState &state, const THintContext &context);
  void UpdateStrings();

signals:
  void TilePressed(TModeTile tile);
  // The user switched between narrow and wide (to be stored as ModesWide).
  void WideToggled(bool wide);

private:
  void LayOut();
  // Enabled states and hints (with the reason of a disabled tile).
  void ApplyEnabled();

  TTileList FTileList;
  TTile *FToggle = nullptr;
  std::array<TTile *, kModeTileCount> FTiles{};
  std::array<bool, kModeTileCount> FAvailable{};
  bool FWide = false;
  bool FDocument = true;
  bool FMarkupOn = true;  // text or a shape is selected, or markup mode is on
};
