/*
 * Tests the qpdf wrapper against both the real qpdf and a fake tool whose exit code, message and
 * argument recording are steered through FAKE_TOOL_* environment variables. The Qpdf fixture gives
 * each test a fresh temp folder, points the wrapper at the real qpdf and clears the dynamic-XFA
 * query. TearDown restores both, because they are global settings a later test would otherwise
 * inherit. UseFakeQpdf swaps in the fake tool; tests then open TEnvGuard scopes and read the
 * record file to see which arguments and argument-file lines reached it. Results are checked with
 * qpdf itself, ReadPages, and listings of the temp folder and of hidden .part files.
 */
#include "uLang.h"
#include "uQpdf.h"

#include "FakeToolOutput.h"
#include "TestSupport.h"
#include "ToolsTestSupport.h"
#include "uPageList.h"
#include "uRunTool.h"
#include "uSettings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace korvane::test;

namespace {

// Each test starts with the real qpdf and no dynamic-XFA check.
class Qpdf : public ::testing::Test {
protected:
  void SetUp() override {
    FDir = NewTempDir("qpdf");
    SetQpdfPath(FindTool("qpdf"));
    // A query left over from an earlier test could make unrelated sources count as dynamic XFA and
    // block their saves.
    SetDynamicXfaQuery(nullptr);
  }
  void TearDown() override {
    // The guard is dropped first so FAKE_TOOL_OUTPUT_LAST is restored before the real qpdf path
    // comes back.
    FFakeEnv.reset();
    SetQpdfPath(FindTool("qpdf"));
    SetDynamicXfaQuery(nullptr);
  }
  QString Path(const QString &name) const { return FDir + "/" + name; }
  // The width tells later checks which source a page came from.
  QString SimplePdf(const QString &name, int pages, double width) const {
    WriteAll(Path(name), MakeSimplePdf(pages, width, 500));
    return Path(name);
  }
  // Runs the stand-in tool as qpdf, recording its arguments into Record().
  void UseFakeQpdf() {
    SetQpdfPath(FakeToolPath());
    // The guard stays alive until TearDown or the next call. The decrypt check later expects the
    // fake tool's output to reach the file named by the last argument.
    FFakeEnv = std::make_unique<TEnvGuard>(std::initializer_list<std::pair<const char *, QByteArray>>{
        {"FAKE_TOOL_OUTPUT_LAST", "1"}});
  }
  QString Record() const { return Path("record.txt"); }
  // The passing name qpdf writes an output to before it becomes target.
  bool IsStagedOutputOf(const QString &arg, const QString &target) const {
    // Example: for target b.pdf, a path such as FDir/.b.pdf.<anything>.part matches. The leading
    // dot hides it, which is why LeftoverParts also lists hidden files.
    return arg.startsWith(FDir + "/." + target + ".") && arg.endsWith(".part");
  }
  QStringList LeftoverParts() const { return QDir(FDir).entryList({"*.part"}, QDir::Files | QDir::Hidden); }

