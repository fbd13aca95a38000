// The structural check of signed files: revisions, sound byte ranges and the
// classification of what later revisions changed, on forms signed in the
// test, on the attacks that move or copy the signed bytes, and on the real
// long-term signed documents of the shared fixtures.

#include "RevisionsProbe.h"
#include "SignedPdfFixtures.h"
#include "TestSupport.h"

#include "uLang.h"
#include "uPdfRaw.h"
#include "uPdfRevisions.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <functional>

using namespace korvane::test;

// Readable texts in failure messages.
static inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Fixture that switches the message language to English for each test and restores the previous
// language afterwards, so expected texts such as "page 1 content" compare against English
// messages.
class TRevisionsTest : public ::testing::Test {
protected:
  // Saves the current language before switching it, so that TearDown puts back exactly what was in
  // force before the test.
  void SetUp() override {
    FLanguage = CurrentLanguage();
    SetLanguage(TLanguage::lgEN);
  }
  void TearDown() override { SetLanguage(FLanguage); }

private:
  // Holds the language saved by SetUp; the lgCS initial value is overwritten before any test body
  // runs.
  TLanguage FLanguage = TLanguage::lgCS;
};

// The one signed field that the program's writer added last.
const TSigField *LastSigned(const TSignedPdfAnalysis &analysis) {
  // Walks every field and overwrites the pointer on each signed one, so the result is the last
  // signed field in Fields order, or null when none is signed.
  const TSigField *found = nullptr;
  for (const TSigField &f : analysis.Fields)
    if (f.Signed) found = &f;
  return found;
}

// Returns the first signed field in Fields order, or null; with only one signature it gives the
// same field as LastSigned.
const TSigField *FirstSigned(const TSignedPdfAnalysis &analysis) {
  for (const TSigField &f : analysis.Fields)
    if (f.Signed) return &f;
  return nullptr;
}

// Collects the What text of each later change in order, so a whole classification compares with
// one QStringList equality and prints readably on failure.
QStringList Descriptions(const TSigField &field) {
  QStringList list;
  for (const TLaterChange &c : field.LaterChanges) list << c.What;
  return list;
}

// A missing fixture records a non-fatal failure; readAll on the unopened file then yields empty
// bytes, so the test goes on with an empty analysis instead of stopping.
QByteArray ReadFixture(const QString &name) {
  QFile f(FixturesDir() + "/signed-pdfs/" + name);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
  return f.readAll();
}

}  // namespace

// Signs the form once and checks the analysis: two revisions (the unsigned form, then the
// signature increment) and a signature that covers the file up to its last byte.
TEST_F(TRevisionsTest, ASignedFormIsSoundAndCoversItself) {
  const QByteArray base = FormPdf();
  const QByteArray pdf = SignPdf(base);
  const TSignedPdfAnalysis analysis = AnalyseSignedPdf(pdf);
  // RevisionEnds holds the byte offset where each revision ends: the base form ends at base.size()
  // and the appended signature revision ends at pdf.size().
  ASSERT_EQ(analysis.RevisionEnds, (QList<qint64>{base.size(), pdf.size()}));
  ASSERT_EQ(analysis.Fields.size(), 2);
  // The empty field comes first in the form's order and is listed, unsigned.
  EXPECT_EQ(analysis.Fields[0].FieldName, QStringLiteral("Spare"));
  EXPECT_FALSE(analysis.Fields[0].Signed);
  const TSigField &field = analysis.Fields[1];
  EXPECT_TRUE(field.Signed);
  EXPECT_EQ(field.FieldName, QStringLiteral("Podpis1"));
  EXPECT_EQ(field.Kind, TSigFieldKind::Signature);
  EXPECT_EQ(field.SubFilter, QStringLiteral("adbe.pkcs7.detached"));
  EXPECT_TRUE(field.RangeSound) << field.RangeProblem.toStdString();
  // Revision 1 refers to the second entry of RevisionEnds, whose end equals SignedLength here.
  EXPECT_EQ(field.Revision, 1);
  EXPECT_EQ(field.SignedLength, pdf.size());
  EXPECT_EQ(field.Contents.left(5), QByteArray::fromHex("3003020100"));
  EXPECT_EQ(field.Contents.size(), 24576) << "the padded hole, decoded";
  EXPECT_EQ(field.Name, QStringLiteral("Jan Novak"));
  EXPECT_TRUE(field.Time.startsWith(QLatin1String("D:")));
  // With no revision after the signature there is no later change, so the document is covered and
  // nothing needs permission; DocMdp 0 marks a signature that certifies nothing.
  EXPECT_TRUE(field.LaterChanges.isEmpty());
  EXPECT_TRUE(field.CoversDocument);
  EXPECT_TRUE(field.ChangesPermitted);
  EXPECT_EQ(field.DocMdp, 0);
}

