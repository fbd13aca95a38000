/*
 * Tests opening password-protected PDFs and the organizer's password and security dialogs. In the
 * OpenWithPassword tests a scripted TPasswordPrompt answers for the user. The organizer tests
 * drive TDocumentSession through its Opener, AskSecurity and AskSave hooks, and modal dialogs are
 * answered from a QTimer that polls the active modal widget. A hook records the messages the
 * organizer would show and answers mrOk, and the hook is cleared before the results are checked.
 * Output files are checked with the qpdf tool and TPdfDocument, and a last test measures the
 * password prompt's question against a contrast ratio in each interface language.
 */
#include "OrganizerTestSupport.h"
#include "TestSupport.h"
#include "uFormat.h"
#include "uLang.h"
#include "uOrganizerMsg.h"
#include "uOrganizerForm.h"
#include "uPdfium.h"
#include "uQpdf.h"
#include "uSecurityForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <cmath>

using namespace korvane::test;

namespace {

// Non-ASCII letters and a space, so every test that encrypts and reopens with it also carries a
// password outside plain ASCII through the prompt and the encryption.
const QString kPassword = QStringLiteral("Správné heslo 7");

// A three-page file locked with kPassword.
QString ProtectedPdf(const QString &dir, const QString &name = QStringLiteral("locked.pdf")) {
  // The unencrypted source is written under a plain- prefix, so calls with different names in one
  // directory do not overwrite each other's sources.
  const QString plain = WritePdf(dir, QStringLiteral("plain-") + name, 3);
  const QString locked = dir + u'/' + name;
  QpdfEncrypt(plain, locked, kPassword);
  return locked;
}

// A prompt that answers with the given passwords in turn (cancelling when
// they run out) and records what it was shown.
struct TScriptedPrompt {
  explicit TScriptedPrompt(QStringList answers = {}) : Answers(std::move(answers)) {}
  QStringList Answers;
  QStringList ShownErrors;
  QStringList ShownNames;
  // The lambda captures this, so the TScriptedPrompt must outlive every call of the returned
  // prompt. Each call records the name and error before deciding, so cancelled asks are recorded
  // too.
  TPasswordPrompt Prompt() {
    return [this](const QString &fileName, const QString &errorText, QString &password) {
      ShownNames << fileName;
      ShownErrors << errorText;
      // Returning false is the cancel, and password is then left as it was.
      if (Answers.isEmpty()) return false;
      password = Answers.takeFirst();
      return true;
    };
  }
};

TEST(PasswordOpenerTest, WrongPasswordAsksAgainAndTheRightOneOpensADecryptedCopy) {
  EnsureApp();
  const QString dir = NewTempDir(QStringLiteral("pw"));
  const QString locked = ProtectedPdf(dir);
  // The first answer is wrong, so the prompt is shown twice: first with an empty error, then with
  // the retry message.
  TScriptedPrompt prompt({QStringLiteral("spatne"), kPassword});
  QString path = locked;
  // path is in and out: on success it is replaced by the path of the decrypted copy, which the
  // following checks inspect.
  const std::unique_ptr<TPdfDocument> doc = OpenWithPassword(path, prompt.Prompt());
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->PageCount(), 3);
  EXPECT_EQ(prompt.ShownNames, (QStringList{"locked.pdf", "locked.pdf"}));
  EXPECT_EQ(prompt.ShownErrors, (QStringList{QString(), MsgText(msg::kIncorrectPasswordTryAgain)}));
  EXPECT_NE(path, locked);
  EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("odemceno-"))) << path.toStdString();
  // qpdf --is-encrypted exits with 2 for a file without encryption, so this shows the copy is
  // really decrypted.
  EXPECT_EQ(RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--is-encrypted"), path}).ExitCode, 2);

  // The same file once more: another copy.
  TScriptedPrompt again({kPassword});
  // Opening the same locked file again makes a new copy at a different path and leaves the earlier
  // copy on disk.
  QString second = locked;
  ASSERT_TRUE(OpenWithPassword(second, again.Prompt()));
  EXPECT_NE(second, path);
  EXPECT_TRUE(QFileInfo::exists(path));
}

