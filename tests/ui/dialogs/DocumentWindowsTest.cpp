// The document-properties window and the attachment operations.

#include "DialogsTestApp.h"
#include "PdfBuilder.h"
#include "TestSupport.h"
#include "uAboutForm.h"
#include "uErrors.h"
#include "uLang.h"
#include "uOrganizerMsg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>

using namespace korvane::test;

namespace {

// One page and three attachments: a plain name, a name that climbs out of
// its folder and an absolute path.
QByteArray AttachmentsPdf() {
  // The order of these three attachments matters, because the tests below address them by index.
  // Index 0 is faktura.xml, index 1 is the climbing x.txt and index 2 is evil.sh.
  return BuildAttachmentsPdf({{"faktura.xml", "<faktura/>"}, {"../../x.txt", "climbing"}, {"/etc/evil.sh", "#!/bin/sh\n"}});
}

// Each test of this fixture gets its own temporary folder holding prilohy.pdf. A message hook
// records every message box in call order instead of showing it.
class AttachmentTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The application object has to exist before any dialog code runs. TestApp creates it on the
    // first call, and every later call returns the same object.
    TestApp();
    // Czech is set here because the recorded message texts and the proposed names depend on the
    // current language.
    SetLanguage(TLanguage::lgCS);
    Folder = NewTempDir(QStringLiteral("attach"));
    Pdf = Folder + QStringLiteral("/prilohy.pdf");
    WriteAll(Pdf, AttachmentsPdf());
    // No box is shown. The text and kind go into Messages, and the hook returns whatever Answer
    // holds at that moment. So a test sets Answer before the call whose question it answers.
    SetOrganizerMessageHook([this](const QString &text, TMsgDlgType kind, TMsgDlgButtons) {
      Messages.append({text, kind});
      return Answer;
    });
  }
  void TearDown() override {
    // Both hooks capture this fixture or a test's locals. Clearing them keeps them from being
    // called after the fixture is gone.
    SetOrganizerMessageHook(nullptr);
    AttachmentHooks() = {};
  }
  struct TMessage {
    QString Text;
    TMsgDlgType Kind;
  };
  QString Folder, Pdf;
  QList<TMessage> Messages;
  // mrOk is the answer to informational messages. The open test switches it to mrNo and mrYes to
  // answer the warning question.
  int Answer = mrOk;
};

}  // namespace

TEST(AttachmentNames, AreFileNamesOfTheirOwn) {
  TestApp();
  SetLanguage(TLanguage::lgCS);
  const struct {
    const char *In, *Out;
  } cases[] = {
      {"faktura.xml", "faktura.xml"},
      {"../../x.txt", "x.txt"},
      {"/etc/passwd", "passwd"},
      {"C:\\Windows\\win.ini", "win.ini"},
      {"smlouva:verze?2*.pdf", "smlouvaverze2.pdf"},
      {"  <a|b>.txt  ", "ab.txt"},
      {"...", "priloha"},
      {"..", "priloha"},
      {"../..", "priloha"},
      {"", "priloha"},
      {"a\x01\x1f" "b.txt", "ab.txt"},
      {"příloha č. 1.pdf", "příloha č. 1.pdf"},
  };
  for (const auto &c : cases) EXPECT_EQ(SafeAttachmentName(QString::fromUtf8(c.In)), QString::fromUtf8(c.Out)) << c.In;
}

TEST(FileSizes, AreShownInBytesKilobytesOrMegabytes) {
  TestApp();
  SetLanguage(TLanguage::lgEN);
  // Sizes below 1024 are shown in bytes and 1024 is 1 kB. 1536 bytes (1.5 kB) shows as 2 kB, so
  // kilobytes are rounded to whole numbers.
  EXPECT_EQ(FormatFileSize(0), QStringLiteral("0 B"));
  EXPECT_EQ(FormatFileSize(1023), QStringLiteral("1023 B"));
  EXPECT_EQ(FormatFileSize(1024), QStringLiteral("1 kB"));
  EXPECT_EQ(FormatFileSize(1536), QStringLiteral("2 kB"));
  // 1572864 is 1.5 × 1048576, so megabytes keep one decimal. The separator follows the locale,
  // which is why both forms pass.
  const QString mb = FormatFileSize(1572864);
  EXPECT_TRUE(mb == QStringLiteral("1.5 MB") || mb == QStringLiteral("1,5 MB")) << mb.toStdString();
  // A file that does not exist has the size -1, not 0.
  EXPECT_EQ(FileSizeOf(NewTempDir() + QStringLiteral("/none.pdf")), -1);
}

