// The certificate details window and the key password prompt.

#include "TestPki.h"
#include "uCertDialog.h"
#include "uLang.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

using namespace korvane::test::pki;

namespace {

// One QApplication for the whole process, made on first call; argc and argv are static because
// QApplication keeps references to them for its whole life.
QApplication &App() {
  static int argc = 1;
  static char name[] = "test_certdialog";
  static char *argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

// Once the password dialog is up, types the text and accepts, or cancels.
void AnswerPasswordDialog(const QString &text, bool accept) {
  // A zero-delay timer fires only once the event loop runs, which is inside the modal dialog's
  // exec, so the active modal widget is the prompt. Values are captured by copy because the lambda
  // runs after this function has returned.
  QTimer::singleShot(0, [=] {
    auto *dialog = qobject_cast<TKeyPasswordDialog *>(QApplication::activeModalWidget());
    // A failed ASSERT here leaves only the lambda, not the test.
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QLineEdit *>()->setText(text);
    accept ? dialog->accept() : dialog->reject();
  });
}

class TCertDialogTest : public TSigningTest {
protected:
  void SetUp() override {
    // The application exists before the base setup, so widgets can be created there and in the
    // test.
    App();
    TSigningTest::SetUp();
  }
};

}  // namespace

TEST_F(TCertDialogTest, DetailsWindowShowsTheCertificate) {
  TCertSpec spec;
  const TIssued cert = MakeCert(spec);
  TCertDialog dialog(TCertHandle(cert.Cert.get()));
  QStringList texts;
  for (const QLabel *label : dialog.findChildren<QLabel *>()) texts << label->text();
  EXPECT_TRUE(texts.contains(QStringLiteral("Vydáno pro:")));
  EXPECT_TRUE(texts.contains(QStringLiteral("Otisk SHA-256:")));
  // The subject's distinguished name appears in at least one label.
  EXPECT_TRUE(texts.filter(QStringLiteral("CN=Jan Novák")).size() >= 1);
  // A null handle returns without opening a window.
  ShowCertificate(TCertHandle(), nullptr);  // nothing to show, returns at once
}

TEST_F(TCertDialogTest, InstalledPromptAsksWithTheDialog) {
  const TIssued ca = MakeCa(QStringLiteral("Vydavatel"));
  TCertSpec spec;
  spec.Issuer = &ca;
  const TIssued signer = MakeCert(spec);
  const QString path = AddToStore("klic.p12", signer);
  const TCertHandle cert(signer.Cert.get(), path);
  // Key loading now asks for the password through the dialog, so each answer below is scheduled
  // before the call that opens it.
  InstallKeyPasswordPrompt();

  AnswerPasswordDialog(QStringLiteral("heslo"), true);
  EXPECT_FALSE(SignDetachedCms("a", "b", cert, QString()).isEmpty());

  AnswerPasswordDialog(QStringLiteral("heslo"), false);
  // Cancelling the prompt makes signing throw ECertCancelled instead of returning an empty result.
  EXPECT_THROW(SignDetachedCms("a", "b", cert, QString()), ECertCancelled);

  TSecret secret;
  AnswerPasswordDialog(QStringLiteral("přístup"), true);
  ASSERT_TRUE(TKeyPasswordDialog::Ask(QStringLiteral("Jan"), true, secret));
  // Ask fills the secret with the UTF-8 bytes of the typed text; the non-ASCII password checks
  // that encoding.
  EXPECT_EQ(QByteArray(secret.Data(), secret.Size()), QStringLiteral("přístup").toUtf8());

  // A token's PIN is asked with the same dialog in its PIN wording.
  QString title, question;
  // Captures by reference: title and question are read after the dialog has closed.
  QTimer::singleShot(0, [&] {
    auto *dialog = qobject_cast<TKeyPasswordDialog *>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    title = dialog->windowTitle();
    question = dialog->findChild<QLabel *>()->text();
    dialog->findChild<QLineEdit *>()->setText(QStringLiteral("1234"));
    dialog->accept();
  });
  TSecret pin;
  ASSERT_TRUE(korvane::ssl::AskTokenPin(QStringLiteral("Karta"), true, pin));
  EXPECT_EQ(QByteArray(pin.Data(), pin.Size()), "1234");
  EXPECT_EQ(title, QStringLiteral("PIN karty nebo tokenu"));
  // Passing true asks again after a wrong entry: the question starts with the "not correct"
  // sentence and names the token in quotes.
  EXPECT_EQ(question, QStringLiteral("PIN není správný. Zadejte PIN karty nebo tokenu „Karta“:"));
  AnswerPasswordDialog(QString(), false);
  // A cancelled PIN prompt returns false.
  EXPECT_FALSE(korvane::ssl::AskTokenPin(QStringLiteral("Karta"), false, pin));
}

// Both windows speak the interface language, every one of the four.
TEST_F(TCertDialogTest, WindowsFollowTheInterfaceLanguage) {
  TCertSpec spec;
  const TIssued cert = MakeCert(spec);
  struct TCase {
    TLanguage Language;
    const char *Title, *Label, *Usage, *Close, *Prompt;
  };
  const TCase cases[] = {
      {TLanguage::lgCS, "Certifikát", "Vydáno pro:", "Digitální podpis, Nepopiratelnost", "Zavřít",
       "Heslo není správné. Zadejte heslo k soukromému klíči certifikátu „Jan“:"},
      {TLanguage::lgEN, "Certificate", "Issued to:", "Digital signature, Non-repudiation", "Close",
       "The password is not correct. Enter the password of the private key of certificate \"Jan\":"},
      {TLanguage::lgSK, "Certifikát", "Vydané pre:", "Digitálny podpis, Nepopierateľnosť", "Zavrieť", nullptr},
      {TLanguage::lgPL, "Certyfikat", "Wydany dla:", "Podpis cyfrowy, Niezaprzeczalność", "Zamknij", nullptr},
  };
  // Prompt wording is compared only for Czech and English, where Prompt is not null; title and
  // buttons are checked in all four languages.
  for (const TCase &c : cases) {
    SetLanguage(c.Language);
    TCertDialog details(TCertHandle(cert.Cert.get()));
    QStringList texts;
    for (const QLabel *label : details.findChildren<QLabel *>()) texts << label->text();
    EXPECT_EQ(details.windowTitle(), QString::fromUtf8(c.Title));
    EXPECT_TRUE(texts.contains(QString::fromUtf8(c.Label))) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains(QString::fromUtf8(c.Usage))) << texts.join(" | ").toStdString();
    const auto buttons = details.findChildren<QPushButton *>();
    // The details window has exactly one button, the close button.
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text(), QString::fromUtf8(c.Close));

