// The page area in the edit modes, driven by mouse and key events offscreen.

#include "uModeBar.h"
#include "uPageEditor.h"
#include "uTextOptions.h"

#include "../organizer/OrganizerTestSupport.h"
#include "EditTestSupport.h"
#include "uLang.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace korvane::test;

namespace {

// About 1.333 px per point, so 72 points of the page span 96 screen pixels.
constexpr double kScale = 96.0 / 72;  // 100 % on a 96 dpi screen

// A page area widget shown offscreen, with a page editor over index 1 of a three-page list.
// A4Place(kScale) puts that page's image at (20, 20), so a screen point is the PageToScreen point
// plus (20, 20).
struct TPageFixture {
  std::unique_ptr<QWidget> Area;
  TPageList Pages;
  TPendingEdits Edits;
  std::unique_ptr<TPageEditor> Editor;
  // The page index last reported by PageRestored; it stays -1 until the signal fires.
  int Restored = -1;

  TPageFixture() {
    EnsureApp();
    Area = std::make_unique<QWidget>();
    Area->resize(1000, 1300);
    Area->show();
    Pages.AddPages(QStringLiteral("/doc/a.pdf"), 3);
    Editor = std::make_unique<TPageEditor>(Area.get(), Edits, Pages, [] { return A4Place(kScale); });
    QObject::connect(Editor.get(), &TPageEditor::PageRestored, [this](int index) { Restored = index; });
  }
  // The editor goes first, while the area, page list and edits it refers to still exist.
  ~TPageFixture() { Editor.reset(); }

  TWriteEdit *Edit() const { return Editor->Session()->Editor(); }
  void Click(QPoint p, Qt::KeyboardModifiers mods = {}) { QTest::mouseClick(Area.get(), Qt::LeftButton, mods, p); }
  // Sends a move through the midpoint before the end, so the press is followed by real motion
  // before the release.
  void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers mods = {}) {
    QTest::mousePress(Area.get(), Qt::LeftButton, mods, from);
    QTest::mouseMove(Area.get(), (from + to) / 2);
    QTest::mouseMove(Area.get(), to);
    QTest::mouseRelease(Area.get(), Qt::LeftButton, mods, to);
  }
  // Types in whatever mode is on: the click opens the editor, and Return commits the text.
  void Type(QPoint at, const QString &text) {
    Click(at);
    QTest::keyClicks(Edit(), text);
    QTest::keyClick(Edit(), Qt::Key_Return);
  }
  QStringList Texts() const {
    QStringList texts;
    for (const TPdfTextItem &item : Edits.Items) texts << item.Text;
    return texts;
  }
  // The on-screen point of a text's baseline start.
  QPoint ScreenOf(int item) const {
    // The result is the page-to-screen point plus the (20, 20) image offset. For example, a
    // baseline at x = 100 pt gives 100 × 1.333 + 20 ≈ 153 px.
    const QPointF p = A4Place(kScale).PageToScreen(TPointF{float(Edits.Items[item].X), float(Edits.Items[item].Y)});
    return (p + QPointF(20, 20)).toPoint();
  }
};

}  // namespace

TEST(PageEditor, WriteModeTypesTextWhereverThePageIsClicked) {
  TPageFixture f;
  f.Editor->PressTile(mdText);
  f.Click(QPoint(120, 200));
  ASSERT_TRUE(f.Editor->Session()->Editing());
  QTest::keyClicks(f.Edit(), QStringLiteral("First"));
  f.Click(QPoint(120, 400));  // keeps the first text and starts the next
  QTest::keyClicks(f.Edit(), QStringLiteral("Second"));
  QTest::keyClick(f.Edit(), Qt::Key_Return);
  EXPECT_EQ(f.Texts(), QStringList({"First", "Second"}));
  EXPECT_EQ(f.Editor->Modes.Mode(), emWrite);
  // Each committed text counts as its own undo step.
  EXPECT_EQ(f.Edits.UndoCount(), 2);
  f.Click(QPoint(900, 1250));  // outside the page image: no editor
  EXPECT_FALSE(f.Editor->Session()->Editing());
}

// The handwritten tile types in the script font and falls back to arrow mode after one text is
// committed.
TEST(PageEditor, AHandwrittenSignatureIsPlacedOnce) {
  TPageFixture f;
  f.Editor->PressTile(mdHandwritten);
  EXPECT_EQ(f.Editor->Session()->Settings.WriteFont, sfScript);
  f.Type(QPoint(120, 300), QStringLiteral("Jana"));
  EXPECT_EQ(f.Editor->Modes.Mode(), emArrow);
  ASSERT_EQ(f.Edits.Items.size(), 1);
  EXPECT_EQ(f.Edits.Items[0].Font, sfScript);
}