TEST(PasswordOpenerTest, PlainFilesOpenWithoutAskingAndCancelGivesNothing) {
  EnsureApp();
  const QString dir = NewTempDir(QStringLiteral("pw2"));
  TScriptedPrompt prompt;
  QString plain = WritePdf(dir, QStringLiteral("plain.pdf"), 2);
  const QString original = plain;
  // A plain file opens without calling the prompt, and its path stays as given.
  ASSERT_TRUE(OpenWithPassword(plain, prompt.Prompt()));
  EXPECT_EQ(plain, original);
  EXPECT_TRUE(prompt.ShownNames.isEmpty());

  QString locked = ProtectedPdf(dir);
  const QString lockedName = locked;
  // The prompt has no answers, so it cancels at once: the call returns null and the path still
  // names the locked file.
  EXPECT_FALSE(OpenWithPassword(locked, prompt.Prompt()));
  EXPECT_EQ(locked, lockedName);

  QString damaged = dir + QStringLiteral("/damaged.pdf");
  // A PDF header with no body is not taken as a cancel. The failure comes out as EPdfError.
  WriteAll(damaged, "%PDF-1.4 broken");
  EXPECT_THROW(OpenWithPassword(damaged, prompt.Prompt()), EPdfError);
}

// The organizer opens a protected file among others and skips a cancelled
// one. A protected file opened alone is the document: saving writes it
// (protected again) over the file itself; opening it is no change.
TEST(PasswordOpenerTest, OrganizerOpensProtectedFiles) {
  EnsureApp();
  const QString dir = NewTempDir(QStringLiteral("pw3"));
  const QString locked = ProtectedPdf(dir);
  QStringList messages;
  // Every message the organizer would show is collected and answered with OK, so no message box
  // blocks the test.
  SetOrganizerMessageHook([&messages](const QString &text, TMsgDlgType, TMsgDlgButtons) {
    messages << text;
    return static_cast<int>(mrOk);
  });
  TDocumentSession formSession;
  TOrganizerForm form(formSession);
  TScriptedPrompt prompt({kPassword});
  // The session opens through the scripted prompt and fills protection, which later shows up in
  // Pages().Protection().
  formSession.Opener = [&prompt](QString &path, TPdfProtection &protection) {
    return OpenWithPassword(path, prompt.Prompt(), &protection);
  };
  // Opened alone, the document is the locked original with no proposed file name, while the page
  // sources point at the decrypted copy.
  EXPECT_EQ(formSession.OpenFiles({locked}, true), 1);
  EXPECT_EQ(formSession.Pages().Count(), 3);
  EXPECT_EQ(formSession.Pages().DocFile(), locked);
  EXPECT_TRUE(formSession.Pages().ProposedFile().isEmpty());
  EXPECT_NE(formSession.Pages().SourceFiles(), QStringList{locked}) << "the pages come from the decrypted copy";
  EXPECT_EQ(formSession.Pages().Protection().KnownPassword(), kPassword);

  // A cancelled prompt skips its file; the other one opens.
  EXPECT_EQ(formSession.OpenFiles({ProtectedPdf(dir, QStringLiteral("other.pdf")), WritePdf(dir, QStringLiteral("b.pdf"), 2)},
                           false),
            1);
  // The prompt's only answer was used by the first file, so other.pdf is cancelled and only
  // b.pdf's two pages are added: 3 + 2 = 5.
  EXPECT_EQ(formSession.Pages().Count(), 5);
  SetOrganizerMessageHook(nullptr);
  // Skipping the cancelled file shows no message.
  EXPECT_TRUE(messages.isEmpty());
}

// Protecting a document and opening it again gives the same pages.
TEST(PasswordOpenerTest, ProtectThenReopenRoundTrips) {
  EnsureApp();
  const QString dir = NewTempDir(QStringLiteral("pw4"));
  QStringList messages;
  SetOrganizerMessageHook([&messages](const QString &text, TMsgDlgType, TMsgDlgButtons) {
    messages << text;
    return static_cast<int>(mrOk);
  });
  const QString target = dir + QStringLiteral("/chraneno.pdf");
  {
    TDocumentSession formSession;
    TOrganizerForm form(formSession);
    // A three-page document with page 1 rotated by 90 degrees is opened as the document.
    formSession.OpenFiles({WritePdf(dir, QStringLiteral("a.pdf"), 3)}, true);
    formSession.Pages().RotatePage(1, 90);
    // AskSecurity fills in the password and accepts, and AskSave names the target, so Protect runs
    // without any dialog.
    formSession.AskSecurity = [](TSecurityChoice &choice) {
      choice.Password = kPassword;
      return true;
    };
    formSession.AskSave = [&target](const QString &, const QString &) { return target; };
    formSession.Protect();
  }
  // The inner block has already destroyed the session and form, so the hook is cleared only after
  // anything they might report.
  SetOrganizerMessageHook(nullptr);
  ASSERT_EQ(messages, QStringList{Format(MsgText(msg::kDoneFileHasBeen), {target})});
  // Opening with an empty password must fail with the password error, which shows the saved target
  // is encrypted.
  EXPECT_THROW(TPdfDocument(target, QString()), EPdfPasswordError);
  TScriptedPrompt prompt({kPassword});
  QString path = target;
  const auto doc = OpenWithPassword(path, prompt.Prompt());
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->PageCount(), 3);
  // The pages keep their text in order, Page 1 to Page 3, even with page 1 rotated.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(doc->PageText(i).trimmed(), QStringLiteral("Page %1").arg(i + 1));
  // A single empty error: the right password was accepted at the first ask.
  EXPECT_EQ(prompt.ShownErrors, QStringList{QString()});
}

