// Saving in the real viewer window keeps what the user had: the protection
// of a password-protected file, the warning before a signature is broken,
// the user's folder and name, a change state that follows undo, the text
// still in the editor, and the document when nothing else opened. The files
// are judged with qpdf, pdfsig and pdftotext.

#include "ViewerWindowFixture.h"
#include "uViewerFrame.h"
#include "uSignatureBar.h"

#include "uLang.h"
#include "uQpdf.h"
#include "uSecurityForm.h"
#include "uSessionRoutes.h"
#include "uSettings.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>

using namespace korvane::test;

namespace {

const QString kUserPassword = QStringLiteral("Heslo-ctenare 1");
const QString kOwnerPassword = QStringLiteral("Heslo-vlastnika 2");

class ViewerSaveSafetyTest : public TViewerWindowTest {
protected:
  // bytes locked with the two passwords, printing in low quality only and
  // no changes; written into the test folder.
  QString Protected(const QString &name, const QByteArray &bytes) {
    const QString plain = Folder + QStringLiteral("/plain-") + name, locked = Folder + u'/' + name;
    WriteAll(plain, bytes);
    const TRunResult r = RunProgram(QStringLiteral("qpdf"),
                                    {QStringLiteral("--encrypt"), kUserPassword, kOwnerPassword, QStringLiteral("256"),
                                     QStringLiteral("--print=low"), QStringLiteral("--modify-other=n"),
                                     QStringLiteral("--annotate=n"), QStringLiteral("--"), plain, locked});
    EXPECT_EQ(r.ExitCode, 0) << r.Output.constData();
    return locked;
  }
  // Answers the real password dialog with these passwords in turn, then
  // cancels it.
  void AnswerPasswords(QStringList answers) {
    Passwords = std::move(answers);
    if (PasswordTimer) return;
    PasswordTimer = std::make_unique<QTimer>();
    QObject::connect(PasswordTimer.get(), &QTimer::timeout, [this] {
      auto *form = dynamic_cast<TPasswordForm *>(QApplication::activeModalWidget());
      if (!form) return;
      ++PasswordPrompts;
      if (Passwords.isEmpty()) {
        form->reject();
        return;
      }
      form->FEdPassword->setText(Passwords.takeFirst());
      form->TryAccept();
    });
    PasswordTimer->start(10);
  }
  // The facts qpdf reports about a file's encryption (revision, P, the
  // permissions, the methods), read with password.
  static QStringList EncryptionFacts(const QString &file, const QString &password) {
    const TRunResult r = RunProgram(QStringLiteral("qpdf"),
                                    {QStringLiteral("--show-encryption"), QStringLiteral("--password=") + password, file});
    QStringList facts;
    for (const QString &line : QString::fromUtf8(r.Output).split(u'\n'))
      if (!line.trimmed().isEmpty() && !line.startsWith(QStringLiteral("User password")) &&
          !line.startsWith(QStringLiteral("Supplied password")))
        facts << line.trimmed();
    return facts;
  }
  static bool OpensWith(const QString &file, const QString &password, const char *role) {
    const TRunResult r = RunProgram(QStringLiteral("qpdf"),
                                    {QStringLiteral("--show-encryption"), QStringLiteral("--password=") + password, file});
    return r.Output.contains(QByteArray("Supplied password is ") + role + " password");
  }
  static bool NeedsPassword(const QString &file) {
    return RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--requires-password"), file}).ExitCode == 0;
  }
  void SaveAs(const QString &target) {
    Target = target;
    Viewer->Frame()->RefreshMenu();
    ASSERT_TRUE(Viewer->Frame()->MenuItem(msg::kSaveAs)->isEnabled());
    Viewer->Frame()->MenuItem(msg::kSaveAs)->trigger();
  }
  void CtrlS() {
    ActivateViewer();
    QTest::keyClick(Viewer->PageView()->PageArea(), Qt::Key_S, Qt::ControlModifier);
  }
  bool SaveEnabled() {
    Viewer->Frame()->RefreshMenu();
    return Viewer->Frame()->MenuItem(msg::kMenuSave)->isEnabled();
  }
  bool TitleMarked() const { return Viewer->windowTitle().startsWith(QStringLiteral("* ")); }
  // The text of a saved file's first page (pdftotext, with a password for a
  // protected one).
  static QString PageText(const QString &file, const QString &password = QString()) {
    QStringList args{QStringLiteral("-l"), QStringLiteral("1")};
    if (!password.isEmpty()) args << QStringLiteral("-upw") << password;
    return QString::fromUtf8(RunProgram(QStringLiteral("pdftotext"), args << file << QStringLiteral("-")).Output);
  }