TEST(PageEditor, TextBoxModeOpensABoxForABigEnoughRubberBand) {
  TPageFixture f;
  f.Editor->PressTile(mdTextBox);
  // A 10 × 10 px band is too small for a box, so no editor opens.
  f.Drag(QPoint(100, 100), QPoint(110, 110));
  EXPECT_FALSE(f.Editor->Session()->Editing()) << "too small";
  f.Drag(QPoint(100, 100), QPoint(400, 200));
  ASSERT_TRUE(f.Editor->Session()->Editing());
  EXPECT_TRUE(f.Edit()->WordWrap());
  // The editor frame is the band grown by 2 px on every side, so (100,100)–(400,200) becomes
  // (98,98)–(402,202).
  EXPECT_EQ(f.Edit()->geometry(), QRect(QPoint(98, 98), QPoint(402, 202)));
  QTest::keyClicks(f.Edit(), QStringLiteral("In a box"));
  f.Click(QPoint(100, 600));  // elsewhere: the box is kept, a new band starts
  EXPECT_FALSE(f.Editor->Session()->Editing());
  ASSERT_EQ(f.Edits.Blocks.size(), 1);
  EXPECT_TRUE(f.Edits.Blocks[0].Wrap);

  // The point (200, 150) lies inside the kept box, so the press reopens its text, and EditBlock
  // records its index 0.
  f.Click(QPoint(200, 150));  // a press on the box opens it
  ASSERT_TRUE(f.Editor->Session()->Editing());
  EXPECT_EQ(f.Edit()->toPlainText(), QStringLiteral("In a box"));
  EXPECT_EQ(f.Edits.EditBlock, 0);
}

TEST(PageEditor, BoxesAreSelectedAndDraggedInArrowMode) {
  TPageFixture f;
  f.Editor->PressTile(mdText);
  f.Type(QPoint(120, 200), QStringLiteral("One"));
  f.Type(QPoint(120, 400), QStringLiteral("Two"));
  f.Editor->PressTile(mdArrow);
  const int steps = f.Edits.UndoCount();
  const double x0 = f.Edits.Items[0].X, y0 = f.Edits.Items[0].Y;
  // Going 5 px right and 4 px up from the baseline start lands on the glyphs of the text rather
  // than below them.
  const QPoint on0 = f.ScreenOf(0) + QPoint(5, -4);
  const QPoint on1 = f.ScreenOf(1) + QPoint(5, -4);

  f.Click(on1);
  f.Click(on0, Qt::ShiftModifier);
  // The selection keeps press order: the box clicked first comes first.
  EXPECT_EQ(f.Edits.SelBlocks, QList<int>({1, 0}));
  f.Click(on1, Qt::ShiftModifier);  // a selected box leaves the selection
  EXPECT_EQ(f.Edits.SelBlocks, QList<int>{0});

  f.Drag(on0, on0 + QPoint(40, 20));
  // Screen pixels turn into points by dividing by kScale. The page y axis points up, so 20 px down
  // is 15 pt lower, y0 − 20 / 1.333.
  EXPECT_NEAR(f.Edits.Items[0].X, x0 + 40 / kScale, 0.01);
  EXPECT_NEAR(f.Edits.Items[0].Y, y0 - 20 / kScale, 0.01);
  EXPECT_EQ(f.Edits.UndoCount(), steps + 1) << "one drag, one step";
  EXPECT_FALSE(f.Editor->Session()->Editing());

  f.Click(QPoint(700, 1000));  // empty page clears the selection
  EXPECT_TRUE(f.Edits.SelBlocks.isEmpty());
}

