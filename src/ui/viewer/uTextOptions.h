#pragma once

// The option bar's controls for writing text: font, size and colour lists,
// the four style tiles and the three alignment tiles. They change the text
// settings and the format of the editor's selection, and show the format of
// the selection as it moves.

#include "uPageEditor.h"
#include "uTiles.h"

#include <QWidget>

#include <array>
#include <functional>

class QComboBox;
class QLabel;

class TTextOptions : public QWidget {
  Q_OBJECT
public:
  // Answers the colour question (the system colour dialog; tests replace it).
  // Returns an invalid colour when cancelled.
  using TAskColor = std::function<QColor(const QColor &current)>;

  TTextOptions(TPageEditor *editor, QWidget *parent = nullptr);

  TAskColor AskColor;
  QComboBox *FontList() const { return FFont; }
  QComboBox *SizeList() const { return FSize; }
  QLabel *Swatch() const { return FSwatch; }
  TTile *StyleTile(int index) const { return FStyles.at(index); }  // bold, italic, underline, strike-out
  TTile *AlignTile(int index) const { return FAligns.at(index); }  // left, centre, right
  // The controls from the editor's text settings.
  void Refresh();
  void UpdateStrings();
  // The width the controls take on the bar.
  int ControlsWidth() const;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void FontChosen(int index);
  void SizeEntered();
  void PickColor();
  void ToggleStyle(int index);
  void ChooseAlign(int index);

  TPageEditor *FEditor;
  TTileList FTiles;
  QLabel *FFontLabel, *FSizeLabel, *FColorLabel;
  QComboBox *FFont, *FSize;
  QLabel *FSwatch;
  std::array<TTile *, 4> FStyles{};
  std::array<TTile *, 3> FAligns{};
  bool FRefreshing = false;
};