// Table-driven: each case appends one change to the same signed form and states the expected
// change kinds, their texts, whether the signature still covers the document and whether the
// changes are permitted.
TEST_F(TRevisionsTest, LaterRevisionsAreClassified) {
  const QByteArray signedPdf = SignPdf(FormPdf());
  struct TCase {
    const char *Name;
    std::function<QByteArray(const QByteArray &)> Change;
    QList<TChangeKind> Kinds;
    QStringList What;
    bool Covers, Permitted;
  };
  // Builds a change that rewrites one existing object: it reads the object's current text, applies
  // edit to it and appends the result as a new revision under the same object number.
  const auto rewrite = [](int num, std::function<QByteArray(QByteArray)> edit) {
    return [num, edit](const QByteArray &pdf) { return AppendRevision(pdf, {{num, edit(ObjectText(pdf, num))}}); };
  };
  // Validation data and a further signature keep the document covered; form filling and
  // annotations are permitted but no longer covered; an object written again with identical text
  // yields no change at all. Page indexes count from 0, messages from 1.
  const TCase cases[] = {
      {"validation data", AddDss, {TChangeKind::ValidationData},
       {"validation data (certificates, revocation data, document time stamps)"}, true, true},
      {"page content replaced", [](const QByteArray &p) { return ReplacePageContent(p, 0, "BT (Forged) Tj ET"); },
       {TChangeKind::Other}, {"page 1 content"}, false, false},
      {"page points at new content",
       [](const QByteArray &p) {
         // Two objects change in one revision: a new content stream at the next free number, and
         // the dictionary of Page(1) pointed at it, which the message calls page 2.
         const int n = NextObject(p);
         return AppendRevision(p, {{n, StreamObject("BT (New) Tj ET")},
                                   {TFormLayout::Page(1), SetDictEntry(ObjectText(p, TFormLayout::Page(1)),
                                                                       "/Contents", QByteArray::number(n) + " 0 R")}});
       },
       {TChangeKind::Other}, {"page 2 content"}, false, false},
      {"shared font replaced", rewrite(TFormLayout::Font, [](QByteArray t) -> QByteArray { return t.replace("Helvetica", "Courier"); }),
       {TChangeKind::Other}, {"page 1 resources (fonts, images)"}, false, false},
      {"page rotated", rewrite(TFormLayout::Page(1), [](QByteArray t) { return SetDictEntry(t, "/Rotate", "90"); }),
       {TChangeKind::Other}, {"page 2 (size, rotation or other properties)"}, false, false},
      {"pages reordered",
       rewrite(TFormLayout::Pages, [](QByteArray t) { return SetDictEntry(t, "/Kids", "[8 0 R 6 0 R]"); }),
       {TChangeKind::Other}, {"pages added, removed or reordered"}, false, false},
      {"catalogue gains an open action",
       rewrite(TFormLayout::Catalog,
               [](QByteArray t) { return SetDictEntry(t, "/OpenAction", "<< /S /JavaScript /JS (app.alert(1)) >>"); }),
       {TChangeKind::Other}, {"document catalogue entry /OpenAction"}, false, false},
      {"form filled", [](const QByteArray &p) { return FillNameField(p, "Petr"); }, {TChangeKind::FormFill},
       {"value of form field Name"}, false, true},
      {"form field moved",
       rewrite(TFormLayout::NameField, [](QByteArray t) { return SetDictEntry(t, "/Rect", "[0 0 500 500]"); }),
       {TChangeKind::Other}, {"field Name changed after signing (not only its value)"}, false, false},
      {"form field added",
       [](const QByteArray &p) {
         // Adds a widget as a new object and links it from both the form's /Fields array and the
         // /Annots of Page(0), all in one revision; a new field is classed as Other, not as form
         // filling.
         const int n = NextObject(p);
         const QByteArray catalog = ObjectText(p, TFormLayout::Catalog), page = ObjectText(p, TFormLayout::Page(0));
         const QByteArray form = DictValue(catalog, "/AcroForm");
         return AppendRevision(
             p, {{n, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Extra) /V (x) /Rect [72 500 300 520] /P 6 0 R >>"},
                 {TFormLayout::Catalog,
                  SetDictEntry(catalog, "/AcroForm", SetDictEntry(form, "/Fields", AddRefToArray(DictValue(form, "/Fields"), n)))},
                 {TFormLayout::Page(0), SetDictEntry(page, "/Annots", AddRefToArray(DictValue(page, "/Annots"), n))}});
       },
       {TChangeKind::Other}, {"field Extra changed after signing (not only its value)"}, false, false},
      {"annotation added", [](const QByteArray &p) { return AddTextAnnotation(p, 1); }, {TChangeKind::Annotation},
       {"annotation on page 2"}, false, true},
      {"further signature", [](const QByteArray &p) { return SignPdf(p); }, {TChangeKind::Signature},
       {"further signature Podpis2"}, true, true},
      {"object written again unchanged", rewrite(TFormLayout::Font, [](QByteArray t) { return t; }), {}, {}, true,
       true},
      {"signature dictionary rewritten",
       [](const QByteArray &p) { return RewriteSignatureDictionary(p, "/Reason (Forged) /Location (Nowhere)"); },
       {TChangeKind::Other}, {"field Podpis1 changed after signing (not only its value)"}, false, false},
  };
  // Every change must leave the first signature as it was: still sound, still in revision 1, still
  // signing exactly the bytes of signedPdf, with each later change attributed to revision 2.
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QByteArray pdf = c.Change(signedPdf);
    const TSignedPdfAnalysis analysis = AnalyseSignedPdf(pdf);
    // At least three revisions: the form, the signature and the appended change.
    ASSERT_GE(analysis.RevisionEnds.size(), 3);
    const TSigField *field = FirstSigned(analysis);
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->RangeSound) << field->RangeProblem.toStdString();
    EXPECT_EQ(field->Revision, 1);
    EXPECT_EQ(field->SignedLength, signedPdf.size());
    QList<TChangeKind> kinds;
    for (const TLaterChange &change : field->LaterChanges) {
      kinds << change.Kind;
      EXPECT_EQ(change.Revision, 2);
    }
    EXPECT_EQ(kinds, c.Kinds);
    EXPECT_EQ(Descriptions(*field), c.What);
    // Coverage and permission are checked separately: form filling, for example, is permitted but
    // leaves the document no longer covered.
    EXPECT_EQ(field->CoversDocument, c.Covers);
    EXPECT_EQ(field->ChangesPermitted, c.Permitted);
  }
}

