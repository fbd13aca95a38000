// The certificate details window and the key password prompt.

#include "TestPki.h"
#include "uCertDialog.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

using namespace korvane::test::pki;

namespace {

// One QApplication for the whole test binary, created on first use; argc and argv must outlive it,
// which is why they are static.
QApplication &App() {
  static int argc = 1;
  static char name[] = "test_certdialog";
  static char *argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

// Once the password dialog is up, types the text and accepts, or cancels.
void AnswerPasswordDialog(const QString &text, bool accept) {
  // A zero-delay single shot runs once the event loop turns, which happens inside the modal
  // dialog's own loop, so the dialog is then the active modal widget.
  QTimer::singleShot(0, [=] {
    auto *dialog = qobject_cast<TKeyPasswordDialog *>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QLineEdit *>()->setText(text);
    accept ? dialog->accept() : dialog->reject();
  });
}

class TCertDialogTest : public TSigningTest {
protected:
  void SetUp() override {
    // The application must exist before the base setup or any test creates a widget.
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
  EXPECT_TRUE(texts.filter(QStringLiteral("CN=Jan Novák")).size() >= 1);
  // A null handle must return at once without showing anything.
  ShowCertificate(TCertHandle(), nullptr);  // nothing to show, returns at once
}

TEST_F(TCertDialogTest, InstalledPromptAsksWithTheDialog) {
  const TIssued ca = MakeCa(QStringLiteral("Vydavatel"));
  TCertSpec spec;
  spec.Issuer = &ca;
  const TIssued signer = MakeCert(spec);
  const QString path = AddToStore("klic.p12", signer);
  const TCertHandle cert(signer.Cert.get(), path);
  InstallKeyPasswordPrompt();

  // Each answer has to be scheduled before the call that opens the dialog, because that call
  // blocks until the dialog closes.
  AnswerPasswordDialog(QStringLiteral("heslo"), true);
  EXPECT_FALSE(SignDetachedCms("a", "b", cert, QString()).isEmpty());

  AnswerPasswordDialog(QStringLiteral("heslo"), false);
  // Rejecting the dialog must reach signing as a cancellation.
  EXPECT_THROW(SignDetachedCms("a", "b", cert, QString()), ECertCancelled);

  TSecret secret;
  AnswerPasswordDialog(QStringLiteral("přístup"), true);
  ASSERT_TRUE(TKeyPasswordDialog::Ask(QStringLiteral("Jan"), true, secret));
  // The secret must hold the UTF-8 bytes of the typed text, including non-ASCII characters.
  EXPECT_EQ(QByteArray(secret.Data(), secret.Size()), QStringLiteral("přístup").toUtf8());
}