TEST(PageEditor, KeysNudgeDeleteAndUndo) {
  TPageFixture f;
  f.Editor->PressTile(mdText);
  f.Type(QPoint(120, 200), QStringLiteral("One"));
  f.Editor->PressTile(mdArrow);
  f.Area->setFocus();
  // Leaving write mode leaves the text just typed selected, and the key presses below rely on
  // that.
  ASSERT_EQ(f.Edits.SelBlocks, QList<int>{0});
  const double x0 = f.Edits.Items[0].X, y0 = f.Edits.Items[0].Y;
  const int steps = f.Edits.UndoCount();

  QTest::keyClick(f.Area.get(), Qt::Key_Right);
  QTest::keyClick(f.Area.get(), Qt::Key_Right);
  QTest::keyClick(f.Area.get(), Qt::Key_Down);
  // Each arrow key moves the selection by one screen pixel: two Right presses make 2 / kScale =
  // 1.5 pt, and one Down makes 0.75 pt lower.
  EXPECT_NEAR(f.Edits.Items[0].X, x0 + 2 / kScale, 0.001);
  EXPECT_NEAR(f.Edits.Items[0].Y, y0 - 1 / kScale, 0.001);
  EXPECT_EQ(f.Edits.UndoCount(), steps + 1) << "a quick burst is one step";

  QTest::keyClick(f.Area.get(), Qt::Key_Delete);
  EXPECT_TRUE(f.Edits.Items.isEmpty());
  // The first undo brings back the deleted text and reports its page index 1 through PageRestored.
  // The second undo takes back the nudge.
  QTest::keyClick(f.Area.get(), Qt::Key_Z, Qt::ControlModifier);
  ASSERT_EQ(f.Edits.Items.size(), 1);
  EXPECT_EQ(f.Restored, 1);
  QTest::keyClick(f.Area.get(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_NEAR(f.Edits.Items[0].X, x0, 0.001);
}

TEST(PageEditor, ADoubleClickOpensABoxInItsModeAndTheNextPressClosesIt) {
  TPageFixture f;
  f.Editor->PressTile(mdText);
  f.Type(QPoint(120, 200), QStringLiteral("Free"));
  f.Editor->PressTile(mdArrow);
  const QPoint on = f.ScreenOf(0) + QPoint(5, -4);
  // A double click on a free text opens it in write mode, without word wrap.
  QTest::mouseDClick(f.Area.get(), Qt::LeftButton, {}, on);
  ASSERT_TRUE(f.Editor->Session()->Editing());
  EXPECT_EQ(f.Editor->Modes.Mode(), emWrite);
  EXPECT_FALSE(f.Edit()->WordWrap());
  QTest::keyClick(f.Edit(), Qt::Key_End);
  QTest::keyClicks(f.Edit(), QStringLiteral(" text"));
  f.Click(QPoint(600, 900));
  EXPECT_FALSE(f.Editor->Session()->Editing());
  // Closing the text returns to the arrow mode the double click started from.
  EXPECT_EQ(f.Editor->Modes.Mode(), emArrow);
  EXPECT_EQ(f.Texts(), QStringList({"Free text"}));
}

// Checks the mode bar's layout in both widths and its tile signals, and that Refresh marks the
// active tile with its light icon, the one ending in _W.
TEST(ModeBar, NarrowAndWide) {
  EnsureApp();
  TModeBar bar;
  EXPECT_EQ(bar.BarWidth(), TModeBar::kNarrowWidth);
  EXPECT_EQ(bar.ToggleTile()->Caption(), QStringLiteral("\u00BB"));
  // Tiles are 40 px squares, 8 px from the left edge and stacked every 48 px below the 48 px row
  // of the toggle tile. The draw tile sits seven steps down, at 48 + 7 × 48 = 384.
  EXPECT_EQ(bar.Tile(mdDraw)->Panel()->geometry(), QRect(8, 48 + 7 * 48, 40, 40));
  EXPECT_TRUE(bar.Tile(mdDraw)->Caption().isEmpty());
  EXPECT_EQ(bar.Tile(mdDraw)->Panel()->toolTip(), MsgText(msg::kDrawShapes));
  EXPECT_EQ(bar.Tile(mdArrow)->Panel()->toolTip(), MsgText(msg::kEndsTextTypingSignature));

  QList<bool> toggled;
  QObject::connect(&bar, &TModeBar::WideToggled, [&](bool wide) { toggled << wide; });
  QTest::mouseClick(bar.ToggleTile()->Panel(), Qt::LeftButton);
  EXPECT_EQ(toggled, QList<bool>{true});
  EXPECT_EQ(bar.ToggleTile()->Caption(), QStringLiteral("\u00AB"));
  const QFontMetrics metrics(bar.Tile(mdArrow)->CaptionFont());
  int widest = 0;
  for (int i = 0; i < kModeTileCount; ++i)
    widest = std::max(widest, metrics.horizontalAdvance(MsgText(ModeTileInfo(TModeTile(i)).Caption)));
  // When wide, the bar is the widest caption of all tiles plus 72 px.
  EXPECT_EQ(bar.width(), widest + 72);
  // Each tile is 16 px narrower than the bar, which leaves 8 px on each side.
  EXPECT_EQ(bar.Tile(mdRedact)->Panel()->width(), widest + 72 - 16);
  EXPECT_EQ(bar.Tile(mdRedact)->Caption(), MsgText(msg::kRedact));

  QList<TModeTile> pressed;
  QObject::connect(&bar, &TModeBar::TilePressed, [&](TModeTile t) { pressed << t; });
  QTest::mouseClick(bar.Tile(mdTextBox)->Panel(), Qt::LeftButton);
  EXPECT_EQ(pressed, QList<TModeTile>{mdTextBox});
  TModeState modes;
  modes.PressTile(mdTextBox);
  bar.Refresh(modes, THintContext{});
  EXPECT_TRUE(bar.Tile(mdTextBox)->Active());
  EXPECT_EQ(bar.Tile(mdTextBox)->IconName(), QStringLiteral("MODE_TEXTBLOCK_W"));
  EXPECT_FALSE(bar.Tile(mdArrow)->Active());
}

TEST(ModeBar, MarkupTileFollowsTheSelectionAndUnavailableTilesStayOff) {
  EnsureApp();
  TModeBar bar;
  TModeState modes;
  struct TCase {
    bool text, shape;
    bool enabled;
  };
  // The TextSelected and ShapeSelected flags decide the markup tile, while the draw tile stays
  // enabled in every case.
  for (const TCase &c : {TCase{false, false, false}, TCase{true, false, true}, TCase{false, true, true}}) {
    THintContext context;
    context.TextSelected = c.text;
    context.ShapeSelected = c.shape;
    bar.Refresh(modes, context);
    EXPECT_EQ(bar.Tile(mdMarkup)->Enabled(), c.enabled) << c.text << c.shape;
    EXPECT_TRUE(bar.Tile(mdDraw)->Enabled());
  }
  // Making a tile unavailable overrides the selection rule: even with text selected, the markup
  // tile stays disabled. A disabled tile emits no TilePressed.
  bar.SetAvailable(mdDraw, false);
  bar.SetAvailable(mdMarkup, false);
  THintContext selected;
  selected.TextSelected = true;
  bar.Refresh(modes, selected);
  EXPECT_FALSE(bar.Tile(mdDraw)->Enabled());
  EXPECT_FALSE(bar.Tile(mdMarkup)->Enabled());
  QList<TModeTile> pressed;
  QObject::connect(&bar, &TModeBar::TilePressed, [&](TModeTile t) { pressed << t; });
  QTest::mouseClick(bar.Tile(mdDraw)->Panel(), Qt::LeftButton);
  EXPECT_TRUE(pressed.isEmpty());
}

TEST(TextOptions, TheControlsFormatTheTextBeingTyped) {
  TPageFixture f;
  TTextOptions options(f.Editor.get());
  // AskColor takes the place of the color dialog, so pressing the swatch picks red without any
  // input.
  options.AskColor = [](const QColor &) { return QColor(255, 0, 0); };
  f.Editor->PressTile(mdText);
  f.Click(QPoint(120, 300));

  // Entries outside 1 ... 300 or not numbers are ignored.
  for (const char *wrong : {"abc", "0", "301"}) {
    options.SizeList()->setEditText(QString::fromLatin1(wrong));
    emit options.SizeList()->lineEdit()->editingFinished();
    // 12 is the size before any valid entry, and each rejected entry also resets the list's text
    // to it.
    EXPECT_EQ(f.Editor->Session()->Settings.Size, 12) << wrong;
    EXPECT_EQ(options.SizeList()->currentText(), QStringLiteral("12"));
  }
  options.SizeList()->setEditText(QStringLiteral("20"));
  emit options.SizeList()->lineEdit()->editingFinished();
  EXPECT_EQ(f.Editor->Session()->Settings.Size, 20);
  QTest::mouseClick(options.StyleTile(0)->Panel(), Qt::LeftButton);
  EXPECT_TRUE(options.StyleTile(0)->Active());
  QTest::mouseClick(options.Swatch(), Qt::LeftButton);
  options.FontList()->setCurrentIndex(1);
  emit options.FontList()->activated(1);
  EXPECT_EQ(f.Editor->Modes.TextFont(), sfSerif);
  QTest::keyClicks(f.Edit(), QStringLiteral("Styled"));
  QTest::keyClick(f.Edit(), Qt::Key_Return);

  ASSERT_EQ(f.Edits.Items.size(), 1);
  const TPdfTextItem &item = f.Edits.Items[0];
  EXPECT_NEAR(item.FontSize, 20, 0.5);
  EXPECT_EQ(item.Style, TFontStyles(fsBold));
  // The stored value for red (255, 0, 0) is 0x0000FF, so red sits in the low byte.
  EXPECT_EQ(item.Color, 0x0000FFu);
  EXPECT_EQ(item.Font, sfSerif);

  // Opening the text again shows its format.
  f.Editor->Session()->Settings = TTextSettings();
  options.Refresh();
  f.Editor->PressTile(mdArrow);
  QTest::mouseDClick(f.Area.get(), Qt::LeftButton, {}, f.ScreenOf(0) + QPoint(5, -4));
  ASSERT_TRUE(f.Editor->Session()->Editing());
  EXPECT_EQ(options.SizeList()->currentText(), QStringLiteral("20"));
  EXPECT_EQ(options.FontList()->currentIndex(), 1);
  EXPECT_TRUE(options.StyleTile(0)->Active());
  EXPECT_FALSE(options.StyleTile(1)->Active());
}

namespace {

// Counts the mouse presses that reach the page area itself.
struct TPressCounter : QObject {
  int Presses = 0;
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == QEvent::MouseButtonPress) ++Presses;
    // Returning false lets the press go on to the widget, so the counting never changes what the
    // press does.
    return false;
  }
};

}  // namespace