  QString FDir;
  std::unique_ptr<TEnvGuard> FFakeEnv;
};

// Passes only when run throws EQpdfError with exactly this message. Returning normally adds a
// failure, and any other exception escapes to gtest and fails the test there.
void ExpectQpdfError(const std::function<void()> &run, const QString &message) {
  try {
    run();
    ADD_FAILURE() << "no error, expected " << message.toStdString();
  } catch (const EQpdfError &e) {
    EXPECT_EQ(e.Message(), message);
  }
}

// Uses the real qpdf. Only exit code 0 passes, so qpdf's warning code 3 counts as a failure here.
bool CheckPasses(const QString &pdf, const QString &password = {}) {
  QStringList args{"--check"};
  if (!password.isEmpty()) args << "--password=" + password;
  return RunProgram("qpdf", args << pdf).ExitCode == 0;
}

// Lists matching files in the application's temp folder; used to show that argumenty-* and cast-*
// files are removed after a run.
QStringList TempFilesLike(const QString &pattern) {
  return QDir(AppTempDir()).entryList({pattern}, QDir::Files);
}

TEST_F(Qpdf, SavingAListAssemblesPagesRotationsAndTheSelection) {
  // Three sources with distinct widths, and names with a blank and a non-ASCII letter, so paths
  // with such characters are exercised.
  const QString a = SimplePdf("a.pdf", 3, 300), b = SimplePdf("b b.pdf", 4, 400), c = SimplePdf("č.pdf", 2, 500);
  TPageList list;
  list.AddPages(a, 3);
  list.AddPages(b, 4);
  list.AddPages(c, 2);
  list.Move(8, 0);
  list.RotatePage(1, 90);
  list.RotatePage(4, 180);
  list.RotatePage(6, -90);
  list.DeletePage(5);
  for (int i : {0, 1, 3, 4, 6, 7}) list.SetSelected(i, true);

  for (const bool onlySelected : {false, true}) {
    const QString out = Path(onlySelected ? "selected.pdf" : "all.pdf");
    QpdfSaveList(&list, out, onlySelected);
    ASSERT_TRUE(CheckPasses(out));
    const QList<TPageInfo> pages = ReadPages(out);
    // The expected order is read back from the list itself, so the test checks that the assembled
    // file matches TPageList, not how TPageList orders its pages.
    QList<TPageRef> expected;
    for (int i = 0; i < list.Count(); ++i)
      if (!onlySelected || list.Items(i).Selected) expected << list.Items(i);
    ASSERT_EQ(pages.size(), expected.size());
    for (qsizetype i = 0; i < pages.size(); ++i) {
      // Width identifies the source: 300 for a, 400 for b, otherwise c's 500.
      const double width = expected[i].SourceFile == a ? 300 : expected[i].SourceFile == b ? 400 : 500;
      EXPECT_EQ(pages[i].Width, width) << i;
      // SourceIndex is zero-based, so source index 0 carries the text "Page 1".
      EXPECT_EQ(pages[i].Text, QStringLiteral("Page %1").arg(expected[i].SourceIndex + 1)) << i;
      EXPECT_EQ(pages[i].Rotate, expected[i].Rotation) << i;
    }
  }
}

TEST_F(Qpdf, NothingToSaveIsRefusedBeforeQpdfStarts) {
  UseFakeQpdf();
  TEnvGuard env{{"FAKE_TOOL_RECORD", QFile::encodeName(Record())}};
  TPageList list;
  // A null list, an empty list, a list with nothing selected when only selected pages are wanted,
  // and an empty argument list all give the same refusal.
  ExpectQpdfError([&] { QpdfSaveList(nullptr, Path("o.pdf"), false); }, "Není co uložit.");
  ExpectQpdfError([&] { QpdfSaveList(&list, Path("o.pdf"), false); }, "Není co uložit.");
  list.AddPages(Path("a.pdf"), 2);
  // Two pages exist but none is selected, so onlySelected leaves nothing to save.
  ExpectQpdfError([&] { QpdfSaveList(&list, Path("o.pdf"), true); }, "Není co uložit.");
  ExpectQpdfError([] { RunQpdf(QStringList{}); }, "Není co uložit.");
  // A record file would mean the fake tool had been started.
  EXPECT_FALSE(QFileInfo::exists(Record()));
}

TEST_F(Qpdf, DynamicXfaSourceIsRefusedBeforeQpdfStarts) {
  UseFakeQpdf();
  TEnvGuard env{{"FAKE_TOOL_RECORD", QFile::encodeName(Record())}};
  // Any source whose name ends in form.pdf counts as dynamic XFA.
  SetDynamicXfaQuery([](const QString &file) { return file.endsWith("form.pdf"); });
  TPageList list;
  list.AddPages(Path("a.pdf"), 1);
  QpdfSaveList(&list, Path("o.pdf"), false);
  // Shows the first save did start the tool, so the absence of a record after the XFA save is due
  // to the refusal.
  EXPECT_TRUE(QFileInfo::exists(Record()));
  QFile::remove(Record());
  list.AddPages(Path("form.pdf"), 1);
  ExpectQpdfError([&] { QpdfSaveList(&list, Path("o.pdf"), false); }, MsgText(msg::kThisApplicationCannotDraw));
  EXPECT_FALSE(QFileInfo::exists(Record()));
}

TEST_F(Qpdf, ExitCodesZeroAndThreeSucceedOthersRaiseTheOutputOrTheCode) {
  UseFakeQpdf();
  const struct {
    const char *Exit;
    const char *Message;
    QString Error;  // empty = success
  } cases[] = {
      {"0", "", {}},
      {"3", "WARNING: something odd\n", {}},
      {"2", "  qpdf: a.pdf: not a PDF file \r\n", "qpdf: a.pdf: not a PDF file"},
      {"2", "", "qpdf skončil s chybou 2."},
      {"7", " \n", "qpdf skončil s chybou 7."},
  };
  for (const auto &c : cases) {
    TEnvGuard env{{"FAKE_TOOL_EXIT", c.Exit}, {"FAKE_TOOL_MESSAGE", c.Message}};
    // Exit 0 and 3 pass. For other codes the message is expected with surrounding blanks and CR/LF
    // trimmed, and a blank-only message falls back to a text carrying the code, as the 7 case
    // shows.
    if (c.Error.isEmpty())
      EXPECT_NO_THROW(QpdfFlatten(Path("a.pdf"), Path("b.pdf"))) << c.Exit;
    else
      ExpectQpdfError([&] { QpdfFlatten(Path("a.pdf"), Path("b.pdf")); }, c.Error);
  }
  // A path that cannot be started and an empty path give two different messages.
  SetQpdfPath(Path("no-such-qpdf"));
  ExpectQpdfError([&] { QpdfFlatten(Path("a.pdf"), Path("b.pdf")); }, "Nepodařilo se spustit qpdf.");
  SetQpdfPath({});
  ExpectQpdfError([&] { QpdfFlatten(Path("a.pdf"), Path("b.pdf")); },
                  "Chybí soubor qpdf. Program je nejspíš poškozený — nainstalujte ho prosím znovu.");
}

TEST_F(Qpdf, RealQpdfWarningsCountAsSuccess) {
  // No cross-reference table: qpdf repairs it, warns and exits with 3.
  WriteAll(Path("damaged.pdf"), "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                                "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                                "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] >> endobj\n"
                                "trailer << /Size 4 /Root 1 0 R >>\n%%EOF\n");
  // Normalize must accept exit 3. The output must pass qpdf --check and contain no /ObjStm, i.e.
  // no object streams are written.
  QpdfNormalize(Path("damaged.pdf"), Path("normal.pdf"));
  EXPECT_TRUE(CheckPasses(Path("normal.pdf")));
  EXPECT_FALSE(ReadAll(Path("normal.pdf")).contains("/ObjStm"));
}

TEST_F(Qpdf, EncryptThenDecryptWithThePassword) {
  const QString src = SimplePdf("a.pdf", 2, 300);
  // Leading and trailing blanks and a non-ASCII letter must survive unchanged; the trimmed variant
  // below must not open the file.
  const QString password = " tajné heslo ž ";
  QpdfEncrypt(src, Path("enc.pdf"), password);
  // qpdf --requires-password exits 0 when the file needs a password to open.
  EXPECT_EQ(RunProgram("qpdf", {"--requires-password", Path("enc.pdf")}).ExitCode, 0);
  EXPECT_TRUE(CheckPasses(Path("enc.pdf"), password));
  EXPECT_FALSE(CheckPasses(Path("enc.pdf"), "tajné heslo ž"));
  const QByteArray encryption =
      RunProgram("qpdf", {"--show-encryption", "--password=" + password, Path("enc.pdf")}).Output;
  // R = 6 with AESv3 is qpdf's report for 256-bit AES. The two checks after this require the
  // single password to be both the owner and the user password.
  EXPECT_TRUE(encryption.contains("R = 6")) << encryption.constData();
  EXPECT_TRUE(encryption.contains("AESv3")) << encryption.constData();
  EXPECT_TRUE(encryption.contains("Supplied password is owner password")) << encryption.constData();
  EXPECT_TRUE(encryption.contains("Supplied password is user password")) << encryption.constData();

  try {
    QpdfDecrypt(Path("enc.pdf"), Path("wrong.pdf"), "jiné");
    ADD_FAILURE() << "a wrong password decrypted the file";
  } catch (const EQpdfError &e) {
    EXPECT_TRUE(e.Message().contains("invalid password")) << e.Message().toStdString();
  }
  // A failed decrypt must not leave a partial output.
  EXPECT_FALSE(QFileInfo::exists(Path("wrong.pdf")));

  QpdfDecrypt(Path("enc.pdf"), Path("dec.pdf"), password);
  // qpdf --is-encrypted exits 2 for an unencrypted file.
  EXPECT_EQ(RunProgram("qpdf", {"--is-encrypted", Path("dec.pdf")}).ExitCode, 2);
  EXPECT_EQ(ReadPages(Path("dec.pdf")).size(), 2);
  // The argument files that carried the passwords must be deleted.
  EXPECT_TRUE(TempFilesLike("argumenty-*").isEmpty());
}

// What qpdf tells of a file's encryption, opened with password.
QString EncryptionOf(const QString &file, const QString &password) {
  return QString::fromUtf8(RunProgram("qpdf", {"--show-encryption", "--password=" + password, file}).Output);
}

// The protection of a password-protected file is read and put on another
// file: AES-256 with the same permissions and the passwords that are
// known; an AES-256 file keeps its own encryption, so both of its
// passwords work even when only one was typed.
TEST_F(Qpdf, AFilesProtectionIsReadAndPutOnAnotherFile) {
  const QString plain = SimplePdf("plain.pdf", 2, 300);
  struct TCase {
    const char *Name;
    QStringList Encryption;  // qpdf's key length and options
    QString Typed;
    bool OwnerOpens;  // the original owner password opens the result as owner
  };
  const TCase cases[] = {
      {"AES-256, user password typed", {"256", "--print=low", "--extract=n"}, "ctenar", true},
      {"AES-128, owner password typed", {"128", "--use-aes=y", "--print=none", "--modify=none"}, "vlastnik", true},
      {"AES-128, user password typed", {"128", "--use-aes=y", "--annotate=n"}, "ctenar", false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString locked = Path("locked.pdf"), out = Path("out.pdf");
    QFile::remove(locked);
    QFile::remove(out);
    // Locks plain.pdf with user password ctenar and owner password vlastnik, using each case's key
    // length and permission options.
    ASSERT_EQ(RunProgram("qpdf", QStringList{"--encrypt", "ctenar", "vlastnik"} + c.Encryption +
                                     QStringList{"--", plain, locked})
                  .ExitCode,
              0);
    const QString before = EncryptionOf(locked, c.Typed);
    // Takes the text after "P = " up to the end of that line, the permission integer qpdf reports.
    const QString p = before.section("P = ", 1).section('\n', 0, 0);
    ASSERT_FALSE(p.isEmpty()) << before.toStdString();

    TPdfProtection protection = QpdfReadProtection(locked, c.Typed);
    EXPECT_TRUE(protection.Active());
    // The permissions read back must equal qpdf's own integer for the locked file.
    EXPECT_EQ(protection.Permissions, p.toInt());
    QpdfProtect(plain, out, protection);
    const QString user = EncryptionOf(out, "ctenar");
    EXPECT_TRUE(user.contains("R = 6")) << user.toStdString();
    // The trailing newline stops a longer value with the same prefix from matching.
    EXPECT_TRUE(user.contains("P = " + p + "\n")) << user.toStdString();
    EXPECT_TRUE(user.contains("Supplied password is user password")) << user.toStdString();
    // Only the AES-128 case with just the user password typed expects false, since the owner
    // password was never given and cannot be carried over.
    EXPECT_EQ(EncryptionOf(out, "vlastnik").contains("Supplied password is owner password"), c.OwnerOpens);
    EXPECT_TRUE(CheckPasses(out, "ctenar"));
    protection.Wipe();
    // After Wipe, the protection must no longer report itself active.
    EXPECT_FALSE(protection.Active());
  }
  EXPECT_TRUE(TempFilesLike("argumenty-*").isEmpty());
}

TEST_F(Qpdf, EmptyPasswordOrALineBreakIsRefusedBeforeQpdfStarts) {
  UseFakeQpdf();
  TEnvGuard env{{"FAKE_TOOL_RECORD", QFile::encodeName(Record())}};
  // An empty password is refused before anything is recorded, and so is a password containing a
  // line break.
  ExpectQpdfError([&] { QpdfEncrypt(Path("a.pdf"), Path("b.pdf"), {}); }, "Heslo nesmí být prázdné.");
  ExpectQpdfError([&] { QpdfDecrypt(Path("a.pdf"), Path("b.pdf"), "a\nb"); }, "Heslo nesmí obsahovat konec řádku.");
  EXPECT_FALSE(QFileInfo::exists(Record()));
  EXPECT_TRUE(TempFilesLike("argumenty-*").isEmpty());
}

TEST_F(Qpdf, PasswordThatQpdfWouldTakeForAnOptionIsRefusedWithoutEchoingIt) {
  // Only a qpdf without a --user-password option gets passwords as bare arguments, where a leading
  // dash could be parsed as an option.
  if (QpdfHasOption("--user-password")) GTEST_SKIP() << "this qpdf takes passwords as option values";
  const QString src = SimplePdf("a.pdf", 1, 300);
  ExpectQpdfError([&] { QpdfEncrypt(src, Path("b.pdf"), "-tajne"); }, "Heslo nesmí začínat pomlčkou.");
  // The refusal must leave no output file.
  EXPECT_FALSE(QFileInfo::exists(Path("b.pdf")));
}

// Asking qpdf whether it knows an option writes nothing: no file named after
// the option may appear beside the tool, where it runs.
TEST_F(Qpdf, OptionProbeWritesNoFile) {
  UseFakeQpdf();
  // A probe that wrote its help output to a file named after its argument would leave this path in
  // the folder the tool runs in.
  const QString stray = BuildDir() + "/--help=--user-password";
  QFile::remove(stray);
  SetQpdfPath(FakeToolPath());  // forgets what the previous qpdf knew
  QpdfHasOption("--user-password");
  EXPECT_FALSE(QFileInfo::exists(stray));
  // No file starting with -- may appear at all, not just the one name checked above.
  EXPECT_TRUE(QDir(BuildDir()).entryList({"--*"}, QDir::Files | QDir::Hidden).isEmpty());
}

// The stand-in qpdf records its arguments and the argument files it is given.
TEST_F(Qpdf, PasswordsReachQpdfOnlyThroughOwnerOnlyArgumentFiles) {
  UseFakeQpdf();
  const QString password = "Tajne-123 ž";
  // Counted before the runs and compared at the end to catch leaked descriptors.
  const int descriptors = OpenDescriptorCount();
  const struct {
    const char *Exit;  // the stand-in also answers whether it knows --user-password
    QStringList Lines;
    int ArgIndex;
  } cases[] = {
      {"0", {"line:--user-password=" + password, "line:--owner-password=" + password}, 1},
      {"2", {"line:" + password, "line:" + password}, 1},
  };
  for (const auto &c : cases) {
    TEnvGuard env{{"FAKE_TOOL_RECORD", QFile::encodeName(Record())}, {"FAKE_TOOL_EXIT", c.Exit}};
    SetQpdfPath(FakeToolPath());  // forgets what the previous stand-in knew
    // With exit 2 the encrypt call may fail, so its error is ignored; only what the tool received
    // is checked.
    try {
      QpdfEncrypt(Path("a.pdf"), Path("b.pdf"), password);
    } catch (const EQpdfError &) {
    }
    const QStringList record = ReadLines(Record());
    // No command-line argument may carry the password, because other processes can read command
    // lines.
    EXPECT_FALSE(record.filter("arg:").join(u'\n').contains("Tajne")) << record.join(u'\n').toStdString();
    const QStringList args = record.filter("arg:");
    ASSERT_GT(args.size(), c.ArgIndex);
    EXPECT_EQ(args[0], "arg:--encrypt");
    // mid(4) drops the "arg:" prefix. The remaining "@path" is qpdf's syntax for reading arguments
    // from a file.
    const QString argFile = args[c.ArgIndex].mid(4);
    ASSERT_TRUE(argFile.startsWith("@" + AppTempDir() + "/argumenty-")) << argFile.toStdString();
    // mode:600 means the argument file can be read and written by its owner only.
    EXPECT_TRUE(record.contains("mode:600"));
    EXPECT_EQ(record.filter("line:"), c.Lines);
    // The third- and second-to-last arguments are -- and the input. The last one is the staged
    // output, not b.pdf itself.
    EXPECT_EQ(args.mid(args.size() - 3, 2), QStringList({"arg:--", "arg:" + Path("a.pdf")}));
    EXPECT_TRUE(IsStagedOutputOf(args.last().mid(4), "b.pdf")) << args.last().toStdString();
    // mid(1) drops the "@"; the argument file must be gone once the run is over.
    EXPECT_FALSE(QFileInfo::exists(argFile.mid(1)));
  }
  {
    TEnvGuard env{{"FAKE_TOOL_RECORD", QFile::encodeName(Record())}};
    QpdfDecrypt(Path("a.pdf"), Path("b.pdf"), password);
    const QStringList record = ReadLines(Record());
    EXPECT_EQ(record.filter("line:"), QStringList({"line:--password=" + password}));
    const QStringList args = record.filter("arg:");
    // Here --decrypt and the input sit at indices 1 and 2, and the staged output at index 3.
    EXPECT_EQ(args.mid(1, 2), QStringList({"arg:--decrypt", "arg:" + Path("a.pdf")}));
    EXPECT_TRUE(IsStagedOutputOf(args.value(3).mid(4), "b.pdf")) << args.value(3).toStdString();
    // After a successful run, the staged output's content must have reached b.pdf.
    EXPECT_EQ(ReadAll(Path("b.pdf")), kFakeToolOutput);
  }
  EXPECT_TRUE(TempFilesLike("argumenty-*").isEmpty());
  EXPECT_TRUE(LeftoverParts().isEmpty());
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

// Builds a one-page PDF holding an uncompressed size×size RGB image drawn over a 400×400 page. The
// raw stream is size*size*3 bytes, 750000 for size 500.
QByteArray PhotoPdf(int size) {
  QByteArray pixels;
  pixels.reserve(size * size * 3);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // Red and green ramp across x and y, and blue forms bands between 64 and 188. This gives
      // smooth, photo-like data that JPEG compresses well.
      pixels += char(x * 255 / size);
      pixels += char(y * 255 / size);
      pixels += char(((x / 7 + y / 5) % 32) * 4 + 64);
    }
  // Scales the unit image to 400×400 and paints it.
  const QByteArray content = "q 400 0 0 400 0 0 cm /Im1 Do Q";
  return BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                   "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Resources << /XObject << /Im1 4 0 R >> >> "
                   "/Contents 5 0 R >>",
                   "<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(size) + " /Height " +
                       QByteArray::number(size) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length " +
                       QByteArray::number(pixels.size()) + " >>\nstream\n" + pixels + "\nendstream",
                   "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream"});
}