TEST(DocumentProperties, RowsOfAFileWithMetadataAndOfAProtectedOne) {
  TestApp();
  SetLanguage(TLanguage::lgCS);
  const QString dir = NewTempDir(QStringLiteral("props"));
  const QString plain = dir + QStringLiteral("/smlouva.pdf");
  // The fourth object becomes the document info through the trailer entry /Info 4 0 R. Its
  // creation date carries the offset +01'00', which the rows show as (UTC+01:00).
  WriteAll(plain, BuildClassicPdf({
                      "<< /Type /Catalog /Pages 2 0 R >>",
                      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.3 841.9] >>",
                      "<< /Title (Kupni smlouva) /Author (Jana) /CreationDate (D:20250131140509+01'00') >>",
                  },
                  {" \n", " /Info 4 0 R"}));
  // The file has one page, yet the expected row says 3. The page count therefore comes from the
  // argument, not from the file.
  const QList<TPropertyRow> rows = DocumentPropertyRows(plain, 3);
  QStringList shown;
  for (const TPropertyRow &row : rows) shown << row.Label + QStringLiteral(" = ") + row.Value;
  // The expected size is built with the same formatter, so the check does not depend on how many
  // bytes BuildClassicPdf writes.
  const QString size = FormatFileSize(QFileInfo(plain).size());
  // Rows come in a fixed order: file, folder, size, pages, page size, title, author, created,
  // security. The media box 595.3 × 841.9 pt becomes 210 × 297 mm, since 595.3 × 25.4 / 72 ≈ 210.0
  // and 841.9 × 25.4 / 72 ≈ 297.0.
  EXPECT_EQ(shown, (QStringList{
                       QStringLiteral("Soubor = smlouva.pdf"),
                       QString::fromUtf8("Složka = ") + QDir::toNativeSeparators(dir),
                       QStringLiteral("Velikost = ") + size,
                       QString::fromUtf8("Počet stránek = 3"),
                       QString::fromUtf8("Rozměr stránky = 210 × 297 mm"),
                       QString::fromUtf8("Název = Kupni smlouva"),
                       QStringLiteral("Autor = Jana"),
                       QStringLiteral("Vytvořeno = 31. 1. 2025 14:05 (UTC+01:00)"),
                       QString::fromUtf8("Zabezpečení = Bez ochrany"),
                   }));

  const QString locked = dir + QStringLiteral("/zamceno.pdf");
  // qpdf encrypts with an empty user password and the owner password vlastnik at 256 bits. The
  // copy opens without a password but still counts as protected.
  const TRunResult r = RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--encrypt"), QString(), QStringLiteral("vlastnik"),
                                                          QStringLiteral("256"), QStringLiteral("--"), plain, locked});
  ASSERT_EQ(r.ExitCode, 0) << r.Output.toStdString();
  // Only the last row, security, changes for the protected copy.
  EXPECT_EQ(DocumentPropertyRows(locked, 1).last().Value, QString::fromUtf8("Chráněno heslem"));
  // A missing file makes DocumentPropertyRows throw EKorvaneError rather than return fewer rows.
  EXPECT_THROW(DocumentPropertyRows(dir + QStringLiteral("/none.pdf"), 1), EKorvaneError);
}

TEST(DocumentProperties, WindowShowsTheRowsAndAnUnreadableFileAnError) {
  TestApp();
  SetLanguage(TLanguage::lgEN);
  const QString dir = NewTempDir(QStringLiteral("propwin"));
  const QString file = dir + QStringLiteral("/a.pdf");
  WriteAll(file, MakeSimplePdf(2));
  QStringList texts;
  // ShowDocumentProperties returns only after its modal window closes. The checks are therefore
  // queued on a zero timer that fires inside the modal loop: it collects each label's tooltip and
  // text, then closes the window.
  QTimer::singleShot(0, [&] {
    QWidget *form = QApplication::activeModalWidget();
    ASSERT_NE(form, nullptr);
    for (QLabel *label : form->findChildren<QLabel *>()) texts << label->toolTip() + u'|' + label->text();
    form->close();
  });
  ShowDocumentProperties(nullptr, file, 2);
  // The file-name value carries its whole text as tooltip too, while the label "Page Count" has an
  // empty tooltip.
  EXPECT_TRUE(texts.contains(QStringLiteral("a.pdf|a.pdf"))) << texts.join(u'\n').toStdString();
  EXPECT_TRUE(texts.contains(QStringLiteral("|Page Count"))) << texts.join(u'\n').toStdString();

  QStringList errors;
  // An unreadable file opens no window. The hook counts only error messages and answers mrOk, and
  // exactly one error is expected.
  SetOrganizerMessageHook([&](const QString &text, TMsgDlgType kind, TMsgDlgButtons) {
    if (kind == mtError) errors << text;
    return int(mrOk);
  });
  WriteAll(dir + QStringLiteral("/broken.pdf"), "not a pdf");
  ShowDocumentProperties(nullptr, dir + QStringLiteral("/broken.pdf"), 1);
  SetOrganizerMessageHook(nullptr);
  EXPECT_EQ(errors.size(), 1);
}

