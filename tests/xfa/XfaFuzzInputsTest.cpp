// The XFA fuzz target's starting files and the inputs that once broke the
// layout keep its promises (fuzz/XfaProbe.h).

#include "XfaProbe.h"
#include "XfaTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

TEST(XfaFuzzInputs, KeepTheirPromises) {
  korvane::test::EnsureGuiApp();
  int seen = 0;
  for (const char *folder : {"corpus", "regressions"}) {
    const QDir dir(QStringLiteral(KORVANE_XFA_TEST_DIR "/fuzz/") + QLatin1String(folder));
    for (const QString &name : dir.entryList(QDir::Files)) {
      QFile file(dir.filePath(name));
      ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
      EXPECT_EQ(ProbeXfaLayout(file.readAll()), QString()) << folder << "/" << name.toStdString();
      ++seen;
    }
  }
  EXPECT_GT(seen, 1);
}