TEST_F(Qpdf, CompressTurnsARawPhotoIntoAJpegAndShrinksTheFile) {
  WriteAll(Path("photo.pdf"), PhotoPdf(500));
  QpdfCompress(Path("photo.pdf"), Path("small.pdf"), 60);
  ASSERT_TRUE(CheckPasses(Path("small.pdf")));
  // Multiplying by 4 means the result must be under a quarter of the raw file's size.
  EXPECT_LT(QFileInfo(Path("small.pdf")).size() * 4, QFileInfo(Path("photo.pdf")).size());
  // pdfimages -list reports each image's encoding; "jpeg" shows the raw stream was recompressed.
  const QByteArray images = RunProgram("pdfimages", {"-list", Path("small.pdf")}).Output;
  EXPECT_TRUE(images.contains("jpeg")) << images.constData();
}

TEST_F(Qpdf, FlattenTurnsAFilledFormIntoPageContent) {
  WriteAll(Path("form.pdf"), BuildFilledFormPdf());
  // Precondition: the form page has annotations before flattening.
  ASSERT_TRUE(ReadPages(Path("form.pdf")).value(0).HasAnnots);
  QpdfFlatten(Path("form.pdf"), Path("flat.pdf"));
  ASSERT_TRUE(CheckPasses(Path("flat.pdf")));
  const QList<TPageInfo> pages = ReadPages(Path("flat.pdf"));
  ASSERT_EQ(pages.size(), 1);
  EXPECT_FALSE(pages[0].HasAnnots);
  EXPECT_EQ(pages[0].Text, "Hello Form");
  // The form's field list entry as built must not survive flattening.
  EXPECT_FALSE(ReadAll(Path("flat.pdf")).contains("/AcroForm << /Fields [4"));
}

