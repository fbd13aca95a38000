// Typing on the page with the in-place editor, offscreen, with key events.

#include "uPendingDraw.h"
#include "uWriteEdit.h"

#include "../organizer/OrganizerTestSupport.h"
#include "EditTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace korvane::test;

namespace {

// A page area showing an A4 page at a given zoom on a 96 dpi screen, the
// page image 20 px from the area's corner.
struct TEditFixture {
  std::unique_ptr<QWidget> Area;
  TPageList Pages;
  TPendingEdits Edits;
  std::unique_ptr<TTextSession> Session;
  double Scale;

  // Scale is pixels per page point: zoom times 96/72. At zoom 1.5 it is 2.0, so 12 pt text shows
  // 24 px high, which the first typing test expects.
  explicit TEditFixture(double zoom = 1.0) : Scale(zoom * 96 / 72) {
    EnsureApp();
    Area = std::make_unique<QWidget>();
    Area->resize(1200, 1400);
    Area->show();
    Pages.AddPages(QStringLiteral("/doc/a.pdf"), 3);
    // The session gets a callback, not a fixed place, so each call reads the page image through
    // Place() and the current Scale.
    Session = std::make_unique<TTextSession>(Area.get(), Edits, Pages, [this] { return Place(); });
  }
  // The session is destroyed first, before the area, edit list and page list it was handed.
  ~TEditFixture() { Session.reset(); }

  TEditPlace Place() const { return A4Place(Scale); }
  TWriteEdit *Edit() const { return Session->Editor(); }
  QStringList Texts() const {
    QStringList texts;
    for (const TPdfTextItem &item : Edits.Items) texts << item.Text;
    return texts;
  }
};

}  // namespace

TEST(WriteEditSizes, ConversionsBetweenPointsAndPixels) {
  struct Case {
    double size, scale;
    int dpi, pixels;
  };
  const std::vector<Case> cases = {
      {12, 96.0 / 72, 96, 16},   // 100 % on a 96 dpi screen
      {12, 2.0, 96, 24},         // 150 %
      {24, 96.0 / 72, 96, 32},   // the handwritten signature
      {12, 96.0 / 72, 0, 16},    // an unknown screen counts as 96 dpi
      {0.1, 1.0, 96, 1},         // never below one point
      {12, 120.0 / 72, 120, 20}, // a 120 dpi screen
      {12, 1.5, 96, 19},         // 18 px is 13.5 whole points -> 14 pt -> 19 px
  };
  // Each case runs PixelFontHeight(size, scale, dpi). For example, 12 pt at 120/72 on a 120 dpi
  // screen gives 20 px, and a dpi of 0 gives the same 16 px as 96.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(PixelFontHeight(c.size, c.scale, c.dpi), c.pixels);
  }
  // PageFontSize goes the other way: 16 px at 96/72 is 12 pt. A scale of 0 still gives 12.
  EXPECT_DOUBLE_EQ(PageFontSize(16, 96.0 / 72), 12);
  EXPECT_DOUBLE_EQ(PageFontSize(16, 0), 12);
  // The script face doubles the size (12 becomes 24) and the serif face keeps it.
  EXPECT_EQ(EffectiveSize(12, sfScript), 24);
  EXPECT_EQ(EffectiveSize(12, sfSerif), 12);
  EXPECT_EQ(MulDiv(5, 3, 2), 8);  // 7.5 rounds up
}

TEST(WriteEditSizes, FontsAndColours) {
  EXPECT_EQ(FontOfFamily(QStringLiteral("dejavu serif")), sfSerif);
  EXPECT_EQ(FontOfFamily(QStringLiteral("GREAT VIBES")), sfScript);
  EXPECT_EQ(FontOfFamily(QStringLiteral("Arial")), sfSans);
  EXPECT_EQ(FontOfFamily(FontFamilyOf(sfSans)), sfSans);
  // ColorRefOf puts red in the low byte and blue in the high byte. So (0x12, 0x34, 0x56) becomes
  // 0x563412, and ColorOfRef reverses that.
  EXPECT_EQ(ColorRefOf(QColor(255, 0, 0)), 0x0000FFu);
  EXPECT_EQ(ColorRefOf(QColor(0x12, 0x34, 0x56)), 0x563412u);
  EXPECT_EQ(ColorOfRef(0x563412u), QColor(0x12, 0x34, 0x56));
}