// A file with only an owner password (printing and changes forbidden) opens
// without asking; what is saved from it keeps its encryption and permissions.
TEST(PasswordOpenerTest, AnOwnerPasswordOnlyFileKeepsItsLockWhenSaved) {
  EnsureApp();
  const QString dir = NewTempDir(QStringLiteral("pw5"));
  const QString plain = WritePdf(dir, QStringLiteral("plain.pdf"), 3);
  const QString locked = dir + QStringLiteral("/owner-only.pdf");
  // qpdf --encrypt takes the user password, the owner password and the key length. The empty user
  // password lets the file open without one, while printing and changes are forbidden.
  const TRunResult made = RunProgram(QStringLiteral("qpdf"),
                                     {QStringLiteral("--encrypt"), QString(), QStringLiteral("majitel"),
                                      QStringLiteral("256"), QStringLiteral("--print=none"),
                                      QStringLiteral("--modify=none"), QStringLiteral("--"), plain, locked});
  ASSERT_EQ(made.ExitCode, 0) << made.Output.constData();
  // Keeps the revision, permission value, print and modify lines of qpdf --show-encryption, which
  // is enough to compare two files' locks.
  const auto encryption = [](const QString &file) {
    QStringList lines;
    for (const QByteArray &line : RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--show-encryption"), file}).Output.split('\n'))
      if (line.startsWith("R = ") || line.startsWith("P = ") || line.startsWith("print") || line.startsWith("modify"))
        lines << QString::fromUtf8(line.trimmed());
    return lines;
  };
  // The locked file must report these lines, so the later comparison is not between two empty
  // lists.
  ASSERT_FALSE(encryption(locked).isEmpty());

  const QString target = dir + QStringLiteral("/saved.pdf");
  QStringList messages;
  SetOrganizerMessageHook([&messages](const QString &text, TMsgDlgType, TMsgDlgButtons) {
    messages << text;
    return static_cast<int>(mrOk);
  });
  {
    TDocumentSession formSession;
    TOrganizerForm form(formSession);
    TScriptedPrompt prompt;
    formSession.Opener = [&prompt](QString &path, TPdfProtection &protection) {
      return OpenWithPassword(path, prompt.Prompt(), &protection);
    };
    ASSERT_EQ(formSession.OpenFiles({locked}, true), 1);
    // With an empty user password the file opens without calling the prompt, which has no answers
    // anyway.
    EXPECT_TRUE(prompt.ShownErrors.isEmpty()) << "no password is asked for";
    formSession.Pages().RotatePage(1, 90);
    formSession.AskSave = [&target](const QString &, const QString &) { return target; };
    formSession.SaveAs(false);
  }
  SetOrganizerMessageHook(nullptr);
  // On failure the recorded messages are printed to explain why no file was written.
  ASSERT_TRUE(QFileInfo::exists(target)) << messages.join(u'\n').toStdString();
  // Same revision and permissions as the source, yet the saved file still opens with an empty
  // password.
  EXPECT_EQ(encryption(target), encryption(locked));
  const TPdfDocument saved(target, QString());
  EXPECT_EQ(saved.PageCount(), 3);
}

// The organizer's own prompt: the password dialog shown modally, answered
// once wrongly (it comes back with message 586) and then rightly.
TEST(PasswordFormTest, OrganizerAsksThroughThePasswordDialog) {
  EnsureApp();
  const QString dir = NewTempDir(QStringLiteral("pw5"));
  const QString locked = ProtectedPdf(dir);
  QStringList answers{QStringLiteral("spatne"), kPassword};
  QStringList shownErrors;
  // Every 10 ms, inside the dialog's modal loop, the timer answers whichever password form is
  // active. It does nothing when no such form is open or the answers are used up.
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto *form = dynamic_cast<TPasswordForm *>(QApplication::activeModalWidget());
    if (!form || answers.isEmpty()) return;
    // The error label is read before typing, so each entry records what that round of the dialog
    // showed.
    shownErrors << form->FLbError->text();
    form->FEdPassword->setText(answers.takeFirst());
    form->TryAccept();
  });
  answer.start(10);
  TDocumentSession organizerSession;
  TOrganizerForm organizer(organizerSession);
  // No Opener is set here, so opening goes through the organizer's own password dialog, which the
  // timer answers.
  EXPECT_EQ(organizerSession.OpenFiles({locked}, true), 1);
  EXPECT_EQ(organizerSession.Pages().Count(), 3);
  EXPECT_EQ(shownErrors, (QStringList{QString(), MsgText(msg::kIncorrectPasswordTryAgain)}));
}