// Presses the edit modes do not use are left to the window (links, form
// fields and text selection in arrow mode; the drawing and area modes).
TEST(PageEditor, PressesOffTheBoxesInArrowModeGoToTheWindow) {
  EnsureApp();
  QWidget area;
  area.resize(1000, 1300);
  TPressCounter counter;
  area.installEventFilter(&counter);  // runs after the editor's filter
  TPageList pages;
  pages.AddPages(QStringLiteral("/doc/a.pdf"), 3);
  TPendingEdits edits;
  TPageEditor editor(&area, edits, pages, [] { return A4Place(kScale); });
  TPdfTextItem line;
  line.PageIndex = 1;
  line.X = 100;
  line.Y = 705;
  line.Text = QStringLiteral("x");
  // A text block on page index 1 spanning (100, 700)–(200, 720) in page points, holding one line
  // at (100, 705).
  edits.AddTextBlock(pages, 1, TTextBlock{1, {100, 700}, {200, 720}, 0, {}, false}, {line});
  // This is the middle of that block on screen, including the (20, 20) image offset.
  const QPoint onBox = (A4Place(kScale).PageToScreen(TPointF{150, 710}) + QPointF(20, 20)).toPoint();

  QTest::mouseClick(&area, Qt::LeftButton, {}, QPoint(500, 900));
  // The press off the box in arrow mode passes through and is counted.
  EXPECT_EQ(counter.Presses, 1);
  QTest::mouseClick(&area, Qt::LeftButton, {}, onBox);
  EXPECT_EQ(counter.Presses, 1) << "a box is the editor's";
  editor.PressTile(mdDraw);
  QTest::mouseClick(&area, Qt::LeftButton, {}, QPoint(500, 900));
  // In draw mode the editor passes presses through to the window.
  EXPECT_EQ(counter.Presses, 2);
  editor.PressTile(mdText);
  QTest::mouseClick(&area, Qt::LeftButton, {}, QPoint(500, 900));
  // In write mode the press is consumed and opens an editor instead.
  EXPECT_EQ(counter.Presses, 2);
  EXPECT_TRUE(editor.Session()->Editing());
}

