// The editor of the interactive run: what the command line opens, and the
// organizer and the viewer over the one session the editor made.

#include "../ui/organizer/OrganizerTestSupport.h"
#include "TestSupport.h"
#include "uEditorController.h"
#include "uPageViewPart.h"
#include "uLang.h"
#include "uOrganizerMsg.h"
#include "uPageGrid.h"
#include "uStartup.h"
#include "uTempName.h"
#include "uSettings.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QTest>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace korvane::test;

namespace {

// Each test gets a fresh temporary folder and an organizer message hook that records every text in
// Messages and answers OK, so no dialog waits for a user.
class EditorTest : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureApp();
    Dir = NewTempDir(QStringLiteral("editor"));
    // Tests count and search Messages, so any message the code under test raises shows up in their
    // expectations.
    SetOrganizerMessageHook([this](const QString &text, TMsgDlgType, TMsgDlgButtons) {
      Messages << text;
      return int(mrOk);
    });
  }
  // The hook lambda captures this, so it is cleared before the fixture is destroyed; a later call
  // would otherwise reach a dead object.
  void TearDown() override { SetOrganizerMessageHook(nullptr); }
  // The last WritePdf argument is fixed at 500 for every fixture file; only the name, page count
  // and width vary.
  QString Pdf(const QString &name, int pages, double width) { return WritePdf(Dir, name, pages, width, 500); }

  QString Dir;
  QStringList Messages;
};

// Opening a command line keeps only the PDF arguments, a second command line replaces the
// document, and destroying the session empties the program's temporary folder.
TEST_F(EditorTest, CommandLineFilesAndTemporaryFolder) {
  auto session = std::make_unique<TDocumentSession>();
  // b.PDF has an upper-case extension, so it checks that the extension is matched without regard
  // to case.
  const QString a = Pdf(QStringLiteral("a.pdf"), 2, 200), b = Pdf(QStringLiteral("b.PDF"), 1, 300);
  // Of four arguments only a and b become source files: the /print switch and the text file add no
  // pages, so the count is 2 + 1 = 3.
  OpenCommandLine(*session, ParseCommandLine({a, QStringLiteral("/print"), b, QStringLiteral("notes.txt")}));
  EXPECT_EQ(session->Pages().SourceFiles(), (QStringList{a, b}));
  EXPECT_EQ(session->Pages().Count(), 3);

  // With a alone, the 3 pages of the first opening are not kept: only a's 2 remain, and a becomes
  // the document's file.
  OpenCommandLine(*session, ParseCommandLine({a}));
  EXPECT_EQ(session->Pages().Count(), 2);  // replacing mode
  EXPECT_EQ(session->Pages().DocFile(), a);

  // A file left in AppTempDir while the session lives must be gone after the session is reset, so
  // the session's end removes what the folder holds.
  const QString temp = AppTempDir();
  WriteAll(temp + QStringLiteral("/vystup-1.pdf"), "x");
  session.reset();
  EXPECT_FALSE(QFileInfo::exists(temp + QStringLiteral("/vystup-1.pdf")));
}

// Images given on the command line are gathered into one generated PDF in the temporary folder,
// which then stays the open document with no file of its own.
TEST_F(EditorTest, CommandLineImagesBecomeANewDocument) {
  TDocumentSession session;
  QStringList images;
  for (const QString &name : {QStringLiteral("scan.png"), QStringLiteral("photo.jpg")}) {
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    // ASSERT stops the test if an image cannot be written, since every later check needs both
    // files.
    ASSERT_TRUE(image.save(Dir + u'/' + name));
    images << Dir + u'/' + name;
  }
  const QString a = Pdf(QStringLiteral("a.pdf"), 2, 200);
  // PDFs first, then the images: only the image document stays open.
  OpenCommandLine(session, ParseCommandLine({images[0], a, images[1]}));
  // Two pages, one per image: the two pages of a.pdf, opened between the images, are not in the
  // final document.
  ASSERT_EQ(session.Pages().Count(), 2);
  const QString made = session.Pages().SourceFiles().value(0);
  EXPECT_TRUE(QFileInfo(made).fileName().startsWith(QStringLiteral("obrazky-"))) << made.toStdString();
  EXPECT_EQ(QFileInfo(made).absolutePath(), QFileInfo(AppTempDir()).absoluteFilePath());
  // The generated file lives in the temporary folder, so it is not the document's file; the
  // proposed save name is the untitled text plus .pdf in the images' folder.
  EXPECT_TRUE(session.Pages().DocFile().isEmpty());
  EXPECT_EQ(session.Pages().ProposedFile(), Dir + u'/' + MsgText(msg::kUntitled) + QStringLiteral(".pdf"));
}

