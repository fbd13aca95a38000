/*
 * Builds the pop-up bar over a text selection from caption-sized tiles on a white inner panel, and
 * places it by SelectionBarPlace. ShowFor places and shows the bar and starts the watch timer.
 * Each tick asks Where for the selection and page image, places the bar again, and hides it once
 * the mouse has been over the image or the bar and then left both. Tile clicks and remove-menu
 * actions leave only as Triggered signals, and SetAvailable keeps tiles and actions enabled to
 * match FAvailable.
 */
#include "uSelectionBar.h"

#include "uLang.h"

#include <QCursor>
#include <QFontMetrics>
#include <QMenu>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int kTileTop = 6, kTileHeight = 32, kTileGap = 4, kIconSize = 18, kCaptionExtra = 46;
constexpr int kSeparatorGap = 5, kSeparatorTop = 10, kSeparatorHeight = 24;
constexpr int kAbove = 8, kMinTop = 12, kInset = 4;
const QColor kBorder(227, 227, 227);

}  // namespace

QPoint SelectionBarPlace(const QRect &selection, QSize bar, QSize area) {
  // selection.right() + 1: the right edge, not the last pixel column.
  int x = (selection.left() + selection.right() + 1 - bar.width()) / 2;
  // For a selection from x 100 to 299 and a 150 px bar, x = (100 + 299 + 1 - 150) / 2 = 125. The
  // max keeps the upper bound at least kInset, so clamp never gets a range whose lower end is
  // above its upper one when the area is narrower than the bar.
  x = std::clamp(x, kInset, std::max(kInset, area.width() - bar.width() - kInset));
  int y = selection.top() - bar.height();
  // A selection with top 50 under a 46 px bar gives y 4, below kMinTop, so the bar goes to bottom
  // + 1 + 8. A top of 100 gives 54, and then 46 above it.
  if (y >= kMinTop)
    y -= kAbove;
  else
    y = selection.bottom() + 1 + kAbove;
  y = std::clamp(y, kInset, std::max(kInset, area.height() - bar.height() - kInset));
  return {x, y};
}

TSelectionBar::TSelectionBar(QWidget *pageArea)
    : QFrame(pageArea), FInner(NewColourPanel(this, Qt::white)), FRemoveMenu(new QMenu(this)),
      FWatch(new QTimer(this)), FAvailable(saRedactRewrite + 1, false) {
  // The grey shows only as a 1 px border, since LayOut puts the white inner panel 1 px inside the
  // frame.
  SetBackColour(this, kBorder);
  // The actions exist before Build, because Build ends in UpdateStrings, which labels them.
  FActBlack = FRemoveMenu->addAction(QString(), this, [this] { emit Triggered(saRedactBlack); });
  FActWhite = FRemoveMenu->addAction(QString(), this, [this] { emit Triggered(saRedactWhite); });
  FActRewrite = FRemoveMenu->addAction(QString(), this, [this] { emit Triggered(saRedactRewrite); });
  Build();
  FWatch->setInterval(kWatchMs);
  connect(FWatch, &QTimer::timeout, this, &TSelectionBar::Watch);
  // Mapped into the parent, the page area, so it compares with the rects Where gives.
  MousePos = [this] { return parentWidget()->mapFromGlobal(QCursor::pos()); };
  hide();
}

void TSelectionBar::Build() {
  const auto tile = [this](const char *icon, std::function<void()> action) {
    auto *panel = new QWidget(FInner);
    TTile *t = FTiles.Add(panel, QString(), [action = std::move(action)](QWidget *) { action(); });
    t->SetColors(TileColorsLight());
    t->SetIconSize(kIconSize);
    t->SetIconLeft(true);
    t->SetIconName(QString::fromLatin1(icon));
    t->SetEnabled(false);
    return t;
  };
  FTileHighlight = tile("FMT_HIGHLIGHT", [this] { emit Triggered(saHighlight); });
  FTileUnderline = tile("FMT_UNDERLINE", [this] { emit Triggered(saUnderline); });
  FTileStrike = tile("FMT_STRIKE", [this] { emit Triggered(saStrikeOut); });
  FTileCopy = tile("BAR_COPY", [this] { emit Triggered(saCopy); });
  FTileRemove = tile("MODE_REDACT", [this] { OpenRemoveMenu(); });
  // Two separators: LayOut puts one before the copy tile and one before the remove tile.
  for (int i = 0; i < 2; ++i) {
    QWidget *separator = NewColourPanel(FInner, kBorder);
    FSeparators.append(separator);
  }
  UpdateStrings();
}