// Reason, location and time must come from the revision that was signed; a later rewrite of the
// signature dictionary is ignored for these values, while the rewrite itself makes the changes not
// permitted.
TEST_F(TRevisionsTest, ValuesComeFromTheSignedRevision) {
  const QByteArray signedPdf = SignPdf(FormPdf());
  // Copies the field by value, because the pointer refers into a temporary analysis that is
  // destroyed at the end of the statement.
  const TSigField before = *FirstSigned(AnalyseSignedPdf(signedPdf));
  const QByteArray forged =
      RewriteSignatureDictionary(signedPdf, "/Reason (Forged reason) /Location (Forged place) /M (D:20200101000000Z)");
  const TSignedPdfAnalysis analysis = AnalyseSignedPdf(forged);
  const TSigField *field = FirstSigned(analysis);
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(field->Reason.isEmpty()) << field->Reason.toStdString();
  EXPECT_TRUE(field->Location.isEmpty());
  // The time stays the one from the signed revision, not the /M value written later.
  EXPECT_EQ(field->Time, before.Time);
  EXPECT_FALSE(field->ChangesPermitted);
}

// Each case certifies a fresh form with level P and applies one change. Per the table, P 1 allows
// only validation data, P 2 adds form filling and signing, and P 3 adds annotations; new page
// content fails even at P 3.
TEST_F(TRevisionsTest, CertificationLimitsWhatMayFollow) {
  struct TCase {
    int P;
    const char *Name;
    std::function<QByteArray(const QByteArray &)> Change;
    bool Permitted;
  };
  const auto fill = [](const QByteArray &p) { return FillNameField(p, "Petr"); };
  const auto annotate = [](const QByteArray &p) { return AddTextAnnotation(p, 0); };
  // Another program may sign even where the certification permits no change.
  const auto sign = [](const QByteArray &p) { return SignIgnoringCertification(p); };
  const auto content = [](const QByteArray &p) { return ReplacePageContent(p, 0, "BT (Changed) Tj ET"); };
  const TCase cases[] = {
      {1, "validation data", AddDss, true},     {1, "form filled", fill, false},
      {1, "signed again", sign, false},         {1, "annotation", annotate, false},
      {2, "form filled", fill, true},           {2, "signed again", sign, true},
      {2, "annotation", annotate, false},       {3, "annotation", annotate, true},
      {3, "form filled", fill, true},           {3, "page content", content, false},
      {2, "validation data", AddDss, true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::to_string(c.P) + " " + c.Name);
    // The third argument of SignPdf sets the certification level, and DocMdp must read back that
    // same P.
    const QByteArray certified = SignPdf(FormPdf(), PlaceholderCms, c.P);
    const TSignedPdfAnalysis analysis = AnalyseSignedPdf(c.Change(certified));
    const TSigField *field = FirstSigned(analysis);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->DocMdp, c.P);
    EXPECT_EQ(field->ChangesPermitted, c.Permitted);
  }
  // The certification also binds the signatures that come after it: a form
  // certified with P 2, signed again and then annotated breaks both.
  const QByteArray twice = AddTextAnnotation(SignPdf(SignPdf(FormPdf(), PlaceholderCms, 2)), 0);
  const TSignedPdfAnalysis analysis = AnalyseSignedPdf(twice);
  const TSigField *first = FirstSigned(analysis), *second = LastSigned(analysis);
  // Both pointers must exist and differ, so the file really holds two signatures.
  ASSERT_TRUE(first && second && first != second);
  // DocMdp 0 shows that the second signature certifies nothing itself, so its failure can only
  // come from the first signature's level 2.
  EXPECT_EQ(second->DocMdp, 0);
  EXPECT_FALSE(first->ChangesPermitted);
  EXPECT_FALSE(second->ChangesPermitted);
  // Only the annotation follows the second signature, so it sees exactly one later change.
  EXPECT_EQ(second->LaterChanges.size(), 1);
}