// Both windows show the editor's one session: a document the organizer
// changes is the one the viewer shows, and a file the session opens
// replaces what the viewer showed.
TEST_F(EditorTest, TheWindowsShowTheOneSession) {
  // A TEditorController owns the session, the viewer and the organizer; Start opens a and the rest
  // of the test looks through both windows at that one session.
  TEditorController editor;
  const QString a = Pdf(QStringLiteral("a.pdf"), 3, 200), b = Pdf(QStringLiteral("b.pdf"), 2, 300);
  editor.Start(ParseCommandLine({a}));
  // The viewer asks through its own AskMsg, not the organizer hook, so it is pointed at Messages
  // too; the check at the end expects no message from either.
  editor.Viewer().AskMsg = [this](const QString &text, TMsgDlgType, TMsgDlgButtons) {
    Messages << text;
    return int(mrOk);
  };
  // The size is set before showing so the page layout is computed for a real window.
  editor.Viewer().resize(900, 700);
  editor.ShowViewer();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor.Viewer()));
  EXPECT_EQ(editor.Viewer().PageView()->Layout().Count(), 3);
  // Compared by address: the organizer holds the very session object the editor made, not a copy.
  EXPECT_EQ(&editor.Organizer().Session(), &editor.Session());

  // Leaving the first page first makes the return to page 0 after the next opening observable.
  editor.Viewer().GoToPage(2);
  // OpenFiles returns 1 for the one file opened; the layout count of 2 below shows that, with
  // true, b's pages replaced a's 3.
  ASSERT_EQ(editor.Session().OpenFiles({b}, true), 1);
  EXPECT_EQ(editor.Viewer().PageView()->PageIndex(), 0) << "another document is shown from its start";
  EXPECT_EQ(editor.Viewer().PageView()->Layout().Count(), 2);
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join(u'\n').toStdString();
  editor.Viewer().close();
}

// ---- Unsaved work kept against a crash --------------------------------------------------------

// An id of a process that has ended: folders named after it belong to nobody.
qint64 EndedProcessId() {
  // The child exits at once; _exit skips the exit handlers and static destructors the child copied
  // from the test process.
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  // Reaping the child with waitpid removes it completely, so its id names no running process when
  // the folder is scanned.
  waitpid(pid, nullptr, 0);
  return pid;
}

