// The document session on its own: opening, saving, protecting, page undo
// and signing answer with what happened and tell the windows through their
// signals, each once; the routes stand in for every dialog.

#include "TestPki.h"
#include "TestSupport.h"
#include "uDocumentSession.h"
#include "uLang.h"
#include "uPdfVerify.h"
#include "uPdfium.h"
#include "uQpdf.h"
#include "uSignDocument.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>

using namespace korvane::test;
using namespace korvane::test::pki;

namespace {

// A message the session put up through AskMsg, kept with its kind so Errors can count the errors
// alone.
struct TShown {
  QString Text;
  TMsgDlgType Kind;
};

// Each test gets a fresh session whose dialogs are answered from fields: AskMsg records into Shown
// and returns Answer, AskSave returns Target, so a test steers a dialog by setting those fields
// before the call.
class DocumentSessionTest : public TSigningTest {
protected:
  // No window, no interface application: the core one is all it needs.
  static void SetUpTestSuite() {
    // argc and argv are static because QCoreApplication keeps referring to them for its whole
    // life; the one instance is shared by every test in the process.
    static int argc = 1;
    static char name[] = "test_document";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  }
  void SetUp() override {
    TSigningTest::SetUp();
    Folder = NewTempDir(QStringLiteral("session"));
    Session = std::make_unique<TDocumentSession>();
    // The route captures this, so the session must be destroyed before the fixture; TearDown
    // resets it before the base class tears down.
    Session->AskMsg = [this](const QString &text, TMsgDlgType kind, TMsgDlgButtons) {
      Shown.append({text, kind});
      return Answer;
    };
    // An empty Target stands for a cancelled save dialog.
    Session->AskSave = [this](const QString &, const QString &) { return Target; };
  }
  void TearDown() override {
    Session.reset();
    TSigningTest::TearDown();
  }
  QString Pdf(const QString &name, int pages) {
    const QString file = Folder + u'/' + name;
    WriteAll(file, MakeSimplePdf(pages));
    return file;
  }
  static int PageCount(const QString &file, const QString &password = QString()) {
    // A protected file opened without its password throws EPdfError, as
    // ProtectWritesAPasswordOnlyIntoTheTarget checks.
    return TPdfDocument(file, password).PageCount();
  }
  // The pages as "file:index:rotation" words, selection left out.
  static QStringList Words(const TPageSnapshot &pages) {
    QStringList words;
    for (const TPageRef &p : pages)
      words << QStringLiteral("%1:%2:%3").arg(p.SourceFile).arg(p.SourceIndex).arg(p.Rotation);
    return words;
  }
  QStringList Errors() const {
    QStringList errors;
    for (const TShown &s : Shown)
      if (s.Kind == mtError) errors << s.Text;
    return errors;
  }

