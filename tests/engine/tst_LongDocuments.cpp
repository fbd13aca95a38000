// Page-wide writers on documents long enough to be written in chunks of
// pages: the written file keeps the outline, links, form fields, page labels
// and shared resources of the source, every page gets its text, and the
// outside readers take it without complaint.

#include "PdfBuilder.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "WriterChecks.h"
#include "uPdfImages.h"
#include "uPdfPageChunks.h"
#include "uTextWriter.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <functional>

using namespace korvane::test;

namespace {

// Two full chunks plus ten pages, so the third chunk is shorter than the others and the writers
// must handle a partial last chunk.
constexpr int kPages = 2 * kWriteChunkPages + 10;  // three chunks
constexpr int kLinkTarget = 2 * kWriteChunkPages;  // 1-based, last page of the second chunk
// Three pages into the second chunk, so the outline's destination lies in a chunk other than the
// catalog's and the link's.
constexpr int kOutlineTarget = kWriteChunkPages + 3;
// The second-to-last page, in the third chunk; kPages is larger than 2, so this page is never page
// 1 and the widget and link annotations stay on different pages.
constexpr int kFieldPage = kPages - 1;

// Objects are numbered in list order: eight fixed objects, then each page followed by its content
// stream. Page 1 is object 9 and its content 10, page 2 is object 11, and so on.
int PageObject(int page) { return 7 + 2 * page; }  // 1-based page -> object number

QByteArray Ref(int object) { return QByteArray::number(object) + " 0 R"; }

// A long document with the structures readers care about: an outline item,
// page labels (i, ii, then L-1, L-2, ...), a link on page 1, a text field on
// a page of the last chunk, and one font and one resource dictionary shared
// by every page through the page tree.
QByteArray LongDocument() {
  QList<QByteArray> objects;
  QByteArray kids;
  // Every page is listed directly under the single /Pages node, object 2.
  for (int page = 1; page <= kPages; ++page) kids += Ref(PageObject(page)) + " ";
  // The labels give pages 1 and 2 lower-case roman numerals and every page from index 2 decimal
  // numbers with the prefix "L-". The page tree carries /Resources 5 0 R, so pages inherit the one
  // font through the tree rather than holding their own.
  objects << "<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R /PageMode /UseOutlines"
             " /PageLabels << /Nums [0 << /S /r >> 2 << /S /D /P (L-) >>] >>"
             " /AcroForm << /Fields [6 0 R] /DA (/Helv 0 Tf 0 g) >> >>"
          << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(kPages) +
                 " /Resources 5 0 R /MediaBox [0 0 595 842] >>"
          << "<< /Type /Outlines /First 4 0 R /Last 4 0 R /Count 1 >>"
          << "<< /Title (Chapter) /Parent 3 0 R /Dest [" + Ref(PageObject(kOutlineTarget)) + " /Fit] >>"
          << "<< /Font << /F1 8 0 R >> >>"
          << "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Jan) /Rect [100 100 300 130] /F 4 /P " +
                 Ref(PageObject(kFieldPage)) + " >>"
          << "<< /Type /Annot /Subtype /Link /Rect [50 50 200 80] /Border [0 0 0] /Dest [" +
                 Ref(PageObject(kLinkTarget)) + " /Fit] >>"
          << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
  for (int page = 1; page <= kPages; ++page) {
    QByteArray annots;
    // Object 7 is the link, which jumps to kLinkTarget.
    if (page == 1) annots = " /Annots [7 0 R]";
    // Object 6 is the text field widget; its /P names this same page.
    if (page == kFieldPage) annots = " /Annots [6 0 R]";
    // Pages have no /Resources of their own, which leaves the inherited dictionary as the only
    // source of /F1.
    objects << "<< /Type /Page /Parent 2 0 R /Contents " + Ref(PageObject(page) + 1) + annots + " >>";
    // Each page draws "Body N" with its own number, which the text check later looks for page by
    // page.
    const QByteArray content = "BT /F1 24 Tf 72 700 Td (Body " + QByteArray::number(page) + ") Tj ET";
    objects << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
  }
  return BuildPdf(objects);
}

// qpdf's JSON output, parsed from the program's standard output.
QJsonObject QpdfJson(const QString &pdf) {
  const TRunResult r = RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--json"), pdf});
  return QJsonDocument::fromJson(r.Output).object();
}

// The second element of qpdf's "qpdf" array holds every object, keyed "obj:<ref>".
QJsonObject Objects(const QJsonObject &json) {
  return json[QStringLiteral("qpdf")].toArray().at(1).toObject();
}

// ref is the "N 0 R" form qpdf uses for references, and the object's dictionary sits under
// "value".
QJsonObject Value(const QJsonObject &objects, const QString &ref) {
  return objects[QStringLiteral("obj:") + ref].toObject()[QStringLiteral("value")].toObject();
}

// What a reader sees of the document's structure, as qpdf --json tells it.
struct TStructure {
  QStringList Labels;
  int OutlinePage = 0;
  int LinkPage = 0;
  int FieldPage = 0;
  QString FieldValue;
  // Filled from a set, so pages that share one font object add a single entry.
  QStringList FontsOfF1;  // distinct objects the pages' /F1 names
};

TStructure StructureOf(const QString &pdf) {
  const QJsonObject json = QpdfJson(pdf);
  const QJsonObject objects = Objects(json);
  TStructure s;
  QMap<QString, int> pageOf;  // page object -> 1-based page
  QSet<QString> fonts;
  // The first pass fills pageOf for every page before any link is read, because a link on page 1
  // can point to a page that comes later in the array.
  for (const QJsonValue &p : json[QStringLiteral("pages")].toArray()) {
    const QJsonObject page = p.toObject();
    const int number = page[QStringLiteral("pageposfrom1")].toInt();
    const QString ref = page[QStringLiteral("object")].toString();
    pageOf[ref] = number;
    // Prefix plus style, as qpdf writes them: "u:L-" and "/D" give "u:L-/D".
    s.Labels.append(page[QStringLiteral("label")].toObject()[QStringLiteral("/P")].toString() +
                    page[QStringLiteral("label")].toObject()[QStringLiteral("/S")].toString());
    // /Resources and /Font can each be an inline dictionary or a reference string, and the code
    // follows one reference at each level.
    QJsonValue resources = Value(objects, ref)[QStringLiteral("/Resources")];
    if (resources.isString()) resources = Value(objects, resources.toString());
    QJsonValue font = resources.toObject()[QStringLiteral("/Font")];
    if (font.isString()) font = Value(objects, font.toString());
    fonts.insert(font.toObject()[QStringLiteral("/F1")].toString());
  }
  for (const QJsonValue &p : json[QStringLiteral("pages")].toArray()) {
    const QJsonObject page = p.toObject();
    // Only page 1 carries the link in the source document.
    if (page[QStringLiteral("pageposfrom1")].toInt() != 1) continue;
    for (const QJsonValue &a : Value(objects, page[QStringLiteral("object")].toString())[QStringLiteral("/Annots")].toArray()) {
      const QJsonObject annot = Value(objects, a.toString());
      if (annot[QStringLiteral("/Subtype")].toString() == QStringLiteral("/Link"))
        s.LinkPage = pageOf.value(annot[QStringLiteral("/Dest")].toArray().at(0).toString());
    }
  }
  const QJsonArray outlines = json[QStringLiteral("outlines")].toArray();
  // The outline's first item, which is the only one in the source.
  if (!outlines.isEmpty()) s.OutlinePage = outlines.at(0).toObject()[QStringLiteral("destpageposfrom1")].toInt();
  const QJsonArray fields = json[QStringLiteral("acroform")].toObject()[QStringLiteral("fields")].toArray();
  if (!fields.isEmpty()) {
    s.FieldPage = fields.at(0).toObject()[QStringLiteral("pageposfrom1")].toInt();
    s.FieldValue = fields.at(0).toObject()[QStringLiteral("value")].toString();
  }
  s.FontsOfF1 = fonts.values();
  return s;
}

struct TLongCase {
  const char *Name;
  std::function<void(const QString &source, const QString &target)> Write;
  std::function<QString(int page)> Expected;  // text the page must show besides its body
};

// A function-local static, so INSTANTIATE_TEST_SUITE_P can read the cases for its range and names
// during static initialisation.
const QList<TLongCase> &LongCases() {
  static const QList<TLongCase> cases = {
      {"page numbers",
       [](const QString &s, const QString &t) {
         // As Expected shows, {n} becomes the page number and {z} the page total.
         AddPageNumbersToPdf(s, t, QStringLiteral("Strana {n} z {z}"), spBottomCenter, sfSans, 11, 1, false);
       },
       [](int page) { return QStringLiteral("Strana %1 z %2").arg(page).arg(kPages); }},
      {"watermark",
       [](const QString &s, const QString &t) {
         AddWatermarkToPdf(s, t, QStringLiteral("DRAFT"), {}, sfSans, 0, 0x0000FF, 60, true);
       },
       [](int) { return QStringLiteral("DRAFT"); }},
      {"stamp on all pages",
       [](const QString &s, const QString &t) {
         // This case has no Expected text, so the test checks its stamp through the image count
         // instead of through text.
         StampImageToPdf(s, t, WriteImageFile(QStringLiteral("stamp.png"), TwoColourImage(80, 40, Qt::red, Qt::green)),
                         {}, spTopRight, 20);
       },
       {}},
  };
  return cases;
}

class LongDocumentWriters : public ::testing::TestWithParam<int> {};

TEST_P(LongDocumentWriters, KeepTheDocumentsStructureOnEveryChunk) {
  const TLongCase &c = LongCases()[GetParam()];
  SCOPED_TRACE(c.Name);
  const QString source = WriteFixture(QStringLiteral("long.pdf"), LongDocument());
  const QString target = NewTempDir() + QStringLiteral("/out.pdf");
  c.Write(source, target);

  // The outside checker gets both the written file and its source, and a nonzero exit code prints
  // its output.
  const TRunResult judged = RunProgram(QStringLiteral("/work/shared/tools/judge-pdf"), {target, source});
  EXPECT_EQ(judged.ExitCode, 0) << judged.Output.toStdString();
  EXPECT_EQ(MissingResources(target), QStringList());

  const TStructure before = StructureOf(source);
  const TStructure after = StructureOf(target);
  // An ASSERT, so the check at index 4 below never reads past the end of the list.
  ASSERT_EQ(after.Labels.size(), kPages);
  EXPECT_EQ(after.Labels, before.Labels);
  // Page 5 falls in the second label range, so it gets the decimal style with the "L-" prefix.
  EXPECT_EQ(after.Labels.at(4), QStringLiteral("u:L-/D"));
  EXPECT_EQ(after.OutlinePage, kOutlineTarget);
  EXPECT_EQ(after.LinkPage, kLinkTarget);
  EXPECT_EQ(after.FieldPage, kFieldPage);
  EXPECT_EQ(after.FieldValue, QStringLiteral("u:Jan"));
  EXPECT_EQ(after.FontsOfF1.size(), 1) << "every page still names the one shared font";

  const QString text = PdfToText(target);
  // pdftotext ends each page with a form feed, so the split yields one more element than there are
  // pages.
  const QStringList pages = text.split(QChar(u'\f'));
  ASSERT_GE(pages.size(), kPages);
  for (int page = 1; page <= kPages; ++page) {
    SCOPED_TRACE(page);
    EXPECT_TRUE(pages[page - 1].contains(QStringLiteral("Body %1").arg(page)));
    if (c.Expected) {
      // Whitespace is stripped on both sides, because extraction can split or space the added text
      // differently: "Strana 3 z" and "Strana3z" compare equal.
      const auto bare = [](QString t) { return t.remove(QRegularExpression(QStringLiteral("\\s"))); };
      EXPECT_TRUE(bare(pages[page - 1]).contains(bare(c.Expected(page)))) << pages[page - 1].toStdString();
    }
  }
  if (!c.Expected) {
    // The 0-based indices pick the first page of the first chunk, the first page of the second
    // chunk and the last page, so a stamp left out of any chunk shows up.
    for (const int index : {0, kWriteChunkPages, kPages - 1}) EXPECT_EQ(ImagePixelSizes(target, index).size(), 1);
  }
}

// One instance per case index. Spaces become underscores because gtest allows only letters, digits
// and underscores in test names, so "stamp on all pages" becomes "stamp_on_all_pages".
INSTANTIATE_TEST_SUITE_P(AllChunks, LongDocumentWriters, ::testing::Range(0, int(LongCases().size())),
                         [](const ::testing::TestParamInfo<int> &info) {
                           QString name = QString::fromLatin1(LongCases()[info.param].Name);
                           name.replace(u' ', u'_');
                           return name.toStdString();
                         });

// What every chunk adds alike (the embedded font, the stamp's image) is
// written once, not once per chunk.
TEST(LongDocuments, WhatEveryChunkAddsIsKeptOnce) {
  const QString source = WriteFixture(QStringLiteral("long.pdf"), LongDocument());
  const QString dir = NewTempDir();
  AddPageNumbersToPdf(source, dir + "/numbers.pdf", QStringLiteral("{n}"), spBottomCenter, sfSans, 11, 1, false);
  // Counts the embedded font program in the QDF text; a copy per chunk would give three.
  EXPECT_EQ(QdfText(dir + "/numbers.pdf").count("/FontFile2"), 1);
  StampImageToPdf(source, dir + "/stamp.pdf",
                  WriteImageFile(QStringLiteral("stamp.png"), TwoColourImage(80, 40, Qt::red, Qt::green)), {},
                  spTopRight, 20);
  // One image XObject across the whole file, even though the stamp appears on every page of all
  // three chunks.
  EXPECT_EQ(QdfText(dir + "/stamp.pdf").count("/Subtype /Image"), 1);
}

}  // namespace