  QStringList Passwords;
  int PasswordPrompts = 0;
  std::unique_ptr<QTimer> PasswordTimer;
};

// The file the user opened is protected; typing into it and pressing Ctrl+S
// writes it over the same file, protected as before: both passwords, the
// revision and the permissions stay, and so does the outline. Opening it
// is no change.
TEST_F(ViewerSaveSafetyTest, AProtectedDocumentIsSavedWithItsProtection) {
  const QString locked = Protected(QStringLiteral("smlouva.pdf"), OutlinePdf());
  const QStringList facts = EncryptionFacts(locked, kUserPassword);
  ASSERT_TRUE(facts.contains(QStringLiteral("R = 6"))) << facts.join(u'\n').toStdString();
  AnswerPasswords({kUserPassword});
  Viewer->OpenDocument(locked);
  ASSERT_EQ(Session->Pages().Count(), 2);
  EXPECT_EQ(PasswordPrompts, 1);
  EXPECT_FALSE(Viewer->IsDirty());
  EXPECT_FALSE(TitleMarked());
  EXPECT_TRUE(Viewer->windowTitle().startsWith(QStringLiteral("smlouva.pdf"))) << Viewer->windowTitle().toStdString();
  EXPECT_FALSE(SaveEnabled());

  PressMode(mdText);
  TypeAt(QPoint(80, 120), QStringLiteral("Doplneno"));
  CtrlS();
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join(u'\n').toStdString();
  EXPECT_FALSE(Viewer->IsDirty());
  EXPECT_TRUE(NeedsPassword(locked));
  EXPECT_EQ(EncryptionFacts(locked, kUserPassword), facts);
  EXPECT_TRUE(OpensWith(locked, kUserPassword, "user"));
  EXPECT_TRUE(OpensWith(locked, kOwnerPassword, "owner"));
  EXPECT_TRUE(PageText(locked, kUserPassword).contains(QStringLiteral("Doplneno")));
  EXPECT_EQ(TPdfDocument(locked, kUserPassword).Outline().size(), 2);

  // Save As: the new file is protected the same way.
  TypeAt(QPoint(80, 300), QStringLiteral("Kopie"));
  SaveAs(Folder + QStringLiteral("/kopie.pdf"));
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join(u'\n').toStdString();
  EXPECT_TRUE(NeedsPassword(Target));
  EXPECT_EQ(EncryptionFacts(Target, kUserPassword), facts);
  EXPECT_TRUE(PageText(Target, kUserPassword).contains(QStringLiteral("Kopie")));
}

// The security dialog starts from the document's protection; taking it
// away there is the user's choice, and later saves keep it away. A new
// password there is what later saves use.
TEST_F(ViewerSaveSafetyTest, ProtectionRemovedOrChangedInTheSecurityDialogStaysSo) {
  for (const bool remove : {true, false}) {
    SCOPED_TRACE(remove ? "removed" : "changed");
    const QString locked = Protected(remove ? QStringLiteral("a.pdf") : QStringLiteral("b.pdf"), MakeSimplePdf(2));
    AnswerPasswords({kUserPassword});
    Viewer->OpenDocument(locked);
    ASSERT_EQ(Session->Pages().Count(), 2);
    bool startedProtected = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
      auto *form = dynamic_cast<TSecurityForm *>(QApplication::activeModalWidget());
      if (!form) return;
      startedProtected = form->FChkPassword->isChecked() && form->FEdPassword->text() == kUserPassword;
      if (remove) {
        form->FChkPassword->click();
      } else {
        form->FEdPassword->setText(QStringLiteral("nove"));
        form->FEdRepeat->setText(QStringLiteral("nove"));
      }
      form->TryAccept();
    });
    answer.start(10);
    Target = locked;  // written over the opened file
    Viewer->Frame()->RefreshMenu();
    Viewer->Frame()->MenuItem(msg::kProtectFileWithPassword)->trigger();
    answer.stop();
    EXPECT_TRUE(startedProtected);
    EXPECT_TRUE(Messages.isEmpty()) << Messages.join(u'\n').toStdString();
    EXPECT_EQ(NeedsPassword(locked), !remove);

