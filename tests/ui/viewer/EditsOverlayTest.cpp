// The edits overlay on its own, over a bare page area that shows page 2 of
// a list as an A4 page: its keys and what it draws.

#include "uEditsOverlay.h"
#include "uPageEditor.h"
#include "uShapeEditor.h"

#include "../organizer/OrganizerTestSupport.h"
#include "EditTestSupport.h"
#include "TestSupport.h"

#include <QImage>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace korvane::test;

namespace {

// A page host that reports list index 1, shown as an unrotated A4 page at scale 1 with no open
// document. Its redraw and status calls do nothing, so the overlay is exercised on its own.
class TA4Page : public TPageViewHost {
public:
  TPageView View{595, kA4Height, 1.0, 0};
  int ShownIndex() const override { return 1; }
  int ShownSourcePage() const override { return 1; }
  TPdfDocument *ShownDocument() override { return nullptr; }
  bool ShownDocumentOpen() const override { return false; }
  const TPageView &ShownView() const override { return View; }
  QRect ShownImage() const override { return A4Place(1.0).Image; }
  void RenderAgain() override {}
  void ComposeAgain() override {}
  void ShowStatus(const QString &) override {}
};

class EditsOverlayTest : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureApp();
    Area = std::make_unique<QWidget>();
    Area->resize(700, 900);
    Area->show();
    Pages.AddPages(QStringLiteral("/doc/a.pdf"), 3);
    // The place callback gives page 1 at scale 1, the same page and scale Host reports, so screen
    // and page points map the same way for both.
    Overlay = std::make_unique<TEditsOverlay>(Host, Area.get(), Edits, Pages, [] { return A4Place(1.0); });
  }
  void TearDown() override {
    // The overlay is released before the area widget it was built on.
    Overlay.reset();
    Area.reset();
  }
  bool Key(int key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    return Overlay->Key(&event);
  }
  // Starts a new text directly through the session, without a mouse click, and commits it with
  // Return.
  void Type(QPoint at, const QString &text) {
    TTextSession *session = Overlay->Editor()->Session();
    session->StartNewText(at);
    QTest::keyClicks(session->Editor(), text);
    QTest::keyClick(session->Editor(), Qt::Key_Return);
  }
  // A white image the size of an A4 page at one pixel per point. Painting nothing onto it must
  // leave it equal to a fresh one.
  static QImage Blank() {
    QImage page(595, int(kA4Height), QImage::Format_RGB32);
    page.fill(Qt::white);
    return page;
  }

  TA4Page Host;
  std::unique_ptr<QWidget> Area;
  TPageList Pages;
  TPendingEdits Edits;
  std::unique_ptr<TEditsOverlay> Overlay;
};

TEST_F(EditsOverlayTest, DrawsThePendingTextOfTheShownPageOnly) {
  QImage untouched = Blank();
  Overlay->Paint(untouched, 1, Host.View);
  EXPECT_EQ(untouched, Blank()) << "nothing pending, nothing drawn";
  EXPECT_FALSE(Overlay->HasMarks());

  Type(QPoint(100, 100), QStringLiteral("Pending"));
  ASSERT_EQ(Edits.Items.size(), 1);
  EXPECT_TRUE(Overlay->HasMarks());
  QImage shown = Blank();
  Overlay->Paint(shown, 1, Host.View);
  EXPECT_NE(shown, Blank());
  QImage other = Blank();
  // Index 2 is another page of the list, so the pending text must not be drawn there.
  Overlay->Paint(other, 2, Host.View);
  EXPECT_EQ(other, Blank()) << "the text belongs to the shown page";
}

// The selected box takes Delete and the arrows; a picture being placed
// takes Esc before anything else.
TEST_F(EditsOverlayTest, TakesTheKeysOfTheSelectionAndOfAPictureBeingPlaced) {
  EXPECT_FALSE(Key(Qt::Key_Delete)) << "nothing selected";
  Type(QPoint(100, 100), QStringLiteral("Box"));
  ASSERT_EQ(Edits.Blocks.size(), 1);
  // The typed box is selected directly, because no arrow-mode click takes place in this test.
  Edits.SelBlocks = {0};
  const TPointF before = Edits.Blocks[0].P1;
  EXPECT_TRUE(Key(Qt::Key_Right));
  EXPECT_GT(Edits.Blocks[0].P1.X, before.X);
  // An unrelated key is not consumed, so Key returns false and the box stays.
  EXPECT_FALSE(Key(Qt::Key_A));
  EXPECT_TRUE(Key(Qt::Key_Delete));
  EXPECT_TRUE(Edits.Blocks.isEmpty());

  TShapeEditor *shapes = Overlay->BuildShapes();
  ASSERT_EQ(Overlay->Shapes(), shapes);
  // The picture file has to exist on disk before its placement begins.
  const QString picture = NewTempDir() + QStringLiteral("/p.png");
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(picture));
  shapes->BeginPlacement(picture, QRect(50, 50, 40, 30));
  ASSERT_TRUE(shapes->Placing());
  EXPECT_TRUE(Key(Qt::Key_Escape));
  EXPECT_FALSE(shapes->Placing());
}

}  // namespace