TEST(WriteEdit, TypedFreeTextBecomesOneLineAtTheClickedPlace) {
  // Both zooms run the same steps. Only the pixel font height differs: 16 px at 1.0 and 24 px at
  // 1.5. The item must still come out at 12 pt.
  for (double zoom : {1.0, 1.5}) {
    SCOPED_TRACE(zoom);
    TEditFixture f(zoom);
    QSignalSpy finished(f.Session.get(), &TTextSession::Finished);
    f.Session->StartNewText(QPoint(100, 200));
    ASSERT_TRUE(f.Session->Editing());
    EXPECT_EQ(f.Edit()->currentCharFormat().font().pixelSize(), zoom == 1.0 ? 16 : 24);
    QTest::keyClicks(f.Edit(), QStringLiteral("Hello"));
    QTest::keyClick(f.Edit(), Qt::Key_Return);

    EXPECT_FALSE(f.Session->Editing());
    ASSERT_EQ(finished.size(), 1);
    // A false argument to Finished means the window keeps the current mode, while true sends it
    // back to arrow mode.
    EXPECT_FALSE(finished[0][0].toBool());
    ASSERT_EQ(f.Edits.Items.size(), 1);
    const TPdfTextItem &item = f.Edits.Items[0];
    EXPECT_EQ(item.Text, QStringLiteral("Hello"));
    EXPECT_EQ(item.PageIndex, 1);
    EXPECT_EQ(item.Block, 1);
    EXPECT_EQ(item.Font, sfSans);
    EXPECT_NEAR(item.FontSize, 12, 0.01);
    // The click's x is turned into points: 100 px at 96/72 is 75 pt, with 4 pt of slack.
    EXPECT_NEAR(item.X, 100 / f.Scale, 4);
    // The click is the middle of the line: the baseline lies a little below.
    EXPECT_LT(item.Y, kA4Height - 200 / f.Scale);
    // Page y grows upward, so the clicked row is kA4Height - 200/Scale. The baseline must lie
    // under it, by less than 12 points, the font size.
    EXPECT_GT(item.Y, kA4Height - 200 / f.Scale - 12);
    ASSERT_EQ(f.Edits.Blocks.size(), 1);
    EXPECT_FALSE(f.Edits.Blocks[0].Wrap);
    // A point one unit inside the start of the baseline must fall inside the block's normalized
    // rectangle.
    EXPECT_TRUE(RectContains(NormalizedRect(f.Edits.Blocks[0].P1, f.Edits.Blocks[0].P2),
                             TPointF{float(item.X + 1), float(item.Y + 1)}));
    EXPECT_EQ(f.Edits.SelBlocks, QList<int>{0});
    EXPECT_EQ(f.Edits.UndoCount(), 1);
  }
}

TEST(WriteEdit, BlankTextIsDroppedByEnterAndEscape) {
  TEditFixture f;
  // Both keys run on the same fixture. Three spaces count as blank, so nothing is added and no
  // undo step is recorded.
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
    f.Session->StartNewText(QPoint(100, 200));
    QTest::keyClicks(f.Edit(), QStringLiteral("   "));
    QTest::keyClick(f.Edit(), key);
    EXPECT_FALSE(f.Session->Editing());
  }
  EXPECT_TRUE(f.Edits.Items.isEmpty());
  EXPECT_TRUE(f.Edits.Blocks.isEmpty());
  EXPECT_EQ(f.Edits.UndoCount(), 0);
}

