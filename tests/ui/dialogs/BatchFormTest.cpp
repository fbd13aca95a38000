// The batch window driven offscreen: its list, the operation's suffix, the
// checks before a run, a run with a damaged file, a stop between files and
// the summaries; files run in worker processes beside each other, each
// file's row, the secrets kept from the workers' command lines.

#include "OrganizerTestSupport.h"
#include "TestPki.h"
#include "TestSupport.h"
#include "uBatchForm.h"
#include "uFormat.h"
#include "uHeaderForm.h"
#include "uNumberForm.h"
#include "uStampForm.h"
#include "uWatermarkForm.h"
#include "uLang.h"
#include "uOrganizerMsg.h"
#include "uPdfium.h"
#include "uQpdf.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcessEnvironment>
#include <QSet>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>

#include <unistd.h>

namespace korvane::test {
namespace {

struct TShown {
  QString Text;
  TMsgDlgType Kind;
};

class BatchFormTest : public ::testing::Test {
protected:
  // The language is saved before any test changes it so TearDown can restore it. The message hook
  // is installed before the window is built, so any box raised during construction is captured
  // too.
  void SetUp() override {
    EnsureApp();
    FLanguage = CurrentLanguage();
    SetDynamicXfaQuery(&IsDynamicXfaFile);
    FIn = NewTempDir(QStringLiteral("batch-in"));
    // Each box is recorded, then answered with the next queued entry of Answers. When the queue is
    // empty the answer is mrOk, so queuing {mrNo} answers only the first question with No and
    // every later box with OK.
    SetOrganizerMessageHook([this](const QString &text, TMsgDlgType kind, TMsgDlgButtons) {
      Shown.append({text, kind});
      return Answers.isEmpty() ? int(mrOk) : Answers.takeFirst();
    });
    // The window is built with parallel count 1 so tests run files one after another. OpenFolder
    // only records the folder it would open, so nothing is launched.
    Form = std::make_unique<TBatchForm>(nullptr);
    Form->OpenFolder = [this](const QString &folder) { Opened << folder; };
    // One file at a time, here: the runs the window always made.
    Form->FSpParallel->setValue(1);
    // Worker processes are started from the program in the build directory. TWorkerWatch finds
    // them by the "--worker" argument on their command line.
    Form->WorkerProgram = [] { return BuildDir() + QStringLiteral("/korvane-batch"); };
  }
  void TearDown() override {
    // The window is destroyed before the hook is removed, so boxes raised while it closes still
    // reach the recorder. Removing the hook afterwards keeps later tests from calling a lambda
    // that captures this destroyed fixture.
    Form.reset();
    SetOrganizerMessageHook(nullptr);
    SetLanguage(FLanguage);  // the next test, in this process too, starts in the same language
  }
  // The operation is selected by the integer stored as item data, not by its row or caption, so
  // the choice holds in any list order or language. ASSERT_GE stops the test if the operation is
  // not offered.
  void ChooseOp(TBatchOp op) {
    const int index = Form->FCbOp->findData(static_cast<int>(op));
    ASSERT_GE(index, 0);
    Form->FCbOp->setCurrentIndex(index);
  }
  // The proposed output folder beside the first file, named in the interface language.
  QString OutFolder() const { return FIn + u'/' + MsgText(msg::kProcessed); }
  // The file has a .pdf name but plain-text content, so the list accepts it and processing it
  // fails.
  QString Damaged(const QString &name) {
    const QString path = FIn + u'/' + name;
    WriteAll(path, "not a pdf");
    return path;
  }

  // Row states are read through RowState in table order, so a whole run can be compared against
  // one expected list.
  QList<TBatchForm::TFileState> Rows() const {
    QList<TBatchForm::TFileState> rows;
    for (int row = 0; row < Form->FTable->rowCount(); ++row) rows << Form->RowState(row);
    return rows;
  }