// Each case breaks the link between /ByteRange and the signed bytes and names which of the three
// range messages must be reported; a range that is not sound also means the document is not
// covered.
TEST_F(TRevisionsTest, MovedOrCopiedSignedBytesAreNotSound) {
  const QByteArray signedPdf = SignPdf(FormPdf());
  const TSignedRange range = LastByteRange(signedPdf);
  const TWrapped wrapped = WrapSignature(signedPdf, "BT /F1 24 Tf 72 700 Td (Attacker text) Tj ET");
  ASSERT_FALSE(wrapped.Pdf.isEmpty());
  const auto patchRange = [&signedPdf](const QByteArray &numbers) {
    QByteArray pdf = signedPdf;
    // "/ByteRange [" is 12 bytes long, so open is the index of the '[' in the last such entry;
    // close is the index of the next ']'.
    const qsizetype open = pdf.lastIndexOf("/ByteRange [") + 11;
    const qsizetype close = pdf.indexOf(']', open);
    // Pads the new text with spaces to the length of the old span from '[' up to ']' and writes it
    // over in place, so no other offset in the file shifts. For example, a 20-byte old span and
    // the new text "[0 1 2" (6 bytes) get 14 spaces appended.
    QByteArray text = '[' + numbers;
    text += QByteArray(close - open - text.size(), ' ');
    pdf.replace(open, text.size(), text);
    return pdf;
  };
  // These numbers rebuild the existing range in the form "0 A B Length2", which each case then
  // alters in a single place.
  const QByteArray a = QByteArray::number(range.A), b = QByteArray::number(range.B),
                   l = QByteArray::number(range.Length2);
  // The expected problems are message texts, looked up in the English that the fixture set.
  const QString form = MsgText(msg::kRangeForm), gap = MsgText(msg::kRangeGap), end = MsgText(msg::kRangeEnd);
  struct TCase {
    const char *Name;
    QByteArray Pdf;
    QString Problem;
  };
  // The form message covers the count of numbers, a start other than 0, a negative or real number,
  // and a range running past the file; the gap message covers a hole that is larger or smaller
  // than the signature value; the end message covers a second part that stops early.
  const TCase cases[] = {
      {"signature wrapping", wrapped.Pdf, gap},
      {"copy hidden in an unused stream", HiddenCopy(signedPdf), end},
      {"three numbers", patchRange("0 " + a + ' ' + b), form},
      {"five numbers", patchRange("0 " + a + ' ' + b + ' ' + l + " 0"), form},
      {"not from the start", patchRange("1 " + a + ' ' + b + ' ' + l), form},
      {"negative", patchRange("0 " + a + " -" + b + ' ' + l), form},
      {"real number", patchRange("0 " + a + ".0 " + b + ' ' + l), form},
      {"past the end", patchRange("0 " + a + ' ' + b + ' ' + QByteArray::number(range.Length2 + 10)), form},
      {"gap larger than the value", patchRange("0 " + QByteArray::number(range.A - 2) + ' ' + b + ' ' + l), gap},
      {"gap inside the value",
       patchRange("0 " + QByteArray::number(range.A + 2) + ' ' + b + ' ' + l), gap},
      {"second range ends early", patchRange("0 " + a + ' ' + b + ' ' + QByteArray::number(range.Length2 - 8)),
       end},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const TSignedPdfAnalysis analysis = AnalyseSignedPdf(c.Pdf);
    const TSigField *field = LastSigned(analysis);
    ASSERT_NE(field, nullptr);
    EXPECT_FALSE(field->RangeSound);
    EXPECT_EQ(field->RangeProblem, c.Problem);
    EXPECT_FALSE(field->CoversDocument);
  }
  // The attacker's page is what a reader shows of the wrapped file.
  const QString path = NewTempDir(QStringLiteral("wrap")) + "/wrapped.pdf";
  WriteAll(path, wrapped.Pdf);
  EXPECT_TRUE(RunProgram(QStringLiteral("pdftotext"), {path, QStringLiteral("-")}).Output.contains("Attacker text"));
}