    PressMode(mdText);
    TypeAt(QPoint(80, 120), QStringLiteral("Potom"));
    CtrlS();
    EXPECT_TRUE(Messages.isEmpty()) << Messages.join(u'\n').toStdString();
    EXPECT_EQ(NeedsPassword(locked), !remove);
    EXPECT_TRUE(PageText(locked, remove ? QString() : QStringLiteral("nove")).contains(QStringLiteral("Potom")));
    if (!remove) {
      EXPECT_FALSE(OpensWith(locked, kUserPassword, "user"));
    }
    PressMode(mdArrow);
  }
}

// A signed document: every save that would break the signature asks first
// (message 622); No writes nothing, Yes writes the file.
TEST_F(ViewerSaveSafetyTest, SavingASignedDocumentAsksFirst) {
  const QString fixture = Fixture(QStringLiteral("signed-pdfs/doc-firmado.pdf"));
  const QString signedFile = Folder + QStringLiteral("/doc-firmado.pdf");
  ASSERT_TRUE(QFile::copy(fixture, signedFile));
  const QByteArray original = ReadAll(signedFile);
  const auto signatureValid = [](const QString &file) {
    return RunProgram(QStringLiteral("pdfsig"), {file}).Output.contains("Signature is Valid");
  };
  ASSERT_TRUE(signatureValid(signedFile));
  Viewer->OpenDocument(signedFile);
  ASSERT_GT(Session->Pages().Count(), 0);
  EXPECT_FALSE(Viewer->IsDirty());
  PressMode(mdText);
  TypeAt(QPoint(80, 120), QStringLiteral("Zmena"));

  // Ctrl+S, then Save As to a new file: No keeps everything as it was.
  SessionAnswer = mrNo;
  CtrlS();
  EXPECT_EQ(Messages, QStringList{MsgText(kMsgSignatureLost)});
  EXPECT_EQ(ReadAll(signedFile), original);
  EXPECT_TRUE(Viewer->IsDirty());
  Messages.clear();
  const QString copy = Folder + QStringLiteral("/kopie.pdf");
  SaveAs(copy);
  EXPECT_EQ(Messages, QStringList{MsgText(kMsgSignatureLost)});
  EXPECT_FALSE(QFile::exists(copy));
  EXPECT_TRUE(Viewer->IsDirty());

  // Yes: written, and the user is not asked again for this document.
  Messages.clear();
  SessionAnswer = mrYes;
  CtrlS();
  EXPECT_EQ(Messages, QStringList{MsgText(kMsgSignatureLost)});
  EXPECT_NE(ReadAll(signedFile), original);
  EXPECT_FALSE(Viewer->IsDirty());
  EXPECT_FALSE(signatureValid(signedFile));
  EXPECT_TRUE(PageText(signedFile).contains(QStringLiteral("Zmena")));
  Messages.clear();
  TypeAt(QPoint(80, 300), QStringLiteral("Dalsi"));
  CtrlS();
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join(u'\n').toStdString();
}

// The signature bar speaks of the file on disk: an edit declined at the
// signature question leaves the file, and so the bar, as they were; only the
// save that breaks the signature takes the bar away.
TEST_F(ViewerSaveSafetyTest, SignatureBarFollowsTheFileOnDiskNotTheEdits) {
  const QString signedFile = Folder + QStringLiteral("/doc-firmado.pdf");
  ASSERT_TRUE(QFile::copy(Fixture(QStringLiteral("signed-pdfs/doc-firmado.pdf")), signedFile));
  Viewer->OpenDocument(signedFile);
  ASSERT_TRUE(Viewer->SignatureBar()->isVisible());
  const QColor colour = Viewer->SignatureBar()->Colour();
  const qsizetype signatures = Viewer->SignatureBar()->Signatures().size();
  PressMode(mdText);
  TypeAt(QPoint(80, 120), QStringLiteral("Zmena"));
  EXPECT_TRUE(Viewer->SignatureBar()->isVisible()) << "nothing written yet";

  SessionAnswer = mrNo;
  CtrlS();
  QApplication::processEvents();
  ASSERT_EQ(Messages, QStringList{MsgText(kMsgSignatureLost)});
  EXPECT_TRUE(Viewer->SignatureBar()->isVisible()) << "the file is unchanged, and so are its signatures";
  EXPECT_EQ(Viewer->SignatureBar()->Signatures().size(), signatures);
  EXPECT_EQ(Viewer->SignatureBar()->Colour(), colour);
  Viewer->PageView()->NextPage();
  Viewer->PageView()->PreviousPage();
  EXPECT_TRUE(Viewer->SignatureBar()->isVisible()) << "also after the pages are shown again";

  SessionAnswer = mrYes;
  CtrlS();
  QApplication::processEvents();
  EXPECT_FALSE(Viewer->IsDirty());
  EXPECT_FALSE(Viewer->SignatureBar()->isVisible()) << "the saved file carries no signature";
}