  QString FIn;
  std::unique_ptr<TBatchForm> Form;
  TLanguage FLanguage{};
  QList<TShown> Shown;
  // Queued answers for the message hook, consumed from the front.
  QList<int> Answers;
  // Every folder the window asked to open, in call order.
  QStringList Opened;
};

// Every operation has a name of its own in the list, and the proposed output
// folder is named in the interface language.
TEST_F(BatchFormTest, EveryOperationIsListedUnderItsOwnNameAndTheFolderInTheLanguage) {
  const QString a = WritePdf(FIn, QStringLiteral("a.pdf"), 1);
  // A new window is built after each language switch, so the captions and proposed folder checked
  // are the ones picked up at construction.
  for (const TLanguage language : {TLanguage::lgEN, TLanguage::lgCS}) {
    SetLanguage(language);
    TBatchForm form(nullptr);
    form.AddPaths({a});
    // The proposed output folder sits beside the first added file, in this case FIn plus the
    // localized folder name.
    EXPECT_EQ(form.FEdOutDir->text(), FIn + (language == TLanguage::lgEN ? "/processed" : "/zpracovano"));
    QStringList names;
    for (int i = 0; i < form.FCbOp->count(); ++i) names << form.FCbOp->itemText(i);
    EXPECT_EQ(names.size(), kBatchOpCount);
    // Turning the names into a set and comparing sizes catches any two operations that share a
    // caption. On failure all names are printed, joined by '|'.
    EXPECT_EQ(QSet<QString>(names.cbegin(), names.cend()).size(), names.size()) << names.join(u'|').toStdString();
    EXPECT_EQ(form.FCbOp->itemText(form.FCbOp->findData(int(boOcr))), MsgText(msg::kTextRecognitionOcr));
    EXPECT_EQ(form.FCbOp->itemText(form.FCbOp->findData(int(boRedact))), MsgText(msg::kRedact));
  }
}

// DesktopSessionPresent decides from the environment together with the Qt platform name. A desktop
// variable opens folders only with a real platform (xcb or wayland). A bare DISPLAY without a
// desktop variable does not open them, and neither does the offscreen platform, even when a
// desktop variable is set.
TEST(BatchFolderOpening, OnlyInADesktopSession) {
  struct TCase {
    const char *Name;
    QStringList Variables;
    const char *Platform;
    bool Opens;
  };
  const TCase cases[] = {
      {"a desktop", {QStringLiteral("XDG_CURRENT_DESKTOP=KDE")}, "xcb", true},
      {"a named session", {QStringLiteral("DESKTOP_SESSION=gnome")}, "wayland", true},
      {"a display without a desktop (ssh -X)", {QStringLiteral("DISPLAY=:10")}, "xcb", false},
      {"a server", {}, "offscreen", false},
      {"a desktop variable, no display", {QStringLiteral("XDG_CURRENT_DESKTOP=GNOME")}, "offscreen", false},
  };
  for (const TCase &c : cases) {
    QProcessEnvironment environment;
    // Each "NAME=value" entry is split at its first '='. section(u'=', 1) keeps everything after
    // it, so a value that itself holds '=' stays whole.
    for (const QString &variable : c.Variables) environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    EXPECT_EQ(DesktopSessionPresent(environment, QLatin1String(c.Platform)), c.Opens) << c.Name;
  }
}

TEST_F(BatchFormTest, SuffixFollowsTheOperationUnlessTyped) {
  // Merge is the first operation offered, so the fresh window proposes the merge suffix.
  EXPECT_EQ(Form->FEdSuffix->text(), MsgText(msg::kMerged));  // merge comes first
  ChooseOp(boRotate);
  EXPECT_EQ(Form->FEdSuffix->text(), MsgText(msg::kEditedBatchCli));
  // isVisibleTo is used because the offscreen window is never shown. The rotation box appears for
  // rotate and is hidden again after switching to flatten.
  EXPECT_TRUE(Form->FCbRotation->isVisibleTo(Form.get()));
  // The two typed suffixes end differently. Switching to merge brings back the merge proposal over
  // "-moje", while switching to flatten keeps "vse". Both outcomes are pinned here.
  Form->FEdSuffix->setText(QStringLiteral("-moje"));
  ChooseOp(boMerge);
  EXPECT_EQ(Form->FEdSuffix->text(), MsgText(msg::kMerged));
  Form->FEdSuffix->setText(QStringLiteral("vse"));
  ChooseOp(boFlatten);
  EXPECT_EQ(Form->FEdSuffix->text(), QStringLiteral("vse"));
  EXPECT_FALSE(Form->FCbRotation->isVisibleTo(Form.get()));
}

TEST_F(BatchFormTest, FilesAreListedOnceAndDropsTakeWhatTheOperationTakes) {
  ChooseOp(boRotate);
  const QString a = WritePdf(FIn, QStringLiteral("a.pdf"), 1);
  // The same path given twice in one call, and again in a later call, is still listed once.
  Form->AddPaths({a, a});
  Form->AddPaths({a});
  EXPECT_EQ(Form->Files(), QStringList{a});
  EXPECT_EQ(Form->FEdOutDir->text(), OutFolder());

  const QString folder = NewTempDir(QStringLiteral("drop"));
  WritePdf(folder, QStringLiteral("z.pdf"), 1);
  WritePdf(folder, QStringLiteral("b.PDF"), 1);
  WriteAll(folder + QStringLiteral("/notes.txt"), "x");
  WriteAll(folder + QStringLiteral("/p.png"), "x");
  // A dropped folder expands to the files the current operation takes. The upper-case .PDF counts,
  // the results come in name order, and a dropped file the operation does not take (notes.txt) is
  // left out.
  EXPECT_EQ(Form->DroppedPaths({folder, folder + QStringLiteral("/notes.txt")}),
            (QStringList{folder + QStringLiteral("/b.PDF"), folder + QStringLiteral("/z.pdf")}));
  // Switching to building from images changes the filter, so the same folder now yields only the
  // PNG.
  ChooseOp(boFromImages);
  EXPECT_EQ(Form->DroppedPaths({folder}), QStringList{folder + QStringLiteral("/p.png")});
}

TEST_F(BatchFormTest, ContentOperationsTakeTheirSettingsFromTheContentDialogs) {
  const QList<TBatchOp> offered = TBatchForm::OfferedOps();
  for (const TBatchOp op : {boStamp, boNumber, boHeader, boWatermark}) EXPECT_TRUE(offered.contains(op)) << op;
  const QString a = WritePdf(FIn, QStringLiteral("smlouva.pdf"), 2);
  const QString out = FIn + QStringLiteral("/vystup");
  // The dialogs themselves fill the job, as the settings tile would.
  Form->AskSettings = [](TBatchOp op, TBatchJob &job) {
    if (op == boNumber) {
      TNumberForm form(nullptr);
      form.FFormat->SetIndex(1);
      form.Confirm();
      job.Number = form.Options();
      return form.result() == QDialog::Accepted;
    }
    if (op == boHeader) {
      THeaderForm form(nullptr);
      // The {soubor} placeholder ends up as the source file's base name, as the expected page text
      // "Důvěrné: smlouva" shows.
      form.FEdTop->setText(QStringLiteral("Důvěrné: {soubor}"));
      form.Confirm();
      job.Header = form.Options();
      return form.result() == QDialog::Accepted;
    }
    return false;
  };
  struct TCase {
    TBatchOp Op;
    QString Page2;  // text the second page of the result shows
  };
  for (const TCase &c : {TCase{boNumber, QStringLiteral("2 / 2")}, TCase{boHeader, QStringLiteral("Důvěrné: smlouva")}}) {
    SCOPED_TRACE(c.Op);
    ChooseOp(c.Op);
    // The list is cleared so each round processes only the one file.
    Form->FList->clear();
    Form->AddPaths({a});
    Form->FEdOutDir->setText(out);
    // The suffix carries the operation's integer, so each round writes its own output,
    // smlouva-N.pdf for operation N.
    Form->FEdSuffix->setText(QStringLiteral("-%1").arg(int(c.Op)));
    Form->SettingsClicked();
    // Boxes are cleared after the settings step, so a failure message printed below comes from the
    // run itself.
    Shown.clear();
    Form->StartClicked();
    const QString result = out + QStringLiteral("/smlouva-%1.pdf").arg(int(c.Op));
    ASSERT_TRUE(QFileInfo::exists(result)) << (Shown.isEmpty() ? std::string() : Shown[0].Text.toStdString());
    TPdfDocument doc(result, QString());
    // PageText takes a 0-based index, so index 1 is the second page, where "2 / 2" or the header
    // must appear.
    EXPECT_TRUE(doc.PageText(1).contains(c.Page2)) << doc.PageText(1).toStdString();
  }
  // The remembered dialog choices are dropped so later tests start from defaults.
  ForgetHeaderFooter();
  ForgetNumberOptions();
}

// Redaction asks for its text in the window's own question (nothing else
// sets it) and removes every occurrence; an empty answer sets nothing.
TEST_F(BatchFormTest, RedactionAsksForItsTextAndRemovesEveryOccurrence) {
  // The window's own question, AskOpSettings, is used here instead of a stub.
  Form->AskSettings = [this](TBatchOp op, TBatchJob &job) { return TBatchForm::AskOpSettings(Form.get(), op, job); };
  QString answer;
  // Every 10 ms the timer looks for a modal input dialog, types the current answer and accepts it.
  // This answers the question that SettingsClicked waits on in its own event loop.
  QTimer typist;
  QObject::connect(&typist, &QTimer::timeout, [&answer] {
    if (auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget())) {
      dialog->setTextValue(answer);
      dialog->accept();
    }
  });
  typist.start(10);
  ChooseOp(boRedact);
  // An answer of only spaces counts as blank and leaves FHasSettings false.
  answer = QStringLiteral("   ");
  Form->SettingsClicked();
  EXPECT_FALSE(Form->FHasSettings) << "a blank text is no setting";
  answer = QStringLiteral("Page");
  Form->SettingsClicked();
  ASSERT_TRUE(Form->FHasSettings);

