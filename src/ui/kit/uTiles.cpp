/*
 * Derives the program's colours from the application palette once, into one palette and four tile
 * colour schemes, and implements tiles: panels that act as buttons, with a caption label and an
 * optional icon. A TTile watches its panel, caption and icon with one event filter, tracks hover
 * and press itself, and runs its callback on a left release inside the panel. Every state change
 * ends in UpdateLook, which asks TileLook for colours. Layout places icon and caption from the
 * panel size, then FitCaption tries smaller fonts until FittedCaption accepts the caption.
 */
#include "uTiles.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QEvent>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QScopedValueRollback>
#include <QShortcut>
#include <QWidget>

#include <algorithm>
#include <climits>

// p is the share of b in percent, clamped to 0..100, and alpha is dropped. Example: (240,240,240)
// mixed with (0,120,215) at 28 gives (172,206,233).
QColor MixColor(const QColor &a, const QColor &b, int p) {
  p = std::clamp(p, 0, 100);
  auto mix = [p](int x, int y) { return (x * (100 - p) + y * p) / 100; };
  return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

// Weighted brightness on a 0..255 scale; the weights sum to 1000. White gives 255 and (0,120,215)
// gives 94.
int Luminance(const QColor &c) { return (c.red() * 299 + c.green() * 587 + c.blue() * 114) / 1000; }

// Most roles reuse one system colour; the rest are fixed-percentage blends of the button face with
// highlight, shadow or window. Danger is a fixed red whatever the system colours.
TPalette MakePalette(const TSystemColors &s) {
  const QColor &bf = s.ButtonFace, &hl = s.Highlight, &sh = s.ButtonShadow, &w = s.Window;
  TPalette p;
  p.FormBack = p.BarBack = p.HeaderBack = p.PanelBack = bf;
  p.TileHover = MixColor(bf, hl, 28);
  p.TileDown = p.TileActive = MixColor(bf, hl, 50);
  p.Accent = p.Selection = p.AccentBack = hl;
  p.StatusText = p.HintText = p.DisabledText = s.GrayText;
  p.TitleText = p.Text = s.WindowText;
  p.ContentBack = w;
  p.CellBack = MixColor(w, bf, 45);
  p.Line = MixColor(bf, sh, 20);
  p.Border = MixColor(bf, sh, 55);
  p.BorderStrong = MixColor(bf, sh, 35);
  p.SelectedBack = MixColor(bf, hl, 22);
  p.SelectedDown = MixColor(bf, hl, 42);
  p.SoftBack = MixColor(bf, w, 50);
  p.Danger = QColor(192, 32, 32);
  return p;
}

// Uses the same blends as the palette's tile hover and tile down colours (28 and 50 percent
// highlight).
TTileColors MakeTileColorsLight(const TSystemColors &s) {
  const QColor down = MixColor(s.ButtonFace, s.Highlight, 50);
  return {s.ButtonFace, MixColor(s.ButtonFace, s.Highlight, 28), down, down, s.ButtonFace, s.WindowText,
          s.GrayText};
}

// Darkens the highlight toward black by 13 and 26 percent, the same amounts TileLook uses for a
// hovered or pressed active tile.
TTileColors MakeTileColorsAccent(const TSystemColors &s) {
  const QColor black(0, 0, 0);
  const QColor down = MixColor(s.Highlight, black, 26);
  return {s.Highlight, MixColor(s.Highlight, black, 13), down, down, s.ButtonFace, s.HighlightText, s.GrayText};
}

TTileColors MakeTileColorsPanel(const TSystemColors &s) {
  const QColor down = MixColor(s.ButtonFace, s.Highlight, 42);
  return {s.ButtonFace, MixColor(s.ButtonFace, s.Highlight, 22), down, down, s.ButtonFace, s.WindowText,
          s.GrayText};
}

TTileColors MakeTileColorsSoft(const TSystemColors &s) {
  const QColor down = MixColor(s.ButtonFace, s.Highlight, 42);
  return {MixColor(s.ButtonFace, s.Window, 50), MixColor(s.ButtonFace, s.Highlight, 22), down, down,
          MixColor(s.Window, s.ButtonFace, 45), s.WindowText, s.GrayText};
}

namespace {

TSystemColors CurrentSystemColors() {
  const QPalette pal = QApplication::palette();
  return {pal.color(QPalette::Button),     pal.color(QPalette::Highlight), pal.color(QPalette::HighlightedText),
          pal.color(QPalette::Dark),       pal.color(QPalette::Base),      pal.color(QPalette::Text),
          pal.color(QPalette::Disabled, QPalette::Text)};
}

// Everything is taken once, the first time a window asks: the look does not
// follow later changes of the system colours.
struct TLookTables {
  TPalette Palette;
  TTileColors Light, Accent, Panel, Soft;
  TLookTables() {
    const TSystemColors sys = CurrentSystemColors();
    Palette = MakePalette(sys);
    Light = MakeTileColorsLight(sys);
    Accent = MakeTileColorsAccent(sys);
    Panel = MakeTileColorsPanel(sys);
    Soft = MakeTileColorsSoft(sys);
  }
};

// The static is built on the first call of any accessor below, so the application palette must
// already be set by then.
const TLookTables &Tables() {
  static const TLookTables tables;
  return tables;
}

}  // namespace

const TPalette &Pal() { return Tables().Palette; }
const TTileColors &TileColorsLight() { return Tables().Light; }
const TTileColors &TileColorsAccent() { return Tables().Accent; }
const TTileColors &TileColorsPanel() { return Tables().Panel; }
const TTileColors &TileColorsSoft() { return Tables().Soft; }

// Background precedence: disabled, then active while pressed or hovered (active colour darkened),
// then down, hover, active, normal. The text turns white when the background's luminance is below
// 140; e.g. (0,120,215) at 94 gets white.
TTileLook TileLook(const TTileColors &colors, bool enabled, bool active, bool down, bool hover) {
  QColor back;
  if (!enabled)
    back = colors.Disabled;
  else if (active && (down || hover))
    back = MixColor(colors.Active, QColor(0, 0, 0), down ? 26 : 13);
  else if (down)
    back = colors.Down;
  else if (hover)
    back = colors.Hover;
  else if (active)
    back = colors.Active;
  else
    back = colors.Normal;
  QColor text;
  if (!enabled)
    text = colors.TextDisabled;
  else
    text = Luminance(back) >= 140 ? colors.Text : QColor(255, 255, 255);
  return {back, text};
}

// The listed families are tried in order, and the first one installed is used.
QFont UiFont(int pixelSize, bool bold) {
  QFont font;
  font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("DejaVu Sans")});
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  font.setHintingPreference(QFont::PreferFullHinting);
  return font;
}

