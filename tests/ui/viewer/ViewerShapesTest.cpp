// Shapes, markup, images and stamps in the real viewer over real files:
// every shape kind drawn with the mouse at two zoom levels lands where it
// was drawn in the saved file, markup lies over the selected word, a stamp
// placed on a turned page stands upright in the saved file, undo takes back
// one step at a time, bad pictures are refused with a message, and the
// stamp gallery lists its built-ins and the user's pictures.

#include "ViewerWindowFixture.h"
#include "uViewerFrame.h"
#include "uPageScroller.h"
#include "uSelectionCommands.h"

#include "uDrawOptions.h"
#include "uEditModesPart.h"
#include "uFormat.h"
#include "uLang.h"
#include "uSelectionBar.h"
#include "uShapeEditor.h"
#include "uStampGallery.h"

#include <QDir>
#include <QImageWriter>
#include <QFileInfo>
#include <QPainter>

using namespace korvane::test;

namespace {

// One page turned by /Rotate 90 (seen as landscape).
QByteArray TurnedPdf() {
  // The MediaBox is portrait, 595 by 842 points, and /Rotate 90 makes the viewer show it as 842
  // wide. The stamp test later checks that width through the saved page size.
  return BuildClassicPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Rotate 90 >>",
  });
}

// The colour tests are loose so that anti-aliased or JPEG pixels still count. Pure red 255,0,0
// passes Reddish. A yellow highlight fails it because its green is above 110.
bool Reddish(QRgb c) { return qRed(c) > 180 && qGreen(c) < 110 && qBlue(c) < 110; }
bool Bluish(QRgb c) { return qBlue(c) > 180 && qRed(c) < 110 && qGreen(c) < 110; }

// Whether some pixel within radius of p passes test.
template <class Test>
bool Near(const QImage &image, QPoint p, int radius, Test test) {
  // Scans the square of side 2*radius+1 around p, not a circle, so radius 0 tests p alone. Points
  // outside the image are skipped, so a probe near an edge just has fewer candidates and never
  // reads out of range.
  for (int dy = -radius; dy <= radius; ++dy)
    for (int dx = -radius; dx <= radius; ++dx) {
      const QPoint q = p + QPoint(dx, dy);
      if (image.rect().contains(q) && test(image.pixel(q))) return true;
    }
  return false;
}

class ViewerShapesTest : public TViewerWindowTest {
protected:
  // The config home is pointed at a fresh temporary folder before the base SetUp creates the
  // viewer, so the window and the stamp gallery already see it when they are built.
  void SetUp() override {
    Config = NewTempDir();
    qputenv("XDG_CONFIG_HOME", Config.toUtf8());
    TViewerWindowTest::SetUp();
  }
  // The base teardown runs first, while the variable still names the temporary folder. Only then
  // is the variable removed.
  void TearDown() override {
    TViewerWindowTest::TearDown();
    qunsetenv("XDG_CONFIG_HOME");
  }
  // Points are in page-image coordinates. Adding ImagePos turns them into PageArea widget
  // coordinates, so a figure lands on the same page spot whatever the scroll offset.
  void Press(QPoint imagePoint) {
    QTest::mousePress(Viewer->PageView()->PageArea(), Qt::LeftButton, {}, Viewer->PageView()->ImagePos() + imagePoint);
  }
  void Move(QPoint imagePoint) { QTest::mouseMove(Viewer->PageView()->PageArea(), Viewer->PageView()->ImagePos() + imagePoint); }
  void Release(QPoint imagePoint) {
    QTest::mouseRelease(Viewer->PageView()->PageArea(), Qt::LeftButton, {}, Viewer->PageView()->ImagePos() + imagePoint);
  }
  // The path needs at least one point. A one-point path presses and releases on the same spot,
  // which is a click. Inner points are sent as moves while the button is held.
  void Drag(const QList<QPoint> &path) {
    Press(path.first());
    for (qsizetype i = 1; i < path.size(); ++i) Move(path[i]);
    Release(path.last());
  }
  void Key(int key, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(Viewer->PageView()->PageArea(), Qt::Key(key), mods); }
  // Target is remembered for RenderSaved. The assertion prints the collected Messages, so a
  // refused save shows why it failed.
  void SaveAs(const QString &name) {
    Target = Folder + u'/' + name;
    Viewer->Frame()->RefreshMenu();
    Viewer->Frame()->MenuItem(msg::kSaveAs)->trigger();
    ASSERT_TRUE(QFileInfo::exists(Target)) << Messages.join(u'\n').toStdString();
  }
  // The saved page rendered at 2 pixels per point, as the reader sees it.
  QImage RenderSaved(TSizeF *shown = nullptr) {
    // Renders page 0 only, at 2 pixels per point. A page point (x, y) becomes pixel (2x, 2*(height
    // - y)) because PDF y grows upward. For example, y = 800 on an 842-high page lands on pixel
    // row 84.
    TPdfDocument doc(Target, QString());
    const TSizeF size = doc.PageSize(0);
    if (shown) *shown = size;
    QImage image;
    doc.RenderPage(0, image, int(size.Width * 2), int(size.Height * 2), 0);
    return image;
  }
  // A picture file: red over its upper half, blue below.
  QString TwoColourPicture(const QString &name, QSize size) {
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    // Red fills rows 0 to height/2 - 1, and blue fills the rest. With a height of 100, that is
    // rows 0 to 49 red and 50 to 99 blue.
    QPainter(&picture).fillRect(0, 0, size.width(), size.height() / 2, Qt::red);
    const QString path = Folder + u'/' + name;
    EXPECT_TRUE(picture.save(path));
    return path;
  }
  TShapeEditor *Shapes() const { return Viewer->EditModes()->ShapeEditor(); }