  const QString source = WritePdf(FIn, QStringLiteral("zprava.pdf"), 2);
  const QString out = FIn + QStringLiteral("/vystup");
  Form->AddPaths({source});
  Form->FEdOutDir->setText(out);
  Form->FEdSuffix->setText(QStringLiteral("-r"));
  Form->StartClicked();
  const QString result = out + QStringLiteral("/zprava-r.pdf");
  ASSERT_TRUE(QFileInfo::exists(result)) << (Shown.isEmpty() ? std::string() : Shown[0].Text.toStdString());
  // pdftotext writes the result's whole text to standard output ("-"), so the check sees text from
  // every page.
  const QString text = QString::fromUtf8(RunProgram(QStringLiteral("pdftotext"), {result, QStringLiteral("-")}).Output);
  EXPECT_FALSE(text.contains(QStringLiteral("Page"))) << text.toStdString();
  EXPECT_EQ(TPdfDocument(result, QString()).PageCount(), 2);
}

TEST_F(BatchFormTest, StartChecksTheListTheFolderAndTheSettings) {
  ChooseOp(boShrink);
  // The three starts each stop at a different check, in order: an empty list, a blank folder (two
  // spaces count as blank), then missing settings. Each is a warning, and none creates the output
  // folder.
  Form->StartClicked();
  Form->AddPaths({WritePdf(FIn, QStringLiteral("a.pdf"), 1)});
  Form->FEdOutDir->setText(QStringLiteral("  "));
  Form->StartClicked();
  Form->FEdOutDir->setText(FIn + QStringLiteral("/out"));
  Form->StartClicked();
  ASSERT_EQ(Shown.size(), 3);
  EXPECT_EQ(Shown[0].Text, MsgText(msg::kAddFilesToProcess));
  EXPECT_EQ(Shown[1].Text, MsgText(msg::kSelectFolderWhereOutput));
  EXPECT_EQ(Shown[2].Text, MsgText(msg::kClickSettingsFirstConfigure));
  for (const TShown &s : Shown) EXPECT_EQ(s.Kind, mtWarning);
  EXPECT_FALSE(QDir(FIn + QStringLiteral("/out")).exists());

  // Settings given: the run goes.
  Form->AskSettings = [](TBatchOp, TBatchJob &job) {
    job.Shrink = TShrinkOptions{slEmail, 72, 50};
    return true;
  };
  Form->SettingsClicked();
  Form->StartClicked();
  ASSERT_EQ(Shown.size(), 4);
  // After a successful run the summary gives 1 of 1 and the folder in native separators, and the
  // folder is opened once.
  EXPECT_EQ(Shown[3].Text, Format(MsgText(msg::kDoneProcessedNN), {1, 1, QDir::toNativeSeparators(FIn + QStringLiteral("/out"))}));
  EXPECT_EQ(Opened, QStringList{FIn + QStringLiteral("/out")});
}

TEST_F(BatchFormTest, SigningAsksFirstAndNoRunsNothing) {
  ChooseOp(boSign);
  Form->AskSettings = [](TBatchOp, TBatchJob &) { return true; };
  Form->SettingsClicked();
  Form->AddPaths({WritePdf(FIn, QStringLiteral("a.pdf"), 1), WritePdf(FIn, QStringLiteral("b.pdf"), 1)});
  Answers = {mrNo};
  // Signing first asks to confirm, naming the file count of 2. Answering No ends the run before
  // any output folder exists.
  Form->StartClicked();
  ASSERT_EQ(Shown.size(), 1);
  EXPECT_EQ(Shown[0].Text, Format(MsgText(msg::kYouAboutToSign), {2}));
  EXPECT_FALSE(QDir(OutFolder()).exists());
}

TEST_F(BatchFormTest, SignedFilesAreChangedOnlyAfterTheQuestion) {
  const QString signedFile = FIn + QStringLiteral("/podepsany.pdf");
  ASSERT_TRUE(QFile::copy(Fixture(QStringLiteral("signed-pdfs/doc-firmado-T.pdf")), signedFile));
  ChooseOp(boRotate);
  Form->AddPaths({WritePdf(FIn, QStringLiteral("a.pdf"), 1), signedFile});
  const QString out = OutFolder();
  // The round answering No runs first, then the round answering Yes. The output folder is removed
  // before each so only that round's files are listed.
  for (const int answer : {int(mrNo), int(mrYes)}) {
    SCOPED_TRACE(answer == mrYes ? "yes" : "no");
    QDir(out).removeRecursively();
    Shown.clear();
    Answers = {answer};
    Form->StartClicked();
    // Two boxes appear: the question about the one signed file, then the run's summary.
    ASSERT_EQ(Shown.size(), 2);
    EXPECT_EQ(Shown[0].Text, Format(MsgText(msg::kSignSignedFilesInBatch), {1}));
    const QStringList expected = answer == mrYes ? QStringList{QStringLiteral("a-upraveno.pdf"),
                                                               QStringLiteral("podepsany-upraveno.pdf")}
                                                 : QStringList{QStringLiteral("a-upraveno.pdf")};
    EXPECT_EQ(QDir(out).entryList(QDir::Files), expected);
    // The summary names the signed file as kept only when the answer was No.
    EXPECT_EQ(Shown[1].Text.contains(Format(MsgText(msg::kSignedFileKept), {QStringLiteral("podepsany.pdf")})), answer == mrNo)
        << Shown[1].Text.toStdString();
  }
}

TEST_F(BatchFormTest, ADamagedFileIsNamedInTheSummaryAndTheOthersAreDone) {
  ChooseOp(boRotate);
  Form->AddPaths({WritePdf(FIn, QStringLiteral("a.pdf"), 1), Damaged(QStringLiteral("b.pdf")),
                  WritePdf(FIn, QStringLiteral("c.pdf"), 2)});
  Form->StartClicked();
  ASSERT_EQ(Shown.size(), 1);
  EXPECT_EQ(Shown[0].Kind, mtWarning);
  // Only the first ten characters of the "processed N of M" text, with 2 and 3 filled in, are
  // compared, because the rest of the summary lists the failures.
  EXPECT_TRUE(Shown[0].Text.startsWith(Format(MsgText(msg::kProcessedNNFile), {2, 3, QString(), QString()}).left(10)));
  // Each failure is listed as the file name, " — ", then the reason.
  EXPECT_TRUE(Shown[0].Text.contains(QStringLiteral("b.pdf — "))) << Shown[0].Text.toStdString();
  const QString out = OutFolder();
  EXPECT_EQ(QDir(out).entryList(QDir::Files), (QStringList{QStringLiteral("a-upraveno.pdf"), QStringLiteral("c-upraveno.pdf")}));
  // The folder is not opened when any file failed, and the Close tile is enabled again once the
  // run ends.
  EXPECT_TRUE(Opened.isEmpty());
  EXPECT_FALSE(Form->Running());
  EXPECT_TRUE(Form->FTileClose->Enabled());
}

TEST_F(BatchFormTest, TwelveFailuresListTheFirstTen) {
  ChooseOp(boFlatten);
  QStringList files;
  // Names are zero-padded to two digits (bad01 … bad12), so name order matches number order.
  for (int i = 1; i <= 12; ++i) files << Damaged(QStringLiteral("bad%1.pdf").arg(i, 2, 10, QLatin1Char('0')));
  Form->AddPaths(files);
  Form->StartClicked();
  ASSERT_EQ(Shown.size(), 1);
  // Ten " — " separators mean ten failures are listed. bad10 appears and bad11 does not, so the
  // list keeps the first ten in order.
  EXPECT_EQ(Shown[0].Text.count(QStringLiteral(" — ")), 10);
  EXPECT_TRUE(Shown[0].Text.contains(QStringLiteral("bad10.pdf")));
  EXPECT_FALSE(Shown[0].Text.contains(QStringLiteral("bad11.pdf")));
}

TEST_F(BatchFormTest, StopDuringTheSecondFileEndsAfterIt) {
  ChooseOp(boRotate);
  for (const char *name : {"a.pdf", "b.pdf", "c.pdf", "d.pdf"}) Form->AddPaths({WritePdf(FIn, QString::fromLatin1(name), 1)});
  // Presses the start tile (now "Zastavit") while the second file runs.
  QTimer watcher;
  // An interval of 0 fires on every turn of the event loop that StartClicked runs. Once the status
  // reads file 2 of 4, pressing the start tile again acts as Stop.
  QObject::connect(&watcher, &QTimer::timeout, [this] {
    if (Form->Running() && Form->FLbStatus->text().startsWith(Format(MsgText(msg::kFileNN), {2, 4, QString()}))) {
      EXPECT_EQ(Form->FTileStart->Caption(), MsgText(msg::kStop));
      EXPECT_FALSE(Form->FTileClose->Enabled());
      Form->StartClicked();
    }
  });
  watcher.start(0);
  Form->StartClicked();
  watcher.stop();
  // The stop lets the running file finish: 2 of 4 are processed, with two outputs, and the tile
  // reads Start again.
  ASSERT_EQ(Shown.size(), 1);
  EXPECT_EQ(Shown[0].Text,
            Format(MsgText(msg::kStoppedProcessedNN), {2, 4, QDir::toNativeSeparators(OutFolder())}));
  EXPECT_EQ(QDir(OutFolder()).entryList(QDir::Files).size(), 2);
  EXPECT_EQ(Form->FTileStart->Caption(), MsgText(msg::kStart));
}

// ---- files beside each other in workers ------------------------------------------------------

// The worker processes this test started, with their command lines and
// environments, as /proc shows them while they run.
struct TWorkerWatch {
  // The timer polls every 5 ms, and only while some event loop runs, such as the one StartClicked
  // runs.
  QTimer Timer;
  // The process id of every worker seen during the run.
  QSet<int> Pids;
  QByteArray Seen;  // every worker's command line and environment
  // The largest number of workers alive in any one poll.
  int MostAtOnce = 0;

