/*
 * Checks the edit-mode state machine TModeState without any widgets. Each test presses mode tiles
 * and compares the result against a table of cases: the mode, write font, stamp file, tidy-up
 * actions, hint number, option bar and active tile. Describe turns a state into a short string
 * such as "write/script", so a whole sequence of presses is checked with one comparison. Each case
 * builds a fresh TModeState, so nothing carries over between cases. The gallery and certificate
 * callbacks are plain lambdas set on the state before the presses that consult them.
 */
#include "uEditModes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Builds the string form of a state. The mode's name comes from a table indexed by Mode(), so the
// table has to follow the order of the mode values, arrow first and redact last. Write mode adds
// the font, and stamp mode adds the file only when one is set. For example, a stamp state with
// file razitko.png gives "stamp/razitko.png", and one with no file gives just "stamp".
QString Describe(const TModeState &s) {
  static const char *names[] = {"arrow", "write", "block", "cert", "stamp", "draw", "markup", "ocr", "redact"};
  QString text = QString::fromLatin1(names[s.Mode()]);
  // Only sfScript is told apart here; any other write font reads as "/text".
  if (s.Mode() == emWrite) text += s.WriteFont() == sfScript ? QStringLiteral("/script") : QStringLiteral("/text");
  if (s.Mode() == emStamp && !s.StampFile().isEmpty()) text += QStringLiteral("/") + s.StampFile();
  return text;
}

}  // namespace