// ---- Icons -------------------------------------------------------------------

QImage ReduceIcon(const QImage &source, int size) {
  // Box-filter downscale to a size×size square, stretching a non-square source. Each output pixel
  // averages one source block. Colours are weighted by alpha, so transparent pixels do not darken
  // edges, while alpha is averaged over all pixels of the block. Example: 32 px to 16 px, output
  // column 3 covers source columns 6..7.
  const QImage src = source.convertToFormat(QImage::Format_ARGB32);
  const int w = src.width(), h = src.height();
  QImage out(size, size, QImage::Format_ARGB32);
  auto span = [size](int i, int n, int &from, int &to) {
    from = i * n / size;
    // The span is at least one pixel, so a source smaller than size still reads a pixel for each
    // output.
    to = std::max((i + 1) * n / size, from + 1);
  };
  for (int y = 0; y < size; ++y) {
    int y0, y1;
    span(y, h, y0, y1);
    auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
    for (int x = 0; x < size; ++x) {
      int x0, x1;
      span(x, w, x0, x1);
      qint64 r = 0, g = 0, b = 0, a = 0, n = 0;
      for (int sy = y0; sy < std::min(y1, h); ++sy) {
        const auto *s = reinterpret_cast<const QRgb *>(src.constScanLine(sy));
        for (int sx = x0; sx < std::min(x1, w); ++sx) {
          const int al = qAlpha(s[sx]);
          r += qRed(s[sx]) * al;
          g += qGreen(s[sx]) * al;
          b += qBlue(s[sx]) * al;
          a += al;
          ++n;
        }
      }
      // A fully transparent block becomes transparent black, which also avoids dividing by a zero
      // alpha sum.
      line[x] = a == 0 ? qRgba(0, 0, 0, 0)
                       : qRgba(int(r / a), int(g / a), int(b / a), int(a / std::max<qint64>(n, 1)));
    }
  }
  return out;
}

QImage DimIcon(const QImage &source) {
  // Images without an alpha channel come back undimmed; otherwise alpha drops to 35 percent (255
  // becomes 89).
  if (!source.hasAlphaChannel()) return source;
  QImage out = source.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < out.height(); ++y) {
    auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x)
      line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), qAlpha(line[x]) * 35 / 100);
  }
  return out;
}

