/*
 * Helpers for the XFA layout tests. EnsureGuiApp creates the process-wide QGuiApplication once.
 * XfaTemplate and XfaDatasets wrap a body or record in minimal packets, and RequireLayout builds a
 * layout from those packets, recording a gtest failure when it gets none. TextBoxesOf filters that
 * layout's boxes.
 */
#include "XfaTestSupport.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

namespace korvane::test {

void EnsureGuiApp() {
  // Static because QGuiApplication keeps references to argc and argv, so they must outlive it.
  static int argc = 1;
  static char name[] = "xfa_tests";
  static char *argv[] = {name, nullptr};
  // Only the first call creates one; later calls find the instance and do nothing.
  if (!QGuiApplication::instance()) new QGuiApplication(argc, argv);  // lives until the process ends
}

QString XfaTemplate(const QString &body, const QString &rootLayout) {
  // %1 becomes the root subform's layout attribute and %2 follows the pageSet, so body sits after
  // the page definitions.
  return QStringLiteral(
             "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\">"
             "<subform name=\"form1\" layout=\"%1\">"
             "<pageSet><pageArea name=\"Page1\"><contentArea x=\"36pt\" y=\"36pt\" w=\"540pt\" h=\"720pt\"/>"
             "<medium stock=\"default\" short=\"612pt\" long=\"792pt\"/></pageArea></pageSet>%2"
             "</subform></template>")
      .arg(rootLayout, body);
}

QString XfaDatasets(const QString &record) {
  return QStringLiteral("<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\">"
                        "<xfa:data><form1>%1</form1></xfa:data></xfa:datasets>")
      .arg(record);
}

std::unique_ptr<TXfaLayout> RequireLayout(const QString &templateXml, const QString &datasetsXml,
                                          TXfaVariant variant) {
  auto layout = BuildXfaLayout(templateXml, datasetsXml, variant);
  // EXPECT rather than ASSERT, so the test goes on and the caller gets the null pointer; only the
  // first 400 characters are printed.
  EXPECT_TRUE(layout) << "no layout for " << templateXml.left(400).toStdString();
  return layout;
}

QList<TXfaBox> TextBoxesOf(const TXfaLayout &layout, const QString &text) {
  QList<TXfaBox> boxes;
  for (const TXfaBox &box : layout.FBoxes)
    if (box.Kind == xkText && box.Text == text) boxes << box;
  return boxes;
}

}  // namespace korvane::test