// Every kind of pending edit, with texts beyond Latin-1 and colours at their limits.
TEditJournal SampleWork(const QString &doc, const QString &madePage) {
  // Each list of pending edits gets one item, so a field dropped when writing or reading the
  // journal changes the JSON in the round-trip checks.
  TEditJournal work;
  work.DocFile = work.OriginFile = doc;
  work.Signed = true;
  work.PagesEdited = true;
  // The second page is read from madePage with rotation 90; the recovery test checks both after
  // the page file is moved.
  work.Pages = {TPageRef{doc, 0, 0, false}, TPageRef{madePage, 1, 90, false}};
  TPdfTextItem text;
  text.PageIndex = 1, text.X = 72.5, text.Y = 700, text.Text = QStringLiteral("Řehoř ůžasný ł ő"), text.Font = sfSerif;
  text.FontSize = 14, text.Color = 0x00FF8000, text.Style = fsBold | fsItalic, text.Block = 1;
  work.Lists.Items = {text};
  work.Lists.Blocks = {TTextBlock{1, {70, 720}, {300, 650}, 90, QStringLiteral("{\\rtf1 x}"), true}};
  TPdfShapeItem shape;
  shape.PageIndex = 0, shape.Kind = skArrow, shape.Points = {{10, 20}, {30, 40}, {50, 60}}, shape.StrokeColor = 0xFF;
  shape.FillColor = kNoColor, shape.LineWidth = 2.5, shape.Dashed = true, shape.Highlight = true;
  work.Lists.Shapes = {shape};
  work.Lists.Stamps = {TPdfStampItem{0, madePage, TRectF{1, 2, 3, 4}}};
  work.Lists.Redacts = {TPdfRedactItem{1, TRectF{5, 6, 7, 8}, true}};
  TViewerBookmark mark;
  mark.Title = QStringLiteral("Kapitola ž"), mark.Level = 1, mark.Page = 1, mark.FromDoc = false;
  mark.View.HasTop = true, mark.View.Top = 612.5f, mark.View.Zoom = 1.5f;
  work.Lists.Bookmarks = {mark};
  work.BookmarksChanged = true;
  work.Index = 1;
  return work;
}

// A journal written to JSON and read back must give the same JSON again, and broken or foreign
// input must give no journal.
TEST(EditJournal, EveryFieldSurvivesTheFile) {
  const TEditJournal work = SampleWork(QStringLiteral("/doc/a.pdf"), QStringLiteral("/tmp/x/vystup-1.pdf"));
  const QByteArray json = EditJournalToJson(work);
  const std::optional<TEditJournal> read = EditJournalFromJson(json);
  ASSERT_TRUE(read);
  // Written again, the read journal gives the same text: no field is lost.
  EXPECT_EQ(EditJournalToJson(*read), json);
  EXPECT_EQ(read->Lists.Items.value(0).Text, work.Lists.Items[0].Text);
  // kNoColor and the combined style flags are checked on their own because they are the values
  // most easily turned into a plain number or a single flag.
  EXPECT_EQ(read->Lists.Shapes.value(0).FillColor, kNoColor);
  EXPECT_EQ(read->Lists.Items.value(0).Style, fsBold | fsItalic);
  EXPECT_EQ(read->Lists.Bookmarks.value(0).View, work.Lists.Bookmarks[0].View);
  // Empty bytes, an empty object, an array, a journal cut in half and one whose text no longer
  // contains korvane must each be refused.
  for (const QByteArray &bad : {QByteArray(), QByteArray("{}"), QByteArray("[1,2]"),
                                json.left(json.size() / 2), QByteArray(json).replace("korvane", "other")}) {
    EXPECT_FALSE(EditJournalFromJson(bad)) << bad.left(60).toStdString();
  }
}

// Points XDG_RUNTIME_DIR at a folder of the test's own so the search for other runs sees only
// folders the test made; Answer sets the reply to every organizer question.
class RecoveryTest : public EditorTest {
protected:
  void SetUp() override {
    EditorTest::SetUp();
    // Runs of the program are looked for in a runtime folder of the test's own.
    SavedRuntime = qgetenv("XDG_RUNTIME_DIR");
    Runtime = NewTempDir(QStringLiteral("runtime"));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(Runtime));
    Doc = Pdf(QStringLiteral("a.pdf"), 3, 200);
    // This replaces the base hook so each case can answer the recovery question with yes, no or
    // cancel through Answer.
    SetOrganizerMessageHook([this](const QString &text, TMsgDlgType, TMsgDlgButtons) {
      Messages << text;
      return int(Answer);
    });
  }
  // The temporary folder of a run that ended with unsaved work: a page a
  // content command made there, and the journal.
  void LeaveEndedRun() {
    // The folder name carries the id of a process that has ended, so the scan treats it as left
    // behind by a run that is over.
    Dead = Runtime + QStringLiteral("/KorvanePdfEditor-%1-Ab12Cd").arg(EndedProcessId());
    ASSERT_EQ(::mkdir(QFile::encodeName(Dead).constData(), 0700), 0);
    MadePage = Dead + QStringLiteral("/vystup-1.pdf");
    // The made page is a copy of Doc, so the journal's second page refers to a file that exists
    // and can be read.
    ASSERT_TRUE(QFile::copy(Doc, MadePage));
    WriteEditJournal(Dead, SampleWork(Doc, MadePage));
  }
  void TearDown() override {
    // The environment is restored before the base TearDown so later tests search the normal
    // runtime folder again.
    qputenv("XDG_RUNTIME_DIR", SavedRuntime);
    EditorTest::TearDown();
  }

  QByteArray SavedRuntime;
  QString Runtime, Doc, Dead, MadePage;
  // mrYes by default: a test that does not set Answer takes the work back.
  TModalResult Answer = mrYes;
};