// Long values and labels of every language: each text is whole in its box
// or, when it is longer than the box, whole on hover.
TEST(DocumentProperties, LongTextsWrapOrShowWholeOnHover) {
  TestApp();
  const QString dir = NewTempDir(QStringLiteral("proplong"));
  const QString file = dir + QStringLiteral("/dlouhy.pdf");
  const QByteArray subject = "Smlouva o dodavce a montazi technologickeho zarizeni kotelny vcetne projektove dokumentace, "
                             "revizi, zaskoleni obsluhy a servisu po dobu peti let od predani dila objednateli";
  WriteAll(file, BuildClassicPdf({
                     "<< /Type /Catalog /Pages 2 0 R >>",
                     "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.3 841.9] >>",
                     "<< /Subject (" + subject + ") /Keywords (" + subject + " " + subject +
                         ") /Creator (Microsoft Word pro Microsoft 365 s doplnkem pro tvorbu PDF) "
                         "/CreationDate (D:20250131140509+01'00') >>",
                 },
                 {" \n", " /Info 4 0 R"}));
  // Label widths differ by language, so each of the four languages is checked. SCOPED_TRACE names
  // the language's number in a failure.
  for (TLanguage language : {TLanguage::lgCS, TLanguage::lgSK, TLanguage::lgPL, TLanguage::lgEN}) {
    SCOPED_TRACE(static_cast<int>(language));
    SetLanguage(language);
    QStringList cut;
    QTimer::singleShot(0, [&] {
      QWidget *form = QApplication::activeModalWidget();
      ASSERT_NE(form, nullptr);
      for (QLabel *label : form->findChildren<QLabel *>()) {
        const QString text = CutText(label);
        // A text counts as cut only when it overflows its box and the tooltip does not hold the
        // whole text.
        if (!text.isEmpty() && label->toolTip() != text) cut << text;
      }
      form->close();
    });
    ShowDocumentProperties(nullptr, file, 1);
    // Joining the cut texts gives an empty string when nothing is cut; otherwise the failure
    // message lists every cut text.
    EXPECT_EQ(cut.join(u'|').toStdString(), "");
  }
  // The loop ends on Polish, so English is set again afterwards.
  SetLanguage(TLanguage::lgEN);
}

TEST_F(AttachmentTest, SaveWritesTheBytesUnderTheBaseNameWhereTheUserChooses) {
  const QString chosen = NewTempDir(QStringLiteral("chosen"));
  QStringList proposed;
  // AskTarget stands in for the save dialog. It records the proposed path and answers a file of
  // the same base name in the chosen folder.
  AttachmentHooks().AskTarget = [&](QWidget *, const QString &name) {
    proposed << name;
    return chosen + u'/' + QFileInfo(name).fileName();
  };
  for (int i = 0; i < 3; ++i) SaveAttachment(nullptr, Pdf, i);
  ASSERT_EQ(proposed.size(), 3);
  EXPECT_EQ(proposed[0], Folder + QStringLiteral("/faktura.xml"));
  // The proposal lies in the document's own folder under the safe base name, so ../../x.txt
  // becomes x.txt there.
  EXPECT_EQ(proposed[1], Folder + QStringLiteral("/x.txt")) << "no climbing out of the document's folder";
  EXPECT_EQ(proposed[2], Folder + QStringLiteral("/evil.sh"));
  EXPECT_EQ(ReadAll(chosen + QStringLiteral("/faktura.xml")), QByteArray("<faktura/>"));
  EXPECT_EQ(ReadAll(chosen + QStringLiteral("/x.txt")), QByteArray("climbing"));
  EXPECT_EQ(ReadAll(chosen + QStringLiteral("/evil.sh")), QByteArray("#!/bin/sh\n"));
  // Nothing appears at the path two levels above the document folder where the raw name would
  // point.
  EXPECT_FALSE(QFile::exists(QFileInfo(Folder + QStringLiteral("/../../x.txt")).absoluteFilePath()));
  // Each successful save reports one message. The one for the second save is informational and
  // names the written file in native separators.
  ASSERT_EQ(Messages.size(), 3);
  EXPECT_EQ(Messages[1].Kind, mtInformation);
  EXPECT_TRUE(Messages[1].Text.contains(QDir::toNativeSeparators(chosen + QStringLiteral("/x.txt"))));
}

