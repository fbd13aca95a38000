/*
 * Implements the mode state machine behind the mode bar. PressTile maps each tile to Enter, Leave
 * or Toggle, and each returns TModeActions telling the window what to tidy up. Leave always
 * returns to arrow mode and clears the stamp file, and Enter calls Leave first, so a mode change
 * gathers the old mode's clean-up before setting the new one. The text and handwritten tiles share
 * write mode and differ only by the write font; the image and stamp tiles share stamp mode and
 * differ by whether a stamp file is set. The query methods derive tile highlight, option bar and
 * hint from that state and a hint context.
 */
#include "uEditModes.h"

#include "uMsgIds.h"

namespace {

// Indexed by TModeTile, so the order must match the enum. at() throws for an out-of-range tile.
constexpr std::array<TModeTileInfo, kModeTileCount> kTiles = {{
    {"MODE_ARROW", msg::kPointer},
    {"MODE_TEXT", msg::kTypeText},
    {"MODE_TEXTBLOCK", msg::kTextBox},
    {"MODE_SIGN", msg::kHandwrittenSignature},
    {"MODE_CERT", msg::kInsertCertificateSignature},
    {"MODE_ADDIMG", msg::kInsertImage},
    {"MODE_STAMP", msg::kStampTitle},
    {"MODE_DRAW", msg::kDrawShapes},
    {"MODE_MARKUP", msg::kAnnotateSelectedText},
    {"MODE_OCR", msg::kTextFromImage},
    {"MODE_REDACT", msg::kRedact},
}};

// Modes that draw a rectangle on the page show the crosshair.
bool CrossMode(TEditMode mode) {
  return mode == emBlock || mode == emCertSign || mode == emStamp || mode == emDraw || mode == emOcr ||
         mode == emRedact;
}

}  // namespace

const TModeTileInfo &ModeTileInfo(TModeTile tile) { return kTiles.at(tile); }

void TModeState::SetTextFont(TStampFont font) {
  // The script font is never stored as the text font, so FTextFont stays a font for typed text
  // while handwriting keeps script in FWriteFont only.
  if (font != sfScript) FTextFont = font;
}

void TModeState::SetWriteFont(TStampFont font) {
  // Also updates the text font, unless the font is the script.
  FWriteFont = font;
  SetTextFont(font);
}

TModeActions TModeState::Leave() {
  TModeActions a;
  // Leaving arrow mode changes nothing: all flags stay false and the cursor stays mcKeep.
  if (FMode == emArrow) return a;
  a.Changed = true;
  a.StopDrag = true;
  a.FinishEditor = FMode == emWrite || FMode == emBlock;
  a.ClearShapeSelection = FMode == emDraw;
  // Leaving markup keeps the cursor; leaving any other mode resets it.
  a.Cursor = FMode == emMarkup ? mcKeep : mcDefault;
  FMode = emArrow;
  // Cleared so the next stamp-mode entry starts as plain image placement unless PressTile sets a
  // file again.
  FStampFile.clear();
  return a;
}

TModeActions TModeState::Enter(TEditMode mode) {
  // Leave gathers the old mode's clean-up; from arrow mode its actions are empty.
  TModeActions a = Leave();
  FMode = mode;
  a.Changed = true;
  // Entering write mode keeps an open editor open (unless the mode left
  // was one that finishes it).
  a.FinishEditor = a.FinishEditor || mode != emWrite;
  a.ClearBoxSelection = mode == emCertSign || mode == emStamp || mode == emDraw || mode == emOcr || mode == emRedact;
  a.Cursor = CrossMode(mode) ? mcCross : mode == emMarkup ? mcKeep : mcDefault;
  // A new text box starts in the text font, dropping any script chosen for handwriting.
  if (mode == emBlock) FWriteFont = FTextFont;
  return a;
}

TModeActions TModeState::Toggle(TEditMode mode) { return FMode == mode ? Leave() : Enter(mode); }

TModeActions TModeState::SetArrowMode() {
  TModeActions a = Leave();
  // Forces the default cursor even when leaving markup, where Leave would keep it.
  a.Cursor = mcDefault;
  return a;
}