// An ended run's folder with a journal is moved aside rather than deleted, and the next start
// offers it and restores every pending edit.
TEST_F(RecoveryTest, TheWorkOfAnEndedRunComesBack) {
  LeaveEndedRun();
  // Zero folders are removed, yet Dead is gone from its path and one recovery folder appears: the
  // folder with work was moved, not deleted.
  EXPECT_EQ(RemoveTempDirsOfEndedProcesses(), 0) << "a folder with unsaved work is kept";
  EXPECT_FALSE(QFileInfo::exists(Dead));
  ASSERT_EQ(RecoveryFolders().size(), 1);

  TEditorController editor;
  // An empty command line still leads to exactly one question, which names the document; answering
  // yes uses up the recovery folder.
  editor.Start(ParseCommandLine({}));
  ASSERT_EQ(Messages.size(), 1) << Messages.join(u'\n').toStdString();
  EXPECT_TRUE(Messages[0].contains(QStringLiteral("a.pdf"))) << Messages[0].toStdString();
  EXPECT_TRUE(RecoveryFolders().isEmpty());

  const TPageList &pages = editor.Session().Pages();
  // Two pages come from the journal, not Doc's three, and the document stays marked as edited.
  ASSERT_EQ(pages.Count(), 2);
  EXPECT_EQ(pages.DocFile(), Doc);
  EXPECT_TRUE(pages.Edited());
  EXPECT_TRUE(editor.Session().Signed()) << "saving still asks before it drops signatures";
  // The page made by the ended run now lives in this run's AppTempDir, so it survives the removal
  // of the old folder.
  const QString moved = pages.Items(1).SourceFile;
  EXPECT_EQ(QFileInfo(moved).absolutePath(), QFileInfo(AppTempDir()).absoluteFilePath());
  EXPECT_TRUE(QFileInfo::exists(moved));
  EXPECT_EQ(pages.Items(1).Rotation, 90);

  EXPECT_TRUE(editor.Viewer().IsDirty());
  const std::optional<TEditJournal> kept = editor.Viewer().RecoverableWork();
  ASSERT_TRUE(kept);
  // The expected journal uses the moved path; comparing the JSON of both compares every field at
  // once.
  const TEditJournal expected = SampleWork(Doc, moved);
  EXPECT_EQ(EditJournalToJson(*kept), EditJournalToJson(expected)) << "every edit is pending again";
}