TEST(PageEditor, ShapesArePickedAndMovedInArrowMode) {
  TPageFixture f;
  TPdfShapeItem shape;
  shape.PageIndex = 1;
  shape.Points = {TPointF{100, 600}, TPointF{200, 650}};
  f.Edits.Shapes.append(shape);
  const auto screen = [](TPointF p) { return (A4Place(kScale).PageToScreen(p) + QPointF(20, 20)).toPoint(); };
  const QPoint on = screen(TPointF{150, 625});
  const QPoint nearEdge = screen(TPointF{200, 625}) + QPoint(3, 0);  // within the 4 px reach

  f.Drag(on, on + QPoint(30, 15));
  EXPECT_EQ(f.Edits.SelShape, 0);
  EXPECT_NEAR(f.Edits.Shapes[0].Points[0].X, 100 + 30 / kScale, 0.01);
  EXPECT_NEAR(f.Edits.Shapes[0].Points[1].Y, 650 - 15 / kScale, 0.01);
  EXPECT_TRUE(f.Edits.Dirty);
  // The press on the shape both selects it and starts the drag. Moving 30 px right and 15 px down
  // shifts every point by 22.5 pt right and 11.25 pt down.
  EXPECT_EQ(f.Edits.UndoCount(), 1) << "the drag is one step";

  f.Click(QPoint(700, 1000));  // elsewhere: the shape is no longer selected
  EXPECT_EQ(f.Edits.SelShape, -1);
  // This point is 3 px beyond the moved shape's right edge, inside the 4 px reach, so the press
  // still picks the shape.
  f.Click(nearEdge + QPoint(30, 15));
  EXPECT_EQ(f.Edits.SelShape, 0);
  EXPECT_EQ(f.Edits.UndoCount(), 1) << "a press without a move changes nothing";

  f.Editor->PressTile(mdText);  // write mode types over shapes
  f.Click(on + QPoint(30, 15));
  EXPECT_TRUE(f.Editor->Session()->Editing());
}

