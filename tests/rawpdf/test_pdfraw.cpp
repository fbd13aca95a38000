/*
 * Exercises the raw PDF layer in three parts: lexical helpers that find or rewrite dictionary
 * entries and mark where one object ends, the reader that turns a classic cross-reference table,
 * trailer and page tree into a TPdfFile, and the writer that appends objects as an incremental
 * update. Most tests are tables of inputs and expected outputs, and every failure is checked by
 * its EPdfRawError message through RawErrorOf. Reader tests build files with fixture helpers and
 * damage them by replacing bytes. Writer tests parse their own output again with
 * TEarlierUpdates::Follow, and one also checks the result with qpdf.
 */
#include "RawPdfFixtures.h"
#include "TestSupport.h"
#include "uPdfRaw.h"

#include <gtest/gtest.h>

using namespace korvane::test;

namespace {

// Converting to std::string lets EXPECT_EQ compare contents against a string literal and print a
// mismatch as text.
std::string Str(const QByteArray &b) { return b.toStdString(); }

// The message a call raises as EPdfRawError; empty when it raises nothing.
template <typename F>
QString RawErrorOf(F &&call) {
  // Only EPdfRawError is caught, so any other exception escapes and fails the test instead of
  // being read as a message.
  try {
    call();
  } catch (const EPdfRawError &e) {
    return e.Message();
  }
  // The empty result never equals an expected message, so a call that should throw but succeeds
  // still fails its check.
  return {};
}

// Only keys at the dictionary's own level count. A longer name that starts with the key, a key
// inside a nested dictionary, string, comment or array, and a key with no value all give an empty
// result. A value comes back as one whole object without its surrounding whitespace, such as the
// full nested /Kids array.
TEST(PdfRawLexical, DictValueFindsTopLevelKeysOnly) {
  struct Case {
    const char *Dict, *Key, *Value;
  } cases[] = {
      {"<< /Root 1 0 R /Size 5 >>", "/Root", "1 0 R"},
      {"<< /RootX 4 0 R /Root 1 0 R >>", "/Root", "1 0 R"},
      {"<< /RootX 4 0 R >>", "/Root", ""},
      {"<< /Info << /Root 9 0 R >> >>", "/Root", ""},
      {"<</Type/Catalog/Pages 2 0 R>>", "/Pages", "2 0 R"},
      {"<< /Title (a >> b \\) /Root) /Root 3 0 R >>", "/Root", "3 0 R"},
      {"<< /T <41>>>", "/T", "<41>"},
      {"<< /Kids [1 0 R [2 0 R] << /A 1 >>] /X 1 >>", "/Kids", "[1 0 R [2 0 R] << /A 1 >>]"},
      {"<< % comment /Root 7 0 R\n /Root 2 0 R >>", "/Root", "2 0 R"},
      {"<< /Size >>", "/Size", ""},
      {"[ /Root 1 0 R ]", "/Root", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(Str(DictValue(c.Dict, c.Key)), c.Value) << c.Dict;
}

// When the key is missing at the top level, the entry is added before the closing >> with its own
// leading space, which is why the second case ends up with two spaces. When the key is present,
// only the old value object is replaced and the delimiters around it stay, with spaces added where
// the new value would otherwise run into a neighbour ("(x)y" becomes " 12 y").
TEST(PdfRawLexical, SetDictEntryReplacesInPlaceOrAddsBeforeTheEnd) {
  struct Case {
    const char *Dict, *Key, *Value, *Result;
  } cases[] = {
      {"<< /Size 10 >>", "/Size", "12", "<< /Size 12 >>"},
      {"<< /Size 10 >>", "/Prev", "7", "<< /Size 10  /Prev 7 >>"},
      {"<</Outlines 5 0 R/Type/Catalog>>", "/Outlines", "20 0 R", "<</Outlines 20 0 R/Type/Catalog>>"},
      {"<< /A << /Outlines 1 0 R >> >>", "/Outlines", "2 0 R", "<< /A << /Outlines 1 0 R >>  /Outlines 2 0 R >>"},
      {"<</Size/X>>", "/Size", "12", "<</Size 12>>"},
      {"<</Size(x)y>>", "/Size", "12", "<</Size 12 y>>"},
  };
  // The fourth case leaves the nested /Outlines alone and adds a new one at the top level.
  for (const Case &c : cases) EXPECT_EQ(Str(SetDictEntry(c.Dict, c.Key, c.Value)), c.Result) << c.Dict;
  // Without its end, or with keys the scan cannot reach, an added entry
  // would never be found again.
  for (const char *damaged : {"<< /Size 10", "<< /Size 10 1 0 obj /Root 1 0 R >>", "<< /Size 10 /Pr>>", "[ /Size 10 >>"})
    EXPECT_EQ(RawErrorOf([&] { SetDictEntry(damaged, "/Prev", "7"); }),
              QStringLiteral("Soubor PDF je poškozený (slovník).")) << damaged;
}

TEST(PdfRawLexical, SmallTextHelpers) {
  // The output is UTF-16BE with a byte-order mark, written as a hex string. A character from a
  // four-byte UTF-8 sequence becomes a surrogate pair, as the second case shows.
  EXPECT_EQ(Str(PdfTextString(QStringLiteral("A\u00E9"))), "<FEFF004100E9>");
  EXPECT_EQ(Str(PdfTextString(QString::fromUtf8("\xF0\x9D\x84\x9E"))), "<FEFFD834DD1E>");
  // The reference and a trailing space go in just before the closing bracket. Text that is not an
  // array is refused.
  EXPECT_EQ(Str(AddRefToArray("[1 0 R]", 5)), "[1 0 R 5 0 R ]");
  EXPECT_EQ(RawErrorOf([] { AddRefToArray("1 0 R", 5); }), QStringLiteral("Soubor PDF je poškozený (pole odkazů)."));
  struct Case {
    const char *Text;
    int Num;
  } refs[] = {{"12 0 R", 12}, {"/Name", -1}, {"12", -1}, {"", -1}, {"99999999999 0 R", -1}};
  // Anything other than an "N G R" reference gives -1, and so does a number too large for int.
  for (const Case &c : refs) EXPECT_EQ(RefNumber(c.Text), c.Num) << c.Text;
}

// ObjectEnd returns the offset just past the one object that starts at the given position, leading
// whitespace included. Strings with nested or escaped parentheses, hex strings, nested containers
// and comments are skipped, so delimiters inside them don't end the object. "N G R" counts as one
// object but "N G obj" does not, a lone closing bracket is one token, and an unclosed object runs
// to the end of the text.
TEST(PdfRawLexical, ObjectEndCoversOneObject) {
  struct Case {
    const char *Text, *Object;
  } cases[] = {
      {"  (a (b) \\) c) rest", "  (a (b) \\) c)"},
      {"/Name/Next", "/Name"},
      {"<< /A << /B (>>) >> >> x", "<< /A << /B (>>) >> >>"},
      {"<0A1B> x", "<0A1B>"},
      {"[1 [2] (]) <5D>] x", "[1 [2] (]) <5D>]"},
      {"12 0 R /X", "12 0 R"},
      {"12 0 obj", "12"},
      {"true]", "true"},
      {"] x", "]"},
      {"<< /A 1 % >> ]\n>> x", "<< /A 1 % >> ]\n>>"},
      {"[1 % ]\n2] x", "[1 % ]\n2]"},
      {"<< /Unclosed 1", "<< /Unclosed 1"},
  };
  for (const Case &c : cases) {
    const QByteArray text = c.Text;
    EXPECT_EQ(Str(text.left(ObjectEnd(text, 0))), c.Object) << c.Text;
  }
}

// Each case changes only the line endings of the table entries or the bytes after %%EOF, or adds a
// commented startxref that must not be taken for the real one.
TEST(PdfRawReader, ReadsClassicTablesInTheirVariants) {
  const QList<QByteArray> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"};
  struct Case {
    const char *Name;
    TClassicPdfOptions Options;
    QByteArray Comment;  // put before the trailer
  } cases[] = {
      {"CR LF entries", {" \r\n", {}, "\n"}, {}},
      {"LF-only entries", {"\n", {}, "\n"}, {}},
      {"ending in %%EOF", {" \n", {}, ""}, {}},
      {"ending in CR LF", {" \n", {}, "\r\n"}, {}},
      {"ending in CR", {" \n", {}, "\r"}, {}},
      {"an earlier startxref in a comment", {" \n", {}, "\n"}, "%startxref 5\n"},
  };
  for (const Case &c : cases) {
    QByteArray pdf = BuildClassicPdf(objects, c.Options);
    if (!c.Comment.isEmpty()) pdf.insert(pdf.lastIndexOf("trailer"), c.Comment);
    const TPdfFile file = ParsePdfData(pdf);
    // There are three offsets: free entry 0 and the two objects. Entry 0 reads as -1.
    EXPECT_EQ(file.Offsets.size(), 3u) << c.Name;
    EXPECT_EQ(file.Offsets[0], -1) << c.Name;
    EXPECT_EQ(Str(ReadObject(file, 1)), "<< /Type /Catalog /Pages 2 0 R >>") << c.Name;
    EXPECT_EQ(Str(DictValue(file.Trailer, "/Root")), "1 0 R") << c.Name;
    EXPECT_TRUE(file.Data.startsWith(pdf)) << c.Name;
    // Only a file ending in neither LF nor CR gets a line feed added.
    EXPECT_EQ(file.Data.size(), pdf.size() + (c.Options.FileEnd.isEmpty() ? 1 : 0)) << c.Name;
  }
}

// The leaves of the nested fixture, depth first, are 4, 5, 6 and 8. Index 4 is past the last page
// and gives -1, and the last argument of CollectPageObjects caps how many pages are collected.
TEST(PdfRawReader, FindsPagesDepthFirst) {
  const TPdfFile file = ParsePdfData(NestedPageTreePdf());
  const int expected[] = {4, 5, 6, 8, -1};
  for (int index = 0; index < 5; ++index) {
    int counter = 0;
    EXPECT_EQ(FindPageObject(file, 2, index, counter), expected[index]) << index;
  }
  EXPECT_EQ(CollectPageObjects(file, 2, 10), (std::vector<int>{4, 5, 6, 8}));
  EXPECT_EQ(CollectPageObjects(file, 2, 2), (std::vector<int>{4, 5}));
}

TEST(PdfRawReader, PageTreeLoopsEnd) {
  // Node 2 lists itself and node 3, which lists node 2 again.
  const TPdfFile file = ParsePdfData(BuildClassicPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [2 0 R 3 0 R 2 0 R 4 0 R] /Count 1 >>",
      "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R >>",
  }));
  // counter holds the number of pages passed during one search, so it must be reset before each
  // call. The search ends with page 4 counted once, which makes index 1 give -1.
  int counter = 0;
  EXPECT_EQ(FindPageObject(file, 2, 0, counter), 4);
  counter = 0;
  EXPECT_EQ(FindPageObject(file, 2, 1, counter), -1);
}

TEST(PdfRawReader, RefusesFilesItCannotReadWithTheirMessage) {
  const QByteArray good = MakeSimplePdf(1);
  const qsizetype xref = good.lastIndexOf("xref\n0 ");
  QByteArray badHeader = good;
  badHeader.replace(xref, 7, "xref\nzz");
  QByteArray truncatedTrailer = good;
  truncatedTrailer.replace(truncatedTrailer.lastIndexOf(">>"), 2, "  ");
  QByteArray noTrailerDict = good;
  noTrailerDict.replace(noTrailerDict.lastIndexOf("<<"), 2, "  ");
  QByteArray outside = good;
  // startxref then names an offset the file doesn't contain.
  outside.replace(outside.lastIndexOf("startxref\n") + 10, QByteArray::number(xref).size(), "999999");
  QByteArray hugeCount = good;
  // The first subsection header now has a start number far outside int range.
  hugeCount.replace(xref, 8, "xref\n9999999999999 1");
  // Only the first 40 bytes of the table are kept, followed by a new startxref that points at
  // them.
  QByteArray cutInTable = good.left(xref + 40);
  cutInTable += "\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
  QByteArray selfPrev = good;  // any /Prev, even one that loops
  selfPrev.replace(selfPrev.lastIndexOf(">>"), 2, "/Prev " + QByteArray::number(xref) + " >>");

  // qpdf's generated object streams come with a cross-reference stream instead of a classic table.
  const QByteArray xrefStream =
      ReadAll(QpdfRewrite(WriteTempPdf(good), {QStringLiteral("--object-streams=generate")}));
  // The table holds only entry 0, so /Size 1 is below the minimum of 2 the reader accepts.
  const QByteArray tooSmall =
      "%PDF-1.4\nxref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 1 >>\nstartxref\n9\n%%EOF\n";
  struct Case {
    const char *Name;
    QByteArray Data;
    const char *Message;
  } cases[] = {
      {"garbage", "Hello, this is no PDF at all.", "Soubor PDF je poškozený (chybí startxref)."},
      {"empty", "", "Soubor PDF je poškozený (chybí startxref)."},
      {"startxref outside", outside, "Soubor PDF je poškozený (neplatný startxref)."},
      {"startxref without number", "%PDF-1.4\nstartxref\n%%EOF", "Soubor PDF je poškozený (neplatný startxref)."},
      {"cross-reference stream", xrefStream, "Dokument má křížové odkazy v podobě, kterou program neumí zapsat."},
      {"startxref at garbage", "%PDF-1.4\nhello\nstartxref\n9\n%%EOF", "Dokument má křížové odkazy v podobě, kterou program neumí zapsat."},
      {"bad subsection header", badHeader, "Soubor PDF je poškozený (tabulka odkazů)."},
      {"huge subsection", hugeCount, "Soubor PDF je poškozený (tabulka odkazů)."},
      {"table cut short", cutInTable, "Soubor PDF je poškozený (tabulka odkazů)."},
      {"earlier update", selfPrev, "Dokument má více vrstev změn, než program umí zapsat."},
      {"trailer without end", truncatedTrailer, "Soubor PDF je poškozený (slovník)."},
      {"trailer without dictionary", noTrailerDict, "Soubor PDF je poškozený (slovník)."},
      {"table size below 2", tooSmall, "Soubor PDF je poškozený (prázdná tabulka)."},
  };
  for (const Case &c : cases)
    EXPECT_EQ(RawErrorOf([&] { ParsePdfData(c.Data); }), QString::fromUtf8(c.Message)) << c.Name;
}

TEST(PdfRawReader, ObjectLookupFailures) {
  QByteArray pdf = MakeSimplePdf(1);
  // Object 3's table entry points into the middle of object 2.
  const qsizetype entries = pdf.indexOf('\n', pdf.lastIndexOf("\nxref\n") + 6) + 1;
  const qsizetype entry3 = entries + 20 * 3;
  // Entry 3 is set to 8 bytes past the start of "2 0 obj", written zero-padded to 10 digits, which
  // lands inside object 2.
  pdf.replace(entry3, 10, QByteArray::number(pdf.indexOf("2 0 obj") + 8).rightJustified(10, '0'));
  const TPdfFile file = ParsePdfData(pdf);
  EXPECT_EQ(RawErrorOf([&] { ReadObject(file, 3); }), QStringLiteral("Soubor PDF je poškozený (objekt 3 není na svém místě)."));
  // Object 1 has a broken dictionary end and object 2 an unclosed array, and each raises its own
  // message.
  const TPdfFile unclosed = ParsePdfData(BuildClassicPdf({"<< /Type /Catalog /Pages 2 0 R > >", "[1 0 R"}));
  EXPECT_EQ(RawErrorOf([&] { ReadObject(unclosed, 1); }), QStringLiteral("Soubor PDF je poškozený (slovník)."));
  EXPECT_EQ(RawErrorOf([&] { ReadObject(unclosed, 2); }), QStringLiteral("Soubor PDF je poškozený (pole odkazů)."));
  // Number 0, numbers past the table and negative numbers all report the missing object by its
  // number.
  EXPECT_EQ(RawErrorOf([&] { ReadObject(file, 0); }), QStringLiteral("Soubor PDF je poškozený (chybí objekt 0)."));
  EXPECT_EQ(RawErrorOf([&] { ReadObject(file, 77); }), QStringLiteral("Soubor PDF je poškozený (chybí objekt 77)."));
  EXPECT_EQ(RawErrorOf([&] { ReadObject(file, -1); }), QStringLiteral("Soubor PDF je poškozený (chybí objekt -1)."));
}

TEST(PdfRawWriter, BuildsTheUpdateTail) {
  // A file of 5000 bytes (after the line-feed fix-up) whose table is at 4321.
  TPdfFile file;
  // With Data at 5000 bytes, the first appended object starts at offset 5000.
  file.Data = QByteArray(5000, ' ');
  file.Offsets.assign(12, 0);
  file.Trailer = "<< /Size 12 /Root 1 0 R >>";
  file.XrefOffset = 4321;
  TPdfUpdate update;
  // Each object takes 120 bytes in Body, so the second starts at 5120 and the new table at 5240.
  AppendObject(update, file, 12, QByteArray(120 - 17, 'a'));
  AppendObject(update, file, 13, QByteArray(120 - 17, 'b'));
  ASSERT_EQ(update.Body.size(), 240);
  EXPECT_EQ(update.Objects[1].Offset, 5120);
  const QByteArray out = BuildIncrementalUpdate(file, update);
  // /Size becomes 14, one past the highest number written. /Prev holds the old table offset 4321
  // and is added with SetDictEntry's leading space. Entries end in CR LF so that each stays 20
  // bytes.
  EXPECT_EQ(Str(out.mid(5240)),
            "xref\n12 2\n0000005000 00000 n\r\n0000005120 00000 n\r\ntrailer\n"
            "<< /Size 14 /Root 1 0 R  /Prev 4321 >>\nstartxref\n5240\n%%EOF\n");
}

TEST(PdfRawWriter, GroupsRunsOfNumbersIntoSubsections) {
  TPdfFile file = ParsePdfData(MakeSimplePdf(1));
  TPdfUpdate update;
  // Appending 9, 5, 6 and then 5 again should give runs 5–6 and 9, with object 5 listed once.
  for (int num : {9, 5, 6, 5}) AppendObject(update, file, num, "<< /N " + QByteArray::number(num) + " >>");
  const QByteArray out = BuildIncrementalUpdate(file, update);
  const TPdfFile again = ParsePdfData(out, TEarlierUpdates::Follow);
  const QByteArray tail = out.mid(again.XrefOffset);
  EXPECT_TRUE(tail.startsWith("xref\n5 2\n")) << Str(tail);
  EXPECT_TRUE(tail.contains("\r\n9 1\n")) << Str(tail);
  // Object 5 was appended twice: the later text counts.
  EXPECT_EQ(Str(ReadObject(again, 5)), "<< /N 5 >>");
  // The table size is 10, one past the highest number, 9.
  EXPECT_EQ(again.Offsets.size(), 10u);
  // Entry 5 points at the fourth append, which is the later copy of object 5.
  EXPECT_EQ(again.Offsets[5], update.Objects[3].Offset);
  // An update without objects is refused.
  EXPECT_EQ(RawErrorOf([&] { BuildIncrementalUpdate(file, TPdfUpdate()); }),
            QStringLiteral("Není co zapsat (prázdný blok objektů)."));
}

TEST(PdfRawWriter, EarlierUpdatesAreRefusedUnlessFollowedNewestFirst) {
  const QByteArray original = MakeSimplePdf(2);
  const TPdfFile first = ParsePdfData(original);
  TPdfUpdate update;
  AppendObject(update, first, 1, "<< /Type /Catalog /Pages 2 0 R /Marker 1 >>");
  AppendObject(update, first, 9, "(new)");
  QByteArray once = BuildIncrementalUpdate(first, update);
  // A hand-written second update frees object 9 again.
  const qsizetype secondXref = once.size();
  // /Prev points at the first update's table. That offset is read with Follow, because a plain
  // parse refuses any /Prev.
  once += "xref\n9 1\n0000000000 00001 f\r\ntrailer\n<< /Size 10 /Root 1 0 R /Prev " +
          QByteArray::number(ParsePdfData(once, TEarlierUpdates::Follow).XrefOffset) + " >>\nstartxref\n" + QByteArray::number(secondXref) +
          "\n%%EOF";
  // The default mode refuses the file with two updates, and also the file cut back to one update.
  EXPECT_EQ(RawErrorOf([&] { ParsePdfData(once); }),
            QStringLiteral("Dokument má více vrstev změn, než program umí zapsat."));
  EXPECT_EQ(RawErrorOf([&] { ParsePdfData(once.left(secondXref)); }),
            QStringLiteral("Dokument má více vrstev změn, než program umí zapsat."));
  // Read newest first, the later free entry for 9 overrides the first update, object 1 comes from
  // the first update and object 3 from the original file.
  const TPdfFile file = ParsePdfData(once, TEarlierUpdates::Follow);
  EXPECT_EQ(file.XrefOffset, secondXref);
  EXPECT_EQ(Str(ReadObject(file, 1)), "<< /Type /Catalog /Pages 2 0 R /Marker 1 >>");
  EXPECT_EQ(Str(ReadObject(file, 3)), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  EXPECT_EQ(RawErrorOf([&] { ReadObject(file, 9); }), QStringLiteral("Soubor PDF je poškozený (chybí objekt 9)."));

  // The next update points back to the newest table and keeps the rest.
  TPdfUpdate next;
  AppendObject(next, file, 10, "(x)");
  const QByteArray twice = BuildIncrementalUpdate(file, next);
  const TPdfFile again = ParsePdfData(twice, TEarlierUpdates::Follow);
  // The new trailer's /Prev is the hand-written second table, not the first one.
  EXPECT_EQ(DictValue(again.Trailer, "/Prev").toLongLong(), secondXref);
  const QString path = WriteTempPdf(twice);
  // qpdf reports no problems and still counts two pages.
  EXPECT_EQ(QpdfCheckProblems(path), QString());
  EXPECT_EQ(QpdfPageCount(path), 2);
}

}  // namespace
