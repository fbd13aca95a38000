// Hostile packets: not XML, entity bombs, absurd nesting and sizes. Each
// gives no layout, a refusal with a message or a layout with its flag
// cleared, and stays within bounded memory. Every test case runs in its own
// process under CTest, so the peak it reports is its own.

#include "XfaTestSupport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <sys/resource.h>

using namespace korvane::test;

namespace {

constexpr long kMemoryLimitKb = 200 * 1024;

long PeakMemoryKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(XfaHostile, NotXml) {
  for (const char *text : {"this is not XML", "<template><subform>", "\x01\x02\xff\xfe binary", "<?xml?>"})
    EXPECT_FALSE(BuildXfaLayout(QString::fromLatin1(text), QString(), TXfaVariant::xvScreen)) << text;
  // A broken datasets packet leaves the template's own values and clears the flag.
  const QString body = QStringLiteral("<field name=\"a\" w=\"50pt\" h=\"20pt\"><ui><textEdit/></ui>"
                                      "<value><text>default</text></value></field>");
  auto layout = RequireLayout(XfaTemplate(body), QStringLiteral("<xfa:datasets><a>data</b>"));
  ASSERT_TRUE(layout);
  EXPECT_FALSE(layout->FComplete);
  EXPECT_EQ(TextBoxesOf(*layout, QStringLiteral("default")).size(), 1);
}

TEST(XfaHostile, EntityBombsAreRefused) {
  QString bomb = QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">");
  for (int i = 1; i < 10; ++i)
    bomb += QStringLiteral("<!ENTITY lol%1 \"%2\">").arg(i).arg(QStringLiteral("&lol%1;").arg(i - 1).repeated(10));
  bomb.replace(QStringLiteral("&lol0;"), QStringLiteral("&lol;"));
  bomb += QStringLiteral("]>");
  const QString body = QStringLiteral("<draw w=\"50pt\" h=\"20pt\"><value><text>&lol9;</text></value></draw>");
  const QString templateBomb = bomb + XfaTemplate(body);
  const QString datasetsBomb = bomb.replace(QStringLiteral("DOCTYPE"), QStringLiteral("doctype")) +
                               XfaDatasets(QStringLiteral("<a>&lol9;</a>"));
  for (const auto &[templateXml, datasetsXml] :
       {std::pair{templateBomb, QString()}, std::pair{XfaTemplate(body), datasetsBomb}}) {
    try {
      BuildXfaLayout(templateXml, datasetsXml, TXfaVariant::xvScreen);
      ADD_FAILURE() << "a packet with a document type declaration was read";
    } catch (const EXfaError &e) {
      EXPECT_FALSE(e.Message().isEmpty());
    }
  }
  // Undeclared entities are read as text, never looked up.
  auto layout = RequireLayout(XfaTemplate(QStringLiteral(
      "<draw w=\"50pt\" h=\"20pt\"><value><text>A &nbsp; &xxe; B &amp; C</text></value></draw>")));
  ASSERT_TRUE(layout);
  EXPECT_EQ(TextBoxesOf(*layout, QStringLiteral("A &nbsp; &xxe; B & C")).size(), 1);
  EXPECT_LT(PeakMemoryKb(), kMemoryLimitKb);
}

TEST(XfaHostile, HundredThousandNestedSubforms) {
  constexpr int kDepth = 100000;
  const QString body = QStringLiteral("<subform>").repeated(kDepth) +
                       QStringLiteral("<draw w=\"50pt\" h=\"20pt\"><value><text>deep</text></value></draw>") +
                       QStringLiteral("</subform>").repeated(kDepth);
  auto layout = BuildXfaLayout(XfaTemplate(body), QString(), TXfaVariant::xvScreen);
  if (layout) {
    EXPECT_FALSE(layout->FComplete);
    EXPECT_TRUE(TextBoxesOf(*layout, QStringLiteral("deep")).isEmpty());
  }
  // Nesting the parser still accepts but the layout does not follow.
  constexpr int kParsable = 200;
  const QString deepBody = QStringLiteral("<subform>").repeated(kParsable) +
                           QStringLiteral("<draw w=\"50pt\" h=\"20pt\"><value><text>deep</text></value></draw>") +
                           QStringLiteral("</subform>").repeated(kParsable) +
                           QStringLiteral("<draw w=\"50pt\" h=\"20pt\"><value><text>top</text></value></draw>");
  layout = RequireLayout(XfaTemplate(deepBody));
  ASSERT_TRUE(layout);
  EXPECT_FALSE(layout->FComplete);
  EXPECT_EQ(TextBoxesOf(*layout, QStringLiteral("top")).size(), 1);
  EXPECT_LT(PeakMemoryKb(), kMemoryLimitKb);
}

