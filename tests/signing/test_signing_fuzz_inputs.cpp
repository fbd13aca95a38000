// The starting files of the signing fuzz targets and the inputs that once
// broke a parser keep the parsers' promises (fuzz/SigningProbes.h).

#include "SigningProbes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <functional>

namespace {

int ReplayFolders(const QString &kind, const std::function<QString(const QByteArray &)> &probe) {
  int seen = 0;
  for (const QString &folder : {QStringLiteral("corpus-"), QStringLiteral("regressions-")}) {
    const QDir dir(QStringLiteral(KORVANE_SIGNING_FUZZ_DIR "/") + folder + kind);
    for (const QString &name : dir.entryList(QDir::Files)) {
      QFile file(dir.filePath(name));
      EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
      EXPECT_EQ(probe(file.readAll()), QString()) << (folder + kind + u'/' + name).toStdString();
      ++seen;
    }
  }
  return seen;
}

TEST(SigningFuzzInputs, TrustedListXmlKeepsItsPromises) {
  EXPECT_GT(ReplayFolders(QStringLiteral("xml"), ProbeTrustListXml), 2);
}

TEST(SigningFuzzInputs, CmsAndTimeStampsKeepTheirPromises) {
  EXPECT_GT(ReplayFolders(QStringLiteral("cms"), ProbeCmsAndTimeStamp), 2);
}

}  // namespace
