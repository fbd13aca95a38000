// Laying out small templates: measurements, flows, data binding, fields,
// check boxes, radio groups and barcodes.

#include "XfaTestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>

using namespace korvane::test;

namespace {

// Every expected position in this file is in page points, so a child placed at x="10pt" in a
// template is expected at 36 + 10 = 46.
constexpr float kOrigin = 36;  // the content area's corner in XfaTemplate

// XfaMeasure turns a measurement into points and returns its second argument when the text cannot
// be read. For example, 10mm is 10 × 72 / 25.4 = 28.3465 points, 96px is 72 points at 96 pixels
// per inch, and a bare number is already in points.
TEST(XfaMeasure, UnitsAndFallbacks) {
  struct {
    const char *Text;
    double Points;
  } const cases[] = {
      {"10mm", 28.3465}, {"1in", 72},     {"96px", 72},  {"72", 72},     {" 2,5 cm ", 70.866},
      {"12pt", 12},      {"-3mm", -8.504}, {"", -1},     {"abc", -1},    {"0.5in", 36},
  };
  // " 2,5 cm " gives 70.866, which shows that spaces around the text are ignored and a comma is
  // read as the decimal point; "" and "abc" give the fallback -1.
  for (const auto &c : cases)
    EXPECT_NEAR(XfaMeasure(QString::fromLatin1(c.Text), -1), c.Points, 0.01) << c.Text;
}

// A template with no subform, and an empty template, both give a null layout rather than an empty
// page.
TEST(XfaLayout, NoSubformGivesNoLayout) {
  EXPECT_FALSE(BuildXfaLayout(QStringLiteral("<template><draw w=\"10\" h=\"10\"/></template>"), QString(),
                              TXfaVariant::xvScreen));
  EXPECT_FALSE(BuildXfaLayout(QString(), QString(), TXfaVariant::xvScreen));
}

// With one default page area the page is 612 × 792 and the layout is complete.
TEST(XfaLayout, PageSizeAndTwoPageAreas) {
  const QString one = XfaTemplate(QStringLiteral("<draw x=\"0\" y=\"0\" w=\"10pt\" h=\"10pt\"><value><text>A</text>"
                                                 "</value></draw>"));
  auto layout = RequireLayout(one);
  ASSERT_TRUE(layout);
  EXPECT_FLOAT_EQ(layout->FWidth, 612);
  EXPECT_FLOAT_EQ(layout->FHeight, 792);
  EXPECT_TRUE(layout->FComplete);

  // A second page area is added before </pageSet>. Only the first one is laid out, so the layout
  // is flagged incomplete.
  QString two = one;
  two.replace(QStringLiteral("</pageSet>"),
              QStringLiteral("<pageArea name=\"P2\"><medium short=\"100\" long=\"200\"/></pageArea></pageSet>"));
  // This replace only works while XfaTemplate writes the medium as exactly short="612pt"
  // long="792pt". If it does not match, nothing changes and the landscape checks below fail.
  two.replace(QStringLiteral("short=\"612pt\" long=\"792pt\""),
              QStringLiteral("short=\"612pt\" long=\"792pt\" orientation=\"landscape\""));
  layout = RequireLayout(two);
  ASSERT_TRUE(layout);
  EXPECT_FALSE(layout->FComplete);
  EXPECT_FLOAT_EQ(layout->FWidth, 792);  // the first page area, turned
  EXPECT_FLOAT_EQ(layout->FHeight, 612);
}

// All three fields ask for y="300pt", but in a "tb" subform each is stacked under the one before.
// So a, b and c land at 36 + 50 = 86, then 106 and 126, and all at x 46.
TEST(XfaLayout, TopToBottomStacksWhateverTheirY) {
  QString fields;
  for (const char *name : {"a", "b", "c"})
    fields += QStringLiteral("<field name=\"%1\" y=\"300pt\" w=\"100pt\" h=\"20pt\"><ui><textEdit/></ui>"
                             "<value><text>%1</text></value></field>")
                  .arg(QLatin1String(name));
  auto layout = RequireLayout(XfaTemplate(
      QStringLiteral("<subform x=\"10pt\" y=\"50pt\" w=\"200pt\" layout=\"tb\">%1</subform>").arg(fields)));
  ASSERT_TRUE(layout);
  const char *names[] = {"a", "b", "c"};
  for (int i = 0; i < 3; ++i) {
    const auto boxes = TextBoxesOf(*layout, QLatin1String(names[i]));
    ASSERT_EQ(boxes.size(), 1) << names[i];
    EXPECT_FLOAT_EQ(boxes[0].Y, kOrigin + 50 + 20 * i) << names[i];
    EXPECT_FLOAT_EQ(boxes[0].X, kOrigin + 10) << names[i];
  }
}

// A draw without a height takes no room; a subform without one takes the
// room its content reaches, so flowed neighbours never overlap.
TEST(XfaLayout, StackOffsetsOfChildrenWithoutHeight) {
  // "first" is at 36 because the draw before it has no height. The inner subform starts at 46 and
  // its draw at 46 + 5 = 51. The subform's height is 5 + 30 = 35, so "after" is at 46 + 35 = 81.
  const QString body = QStringLiteral(
      "<subform w=\"200pt\" layout=\"tb\">"
      "<draw w=\"100pt\"><value><text>no height</text></value></draw>"
      "<draw w=\"100pt\" h=\"10pt\"><value><text>first</text></value></draw>"
      "<subform w=\"200pt\"><draw y=\"5pt\" w=\"100pt\" h=\"30pt\"><value><text>inner</text></value></draw></subform>"
      "<draw w=\"100pt\" h=\"10pt\"><value><text>after</text></value></draw>"
      "</subform>");
  auto layout = RequireLayout(XfaTemplate(body));
  ASSERT_TRUE(layout);
  EXPECT_FLOAT_EQ(TextBoxesOf(*layout, QStringLiteral("first")).value(0).Y, kOrigin);
  EXPECT_FLOAT_EQ(TextBoxesOf(*layout, QStringLiteral("inner")).value(0).Y, kOrigin + 10 + 5);
  EXPECT_FLOAT_EQ(TextBoxesOf(*layout, QStringLiteral("after")).value(0).Y, kOrigin + 10 + 35);
  EXPECT_FALSE(layout->FComplete);  // the text without a height is not measured
}

TEST(XfaLayout, RowsWrapAtTheContainerWidth) {
  // The cells are 10, 11 and 12 points tall. Two 80-point cells fit in the 200-point row, and a
  // third would end at 240, so it wraps.
  QString cells;
  for (int i = 0; i < 3; ++i)
    cells += QStringLiteral("<draw w=\"80pt\" h=\"%1pt\"><value><text>c%2</text></value></draw>").arg(10 + i).arg(i);
  auto layout = RequireLayout(XfaTemplate(QStringLiteral("<subform w=\"200pt\" layout=\"lr-tb\">%1</subform>").arg(cells)));
  ASSERT_TRUE(layout);
  const TXfaBox c0 = TextBoxesOf(*layout, QStringLiteral("c0")).value(0);
  const TXfaBox c1 = TextBoxesOf(*layout, QStringLiteral("c1")).value(0);
  const TXfaBox c2 = TextBoxesOf(*layout, QStringLiteral("c2")).value(0);
  EXPECT_FLOAT_EQ(c0.X, kOrigin);
  EXPECT_FLOAT_EQ(c1.X, kOrigin + 80);
  EXPECT_FLOAT_EQ(c1.Y, kOrigin);
  EXPECT_FLOAT_EQ(c2.X, kOrigin);
  EXPECT_FLOAT_EQ(c2.Y, kOrigin + 11);  // below the taller cell of the first row
}

// The second subform does not fit below the 700-point one. It is dropped, not moved to a new page.
TEST(XfaLayout, ContentBeyondThePageIsLeftOutAndFlagged) {
  const QString body = QStringLiteral(
      "<subform w=\"200pt\" h=\"700pt\"><draw w=\"100pt\" h=\"10pt\"><value><text>page one</text></value></draw>"
      "</subform><subform w=\"200pt\" h=\"100pt\"><draw w=\"100pt\" h=\"10pt\" y=\"50pt\"><value><text>page two</text>"
      "</value></draw></subform>");
  auto layout = RequireLayout(XfaTemplate(body, QStringLiteral("tb")));
  ASSERT_TRUE(layout);
  EXPECT_EQ(TextBoxesOf(*layout, QStringLiteral("page one")).size(), 1);
  EXPECT_TRUE(TextBoxesOf(*layout, QStringLiteral("page two")).isEmpty());
  EXPECT_FALSE(layout->FComplete);

  // After a break to a new page area, "next page" is dropped even though it would fit on the first
  // page.
  const QString broken = QStringLiteral(
      "<subform w=\"200pt\" h=\"20pt\"><draw w=\"100pt\" h=\"10pt\"><value><text>before</text></value></draw>"
      "</subform><subform w=\"200pt\" h=\"20pt\"><breakBefore targetType=\"pageArea\"/>"
      "<draw w=\"100pt\" h=\"10pt\"><value><text>next page</text></value></draw></subform>");
  layout = RequireLayout(XfaTemplate(broken, QStringLiteral("tb")));
  ASSERT_TRUE(layout);
  EXPECT_EQ(TextBoxesOf(*layout, QStringLiteral("before")).size(), 1);
  EXPECT_TRUE(TextBoxesOf(*layout, QStringLiteral("next page")).isEmpty());
  EXPECT_FALSE(layout->FComplete);
}

// Both "hidden" and "invisible" produce no box. relevant="-print" keeps a draw only in the screen
// variant, and "+print" keeps it only in the print variant.
TEST(XfaLayout, VisibilityByPresenceAndVariant) {
  const QString body = QStringLiteral(
      "<draw w=\"50pt\" h=\"10pt\" presence=\"hidden\"><value><text>hidden</text></value></draw>"
      "<draw w=\"50pt\" h=\"10pt\" presence=\"invisible\"><value><text>invisible</text></value></draw>"
      "<draw w=\"50pt\" h=\"10pt\" relevant=\"-print\"><value><text>screen</text></value></draw>"
      "<draw w=\"50pt\" h=\"10pt\" relevant=\"+print\"><value><text>print</text></value></draw>"
      "<draw w=\"50pt\" h=\"10pt\"><value><text>both</text></value></draw>");
  auto screen = RequireLayout(XfaTemplate(body), QString(), TXfaVariant::xvScreen);
  auto print = RequireLayout(XfaTemplate(body), QString(), TXfaVariant::xvPrint);
  ASSERT_TRUE(screen && print);
  struct {
    const char *Text;
    int OnScreen, OnPaper;
  } const cases[] = {{"hidden", 0, 0}, {"invisible", 0, 0}, {"screen", 1, 0}, {"print", 0, 1}, {"both", 1, 1}};
  for (const auto &c : cases) {
    EXPECT_EQ(TextBoxesOf(*screen, QLatin1String(c.Text)).size(), c.OnScreen) << c.Text;
    EXPECT_EQ(TextBoxesOf(*print, QLatin1String(c.Text)).size(), c.OnPaper) << c.Text;
  }
}

// Values come from the data group the field's subform binds to, so two
// fields of the same name in different groups show their own values.
TEST(XfaLayout, FieldValuesFollowTheirDataGroups) {
  // %1 is the field's template value. The applicant and spouse copies leave it empty, so any text
  // shown there must come from the data.
  const QString field = QStringLiteral("<field name=\"Name\" w=\"100pt\" h=\"20pt\"><ui><textEdit/></ui>"
                                       "<value><text>%1</text></value></field>");
  const QString body = QStringLiteral("<subform name=\"applicant\" y=\"0\" w=\"200pt\" h=\"20pt\">%1</subform>"
                                      "<subform name=\"spouse\" y=\"30pt\" w=\"200pt\" h=\"20pt\">%2</subform>"
                                      "<subform name=\"child\" y=\"60pt\" w=\"200pt\" h=\"20pt\">%3</subform>"
                                      "<field name=\"Total\" y=\"90pt\" w=\"100pt\" h=\"20pt\"><bind match=\"none\"/>"
                                      "<value><integer>7</integer></value></field>")
                           .arg(field.arg(QString()), field.arg(QString()), field.arg(QStringLiteral("template")));
  // The child's Name element is empty, so the template value "template" stays. Total uses bind
  // match="none", so its data value 99 is never used and the template's 7 is shown.
  const QString data = XfaDatasets(QStringLiteral("<applicant><Name>Gauss</Name></applicant>"
                                                  "<spouse><Name>Osthoff</Name></spouse><child><Name/></child>"
                                                  "<Total>99</Total>"));
  auto layout = RequireLayout(XfaTemplate(body), data);
  ASSERT_TRUE(layout);
  struct {
    const char *Text;
    float Y;
  } const cases[] = {{"Gauss", 0}, {"Osthoff", 30}, {"template", 60}, {"7", 90}};
  for (const auto &c : cases) {
    const auto boxes = TextBoxesOf(*layout, QLatin1String(c.Text));
    ASSERT_EQ(boxes.size(), 1) << c.Text;
    EXPECT_FLOAT_EQ(boxes[0].Y, kOrigin + c.Y) << c.Text;
  }
  EXPECT_TRUE(TextBoxesOf(*layout, QStringLiteral("99")).isEmpty());
}

// A left caption with a 50-point reserve takes the first 50 points of the 200-point field, and the
// value gets the other 150. A right caption with a 60-point reserve starts at 200 − 60 = 140, and
// the value keeps 0 to 140.
TEST(XfaLayout, CaptionTakesItsReserve) {
  const QString body = QStringLiteral(
      "<field name=\"Left\" w=\"200pt\" h=\"20pt\"><ui><textEdit/></ui><caption reserve=\"50pt\"><value>"
      "<text>Name:</text></value></caption><value><text>Jan</text></value></field>"
      "<field name=\"Right\" y=\"30pt\" w=\"200pt\" h=\"20pt\"><ui><textEdit/></ui><caption placement=\"right\" "
      "reserve=\"60pt\"><value><text>after</text></value></caption><value><text>Eva</text></value></field>");
  auto layout = RequireLayout(XfaTemplate(body));
  ASSERT_TRUE(layout);
  const TXfaBox caption = TextBoxesOf(*layout, QStringLiteral("Name:")).value(0);
  const TXfaBox value = TextBoxesOf(*layout, QStringLiteral("Jan")).value(0);
  EXPECT_FLOAT_EQ(caption.X, kOrigin);
  EXPECT_FLOAT_EQ(caption.W, 50);
  EXPECT_FLOAT_EQ(value.X, kOrigin + 50);
  EXPECT_FLOAT_EQ(value.W, 150);
  // The value box is expected to be centred vertically, with 1 in its Insets[3].
  EXPECT_EQ(value.VAlign, xaMiddle);
  EXPECT_FLOAT_EQ(value.Insets[3], 1);
  const TXfaBox after = TextBoxesOf(*layout, QStringLiteral("after")).value(0);
  const TXfaBox eva = TextBoxesOf(*layout, QStringLiteral("Eva")).value(0);
  EXPECT_FLOAT_EQ(after.X, kOrigin + 140);
  EXPECT_FLOAT_EQ(eva.X, kOrigin);
  EXPECT_FLOAT_EQ(eva.W, 140);
}

// A check field with the given items, value and (optional) group.
QString CheckField(const QString &name, const QString &items, float y) {
  // With empty items no <items> element is written, so the field has no on-value of its own. The y
  // value is written with a pt unit.
  return QStringLiteral("<field name=\"%1\" y=\"%2pt\" w=\"20pt\" h=\"20pt\"><ui><checkButton/></ui>%3</field>")
      .arg(name)
      .arg(y)
      .arg(items.isEmpty() ? QString() : QStringLiteral("<items><text>%1</text></items>").arg(items));
}

// This counts the "X" mark boxes whose Y falls in the 20-point band that starts at the field's
// position. Fields are 30 points apart, so the bands never overlap.
int MarksAt(const TXfaLayout &layout, float y) {
  int marks = 0;
  for (const TXfaBox &box : TextBoxesOf(layout, QStringLiteral("X")))
    if (box.Y >= kOrigin + y && box.Y < kOrigin + y + 20) ++marks;
  return marks;
}

// With no items, "off", "0" and "" leave the box clear and "1" marks it. With the item "Y", both
// "Y" and "y" mark it, so the comparison ignores case, while "N" does not.
TEST(XfaLayout, CheckBoxesMarkAsTheDataSays) {
  struct {
    const char *Items, *Value;
    int Marked;
  } const cases[] = {
      {"", "off", 0}, {"", "0", 0}, {"", "", 0}, {"", "1", 1}, {"Y", "Y", 1}, {"Y", "y", 1}, {"Y", "N", 0},
  };
  QString body, record;
  float y = 0;
  int i = 0;
  for (const auto &c : cases) {
    // Fields are named c0 to c6 and placed at y 0, 30, … 180. Each has a data element of the same
    // name in the record.
    const QString name = QStringLiteral("c%1").arg(i++);
    body += CheckField(name, QLatin1String(c.Items), y);
    record += QStringLiteral("<%1>%2</%1>").arg(name, QLatin1String(c.Value));
    y += 30;
  }
  auto layout = RequireLayout(XfaTemplate(body), XfaDatasets(record));
  ASSERT_TRUE(layout);
  y = 0;
  for (const auto &c : cases) {
    EXPECT_EQ(MarksAt(*layout, y), c.Marked) << c.Items << " / " << c.Value;
    y += 30;
  }
  // The first mark found is checked for a bold style and its size and top inset. Every marked box
  // in this template is 20 points square.
  const TXfaBox mark = TextBoxesOf(*layout, QStringLiteral("X")).value(0);
  EXPECT_TRUE(mark.FontStyle & xfBold);
  EXPECT_FLOAT_EQ(mark.FontSize, 9);  // 0.9 of the 10-point box
  EXPECT_FLOAT_EQ(mark.Insets[0], 2.2f);
}

// The group's data value "Male" matches the items text of the M button only, so only the button at
// 30 gets a mark.
TEST(XfaLayout, RadioGroupMarksTheChosenButton) {
  const QString body = QStringLiteral("<exclGroup name=\"Sex\">%1%2%3</exclGroup>")
                           .arg(CheckField(QStringLiteral("F"), QStringLiteral("Female"), 0),
                                CheckField(QStringLiteral("M"), QStringLiteral("Male"), 30),
                                CheckField(QStringLiteral("X"), QStringLiteral("Other"), 60));
  // The data is bound by the group's name, Sex, not by the names of the buttons.
  auto layout = RequireLayout(XfaTemplate(body), XfaDatasets(QStringLiteral("<Sex>Male</Sex>")));
  ASSERT_TRUE(layout);
  EXPECT_EQ(MarksAt(*layout, 0), 0);
  EXPECT_EQ(MarksAt(*layout, 30), 1);
  EXPECT_EQ(MarksAt(*layout, 60), 0);
}

// A signature field draws nothing but its border, as one rectangle box, and clears the flag.
TEST(XfaLayout, FieldsOutsideTheSubset) {
  const QString signature = XfaTemplate(QStringLiteral(
      "<field name=\"Sig\" w=\"100pt\" h=\"30pt\"><ui><signature/></ui><border><edge/></border></field>"));
  // The single <edge/> is expected to make Edges[2] visible as well.
  auto layout = RequireLayout(signature);
  ASSERT_TRUE(layout);
  EXPECT_FALSE(layout->FComplete);
  ASSERT_EQ(layout->FBoxes.size(), 1);
  EXPECT_EQ(layout->FBoxes[0].Kind, xkRect);
  EXPECT_TRUE(layout->FBoxes[0].Edges[2].Visible);

  // A subform holding a push button is a toolbar: it is left out whole.
  const QString toolbar = XfaTemplate(QStringLiteral(
      "<subform><field name=\"Print\" w=\"40pt\" h=\"20pt\"><ui><button/></ui></field>"
      "<draw w=\"40pt\" h=\"20pt\"><value><text>toolbar</text></value></draw></subform>"
      "<draw y=\"100pt\" w=\"40pt\" h=\"20pt\"><value><text>kept</text></value></draw>"));
  // The draw outside the toolbar subform is still laid out.
  layout = RequireLayout(toolbar);
  ASSERT_TRUE(layout);
  EXPECT_TRUE(TextBoxesOf(*layout, QStringLiteral("toolbar")).isEmpty());
  EXPECT_EQ(TextBoxesOf(*layout, QStringLiteral("kept")).size(), 1);

  const QString password = XfaTemplate(QStringLiteral(
      "<field name=\"Pin\" w=\"100pt\" h=\"20pt\"><ui><passwordEdit/></ui><value><text>1234</text></value></field>"));
  // The password value itself never appears; it is shown as "****".
  layout = RequireLayout(password);
  ASSERT_TRUE(layout);
  EXPECT_TRUE(TextBoxesOf(*layout, QStringLiteral("1234")).isEmpty());
  EXPECT_EQ(TextBoxesOf(*layout, QStringLiteral("****")).size(), 1);
}

// The first edge is 2 points and red, and the second has no stroke.
TEST(XfaLayout, RectangleLineAndBorders) {
  const QString body = QStringLiteral(
      "<draw w=\"100pt\" h=\"50pt\"><value><rectangle><edge thickness=\"2pt\"><color value=\"255,0,0\"/></edge>"
      "<edge stroke=\"none\"/><corner radius=\"3pt\"/><fill><color value=\"0,0,300\"/></fill></rectangle></value></draw>"
      "<draw y=\"60pt\" w=\"100pt\" h=\"20pt\"><value><line slope=\"/\"><edge thickness=\"1pt\"/></line></value></draw>");
  auto layout = RequireLayout(XfaTemplate(body));
  ASSERT_TRUE(layout);
  ASSERT_EQ(layout->FBoxes.size(), 2);
  const TXfaBox &rect = layout->FBoxes[0];
  EXPECT_TRUE(rect.Edges[0].Visible);
  // "255,0,0" is stored as 0x0000FF and "0,0,300" as 0xFF0000. So the stored colour keeps red in
  // its lowest byte and blue in its highest.
  EXPECT_EQ(rect.Edges[0].Color, 0x0000FFu);
  EXPECT_FLOAT_EQ(rect.Edges[0].Thickness, 2);
  for (int side = 1; side < 4; ++side) EXPECT_FALSE(rect.Edges[side].Visible) << side;  // the last edge repeats
  EXPECT_FLOAT_EQ(rect.Radius, 3);
  EXPECT_EQ(rect.Fill, 0xFF0000u);  // blue clamped to 255
  // The line's draw spans y 60 to 80. A "/" slope starts at the bottom, 36 + 80 = 116, and runs up
  // by a negative height of −20.
  const TXfaBox &line = layout->FBoxes[1];
  EXPECT_EQ(line.Kind, xkLine);
  EXPECT_FLOAT_EQ(line.Y, kOrigin + 80);  // a rising line starts at the bottom
  EXPECT_FLOAT_EQ(line.H, -20);
}

// The element pattern of "0123": start, the pairs 01 and 23, stop
// (n narrow, w wide; bars and spaces alternate).
TEST(XfaBarcode, Interleaved2of5Elements) {
  // Each pair of digits takes 10 elements, five bars for the first digit interleaved with five
  // spaces for the second.
  const QString expected = QStringLiteral("nnnn") + QStringLiteral("nwnnwnwnnw") + QStringLiteral("nwwwnnnnwn") +
                           QStringLiteral("wnn");
  // The wide width given is 3, so any element of width 3 is read as wide and all others as narrow.
  const QList<double> elements = Interleaved2of5Elements(QStringLiteral("0123"), 3);
  QString pattern;
  for (double width : elements) pattern += width == 3 ? QLatin1Char('w') : QLatin1Char('n');
  EXPECT_EQ(pattern, expected);
  // A value with an odd number of digits gets a leading zero, so "12345" encodes as "012345".
  EXPECT_EQ(Interleaved2of5Elements(QStringLiteral("12345"), 3), Interleaved2of5Elements(QStringLiteral("012345"), 3));
  // A value containing any non-digit, and an empty value, give no elements at all.
  EXPECT_TRUE(Interleaved2of5Elements(QStringLiteral("12A45"), 3).isEmpty());
  EXPECT_TRUE(Interleaved2of5Elements(QString(), 3).isEmpty());
}

// The ratio text is inserted as raw attributes of the barcode element. An empty string leaves the
// default ratio.
QString BarcodeTemplate(const QString &ratio) {
  return XfaTemplate(QStringLiteral("<field name=\"Code\" x=\"10pt\" y=\"20pt\" w=\"200pt\" h=\"40pt\"><ui>"
                                    "<barcode type=\"code2Of5Interleaved\" %1/></ui></field>")
                         .arg(ratio));
}

TEST(XfaBarcode, BarsFillTheFieldLeftToRight) {
  auto layout = RequireLayout(BarcodeTemplate(QStringLiteral("wideNarrowRatio=\"1.5\"")),
                              XfaDatasets(QStringLiteral("<Code>12345</Code>")));
  ASSERT_TRUE(layout);
  EXPECT_TRUE(layout->FComplete);
  const QList<double> elements = Interleaved2of5Elements(QStringLiteral("012345"), 3);  // below 2 becomes 3
  double modules = 0;
  for (double width : elements) modules += width;
  // Elements alternate bar and space, starting with a bar, so 37 elements give 19 bar boxes.
  // Spaces produce no box.
  ASSERT_EQ(layout->FBoxes.size(), (elements.size() + 1) / 2);
  double x = kOrigin + 10;
  for (qsizetype i = 0; i < elements.size(); ++i) {
    const double width = elements[i] * 200 / modules;
    if (i % 2 == 0) {
      const TXfaBox &bar = layout->FBoxes[i / 2];
      EXPECT_NEAR(bar.X, x, 1e-3) << i;
      EXPECT_NEAR(bar.W, width, 1e-3) << i;
      EXPECT_FLOAT_EQ(bar.Y, kOrigin + 20);
      EXPECT_FLOAT_EQ(bar.H, 40);
      EXPECT_EQ(bar.Fill, 0u);
    }
    // The running x also moves across the spaces. After the last element it must reach the field's
    // right edge at 36 + 10 + 200.
    x += width;
  }
  EXPECT_NEAR(x, kOrigin + 210, 1e-3);
}

// Letters in the value make the barcode draw nothing.
TEST(XfaBarcode, ValueWithLettersDrawsNoBars) {
  auto layout = BuildXfaLayout(BarcodeTemplate(QString()), XfaDatasets(QStringLiteral("<Code>12AB45</Code>")),
                               TXfaVariant::xvScreen);
  // Nothing else is on the page, so there is no layout at all; with other
  // content the flag is cleared.
  EXPECT_FALSE(layout);
  QString withText = BarcodeTemplate(QString());
  // The label is inserted before the template's closing tags. This relies on XfaTemplate ending in
  // exactly "</subform></template>".
  withText.replace(QStringLiteral("</subform></template>"),
                   QStringLiteral("<draw y=\"100pt\" w=\"40pt\" h=\"20pt\"><value><text>label</text></value></draw>"
                                  "</subform></template>"));
  layout = RequireLayout(withText, XfaDatasets(QStringLiteral("<Code>12AB45</Code>")));
  ASSERT_TRUE(layout);
  EXPECT_FALSE(layout->FComplete);
  ASSERT_EQ(layout->FBoxes.size(), 1);
  EXPECT_EQ(layout->FBoxes[0].Kind, xkText);
}

}  // namespace