// Each case leaves an ended run's work, answers or breaks it differently, then starts with Doc on
// the command line.
TEST_F(RecoveryTest, DeclinedPostponedAndBrokenWork) {
  struct TCase {
    const char *Name;
    TModalResult Answer;
    bool RemoveMadePage;
    bool FolderStays;
    int Messages;
  };
  // No and a missing page file both drop the folder, cancel keeps it for the next start; the
  // missing file costs one more message after the question.
  const TCase cases[] = {
      {"no discards the work", mrNo, false, false, 1},
      {"cancel asks again at the next start", mrCancel, false, true, 1},
      {"a file of the work is gone", mrYes, true, false, 2},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    Messages.clear();
    LeaveEndedRun();
    Answer = c.Answer;
    if (c.RemoveMadePage) {
      ASSERT_TRUE(QFile::remove(MadePage));
    }
    // The return value is not checked here; the scan runs only so the folder is moved aside as in
    // a real start.
    RemoveTempDirsOfEndedProcesses();
    TEditorController editor;
    editor.Start(ParseCommandLine({Doc}));
    EXPECT_EQ(RecoveryFolders().size(), c.FolderStays ? 1 : 0);
    EXPECT_EQ(Messages.size(), c.Messages);
    // Work not taken back leaves the command line's file open, unchanged.
    EXPECT_EQ(editor.Session().Pages().Count(), 3);
    EXPECT_FALSE(editor.Viewer().IsDirty());
    // The cancel case leaves its folder behind; removing what remains keeps the next case's count
    // starting from zero.
    for (const QString &folder : RecoveryFolders()) QDir(folder).removeRecursively();
  }
}

// Each Flush writes the journal while there is unsaved work and removes it once there is none to
// keep.
TEST_F(RecoveryTest, TheJournalFollowsTheWork) {
  TEditorController editor;
  editor.Start(ParseCommandLine({Doc}));
  // The writer asks the viewer for its recoverable work on every Flush; no value means no journal
  // file.
  TEditJournalWriter writer([&] { return editor.Viewer().RecoverableWork(); });
  const QString journal = EditJournalPath(AppTempDir());
  writer.Flush();
  EXPECT_FALSE(QFileInfo::exists(journal)) << "nothing to keep for a clean document";

  // A rotation together with the edited flag is what makes work worth keeping, and the rotation
  // comes back from the written journal.
  editor.Session().Pages().RotatePage(0, 90);
  editor.Session().Pages().SetEdited(true);
  writer.Flush();
  ASSERT_TRUE(QFileInfo::exists(journal));
  const std::optional<TEditJournal> kept = ReadEditJournal(AppTempDir());
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->Pages.value(0).Rotation, 90);

  TPdfProtection protection;
  protection.UserPassword = QStringLiteral("tajne");
  editor.Session().Pages().SetProtection(protection);
  writer.Flush();
  // The journal written a moment before must also be removed, not just left unwritten.
  EXPECT_FALSE(QFileInfo::exists(journal)) << "the work of a protected document is never written down";
  // Clearing the protection lets the last step turn on the edited flag alone.
  editor.Session().Pages().WipeProtection();

  editor.Session().Pages().RotatePage(0, 270);
  // With the flag cleared the rotation does not matter: the journal written before is removed.
  editor.Session().Pages().SetEdited(false);  // as a save leaves it
  writer.Flush();
  EXPECT_FALSE(QFileInfo::exists(journal)) << "saved work needs no journal";
}

// Ending after a fault with a restart: the new program starts while this
// one still runs, so the work is kept aside before the restart.
TEST_F(RecoveryTest, AFaultKeepsTheWorkForTheRestartedProgram) {
  // Keeping the folder does nothing without a journal; with one, the folder is moved among the
  // recovery folders and the program gets a new AppTempDir.
  const QString own = AppTempDir();
  KeepAppTempDirForRecovery();
  EXPECT_TRUE(RecoveryFolders().isEmpty()) << "a folder without work is not kept";
  WriteEditJournal(own, SampleWork(Doc, Doc));
  KeepAppTempDirForRecovery();
  ASSERT_EQ(RecoveryFolders().size(), 1);
  EXPECT_FALSE(QFileInfo::exists(own));
  // AppTempDir now gives another path, so this run still has somewhere to write after its folder
  // was moved.
  EXPECT_NE(AppTempDir(), own);
  const std::optional<TEditJournal> kept = ReadEditJournal(RecoveryFolders().first());
  ASSERT_TRUE(kept);
  // Folder holds the path the work came from, since the journal now lives elsewhere.
  EXPECT_EQ(kept->Folder, own);
}

}  // namespace
