// A missing shared fixture or judge fails the test with a message naming the
// file; a present one passes silently.
#include "TestSupport.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <cstdlib>

using namespace korvane::test;

namespace {

// Fixture is called twice because each EXPECT_NONFATAL_FAILURE checks one substring of the
// message: first the fixed prefix, then the path.
TEST(SharedFixtureTest, MissingFixtureFailsAndNamesTheFile) {
  EXPECT_NONFATAL_FAILURE(Fixture("xfa/no-such-form.pdf"), "shared fixture missing:");
  EXPECT_NONFATAL_FAILURE(Fixture("xfa/no-such-form.pdf"), "xfa/no-such-form.pdf");
}

// Points the shared folder at an empty temporary directory. Afterwards it restores the old value,
// or unsets the variable if none was set, so later tests see the real folder.
TEST(SharedFixtureTest, MissingSharedFolderFailsForFixturesAndTheJudge) {
  const QByteArray old = qgetenv("KORVANE_SHARED_DIR");
  const bool had = qEnvironmentVariableIsSet("KORVANE_SHARED_DIR");
  qputenv("KORVANE_SHARED_DIR", QFile::encodeName(NewTempDir("no-shared")));
  EXPECT_NONFATAL_FAILURE(Fixture("signed-pdfs/doc-firmado.pdf"), "shared fixture missing:");
  EXPECT_NONFATAL_FAILURE(JudgePdfTool(), "shared tool missing:");
  if (had) qputenv("KORVANE_SHARED_DIR", old);
  else qunsetenv("KORVANE_SHARED_DIR");
}

// Passes only where the real shared folder holds the fixture and an executable judge.
TEST(SharedFixtureTest, PresentFixtureAndJudgeAreFound) {
  EXPECT_TRUE(QFileInfo::exists(Fixture("signed-pdfs/doc-firmado.pdf")));
  EXPECT_TRUE(QFileInfo(JudgePdfTool()).isExecutable());
}

}  // namespace