  QString Folder, Target;
  QList<TShown> Shown;
  // OK by default; a test sets mrNo to refuse a confirmation.
  int Answer = mrOk;
  std::unique_ptr<TDocumentSession> Session;
};

TEST_F(DocumentSessionTest, OpeningAnotherDocumentSignalsOnceWithItsName) {
  const QString a = Pdf(QStringLiteral("a.pdf"), 2), b = Pdf(QStringLiteral("b.pdf"), 3);
  QSignalSpy replaced(Session.get(), &TDocumentSession::DocumentReplaced);
  QSignalSpy changed(Session.get(), &TDocumentSession::PagesChanged);
  // true replaces the document and the return value is the count of files opened; PagesChanged
  // carries true here, as it does whenever the list reads another file.
  ASSERT_EQ(Session->OpenFiles({a}, true), 1);
  ASSERT_EQ(replaced.size(), 1);
  EXPECT_EQ(replaced.at(0).at(0).toString(), a);
  ASSERT_EQ(changed.size(), 1);
  EXPECT_TRUE(changed.at(0).at(0).toBool());

  // Appending is no other document.
  ASSERT_EQ(Session->OpenFiles({b}, false), 1);
  EXPECT_EQ(replaced.size(), 1);
  EXPECT_EQ(changed.size(), 2);
  EXPECT_EQ(Session->Pages().Count(), 5);
  EXPECT_EQ(Session->PageUndoCount(), 1);

  // A damaged file opens nothing: no signal, the list stays.
  const QString damaged = Folder + QStringLiteral("/damaged.pdf");
  WriteAll(damaged, "%PDF-1.7 nothing here");
  // A damaged file gives 0 opened and exactly one error, and the 5 pages stay.
  EXPECT_EQ(Session->OpenFiles({damaged}, true), 0);
  EXPECT_EQ(replaced.size(), 1);
  EXPECT_EQ(Session->Pages().Count(), 5);
  EXPECT_EQ(Errors().size(), 1);

  // Opening by request replaces the document with b and drops the undo steps.
  EXPECT_TRUE(Session->OpenRequest(b).Written());
  ASSERT_EQ(replaced.size(), 2);
  EXPECT_EQ(replaced.at(1).at(0).toString(), b);
  EXPECT_EQ(Session->PageUndoCount(), 0) << "the steps of the last document do not apply";
}

TEST_F(DocumentSessionTest, SaveAndSaveAsReturnTheWrittenFile) {
  const QString a = Pdf(QStringLiteral("a.pdf"), 3);
  ASSERT_EQ(Session->OpenFiles({a}, true), 1);
  // Deleting page 0 of three leaves two, the count SaveAs must write.
  Session->Pages().DeletePage(0);
  Session->Pages().SetEdited(true);
  Session->NotePagesChanged();

  Target.clear();  // the dialog cancelled
  EXPECT_EQ(Session->SaveAs(false).Outcome, doCancelled);

  Target = Folder + QStringLiteral("/copy.pdf");
  const TDocResult saved = Session->SaveAs(false);
  ASSERT_TRUE(saved.Written()) << saved.Error.toStdString();
  EXPECT_EQ(saved.File, Target);
  EXPECT_EQ(PageCount(Target), 2);
  // After Save As the document is the new file, and the source keeps all three pages.
  EXPECT_EQ(Session->Pages().DocFile(), Target);
  EXPECT_EQ(PageCount(a), 3) << "the source is never changed";

  Session->Pages().RotatePage(0, 90);
  QSignalSpy changed(Session.get(), &TDocumentSession::PagesChanged);
  const TDocResult over = Session->Save();
  ASSERT_TRUE(over.Written()) << over.Error.toStdString();
  EXPECT_EQ(over.File, Target);
  ASSERT_EQ(changed.size(), 1);
  EXPECT_TRUE(changed.at(0).at(0).toBool()) << "the list now reads the rewritten file";
  EXPECT_EQ(Session->Pages().SourceFiles(), QStringList{Target});
  // A width of 842 after the 90-degree turn shows the rotation reached the file that Save wrote
  // over.
  EXPECT_EQ(TPdfDocument(Target, QString()).PageSize(0).Width, 842) << "the turn was written";
  const TRunResult judged = RunProgram(JudgePdfTool(), {Target});  // one page fewer than the source
  EXPECT_EQ(judged.ExitCode, 0) << judged.Output.constData();

  // A source of the list is never a target.
  Target = a;
  Session->OpenFiles({a}, true);
  Session->Pages().RotatePage(0, 90);
  // The list's own source as target is refused with kCannotSaveToThis and counts as cancelled.
  EXPECT_EQ(Session->SaveAs(false).Outcome, doCancelled);
  EXPECT_EQ(Shown.last().Text, MsgText(msg::kCannotSaveToThis));
}

TEST_F(DocumentSessionTest, AFailedWriteLeavesTheTargetAndReturnsTheError) {
  // Both writing calls run through the same setup and must fail the same way.
  struct TCase {
    const char *Name;
    std::function<TDocResult(TDocumentSession &)> Run;
  };
  const QList<TCase> cases{
      {"save as", [](TDocumentSession &s) { return s.SaveAs(false); }},
      {"protect", [](TDocumentSession &s) { return s.Protect(); }},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    Shown.clear();
    const QString a = Pdf(QStringLiteral("gone.pdf"), 2);
    ASSERT_EQ(Session->OpenFiles({a}, true), 1);
    Session->Pages().RotatePage(1, 90);  // no copy of the file as it is
    // AskSecurity answers with a password so Protect gets as far as the write.
    Session->AskSecurity = [](TSecurityChoice &choice) {
      choice.Password = QStringLiteral("tajne");
      return true;
    };
    Target = Folder + QStringLiteral("/old.pdf");
    // Target holds earlier bytes that the failed write must leave as they are.
    WriteAll(Target, "the user's old file");
    ASSERT_TRUE(QFile::remove(a));  // the pages can no longer be read
    const TDocResult result = c.Run(*Session);
    EXPECT_EQ(result.Outcome, doFailed);
    EXPECT_FALSE(result.Error.isEmpty());
    EXPECT_EQ(ReadAll(Target), QByteArray("the user's old file"));
    ASSERT_EQ(Errors().size(), 1);
    // The one error shown contains the returned error text.
    EXPECT_TRUE(Errors().first().contains(result.Error));
  }
}

TEST_F(DocumentSessionTest, ProtectWritesAPasswordOnlyIntoTheTarget) {
  const QString a = Pdf(QStringLiteral("a.pdf"), 2);
  ASSERT_EQ(Session->OpenFiles({a}, true), 1);
  // Without an AskSecurity route Protect cancels.
  EXPECT_EQ(Session->Protect().Outcome, doCancelled) << "no security dialog";
  bool offeredProtected = true;
  Session->AskSecurity = [&](TSecurityChoice &choice) {
    offeredProtected = choice.Protected;
    choice.Password = QStringLiteral("tajne");
    return true;
  };
  Target = Folder + QStringLiteral("/locked.pdf");
  const TDocResult result = Session->Protect();
  ASSERT_TRUE(result.Written()) << result.Error.toStdString();
  // An unprotected document offers Protected as false in the dialog's choice.
  EXPECT_FALSE(offeredProtected);
  EXPECT_EQ(result.File, Target);
  // Without the password the target does not open; with it, it has both pages, while a stays
  // unprotected and remains the document.
  EXPECT_THROW(TPdfDocument(Target, QString()), EPdfError);
  EXPECT_EQ(PageCount(Target, QStringLiteral("tajne")), 2);
  EXPECT_EQ(PageCount(a), 2);
  EXPECT_EQ(Session->Pages().DocFile(), a) << "protecting writes a copy";
  const TRunResult check = RunProgram(QStringLiteral("qpdf"), {"--password=tajne", "--check", Target});
  EXPECT_EQ(check.ExitCode, 0) << check.Output.constData();
}

TEST_F(DocumentSessionTest, ContentOperationsAndPageChangesUndoInTurn) {
  const QString a = Pdf(QStringLiteral("a.pdf"), 3);
  ASSERT_EQ(Session->OpenFiles({a}, true), 1);
  const TPageSnapshot opened = Session->Pages().Snapshot();
  QSignalSpy dirty(Session.get(), &TDocumentSession::DirtyChanged);
  QSignalSpy changed(Session.get(), &TDocumentSession::PagesChanged);

  Session->Pages().RotatePage(2, 90);
  Session->NotePagesChanged();
  const TPageSnapshot turned = Session->Pages().Snapshot();
  // The operation receives a source and a destination path, here a plain copy; its output becomes
  // the list's only source file and adds a second undo step after the turn.
  const TDocResult written = Session->ApplyContentOperation(
      QStringLiteral("kopie"), [](const QString &source, const QString &destination) {
        ASSERT_TRUE(QFile::copy(source, destination));
      });
  ASSERT_TRUE(written.Written()) << written.Error.toStdString();
  EXPECT_EQ(Session->Pages().SourceFiles(), QStringList{written.File});
  EXPECT_EQ(Session->PageUndoCount(), 2);
  ASSERT_EQ(changed.size(), 1);
  EXPECT_TRUE(changed.at(0).at(0).toBool());
  ASSERT_EQ(dirty.size(), 1);
  EXPECT_TRUE(dirty.at(0).at(0).toBool());

  // A failing operation leaves the list and adds no step.
  const TDocResult failed = Session->ApplyContentOperation(
      QStringLiteral("chyba"), [](const QString &, const QString &) { throw EFileError(QStringLiteral("nelze")); });
  EXPECT_EQ(failed.Outcome, doFailed);
  EXPECT_EQ(failed.Error, QStringLiteral("nelze"));
  EXPECT_EQ(Session->PageUndoCount(), 2);
  EXPECT_EQ(changed.size(), 1);

  // The first undo restores the turned list over the original file; DirtyChanged stays silent
  // because a turn still counts as a change.
  Session->Undo();
  EXPECT_EQ(Words(Session->Pages().Snapshot()), Words(turned));
  EXPECT_EQ(changed.size(), 2);
  EXPECT_EQ(dirty.size(), 1) << "a turned page is a change too";
  Session->Undo();
  EXPECT_EQ(Words(Session->Pages().Snapshot()), Words(opened));
  // The second undo reaches the original list: PagesChanged carries false and DirtyChanged reports
  // clean.
  EXPECT_FALSE(changed.at(2).at(0).toBool()) << "the same file, only turned back";
  ASSERT_EQ(dirty.size(), 2);
  EXPECT_FALSE(dirty.at(1).at(0).toBool());
  EXPECT_FALSE(Session->CanUndo());
  // With nothing left to undo no signal is sent.
  Session->Undo();  // nothing left: nothing happens
  EXPECT_EQ(changed.size(), 3);
}

// No window: whatever would ask the user is cancelled, nothing is written;
// what needs no answer still works.
TEST_F(DocumentSessionTest, WithoutRoutesWhatAsksIsCancelled) {
  const QString a = Pdf(QStringLiteral("a.pdf"), 2);
  ASSERT_EQ(Session->OpenFiles({a}, true), 1);
  // Null routes stand for no window; every call that would ask returns doCancelled.
  Session->AskSave = nullptr;
  Session->AskMsg = nullptr;
  struct TCase {
    const char *Name;
    std::function<TDocResult(TDocumentSession &)> Run;
  };
  const QList<TCase> cases{
      {"save as", [](TDocumentSession &s) { return s.SaveAs(false); }},
      {"save selected", [](TDocumentSession &s) { return s.SaveAs(true); }},
      {"protect", [](TDocumentSession &s) { return s.Protect(); }},
      {"print", [](TDocumentSession &s) { return s.Print(0); }},
      {"sign", [](TDocumentSession &s) { return s.Sign(); }},
      {"open", [](TDocumentSession &s) { return s.OpenRequest(QString()); }},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Run(*Session).Outcome, doCancelled);
  }
  // Only a.pdf remains in the folder: no case wrote anything.
  EXPECT_EQ(QDir(Folder).entryList(QDir::Files), QStringList{QStringLiteral("a.pdf")});

