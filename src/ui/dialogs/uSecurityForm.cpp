/*
 * Password handling for opening and protecting PDFs. OpenWithPassword first opens the file with no
 * password; only when that fails for want of one does it loop on the given prompt (AskPassword is
 * the dialog version of it) until a password opens the file or the prompt is cancelled, then
 * decrypts into a temporary copy and opens that. TSecurityForm collects a password typed twice and
 * whether filled form data is locked, and AskSecurity hands this back as a TSecurityChoice. Both
 * dialogs build the same footer through AddContinueCancel, where Continue and Enter run the form's
 * TryAccept.
 */
#include "uSecurityForm.h"

#include "uDialogFrame.h"
#include "uFormat.h"
#include "uLang.h"
#include "uPdfium.h"
#include "uQpdf.h"
#include "uTempName.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>

namespace {

QLineEdit *AddPasswordEdit(QWidget *parent, const QRect &bounds) {
  auto *edit = new QLineEdit(parent);
  edit->setGeometry(bounds);
  edit->setEchoMode(QLineEdit::Password);
  return edit;
}

QLabel *AddErrorLabel(QWidget *parent, const QRect &bounds) {
  QLabel *label = AddFrameLabel(parent, bounds, QString());
  SetLabelColour(label, Pal().Danger);
  return label;
}

// Continue (accent) and Cancel tiles at their places in the footer; Enter
// runs accept.
void AddContinueCancel(QDialog *form, TTileList &tiles, QWidget *footer, std::function<void()> accept) {
  // Only the accent Continue tile runs accept and its checks; Cancel just rejects, so nothing is
  // validated on cancel.
  AddFrameTile(tiles, footer, QRect(250, 11, 140, 38), MsgText(msg::kContinue), true, accept);
  AddFrameTile(tiles, footer, QRect(400, 11, 100, 38), MsgText(msg::kCancelAbout), false, [form] { form->reject(); });
  // Return and the keypad Enter each get a shortcut calling the same accept as the tile, so
  // keyboard and mouse go through the same checks.
  for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto *enter = new QShortcut(QKeySequence(key), form);
    QObject::connect(enter, &QShortcut::activated, form, accept);
  }
  AddEscCloser(form);
}

// A password that is (or is not) the document's: the document opens with it.
bool PasswordOpens(const QString &path, const QString &password) {
  // Opening a TPdfDocument is the check itself and the document is dropped at once; only a
  // password error counts as a wrong password, and any other exception passes to the caller.
  try {
    TPdfDocument check(path, password);
    return true;
  } catch (const EPdfPasswordError &) {
    return false;
  }
}

}  // namespace

// ---- Password prompt ----------------------------------------------------------------

TPasswordForm::TPasswordForm(QWidget *owner, const QString &fileName, const QString &errorText) : QDialog(owner) {
  const TDialogFrame frame = BuildDialogFrame(this, 520, 280, MsgText(msg::kDocumentPasswordProtected));
  QLabel *intro = AddFrameLabel(frame.Body, QRect(24, 20, 466, 44), Format(MsgText(msg::kFilePasswordProtectedCannot), {fileName}));
  intro->setWordWrap(true);
  // What the prompt asks is its main text, not a hint.
  SetLabelColour(intro, Pal().Text);
  intro->setObjectName(QStringLiteral("intro"));
  AddFrameLabel(frame.Body, QRect(24, 84, 110, 22), MsgText(msg::kPasswordCertImport));
  FEdPassword = AddPasswordEdit(frame.Body, QRect(140, 80, 324, 26));
  FLbError = AddErrorLabel(frame.Body, QRect(24, 114, 466, 22));
  // errorText is empty on the first try and holds the failure text of the previous try after a
  // wrong password, see OpenWithPassword.
  FLbError->setText(errorText);
  AddContinueCancel(this, FTiles, frame.Footer, [this] { TryAccept(); });
  UseClearType(this);
  FEdPassword->setFocus();
}

bool TPasswordForm::TryAccept() {
  // An empty password is refused without a message: focus goes back to the box and the dialog
  // stays open.
  if (FEdPassword->text().isEmpty()) {
    FEdPassword->setFocus();
    return false;
  }
  accept();
  return true;
}

QString TPasswordForm::Password() const { return FEdPassword->text(); }

bool AskPassword(QWidget *owner, const QString &fileName, const QString &errorText, QString &password) {
  TPasswordForm form(owner, fileName, errorText);
  // password is written only when the dialog was accepted; on cancel it keeps what it held.
  if (form.exec() != QDialog::Accepted) return false;
  password = form.Password();
  return true;
}