QImage LoadIconBitmap(const QString &name, int size) {
  QImage image(QStringLiteral(":/icons/%1.png").arg(name));
  // A missing resource or a non-positive size gives a null image, which LoadIcon reads as "no
  // icon". Smaller images are returned at their own size, not enlarged.
  if (image.isNull() || size <= 0) return {};
  image = image.convertToFormat(QImage::Format_ARGB32);
  return image.width() > size ? ReduceIcon(image, size) : image;
}

// ---- captions ------------------------------------------------------------------

namespace {

// The label wraps a little earlier than the metrics say; keep a margin.
constexpr int kWrapMargin = 2;

bool LinesFit(const QStringList &lines, const QFontMetrics &metrics, const QSize &box) {
  // n lines take n line spacings less one leading, as there is none below the last line.
  if (lines.size() * metrics.lineSpacing() - metrics.leading() > box.height()) return false;
  for (const QString &line : lines)
    if (metrics.horizontalAdvance(line) > box.width() - kWrapMargin) return false;
  return true;
}

// The break between words that makes the longer of the two lines shortest.
QStringList BalancedLines(const QString &text, const QFontMetrics &metrics) {
  QStringList best;
  int bestWidth = INT_MAX;
  // i > 0 skips a space at position 0. Each inner space is tried as the break, and text without
  // one returns an empty list.
  for (int i = text.indexOf(u' '); i > 0; i = text.indexOf(u' ', i + 1)) {
    const QStringList lines{text.left(i).trimmed(), text.mid(i + 1).trimmed()};
    const int width = std::max(metrics.horizontalAdvance(lines[0]), metrics.horizontalAdvance(lines[1]));
    if (!lines[0].isEmpty() && !lines[1].isEmpty() && width < bestWidth) {
      bestWidth = width;
      best = lines;
    }
  }
  return best;
}

}  // namespace

// Returns the caption with any line breaks it needs, or a null QString when it cannot fit at this
// font; FitCaption tests isNull. Tried in order: the author's own breaks as given, one line, the
// best two-line split, then free word wrap.
QString FittedCaption(const QString &caption, const QFont &font, const QSize &box) {
  const QFontMetrics metrics(font);
  const QString text = QString(caption).remove(u'\r');
  const QStringList given = text.split(u'\n');
  if (given.size() > 1) return LinesFit(given, metrics, box) ? text : QString();  // broken by the author
  if (LinesFit({text}, metrics, box)) return text;
  const QStringList two = BalancedLines(text, metrics);
  if (!two.isEmpty() && LinesFit(two, metrics, box)) return two.join(u'\n');
  // More lines, wrapped by words; no word may be cut.
  const int width = box.width() - kWrapMargin;
  const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
  const bool wordsFit =
      std::all_of(words.cbegin(), words.cend(), [&](const QString &w) { return metrics.horizontalAdvance(w) <= width; });
  // The very tall rectangle lets boundingRect report the full wrapped height. The text comes back
  // without breaks, and the label's word wrap does the breaking.
  const QRect wrapped = metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap | Qt::AlignHCenter, text);
  return wordsFit && wrapped.height() <= box.height() ? text : QString();
}

// ---- TTile ---------------------------------------------------------------------

TTile::TTile(QWidget *APanel, const QString &ACaption, TClick AOnClick)
    : QObject(APanel), FPanel(APanel), FOnClick(std::move(AOnClick)), FColors(TileColorsLight()) {
  // The caption and icon get the same filter, so hover and clicks over them count for the tile.
  FPanel->setAutoFillBackground(true);
  FPanel->setCursor(Qt::PointingHandCursor);
  FPanel->installEventFilter(this);
  FCaption = new QLabel(ACaption, FPanel);
  FCaption->setAlignment(Qt::AlignCenter);
  FCaption->setWordWrap(true);
  FCaptionText = ACaption;
  FCaptionFont = UiFont(15);
  FCaption->setFont(FCaptionFont);
  FCaption->setGeometry(2, 0, std::max(0, FPanel->width() - 4), FPanel->height());
  FCaption->installEventFilter(this);
  FitCaption();
  UpdateLook();
}

TTile::~TTile() = default;