namespace {

// A 40 x 20 picture, red on its left half and blue on its right, as Base64 PNG.
QString TwoColourPng() {
  // The picture is filled blue, then its first 20 columns are painted red, giving a 2:1 picture
  // with two equal halves.
  QImage picture(40, 20, QImage::Format_RGB32);
  picture.fill(Qt::blue);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) picture.setPixel(x, y, qRgb(255, 0, 0));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "PNG");
  return QString::fromLatin1(png.toBase64());
}

// Images fit their box by "aspect" and are aligned by the paragraph; drawn,
// their pixels land where the box says.
TEST(XfaLayout, ImagesFitAndDraw) {
  struct {
    const char *Aspect, *Align;
    float X, Y, W, H;
  } const cases[] = {
      {"fit", "", 0, 0, 100, 50},  {"fit", "hAlign=\"center\" vAlign=\"middle\"", 0, 25, 100, 50},
      {"none", "", 0, 0, 100, 100}, {"height", "hAlign=\"right\"", -100, 0, 200, 100},
      {"width", "", 0, 0, 100, 50},
  };
  for (const auto &c : cases) {
    const QString body = QStringLiteral("<draw w=\"100pt\" h=\"100pt\"><para %1/><value><image aspect=\"%2\">%3"
                                        "</image></value></draw>")
                             .arg(QLatin1String(c.Align), QLatin1String(c.Aspect), TwoColourPng());
    auto layout = RequireLayout(XfaTemplate(body));
    ASSERT_TRUE(layout);
    ASSERT_EQ(layout->FBoxes.size(), 1);
    const TXfaBox &box = layout->FBoxes[0];
    EXPECT_EQ(box.Kind, xkImage);
    EXPECT_EQ(box.ImageIndex, 0);
    EXPECT_NEAR(box.X, kOrigin + c.X, 0.01) << c.Aspect << c.Align;
    EXPECT_NEAR(box.Y, kOrigin + c.Y, 0.01) << c.Aspect << c.Align;
    EXPECT_NEAR(box.W, c.W, 0.01) << c.Aspect << c.Align;
    EXPECT_NEAR(box.H, c.H, 0.01) << c.Aspect << c.Align;
  }
  // With no aspect or alignment the picture is expected as "fit" at the top left: 100 × 50 from
  // (36, 36).
  auto layout = RequireLayout(XfaTemplate(
      QStringLiteral("<draw w=\"100pt\" h=\"100pt\"><value><image>%1</image></value></draw>").arg(TwoColourPng())));
  ASSERT_TRUE(layout);
  EnsureGuiApp();
  QImage page(612, 792, QImage::Format_RGB32);
  QPainter painter(&page);
  layout->Draw(painter, QRectF(0, 0, 612, 792), 0);
  painter.end();
  // (61, 61) lies in the left half of the drawn picture and (111, 61) in the right half. (86, 111)
  // lies below its bottom edge at 86.
  EXPECT_EQ(page.pixelColor(36 + 25, 36 + 25), QColor(Qt::red));
  EXPECT_EQ(page.pixelColor(36 + 75, 36 + 25), QColor(Qt::blue));
  EXPECT_EQ(page.pixelColor(36 + 50, 36 + 75), QColor(Qt::white));  // below the fitted picture
}

}  // namespace
