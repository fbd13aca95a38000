/*
 * Checks the tile kit from its arithmetic up to live widgets: colour mixing and luminance, the
 * background and caption colours a tile takes in each state, icon reduction, dimming and loading,
 * then clicks, layouts and caption fitting on a real tile, and the Esc closer of dialogs. The
 * widget tests build a TTileFixture, whose TAppFirst base runs EnsureApp before the panel widget
 * exists. Each click on the tile goes to the callback given to TTileList::Add, which counts it and
 * keeps the sender.
 */
#include "OrganizerTestSupport.h"
#include "uTiles.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>

using namespace korvane::test;

namespace {

// The expected colours equal (A·(100−P) + B·P)/100 per channel, truncated. In the second case red
// is 240·72/100 = 172, green is (240·72 + 120·28)/100 = 206 and blue is (240·72 + 215·28)/100 =
// 233.
TEST(TilesTest, ColourArithmetic) {
  struct TCase {
    QColor A, B;
    int P;
    QColor Expected;
  };
  const TCase cases[] = {
      {QColor(0, 0, 0), QColor(255, 255, 255), 50, QColor(127, 127, 127)},
      {QColor(240, 240, 240), QColor(0, 120, 215), 28, QColor(172, 206, 233)},
      {QColor(10, 20, 30), QColor(200, 200, 200), -5, QColor(10, 20, 30)},     // clamped to 0
      {QColor(10, 20, 30), QColor(200, 100, 50), 150, QColor(200, 100, 50)},  // clamped to 100
  };
  for (const TCase &c : cases) EXPECT_EQ(MixColor(c.A, c.B, c.P), c.Expected) << c.P;
  EXPECT_EQ(Luminance(QColor(255, 255, 255)), 255);
  // Red is 0 here, so only the green and blue weights enter: (70440 + 24510)/1000 = 94. White must
  // reach the full 255.
  EXPECT_EQ(Luminance(QColor(0, 120, 215)), (120 * 587 + 215 * 114) / 1000);
}

// Fixed system colours, so the expected looks do not depend on the theme of the machine running
// the tests.
TSystemColors Windows10Colours() {
  return {QColor(240, 240, 240), QColor(0, 120, 215), QColor(255, 255, 255), QColor(160, 160, 160),
          QColor(255, 255, 255), QColor(0, 0, 0),     QColor(109, 109, 109)};
}

// The caption colour follows the background's luminance; disabled tiles
// use their own colours whatever else is set.
TEST(TilesTest, TileLookByState) {
  const TSystemColors sys = Windows10Colours();
  const TTileColors accent = MakeTileColorsAccent(sys), light = MakeTileColorsLight(sys);
  struct TCase {
    const char *Name;
    // A reference to accent or light above, both of which outlive the table.
    const TTileColors &Colors;
    bool Enabled, Active, Down, Hover;
    QColor Back, Text;
  };
  // Down beats hover: both are set in one case and the 50% mix is expected. A disabled tile
  // ignores Active, Down and Hover, even on the accent set.
  const TCase cases[] = {
      {"accent normal: dark highlight, white text", accent, true, false, false, false, sys.Highlight,
       QColor(255, 255, 255)},
      {"light normal: window text", light, true, false, false, false, sys.ButtonFace, sys.WindowText},
      {"light hover", light, true, false, false, true, MixColor(sys.ButtonFace, sys.Highlight, 28),
       sys.WindowText},
      {"light down wins over hover", light, true, false, true, true, MixColor(sys.ButtonFace, sys.Highlight, 50),
       sys.WindowText},
      {"active hovered darkens", light, true, true, false, true,
       MixColor(light.Active, QColor(0, 0, 0), 13), sys.WindowText},
      {"active pressed darkens below 140: white", light, true, true, true, false,
       MixColor(light.Active, QColor(0, 0, 0), 26), QColor(255, 255, 255)},
      {"disabled ignores the rest", accent, false, true, true, true, sys.ButtonFace, sys.GrayText},
  };
  for (const TCase &c : cases) {
    const TTileLook look = TileLook(c.Colors, c.Enabled, c.Active, c.Down, c.Hover);
    EXPECT_EQ(look.Back, c.Back) << c.Name;
    EXPECT_EQ(look.Text, c.Text) << c.Name;
  }
  // The palette colours are derived from the same system colours, except Danger, which is a fixed
  // colour.
  const TPalette pal = MakePalette(sys);
  EXPECT_EQ(pal.CellBack, MixColor(sys.Window, sys.ButtonFace, 45));
  EXPECT_EQ(pal.SelectedBack, MixColor(sys.ButtonFace, sys.Highlight, 22));
  EXPECT_EQ(pal.Danger, QColor(192, 32, 32));
}

TEST(TilesTest, IconReductionAveragesByAlpha) {
  QImage src(4, 4, QImage::Format_ARGB32);
  src.fill(qRgba(0, 0, 0, 0));
  // Top-left block: one opaque red pixel and three transparent ones.
  src.setPixel(0, 0, qRgba(255, 0, 0, 255));
  // Top-right block: opaque white and opaque black.
  src.setPixel(2, 0, qRgba(255, 255, 255, 255));
  src.setPixel(3, 0, qRgba(255, 255, 255, 255));
  src.setPixel(2, 1, qRgba(0, 0, 0, 255));
  src.setPixel(3, 1, qRgba(0, 0, 0, 255));
  // With 2, the 4×4 source comes out 2×2 here, each checked pixel standing for one 2×2 block. The
  // red block gets alpha 255/4 = 63 but stays pure red, so transparent pixels add no colour. The
  // block of two white and two black pixels averages to 127.
  const QImage out = ReduceIcon(src, 2);
  EXPECT_EQ(out.pixel(0, 0), qRgba(255, 0, 0, 63));      // colour of the opaque part, mean alpha
  EXPECT_EQ(out.pixel(1, 0), qRgba(127, 127, 127, 255));
  EXPECT_EQ(out.pixel(0, 1), qRgba(0, 0, 0, 0));          // fully transparent block
  // DimIcon keeps 35% of alpha, so the opaque red pixel drops to 255·35/100 = 89.
  EXPECT_EQ(qAlpha(DimIcon(src).pixel(0, 0)), 255 * 35 / 100);
  const QImage icon = LoadIconBitmap(QStringLiteral("ROTATE"), 30);
  EXPECT_EQ(icon.size(), QSize(30, 30));
  // An unknown icon name gives a null image.
  EXPECT_TRUE(LoadIconBitmap(QStringLiteral("NO_SUCH_ICON"), 30).isNull());
}

// As the first base it is built before TTileFixture's members, so the application exists before
// Panel, the first widget, is created.
struct TAppFirst {
  TAppFirst() { EnsureApp(); }
};

struct TTileFixture : TAppFirst {
  QWidget Panel;
  TTile *Tile;
  int Clicks = 0;
  QWidget *Sender = nullptr;
  // Declared after Panel, so it is destroyed before Panel.
  TTileList Tiles;
  TTileFixture(int w, int h) {
    Panel.resize(w, h);
    // Every click adds one and keeps the widget the tile passes, which the test expects to be the
    // panel.
    Tile = Tiles.Add(&Panel, QStringLiteral("Otočit"), [this](QWidget *s) {
      ++Clicks;
      Sender = s;
    });
    Tile->SetIconName(QStringLiteral("ROTATE"));
    Panel.show();
  }
};

TEST(TilesTest, ClickAndDisabledTile) {
  TTileFixture f(110, 88);
  QTest::mouseClick(&f.Panel, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(f.Clicks, 1);
  EXPECT_EQ(f.Sender, &f.Panel);
  QTest::mouseClick(f.Tile->CaptionLabel(), Qt::LeftButton, {}, QPoint(5, 5));  // the caption clicks too
  EXPECT_EQ(f.Clicks, 2);

  // Once disabled, a click neither counts nor leaves the tile down, and the panel and caption take
  // the disabled colours.
  f.Tile->SetEnabled(false);
  QTest::mouseClick(&f.Panel, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(f.Clicks, 2);
  EXPECT_FALSE(f.Tile->Down());
  EXPECT_EQ(f.Panel.palette().color(QPalette::Window), f.Tile->Colors().Disabled);
  EXPECT_EQ(f.Tile->CaptionLabel()->palette().color(QPalette::WindowText), f.Tile->Colors().TextDisabled);
  // The pixmap is converted to ARGB32 so qAlpha reads the alpha directly. Comparing the strongest
  // alpha of both images shows the dimming without matching pixel by pixel.
  const QImage shown = f.Tile->IconLabel()->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
  const QImage normal = LoadIconBitmap(QStringLiteral("ROTATE"), 30);
  int maxShown = 0, maxNormal = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) {
      maxShown = std::max(maxShown, qAlpha(shown.pixel(x, y)));
      maxNormal = std::max(maxNormal, qAlpha(normal.pixel(x, y)));
    }
  EXPECT_EQ(maxShown, maxNormal * 35 / 100);  // the dimmed icon
}

TEST(TilesTest, Layouts) {
  TTileFixture tall(110, 88);
  // On the tall 110×88 tile the 30 px icon is centred at (110 − 30)/2 = 40, 8 px from the top. The
  // caption takes the width less 2 px a side (106), from the icon's bottom at 38 down to 4 px
  // above the panel's bottom (38 + 46 = 84).
  EXPECT_EQ(tall.Tile->IconLabel()->geometry(), QRect(40, 8, 30, 30));
  EXPECT_EQ(tall.Tile->CaptionLabel()->geometry(), QRect(2, 38, 106, 46));

  TTileFixture wide(150, 36);
  wide.Tile->SetIconLeft(true);
  // With the icon on the left of a 150×36 tile, it sits 8 px from the edge and (36 − 30)/2 = 3 px
  // from the top. The caption starts 6 px after the icon and must stay within 150 − 30 − 18 = 102
  // px.
  EXPECT_EQ(wide.Tile->IconLabel()->geometry().topLeft(), QPoint(8, 3));
  EXPECT_EQ(wide.Tile->CaptionLabel()->geometry().left(), 8 + 30 + 6);
  EXPECT_LE(wide.Tile->CaptionLabel()->width(), 150 - 30 - 18);

  wide.Tile->SetIconLeft(false);  // centred pair: icon + caption in the middle
  const QRect icon = wide.Tile->IconLabel()->geometry(), caption = wide.Tile->CaptionLabel()->geometry();
  // caption.right() is the last pixel column, so 150 − right − 1 is the space to the right. The
  // two outer gaps may differ by at most 8 px.
  EXPECT_NEAR(icon.left() - 0, 150 - caption.right() - 1, 8);
}

// Every icon a window asks for is among the resources and shows something.
TEST(TilesTest, EveryNamedIconIsDrawn) {
  const char *names[] = {"ADDPDF", "CERT", "PRINT_W", "UP", "DOWN", "ROTCW", "FIT", "ZOOMIN", "ZOOMOUT",
                         "BAR_UNDO", "BAR_EDIT", "BAR_PRINT", "BAR_COPY", "SEARCH", "FMT_HIGHLIGHT",
                         "FMT_UNDERLINE", "FMT_STRIKE", "MENU_RECT", "MENU_ELLIPSE", "MENU_LINE", "MENU_ARROW",
                         "MENU_PENCIL", "BOOKMARK", "LISTTREE", "ATTACH", "CLOSEPANEL", "SAVE", "FOLDERADD",
                         "REMOVE", "MODE_REDACT"};
  for (const char *name : names) {
    // Each icon is loaded at 96 px and its pixels above half alpha are counted. More than 1/40 of
    // the area (230) means something is drawn, and fewer than three quarters (6912) means the
    // background stays transparent.
    const QImage icon = LoadIconBitmap(QString::fromLatin1(name), 96);
    // ASSERT ends the test on a null icon, so the pixel loops never read one.
    ASSERT_FALSE(icon.isNull()) << name;
    EXPECT_EQ(icon.size(), QSize(96, 96)) << name;
    int drawn = 0;
    for (int y = 0; y < 96; ++y)
      for (int x = 0; x < 96; ++x) drawn += qAlpha(icon.pixel(x, y)) > 128;
    EXPECT_GT(drawn, 96 * 96 / 40) << name << ": hardly anything drawn";
    EXPECT_LT(drawn, 96 * 96 * 3 / 4) << name << ": no transparent background";
  }
}

// Whether the label shows its whole text: wrapped by words, no word cut, no
// line below the label's bottom.
bool CaptionFits(const QLabel *label) {
  const QFontMetrics metrics(label->font());
  // A word wider than the label fails at once, since word wrap cannot break inside a word.
  for (const QString &word : label->text().split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
    if (metrics.horizontalAdvance(word) > label->width()) return false;
  const QRect needed =
      metrics.boundingRect(QRect(0, 0, label->width(), 100000), Qt::TextWordWrap | Qt::AlignCenter, label->text());
  return needed.height() <= label->height();
}

TEST(TilesTest, LongCaptionIsFittedShortOneKeepsItsFont) {
  struct TCase {
    QString Caption;
    bool Smaller;  // font or lines changed
  };
  const TCase cases[] = {{"Otočit", false},
                         {"Insert Certificate Signature", true},
                         {"Wstaw podpis certyfikatem kwalifikowanym", true},
                         {"Nepřehlédnutelný", true}};
  for (const TCase &c : cases) {
    TTileFixture f(110, 88);
    f.Tile->SetCaption(c.Caption);
    const QLabel *label = f.Tile->CaptionLabel();
    EXPECT_TRUE(CaptionFits(label)) << c.Caption.toStdString() << " at " << label->font().pixelSize() << " px";
    EXPECT_EQ(f.Tile->Caption(), c.Caption);
    // CaptionFont keeps the chosen 15 px whatever the label shows. Only a short caption must keep
    // that size and its exact text on the label; longer ones just have to fit.
    EXPECT_EQ(f.Tile->CaptionFont().pixelSize(), 15);
    if (!c.Smaller) {
      EXPECT_EQ(label->font().pixelSize(), 15) << c.Caption.toStdString();
      EXPECT_EQ(label->text(), c.Caption);
    }
  }
  TTileFixture f(110, 88);
  f.Tile->SetCaption("Insert Certificate Signature");
  // Fitting starts again from the chosen font, not from the smaller one the long caption left
  // behind.
  f.Tile->SetCaption("Otočit");  // back to a short caption: the chosen font again
  EXPECT_EQ(f.Tile->CaptionLabel()->font().pixelSize(), 15);
}

TEST(TilesTest, EscClosesDialog) {
  EnsureApp();
  QDialog dialog;
  AddEscCloser(&dialog);
  dialog.show();
  // After Esc the dialog must be rejected and hidden.
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