void TTile::SetEnabled(bool value) {
  // Disabling clears hover and press, so a tile enabled again does not come back highlighted.
  if (FEnabled == value) return;
  FEnabled = value;
  if (!value) FHover = FDown = false;
  FPanel->setCursor(value ? Qt::PointingHandCursor : Qt::ArrowCursor);
  if (FIcon) FIcon->setPixmap(value ? FIconNormal : FIconDimmed);
  UpdateLook();
}

void TTile::SetActive(bool value) {
  FActive = value;
  UpdateLook();
}

void TTile::SetColors(const TTileColors &value) {
  FColors = value;
  UpdateLook();
}

QString TTile::Caption() const { return FCaptionText; }

void TTile::SetCaption(const QString &value) {
  FCaptionText = value;
  Layout();
}

void TTile::SetHint(const QString &value) {
  FPanel->setToolTip(value);
  FCaption->setToolTip(value);
  if (FIcon) FIcon->setToolTip(value);
}

QFont TTile::CaptionFont() const { return FCaptionFont; }

void TTile::SetCaptionFont(const QFont &font) {
  FCaptionFont = font;
  Layout();
}

void TTile::SetIconName(const QString &value) {
  FIconName = value;
  LoadIcon();
}

void TTile::SetIconSize(int value) {
  if (value <= 0 || value == FIconSize) return;
  FIconSize = value;
  LoadIcon();
}

void TTile::SetIconLeft(bool value) {
  FIconLeft = value;
  Layout();
}

void TTile::LoadIcon() {
  const QImage image = LoadIconBitmap(FIconName, FIconSize);
  if (image.isNull()) return;  // no such icon: the tile stays without one
  // The icon label is created on the first successful load and reused. It copies the panel's
  // current tooltip, since SetHint may have run before.
  if (!FIcon) {
    FIcon = new QLabel(FPanel);
    FIcon->setAlignment(Qt::AlignCenter);
    FIcon->setToolTip(FPanel->toolTip());
    FIcon->installEventFilter(this);
    FIcon->show();
  }
  FIconNormal = QPixmap::fromImage(image);
  FIconDimmed = QPixmap::fromImage(DimIcon(image));
  FIcon->setPixmap(FEnabled ? FIconNormal : FIconDimmed);
  Layout();
}

void TTile::Layout() {
  // Example of the tall case: s = 32 on a 120×70 panel; 70 >= 58, so the icon goes at y 8 and the
  // caption at y 40, 26 high.
  const int s = FIconSize, w = FPanel->width(), h = FPanel->height();
  if (!FIcon) {
    FCaption->setGeometry(2, 0, std::max(0, w - 4), h);
  } else if (h >= s + 26) {  // tall: icon above the caption
    FIcon->setGeometry((w - s) / 2, 8, s, s);
    FCaption->setGeometry(2, s + 8, std::max(0, w - 4), std::max(0, h - s - 12));
  } else if (w - s < 40) {  // narrow: icon only
    FIcon->setGeometry((w - s) / 2, (h - s) / 2, s, s);
  } else {  // wide: icon beside a centred caption
    const int textWidth = QFontMetrics(FCaptionFont).horizontalAdvance(FCaptionText) + 4;
    // Wide case: the caption is as wide as its text plus 4, capped by the room beside the icon (18
    // or 10 px reserved).
    const int a = std::clamp(FIconLeft ? w - s - 18 : w - s - 10, 0, std::max(0, textWidth));
    // Example: w 200, s 24, text 60 gives a = 64 and x = 53, so the caption starts at 83. With
    // FIconLeft the icon sits at 8 instead.
    const int x = FIconLeft ? 8 : std::max(2, (w - s - a - 6) / 2);
    FIcon->setGeometry(x, (h - s) / 2, s, s);
    FCaption->setGeometry(x + s + 6, 0, a, h);
  }
  FitCaption();
}

void TTile::FitCaption() {
  // FFitting stays true until return, so the FontChange from setFont below is not taken for a font
  // set from outside.
  const QScopedValueRollback<bool> fitting(FFitting, true);
  QFont font = FCaptionFont;
  const QSize box = FCaption->size();
  if (!FCaptionText.isEmpty() && !box.isEmpty()) {
    // A font given only in points has no pixel size, so QFontInfo supplies the resolved one.
    const int chosen = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    for (int px = chosen; px >= kMinCaptionPixels; --px) {
      font.setPixelSize(px);
      const QString shown = FittedCaption(FCaptionText, font, box);
      if (!shown.isNull()) {
        FCaption->setFont(font);
        FCaption->setText(shown);
        return;
      }
    }
  }
  // When nothing fits, the font stays at the last size tried and the label gets the unbroken
  // caption to wrap or clip.
  FCaption->setFont(FCaptionText.isEmpty() ? FCaptionFont : font);
  FCaption->setText(FCaptionText);
}

