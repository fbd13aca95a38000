#pragma once

// The one flat look of every window: a palette derived from the system
// colours, four tile colour schemes and TTile, a clickable panel with an icon
// and a caption that stands in for ordinary buttons everywhere.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QDialog;
class QLabel;
class QWidget;

// Blends a towards b by p per cent per channel (p clamped to 0 ... 100).
QColor MixColor(const QColor &a, const QColor &b, int p);
// (R * 299 + G * 587 + B * 114) div 1000, 0 ... 255.
int Luminance(const QColor &c);

// The palette, computed once from the system colours on first use.
struct TPalette {
  QColor FormBack, BarBack, HeaderBack, TileHover, TileDown, TileActive, Accent, StatusText,
      TitleText, ContentBack, CellBack, PanelBack, Line, Text, HintText, DisabledText, Border,
      Selection, AccentBack, BorderStrong, SelectedBack, SelectedDown, SoftBack, Danger;
};
const TPalette &Pal();

struct TTileColors {
  QColor Normal, Hover, Down, Active, Disabled, Text, TextDisabled;
};
const TTileColors &TileColorsLight();
const TTileColors &TileColorsAccent();
const TTileColors &TileColorsPanel();
const TTileColors &TileColorsSoft();

// The palette and schemes from an explicit set of system colours (the real
// ones come from the application palette).
struct TSystemColors {
  QColor ButtonFace, Highlight, HighlightText, ButtonShadow, Window, WindowText, GrayText;
};
TPalette MakePalette(const TSystemColors &sys);
TTileColors MakeTileColorsLight(const TSystemColors &sys);
TTileColors MakeTileColorsAccent(const TSystemColors &sys);
TTileColors MakeTileColorsPanel(const TSystemColors &sys);
TTileColors MakeTileColorsSoft(const TSystemColors &sys);

// The look of a tile in a given state: background and caption colour.
struct TTileLook {
  QColor Back, Text;
};
TTileLook TileLook(const TTileColors &colors, bool enabled, bool active, bool down, bool hover);

// A font of the program's interface ("Segoe UI", DejaVu Sans where it is
// missing) at a pixel size.
QFont UiFont(int pixelSize, bool bold = false);

// A command tile driving an existing panel (not owned). Clicks call the
// handler with the panel as sender. A caption too long for its place is
// shown on two balanced lines, and in a smaller font when that is not enough
// (down to kMinCaptionPixels).
inline constexpr int kMinCaptionPixels = 9;

// The caption text to show in a box of that size with that font: one line,
// two balanced lines or the text wrapped by words; a null string when it does
// not fit.
QString FittedCaption(const QString &text, const QFont &font, const QSize &box);

class TTile : public QObject {
public:
  using TClick = std::function<void(QWidget *sender)>;
  TTile(QWidget *APanel, const QString &ACaption, TClick AOnClick);
  ~TTile() override;

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value);
  bool Active() const { return FActive; }
  void SetActive(bool value);
  const TTileColors &Colors() const { return FColors; }
  void SetColors(const TTileColors &value);
  QString Caption() const;
  void SetCaption(const QString &value);
  void SetHint(const QString &value);
  QFont CaptionFont() const;
  void SetCaptionFont(const QFont &font);
  const QString &IconName() const { return FIconName; }
  void SetIconName(const QString &value);
  int IconSize() const { return FIconSize; }
  void SetIconSize(int value);
  bool IconLeft() const { return FIconLeft; }
  void SetIconLeft(bool value);
  QWidget *Panel() const { return FPanel; }
  QLabel *CaptionLabel() const { return FCaption; }
  QLabel *IconLabel() const { return FIcon; }
  bool Hover() const { return FHover; }
  bool Down() const { return FDown; }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void Click();
  void LoadIcon();
  void Layout();
  void FitCaption();
  void UpdateLook();
  bool PointerInside() const;

  QWidget *FPanel;
  QLabel *FCaption = nullptr;
  QString FCaptionText;  // as set; the label may show it on two lines
  QFont FCaptionFont;    // as set; the label may use a smaller size
  bool FFitting = false;
  QLabel *FIcon = nullptr;
  QPixmap FIconNormal, FIconDimmed;
  QString FIconName;
  int FIconSize = 30;
  bool FIconLeft = false;
  TClick FOnClick;
  bool FEnabled = true;
  bool FHover = false;
  bool FDown = false;
  bool FActive = false;
  TTileColors FColors;
  QColor FShownBack, FShownText;
};

// Owns the tiles of one window.
class TTileList {
public:
  TTile *Add(QWidget *APanel, const QString &ACaption, TTile::TClick AOnClick);
  int Count() const { return static_cast<int>(FTiles.size()); }
  TTile *Items(int index) const { return FTiles.at(index).get(); }

private:
  std::vector<std::unique_ptr<TTile>> FTiles;
};

// Fills a widget's background with a colour (its palette's Window role).
void SetBackColour(QWidget *widget, const QColor &colour);
// The colour of a label's text (its palette's WindowText role).
void SetLabelColour(QLabel *label, const QColor &colour);
// A new child panel filled with a colour.
QWidget *NewColourPanel(QWidget *parent, const QColor &colour);

// Sets natural (subpixel-free, hinted) font rendering on a widget and all its
// children.
void UseClearType(QWidget *control);
// Puts an invisible button on the dialog so that Esc rejects it.
void AddEscCloser(QDialog *form);
// The program icon of that name (a 96 x 96 PNG among the resources) scaled
// to size x size by area averaging; a null image when there is none.
QImage LoadIconBitmap(const QString &name, int size);
// Area-averaging reduction to size x size (alpha-weighted colour, plain alpha).
QImage ReduceIcon(const QImage &source, int size);
// A copy whose alpha is multiplied by 35 / 100.
QImage DimIcon(const QImage &source);