  QString Config;
};

TEST_F(ViewerShapesTest, EveryShapeKindDrawnAtTwoZoomsIsSavedWhereItWasDrawn) {
  // Only the first and last points of each path matter for the two-point kinds, since they are the
  // corners. For the rectangle 60,120 to 160,200, OnStroke 60,160 is midway down its left edge.
  // For the ellipse boxed by 200,120 to 300,200, OnStroke 200,160 is its leftmost point.
  const struct {
    TPdfShapeKind Kind;
    QList<QPoint> Path;
    QPoint OnStroke;  // a point of the drawn outline
  } figures[] = {
      {skRect, {{60, 120}, {110, 160}, {160, 200}}, {60, 160}},
      {skEllipse, {{200, 120}, {250, 170}, {300, 200}}, {200, 160}},
      {skLine, {{60, 240}, {110, 270}, {160, 300}}, {110, 270}},
      {skArrow, {{200, 240}, {250, 270}, {300, 300}}, {250, 270}},
      {skPencil, {{340, 120}, {360, 140}, {380, 160}, {420, 120}, {460, 160}}, {380, 160}},
  };
  // Each round opens its own blank file at a new zoom, so the stored page coordinates are checked
  // at two screen scales.
  for (int zoom : {100, 150}) {
    SCOPED_TRACE(zoom);
    Viewer->OpenDocument(WritePdf(Folder, QStringLiteral("blank-%1.pdf").arg(zoom), 1));
    Viewer->PageView()->Scroller()->SetZoom(zoom);
    // Lets the zoom change lay the page out again before any screen point is converted to a page
    // point.
    QApplication::processEvents();
    PressMode(mdDraw);
    ASSERT_EQ(Viewer->EditModes()->PageEditor()->Modes.Mode(), emDraw);
    ASSERT_TRUE(Viewer->EditModes()->DrawOptions()->isVisible());
    EXPECT_EQ(Viewer->EditModes()->HintText(), MsgText(msg::kSelectShapeDragAcross));
    QList<TPointF> expected;
    for (const auto &f : figures) {
      Viewer->EditModes()->DrawOptions()->ChooseKind(f.Kind);
      Drag(f.Path);
      // The expected page point is taken at the current zoom, so it is the point the user actually
      // touched at that scale.
      expected.append(ScreenToPage(Viewer->PageView()->View(), f.OnStroke.x(), f.OnStroke.y()));
      // Expects the stroke to be drawn reddish in the on-screen composed page even before saving.
      EXPECT_TRUE(Near(Viewer->PageView()->ComposedImage(), f.OnStroke, 2, Reddish)) << "shown before saving: " << f.Kind;
    }
    // A drag of only 3 by 2 pixels makes no shape, so the list still holds exactly the five
    // figures.
    Drag({{500, 300}, {503, 302}});  // a click, not a figure
    const QList<TPdfShapeItem> shapes = Viewer->EditModes()->Edits().Shapes;
    ASSERT_EQ(shapes.size(), 5);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(shapes[i].Kind, figures[i].Kind);
      // Rectangle, ellipse, line and arrow keep only their two corners although each path had
      // three points. The pencil keeps all five.
      EXPECT_EQ(shapes[i].Points.size(), figures[i].Kind == skPencil ? 5 : 2);
      const TPointF first = ScreenToPage(Viewer->PageView()->View(), figures[i].Path[0].x(), figures[i].Path[0].y());
      EXPECT_NEAR(shapes[i].Points[0].X, first.X, 0.01);
      EXPECT_NEAR(shapes[i].Points[0].Y, first.Y, 0.01);
      EXPECT_DOUBLE_EQ(shapes[i].LineWidth, 2);
    }
    SaveAs(QStringLiteral("drawn-%1.pdf").arg(zoom));
    const QImage saved = RenderSaved();
    for (int i = 0; i < 5; ++i) {
      // Converts a page point into a pixel of the 2x render, flipping y against the 842-point page
      // height. For example, page point (30, 782) becomes pixel (60, 120).
      const QPoint at(int(std::lround(expected[i].X * 2)), int(std::lround((842 - expected[i].Y) * 2)));
      EXPECT_TRUE(Near(saved, at, 3, Reddish)) << "kind " << figures[i].Kind << " at " << at.x() << "," << at.y();
    }
    // Probes 20 points to the right of the left edge, at the same height, which is still inside
    // the rectangle. Red there would mean the shape had been filled.
    EXPECT_FALSE(Near(saved, QPoint(int(expected[0].X * 2) + 40, int((842 - expected[0].Y) * 2)), 3, Reddish))
        << "no fill inside the rectangle";
    // Returns to arrow mode, so the next round opens its file with no drawing mode active.
    PressMode(mdArrow);
  }
}