TModeActions TModeState::PressTile(TModeTile tile) {
  switch (tile) {
    case mdArrow: return SetArrowMode();
    case mdText:
    case mdHandwritten: {
      // Handwriting always uses the script font; typed text uses the last text font.
      const TStampFont font = tile == mdHandwritten ? sfScript : FTextFont;
      // True when the pressed tile matches the current write font: script with the handwritten
      // tile, any other font with the text tile.
      const bool sameTile = (FWriteFont == sfScript) == (tile == mdHandwritten);
      if (FMode == emWrite && sameTile) return Leave();
      if (FMode == emWrite) {  // the other write tile switches the font
        FWriteFont = font;
        TModeActions a;
        a.Changed = a.FinishEditor = true;
        return a;
      }
      TModeActions a = Enter(emWrite);
      // Set after Enter, which changes FWriteFont only for block mode.
      FWriteFont = font;
      return a;
    }
    case mdTextBox: return Toggle(emBlock);
    case mdCert:
      // Asked only on entry, so leaving certificate mode is always allowed. An unset callback
      // allows entry, and a refusal returns no actions.
      if (FMode != emCertSign && CanSignWithCertificate && !CanSignWithCertificate()) return {};
      return Toggle(emCertSign);
    case mdAddImage:
      // The image tile leaves only its own variant. From the stamp variant it re-enters stamp
      // mode, and Leave clears the file, switching to image placement.
      if (FMode == emStamp && FStampFile.isEmpty()) return Leave();
      return Enter(emStamp);
    case mdStamp: {
      if (FMode == emStamp && !FStampFile.isEmpty()) return Leave();
      // Without a gallery callback, or when nothing is chosen, the mode stays as it was.
      const QString file = AskGalleryStamp ? AskGalleryStamp() : QString();
      if (file.isEmpty()) return {};
      TModeActions a = Enter(emStamp);
      // Set after Enter, because the Leave inside Enter clears FStampFile.
      FStampFile = file;
      return a;
    }
    case mdDraw: return Toggle(emDraw);
    case mdMarkup: return Toggle(emMarkup);
    case mdOcr: return Toggle(emOcr);
    case mdRedact: return Toggle(emRedact);
  }
  return {};
}

bool TModeState::TileActive(TModeTile tile) const {
  switch (tile) {
    case mdArrow: return FMode == emArrow;
    case mdText: return FMode == emWrite && FWriteFont != sfScript;
    case mdHandwritten: return FMode == emWrite && FWriteFont == sfScript;
    case mdTextBox: return FMode == emBlock;
    case mdCert: return FMode == emCertSign;
    case mdAddImage: return FMode == emStamp && FStampFile.isEmpty();
    case mdStamp: return FMode == emStamp && !FStampFile.isEmpty();
    case mdDraw: return FMode == emDraw;
    case mdMarkup: return FMode == emMarkup;
    case mdOcr: return FMode == emOcr;
    case mdRedact: return FMode == emRedact;
  }
  return false;
}

TOptionBar TModeState::OptionBar(const THintContext &context) const {
  // While an image is being positioned in arrow mode, no option bar is shown.
  if (context.PlacingImage && FMode == emArrow) return obNone;
  switch (FMode) {
    case emWrite:
    case emBlock: return obText;
    case emDraw: return obDraw;
    case emMarkup: return obMarkup;
    case emRedact: return obRedact;
    default: return obNone;
  }
}

// The checks run in priority order. Placing an image overrides the stamp, block and write hints,
// but not those of draw, markup, certificate, OCR or redact.
int TModeState::HintMessage(const THintContext &context) const {
  if (FMode == emDraw) return msg::kSelectShapeDragAcross;
  if (FMode == emMarkup) return !context.TextSelected && !context.ShapeSelected ? msg::kFirstSelectTextOn : msg::kSelectTextWithMouse;
  if (FMode == emCertSign) return msg::kDragWithMouseToMarkWhereSignature;
  if (FMode == emOcr) return msg::kDragWithMouseToSelectArea;
  if (FMode == emRedact) return msg::kDragWithMouseToSelectContent;
  if (context.PlacingImage) return msg::kMoveImageWithMouse;
  if (FMode == emStamp) return FStampFile.isEmpty() ? msg::kDragWithMouseToMarkWhereWantTo : msg::kDragToPlaceStamp;
  if (FMode == emBlock) return msg::kDragWithMouseToCreate;
  if (FMode == emWrite) return FWriteFont == sfScript ? msg::kClickOnPageType : msg::kClickOnPageStart;
  return 0;
}

bool TModeState::MarkupTileEnabled(const THintContext &context) const {
  return context.TextSelected || FMode == emMarkup || context.ShapeSelected;
}