TEST(PasswordFormTest, AcceptsOnlyAPassword) {
  EnsureApp();
  TPasswordForm form(nullptr, QStringLiteral("smlouva.pdf"), MsgText(msg::kIncorrectPasswordTryAgain));
  EXPECT_EQ(form.windowTitle(), MsgText(msg::kDocumentPasswordProtected));
  EXPECT_EQ(form.FLbError->text(), MsgText(msg::kIncorrectPasswordTryAgain));
  EXPECT_EQ(form.FEdPassword->echoMode(), QLineEdit::Password);
  // An empty password is refused: TryAccept returns false and the dialog's result stays Rejected.
  EXPECT_FALSE(form.TryAccept());
  EXPECT_EQ(form.result(), QDialog::Rejected);
  form.FEdPassword->setText(QStringLiteral("x"));
  EXPECT_TRUE(form.TryAccept());
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(form.Password(), QStringLiteral("x"));
}

// The organizer's own security dialog, shown modally: only locking the form
// data flattens the document without encrypting it.
TEST(SecurityFormTest, OrganizerLocksFormDataWithoutAPassword) {
  EnsureApp();
  const QString dir = NewTempDir(QStringLiteral("sec"));
  QStringList messages;
  SetOrganizerMessageHook([&messages](const QString &text, TMsgDlgType, TMsgDlgButtons) {
    messages << text;
    return static_cast<int>(mrOk);
  });
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [] {
    if (auto *form = dynamic_cast<TSecurityForm *>(QApplication::activeModalWidget())) {
      form->FChkFlatten->setChecked(true);
      form->TryAccept();
    }
  });
  answer.start(10);
  const QString target = dir + QStringLiteral("/zamceno.pdf");
  TDocumentSession organizerSession;
  TOrganizerForm organizer(organizerSession);
  organizerSession.OpenFiles({WritePdf(dir, QStringLiteral("a.pdf"), 2)}, true);
  organizerSession.AskSave = [&target](const QString &, const QString &) { return target; };
  organizerSession.Protect();
  SetOrganizerMessageHook(nullptr);
  EXPECT_EQ(messages, QStringList{Format(MsgText(msg::kDoneFileHasBeen), {target})});
  EXPECT_EQ(RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--is-encrypted"), target}).ExitCode, 2);
  EXPECT_EQ(TPdfDocument(target, QString()).PageCount(), 2);
}

TEST(SecurityFormTest, ChecksTheChoice) {
  EnsureApp();
  struct TCase {
    bool Password;
    const char *Text;
    const char *Repeat;
    bool Lock;
    int ErrorId;  // 0: accepted
    const char *ReturnedPassword;
  };
  // Columns per row: the password box, the two typed fields, the lock box, the expected message id
  // and the returned password. Nothing checked gives 150, a checked but empty password gives 149,
  // and two different entries give 148.
  const TCase cases[] = {
      {false, "", "", false, 150, ""},
      {false, "", "", true, 0, ""},
      {true, "", "", false, 149, ""},
      {true, "abc", "abd", true, 148, ""},
      {true, "abc", "abc", false, 0, "abc"},
      {true, "abc", "abc", true, 0, "abc"},
      // typed and then unchecked: no password
      {false, "abc", "xyz", true, 0, ""},
  };
  for (const TCase &c : cases) {
    TSecurityForm form(nullptr);
    EXPECT_FALSE(form.FChkPassword->isChecked());
    EXPECT_FALSE(form.FEdPassword->isEnabled());
    // The password box starts unchecked with its edit disabled. Clicking it enables the edits so
    // they can be typed into, and rows with Password false click again to uncheck it.
    form.FChkPassword->click();
    EXPECT_TRUE(form.FEdPassword->isEnabled());
    form.FEdPassword->setText(QString::fromUtf8(c.Text));
    form.FEdRepeat->setText(QString::fromUtf8(c.Repeat));
    // Unchecking after typing keeps the text but disables the edits. The choice then carries no
    // password, as the last row expects.
    if (!c.Password) form.FChkPassword->click();
    EXPECT_EQ(form.FEdRepeat->isEnabled(), c.Password);
    form.FChkFlatten->setChecked(c.Lock);
    const bool accepted = form.TryAccept();
    EXPECT_EQ(accepted, c.ErrorId == 0) << c.Text << ' ' << c.Repeat;
    // The error label is empty on acceptance and otherwise holds the row's message.
    EXPECT_EQ(form.FLbError->text(), c.ErrorId ? MsgText(c.ErrorId) : QString()) << c.Text << ' ' << c.Repeat;
    if (accepted) {
      EXPECT_EQ(form.Choice().Password, QString::fromUtf8(c.ReturnedPassword));
      EXPECT_EQ(form.Choice().LockForm, c.Lock);
    }
  }
}