TEST_F(Qpdf, ExtractPagesCopiesTheRangeOrFailsWithoutWriting) {
  const QString src = SimplePdf("a.pdf", 5, 300);
  // "1-z:odd" is qpdf's range for every odd page from first to last, which is pages 1, 3 and 5 of
  // five.
  QpdfExtractPages(src, Path("odd.pdf"), "1-z:odd");
  QStringList texts;
  for (const TPageInfo &p : ReadPages(Path("odd.pdf"))) texts << p.Text;
  EXPECT_EQ(texts, QStringList({"Page 1", "Page 3", "Page 5"}));
  // The range 4-9 reaches past five pages, so qpdf fails and nothing may be written.
  EXPECT_THROW(QpdfExtractPages(src, Path("bad.pdf"), "4-9"), EQpdfError);
  EXPECT_FALSE(QFileInfo::exists(Path("bad.pdf")));
}

TEST_F(Qpdf, AFailedRunLeavesAnExistingTargetAsItWas) {
  const QString src = SimplePdf("a.pdf", 3, 300);
  WriteAll(Path("target.pdf"), "old content");
  // The range 2-7 exceeds three pages, so the real qpdf fails.
  EXPECT_THROW(QpdfExtractPages(src, Path("target.pdf"), "2-7"), EQpdfError);
  {
    UseFakeQpdf();  // writes its output, then fails
    TEnvGuard env{{"FAKE_TOOL_EXIT", "2"}};
    EXPECT_THROW(QpdfDecrypt(src, Path("target.pdf"), "x"), EQpdfError);
    // The real qpdf is restored for the successful extract below; the fake-tool environment guard
    // lasts until TearDown.
    SetQpdfPath(FindTool("qpdf"));
  }
  EXPECT_EQ(ReadAll(Path("target.pdf")), "old content");
  EXPECT_TRUE(LeftoverParts().isEmpty());
  // A later successful run replaces the target and still leaves no part file.
  QpdfExtractPages(src, Path("target.pdf"), "2-3");
  EXPECT_EQ(ReadPages(Path("target.pdf")).size(), 2);
  EXPECT_TRUE(LeftoverParts().isEmpty());
}

