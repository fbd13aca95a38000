#include "RawPdfFixtures.h"
#include "RawPdfProbe.h"
#include "TestSupport.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace korvane::test;

namespace {

// Every seed and every input the fuzzer once broke the reader with keeps
// its promises: refused with a message, or extended so that it reads back.
TEST(PdfRawFuzzInputs, KeepTheirPromises) {
  int seen = 0;
  for (const char *folder : {"corpus", "regressions"}) {
    const QDir dir(QStringLiteral(KORVANE_RAWPDF_FUZZ_DIR "/") + QLatin1String(folder));
    for (const QString &name : dir.entryList(QDir::Files)) {
      EXPECT_EQ(ProbeRawPdf(ReadAll(dir.filePath(name))), QString()) << folder << "/" << name.toStdString();
      ++seen;
    }
  }
  EXPECT_GT(seen, 0);
}

// The fixtures the other tests build, and their outline-carrying results.
TEST(PdfRawFuzzInputs, FixturesKeepThePromisesToo) {
  for (const QByteArray &pdf : {MakeSimplePdf(3), NestedPageTreePdf()}) EXPECT_EQ(ProbeRawPdf(pdf), QString());
}

}  // namespace