void TTile::UpdateLook() {
  const TTileLook look = TileLook(FColors, FEnabled, FActive, FDown, FHover);
  // Colours are reapplied only when they change, so repeated Enter and Leave events with the same
  // look cost no palette update.
  if (look.Back != FShownBack) {
    FShownBack = look.Back;
    SetBackColour(FPanel, look.Back);
  }
  if (look.Text != FShownText) {
    FShownText = look.Text;
    SetLabelColour(FCaption, look.Text);
  }
}

bool TTile::PointerInside() const { return FPanel->rect().contains(FPanel->mapFromGlobal(QCursor::pos())); }

void TTile::Click() {
  if (!FEnabled || !FOnClick) return;
  FOnClick(FPanel);
  // The callback may open a dialog or move the pointer away, so hover is re-read from the real
  // cursor position.
  FDown = false;
  FHover = PointerInside();
  UpdateLook();
}

bool TTile::eventFilter(QObject *watched, QEvent *event) {
  switch (event->type()) {
    case QEvent::Enter:
      if (FEnabled) FHover = true;
      UpdateLook();
      break;
    case QEvent::Leave:
      if (!PointerInside()) FHover = FDown = false;  // moving onto the caption is no leave
      UpdateLook();
      break;
    case QEvent::MouseButtonPress:
      // The press is consumed (true), and only the left button arms the tile.
      if (FEnabled && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) FDown = true;
      UpdateLook();
      return true;
    case QEvent::MouseButtonRelease: {
      auto *mouse = static_cast<QMouseEvent *>(event);
      const bool wasDown = FDown;
      FDown = false;
      UpdateLook();
      auto *widget = static_cast<QWidget *>(watched);
      // The release point is mapped from the watched widget (panel, caption or icon) into panel
      // coordinates; releasing outside the panel cancels.
      if (wasDown && mouse->button() == Qt::LeftButton &&
          FPanel->rect().contains(widget->mapTo(FPanel, mouse->position().toPoint())))
        Click();
      return true;
    }
    case QEvent::Resize:
      if (watched == FPanel) Layout();
      break;
    case QEvent::FontChange:
      if (watched == FCaption && !FFitting) {  // a font set on the label from outside
        FCaptionFont = FCaption->font();
        Layout();
      }
      break;
    default:
      break;
  }
  // All other events, and those that break out above, go on to the watched widget.
  return QObject::eventFilter(watched, event);
}

// ---- TTileList, window utilities ------------------------------------------------

TTile *TTileList::Add(QWidget *APanel, const QString &ACaption, TTile::TClick AOnClick) {
  // The list owns its tiles through unique_ptr, so the returned pointer stays valid when the
  // vector grows.
  FTiles.push_back(std::make_unique<TTile>(APanel, ACaption, std::move(AOnClick)));
  return FTiles.back().get();
}

void SetBackColour(QWidget *widget, const QColor &colour) {
  // Without auto-fill, a plain QWidget does not paint its palette's Window colour.
  widget->setAutoFillBackground(true);
  QPalette pal = widget->palette();
  pal.setColor(QPalette::Window, colour);
  widget->setPalette(pal);
}

void SetLabelColour(QLabel *label, const QColor &colour) {
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, colour);
  label->setPalette(pal);
}

QWidget *NewColourPanel(QWidget *parent, const QColor &colour) {
  auto *panel = new QWidget(parent);
  SetBackColour(panel, colour);
  return panel;
}

// Recurses through direct children, so all descendants are reached. On a tile caption this counts
// as a font set from outside, and the tile takes it as its caption font.
void UseClearType(QWidget *control) {
  QFont font = control->font();
  font.setHintingPreference(QFont::PreferFullHinting);
  font.setStyleStrategy(QFont::NoSubpixelAntialias);
  control->setFont(font);
  for (QWidget *child : control->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) UseClearType(child);
}

void AddEscCloser(QDialog *form) {
  // Esc works anywhere in the dialog's window and calls reject, which TProgressWindow overrides to
  // ask for a stop.
  auto *shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), form);
  shortcut->setContext(Qt::WindowShortcut);
  QObject::connect(shortcut, &QShortcut::activated, form, &QDialog::reject);
}