// For a document that came protected the dialog starts with its password;
// unchecking it and nothing else takes the protection away. For any other
// document nothing checked is still no choice.
TEST(SecurityFormTest, AProtectedDocumentStartsProtectedAndMayBeUnlocked) {
  EnsureApp();
  for (const bool wasProtected : {true, false}) {
    SCOPED_TRACE(wasProtected);
    TSecurityChoice current;
    // The current choice carries kPassword, and the form must start with the password box checked
    // and that password in both edits.
    if (wasProtected) current = TSecurityChoice{kPassword, false, true};
    TSecurityForm form(nullptr, current);
    EXPECT_EQ(form.FChkPassword->isChecked(), wasProtected);
    EXPECT_EQ(form.FEdPassword->isEnabled(), wasProtected);
    EXPECT_EQ(form.FEdPassword->text(), wasProtected ? kPassword : QString());
    EXPECT_EQ(form.FEdRepeat->text(), form.FEdPassword->text());
    // For the protected document, unchecking the password alone is accepted and gives an empty
    // password. For the other document nothing is checked, so TryAccept fails with the message
    // asking what should be done.
    if (wasProtected) form.FChkPassword->click();
    EXPECT_EQ(form.TryAccept(), wasProtected);
    EXPECT_EQ(form.FLbError->text(), wasProtected ? QString() : MsgText(msg::kPleaseCheckWhatShould));
    EXPECT_TRUE(form.Choice().Password.isEmpty());
  }
}

}  // namespace

namespace {

// Relative luminance of a colour, as contrast ratios are computed.
double RelativeLuminance(const QColor &colour) {
  // Turns each 0..1 channel into linear light: values up to 0.03928 are divided by 12.92, and
  // larger ones are shifted, scaled and raised to 2.4. White keeps 1.0 per channel, so its
  // luminance is 0.2126 + 0.7152 + 0.0722 = 1.
  const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

double Contrast(const QColor &a, const QColor &b) {
  const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
  // The lighter luminance plus 0.05 over the darker plus 0.05. The ratio runs from 1 for equal
  // colours to 21 for black on white (1.05 / 0.05).
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

// The prompt's question is read easily (normal text, not a faint hint) and
// whole, in every interface language.
TEST(PasswordFormTest, QuestionIsLegibleAndWholeInEveryLanguage) {
  EnsureApp();
  // The language is set before the form is built, so the form takes that language's texts. Czech
  // is restored after the loop.
  for (const TLanguage language : {TLanguage::lgCS, TLanguage::lgSK, TLanguage::lgPL, TLanguage::lgEN}) {
    SetLanguage(language);
    SCOPED_TRACE(int(language));
    // A long file name gives the intro text more to wrap.
    TPasswordForm form(nullptr, QStringLiteral("smlouva-o-dilo-2025.pdf"), QString());
    // Showing the form makes the layout give the label its real size.
    form.show();
    auto *intro = form.findChild<QLabel *>(QStringLiteral("intro"));
    ASSERT_NE(intro, nullptr);
    const QColor text = intro->palette().color(intro->foregroundRole());
    // The label's text colour is compared with its parent's background, which is what shows behind
    // the label.
    const QColor back = intro->parentWidget()->palette().color(intro->parentWidget()->backgroundRole());
    EXPECT_GE(Contrast(text, back), 7.0) << text.name().toStdString() << " on " << back.name().toStdString();
    // The height the text needs at the label's current width must fit its actual height, so no
    // wrapped line is cut off.
    EXPECT_LE(intro->heightForWidth(intro->width()), intro->height()) << intro->text().toStdString();
  }
  SetLanguage(TLanguage::lgCS);
}