TEST(PageEditor, TheCursorTellsWhatAPressWouldDo) {
  TPageFixture f;
  f.Editor->PressTile(mdText);
  f.Type(QPoint(120, 200), QStringLiteral("Box"));
  TPdfShapeItem shape;
  shape.PageIndex = 1;
  shape.Points = {TPointF{100, 400}, TPointF{200, 450}};
  f.Edits.Shapes.append(shape);
  const QPoint onBox = f.ScreenOf(0) + QPoint(5, -4);
  const QPoint onShape = (A4Place(kScale).PageToScreen(TPointF{150, 425}) + QPointF(20, 20)).toPoint();
  const QPoint onLink(300, 900), empty(500, 1000);
  // PointerCursor decides the arrow-mode cursor away from boxes and shapes; here it gives a hand
  // only at onLink and an arrow everywhere else.
  f.Editor->PointerCursor = [onLink](QPoint p) { return p == onLink ? Qt::PointingHandCursor : Qt::ArrowCursor; };
  struct TCase {
    TModeTile mode;
    QPoint at;
    Qt::CursorShape cursor;
  };
  const TCase cases[] = {
      {mdText, empty, Qt::IBeamCursor},      {mdText, onBox, Qt::IBeamCursor},
      {mdTextBox, onBox, Qt::IBeamCursor},   {mdTextBox, empty, Qt::CrossCursor},
      {mdArrow, onBox, Qt::SizeAllCursor},   {mdArrow, onShape, Qt::SizeAllCursor},
      {mdArrow, onLink, Qt::PointingHandCursor}, {mdArrow, empty, Qt::ArrowCursor},
      {mdDraw, onBox, Qt::CrossCursor},
  };
  for (const TCase &c : cases) {
    // A tile is pressed only when its mode is not already active, because pressing the active tile
    // again would leave that mode.
    if (!f.Editor->Modes.TileActive(c.mode)) f.Editor->PressTile(c.mode);
    EXPECT_EQ(CursorAfterHover(f.Area.get(), c.at), c.cursor) << "mode tile " << c.mode << " at " << c.at.x() << "," << c.at.y();
  }
}

// Narrow, the mode bar shows nothing but icons: each tile needs its icon
// and the light one it shows while active; so do the format tiles.
TEST(ModeBar, EveryModeAndFormatTileHasItsIcons) {
  // Each mode tile needs a 24 px icon and its _W variant, and each of the four style and three
  // align tiles needs an 18 px icon.
  TPageFixture f;
  for (int i = 0; i < kModeTileCount; ++i) {
    const QString icon = QString::fromLatin1(ModeTileInfo(TModeTile(i)).Icon);
    EXPECT_FALSE(LoadIconBitmap(icon, 24).isNull()) << icon.toStdString();
    EXPECT_FALSE(LoadIconBitmap(icon + QStringLiteral("_W"), 24).isNull()) << icon.toStdString();
  }
  TTextOptions options(f.Editor.get());
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(LoadIconBitmap(options.StyleTile(i)->IconName(), 18).isNull()) << i;
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(LoadIconBitmap(options.AlignTile(i)->IconName(), 18).isNull()) << i;
}
