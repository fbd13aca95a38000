// Loading and binding the engine, and the shared helpers of the writers.

#include "PdfFixtures.h"
#include "TestSupport.h"
#include "uPdfium.h"
#include "uPdfiumEngine.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

using namespace korvane::test;

// Optional functions bind to null instead of failing the load: FPDF_RenderPage is absent on this
// platform while the attachment functions are present.
TEST(EngineLoading, LoadsFromTheProgramsBinFolderWithoutTheWindowsExport) {
  ASSERT_TRUE(LoadEngine());
  TEngineLock lock;
  EXPECT_NE(Engine().FPDF_LoadMemDocument64, nullptr);
  EXPECT_EQ(Engine().FPDF_RenderPage, nullptr);  // Windows only
  EXPECT_NE(Engine().FPDFDoc_GetAttachmentCount, nullptr);
}

TEST(EngineLoading, BindingNamesTheFirstMissingRequiredFunction) {
  // libm is a real shared library that has none of the engine's symbols, so binding stops at the
  // first required name and returns it.
  void *notTheEngine = dlopen("libm.so.6", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(notTheEngine, nullptr);
  TPdfiumApi api;
  EXPECT_EQ(BindEngineFunctions(notTheEngine, api), "FPDF_InitLibrary");
  dlclose(notTheEngine);
}

// Candidates are the folder itself, then its bin, then bin in each of four ancestors. From
// /a/b/c/d/e/f that ends at /a/b/bin. From /a the walk stops at the root, which gives three
// entries.
TEST(EngineLoading, CandidatesAreBesideTheProgramThenBinUpwards) {
  const QStringList expected = {"/a/b/c/d/e/f/libpdfium.so", "/a/b/c/d/e/f/bin/libpdfium.so",
                                "/a/b/c/d/e/bin/libpdfium.so", "/a/b/c/d/bin/libpdfium.so",
                                "/a/b/c/bin/libpdfium.so",     "/a/b/bin/libpdfium.so"};
  EXPECT_EQ(EngineCandidates("/a/b/c/d/e/f"), expected);
  EXPECT_EQ(EngineCandidates("/a"), QStringList({"/a/libpdfium.so", "/a/bin/libpdfium.so", "/bin/libpdfium.so"}));
}

TEST(WriterHelpers, ReadFileOrFail) {
  const QString folder = NewTempDir();
  WriteAll(folder + "/empty.pdf", {});
  WriteAll(folder + "/data.pdf", "abc");
  // An empty file reads as an empty array, not as an error.
  EXPECT_EQ(ReadFileOrFail(folder + "/empty.pdf"), QByteArray());
  EXPECT_EQ(ReadFileOrFail(folder + "/data.pdf"), "abc");
  // A missing file and a folder fail with the same message, which names only the file name and not
  // the path.
  for (const QString &bad : {folder + "/missing.pdf", folder}) {
    try {
      ReadFileOrFail(bad);
      ADD_FAILURE() << "no error";
    } catch (const EPdfError &e) {
      EXPECT_EQ(e.Message(), "Soubor " + QFileInfo(bad).fileName() +
                                 " se nepodařilo přečíst. Není otevřený v jiném programu?");
    }
  }
}

TEST(WriterHelpers, SaveEngineDocumentWritesWholeFilesOnly) {
  RequireEngineForWriting();
  TEngineLock lock;
  TDocumentPtr doc(Engine().FPDF_CreateNewDocument());
  TPagePtr page(Engine().FPDFPage_New(doc.get(), 0, 300, 200));
  ASSERT_TRUE(page);
  const QString folder = NewTempDir();
  // An existing file at the target is overwritten in full, and qpdf then confirms the result is a
  // complete PDF.
  WriteAll(folder + "/out.pdf", "old content");
  SaveEngineDocument(doc.get(), folder + "/out.pdf");
  EXPECT_EQ(RunProgram("qpdf", {"--check", folder + "/out.pdf"}).ExitCode, 0);
  try {
    // A path whose folders do not exist gives a write error that names only out.pdf.
    SaveEngineDocument(doc.get(), folder + "/no/such/out.pdf");
    ADD_FAILURE() << "no error";
  } catch (const EPdfError &e) {
    EXPECT_EQ(e.Message(), "Soubor out.pdf se nepodařilo zapsat.");
  }
}

TEST(WriterHelpers, MemoryFileAccessReadsOnlyInsideTheBuffer) {
  const QByteArray data = "0123456789";
  TMemoryFileAccess access(data);
  EXPECT_EQ(access.m_FileLen, 10u);
  unsigned char out[10] = {};
  // A read that fits inside the 10 bytes returns 1 and copies exactly those bytes.
  EXPECT_EQ(access.m_GetBlock(access.m_Param, 3, out, 4), 1);
  EXPECT_EQ(QByteArray(reinterpret_cast<char *>(out), 4), "3456");
  // Position 8 plus 3 bytes would end at 11, past the buffer, so it returns 0. The position ~0ul
  // checks that position plus size cannot wrap around and pass.
  EXPECT_EQ(access.m_GetBlock(access.m_Param, 8, out, 3), 0);
  EXPECT_EQ(access.m_GetBlock(access.m_Param, ~0ul, out, 2), 0);
}

TEST(WriterHelpers, FontTableAndStyles) {
  // Bold counts 1 and italic counts 2, so both give 3. Underline and strike-out do not change the
  // index.
  EXPECT_EQ(StyleIndex({}), 0);
  EXPECT_EQ(StyleIndex(fsBold), 1);
  EXPECT_EQ(StyleIndex(fsItalic | fsUnderline), 2);
  EXPECT_EQ(StyleIndex(fsBold | fsItalic | fsStrikeOut), 3);
  const std::tuple<TStampFont, int, QString> cases[] = {
      {sfSans, 0, "DejaVuSans.ttf"},          {sfSans, 3, "DejaVuSans-BoldOblique.ttf"},
      {sfSerif, 2, "DejaVuSerif-Italic.ttf"}, {sfScript, 0, "GreatVibes-Regular.ttf"},
      {sfScript, 1, ""},                      {sfSans, 4, ""}};
  for (const auto &[family, style, name] : cases) {
    const QString path = FontFileFor(family, style);
    EXPECT_EQ(QFileInfo(path).fileName(), name);
    if (!name.isEmpty()) {
      EXPECT_EQ(path, BuildDir() + "/bin/fonts/" + name);
    }
  }
}

TEST(WriterHelpers, FontFolderIsSearchedUpToFourLevelsUp) {
  const QString root = NewTempDir();
  QDir(root).mkpath("fonts");
  QDir(root).mkpath("a/b/c/d/e");
  WriteAll(root + "/fonts/X.ttf", "x");
  // The search looks in fonts and bin/fonts of the start folder and its ancestors. From a/b/c/d
  // the root is four levels up, so root/fonts is found.
  EXPECT_EQ(FindFontFileFrom(root + "/a/b/c/d", "X.ttf"), root + "/fonts/X.ttf");
  EXPECT_EQ(FindFontFileFrom(root + "/a/b/c/d/e", "X.ttf"), "");  // five levels up
  QDir(root).mkpath("a/b/c/d/e/bin/fonts");
  WriteAll(root + "/a/b/c/d/e/bin/fonts/X.ttf", "x");
  EXPECT_EQ(FindFontFileFrom(root + "/a/b/c/d/e", "X.ttf"), root + "/a/b/c/d/e/bin/fonts/X.ttf");
}
