// The redaction fuzz target's starting contents and the contents that once
// broke the editor keep its promises (fuzz/RedactContentProbe.h).

#include "RedactContentProbe.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

TEST(RedactFuzzInputs, KeepTheirPromises) {
  int seen = 0;
  for (const char *folder : {"corpus-redact", "regressions-redact"}) {
    const QDir dir(QStringLiteral(KORVANE_REDACT_FUZZ_DIR "/") + QLatin1String(folder));
    for (const QString &name : dir.entryList(QDir::Files)) {
      QFile file(dir.filePath(name));
      ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
      EXPECT_EQ(ProbeRedactContent(file.readAll()), QString()) << folder << "/" << name.toStdString();
      ++seen;
    }
  }
  EXPECT_GT(seen, 2);
}
