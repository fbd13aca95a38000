/*
 * Tests the outline writer from its pure helpers up to whole files. BuildOutlineTree and
 * RemapOutline are checked on plain lists. The WriteOutline tests write into fixture PDFs and read
 * the result back through qpdf, TPdfDocument and the raw reader. They compare titles, nesting,
 * pages, places on the page, object numbers and the cross-reference tail. The failure tests check
 * the exact message, whether the error is an EPdfOutlineError, and that neither the source nor any
 * target file changes.
 */
#include "RawPdfFixtures.h"
#include "TestSupport.h"
#include "uPdfOutline.h"
#include "uPdfium.h"

#include <QDir>
#include <climits>
#include <limits>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace korvane::test;

namespace {

std::string Str(const QByteArray &b) { return b.toStdString(); }

// Accented titles check that non-ASCII text survives the writer and both readers.
const QString kCzech = QString::fromUtf8("Příliš žluťoučký kůň");
const QString kPolish = QString::fromUtf8("Zażółć gęślą jaźń € \xF0\x9D\x84\x9E");

// Counts Parent hops until a parent of -1, so a top-level node has depth 0.
int Depth(const std::vector<TNode> &nodes, int j) {
  int depth = 0;
  for (int up = nodes[size_t(j)].Parent; up >= 0; up = nodes[size_t(up)].Parent) ++depth;
  return depth;
}

// Each case lists input levels, then expected depths, then expected Kids. Levels are repaired: in
// {0, 3, 1}, the 3 cannot skip two steps, so it becomes a child of node 0. A leading 2 or -4
// becomes top level. Kids counts descendants at every depth, e.g. 3 for node 0 of the third case
// (nodes 1, 2 and 3).
TEST(OutlineTree, RepairsLevelsAndLinksSiblings) {
  struct Case {
    std::vector<int> Levels, Depths, Kids;
  } cases[] = {
      {{0, 3, 1}, {0, 1, 1}, {2, 0, 0}},
      {{2, 0}, {0, 0}, {0, 0}},
      {{0, 1, 2, 1, 0}, {0, 1, 2, 1, 0}, {3, 1, 0, 0, 0}},
      {{-4, 1, 1, 1}, {0, 1, 1, 1}, {3, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    QList<TOutlineEntry> entries;
    for (int level : c.Levels) entries << TOutlineEntry{QStringLiteral("x"), level, 0};
    const std::vector<TNode> nodes = BuildOutlineTree(entries);
    ASSERT_EQ(nodes.size(), c.Levels.size());
    for (size_t j = 0; j < nodes.size(); ++j) {
      EXPECT_EQ(Depth(nodes, int(j)), c.Depths[j]) << "node " << j;
      EXPECT_EQ(nodes[j].Kids, c.Kids[j]) << "node " << j;
      // Sibling links agree in both directions and share the parent.
      if (nodes[j].Next >= 0) {
        EXPECT_EQ(nodes[size_t(nodes[j].Next)].Prev, int(j));
        EXPECT_EQ(nodes[size_t(nodes[j].Next)].Parent, nodes[j].Parent);
      }
    }
  }
  // Intro with two children: first and last child, previous and next.
  const std::vector<TNode> tree =
      BuildOutlineTree({{QStringLiteral("Intro"), 0, 0}, {QStringLiteral("A"), 1, 2}, {QStringLiteral("B"), 1, 5}});
  EXPECT_EQ(tree[0].First, 1);
  EXPECT_EQ(tree[0].Last, 2);
  EXPECT_EQ(tree[1].Next, 2);
  EXPECT_EQ(tree[2].Prev, 1);
  EXPECT_EQ(tree[1].Prev, -1);
  EXPECT_EQ(tree[2].Next, -1);
}

// The new order {2, 0, 1} puts old page 2 at position 0 and old page 0 at position 1. So "zero"
// moves to page 1 and "two" to page 0, keeping its level 1. "none" (page -1) is dropped, and so is
// "seven", whose page is not in the order.
TEST(OutlineTree, RemapFollowsTheNewPageOrder) {
  const QList<TOutlineEntry> entries = {{QStringLiteral("zero"), 0, 0},
                                        {QStringLiteral("none"), 0, -1},
                                        {QStringLiteral("two"), 1, 2},
                                        {QStringLiteral("seven"), 2, 7}};
  const QList<TOutlineEntry> expected = {{QStringLiteral("zero"), 0, 1}, {QStringLiteral("two"), 1, 0}};
  EXPECT_EQ(RemapOutline(entries, {2, 0, 1}), expected);
  // A page shown twice takes its first position.
  EXPECT_EQ(RemapOutline({{QStringLiteral("a"), 0, 1}}, {0, 1, 1})[0].Page, 1);
}

// What qpdf and the engine that shows the document read from a written file.
void ExpectOutlineReadsBack(const QString &path, const QList<TReadOutline> &expected) {
  EXPECT_EQ(QpdfCheckProblems(path), QString());
  EXPECT_EQ(QpdfOutline(path), expected);
  TPdfDocument doc(path, QString());
  QList<TReadOutline> shown;
  for (const TPdfOutlineItem &item : doc.Outline()) shown << TReadOutline{item.Title, item.Level, item.Page};
  EXPECT_EQ(shown, expected);
}

// Writes the outline and checks what outside readers see.
void ExpectOutlineWritten(const QString &source, const QList<TOutlineEntry> &entries,
                          const QList<TReadOutline> &expected) {
  // The source is read before writing, so the prefix check and the source-unchanged check both
  // compare against the original.
  const QByteArray before = ReadAll(source);
  const QString target = QFileInfo(source).dir().filePath(QStringLiteral("out.pdf"));
  WriteOutline(source, target, entries);
  const QByteArray after = ReadAll(target);
  EXPECT_TRUE(after.startsWith(before)) << "the original bytes are not kept";
  EXPECT_EQ(ReadAll(source), before) << "the source was changed";
  // Equal page counts show the appended update left the page tree readable.
  EXPECT_EQ(QpdfPageCount(target), QpdfPageCount(source));
  ExpectOutlineReadsBack(target, expected);
}

TEST(OutlineWriter, WritesTitlesNestingAndPagesIntoVariousFiles) {
  const QList<TOutlineEntry> entries = {
      {kCzech, 0, 0},         {QStringLiteral("Kapitola 1"), 1, 1}, {QStringLiteral("Oddíl 1.1"), 2, 2},
      {kPolish, 1, 3},        {QStringLiteral("Bez cíle"), 0, -1},  {QStringLiteral("Za koncem"), 4, INT_MAX},
      {QStringLiteral("(závorka) \\ <>"), 0, 3},
  };
  // Only "Za koncem" differs from the input. Its level 4 under a level 0 entry becomes 1, and its
  // page INT_MAX lies beyond the four pages, so it reads back as -1. The last title holds
  // parentheses and a backslash, which PDF literal strings must escape.
  const QList<TReadOutline> expected = {
      {kCzech, 0, 0},         {QStringLiteral("Kapitola 1"), 1, 1}, {QStringLiteral("Oddíl 1.1"), 2, 2},
      {kPolish, 1, 3},        {QStringLiteral("Bez cíle"), 0, -1},  {QStringLiteral("Za koncem"), 1, -1},
      {QStringLiteral("(závorka) \\ <>"), 0, 3},
  };
  const QString simple = WriteTempPdf(MakeSimplePdf(4));
  struct Case {
    const char *Name;
    QString Source;
  } cases[] = {
      {"simple file", simple},
      {"rewritten by qpdf", QpdfRewrite(WriteTempPdf(MakeSimplePdf(4)), {QStringLiteral("--object-streams=disable")})},
      {"nested page tree", WriteTempPdf(NestedPageTreePdf())},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    ExpectOutlineWritten(c.Source, entries, expected);
  }
}

// An entry keeps the place on its page that the document's outline gave it
// (a reader opens the page there); one without a place shows the whole page.
TEST(OutlineWriter, EntriesKeepTheirPlaceOnThePage) {
  // Each case pairs the place written with the view the engine reads back. Top 612.5 with no left
  // reads as has-top only, and a NaN top reads as no top while zoom 2 survives.
  struct Case {
    const char *Name;
    TOutlineSpot Spot;
    TPdfDestView Read;
  } cases[] = {
      {"no place", {}, {}},
      {"top only (a heading)", {std::nullopt, 612.5f, 0}, {false, true, 0, 612.5f, 0}},
      {"left, top and zoom", {72, 700, 1.5f}, {true, true, 72, 700, 1.5f}},
      {"a value that is no number", {std::nullopt, std::numeric_limits<float>::quiet_NaN(), 2}, {false, false, 0, 0, 2}},
  };
  // Every case writes into the same target from the same source, replacing the previous result.
  const QString source = WriteTempPdf(MakeSimplePdf(2));
  const QString target = QFileInfo(source).dir().filePath(QStringLiteral("spots.pdf"));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TOutlineEntry entry{QStringLiteral("Kapitola"), 0, 1};
    entry.Spot = c.Spot;
    WriteOutline(source, target, {entry});
    EXPECT_EQ(QpdfCheckProblems(target), QString());
    TPdfDocument doc(target, QString());
    const QList<TPdfOutlineItem> outline = doc.Outline();
    ASSERT_EQ(outline.size(), 1);
    EXPECT_EQ(outline[0].Page, 1);
    EXPECT_EQ(outline[0].View, c.Read);
  }
}

// The new objects start at the old table size: 16 is the outline root, and 17 to 19 are the
// entries. Page 5 is object 4 + 2 × 5 = 14. /Count 3 on the root counts all descendants. The
// catalog, object 1, is rewritten with /Outlines added at the end of its text.
TEST(OutlineWriter, NumbersObjectsAfterTheTableAndAppendsTheCatalogLast) {
  const QString source = WriteTempPdf(MakeSimplePdf(6));  // table size 16; pages 4, 6, ..., 14
  const QString target = source + QStringLiteral(".out");
  WriteOutline(source, target,
               {{QStringLiteral("Intro"), 0, 0}, {QStringLiteral("Part A"), 1, 2}, {QStringLiteral("Part B"), 1, 5}});
  const TPdfFile file = ReadPdfFile(target, TEarlierUpdates::Follow);
  EXPECT_EQ(Str(ReadObject(file, 16)), "<< /Type /Outlines /First 17 0 R /Last 17 0 R /Count 3 >>");
  EXPECT_EQ(Str(ReadObject(file, 17)), "<< /Title " + Str(PdfTextString(QStringLiteral("Intro"))) +
                                           " /Parent 16 0 R /First 18 0 R /Last 19 0 R /Count 2 /Dest [4 0 R /Fit] >>");
  EXPECT_EQ(Str(ReadObject(file, 18)), "<< /Title " + Str(PdfTextString(QStringLiteral("Part A"))) +
                                           " /Parent 17 0 R /Next 19 0 R /Dest [8 0 R /Fit] >>");
  EXPECT_EQ(Str(ReadObject(file, 19)), "<< /Title " + Str(PdfTextString(QStringLiteral("Part B"))) +
                                           " /Parent 17 0 R /Prev 18 0 R /Dest [14 0 R /Fit] >>");
  EXPECT_EQ(Str(ReadObject(file, 1)), "<< /Type /Catalog /Pages 2 0 R  /Outlines 16 0 R >>");
  // The replaced catalog is written after the new outline objects.
  EXPECT_LT(file.Offsets[16], file.Offsets[1]);
  const QByteArray tail = file.Data.mid(file.XrefOffset);
  // The new table holds a subsection for the catalog (1 1) and then one for objects 16 to 19 (16
  // 4). Each 20-byte entry ends in CR LF, hence the \r before 16.
  EXPECT_TRUE(tail.startsWith("xref\n1 1\n")) << Str(tail);
  EXPECT_TRUE(tail.contains("\r\n16 4\n")) << Str(tail);
}

// The old outline is objects 4 and 5, so the new root becomes 6. In the catalog only the /Outlines
// value changes, and the key order is kept.
TEST(OutlineWriter, ReplacesAnExistingOutline) {
  const QString source = WriteTempPdf(BuildClassicPdf({
      "<< /Type /Catalog /Outlines 4 0 R /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>",
      "<< /Type /Outlines /First 5 0 R /Last 5 0 R /Count 1 >>",
      "<< /Title (Old) /Parent 4 0 R /Dest [3 0 R /Fit] >>",
  }));
  ASSERT_EQ(QpdfOutline(source).size(), 1);
  ExpectOutlineWritten(source, {{QStringLiteral("New"), 0, 0}}, {{QStringLiteral("New"), 0, 0}});
  const TPdfFile file = ReadPdfFile(QFileInfo(source).dir().filePath(QStringLiteral("out.pdf")), TEarlierUpdates::Follow);
  EXPECT_EQ(Str(ReadObject(file, 1)), "<< /Type /Catalog /Outlines 6 0 R /Pages 2 0 R >>");
  // An empty list leaves an empty outline.
  ExpectOutlineWritten(source, {}, {});
}

// Writing onto the source itself succeeds. After that, first carries an update layer, and the next
// write refuses it with the layers message while the second file keeps its bytes.
TEST(OutlineWriter, RefusesItsOwnOutputAndLeavesTargetAlone) {
  const QString dir = NewTempDir();
  const QString first = dir + QStringLiteral("/first.pdf");
  const QString second = dir + QStringLiteral("/second.pdf");
  WriteAll(first, MakeSimplePdf(3));
  WriteOutline(first, first, {{QStringLiteral("One"), 0, 0}});  // source and target the same file
  ExpectOutlineReadsBack(first, {{QStringLiteral("One"), 0, 0}});
  WriteAll(second, "keep me");
  try {
    WriteOutline(first, second, {{kCzech, 0, 2}});
    ADD_FAILURE() << "no error raised";
  } catch (const EPdfRawError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Dokument má více vrstev změn, než program umí zapsat."));
  }
  EXPECT_EQ(ReadAll(second), QByteArray("keep me"));
}

TEST(OutlineWriter, FailuresWriteNothing) {
  const QByteArray good = MakeSimplePdf(2);
  QByteArray damagedXref = good;
  // Both strings are 7 bytes, so the subsection start turns negative without shifting any offset.
  damagedXref.replace(damagedXref.lastIndexOf("xref\n0 "), 7, "xref\n-3");
  QByteArray truncatedTrailer = good.left(good.lastIndexOf(">>"));
  // Cuts the file at the trailer's closing >> and then appends a startxref pointing at the
  // unchanged table, leaving the trailer dictionary unterminated.
  truncatedTrailer += "\nstartxref\n" + QByteArray::number(good.lastIndexOf("xref\n0 ")) + "\n%%EOF\n";
  QByteArray noRoot = good;
  noRoot.replace("/Root 1 0 R", "/Info 1 0 R");
  QByteArray noPages = good;
  noPages.replace("/Pages 2 0 R", "/Pagez 2 0 R");
  const QByteArray xrefStream =
      ReadAll(QpdfRewrite(WriteTempPdf(good), {QStringLiteral("--object-streams=generate")}));
  // qpdf's --encrypt takes an empty user password, the owner password "owner" and a 256-bit key
  // length, ending with --.
  const QByteArray encrypted = ReadAll(QpdfRewrite(
      WriteTempPdf(good), {QStringLiteral("--object-streams=disable"), QStringLiteral("--encrypt"), QString(),
                           QStringLiteral("owner"), QStringLiteral("256"), QStringLiteral("--")}));
  const QList<TOutlineEntry> entries = {{kCzech, 0, 1}};
  struct Case {
    const char *Name;
    QByteArray Data;
    QList<TOutlineEntry> Entries;
    const char *Message;
    // True where the error must be the EPdfOutlineError subclass. False where any other
    // EPdfRawError is expected.
    bool OutlineError;
  } cases[] = {
      {"cross-reference stream", xrefStream, entries,
       "Dokument má křížové odkazy v podobě, kterou program neumí zapsat.", false},
      {"damaged table", damagedXref, entries, "Soubor PDF je poškozený (tabulka odkazů).", false},
      {"truncated trailer", truncatedTrailer, entries, "Soubor PDF je poškozený (slovník).", false},
      {"garbage", "\x89PNG\r\n\x1A\n not a PDF", entries, "Soubor PDF je poškozený (chybí startxref).", false},
      {"no catalog", noRoot, entries, "Soubor PDF je poškozený (chybí katalog).", true},
      {"no page tree", noPages, entries, "Soubor PDF je poškozený (strom stránek).", true},
      {"encrypted", encrypted, entries, "Dokument je zašifrovaný, osnovu do něj program zapsat neumí.", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString source = WriteTempPdf(c.Data);
    const QString dir = QFileInfo(source).absolutePath();
    const QString existing = dir + QStringLiteral("/existing.pdf");
    WriteAll(existing, "keep me");
    // Both an existing and an absent target are tried, so a failure must neither overwrite the one
    // nor create the other.
    for (const QString &target : {existing, dir + QStringLiteral("/absent.pdf")}) {
      try {
        WriteOutline(source, target, c.Entries);
        ADD_FAILURE() << "no error raised";
      } catch (const EPdfRawError &e) {
        EXPECT_EQ(e.Message(), QString::fromUtf8(c.Message));
        EXPECT_EQ(dynamic_cast<const EPdfOutlineError *>(&e) != nullptr, c.OutlineError);
      }
    }
    EXPECT_EQ(ReadAll(existing), "keep me");
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/absent.pdf")));
    EXPECT_EQ(ReadAll(source), c.Data);
  }
  // Without pages to point at, the page tree is not needed.
  const QString source = WriteTempPdf(noPages);
  // When no entry points at a page (-1), the file that failed above for lacking /Pages is
  // accepted.
  EXPECT_NO_THROW(WriteOutline(source, source + QStringLiteral(".out"), {{QStringLiteral("x"), 0, -1}}));
}

// Missing source and a target in a nonexistent folder raise EFileError, even with an empty entry
// list.
TEST(OutlineWriter, UnreadableSourceAndUnwritableTargetRaiseFileErrors) {
  const QString dir = NewTempDir();
  EXPECT_THROW(WriteOutline(dir + QStringLiteral("/missing.pdf"), dir + QStringLiteral("/o.pdf"), {}), EFileError);
  const QString source = WriteTempPdf(MakeSimplePdf(1));
  EXPECT_THROW(WriteOutline(source, dir + QStringLiteral("/no/such/folder/o.pdf"), {}), EFileError);
}

}  // namespace
