#pragma once

// The viewer's edit modes: at most one is on (none = arrow mode). The mode
// bar's tiles toggle them; entering or leaving a mode tells the window what
// to tidy up (the text editor, selections, the cursor). Also the hint text,
// the option bar and the tile states that follow from the mode. No widgets.

#include "uPdfium.h"  // TStampFont

#include <QString>

#include <array>
#include <functional>

enum TEditMode { emArrow, emWrite, emBlock, emCertSign, emStamp, emDraw, emMarkup, emOcr, emRedact };

// The eleven tiles of the mode bar, top to bottom.
enum TModeTile { mdArrow, mdText, mdTextBox, mdHandwritten, mdCert, mdAddImage, mdStamp, mdDraw, mdMarkup, mdOcr, mdRedact };
inline constexpr int kModeTileCount = 11;

struct TModeTileInfo {
  const char *Icon;  // the active look adds "_W"
  int Caption;       // catalogue message
};
const TModeTileInfo &ModeTileInfo(TModeTile tile);

enum TModeCursor { mcDefault, mcCross, mcKeep };
enum TOptionBar { obNone, obText, obDraw, obMarkup, obRedact };

// What the window does after a tile press.
struct TModeActions {
  bool Changed = false;            // the mode or the write font changed
  bool FinishEditor = false;       // EndTextEdit
  bool ClearBoxSelection = false;  // text boxes
  bool ClearShapeSelection = false;
  bool StopDrag = false;           // the drag state of the mode left
  TModeCursor Cursor = mcKeep;
};

// What the hint depends on besides the mode.
struct THintContext {
  bool TextSelected = false;
  bool ShapeSelected = false;
  bool PlacingImage = false;  // an image being positioned
};

class TModeState {
public:
  // Certificate signing may be refused (already signed); the stamp gallery
  // returns the chosen picture or an empty name.
  std::function<bool()> CanSignWithCertificate;
  std::function<QString()> AskGalleryStamp;

  TEditMode Mode() const { return FMode; }
  TStampFont WriteFont() const { return FWriteFont; }
  TStampFont TextFont() const { return FTextFont; }
  // Set by the font list when it picks a font other than the script.
  void SetTextFont(TStampFont font);
  void SetWriteFont(TStampFont font);
  const QString &StampFile() const { return FStampFile; }

  TModeActions PressTile(TModeTile tile);
  TModeActions SetArrowMode();

  // The tile drawn active.
  bool TileActive(TModeTile tile) const;
  TOptionBar OptionBar(const THintContext &context) const;
  // The catalogue message of the hint line (0 = none, arrow mode).
  int HintMessage(const THintContext &context) const;
  // The markup tile is usable with selected text, in markup mode or with a
  // selected shape.
  bool MarkupTileEnabled(const THintContext &context) const;

private:
  TModeActions Enter(TEditMode mode);
  TModeActions Leave();
  TModeActions Toggle(TEditMode mode);

  TEditMode FMode = emArrow;
  TStampFont FWriteFont = sfSans;
  TStampFont FTextFont = sfSans;
  QString FStampFile;
};
