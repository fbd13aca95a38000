// The two real dynamic forms of the shared fixtures, through the engine:
// the registered layout replaces the engine's placeholder page, the values
// of the filled form come from its data, and thumbnails match pictures made
// once from this program's output and checked by eye (tests/xfa/data).

#include "XfaTestSupport.h"

#include "TestSupport.h"
#include "uPdfium.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

using namespace korvane::test;

namespace {

const QString kFilledForm = QStringLiteral("xfa/xfa_filled_imm1344e.pdf");
const QString kArcsForm = QStringLiteral("xfa/xfa_issue14315.pdf");
constexpr int kThumbWidth = 153, kThumbHeight = 198;  // a quarter of a Letter page in points

// Registers the layouts for one test and removes them afterwards.
class XfaFixture : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureGuiApp();
    RegisterXfaLayouts();
  }
  void TearDown() override { SetXfaLayoutBuilder({}); }
};

QImage Thumbnail(const QString &fixture, int rotation = 0) {
  TPdfDocument doc(Fixture(fixture), QString());
  QImage image;
  const bool sideways = rotation % 180 != 0;
  doc.RenderPage(0, image, sideways ? kThumbHeight : kThumbWidth, sideways ? kThumbWidth : kThumbHeight, rotation);
  return image;
}

// The share of pixels whose colour differs by more than a small tolerance.
double DifferentPixels(const QImage &a, const QImage &b) {
  if (a.size() != b.size()) return 1;
  const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
  qint64 different = 0;
  for (int row = 0; row < x.height(); ++row) {
    const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
    const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
    for (int col = 0; col < x.width(); ++col)
      if (std::abs(qGray(p[col]) - qGray(q[col])) > 48) ++different;
  }
  return double(different) / (qint64(x.width()) * x.height());
}

TEST_F(XfaFixture, FormsShowTheirLayoutInsteadOfThePlaceholder) {
  struct {
    QString Fixture;
    bool Complete;
  } const cases[] = {{kFilledForm, false}, {kArcsForm, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Fixture.toStdString());
    TPdfDocument doc(Fixture(c.Fixture), QString());
    EXPECT_TRUE(doc.DynamicXfa());
    EXPECT_EQ(doc.PageCount(), 1);
    const TXfaLayoutView *layout = doc.XfaLayout();
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->Width(), 612);
    EXPECT_EQ(layout->Height(), 792);
    EXPECT_EQ(doc.XfaComplete(), c.Complete);
  }
  // The page's text and search come from the laid-out texts.
  TPdfDocument filled(Fixture(kFilledForm), QString());
  EXPECT_TRUE(filled.PageText(0).contains(QStringLiteral("Leonhard")));
  EXPECT_EQ(filled.FindText(0, QStringLiteral("Euler")).size(), 1);
  const QImage laidOut = Thumbnail(kFilledForm);
  SetXfaLayoutBuilder({});
  const QImage placeholder = Thumbnail(kFilledForm);
  EXPECT_GT(DifferentPixels(laidOut, placeholder), 0.01);
}

TEST_F(XfaFixture, ThumbnailsMatchTheirReferences) {
  for (const QString &fixture : {kFilledForm, kArcsForm}) {
    const QString reference = QStringLiteral(KORVANE_XFA_TEST_DIR "/data/") +
                              fixture.section(QLatin1Char('/'), -1).replace(QLatin1String(".pdf"), QLatin1String(".png"));
    const QImage thumbnail = Thumbnail(fixture);
    if (qEnvironmentVariableIsSet("KORVANE_WRITE_XFA_REFERENCES")) thumbnail.save(reference);
    const QImage expected(reference);
    ASSERT_FALSE(expected.isNull()) << "missing reference " << reference.toStdString();
    EXPECT_LT(DifferentPixels(thumbnail, expected), 0.01) << reference.toStdString();
  }
}