TEST_F(Qpdf, AssemblingIntoOneOfTheSourcesReadsItWhole) {
  const QString a = SimplePdf("a.pdf", 3, 300);
  TPageList list;
  list.AddPages(a, 3);
  list.AddPages(a, 3);
  // Moving the first entry to the end gives a1 a2 a0 a1 a2 a0, hence Page 2, 3, 1, 2, 3, 1.
  list.Move(0, 5);
  // The target is one of the sources, so the whole of a.pdf must be read before the output
  // replaces it.
  QpdfSaveList(&list, a, false);
  QStringList texts;
  for (const TPageInfo &p : ReadPages(a)) texts << p.Text;
  EXPECT_EQ(texts, QStringList({"Page 2", "Page 3", "Page 1", "Page 2", "Page 3", "Page 1"}));
}

TEST_F(Qpdf, ExtractWithOutlineKeepsThePartWhenTheOutlineFailsAndLeavesNoTemporaryFile) {
  const QString src = SimplePdf("a.pdf", 5, 300);
  const struct {
    const char *Label;
    int Outcome;  // 1 written by the step, 0 step fails, -1 step raises
  } cases[] = {{"written", 1}, {"outline failed", 0}, {"other error", -1}};
  for (const auto &c : cases) {
    // Outcome+1 gives part-2, part-1 and part-0, so each case has its own target.
    const QString dst = Path(QString("part-%1.pdf").arg(c.Outcome + 1));
    WriteAll(dst, "old content");
    QString seen;
    // The step receives the temp file with the extracted pages and the staged target. It writes
    // partial data first, so every branch has something to clean up.
    auto step = [&](const QString &temp, const QString &target) {
      seen = temp;
      EXPECT_TRUE(IsStagedOutputOf(target, QFileInfo(dst).fileName())) << target.toStdString();
      WriteAll(target, "partial outline");
      // The temp copy must hold no object streams.
      EXPECT_FALSE(ReadAll(temp).contains("/ObjStm"));
      if (c.Outcome < 0) throw EKorvaneError("raw writer failed");
      // Returning false means the outline step failed; the extracted pages are still expected at
      // dst.
      if (c.Outcome == 0) return false;
      QFile::remove(target);
      // Success replaces the staged target with the temp copy.
      return QFile::copy(temp, target);
    };
    if (c.Outcome < 0)
      EXPECT_THROW(QpdfExtractPages(src, dst, "2-3", step), EKorvaneError) << c.Label;
    else
      QpdfExtractPages(src, dst, "2-3", step);
    // The temp file handed to the step is named cast-*, and it must be removed in every branch.
    EXPECT_TRUE(QFileInfo(seen).fileName().startsWith("cast-")) << c.Label;
    EXPECT_TRUE(TempFilesLike("cast-*").isEmpty()) << c.Label;
    if (c.Outcome >= 0) {
      EXPECT_TRUE(CheckPasses(dst)) << c.Label;
      EXPECT_EQ(ReadPages(dst).size(), 2) << c.Label;
    } else {
      // When the step throws, the old target must be left as it was.
      EXPECT_EQ(ReadAll(dst), "old content");
    }
    EXPECT_TRUE(LeftoverParts().isEmpty()) << c.Label;
  }
}

}  // namespace
