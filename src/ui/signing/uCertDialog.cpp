/*
 * Provides the certificate details window and the modal key password and token PIN prompt, and
 * registers that prompt with the signing layer. The prompt copies the typed text into a TSecret
 * and overwrites its own intermediate copies. It also pushes an arrow cursor over the wait cursor
 * that signing runs under.
 */
#include "uCertDialog.h"

#include "uFormat.h"
#include "uLang.h"
#include "uPkcs11.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <openssl/crypto.h>

#include <algorithm>

namespace {

// Buttons labelled from the catalogue: the accept button first, when given.
void AddButtons(QDialog *dialog, QVBoxLayout *layout, const QString &acceptText, const QString &rejectText) {
  auto *box = new QDialogButtonBox(dialog);
  // The accept button is the default one, so Enter confirms. With empty acceptText only the reject
  // button appears, as in the certificate window.
  if (!acceptText.isEmpty()) box->addButton(acceptText, QDialogButtonBox::AcceptRole)->setDefault(true);
  box->addButton(rejectText, QDialogButtonBox::RejectRole);
  QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  layout->addWidget(box);
}

constexpr int kCloseMsg = msg::kClose;     // "Close"
constexpr int kContinueMsg = msg::kContinue;  // "Continue"
constexpr int kCancelMsg = msg::kCancelAbout;    // "Cancel"

// Signing runs under the wait cursor; a prompt shows the normal one.
struct TNormalCursor {
  // Override cursors stack, so the destructor's restore returns to the wait cursor that was set
  // before the prompt.
  TNormalCursor() { QApplication::setOverrideCursor(Qt::ArrowCursor); }
  ~TNormalCursor() { QApplication::restoreOverrideCursor(); }
  TNormalCursor(const TNormalCursor &) = delete;
  TNormalCursor &operator=(const TNormalCursor &) = delete;
};

// The title bar shows the title beside the window's icon and buttons; a
// window sized to its few controls would cut a longer title off.
constexpr int kTitleBarExtras = 160, kMinDialogWidth = 360;

}  // namespace

// Example: a title 250 px wide gives 250 + 160 = 410, which is above 360, so the result is 410. A
// title 100 px wide gives 260, so the minimum of 360 applies.
int WidthForTitle(const QWidget *window) {
  QFont titleFont = QApplication::font();
  titleFont.setBold(true);
  return std::max(kMinDialogWidth, QFontMetrics(titleFont).horizontalAdvance(window->windowTitle()) + kTitleBarExtras);
}

TCertDialog::TCertDialog(const TCertHandle &cert, QWidget *owner) : QDialog(owner) {
  setWindowTitle(MsgText(kCertTitleMsg));
  auto *layout = new QVBoxLayout(this);
  auto *form = new QFormLayout;
  for (const auto &[label, value] : CertificateDetails(cert)) {
    auto *valueLabel = new QLabel(value, this);
    valueLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    valueLabel->setWordWrap(true);
    form->addRow(label + ':', valueLabel);
  }
  layout->addLayout(form);
  AddButtons(this, layout, {}, MsgText(kCloseMsg));
  setMinimumWidth(WidthForTitle(this));
}

void ShowCertificate(const TCertHandle &cert, QWidget *owner) {
  if (!cert) return;
  TCertDialog dialog(cert, owner);
  dialog.exec();
}

TKeyPasswordDialog::TKeyPasswordDialog(const QString &keyName, bool again, QWidget *owner, bool pin)
    : QDialog(owner) {
  setWindowTitle(MsgText(pin ? kTokenPinTitleMsg : kKeyPasswordTitleMsg));
  auto *layout = new QVBoxLayout(this);
  const QString ask = pin ? MsgText(again ? kTokenPinAgainMsg : kTokenPinAskMsg)
                          : MsgText(again ? kKeyPasswordAgainMsg : kKeyPasswordAskMsg);
  auto *prompt = new QLabel(Format(ask, {keyName}), this);
  prompt->setWordWrap(true);
  layout->addWidget(prompt);
  FEdit = new QLineEdit(this);
  FEdit->setEchoMode(QLineEdit::Password);
  layout->addWidget(FEdit);
  AddButtons(this, layout, MsgText(kContinueMsg), MsgText(kCancelMsg));
  setMinimumWidth(WidthForTitle(this));
}

// The edit field is cleared first. The UTF-8 bytes are copied into the secret, then their buffer
// is cleansed, and finally the QString is filled with zeros.
void TKeyPasswordDialog::TakePassword(TSecret &password) {
  QString text = FEdit->text();
  FEdit->clear();
  QByteArray utf8 = text.toUtf8();
  password.Assign(utf8.constData(), static_cast<size_t>(utf8.size()));
  OPENSSL_cleanse(utf8.data(), static_cast<size_t>(utf8.size()));
  text.fill(QChar(0));
}

bool TKeyPasswordDialog::Ask(const QString &keyName, bool again, TSecret &password, QWidget *owner, bool pin) {
  const TNormalCursor cursor;
  TKeyPasswordDialog dialog(keyName, again, owner, pin);
  const bool accepted = dialog.exec() == QDialog::Accepted;
  if (accepted) dialog.TakePassword(password);
  // The field is also cleared when the dialog is cancelled, so no typed text stays in the widget
  // until it is destroyed.
  dialog.FEdit->clear();
  return accepted;
}

// Both prompts take the active window at the moment they are asked. The trailing true selects the
// PIN captions and texts.
void InstallKeyPasswordPrompt() {
  SetKeyPasswordPrompt([](const QString &keyName, bool again, TSecret &password) {
    return TKeyPasswordDialog::Ask(keyName, again, password, QApplication::activeWindow());
  });
  SetTokenPinPrompt([](const QString &tokenLabel, bool again, TSecret &pin) {
    return TKeyPasswordDialog::Ask(tokenLabel, again, pin, QApplication::activeWindow(), true);
  });
}
