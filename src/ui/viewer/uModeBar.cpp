/*
 * Builds the mode bar's toggle and mode tiles and keeps their captions, hints, enabled states,
 * icons and geometry in step with the wide flag, the shown document, the per-tile availability and
 * the markup state from Refresh. Each of these setters ends in ApplyEnabled, and a width change
 * also runs LayOut. The toggle tile flips the width itself and reports it; the mode tiles only
 * report which tile was pressed.
 */
#include "uModeBar.h"

#include "uLang.h"

#include <QFontMetrics>

#include <algorithm>

namespace {

constexpr int kToggleTop = 8, kToggleHeight = 28;
// Tile i is placed at 48 + 48·i with height 40, which leaves an 8-pixel gap: tile 2 spans 144 to
// 184. The toggle sits from 8 to 36.
constexpr int kFirstTileTop = 48, kTilePitch = 48, kTileHeight = 40, kTileMargin = 8;

// Markup works on selected text: its tile says so while nothing is selected.
constexpr int kMsgSelectTextFirst = msg::kFirstSelectTextOn;

}  // namespace

TModeBar::TModeBar(QWidget *parent) : QWidget(parent) {
  // The array is value-initialised to false, so availability is set to true for every tile here.
  FAvailable.fill(true);
  FToggle = FTileList.Add(new QWidget(this), QString(), [this](QWidget *) {
    SetWide(!FWide);
    emit WideToggled(FWide);
  });
  for (int i = 0; i < kModeTileCount; ++i) {
    const auto tile = static_cast<TModeTile>(i);
    FTiles[i] = FTileList.Add(new QWidget(this), QString(), [this, tile](QWidget *) { emit TilePressed(tile); });
    FTiles[i]->SetIconSize(24);
    FTiles[i]->SetIconLeft(true);
  }
  UpdateStrings();
}

int TModeBar::BarWidth() const {
  if (!FWide) return kNarrowWidth;
  const QFontMetrics metrics(FTiles[0]->CaptionFont());
  int widest = 0;
  for (int i = 0; i < kModeTileCount; ++i)
    widest = std::max(widest, metrics.horizontalAdvance(MsgText(ModeTileInfo(TModeTile(i)).Caption)));
  // In wide mode the width is the widest caption plus 72 pixels: a widest caption of 100 pixels
  // gives 172.
  return widest + 72;
}

void TModeBar::SetWide(bool wide) {
  FWide = wide;
  UpdateStrings();
}

void TModeBar::UpdateStrings() {
  FToggle->SetCaption(FWide ? QStringLiteral("\u00AB") : QStringLiteral("\u00BB"));
  FToggle->SetHint(MsgText(FWide ? msg::kCollapseSidebarToIcons : msg::kExpandSidebarWithLabels));
  for (int i = 0; i < kModeTileCount; ++i) {
    const TModeTileInfo &info = ModeTileInfo(TModeTile(i));
    FTiles[i]->SetCaption(FWide ? MsgText(info.Caption) : QString());
  }
  ApplyEnabled();
  LayOut();
}

void TModeBar::SetDocumentShown(bool shown) {
  if (FDocument == shown) return;
  FDocument = shown;
  ApplyEnabled();
}

void TModeBar::ApplyEnabled() {
  for (int i = 0; i < kModeTileCount; ++i) {
    const auto tile = static_cast<TModeTile>(i);
    const TModeTileInfo &info = ModeTileInfo(tile);
    const bool markupOff = tile == mdMarkup && !FMarkupOn;
    int reason = 0;
    // A missing document takes precedence as the reason. The select-text reason applies only to an
    // available markup tile. A tile that is unavailable while a document is shown is disabled with
    // no reason.
    if (!FDocument)
      reason = msg::kOpenPdfDocumentFirst;
    else if (FAvailable[i] && markupOff)
      reason = kMsgSelectTextFirst;
    FTiles[i]->SetEnabled(FDocument && FAvailable[i] && !markupOff);
    FTiles[i]->SetHint(HintWithReason(info.Caption == msg::kPointer ? MsgText(msg::kEndsTextTypingSignature) : MsgText(info.Caption), reason));
  }
}

void TModeBar::LayOut() {
  const int width = BarWidth();
  setFixedWidth(width);
  FToggle->Panel()->setGeometry(kTileMargin, kToggleTop, width - 2 * kTileMargin, kToggleHeight);
  for (int i = 0; i < kModeTileCount; ++i)
    FTiles[i]->Panel()->setGeometry(kTileMargin, kFirstTileTop + i * kTilePitch, width - 2 * kTileMargin, kTileHeight);
  for (TTile *tile : FTiles) tile->SetCaption(tile->Caption());  // re-lay the caption in the new size
}

void TModeBar::SetAvailable(TModeTile tile, bool available) {
  // at() throws for a tile outside the array rather than writing past it.
  FAvailable.at(tile) = available;
  ApplyEnabled();
}

void TModeBar::Refresh(const TModeState &state, const THintContext &context) {
  FMarkupOn = state.MarkupTileEnabled(context);
  ApplyEnabled();
  for (int i = 0; i < kModeTileCount; ++i) {
    const auto tile = static_cast<TModeTile>(i);
    const bool active = state.TileActive(tile);
    FTiles[i]->SetActive(active);
    const QString icon = QString::fromLatin1(ModeTileInfo(tile).Icon);
    // An active tile takes the icon name with a suffix appended, so the active look has its own
    // icon.
    FTiles[i]->SetIconName(active ? icon + QStringLiteral("_W") : icon);
  }
}