// Save As proposes the user's folder and name (with " - upraveno"), not
// the temporary file the pages are read from, however the document was
// opened (a file added in the organizer: WindowsTogetherTest); the open
// dialog starts in the document's folder.
TEST_F(ViewerSaveSafetyTest, SaveAsProposesTheUsersFolderAndName) {
  const QString sub = Folder + QStringLiteral("/dokumenty");
  QDir().mkpath(sub);
  Viewer->AskMsg = [](const QString &, TMsgDlgType, TMsgDlgButtons) { return int(mrNo); };  // not saved first
  InstallSessionRoutes(*Session, Viewer.get());  // the real dialogs from here on
  QString proposed;
  Session->AskSave = [&proposed](const QString &, const QString &name) {
    proposed = name;
    return QString();  // cancelled
  };
  const TDocumentSession::TAskOpen openDialog = Session->AskOpen;
  struct TCase {
    const char *Name;
    std::function<void(const QString &file)> Open;
  };
  const QList<TCase> cases = {
      {"opened", [this](const QString &file) { Viewer->OpenDocument(file); }},
      {"protected",
       [this](const QString &file) {
         AnswerPasswords({kUserPassword});
         const QString locked = Protected(QStringLiteral("zamceny.pdf"), ReadAll(file));
         QFile::remove(file);
         QFile::rename(locked, file);
         Viewer->OpenDocument(file);
       }},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString file = sub + QStringLiteral("/zprava-") + QString::fromLatin1(c.Name) + QStringLiteral(".pdf");
    WriteAll(file, MakeSimplePdf(2));
    c.Open(file);
    ASSERT_EQ(Session->Pages().Count(), 2);
    PressMode(mdText);
    TypeAt(QPoint(80, 120), QStringLiteral("Upraveno"));
    proposed.clear();
    Viewer->Frame()->RefreshMenu();
    Viewer->Frame()->MenuItem(msg::kSaveAs)->trigger();
    EXPECT_EQ(proposed, sub + QStringLiteral("/zprava-") + QString::fromLatin1(c.Name) + MsgText(msg::kEdited) +
                            QStringLiteral(".pdf"));
    PressMode(mdArrow);
  }

  // The real open dialog starts in the folder of the document shown, not
  // in the last folder used.
  Session->AskOpen = openDialog;
  Session->Settings().SetLastFolder(Folder);
  QString shownFolder;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&shownFolder] {
    if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
      shownFolder = dialog->directory().absolutePath();
      dialog->reject();
    }
  });
  answer.start(20);
  Viewer->OpenDocument(QString());
  answer.stop();
  EXPECT_EQ(shownFolder, sub);
  EXPECT_EQ(Session->Pages().Count(), 2) << "a cancelled dialog keeps the document";
  EXPECT_EQ(Session->Pages().DocFile(), sub + QStringLiteral("/zprava-protected.pdf"));
}