    TKeyPasswordDialog prompt(QStringLiteral("Jan"), true);
    EXPECT_EQ(prompt.windowTitle(), MsgText(kKeyPasswordTitleMsg));
    EXPECT_NE(prompt.windowTitle(), QString()) << static_cast<int>(c.Language);
    if (c.Prompt) {
      EXPECT_EQ(prompt.findChild<QLabel *>()->text(), QString::fromUtf8(c.Prompt));
    }
    QStringList buttonTexts;
    for (const QPushButton *b : prompt.findChildren<QPushButton *>()) buttonTexts << b->text();
    EXPECT_EQ(buttonTexts.size(), 2);
    EXPECT_TRUE(buttonTexts.contains(MsgText(msg::kCancelAbout)));
  }
  SetLanguage(TLanguage::lgCS);
}

// The PIN window's title stays whole in the title bar (beside the icon and
// the window's buttons) and its question is shown in full, in every language
// and with a long token name.
TEST_F(TCertDialogTest, PinWindowShowsItsTitleAndQuestionWhole) {
  const QString token = QStringLiteral("Podpisová karta zaměstnance číslo 0042 (kvalifikovaný certifikát)");
  for (TLanguage language : {TLanguage::lgCS, TLanguage::lgSK, TLanguage::lgPL, TLanguage::lgEN}) {
    SetLanguage(language);
    for (bool again : {false, true}) {
      TKeyPasswordDialog prompt(token, again, nullptr, true);
      prompt.show();
      QFont titleFont = QApplication::font();
      titleFont.setBold(true);
      const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(prompt.windowTitle());
      // The title has to fit in bold with 150 px to spare for the icon and window buttons beside
      // it.
      EXPECT_GE(prompt.width(), titleWidth + 150) << prompt.windowTitle().toStdString();
      const QLabel *question = prompt.findChild<QLabel *>();
      ASSERT_NE(question, nullptr);
      EXPECT_TRUE(question->text().contains(token));
      // If the label's height for its current width fits its shown height, the wrapped question is
      // not cut.
      EXPECT_LE(question->heightForWidth(question->contentsRect().width()), question->contentsRect().height())
          << question->text().toStdString();
      // Both the first-ask and the ask-again wording are checked for each language.
      prompt.close();
    }
  }
  SetLanguage(TLanguage::lgCS);
}