// Esc ends the typing like Enter: the text stays as one undoable step, and
// a box opened again keeps what was typed into it.
TEST(WriteEdit, EscapeKeepsTheTypedTextAsAnUndoableStep) {
  TEditFixture f;
  QSignalSpy finished(f.Session.get(), &TTextSession::Finished);
  f.Session->StartNewText(QPoint(100, 300));
  QTest::keyClicks(f.Edit(), QStringLiteral("Kept"));
  QTest::keyClick(f.Edit(), Qt::Key_Escape);
  EXPECT_FALSE(f.Session->Editing());
  EXPECT_EQ(f.Texts(), QStringList{QStringLiteral("Kept")});
  ASSERT_EQ(f.Edits.Blocks.size(), 1);
  EXPECT_EQ(f.Edits.UndoCount(), 1);
  ASSERT_EQ(finished.size(), 1);
  EXPECT_FALSE(finished[0][0].toBool()) << "the mode stays";

  f.Session->EditTextBox(0);
  ASSERT_TRUE(f.Session->Editing());
  // A reopened box selects its text, as the replace case of the box-editing test shows. Moving the
  // cursor to the end makes " too" append instead of replacing "Kept".
  QTextCursor cursor = f.Edit()->textCursor();
  cursor.movePosition(QTextCursor::End);
  f.Edit()->setTextCursor(cursor);
  QTest::keyClicks(f.Edit(), QStringLiteral(" too"));
  QTest::keyClick(f.Edit(), Qt::Key_Escape);
  EXPECT_EQ(f.Texts(), QStringList{QStringLiteral("Kept too")});
  EXPECT_EQ(f.Edits.UndoCount(), 2);
}

TEST(WriteEdit, AHandwrittenSignatureIsWrittenInTheScriptAtDoubleSize) {
  TEditFixture f;
  QSignalSpy finished(f.Session.get(), &TTextSession::Finished);
  // The script setting alone decides the outcome. The option bar's Size stays 12 while the saved
  // item gets 24. The keypad Enter also ends the typing.
  f.Session->Settings.WriteFont = sfScript;
  f.Session->StartNewText(QPoint(100, 400));
  QTest::keyClicks(f.Edit(), QStringLiteral("Jan Novak"));
  EXPECT_EQ(f.Session->Settings.Size, 12) << "the option bar shows the chosen size";
  QTest::keyClick(f.Edit(), Qt::Key_Enter);
  ASSERT_EQ(finished.size(), 1);
  EXPECT_TRUE(finished[0][0].toBool()) << "the window goes back to arrow mode";
  ASSERT_EQ(f.Edits.Items.size(), 1);
  EXPECT_EQ(f.Edits.Items[0].Font, sfScript);
  EXPECT_NEAR(f.Edits.Items[0].FontSize, 24, 0.01);
}