// After a save, undo goes back past the saved state: the document is
// changed again, and the next save writes what the screen shows. Also when
// the save wrote over the file the undone state was read from.
TEST_F(ViewerSaveSafetyTest, UndoPastASaveMakesTheDocumentChanged) {
  for (const bool saveAs : {true, false}) {
    SCOPED_TRACE(saveAs ? "Save As" : "Ctrl+S over the opened file");
    const QString file = OpenNew(saveAs ? QStringLiteral("u1.pdf") : QStringLiteral("u2.pdf"), MakeSimplePdf(2));
    PressMode(mdText);
    TypeAt(QPoint(80, 120), QStringLiteral("Zpet"));
    if (saveAs) {
      SaveAs(Folder + QStringLiteral("/u1-ulozeno.pdf"));
    } else {
      CtrlS();
      Target = file;
    }
    ASSERT_TRUE(Messages.isEmpty()) << Messages.join(u'\n').toStdString();
    ASSERT_TRUE(PageText(Target).contains(QStringLiteral("Zpet")));
    EXPECT_FALSE(Viewer->IsDirty());

    ActivateViewer();
    QTest::keyClick(Viewer->PageView()->PageArea(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(Viewer->EditModes()->Edits().Items.isEmpty());
    EXPECT_TRUE(Viewer->IsDirty());
    EXPECT_TRUE(TitleMarked());
    EXPECT_TRUE(SaveEnabled());
    TPdfDocument *shown = Viewer->PageView()->ShownDocument();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->FindText(0, QStringLiteral("Zpet")).isEmpty()) << "the screen shows the undone state";

    CtrlS();
    EXPECT_TRUE(Messages.isEmpty()) << Messages.join(u'\n').toStdString();
    EXPECT_FALSE(Viewer->IsDirty());
    const QString text = PageText(Target);
    EXPECT_TRUE(text.contains(QStringLiteral("Page 1")));
    EXPECT_FALSE(text.contains(QStringLiteral("Zpet")));
    PressMode(mdArrow);
  }
}

// Text still in the editor is a change: the title is marked, Save is on,
// and Ctrl+S pressed while typing writes it.
TEST_F(ViewerSaveSafetyTest, TextInTheOpenEditorIsAChange) {
  PressMode(mdText);
  QTest::mouseClick(Viewer->PageView()->PageArea(), Qt::LeftButton, {}, Viewer->PageView()->ImagePos() + QPoint(80, 120));
  ASSERT_TRUE(Viewer->EditModes()->PageEditor()->Session()->Editing());
  EXPECT_FALSE(Viewer->IsDirty()) << "an empty editor is no change";
  QTest::keyClicks(Edit(), QStringLiteral("Rozepsano"));
  EXPECT_TRUE(Viewer->IsDirty());
  EXPECT_TRUE(TitleMarked());
  EXPECT_TRUE(SaveEnabled());
  EXPECT_TRUE(Viewer->EditModes()->PageEditor()->Session()->Editing());

  ActivateViewer();
  QTest::keyClick(Edit(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join(u'\n').toStdString();
  EXPECT_FALSE(Viewer->EditModes()->PageEditor()->Session()->Editing());
  EXPECT_FALSE(Viewer->IsDirty());
  EXPECT_FALSE(TitleMarked());
  EXPECT_TRUE(PageText(Source).contains(QStringLiteral("Rozepsano")));
}

// A file that does not open (damaged, or its password prompt cancelled)
// leaves the document shown as it was, with its pending text.
TEST_F(ViewerSaveSafetyTest, OpeningNothingKeepsTheDocument) {
  PressMode(mdText);
  TypeAt(QPoint(80, 120), QStringLiteral("Zustava"));
  const QString damaged = Folder + QStringLiteral("/poskozeny.pdf");
  WriteAll(damaged, "%PDF-1.4\nno objects at all\n");
  const QString locked = Protected(QStringLiteral("zamceny.pdf"), MakeSimplePdf(3));
  Viewer->AskMsg = [this](const QString &text, TMsgDlgType, TMsgDlgButtons) {
    Messages.append(text);
    return int(mrNo);  // the pending text is not saved first
  };
  for (const QString &file : {damaged, locked}) {
    SCOPED_TRACE(file.toStdString());
    AnswerPasswords({});
    Messages.clear();
    Viewer->OpenDocument(file);
    EXPECT_EQ(Session->Pages().SourceFiles(), QStringList{Source});
    EXPECT_EQ(Session->Pages().DocFile(), Source);
    EXPECT_EQ(Viewer->EditModes()->Edits().Items.size(), 1);
    EXPECT_TRUE(Viewer->IsDirty());
  }
  EXPECT_EQ(PasswordPrompts, 1);
}

// Files the user saved are at the head of the recent files.
TEST_F(ViewerSaveSafetyTest, SavedFilesEnterTheRecentFiles) {
  PressMode(mdText);
  TypeAt(QPoint(80, 120), QStringLiteral("Nedavno"));
  SaveAs(Folder + QStringLiteral("/ulozeny.pdf"));
  EXPECT_EQ(Session->Settings().RecentFiles().value(0), Target);
  Session->Settings().Load();  // and they are stored
  EXPECT_EQ(Session->Settings().RecentFiles().value(0), Target);
  Viewer->Frame()->RefreshMenu();
  ASSERT_FALSE(Viewer->Frame()->RecentMenu()->actions().isEmpty());
  EXPECT_TRUE(Viewer->Frame()->RecentMenu()->actions().first()->text().endsWith(QStringLiteral("ulozeny.pdf")));
}

}  // namespace