TEST_F(ViewerShapesTest, MarkupLiesOverTheSelectedWordAndUndoTakesBackOneStep) {
  // Reads the word boxes from the same file the viewer shows, and expects exactly one match.
  TPdfDocument doc(Source, QString());
  const QList<TRectF> word = doc.FindText(0, QStringLiteral("Page 1"));
  ASSERT_EQ(word.size(), 1);
  const TRectF w = word[0];
  // h is the word box height. The highlight is expected to reach 12% of h past the top and the
  // bottom of the box. For example, h = 10 widens each side by 1.2 points.
  const float h = w.Bottom - w.Top;

  Viewer->Selection()->SelectAllText();
  ASSERT_TRUE(Viewer->Selection()->HasTextSelection());
  TTile *highlight = Viewer->Selection()->Bar()->Tile(saHighlight);
  ASSERT_TRUE(Viewer->Selection()->Bar()->Available(saHighlight));
  // Clicking at 5,5 inside the tile's panel acts as a user's click on the highlight action.
  QTest::mouseClick(highlight->Panel(), Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_EQ(Viewer->EditModes()->Edits().Shapes.size(), 1);
  EXPECT_FALSE(Viewer->Selection()->HasTextSelection()) << "the selection is used up";
  const TPdfShapeItem mark = Viewer->EditModes()->Edits().Shapes[0];
  EXPECT_TRUE(mark.Highlight);
  EXPECT_NEAR(mark.Points[0].X, w.Left, 1.0);
  EXPECT_NEAR(mark.Points[1].X, w.Right, 1.0);
  EXPECT_NEAR(mark.Points[0].Y, w.Top - 0.12 * h, 1.0);
  EXPECT_NEAR(mark.Points[1].Y, w.Bottom + 0.12 * h, 1.0);

  // The markup bar: its tiles need selected text.
  Viewer->Selection()->SelectAllText();
  // The text is selected again first, because the highlight used up the earlier selection and the
  // underline tile is enabled only while text is selected.
  PressMode(mdMarkup);
  ASSERT_EQ(Viewer->EditModes()->PageEditor()->Modes.Mode(), emMarkup);
  ASSERT_TRUE(Viewer->EditModes()->DrawOptions()->isVisible());
  EXPECT_TRUE(Viewer->EditModes()->DrawOptions()->MarkupTile(mkUnderline)->Enabled());
  QTest::mouseClick(Viewer->EditModes()->DrawOptions()->MarkupTile(mkUnderline)->Panel(), Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_EQ(Viewer->EditModes()->Edits().Shapes.size(), 2);
  EXPECT_FALSE(Viewer->EditModes()->DrawOptions()->MarkupTile(mkUnderline)->Enabled()) << "the selection is used up";
  EXPECT_EQ(Viewer->EditModes()->HintText(), MsgText(msg::kFirstSelectTextOn));
  const TPdfShapeItem line = Viewer->EditModes()->Edits().Shapes[1];
  EXPECT_EQ(line.Kind, skLine);
  // The underline is drawn as a line at the word's Top value, ending at its right edge.
  EXPECT_NEAR(line.Points[0].Y, w.Top, 1.0);
  EXPECT_NEAR(line.Points[1].X, w.Right, 1.0);

  // Ctrl+Z is sent to the page area. Only the underline goes, and the highlight stays as the first
  // and only shape.
  Key(Qt::Key_Z, Qt::ControlModifier);
  ASSERT_EQ(Viewer->EditModes()->Edits().Shapes.size(), 1) << "undo removes the last markup only";
  EXPECT_TRUE(Viewer->EditModes()->Edits().Shapes[0].Highlight);

  SaveAs(QStringLiteral("marked.pdf"));
  const QImage saved = RenderSaved();
  // Above the letters, within the highlight, the paper turned yellow.
  const QPoint inside(int((w.Left + w.Right)), int((842 - (w.Bottom + 0.08 * h)) * 2));
  EXPECT_TRUE(Near(saved, inside, 2, [](QRgb c) { return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) < 90; }));
  // Probes 30 points right of the word, at its middle height. The underline there was undone, so
  // the pixel must be pure white once the alpha byte is masked off.
  const QPoint outside(int((w.Right + 30) * 2), int((842 - (w.Top + w.Bottom) / 2) * 2));
  EXPECT_EQ(saved.pixel(outside) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(ViewerShapesTest, StampDraggedOntoATurnedPageStandsUprightInTheSavedFile) {
  // The picture has a 2:1 ratio, 200 by 100.
  const QString picture = TwoColourPicture(QStringLiteral("stamp.png"), QSize(200, 100));
  OpenNew(QStringLiteral("turned.pdf"), TurnedPdf());
  ASSERT_GT(Viewer->PageView()->View().PageW, Viewer->PageView()->View().PageH) << "shown as landscape";
  // Stamp mode takes the picture from this hook instead of showing the gallery.
  Viewer->EditModes()->PageEditor()->Modes.AskGalleryStamp = [picture] { return picture; };
  PressMode(mdStamp);
  ASSERT_EQ(Viewer->EditModes()->PageEditor()->Modes.Mode(), emStamp);
  EXPECT_EQ(Viewer->EditModes()->HintText(), MsgText(msg::kDragToPlaceStamp));
  // Marks a band of 200 by 200. The 2:1 picture fitted into it is 200 wide and 100 high, centred
  // vertically: top = 100 + (200 - 100)/2 = 150.
  Drag({{100, 100}, {200, 200}, {300, 300}});
  ASSERT_TRUE(Shapes()->Placing());
  EXPECT_EQ(Shapes()->PlacementRect(), QRect(100, 150, 200, 100)) << "fitted into the band, centred";
  EXPECT_EQ(Viewer->EditModes()->HintText(), MsgText(msg::kMoveImageWithMouse));
  // While placing, a drag from 200,200 to 250,230 moves the rectangle by 50,30, from 100,150 to
  // 150,180.
  Drag({{200, 200}, {230, 215}, {250, 230}});  // moved by the mouse
  EXPECT_EQ(Shapes()->PlacementRect(), QRect(150, 180, 200, 100));
  // Point 250,230 lies inside the moved rectangle (150 to 350 across, 180 to 280 down), so the
  // menu is prepared over the stamp.
  Viewer->PageMenu()->Prepare(Viewer->PageView()->ImagePos() + QPoint(250, 230));
  ASSERT_NE(PageMenuItem(msg::kRemoveStamp), nullptr);
  EXPECT_TRUE(PageMenuItem(msg::kRemoveStamp)->isVisible());
  EXPECT_FALSE(PageMenuItem(msg::kDuplicate)->isVisible()) << "no duplicate while placing";
  // Return confirms the placement.
  Key(Qt::Key_Return);
  ASSERT_FALSE(Shapes()->Placing());
  ASSERT_EQ(Viewer->EditModes()->Edits().Stamps.size(), 1);
  EXPECT_EQ(Viewer->EditModes()->PageEditor()->Modes.Mode(), emArrow) << "placing ends the stamp mode";
  Viewer->PageMenu()->Prepare(Viewer->PageView()->ImagePos() + QPoint(250, 230));
  EXPECT_FALSE(PageMenuItem(msg::kRemoveStamp)->isVisible());
  EXPECT_TRUE(PageMenuItem(msg::kDuplicate)->isVisible()) << "the placed stamp can be duplicated";
  const TRectF r = Viewer->EditModes()->Edits().Stamps[0].Rect;
  // Pixel 250,200 lies in the upper half of the placed rectangle (rows 180 to 229), which is the
  // red half.
  EXPECT_TRUE(Near(Viewer->PageView()->ComposedImage(), QPoint(250, 200), 0, Reddish));

  SaveAs(QStringLiteral("stamped.pdf"));
  TSizeF shown;
  const QImage saved = RenderSaved(&shown);
  // The saved page reports the turned width of 842, so the at mapping below uses the page size as
  // it is shown.
  ASSERT_FLOAT_EQ(shown.Width, 842);
  const auto at = [&](double x, double y) { return QPoint(int(x * 2), int((shown.Height - y) * 2)); };
  // In the at mapping, a larger y sits higher on the rendered page. So the point a quarter in from
  // r.Bottom must be red, and the point a quarter in from r.Top must be blue.
  const double cx = (r.Left + r.Right) / 2, quarter = (r.Bottom - r.Top) / 4;
  EXPECT_TRUE(Reddish(saved.pixel(at(cx, r.Bottom - quarter)))) << "red on top as the reader sees it";
  EXPECT_TRUE(Bluish(saved.pixel(at(cx, r.Top + quarter))));
  // A red pixel 5 points inside the left edge shows the stamp kept its placed width.
  EXPECT_TRUE(Reddish(saved.pixel(at(r.Left + 5, r.Bottom - quarter)))) << "as wide as placed";
}

TEST_F(ViewerShapesTest, UndoRemovesTheLastItemAndEscPutsAMovedImageBack) {
  const QString picture = TwoColourPicture(QStringLiteral("photo.png"), QSize(100, 100));
  // Image mode takes the picture from this hook instead of asking for a file.
  Shapes()->AskImageFile = [picture] { return picture; };
  PressMode(mdDraw);
  // Draw mode starts with the rectangle kind, as the last assertion confirms.
  Drag({{100, 300}, {150, 350}, {200, 400}});
  Viewer->EditModes()->DrawOptions()->ChooseKind(skLine);
  Drag({{100, 450}, {200, 500}});
  PressMode(mdAddImage);
  EXPECT_EQ(Viewer->EditModes()->HintText(), MsgText(msg::kDragWithMouseToMarkWhereWantTo));
  // Marks a 100 by 100 band. Enter confirms it the same way Return does.
  Drag({{300, 300}, {400, 400}});
  Key(Qt::Key_Enter);
  ASSERT_EQ(Viewer->EditModes()->Edits().Shapes.size(), 2);
  ASSERT_EQ(Viewer->EditModes()->Edits().Stamps.size(), 1);

  // Picked up again in arrow mode, moved, then Esc: it stays where it was.
  const TRectF placed = Viewer->EditModes()->Edits().Stamps[0].Rect;
  // The drag starts at 350,350, inside the placed image. In arrow mode this picks the image up
  // again, so placing starts anew.
  Drag({{350, 350}, {380, 380}, {420, 420}});
  ASSERT_TRUE(Shapes()->Placing());
  // Escape cancels the move, so the stored rectangle keeps its old Left.
  Key(Qt::Key_Escape);
  EXPECT_FALSE(Shapes()->Placing());
  EXPECT_FLOAT_EQ(Viewer->EditModes()->Edits().Stamps[0].Rect.Left, placed.Left);

  // Undo runs newest first: the stamp goes first, then the line, leaving the rectangle.
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(Viewer->EditModes()->Edits().Stamps.isEmpty());
  EXPECT_EQ(Viewer->EditModes()->Edits().Shapes.size(), 2);
  Key(Qt::Key_Z, Qt::ControlModifier);
  ASSERT_EQ(Viewer->EditModes()->Edits().Shapes.size(), 1);
  EXPECT_EQ(Viewer->EditModes()->Edits().Shapes[0].Kind, skRect);
}

TEST_F(ViewerShapesTest, APhotoTurnedByItsCameraIsShownAndSavedUpright) {
  // Stored 200 x 100, red over blue; the camera says: turn it a quarter
  // clockwise, so it stands 100 x 200 with red on the right.
  QImage stored(200, 100, QImage::Format_RGB32);
  stored.fill(Qt::blue);
  QPainter(&stored).fillRect(0, 0, 200, 50, Qt::red);
  const QString photo = Folder + QStringLiteral("/photo.jpg");
  // With a quarter-turn transformation, the writer stores the pixels as they are plus an
  // orientation mark. A reader that applies the mark sees 100 by 200.
  QImageWriter writer(photo, "jpeg");
  writer.setTransformation(QImageIOHandler::TransformationRotate90);
  writer.setQuality(95);
  ASSERT_TRUE(writer.write(stored));
  Shapes()->AskImageFile = [photo] { return photo; };
  PressMode(mdAddImage);
  // The band is 200 by 200. The upright 1:2 picture fits as 100 wide and 200 high, centred
  // horizontally: left = 100 + (200 - 100)/2 = 150.
  Drag({{100, 100}, {300, 300}});
  ASSERT_TRUE(Shapes()->Placing());
  EXPECT_EQ(Shapes()->PlacementRect(), QRect(150, 100, 100, 200)) << "upright: tall";
  const QImage shown = Viewer->PageView()->ComposedImage();
  // x = 225 lies in the right half (200 to 249), and x = 175 lies in the left half (150 to 199).
  EXPECT_TRUE(Reddish(shown.pixel(225, 200)));
  EXPECT_TRUE(Bluish(shown.pixel(175, 200)));
  Key(Qt::Key_Return);
  ASSERT_EQ(Viewer->EditModes()->Edits().Stamps.size(), 1);

  SaveAs(QStringLiteral("photo.pdf"));
  const QImage saved = RenderSaved();
  const TRectF r = Viewer->EditModes()->Edits().Stamps[0].Rect;
  // The probes sit at mid height, a quarter in from each side, because the upright photo changes
  // colour from left to right.
  const double cy = (r.Top + r.Bottom) / 2, quarter = (r.Right - r.Left) / 4;
  const auto at = [](double x, double y) { return QPoint(int(x * 2), int((842 - y) * 2)); };
  EXPECT_TRUE(Reddish(saved.pixel(at(r.Right - quarter, cy)))) << "the file shows it as the preview did";
  EXPECT_TRUE(Bluish(saved.pixel(at(r.Left + quarter, cy))));
}

TEST_F(ViewerShapesTest, ASelectedShapeTakesANewBorderColourButKeepsItsWidth) {
  PressMode(mdDraw);
  // Makes the default rectangle spanning 100 to 200 across and 300 to 400 down.
  Drag({{100, 300}, {200, 400}});
  ASSERT_EQ(Viewer->EditModes()->Edits().Shapes.size(), 1);
  // Point 100,350 lies on the left edge, halfway down.
  Press({100, 350});  // on its left edge: selected, not a new figure
  Release({100, 350});
  ASSERT_EQ(Viewer->EditModes()->Edits().SelShape, 0);
  ASSERT_EQ(Viewer->EditModes()->Edits().Shapes.size(), 1);
  // PickStroke takes its colour from this hook instead of a dialog.
  Viewer->EditModes()->DrawOptions()->AskColor = [](const QColor &) { return QColor(0, 0, 255); };
  Viewer->EditModes()->DrawOptions()->PickStroke();
  EXPECT_EQ(Viewer->EditModes()->Edits().Shapes[0].StrokeColor, 0xFF0000u) << "blue as 0x00BBGGRR";
  // Changing the width after selecting leaves the selected shape at 2.
  Viewer->EditModes()->DrawOptions()->ChooseWidth(4);
  EXPECT_DOUBLE_EQ(Viewer->EditModes()->Edits().Shapes[0].LineWidth, 2);
  // Asking for a fill here leaves the shape's fill at kNoColor.
  Viewer->EditModes()->DrawOptions()->PickFill(true);
  EXPECT_EQ(Viewer->EditModes()->Edits().Shapes[0].FillColor, kNoColor);
  // Two undo steps bring the stroke back to red, 0x0000FF in this byte order.
  Key(Qt::Key_Z, Qt::ControlModifier);
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Viewer->EditModes()->Edits().Shapes[0].StrokeColor, 0x0000FFu) << "each colour change is one undo step";
  // Dragging it moves every point by the same page distance.
  const TPointF before = Viewer->EditModes()->Edits().Shapes[0].Points[0];
  // The drag starts on the edge and ends 50,20 screen pixels away. Screen-down appears as a
  // smaller page Y, and the shape is moved rather than copied.
  Drag({{100, 350}, {130, 360}, {150, 370}});
  const TPointF after = Viewer->EditModes()->Edits().Shapes[0].Points[0];
  EXPECT_GT(after.X, before.X);
  EXPECT_LT(after.Y, before.Y);
  EXPECT_EQ(Viewer->EditModes()->Edits().Shapes.size(), 1);
}

TEST_F(ViewerShapesTest, PicturesThatCannotBePlacedGiveAMessageAndPlaceNothing) {
  const QString broken = Folder + QStringLiteral("/broken.png");
  // The file has a picture extension but holds plain text.
  WriteAll(broken, "no picture here");
  QString file = broken;
  // The hook captures file by reference, so it returns whatever file holds at the moment it is
  // called.
  Shapes()->AskImageFile = [&file] { return file; };
  PressMode(mdAddImage);
  Drag({{100, 100}, {200, 200}});
  EXPECT_FALSE(Shapes()->Placing());
  // Exactly one message is shown, and it names only the file name, not the full path.
  EXPECT_EQ(Messages, QStringList{Format(MsgText(msg::kImageUnreadable), {QStringLiteral("broken.png")})});
  // A 10 by 10 band is too small to place anything, so the hook is not asked and no second message
  // appears.
  Drag({{100, 100}, {110, 110}});  // too small a band: nothing, not even a question
  EXPECT_EQ(Messages.size(), 1);
  EXPECT_TRUE(Viewer->EditModes()->Edits().Stamps.isEmpty());
}

TEST_F(ViewerShapesTest, GalleryListsBuiltinsAndReadablePicturesOfTheStampsFolder) {
  // The stamps folder lies under the config folder that SetUp pointed XDG_CONFIG_HOME at.
  const QString stamps = StampsFolder();
  ASSERT_TRUE(stamps.startsWith(Config));
  {
    TGalleryForm fresh(nullptr);
    EXPECT_EQ(fresh.Items().size(), kBuiltinStampCount) << "no stamps folder yet";
  }
  ASSERT_TRUE(QDir().mkpath(stamps));
  QImage mine(300, 100, QImage::Format_RGB32);
  mine.fill(Qt::green);
  // The upper-case extension is still accepted. The broken picture is skipped, and so is the PNG
  // saved under a .txt name, which leaves exactly one user item.
  ASSERT_TRUE(mine.save(stamps + QStringLiteral("/mine.PNG"), "PNG"));
  WriteAll(stamps + QStringLiteral("/broken.png"), "garbage");
  ASSERT_TRUE(mine.save(stamps + QStringLiteral("/other.gif.txt"), "PNG"));

  TGalleryForm form(nullptr);
  const QList<TStampItem> items = form.Items();
  ASSERT_EQ(items.size(), kBuiltinStampCount + 1);
  for (int i = 0; i < kBuiltinStampCount; ++i) {
    EXPECT_EQ(items[i].Builtin, i);
    EXPECT_EQ(items[i].Caption.isEmpty(), i < 6) << "only the check mark and the cross have captions";
  }
  // The user's item is captioned with its base name, without the extension.
  EXPECT_EQ(items.last().Caption, QStringLiteral("mine"));
  EXPECT_EQ(form.ScrollRange(), 3 * 124 + 12);

  // Choose(0) selects the first built-in, whose Result is a file that can be loaded as a picture.
  ASSERT_TRUE(form.Choose(0));
  EXPECT_EQ(QFileInfo(form.Result()).fileName(), QStringLiteral("razitko-zaplaceno.png"));
  const QImage paid(form.Result());
  EXPECT_EQ(paid.size(), QSize(1200, 375));
  // Searches a 601 by 601 square around the picture's centre for a green pixel.
  EXPECT_TRUE(Near(paid, QPoint(600, 187), 300, [](QRgb c) { return qGreen(c) > 120 && qRed(c) < 80; }))
      << "drawn in the stamp's green";
  TGalleryForm again(nullptr);
  // The index just past the built-ins is the first user picture, and its Result is an absolute
  // path.
  ASSERT_TRUE(again.Choose(kBuiltinStampCount));
  EXPECT_EQ(again.Result(), QFileInfo(stamps + QStringLiteral("/mine.PNG")).absoluteFilePath());
}

}  // namespace