// A form whose only signature field is empty still lists that field, unsigned and with no byte
// range, and has a single revision.
TEST_F(TRevisionsTest, EmptySignatureFieldsAreListed) {
  const TSignedPdfAnalysis unsignedForm = AnalyseSignedPdf(FormPdf());
  ASSERT_EQ(unsignedForm.Fields.size(), 1);
  EXPECT_FALSE(unsignedForm.Fields[0].Signed);
  EXPECT_EQ(unsignedForm.Fields[0].FieldName, QStringLiteral("Spare"));
  EXPECT_TRUE(unsignedForm.Fields[0].ByteRange.isEmpty());
  EXPECT_EQ(unsignedForm.RevisionEnds.size(), 1);
}

// Malformed inputs (empty, header only, no header, startxref pointing far past the end, a
// truncated form) must never yield a field that is both signed and soundly ranged; plain garbage
// yields no fields at all.
TEST_F(TRevisionsTest, GarbageGivesAnEmptyAnalysis) {
  const QByteArray cases[] = {
      {},
      "%PDF-1.7\n",
      "not a pdf at all %%EOF",
      "%PDF-1.4\nstartxref\n999999\n%%EOF\n",
      FormPdf().left(300),
  };
  for (const QByteArray &bytes : cases) {
    const TSignedPdfAnalysis analysis = AnalyseSignedPdf(bytes);
    for (const TSigField &f : analysis.Fields) EXPECT_FALSE(f.RangeSound && f.Signed);
  }
  EXPECT_TRUE(AnalyseSignedPdf("garbage").Fields.isEmpty());
}

