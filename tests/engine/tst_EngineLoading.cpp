// Loading and binding the engine, and the shared helpers of the writers.

#include "PdfFixtures.h"
#include "TestSupport.h"
#include "uPdfium.h"

#include <gtest/gtest.h>

#include <QDir>

#include <dlfcn.h>

using namespace korvane::test;

TEST(EngineLoading, LoadsFromTheProgramsBinFolderWithoutTheWindowsExport) {
  ASSERT_TRUE(LoadEngine());
  TEngineLock lock;
  EXPECT_NE(Engine().FPDF_LoadMemDocument64, nullptr);
  EXPECT_EQ(Engine().FPDF_RenderPage, nullptr);  // Windows only
  EXPECT_NE(Engine().FPDFDoc_GetAttachmentCount, nullptr);
}

TEST(EngineLoading, BindingNamesTheFirstMissingRequiredFunction) {
  void *notTheEngine = dlopen("libm.so.6", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(notTheEngine, nullptr);
  TPdfiumApi api;
  EXPECT_EQ(BindEngineFunctions(notTheEngine, api), "FPDF_InitLibrary");
  dlclose(notTheEngine);
}

TEST(EngineLoading, CandidatesAreBesideTheProgramThenBinUpwards) {
  const QStringList expected = {"/a/b/c/d/e/f/libpdfium.so", "/a/b/c/d/e/f/bin/libpdfium.so",
                                "/a/b/c/d/e/bin/libpdfium.so", "/a/b/c/d/bin/libpdfium.so",
                                "/a/b/c/bin/libpdfium.so",     "/a/b/bin/libpdfium.so"};
  EXPECT_EQ(EngineCandidates("/a/b/c/d/e/f"), expected);
  EXPECT_EQ(EngineCandidates("/a"), QStringList({"/a/libpdfium.so", "/a/bin/libpdfium.so", "/bin/libpdfium.so"}));
}
