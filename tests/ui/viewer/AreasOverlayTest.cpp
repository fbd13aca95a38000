// The areas overlay on its own: a host that shows page 2 of a list at 1
// pixel per point, 20 px from the page area's corner, and the overlay's
// press, drag, release and painting in each area mode.

#include "uAreasOverlay.h"

#include "../organizer/OrganizerTestSupport.h"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <vector>

using namespace korvane::test;

namespace {

// The page is 595 by 842 at scale 1, and its image starts 20 px into the page area, so area pixel
// x maps to page x minus 20. Composed counts redraw requests from the overlay.
class TShownPage : public TPageViewHost {
public:
  TPageView View{595, 842, 1.0, 0};
  QRect Image{20, 20, 595, 842};
  int Composed = 0;
  int ShownIndex() const override { return 1; }
  int ShownSourcePage() const override { return 1; }
  TPdfDocument *ShownDocument() override { return nullptr; }
  bool ShownDocumentOpen() const override { return false; }
  const TPageView &ShownView() const override { return View; }
  QRect ShownImage() const override { return Image; }
  void RenderAgain() override {}
  void ComposeAgain() override { ++Composed; }
  void ShowStatus(const QString &) override {}
};

class AreasOverlayTest : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureApp();
    // Three pages, so shown index 1 exists in the list.
    Pages.AddPages(QStringLiteral("/doc/a.pdf"), 3);
    // Mode is read through a lambda on every use, so changing the field switches the overlay's
    // behaviour between steps.
    Overlay.Mode = [this] { return Mode; };
    Overlay.BandColour = [] { return QColor(Qt::blue); };
  }
  // A drag from one point of the page area to another; whether the press was taken.
  bool Drag(QPoint from, QPoint to) {
    const bool taken = Overlay.Press(from);
    Overlay.Drag(to);
    Overlay.Release(to);
    return taken;
  }
  QImage BlankPage() const {
    QImage page(595, 842, QImage::Format_RGB32);
    page.fill(Qt::white);
    return page;
  }

  TShownPage Host;
  TPageList Pages;
  TPendingEdits Edits;
  TEditMode Mode = emRedact;
  // Declared last because members are built in declaration order, and the overlay takes references
  // to Host, Edits and Pages.
  TAreasOverlay Overlay{Host, Edits, Pages};
};

// The band's size decides per mode whether it becomes anything; outside the
// area modes the overlay leaves the mouse alone.
TEST_F(AreasOverlayTest, EachModeTakesItsBandFromItsSize) {
  struct Case {
    TEditMode Mode;
    int Size;
    bool Taken;
    int Areas, OcrBands, SignatureBands;
  };
  // Traced: a redact drag of exactly kMaxIgnoredRedactDrag is taken but dropped, one pixel more
  // makes an area; a signature drag needs at least kMinSignatureDrag; arrow and markup do not take
  // the press.
  const std::vector<Case> cases = {
      {emArrow, 50, false, 0, 0, 0},     {emMarkup, 50, false, 0, 0, 0},
      {emRedact, TAreasOverlay::kMaxIgnoredRedactDrag, true, 0, 0, 0},
      {emRedact, TAreasOverlay::kMaxIgnoredRedactDrag + 1, true, 1, 0, 0},
      {emOcr, 40, true, 0, 1, 0},
      {emCertSign, TAreasOverlay::kMinSignatureDrag - 1, true, 0, 0, 0},
      {emCertSign, TAreasOverlay::kMinSignatureDrag, true, 0, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.Mode << ", " << c.Size << " px");
    // Edits are reset so each case counts only its own areas and undo steps.
    Edits.Reset();
    Mode = c.Mode;
    QSignalSpy ocr(&Overlay, &TAreasOverlay::OcrBand), sign(&Overlay, &TAreasOverlay::SignatureBand);
    EXPECT_EQ(Drag(QPoint(120, 120), QPoint(120 + c.Size, 120 + c.Size)), c.Taken);
    EXPECT_EQ(Edits.Redacts.size(), c.Areas);
    // Each redaction area is also one undo step.
    EXPECT_EQ(Edits.UndoCount(), c.Areas);
    EXPECT_EQ(ocr.size(), c.OcrBands);
    EXPECT_EQ(sign.size(), c.SignatureBands);
    EXPECT_TRUE(Overlay.Band().isNull()) << "the band goes with the release";
  }
}