  int printed = -1;
  // Print hands the current page to the PrintPages route and returns that route's result.
  Session->PrintPages = [&printed](int currentPage) {
    printed = currentPage;
    return TDocResult::Done(QStringLiteral("tiskarna"));
  };
  EXPECT_EQ(Session->Print(1).File, QStringLiteral("tiskarna"));
  EXPECT_EQ(printed, 1);
  Session->Pages().RotatePage(0, 90);
  // Saving over the document's own file needs no route.
  EXPECT_TRUE(Session->Save().Written()) << "saving over the document asks nothing";
  EXPECT_EQ(TPdfDocument(a, QString()).PageSize(0).Width, 842);
}

class SignedSessionTest : public DocumentSessionTest {
protected:
  // A certificate issued by Root, stored as an unprotected PKCS#12 through AddToStore and returned
  // as a handle to the certificate and its file.
  TCertHandle Signer() {
    TCertSpec spec;
    spec.Issuer = &Root;
    const TIssued signer = MakeCert(spec);
    const QString path = AddToStore(QStringLiteral("signer.p12"), signer, Unprotected());
    return TCertHandle(signer.Cert.get(), path);
  }
  TIssued Root = MakeCa(QStringLiteral("Korenova CA"));
};

TEST_F(SignedSessionTest, ASignedFileKeepsItsSignaturesThroughTheSession) {
  const QString a = Pdf(QStringLiteral("a.pdf"), 2);
  ASSERT_EQ(Session->OpenFiles({a}, true), 1);
  TSignChoice choice;
  choice.Cert = Signer();
  choice.SignerName = QStringLiteral("Jan Novak");
  QSignalSpy replaced(Session.get(), &TDocumentSession::DocumentReplaced);
  Target = Folder + QStringLiteral("/a - signed.pdf");
  // Signing writes Target and makes the signed file the document, so DocumentReplaced names it.
  const TDocResult signedResult = Session->Sign(choice, nullptr);
  choice.Release();
  ASSERT_TRUE(signedResult.Written()) << signedResult.Error.toStdString();
  ASSERT_EQ(replaced.size(), 1) << "the signed file is the document now";
  EXPECT_EQ(replaced.at(0).at(0).toString(), Target);
  EXPECT_TRUE(Session->Signed());
  EXPECT_EQ(Session->SignatureFile(), Target);

  // Saved as it is: the same bytes, the signature holds, nothing asked.
  Shown.clear();
  // copy and Target get the same path; saving an unchanged signed document must give the signed
  // file's bytes unchanged.
  const QString copy = Target = Folder + QStringLiteral("/copy.pdf");
  ASSERT_TRUE(Session->SaveAs(false).Written());
  EXPECT_EQ(ReadAll(copy), ReadAll(Folder + QStringLiteral("/a - signed.pdf")));
  const TPdfSigInfos sigs = VerifyPdfSignatures(copy);
  EXPECT_EQ(sigs.size(), 1);
  // Any state but invalid passes here, and pdfsig must also report the signature valid.
  EXPECT_NE(DocumentSignatureState(sigs), sigInvalid);
  const TRunResult pdfsig = RunProgram(QStringLiteral("pdfsig"), {copy});
  EXPECT_TRUE(pdfsig.Output.contains("Signature is Valid.")) << pdfsig.Output.constData();
  EXPECT_TRUE(Session->Signed());
  // Only information messages may appear during this save.
  for (const TShown &s : Shown) EXPECT_EQ(s.Kind, mtInformation) << s.Text.toStdString();

  // A changed list would break it: the user is asked, and No writes nothing.
  Session->Pages().RotatePage(0, 90);
  // mrNo refuses the confirmation asked before a changed list is written; the test then checks
  // that the target was not created.
  Answer = mrNo;
  Target = Folder + QStringLiteral("/turned.pdf");
  EXPECT_EQ(Session->SaveAs(false).Outcome, doCancelled);
  EXPECT_FALSE(QFile::exists(Target));
  EXPECT_EQ(Shown.last().Kind, mtConfirmation);
}

}  // namespace