TEST(WriteEdit, ATextBoxKeepsItsLinesAndAFormatChangeSplitsALine) {
  TEditFixture f;
  // Inside a text box, Return breaks the line and Ctrl+Return ends the edit. The style change in
  // the middle of the line splits it into two items that share one baseline.
  f.Session->StartNewTextBox(QRect(50, 50, 300, 120));
  EXPECT_TRUE(f.Edit()->WordWrap());
  f.Session->Settings.Style = fsBold;
  f.Session->ApplyFormat();
  QTest::keyClicks(f.Edit(), QStringLiteral("Bold"));
  f.Session->Settings.Style = {};
  f.Session->ApplyFormat();
  QTest::keyClicks(f.Edit(), QStringLiteral(" plain"));
  QTest::keyClick(f.Edit(), Qt::Key_Return);  // a line break inside a box
  EXPECT_TRUE(f.Session->Editing());
  QTest::keyClicks(f.Edit(), QStringLiteral("Second"));
  QTest::keyClick(f.Edit(), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_FALSE(f.Session->Editing());

  ASSERT_EQ(f.Texts(), QStringList({"Bold", " plain", "Second"}));
  const QList<TPdfTextItem> &items = f.Edits.Items;
  EXPECT_EQ(items[0].Style, TFontStyles(fsBold));
  EXPECT_EQ(items[1].Style, TFontStyles());
  EXPECT_DOUBLE_EQ(items[0].Y, items[1].Y) << "one baseline";
  EXPECT_GT(items[1].X, items[0].X + 10);
  EXPECT_NEAR(items[2].X, items[0].X, 0.5);
  EXPECT_LT(items[2].Y, items[0].Y - 10);
  EXPECT_NEAR(items[0].X, 50 / f.Scale, 3);
  ASSERT_EQ(f.Edits.Blocks.size(), 1);
  EXPECT_TRUE(f.Edits.Blocks[0].Wrap);
  // The box keeps the rubber band's corners.
  const TRectF box = NormalizedRect(f.Edits.Blocks[0].P1, f.Edits.Blocks[0].P2);
  // The box keeps the rubber band's pixel corners converted to points. At 96/72, 50 px and 350 px
  // become 37.5 and 262.5 pt.
  EXPECT_NEAR(box.Left, 50 / f.Scale, 1);
  EXPECT_NEAR(box.Right, 350 / f.Scale, 1);
  // Screen y is flipped, so the band's top at 50 px becomes kA4Height - 50/Scale.
  EXPECT_NEAR(box.Bottom, kA4Height - 50 / f.Scale, 1);
}

TEST(WriteEdit, PastingIntoAFreeTextJoinsTheLines) {
  struct Case {
    bool box;
    QString expected;
  };
  // The clipboard text mixes CRLF, LF, a trailing CR and leading spaces. A free text joins the
  // lines with spaces, while a box keeps them as newlines. Both are compared after trimming.
  for (const Case &c : {Case{false, QStringLiteral("one two three")}, Case{true, QStringLiteral("one\ntwo\nthree")}}) {
    SCOPED_TRACE(c.box);
    TEditFixture f;
    if (c.box)
      f.Session->StartNewTextBox(QRect(50, 50, 300, 120));
    else
      f.Session->StartNewText(QPoint(100, 200));
    QApplication::clipboard()->setText(QStringLiteral("  one\r\ntwo\nthree\r"));
    f.Edit()->paste();
    EXPECT_EQ(f.Edit()->toPlainText().trimmed(), c.expected);
  }
}

TEST(WriteEdit, AFreeTextGrowsOnlyToTheEdgeOfThePage) {
  TEditFixture f;
  const QRect image = f.Place().Image;
  // The editor starts 150 px from the image's right edge. Eighty W's would overflow, so its right
  // edge must stop exactly at image.right().
  f.Session->StartNewText(QPoint(image.width() - 150, 300));
  const int startWidth = f.Edit()->width();
  QTest::keyClicks(f.Edit(), QStringLiteral("abc"));
  EXPECT_EQ(f.Edit()->width(), startWidth) << "short text fits";
  QTest::keyClicks(f.Edit(), QString(80, u'W'));
  EXPECT_EQ(f.Edit()->geometry().right(), image.right());
}

TEST(WriteEdit, EditingABoxReplacesItsLinesOrDeletesIt) {
  TEditFixture f;
  f.Session->StartNewTextBox(QRect(50, 50, 300, 120));
  QTest::keyClicks(f.Edit(), QStringLiteral("Old"));
  f.Session->EndTextEdit();
  f.Session->StartNewText(QPoint(100, 600));
  QTest::keyClicks(f.Edit(), QStringLiteral("Other"));
  f.Session->EndTextEdit();
  ASSERT_EQ(f.Texts(), QStringList({"Old", "Other"}));
  const int steps = f.Edits.UndoCount();

  f.Session->EditTextBox(0);
  EXPECT_EQ(f.Edit()->toPlainText(), QStringLiteral("Old"));
  EXPECT_TRUE(f.Edit()->WordWrap());
  f.Session->EndTextEdit();
  // Closing a reopened box without a change must leave the undo count as it was.
  EXPECT_EQ(f.Edits.UndoCount(), steps) << "unchanged content is no step";

  f.Session->EditTextBox(0);
  QTest::keyClicks(f.Edit(), QStringLiteral("New"));  // replaces the selected text
  f.Session->EndTextEdit();
  // The replaced box is listed after "Other", so its items come last.
  EXPECT_EQ(f.Texts(), QStringList({"Other", "New"}));
  EXPECT_EQ(f.Edits.UndoCount(), steps + 1);

  f.Session->EditTextBox(0);
  QTest::keyClick(f.Edit(), Qt::Key_Delete);
  f.Session->EndTextEdit();
  // Deleting all text removes the block. The remaining item then reports Block 1, as a lone item
  // did in the first typing test.
  EXPECT_EQ(f.Texts(), QStringList({"Other"}));
  ASSERT_EQ(f.Edits.Blocks.size(), 1);
  EXPECT_EQ(f.Edits.Items[0].Block, 1);
}

namespace {

// Dark pixels in a rectangle of the image.
int InkIn(const QImage &image, const QRect &rect) {
  int ink = 0;
  // Pixels with a grey level under 160 count as ink. valid() skips coordinates outside the image,
  // so a rectangle may overhang the edge.
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = rect.left(); x <= rect.right(); ++x)
      if (image.valid(x, y) && qGray(image.pixel(x, y)) < 160) ++ink;
  return ink;
}

}  // namespace