// Turned a quarter, the page is the reference picture turned the same way.
TEST_F(XfaFixture, TurnedThumbnailIsTheTurnedPicture) {
  const QImage upright = Thumbnail(kFilledForm);
  for (int rotation : {90, 180, 270}) {
    const QImage turned = Thumbnail(kFilledForm, rotation);
    const QImage expected = upright.transformed(QTransform().rotate(rotation));
    // Text is drawn turned rather than as turned pixels: small differences.
    EXPECT_LT(DifferentPixels(turned, expected), 0.03) << rotation;
  }
}

std::unique_ptr<TXfaLayout> FilledLayout() {
  TPdfDocument doc(Fixture(kFilledForm), QString());
  return BuildXfaLayout(doc.XfaPacket(QStringLiteral("template")), doc.XfaPacket(QStringLiteral("datasets")),
                        TXfaVariant::xvScreen);
}

// The filled form's values as its datasets hold them, in their fields (the
// codes of lists shown by the names the datasets' value lists give them).
TEST_F(XfaFixture, FilledValuesInTheirFields) {
  const auto layout = FilledLayout();
  ASSERT_TRUE(layout);
  struct {
    const char *Field, *Value;
    float X, Y;
  } const cases[] = {
      {"PAFamilyName", "Euler", 26.72f, 273.36f},
      {"PAGivenName", "Leonhard", 244.54f, 273.40f},
      {"DOBYear", "1707", 462.21f, 264.76f},
      {"DOBMonth", "04", 521.78f, 264.76f},
      {"DOBDay", "15", 553.31f, 264.76f},
      {"LangPref (01)", "English", 36.00f, 188.42f},
      {"Relationship (17)", "Grandparent", 36.00f, 310.24f},
      {"Other", "Kind of grandparent", 243.22f, 310.50f},
  };
  for (const auto &c : cases) {
    const auto boxes = TextBoxesOf(*layout, QString::fromUtf8(c.Value));
    ASSERT_EQ(boxes.size(), 1) << c.Field;
    EXPECT_NEAR(boxes[0].X, c.X, 0.05) << c.Field;
    EXPECT_NEAR(boxes[0].Y, c.Y, 0.05) << c.Field;
  }
  // The sponsor's own names lie in groups further on: never shown in the
  // applicant's fields of the same name.
  EXPECT_TRUE(TextBoxesOf(*layout, QStringLiteral("Gauss")).isEmpty());
  // Proceed is "N" (withdraw) and there is no co-signer: two marks, each in
  // its "no" box.
  const auto marks = TextBoxesOf(*layout, QStringLiteral("X"));
  ASSERT_EQ(marks.size(), 2);
  EXPECT_NEAR(marks[0].X, 164.83, 0.05);
  EXPECT_NEAR(marks[1].X, 272.83, 0.05);
}

// Where a box's ink lies on the page (in half points), drawn alone.
QRect InkOf(const TXfaBox &box) {
  TXfaLayout alone;
  alone.FBoxes = {box};
  QImage page(1224, 1584, QImage::Format_RGB32);
  QPainter painter(&page);
  alone.Draw(painter, QRectF(0, 0, page.width(), page.height()), 0);
  painter.end();
  QRect ink;
  for (int y = 0; y < page.height(); ++y) {
    const auto *row = reinterpret_cast<const QRgb *>(page.constScanLine(y));
    for (int x = 0; x < page.width(); ++x)
      if (qGray(row[x]) < 160) ink |= QRect(x, y, 1, 1);
  }
  return ink;
}

// No two texts put ink in the same place, so nothing is drawn over anything
// else.
TEST_F(XfaFixture, FilledFormTextsDoNotOverlap) {
  const auto layout = FilledLayout();
  ASSERT_TRUE(layout);
  QList<QPair<QString, QRect>> inks;
  for (const TXfaBox &box : layout->FBoxes)
    if (box.Kind == xkText) inks.append({box.Text.left(20), InkOf(box)});
  ASSERT_GT(inks.size(), 30);
  for (qsizetype i = 0; i < inks.size(); ++i)
    for (qsizetype j = i + 1; j < inks.size(); ++j)
      EXPECT_FALSE(inks[i].second.intersects(inks[j].second))
          << inks[i].first.toStdString() << " and " << inks[j].first.toStdString();
}

}  // namespace