  TWorkerWatch() {
    QObject::connect(&Timer, &QTimer::timeout, [this] { Look(); });
    Timer.start(5);
  }
  // Returns empty when the file cannot be read, for example when the process has just ended.
  static QByteArray Read(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  // Scans /proc for live children of this test process whose command line contains "--worker".
  // Zombies are skipped, so finished workers do not count.
  static QList<int> Running() {
    QList<int> pids;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
      bool number = false;
      const int pid = entry.toInt(&number);
      if (!number) continue;
      const QByteArray stat = Read(QStringLiteral("/proc/%1/stat").arg(pid));
      // The command name in parentheses may hold spaces, so fields are taken after the last ')'
      // plus ") ". For "123 (korvane batch) S 456 …", fields[0] is the state "S" and fields[1] the
      // parent id 456.
      const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
      if (fields.size() < 2 || fields[0] == "Z" || fields[1].toInt() != getpid()) continue;
      if (Read(QStringLiteral("/proc/%1/cmdline").arg(pid)).contains("--worker")) pids << pid;
    }
    return pids;
  }
  void Look() {
    const QList<int> now = Running();
    MostAtOnce = std::max(MostAtOnce, static_cast<int>(now.size()));
    for (const int pid : now) {
      Pids.insert(pid);
      // cmdline and environ are NUL-separated bytes, appended raw, so a later contains() finds any
      // argument or variable.
      Seen += Read(QStringLiteral("/proc/%1/cmdline").arg(pid)) + Read(QStringLiteral("/proc/%1/environ").arg(pid));
    }
  }
};

// What a run wrote: each output's name, page count and page texts.
QStringList Written(const QString &folder) {
  // Builds one line per output in name order, as "name: N pages | text | …". simplified()
  // collapses whitespace so two runs compare equal text by text.
  QStringList facts;
  for (const QString &name : QDir(folder).entryList(QDir::Files, QDir::Name)) {
    TPdfDocument doc(folder + u'/' + name, QString());
    QString pages = name + QStringLiteral(": %1 pages").arg(doc.PageCount());
    for (int page = 0; page < doc.PageCount(); ++page) pages += QStringLiteral(" | ") + doc.PageText(page).simplified();
    facts << pages;
  }
  return facts;
}

TEST_F(BatchFormTest, TwoParallelFilesWriteWhatOneWritesAndEachRowEndsAsItsFile) {
  ChooseOp(boNumber);
  Form->AskSettings = [](TBatchOp, TBatchJob &job) {
    job.Number.Format = QStringLiteral("{n} / {z}");
    job.Number.Position = spTopRight;
    return true;
  };
  Form->SettingsClicked();
  QStringList files;
  // Page counts come from 1 + i % 3: f1 gets 2 pages, f2 3, f3 1, f4 2 and f5 3.
  for (int i = 1; i <= 5; ++i) files << WritePdf(FIn, QStringLiteral("f%1.pdf").arg(i), 1 + i % 3);
  // The damaged file is inserted at index 2 so it sits among good files, and row 2 is the one
  // expected to fail.
  files.insert(2, Damaged(QStringLiteral("vadny.pdf")));
  Form->AddPaths(files);
  QList<TBatchForm::TFileState> expectedRows(files.size(), TBatchForm::fsDone);
  expectedRows[2] = TBatchForm::fsFailed;
  QStringList outputs[2], summaries[2];
  for (const int parallel : {1, 2}) {
    SCOPED_TRACE(parallel);
    const QString out = FIn + QStringLiteral("/out%1").arg(parallel);
    Form->FEdOutDir->setText(out);
    Form->FSpParallel->setValue(parallel);
    Shown.clear();
    TWorkerWatch workers;
    Form->StartClicked();
    workers.Timer.stop();
    // With one file at a time no worker process appears. With 2, at least one appears and no poll
    // sees more than two.
    EXPECT_EQ(workers.Pids.isEmpty(), parallel == 1);
    EXPECT_LE(workers.MostAtOnce, parallel == 1 ? 0 : 2);
    EXPECT_EQ(Rows(), expectedRows);
    EXPECT_TRUE(Form->FTable->item(2, 1)->text().startsWith(Format(MsgText(msg::kBatchFileFailed), {QString()})))
        << Form->FTable->item(2, 1)->text().toStdString();
    ASSERT_EQ(Shown.size(), 1);
    EXPECT_EQ(Shown[0].Kind, mtWarning);
    // The output folder is replaced by OUT so the summaries of the two runs, written to different
    // folders, can be compared.
    summaries[parallel - 1] << Shown[0].Text.replace(QDir::toNativeSeparators(out), QStringLiteral("OUT"));
    outputs[parallel - 1] = Written(out);
    EXPECT_FALSE(Form->Running());
    EXPECT_TRUE(Form->FSpParallel->isEnabled());
  }
  EXPECT_EQ(outputs[0].size(), 5);
  // f2 has three pages, so its output holds "3 / 3" from the {n} / {z} format.
  EXPECT_TRUE(outputs[0].join(u'\n').contains(QStringLiteral("f2%1.pdf: 3 pages").arg(MsgText(msg::kEditedBatchCli)))) << outputs[0].join(u'\n').toStdString();
  EXPECT_TRUE(outputs[0].join(u'\n').contains(QStringLiteral("3 / 3")));
  // Both runs must write identical files and identical summaries.
  EXPECT_EQ(outputs[1], outputs[0]);
  // The same summary, failures in the order of the files.
  EXPECT_EQ(summaries[1].join(u'\n').toStdString(), summaries[0].join(u'\n').toStdString());
  // The choice is remembered for the next window.
  TBatchForm next(nullptr);
  EXPECT_EQ(next.FSpParallel->value(), 2);
}

TEST_F(BatchFormTest, TheDocumentPasswordNeverReachesTheWorkersCommandLineOrEnvironment) {
  const QString password = QStringLiteral("Tajne-Heslo-42");
  ChooseOp(boProtect);
  Form->AskSettings = [password](TBatchOp, TBatchJob &job) {
    job.Password = password;
    return true;
  };
  Form->SettingsClicked();
  for (const char *name : {"a.pdf", "b.pdf", "c.pdf", "d.pdf"}) Form->AddPaths({WritePdf(FIn, QString::fromLatin1(name), 2)});
  Form->FSpParallel->setValue(2);
  TWorkerWatch workers;
  Form->StartClicked();
  workers.Timer.stop();
  ASSERT_FALSE(workers.Pids.isEmpty());
  // No worker's arguments or environment contain the password bytes. The offscreen variable shows
  // the environment was actually read.
  EXPECT_FALSE(workers.Seen.contains(password.toUtf8()));
  EXPECT_TRUE(workers.Seen.contains("QT_QPA_PLATFORM=offscreen"));
  EXPECT_EQ(Rows(), QList<TBatchForm::TFileState>(4, TBatchForm::fsDone));
  for (const char *name : {"a", "b", "c", "d"}) {
    const QString out = OutFolder() + QStringLiteral("/%1%2.pdf").arg(QLatin1String(name), MsgText(msg::kEditedBatchCli));
    // Each output fails to open without a password and opens with it, still showing 2 pages.
    EXPECT_THROW(TPdfDocument(out, QString()), EKorvaneError) << name;
    EXPECT_EQ(TPdfDocument(out, password).PageCount(), 2) << name;
  }
}

TEST_F(BatchFormTest, StopEndsTheWorkersAtOnce) {
  ChooseOp(boRotate);
  QStringList files;
  // Enough files that the run outlasts the moment the stop is seen.
  constexpr int kFiles = 30;
  for (int i = 1; i <= kFiles; ++i) files << WritePdf(FIn, QStringLiteral("s%1.pdf").arg(i), 3);
  Form->AddPaths(files);
  Form->FSpParallel->setValue(2);
  // Stop once the first file has started: its row may pass from running
  // to done within one turn of the event loop on a busy machine.
  QTimer stopper;
  QObject::connect(&stopper, &QTimer::timeout, [this] {
    // The stop is pressed as soon as row 0 leaves the waiting state.
    if (Form->Running() && Form->RowState(0) != TBatchForm::fsWaiting) Form->StartClicked();
  });
  stopper.start(0);
  Form->StartClicked();
  stopper.stop();
  // By the time StartClicked returns, no worker child is left running, and no row remains marked
  // as running.
  EXPECT_TRUE(TWorkerWatch::Running().isEmpty());
  const QList<TBatchForm::TFileState> rows = Rows();
  EXPECT_FALSE(rows.contains(TBatchForm::fsRunning));
  const int done = static_cast<int>(rows.count(TBatchForm::fsDone));
  EXPECT_LT(done, kFiles);
  // Only finished files leave outputs, so the output count equals the number of done rows, and the
  // summary reports that same number out of 30.
  EXPECT_EQ(QDir(OutFolder()).entryList(QDir::Files).size(), done);
  ASSERT_EQ(Shown.size(), 1);
  EXPECT_EQ(Shown[0].Text, Format(MsgText(msg::kStoppedProcessedNN), {done, kFiles, QDir::toNativeSeparators(OutFolder())}));
  EXPECT_EQ(Form->FTileStart->Caption(), MsgText(msg::kStart));
}

TEST_F(BatchFormTest, WorkersSignWithTheKeyFileAfterOnePasswordQuestion) {
  pki::TCertSpec spec;
  spec.CommonName = QStringLiteral("Eva Dvořáková");
  const pki::TIssued signer = pki::MakeCert(spec);
  const QString keyFile = FIn + QStringLiteral("/klic.p12");
  pki::WritePkcs12(keyFile, signer);
  ChooseOp(boSign);
  Form->AskSettings = [&](TBatchOp, TBatchJob &job) {
    // The certificate handle refers to the PKCS#12 key file written above, so the signing key is
    // read from that file.
    job.Sign.Cert = TCertHandle(signer.Cert.get(), keyFile);
    job.Sign.SignerName = QStringLiteral("Eva Dvořáková");
    job.Sign.Invisible = true;
    return true;
  };
  Form->SettingsClicked();
  for (const char *name : {"a.pdf", "b.pdf", "c.pdf"}) Form->AddPaths({WritePdf(FIn, QString::fromLatin1(name), 1)});
  Form->FSpParallel->setValue(2);
  QList<bool> asked;
  // Cancelled: nothing runs.
  Form->AskKeyPassword = [&asked](const QString &, bool again, QString &) {
    asked << again;
    return false;
  };
  Answers = {mrYes};
  Form->StartClicked();
  EXPECT_EQ(asked, QList<bool>{false});
  EXPECT_TRUE(QDir(OutFolder()).entryList(QDir::Files).isEmpty());
  EXPECT_FALSE(Form->Running());
  // A wrong password is asked again, the right one goes to every worker.
  asked.clear();
  Form->AskKeyPassword = [&asked](const QString &keyName, bool again, QString &password) {
    EXPECT_EQ(keyName, QStringLiteral("Eva Dvořáková"));
    asked << again;
    // The first answer is wrong and the second right, so the question comes twice, the second time
    // flagged as a retry.
    password = asked.size() == 1 ? QStringLiteral("spatne") : QStringLiteral("heslo");
    return true;
  };
  Shown.clear();
  Answers = {mrYes};
  TWorkerWatch workers;
  Form->StartClicked();
  workers.Timer.stop();
  EXPECT_EQ(asked, (QList<bool>{false, true}));
  EXPECT_FALSE(workers.Pids.isEmpty());
  EXPECT_FALSE(workers.Seen.contains("heslo"));
  // Two boxes appear: the signing confirmation, then the summary of 3 of 3.
  ASSERT_EQ(Shown.size(), 2);
  EXPECT_EQ(Shown[1].Text, Format(MsgText(msg::kDoneProcessedNN), {3, 3, QDir::toNativeSeparators(OutFolder())}));
  EXPECT_EQ(Rows(), QList<TBatchForm::TFileState>(3, TBatchForm::fsDone));
  for (const char *name : {"a", "b", "c"}) {
    QFile signedFile(OutFolder() + QStringLiteral("/%1%2.pdf").arg(QLatin1String(name), MsgText(msg::kEditedBatchCli)));
    ASSERT_TRUE(signedFile.open(QIODevice::ReadOnly)) << name;
    const QByteArray bytes = signedFile.readAll();
    // Each output holds the /ByteRange and /Contents entries of a PDF signature dictionary.
    EXPECT_TRUE(bytes.contains("/ByteRange")) << name;
    EXPECT_TRUE(bytes.contains("/Contents <")) << name;
  }
}

}  // namespace
}  // namespace korvane::test