// Fixtures from other signing tools: every field must be signed, sound, permitted and still
// covering the document, with later changes limited to validation data and signatures.
// SignedRevisions and Kinds list each field's revision and type in Fields order.
TEST_F(TRevisionsTest, RealLongTermDocumentsHoldOnlyValidationData) {
  struct TCase {
    const char *File;
    int Revisions;
    QList<int> SignedRevisions;
    QList<TSigFieldKind> Kinds;
  };
  const TCase cases[] = {
      {"doc-firmado-LT.pdf", 3, {1}, {TSigFieldKind::Signature}},
      {"doc-firmado-T.pdf", 2, {1}, {TSigFieldKind::Signature}},
      {"doc-firmado.pdf", 4, {1, 3}, {TSigFieldKind::Signature, TSigFieldKind::DocTimeStamp}},
      {"Signature-P-SK-6.pdf", 6, {2, 4, 5}, {TSigFieldKind::Signature, TSigFieldKind::DocTimeStamp, TSigFieldKind::Signature}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.File);
    const QByteArray bytes = ReadFixture(QString::fromLatin1(c.File));
    const TSignedPdfAnalysis analysis = AnalyseSignedPdf(bytes);
    EXPECT_EQ(analysis.RevisionEnds.size(), c.Revisions);
    // The last revision must end exactly at the end of the file.
    EXPECT_EQ(analysis.RevisionEnds.last(), bytes.size());
    QList<int> revisions;
    QList<TSigFieldKind> kinds;
    for (const TSigField &field : analysis.Fields) {
      ASSERT_TRUE(field.Signed);
      EXPECT_TRUE(field.RangeSound) << field.RangeProblem.toStdString();
      // On failure, the change texts are printed to show what took away the permission.
      EXPECT_TRUE(field.ChangesPermitted) << Descriptions(field).join(u", ").toStdString();
      EXPECT_TRUE(field.CoversDocument) << Descriptions(field).join(u", ").toStdString();
      for (const TLaterChange &change : field.LaterChanges)
        EXPECT_TRUE(change.Kind == TChangeKind::ValidationData || change.Kind == TChangeKind::Signature)
            << change.What.toStdString();
      revisions << field.Revision;
      kinds << field.Kind;
    }
    EXPECT_EQ(revisions, c.SignedRevisions);
    EXPECT_EQ(kinds, c.Kinds);
  }
}

// ---- hostile input ---------------------------------------------------------------------

namespace {

// The files the fuzzer starts from: the forms, changes and attacks above.
QList<QPair<QString, QByteArray>> SeedFiles() {
  // The signed form is built once and shared by several seeds, so their changes all start from the
  // same signature.
  const QByteArray signedForm = SignPdf(FormPdf());
  return {
      {QStringLiteral("form.pdf"), FormPdf()},
      {QStringLiteral("signed-form.pdf"), signedForm},
      {QStringLiteral("certified-then-filled.pdf"), FillNameField(SignPdf(FormPdf(), PlaceholderCms, 1), "Petr")},
      {QStringLiteral("dss-and-annotation.pdf"), AddTextAnnotation(AddDss(signedForm), 1)},
      {QStringLiteral("page-replaced.pdf"), ReplacePageContent(signedForm, 0, "BT (Forged) Tj ET")},
      {QStringLiteral("signature-rewritten.pdf"), RewriteSignatureDictionary(signedForm, "/Reason (x)")},
      {QStringLiteral("wrapped.pdf"), WrapSignature(signedForm, "BT (Attack) Tj ET").Pdf},
      {QStringLiteral("hidden-copy.pdf"), HiddenCopy(signedForm)},
      {QStringLiteral("six-revisions.pdf"), ManyRevisionsPdf(3, 6)},
  };
}

}  // namespace

// Runs ProbeRevisions on every stored corpus and regression file, on the seeds and on selected
// fixtures; an empty QString is the expected result, and any other text fails and is printed with
// the file name.
TEST(RevisionsFuzzInputs, KeepTheirPromises) {
  int seen = 0;
  for (const char *folder : {"corpus", "regressions"}) {
    const QDir dir(QStringLiteral(KORVANE_REVISIONS_FUZZ_DIR "/") + QLatin1String(folder));
    for (const QString &name : dir.entryList(QDir::Files)) {
      QFile f(dir.filePath(name));
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      EXPECT_EQ(ProbeRevisions(f.readAll()), QString()) << folder << "/" << name.toStdString();
      ++seen;
    }
  }
  // Keeps a missing or empty fuzz directory from passing with nothing checked.
  EXPECT_GT(seen, 0);
  for (const auto &[name, bytes] : SeedFiles()) EXPECT_EQ(ProbeRevisions(bytes), QString()) << name.toStdString();
  for (const char *name : {"doc-firmado.pdf", "doc-firmado-LT.pdf", "Signature-P-SK-6.pdf", "BadEncodedCMS.pdf"})
    EXPECT_EQ(ProbeRevisions(ReadFixture(QString::fromLatin1(name))), QString()) << name;
}