// Many flowed subforms: what fits on the page is laid out; a template
// with more elements than any form has is refused.
TEST(XfaHostile, ManyFlowedSubformsAndAHugeBarcode) {
  const QString item = QStringLiteral("<subform w=\"100pt\" h=\"10pt\"><draw w=\"50pt\" h=\"10pt\"><value><text>row"
                                      "</text></value></draw></subform>");
  auto layout = RequireLayout(XfaTemplate(item.repeated(30000), QStringLiteral("tb")));
  ASSERT_TRUE(layout);
  EXPECT_FALSE(layout->FComplete);
  EXPECT_EQ(TextBoxesOf(*layout, QStringLiteral("row")).size(), 72);  // what fits in 720 points
  EXPECT_THROW(BuildXfaLayout(XfaTemplate(item.repeated(100000), QStringLiteral("tb")), QString(),
                              TXfaVariant::xvScreen),
               EXfaError);
  const QString barcode = XfaTemplate(QStringLiteral(
      "<field name=\"Code\" w=\"200pt\" h=\"40pt\"><ui><barcode type=\"code2Of5Interleaved\"/></ui></field>"
      "<draw y=\"100pt\" w=\"40pt\" h=\"20pt\"><value><text>label</text></value></draw>"));
  layout = RequireLayout(barcode, XfaDatasets(QStringLiteral("<Code>%1</Code>").arg(QString(2000000, QLatin1Char('7')))));
  ASSERT_TRUE(layout);
  EXPECT_FALSE(layout->FComplete);
  EXPECT_EQ(layout->FBoxes.size(), 1);  // no bars, only the label
  EXPECT_LT(PeakMemoryKb(), kMemoryLimitKb);
}

// Absurd lengths, sizes and angles are drawn without trouble.
TEST(XfaHostile, AbsurdNumbers) {
  EnsureGuiApp();
  const QString huge = QStringLiteral("99999999999999999999999999");
  const QString body =
      QStringLiteral("<pageSet><pageArea><medium short=\"%1\" long=\"-5\"/></pageArea></pageSet>"
                     "<draw x=\"%1\" y=\"-%1\" w=\"%1in\" h=\"%1\"><font size=\"%1\"/><border><edge thickness=\"%1\"/>"
                     "<corner radius=\"%1\"/></border><value><text>big</text></value></draw>"
                     "<draw w=\"%1\" h=\"%1\"><value><arc startAngle=\"%1\" sweepAngle=\"-%1\"/></value></draw>"
                     "<draw w=\"%1\" h=\"%1\"><value><line><edge thickness=\"%1\"/></line></value></draw>")
          .arg(huge);
  const auto layout = BuildXfaLayout(
      QStringLiteral("<template><subform name=\"f\">%1</subform></template>").arg(body), QString(),
      TXfaVariant::xvScreen);
  ASSERT_TRUE(layout);
  QImage page(200, 260, QImage::Format_RGB32);
  QPainter painter(&page);
  for (int rotation : {0, 90, 180, 270}) layout->Draw(painter, QRectF(0, 0, 200, 260), rotation);
}

TEST(XfaHostile, ImagesThatAreNotPictures) {
  const QString image = QStringLiteral("<draw w=\"50pt\" h=\"50pt\"><value><image contentType=\"image/png\">%1"
                                       "</image></value></draw>"
                                       "<draw y=\"60pt\" w=\"50pt\" h=\"50pt\"><value><image href=\"http://127.0.0.1:9/x.png\"/>"
                                       "</value></draw>"
                                       "<draw y=\"120pt\" w=\"50pt\" h=\"20pt\"><value><text>t</text></value></draw>");
  // A PNG signature followed by rubbish, and a header that claims a huge picture.
  QByteArray huge = QByteArray::fromHex("89504E470D0A1A0A0000000D49484452");
  huge += QByteArray::fromHex("00FFFFFF00FFFFFF0802000000");
  for (const QByteArray &bytes : {QByteArray("\x89PNG rubbish rubbish"), huge}) {
    auto layout = RequireLayout(XfaTemplate(image.arg(QString::fromLatin1(bytes.toBase64()))));
    ASSERT_TRUE(layout);
    EXPECT_FALSE(layout->FComplete);
    EXPECT_TRUE(layout->FImages.isEmpty());
  }
}

}  // namespace