void TSelectionBar::UpdateStrings() {
  FTileHighlight->SetCaption(MsgText(msg::kHighlight));
  FTileUnderline->SetCaption(MsgText(msg::kUnderline));
  FTileStrike->SetCaption(MsgText(msg::kStrikethrough));
  FTileCopy->SetCaption(MsgText(msg::kCopy));
  FTileRemove->SetCaption(MsgText(msg::kDeleteSelectionBar));
  FActBlack->setText(MsgText(msg::kRedact));
  FActWhite->setText(MsgText(msg::kWhiteout));
  FActRewrite->setText(MsgText(msg::kWhiteoutOverwrite));
  LayOut();
}

// Tiles as wide as their captions plus room for the icon, in one row, with
// a separator before the copy tile and one before the remove tile.
void TSelectionBar::LayOut() {
  int x = 6;
  const auto place = [&](TTile *t) {
    const int w = QFontMetrics(t->CaptionFont()).horizontalAdvance(t->Caption()) + kCaptionExtra;
    t->Panel()->setGeometry(x, kTileTop, w, kTileHeight);
    x += w + kTileGap;
  };
  const auto separate = [&](QWidget *separator) {
    // Takes back the tile gap that place already added. A tile ending at 100 leaves x at 104; the
    // line goes at 105 and the next tile at 111, so there are 5 px on each side.
    x += kSeparatorGap - kTileGap;
    separator->setGeometry(x, kSeparatorTop, 1, kSeparatorHeight);
    x += 1 + kSeparatorGap;
  };
  place(FTileHighlight);
  place(FTileUnderline);
  place(FTileStrike);
  separate(FSeparators[0]);
  place(FTileCopy);
  separate(FSeparators[1]);
  place(FTileRemove);
  // The remove tile's right edge plus 4 px margin; the frame is 2 px wider for its 1 px border on
  // each side.
  const int width = FTileRemove->Panel()->geometry().right() + 1 + 4;
  setFixedSize(width + 2, kHeight);
  FInner->setGeometry(1, 1, width, kHeight - 2);
}

TTile *TSelectionBar::Tile(TSelectionAction action) const {
  switch (action) {
    case saHighlight: return FTileHighlight;
    case saUnderline: return FTileUnderline;
    case saStrikeOut: return FTileStrike;
    case saCopy: return FTileCopy;
    // Every redaction action maps to the remove tile, which opens their menu.
    default: return FTileRemove;
  }
}

void TSelectionBar::SetAvailable(TSelectionAction action, bool available) {
  FAvailable[action] = available;
  FActBlack->setEnabled(FAvailable[saRedactBlack]);
  FActWhite->setEnabled(FAvailable[saRedactWhite]);
  FActRewrite->setEnabled(FAvailable[saRedactRewrite]);
  // All tiles and menu actions are set again from FAvailable on every call, not just the one
  // changed.
  for (TSelectionAction a : {saHighlight, saUnderline, saStrikeOut, saCopy}) Tile(a)->SetEnabled(FAvailable[a]);
  // The remove tile works when any of its three menu actions does.
  FTileRemove->SetEnabled(FAvailable[saRedactBlack] || FAvailable[saRedactWhite] || FAvailable[saRedactRewrite]);
}

bool TSelectionBar::Available(TSelectionAction action) const { return FAvailable[action]; }

void TSelectionBar::ShowFor(const QRect &selection) {
  if (selection.isEmpty()) {
    hide();
    FWatch->stop();
    return;
  }
  // Disarmed, so the bar stays until the mouse has been over the image or the bar once.
  FArmed = false;
  Place(selection);
  show();
  raise();
  FWatch->start();
}

void TSelectionBar::Place(const QRect &selection) {
  move(SelectionBarPlace(selection, size(), parentWidget()->size()));
}

void TSelectionBar::Watch() {
  if (!isVisible()) {
    FWatch->stop();
    return;
  }
  if (FMenuOpen) return;  // the remove menu is open: the bar waits for it
  QRect selection, image;
  // Without a Where handler the selection stays empty and the bar hides.
  if (Where) Where(selection, image);
  if (selection.isEmpty()) {
    hide();
    return;
  }
  Place(selection);
  const QPoint mouse = MousePos();
  const bool inside = image.contains(mouse) || geometry().contains(mouse);
  if (inside) {
    FArmed = true;
  } else if (FArmed) {
    hide();
    FWatch->stop();
  }
}

void TSelectionBar::OpenRemoveMenu() {
  FMenuOpen = true;
  // exec blocks until the menu closes, shown below the tile's bottom-left corner. Timer ticks
  // still run meanwhile, and FMenuOpen keeps them from hiding the bar.
  FRemoveMenu->exec(FTileRemove->Panel()->mapToGlobal(QPoint(0, FTileRemove->Panel()->height())));
  FMenuOpen = false;
}
