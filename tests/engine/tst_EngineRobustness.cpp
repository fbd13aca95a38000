// Inputs that once broke or stressed the engine path (kept from fuzzing) and
// the fuzzer's seeds, replayed through the same steps as the fuzz target.

#include "EngineExercise.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace korvane::test;

TEST(EngineRobustness, KeptFuzzInputsNeverCrash) {
  const QString scratch = NewTempDir() + "/input.pdf";
  int replayed = 0;
  for (const char *sub : {"seeds", "regressions"}) {
    const QDir folder(QStringLiteral(KORVANE_ENGINE_TEST_DIR "/fuzz/") + sub);
    for (const QString &name : folder.entryList(QDir::Files)) {
      SCOPED_TRACE(name.toStdString());
      ExerciseEngine(ReadAll(folder.filePath(name)), scratch);
      ++replayed;
    }
  }
  EXPECT_GT(replayed, 0);
}