TEST(PendingDraw, TheLinesOfThePageAreDrawnExceptTheBoxInTheEditor) {
  EnsureApp();
  const TEditPlace place = A4Place(96.0 / 72);
  TPageList pages;
  pages.AddPages(QStringLiteral("/doc/a.pdf"), 3);
  TPendingEdits e;
  const auto line = [](int page, double y) {
    TPdfTextItem item;
    item.PageIndex = page;
    item.X = 100;
    item.Y = y;
    item.Text = QStringLiteral("WWWW");
    item.FontSize = 20;
    return item;
  };
  // Each box spans x 95 to 200 and from 5 pt below the baseline to 20 pt above it, with page y
  // upward.
  const auto box = [](int page, float y) { return TTextBlock{page, {95, y - 5}, {200, y + 20}, 0, {}, false}; };
  // There are three blocks. Page 1 at 700 is drawn. Page 1 at 500 is the second block added, which
  // EditBlock 1 marks as open in the editor. Page 0 at 300 is on another page.
  e.AddTextBlock(pages, 1, box(1, 700), {line(1, 700)});
  e.AddTextBlock(pages, 1, box(1, 500), {line(1, 500)});
  e.AddTextBlock(pages, 0, box(0, 300), {line(0, 300)});
  e.EditBlock = 1;
  e.SelBlocks = {0};

  QImage image(place.Image.size(), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  DrawPendingText(painter, e, place);
  painter.end();
  // Above each baseline, where the glyphs stand.
  const auto glyphs = [&](double y) {
    // The glyph area is 80 px wide and 22 px high above the baseline, which is room for 20 pt
    // "WWWW" at 96/72.
    const QPoint base = place.PageToScreen(TPointF{100, float(y)}).toPoint();
    return QRect(base.x(), base.y() - 22, 80, 22);
  };
  EXPECT_GT(InkIn(image, glyphs(700)), 50);
  EXPECT_EQ(InkIn(image, glyphs(500)), 0) << "the box in the editor";
  EXPECT_EQ(InkIn(image, glyphs(300)), 0) << "another page";

  image.fill(Qt::white);
  painter.begin(&image);
  // Only the selected block 0 (at 700) gets a frame, here with the rubber band rectangle passed
  // beside it. The dotted top edge is looked for 2 px outside the frame, and the inside must stay
  // blank.
  DrawBoxFrames(painter, e, place, QRect(300, 300, 100, 50));
  painter.end();
  const QRect frame =
      QRectF(place.PageToScreen(TPointF{95, 695}), place.PageToScreen(TPointF{200, 720})).normalized().toRect();
  EXPECT_GT(InkIn(image, QRect(frame.left() - 2, frame.top() - 2, frame.width(), 1)), 20) << "dotted top edge";
  EXPECT_EQ(InkIn(image, frame.adjusted(2, 2, -2, -2)), 0);
  EXPECT_GT(InkIn(image, QRect(300, 300, 100, 1)), 20) << "the rubber band";
}

TEST(WriteEdit, AReopenedBoxKeepsItsAlignment) {
  TEditFixture f;
  f.Session->StartNewTextBox(QRect(50, 50, 300, 120));
  QTest::keyClicks(f.Edit(), QStringLiteral("Centred"));
  // The alignment is set after typing and is stored with the block. "Centred" must then start more
  // than 20 pt right of the box's left edge.
  f.Session->SetAlignment(Qt::AlignHCenter);
  f.Session->EndTextEdit();
  const double centredX = f.Edits.Items[0].X;
  EXPECT_GT(centredX, 50 / f.Scale + 20);

  f.Session->Settings.Align = Qt::AlignLeft;
  // Reopening the box overrides the left alignment set just before with the box's own centred
  // alignment. Ending without a change leaves the item's x as it was.
  f.Session->EditTextBox(0);
  EXPECT_EQ(f.Session->Settings.Align, Qt::AlignHCenter) << "the option bar shows the box's alignment";
  f.Session->EndTextEdit();
  EXPECT_DOUBLE_EQ(f.Edits.Items[0].X, centredX);
}
