#pragma once

// The option bar's controls of draw mode (shape kind, border and fill
// colour, line width, solid or dashed) and of markup mode (underline,
// strike-through and highlight tiles with the two markup colours). They set
// the shape editor's draw settings; a colour chosen while a shape is
// selected also recolours that shape.

#include "uShapeEditor.h"
#include "uTiles.h"

#include <QWidget>

#include <array>
#include <functional>

class QLabel;
class QMenu;

class TDrawOptions : public QWidget {
  Q_OBJECT
public:
  // Answers the colour question (the system colour dialog; tests replace
  // it). An invalid colour means cancelled.
  using TAskColor = std::function<QColor(const QColor &current)>;

  TDrawOptions(TShapeEditor *shapes, QWidget *parent = nullptr);

  TAskColor AskColor;
  // A markup tile was pressed.
  std::function<void(TMarkupKind kind)> Markup;

  // Which controls show: the draw ones or the markup ones.
  void ShowFor(bool markup);
  void Refresh();
  void UpdateStrings();
  // Enables the three markup tiles (they need selected text).
  void SetMarkupEnabled(bool enabled);
  int ControlsWidth() const;

  // ---- Controls, for tests ----
  TTile *ShapeTile() const { return FShapeTile; }
  QMenu *ShapeMenu() const { return FShapeMenu; }
  QLabel *StrokeSwatch() const { return FStroke; }
  QLabel *FillSwatch() const { return FFill; }
  QMenu *FillMenu() const { return FFillMenu; }
  TTile *WidthTile() const { return FWidthTile; }
  QMenu *WidthMenu() const { return FWidthMenu; }
  TTile *DashTile() const { return FDashTile; }
  TTile *MarkupTile(TMarkupKind kind) const { return FMarkTiles.at(kind); }
  QLabel *HighlightSwatch() const { return FHighSwatch; }
  QLabel *LineSwatch() const { return FLineSwatch; }
  void ChooseKind(TPdfShapeKind kind);
  void ChooseWidth(int index);
  void PickStroke();
  void PickFill(bool none);
  void PickMarkupColour(bool highlight);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void Build();
  void BuildDrawControls();
  void BuildMarkupControls();
  void LayOut();

  TShapeEditor *FShapes;
  TTileList FTiles;
  QWidget *FDrawBar, *FMarkBar;
  TTile *FShapeTile = nullptr, *FWidthTile = nullptr, *FDashTile = nullptr;
  QMenu *FShapeMenu = nullptr, *FFillMenu = nullptr, *FWidthMenu = nullptr;
  QLabel *FStrokeLabel = nullptr, *FFillLabel = nullptr, *FStroke = nullptr, *FFill = nullptr;
  std::array<TTile *, 3> FMarkTiles{};
  QLabel *FHighLabel = nullptr, *FLineLabel = nullptr, *FHighSwatch = nullptr, *FLineSwatch = nullptr;
  QWidget *FSeparator = nullptr;
  bool FMarkup = false;
};

// The no-fill swatch: white with a dark cross; otherwise the colour.
QPixmap SwatchPicture(unsigned color, QSize size);