TEST_F(AttachmentTest, SaveReportsAnUnreadableDocumentAndACancelledDialogWritesNothing) {
  int asked = 0;
  AttachmentHooks().AskTarget = [&](QWidget *, const QString &) {
    ++asked;
    return QString();
  };
  // An empty answer from AskTarget counts as a cancel: nothing is written, the result is empty and
  // no message is shown.
  EXPECT_TRUE(SaveAttachment(nullptr, Pdf, 0).isEmpty());
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(Messages.isEmpty());
  // This file begins like a PDF but has no body. It fails before AskTarget is asked, so asked
  // stays at 1, and exactly one error message is shown.
  WriteAll(Folder + QStringLiteral("/broken.pdf"), "%PDF-1.7\nnothing");
  EXPECT_TRUE(SaveAttachment(nullptr, Folder + QStringLiteral("/broken.pdf"), 0).isEmpty());
  EXPECT_EQ(asked, 1);
  ASSERT_EQ(Messages.size(), 1);
  EXPECT_EQ(Messages[0].Kind, mtError);
}

TEST_F(AttachmentTest, OpenAsksThenWritesIntoThePrivateTemporaryFolder) {
  const QString temp = NewTempDir(QStringLiteral("tmpdir"));
  // TMPDIR is saved because the folder for opened attachments is made under it. It is put back at
  // the end of the test.
  const QByteArray oldTmp = qgetenv("TMPDIR");
  qputenv("TMPDIR", temp.toUtf8());
  QStringList opened;
  // OpenFile stands in for the system's opener. Returning true means some program took the file.
  AttachmentHooks().OpenFile = [&](const QString &path) {
    opened << path;
    return true;
  };
  // Before anything is written, a warning naming the attachment is asked. Answering mrNo writes
  // and opens nothing and gives an empty path.
  Answer = mrNo;
  EXPECT_TRUE(OpenAttachment(Pdf, 1).isEmpty());
  EXPECT_TRUE(opened.isEmpty());
  ASSERT_EQ(Messages.size(), 1);
  EXPECT_EQ(Messages[0].Kind, mtWarning);
  EXPECT_TRUE(Messages[0].Text.contains(QStringLiteral("x.txt")));

  Answer = mrYes;
  const QString path = OpenAttachment(Pdf, 1);
  // After mrYes the attachment is written under its safe base name into a fixed subfolder of
  // TMPDIR, and that path is handed to OpenFile.
  const QString folder = QDir(temp).filePath(QStringLiteral("Korvane PDF Editor"));
  EXPECT_EQ(path, folder + QStringLiteral("/x.txt"));
  EXPECT_EQ(opened, QStringList{path});
  EXPECT_EQ(ReadAll(path), QByteArray("climbing"));
  // The subfolder must grant no read or write permission to group or others.
  EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
            QFileDevice::Permissions());

  // Without a program for the type the user is told so.
  AttachmentHooks().OpenFile = [](const QString &) { return false; };
  // When OpenFile returns false, the result is empty and the messages are the warning first and
  // then an error naming the file.
  Messages.clear();
  EXPECT_TRUE(OpenAttachment(Pdf, 0).isEmpty());
  ASSERT_EQ(Messages.size(), 2);
  EXPECT_EQ(Messages[1].Kind, mtError);
  EXPECT_TRUE(Messages[1].Text.contains(QStringLiteral("faktura.xml")));

  // A folder of that name that is a link (planted by someone else in a
  // shared temporary folder) is not written into.
  QDir(folder).removeRecursively();
  const QString elsewhere = NewTempDir(QStringLiteral("elsewhere"));
  // The fixed subfolder is replaced by a symbolic link to another folder. OpenAttachment must then
  // give an empty path and create nothing in the linked folder.
  ASSERT_TRUE(QFile::link(elsewhere, folder));
  AttachmentHooks().OpenFile = [](const QString &) { return true; };
  Messages.clear();
  EXPECT_TRUE(OpenAttachment(Pdf, 0).isEmpty());
  EXPECT_FALSE(QFile::exists(elsewhere + QStringLiteral("/faktura.xml")));
  // TMPDIR is restored to its value from the start of the test.
  qputenv("TMPDIR", oldTmp);
}
