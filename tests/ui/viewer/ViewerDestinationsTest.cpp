// Links and outline entries that lead to a place on their page, in the real
// window over a generated document: the view scrolls to the place (and takes
// the zoom the destination asks for) instead of opening the page at its top.

#include "ViewerWindowFixture.h"
#include "uSidePanel.h"

#include "uPageGeometry.h"
#include "uPageLayout.h"
#include "uTiles.h"

#include <QScrollBar>
#include <QTreeWidget>

using namespace korvane::test;

namespace {

// Tall pages (400 x 1000 points) fitted to the width: a place in the lower
// part of a page can come to the top of the page area.
constexpr double kH = 1000;

// Four pages; page 1 holds the links (each 100 x 20 points at x 100, from
// y 900 down in steps of 50), the outline the entries.
QByteArray DestinationsPdf() {
  const QList<QByteArray> dests{
      "[4 0 R /XYZ 0 300 0]",           // page 2, its lower part
      "[5 0 R /FitH 400]",              // page 3
      "[3 0 R /XYZ null 350 null]",     // further down the same page
      "[4 0 R /XYZ 100 900 2]",         // page 2 at 200 %
      "[5 0 R /Fit]",                   // page 3, whole
  };
  QByteArray annots;
  for (int i = 0; i < dests.size(); ++i) {
    const QByteArray y = QByteArray::number(900 - 50 * i);
    annots += "<< /Type /Annot /Subtype /Link /Border [0 0 0] /Rect [100 " + y + " 200 " +
              QByteArray::number(920 - 50 * i) + "] " + (i == 1 ? "/A << /S /GoTo /D " + dests[i] + " >>" : "/Dest " + dests[i]) +
              " >> ";
  }
  const QByteArray box = "/MediaBox [0 0 400 1000]";
  return BuildClassicPdf({
      "<< /Type /Catalog /Pages 2 0 R /Outlines 7 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 >>",
      "<< /Type /Page /Parent 2 0 R " + box + " /Annots [" + annots + "] >>",
      "<< /Type /Page /Parent 2 0 R " + box + " >>",
      "<< /Type /Page /Parent 2 0 R " + box + " >>",
      "<< /Type /Page /Parent 2 0 R " + box + " >>",
      "<< /Type /Outlines /First 8 0 R /Last 9 0 R /Count 2 >>",
      "<< /Title (Further down) /Parent 7 0 R /Next 9 0 R /Dest [5 0 R /XYZ null 600 null] >>",
      "<< /Title (Whole page) /Parent 7 0 R /Prev 8 0 R /Dest [4 0 R /Fit] >>",
  });
}

class ViewerDestinationsTest : public TViewerWindowTest {
protected:
  void ClickPage(double x, double y) {
    QTest::mouseClick(Viewer->PageView()->PageArea(), Qt::LeftButton, {}, PageToScreen(Viewer->PageView()->View(), x, y) + Viewer->PageView()->ImagePos());
  }
  // The first sight of a document lays its pages out after the event;
  // the place is scrolled to then.
  void ClickLink(int n) {
    ClickPage(150, 910 - 50 * n);
    QApplication::processEvents();
  }
  // Where the page row at height y (points) is seen, from the page area's top.
  int SeenAt(double y) const { return PageToScreen(Viewer->PageView()->View(), 0, y).y() + Viewer->PageView()->ImagePos().y(); }
  QTreeWidgetItem *TreeItem(const QString &text) const {
    for (QTreeWidgetItemIterator it(Viewer->SidePanel()->Tree()); *it; ++it)
      if ((*it)->text(0) == text) return *it;
    return nullptr;
  }
  void ClickEntry(const QString &title) {
    QTreeWidgetItem *item = TreeItem(title);
    ASSERT_NE(item, nullptr) << title.toStdString();
    QTest::mouseClick(Viewer->SidePanel()->Tree()->viewport(), Qt::LeftButton, {},
                      Viewer->SidePanel()->Tree()->visualItemRect(item).center());
    QApplication::processEvents();
  }
};

}  // namespace

TEST_F(ViewerDestinationsTest, LinksScrollToTheirPlaceAndTakeTheirZoom) {
  OpenNew(QStringLiteral("dest.pdf"), DestinationsPdf());
  const int zoom = Viewer->PageView()->ZoomPercent();
  const struct {
    const char *Name;
    int Link, Page;
    double Top;  // the page height that comes to the top of the page area
  } cases[] = {
      {"XYZ to the lower part of the next page", 0, 1, 300},
      {"FitH in a GoTo action", 1, 2, 400},
      {"XYZ further down the same page", 2, 0, 350},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    Viewer->GoToPage(0);
    ASSERT_EQ(SeenAt(kH), kPageMargin);
    ClickLink(c.Link);
    EXPECT_EQ(Viewer->PageView()->PageIndex(), c.Page);
    EXPECT_NEAR(SeenAt(c.Top), kPageMargin, 1);
    EXPECT_EQ(Viewer->PageView()->ZoomPercent(), zoom) << "no zoom asked";
  }
  // Alt+Left goes back to the page the link was on.
  Viewer->GoToPage(0);
  ClickLink(0);
  QTest::keyClick(Viewer->PageView()->PageArea(), Qt::Key_Left, Qt::AltModifier);
  EXPECT_EQ(Viewer->PageView()->PageIndex(), 0);

  // A whole-page fit opens the page at its top.
  Viewer->GoToPage(0);
  ClickLink(4);
  EXPECT_EQ(Viewer->PageView()->PageIndex(), 2);
  EXPECT_EQ(SeenAt(kH), kPageMargin);

  // A zoom of 2 is 200 %; the place is still at the top.
  Viewer->GoToPage(0);
  ClickLink(3);
  EXPECT_EQ(Viewer->PageView()->PageIndex(), 1);
  EXPECT_NEAR(Viewer->PageView()->ZoomPercent(), 200, 1);
  EXPECT_NEAR(SeenAt(900), kPageMargin, 1);
}

TEST_F(ViewerDestinationsTest, OutlineEntriesScrollToTheirPlace) {
  OpenNew(QStringLiteral("dest.pdf"), DestinationsPdf());
  QTest::mouseClick(Viewer->SidePanel()->ModeTiles()[1]->Panel(), Qt::LeftButton, {}, QPoint(5, 5));
  ClickEntry(QStringLiteral("Further down"));
  EXPECT_EQ(Viewer->PageView()->PageIndex(), 2);
  EXPECT_NEAR(SeenAt(600), kPageMargin, 1);
  ClickEntry(QStringLiteral("Whole page"));
  EXPECT_EQ(Viewer->PageView()->PageIndex(), 1);
  EXPECT_EQ(SeenAt(kH), kPageMargin);
  // A page reached otherwise opens at its top.
  Viewer->GoToPage(3);
  EXPECT_EQ(SeenAt(kH), kPageMargin);
}