TEST(EditModes, TilePressesSwitchModes) {
  // A case is a sequence of tile presses made in order, and the Describe string expected after the
  // last one.
  struct Case {
    const char *name;
    std::vector<TModeTile> presses;
    const char *mode;
  };
  const std::vector<Case> cases = {
      {"a tile enters its mode", {mdDraw}, "draw"},
      {"the same tile leaves it", {mdDraw, mdDraw}, "arrow"},
      {"another tile replaces the mode", {mdDraw, mdRedact}, "redact"},
      {"the arrow tile ends every mode", {mdOcr, mdArrow}, "arrow"},
      {"handwritten in write mode switches the font", {mdText, mdHandwritten}, "write/script"},
      {"handwritten again leaves", {mdText, mdHandwritten, mdHandwritten}, "arrow"},
      {"write in handwritten mode switches back", {mdHandwritten, mdText}, "write/text"},
      {"the image tile is stamp mode without a file", {mdAddImage}, "stamp"},
      {"the image tile leaves it", {mdAddImage, mdAddImage}, "arrow"},
      {"the stamp tile asks the gallery", {mdAddImage, mdStamp}, "stamp/razitko.png"},
      {"the stamp tile leaves stamp mode with a file", {mdStamp, mdStamp}, "arrow"},
      {"the image tile in stamp mode with a file takes the image", {mdStamp, mdAddImage}, "stamp"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TModeState s;
    // Every case gets the same gallery answer, so a stamp press that asks the gallery ends with
    // that file. The image tile never sets a file, as the plain "stamp" expectations show.
    s.AskGalleryStamp = [] { return QStringLiteral("razitko.png"); };
    // The actions PressTile returns are ignored here; only the final state is compared.
    for (TModeTile tile : c.presses) s.PressTile(tile);
    EXPECT_EQ(Describe(s), QString::fromLatin1(c.mode));
  }
}

// A tile whose condition fails reports Changed as false and keeps the previous mode. The
// certificate tile consults CanSignWithCertificate, and for the stamp tile an empty gallery answer
// counts as a refusal.
TEST(EditModes, RefusalsLeaveTheModeAlone) {
  TModeState s;
  s.PressTile(mdDraw);
  s.CanSignWithCertificate = [] { return false; };
  s.AskGalleryStamp = [] { return QString(); };
  EXPECT_FALSE(s.PressTile(mdCert).Changed);
  EXPECT_FALSE(s.PressTile(mdStamp).Changed);
  EXPECT_EQ(s.Mode(), emDraw);
  // Once the callback allows it, the same press succeeds, so the refusal is decided on each press
  // and not remembered.
  s.CanSignWithCertificate = [] { return true; };
  EXPECT_TRUE(s.PressTile(mdCert).Changed);
  EXPECT_EQ(s.Mode(), emCertSign);
}

// For each press, checks the side effects the caller must carry out: finish the open text editor,
// clear the box or shape selection, and which cursor to show, where mcKeep leaves the current one.
TEST(EditModes, WhatEnteringAndLeavingTidiesUp) {
  struct Case {
    const char *name;
    std::vector<TModeTile> before;
    TModeTile press;
    bool finishEditor, clearBoxes, clearShape;
    TModeCursor cursor;
  };
  const std::vector<Case> cases = {
      {"write mode keeps an open editor", {}, mdText, false, false, false, mcDefault},
      {"text-box mode finishes it and keeps boxes", {}, mdTextBox, true, false, false, mcCross},
      {"redaction clears the box selection", {}, mdRedact, true, true, false, mcCross},
      {"leaving draw mode clears its shape", {mdDraw}, mdDraw, false, false, true, mcDefault},
      {"leaving write mode finishes the editor", {mdText}, mdArrow, true, false, false, mcDefault},
      {"text box to write finishes the box", {mdTextBox}, mdText, true, false, false, mcDefault},
      {"switching the write font finishes the editor", {mdText}, mdHandwritten, true, false, false, mcKeep},
      {"markup keeps the cursor", {}, mdMarkup, true, false, false, mcKeep},
      {"image mode shows the crosshair", {}, mdAddImage, true, true, false, mcCross},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TModeState s;
    // These setup presses come before the measured press, and their actions are not checked.
    for (TModeTile tile : c.before) s.PressTile(tile);
    const TModeActions a = s.PressTile(c.press);
    EXPECT_TRUE(a.Changed);
    EXPECT_EQ(a.FinishEditor, c.finishEditor);
    EXPECT_EQ(a.ClearBoxSelection, c.clearBoxes);
    EXPECT_EQ(a.ClearShapeSelection, c.clearShape);
    EXPECT_EQ(a.Cursor, c.cursor);
  }
}

// The handwritten tile switches the write font to script. Text-box mode goes back to the text font
// set earlier, so TextFont keeps the non-script choice while WriteFont follows the mode.
TEST(EditModes, TextBoxModeWritesInTheTextFont) {
  TModeState s;
  s.SetWriteFont(sfSerif);
  s.PressTile(mdHandwritten);
  EXPECT_EQ(s.WriteFont(), sfScript);
  s.PressTile(mdTextBox);
  EXPECT_EQ(s.WriteFont(), sfSerif);
  EXPECT_EQ(s.TextFont(), sfSerif);
}

// For each mode, checks the hint message number, the option bar, and that exactly one tile is
// active. THintContext's three flags are, in order, text selected, shape selected and an image
// being placed, as the case names show.
TEST(EditModes, HintsOptionBarAndActiveTiles) {
  struct Case {
    const char *name;
    std::vector<TModeTile> presses;
    THintContext context;
    int hint;
    TOptionBar bar;
    TModeTile active;
  };
  const std::vector<Case> cases = {
      {"arrow", {}, {}, 0, obNone, mdArrow},
      {"write", {mdText}, {}, 236, obText, mdText},
      {"handwritten", {mdHandwritten}, {}, 288, obText, mdHandwritten},
      {"text box", {mdTextBox}, {}, 399, obText, mdTextBox},
      {"certificate", {mdCert}, {}, 260, obNone, mdCert},
      {"image", {mdAddImage}, {}, 261, obNone, mdAddImage},
      {"stamp", {mdStamp}, {}, 335, obNone, mdStamp},
      {"image being placed", {mdAddImage}, {false, false, true}, 174, obNone, mdAddImage},
      {"draw", {mdDraw}, {}, 348, obDraw, mdDraw},
      {"markup without selection", {mdMarkup}, {}, 364, obMarkup, mdMarkup},
      {"markup with text", {mdMarkup}, {true, false, false}, 363, obMarkup, mdMarkup},
      {"markup with a shape", {mdMarkup}, {false, true, false}, 363, obMarkup, mdMarkup},
      {"text from image", {mdOcr}, {}, 371, obNone, mdOcr},
      {"redaction", {mdRedact}, {}, 387, obRedact, mdRedact},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TModeState s;
    s.AskGalleryStamp = [] { return QStringLiteral("razitko.png"); };
    for (TModeTile tile : c.presses) s.PressTile(tile);
    EXPECT_EQ(s.HintMessage(c.context), c.hint);
    EXPECT_EQ(s.OptionBar(c.context), c.bar);
    // Walks every tile value from 0 to kModeTileCount - 1 and prints the tile's icon name on a
    // failure to identify it.
    for (int t = 0; t < kModeTileCount; ++t)
      EXPECT_EQ(s.TileActive(TModeTile(t)), t == c.active) << ModeTileInfo(TModeTile(t)).Icon;
  }
}

// The markup tile is enabled only while text or a shape is selected. The exception is when markup
// mode is already on, so the tile can still be pressed to leave it.
TEST(EditModes, TheMarkupTileNeedsSomethingToMark) {
  TModeState s;
  EXPECT_FALSE(s.MarkupTileEnabled({}));
  EXPECT_TRUE(s.MarkupTileEnabled({true, false, false}));
  EXPECT_TRUE(s.MarkupTileEnabled({false, true, false}));
  s.PressTile(mdMarkup);
  EXPECT_TRUE(s.MarkupTileEnabled({}));
}