TEST_F(AreasOverlayTest, BandsAreGivenInThePageSpaceOrInAreaPixels) {
  // Area x 120..320 minus 20 gives page x 100..300; y 120..220 gives 100..200 from the top, and
  // with y upward in PDF that is 842 minus 200 = 642 up to 742. Top and Bottom order is not fixed,
  // so min and max are compared.
  Drag(QPoint(120, 220), QPoint(320, 120));  // dragged up and to the right
  ASSERT_EQ(Edits.Redacts.size(), 1);
  const TPdfRedactItem area = Edits.Redacts[0];
  EXPECT_EQ(area.PageIndex, 1);
  EXPECT_FALSE(area.White);
  EXPECT_NEAR(area.Rect.Left, 100, 1);
  EXPECT_NEAR(area.Rect.Right, 300, 1);
  EXPECT_NEAR(std::min(area.Rect.Top, area.Rect.Bottom), 842 - 200, 1);
  EXPECT_NEAR(std::max(area.Rect.Top, area.Rect.Bottom), 842 - 100, 1);

  Mode = emCertSign;
  QSignalSpy sign(&Overlay, &TAreasOverlay::SignatureBand);
  // Area x 70..170 gives a signature place at page x 50..150.
  Drag(QPoint(70, 70), QPoint(170, 120));
  ASSERT_EQ(sign.size(), 1);
  const TRectF place = sign[0][0].value<TRectF>();
  EXPECT_NEAR(place.Left, 50, 1);
  EXPECT_NEAR(place.Right, 150, 1);

  Mode = emOcr;
  QSignalSpy ocr(&Overlay, &TAreasOverlay::OcrBand);
  // The OCR band is reported in area pixels and normalised, so a drag up and to the left still
  // gives top-left (70,70).
  Drag(QPoint(170, 120), QPoint(70, 70));
  ASSERT_EQ(ocr.size(), 1);
  EXPECT_EQ(ocr[0][0].toRect(), QRect(QPoint(70, 70), QPoint(170, 120)));
}

TEST_F(AreasOverlayTest, APressOnAnAreaSelectsItAndTheColourGoesToNewOnes) {
  Drag(QPoint(120, 120), QPoint(220, 220));
  // The white setting applies only to areas made afterwards; the first area stays black.
  Overlay.SetRedactWhite(true);
  Drag(QPoint(320, 320), QPoint(420, 420));
  ASSERT_EQ(Edits.Redacts.size(), 2);
  EXPECT_TRUE(Edits.Redacts[1].White);
  // (170,170) lies inside the first area, area pixels 120..220; (270,270) is between the two
  // areas, so -1.
  EXPECT_EQ(Overlay.HitRedaction(QPoint(170, 170)), 0);
  EXPECT_EQ(Overlay.HitRedaction(QPoint(270, 270)), -1);

  QSignalSpy changed(&Overlay, &TAreasOverlay::Changed);
  // A press on an existing area selects it: the press is taken, no band starts, the later drag is
  // refused, Changed fires once and no area is added.
  EXPECT_TRUE(Overlay.Press(QPoint(170, 170)));
  EXPECT_EQ(Edits.SelRedact, 0);
  EXPECT_TRUE(Overlay.Band().isNull()) << "a selecting press starts no band";
  EXPECT_FALSE(Overlay.Drag(QPoint(200, 200)));
  EXPECT_EQ(changed.size(), 1);
  EXPECT_EQ(Edits.Redacts.size(), 2);
}

// Black areas and the band over the page, white ones under the rest; only
// on the shown page.
TEST_F(AreasOverlayTest, PaintsBlackAreasAndTheBandOverAndWhiteAreasUnder) {
  Drag(QPoint(120, 120), QPoint(220, 220));
  Overlay.SetRedactWhite(true);
  Drag(QPoint(320, 320), QPoint(420, 420));

  QImage page = BlankPage();
  page.fill(Qt::gray);
  // Area pixels 120..220 land on image pixels 100..200, so (150,150) is in the black area;
  // (350,350) lies in the white area, which Paint leaves alone and PaintUnder fills.
  Overlay.Paint(page, 1, Host.View);
  EXPECT_EQ(page.pixelColor(150, 150), QColor(Qt::black));
  EXPECT_EQ(page.pixelColor(350, 350), QColor(Qt::gray)) << "white areas are not painted over";
  Overlay.PaintUnder(page, 1, Host.View);
  EXPECT_EQ(page.pixelColor(350, 350), QColor(Qt::white));

  QImage other = BlankPage();
  // Page index 2 is not the shown page, so nothing is drawn on it.
  Overlay.Paint(other, 2, Host.View);
  EXPECT_EQ(other, BlankPage()) << "the areas belong to the shown page";

  Mode = emOcr;
  // A band still being dragged (no release) from (420,520) to (520,620) lies at image x 400..500,
  // so pixel (400,550) is on its left edge; the drag also asks the host to redraw.
  Overlay.Press(QPoint(420, 520));
  Overlay.Drag(QPoint(520, 620));
  EXPECT_GT(Host.Composed, 0);
  QImage banded = BlankPage();
  Overlay.Paint(banded, 1, Host.View);
  EXPECT_EQ(banded.pixelColor(400, 550), QColor(Qt::blue)) << "the band's left edge in the band colour";
}

}  // namespace