std::unique_ptr<TPdfDocument> OpenWithPassword(QString &path, const TPasswordPrompt &prompt,
                                               TPdfProtection *protection) {
  try {
    // First try with no password: a file without one, or with only an owner password, opens here
    // and is returned with path unchanged.
    auto document = std::make_unique<TPdfDocument>(path, QString());
    // Only an owner password: the file opens, and its own encryption and
    // permissions go with it into what is saved.
    if (protection && document->Encrypted()) *protection = QpdfOwnEncryption(path);
    return document;
  } catch (const EPdfPasswordError &) {
    // asked for below
  } catch (const EQpdfError &e) {
    // Qpdf failures while reading the file's own encryption become EPdfError, the error type
    // callers of this function handle.
    throw EPdfError(e.Message());
  }
  QString errorText, password;
  // Loops until the prompt is cancelled (null, path untouched) or a password opens the file; each
  // wrong try shows the incorrect-password text on the next prompt.
  for (;;) {
    if (!prompt(QFileInfo(path).fileName(), errorText, password)) return nullptr;
    if (PasswordOpens(path, password)) break;
    errorText = MsgText(msg::kIncorrectPasswordTryAgain);
  }
  // The file is decrypted into a new temporary copy and path is changed to name it, so everything
  // after this works on the unprotected copy.
  const QString copy = NewTempFileName(QStringLiteral("odemceno-%d.pdf"));
  try {
    QpdfDecrypt(path, copy, password);
    // The protection is read from the original with the password, since the decrypted copy no
    // longer carries it.
    if (protection) *protection = QpdfReadProtection(path, password);
  } catch (const EQpdfError &e) {
    throw EPdfError(e.Message());
  }
  path = copy;
  return std::make_unique<TPdfDocument>(path, QString());
}

// ---- Security dialog ------------------------------------------------------------------

TSecurityForm::TSecurityForm(QWidget *owner, const TSecurityChoice &current)
    : QDialog(owner), FMayRemove(current.Protected) {
  const TDialogFrame frame = BuildDialogFrame(this, 520, 330, MsgText(msg::kDocumentSecurity));
  QWidget *body = frame.Body;
  FChkPassword = new QCheckBox(MsgText(msg::kProtectWithPassword), body);
  FChkPassword->setGeometry(24, 24, 300, 24);
  FLbPassword = AddFrameLabel(body, QRect(48, 60, 110, 22), MsgText(msg::kPasswordCertImport));
  FEdPassword = AddPasswordEdit(body, QRect(164, 56, 300, 26));
  FLbRepeat = AddFrameLabel(body, QRect(48, 96, 110, 22), MsgText(msg::kRepeat));
  FEdRepeat = AddPasswordEdit(body, QRect(164, 92, 300, 26));
  FChkFlatten = new QCheckBox(MsgText(msg::kLockFilledData), body);
  FChkFlatten->setGeometry(24, 146, 400, 24);
  FLbNote = AddFrameLabel(body, QRect(48, 172, 440, 36), MsgText(msg::kDataInFormWill), 13);
  FLbNote->setWordWrap(true);
  SetLabelColour(FLbNote, Pal().HintText);
  FLbError = AddErrorLabel(body, QRect(24, 216, 460, 22));
  // clicked fires on user clicks only, not on setChecked, which is why the constructor calls
  // UpdatePasswordFields itself after filling the fields.
  connect(FChkPassword, &QCheckBox::clicked, this, [this](bool checked) {
    UpdatePasswordFields();
    if (checked) FEdPassword->setFocus();
  });
  AddContinueCancel(this, FTiles, frame.Footer, [this] { TryAccept(); });
  // Fields are prefilled only when the document is protected and its password is known; otherwise
  // the password box starts unchecked.
  if (current.Protected && !current.Password.isEmpty()) {
    FChkPassword->setChecked(true);
    FEdPassword->setText(current.Password);
    FEdRepeat->setText(current.Password);
  }
  UpdatePasswordFields();
  UseClearType(this);
}

void TSecurityForm::UpdatePasswordFields() {
  const bool on = FChkPassword->isChecked();
  for (QWidget *w : std::initializer_list<QWidget *>{FLbPassword, FEdPassword, FLbRepeat, FEdRepeat})
    w->setEnabled(on);
}

bool TSecurityForm::TryAccept() {
  FLbError->clear();
  // With nothing checked, a protected document means removing its protection and is accepted; an
  // unprotected one has nothing to do, so the user is asked to check something.
  if (!FChkPassword->isChecked() && !FChkFlatten->isChecked()) {
    if (FMayRemove) {  // the protection is taken away
      accept();
      return true;
    }
    FLbError->setText(MsgText(msg::kPleaseCheckWhatShould));
    return false;
  }
  // A password needs text and an identical repeat; the flatten box alone needs no further check.
  if (FChkPassword->isChecked()) {
    if (FEdPassword->text().isEmpty()) {
      FLbError->setText(MsgText(msg::kPleaseEnterPassword));
      FEdPassword->setFocus();
      return false;
    }
    if (FEdPassword->text() != FEdRepeat->text()) {
      FLbError->setText(MsgText(msg::kPasswordsDoNotMatch));
      FEdRepeat->setFocus();
      // The repeat text is selected so the next typing replaces it rather than appending.
      FEdRepeat->selectAll();
      return false;
    }
  }
  accept();
  return true;
}

TSecurityChoice TSecurityForm::Choice() const {
  TSecurityChoice choice;
  // The password is taken only while its box is checked, so text left in the disabled boxes is
  // never returned.
  if (FChkPassword->isChecked()) choice.Password = FEdPassword->text();
  choice.LockForm = FChkFlatten->isChecked();
  return choice;
}

bool AskSecurity(QWidget *owner, TSecurityChoice &choice) {
  TSecurityForm form(owner, choice);
  if (form.exec() != QDialog::Accepted) return false;
  // choice is overwritten only when the dialog was accepted.
  choice = form.Choice();
  return true;
}