// Run on purpose (--gtest_also_run_disabled_tests) to write the fuzzer's
// starting files again after the fixtures change.
TEST(RevisionsFuzzInputs, DISABLED_WriteSeeds) {
  // Writes each seed under its name into the corpus folder that KeepTheirPromises reads back.
  for (const auto &[name, bytes] : SeedFiles())
    WriteAll(QStringLiteral(KORVANE_REVISIONS_FUZZ_DIR "/corpus/") + name, bytes);
}

// Checks the classification far from the signature: changes deep in a long revision history, a
// rewritten signature among several, and an object supplied only after signing.
TEST_F(TRevisionsTest, ChangesAreFoundAcrossManyRevisions) {
  // A page replaced in the tenth revision of a long history.
  const QByteArray history = ManyRevisionsPdf(5, 9);
  {
    // The analysis must show 10 revisions, with the page replacement in the one at index 9;
    // Page(3) is reported as "page 4 content".
    const TSignedPdfAnalysis analysis = AnalyseSignedPdf(ReplacePageContent(history, 3, "BT (Late) Tj ET"));
    ASSERT_EQ(analysis.RevisionEnds.size(), 10);
    for (const TSigField &field : analysis.Fields) {
      if (!field.Signed) continue;
      SCOPED_TRACE(field.Revision);
      ASSERT_FALSE(field.LaterChanges.isEmpty());
      const TLaterChange &last = field.LaterChanges.last();
      EXPECT_EQ(last.Revision, 9);
      EXPECT_EQ(last.Kind, TChangeKind::Other);
      EXPECT_EQ(last.Page, 3);
      EXPECT_EQ(last.What, QStringLiteral("page 4 content"));
      EXPECT_FALSE(field.ChangesPermitted);
    }
  }
  // A signature added in one revision and its dictionary rewritten in the next.
  {
    // Two signatures, each followed by validation data; the rewrite targets the last signature's
    // dictionary, so Podpis2's reason stays empty and its final later change is the rewrite.
    const QByteArray twice = AddDss(SignPdf(AddDss(SignPdf(FormPdf()))));
    const TSignedPdfAnalysis analysis = AnalyseSignedPdf(RewriteSignatureDictionary(twice, "/Reason (Forged)"));
    const TSigField *second = LastSigned(analysis);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->Reason.isEmpty());
    EXPECT_FALSE(second->ChangesPermitted);
    EXPECT_EQ(Descriptions(*second).last(), QStringLiteral("field Podpis2 changed after signing (not only its value)"));
  }
  // A font that the signed page named but the file lacked, supplied later.
  {
    QByteArray form = FormPdf();
    // Takes a number 20 past the next free one, so at signing time the page names a font object
    // that no revision defines.
    const int missing = NextObject(form) + 20;
    const int page = TFormLayout::Page(1);
    form = AppendRevision(form, {{page, SetDictEntry(ObjectText(form, page), "/Resources",
                                                     "<< /Font << /F1 3 0 R /F2 " + QByteArray::number(missing) +
                                                         " 0 R >> >>")}});
    // Defines the missing font only after signing and validation data; though it only adds a new
    // object, it changes what the signed page uses, so it is reported as a change to the page's
    // resources and is not permitted.
    const QByteArray filledIn = AppendRevision(
        AddDss(SignPdf(form)), {{missing, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"}});
    const TSigField *field = FirstSigned(AnalyseSignedPdf(filledIn));
    ASSERT_NE(field, nullptr);
    // The first expected text is taken from its message constant, so the list follows the language
    // set in SetUp.
    EXPECT_EQ(Descriptions(*field), (QStringList{MsgText(msg::kValidationData), QStringLiteral("page 2 resources (fonts, images)")}));
    EXPECT_FALSE(field->ChangesPermitted);
  }
}
