/*
 * Runs a modal import of a certificate with its key from a PKCS#12 file. The user picks the file
 * through the replaceable AskFile and types the password, and TryAccept hands both to
 * ImportPkcs12. The outcome lives in FResult and stays readable through Result after the window
 * closes. Any failure keeps the window open, with a message under the fields and the focus on the
 * field to correct.
 */
#include "uCertImportForm.h"

#include "uCertImport.h"
#include "uDialogFrame.h"
#include "uFormat.h"
#include "uLang.h"
#include "uLog.h"
#include "uSignForm.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>

#include <openssl/crypto.h>

namespace {

// "Certifikáty (*.p12; *.pfx)|*.p12;*.pfx" as a file-dialog filter.
QString FileFilter() {
  // With the catalogue's pattern the result is "Certifikáty (*.p12 *.pfx)": the label before "("
  // is kept, and the semicolons of the second part become the spaces that Qt's filters separate
  // patterns by. A text without "|" yields an empty pattern.
  const QStringList parts = MsgText(signmsg::kImportFilter).split(u'|');
  return parts.value(0).section(u'(', 0, 0).trimmed() + QStringLiteral(" (") +
         parts.value(1).replace(u';', u' ') + u')';
}

// Moves the edit's text into the secret and wipes every copy the program holds.
void TakeSecret(QLineEdit *edit, TSecret &secret) {
  QString text = edit->text();
  QByteArray utf8 = text.toUtf8();
  secret.Assign(utf8.constData(), static_cast<size_t>(utf8.size()));
  // The UTF-8 copy is cleansed only after Assign has taken its bytes.
  OPENSSL_cleanse(utf8.data(), static_cast<size_t>(utf8.size()));
  text.fill(QChar(0));
}

}  // namespace

// FResult exists from the start, so Result can be dereferenced even when the window was cancelled.
TCertImportForm::TCertImportForm(QWidget *owner) : QDialog(owner), FResult(std::make_unique<TCertImport>()) {
  AskFile = [this] {
    return QFileDialog::getOpenFileName(this, MsgText(signmsg::kImportTitle), QDir::homePath(), FileFilter());
  };
  const TDialogFrame frame = BuildDialogFrame(this, 520, 340, MsgText(signmsg::kImportTitle));
  QWidget *body = frame.Body;
  AddFrameLabel(body, QRect(24, 18, 466, 20), MsgText(signmsg::kImportFile));
  FEdFile = new QLineEdit(body);
  FEdFile->setGeometry(24, 42, 340, 28);
  AddFrameTile(FTiles, body, QRect(372, 41, 124, 30), MsgText(signmsg::kImportBrowse), false, [this] { Browse(); });
  AddFrameLabel(body, QRect(24, 84, 466, 20), MsgText(msg::kPasswordCertImport));
  FEdPassword = new QLineEdit(body);
  FEdPassword->setGeometry(24, 108, 340, 28);
  FEdPassword->setEchoMode(QLineEdit::Password);
  QLabel *hint = AddFrameLabel(body, QRect(24, 142, 472, 36), MsgText(signmsg::kImportHint), 13);
  hint->setWordWrap(true);
  SetLabelColour(hint, Pal().HintText);
  FLbError = AddFrameLabel(body, QRect(24, 180, 472, 34), QString(), 14);
  FLbError->setWordWrap(true);
  SetLabelColour(FLbError, Pal().Danger);
  AddFrameTile(FTiles, frame.Footer, QRect(250, 11, 140, 38), MsgText(msg::kContinue), true, [this] { TryAccept(); });
  AddFrameTile(FTiles, frame.Footer, QRect(400, 11, 100, 38), MsgText(msg::kCancelAbout), false, [this] { reject(); });
  // Return and Enter both submit, like the default tile.
  for (const auto key : {Qt::Key_Return, Qt::Key_Enter})
    connect(new QShortcut(QKeySequence(key), this), &QShortcut::activated, this, [this] { TryAccept(); });
  AddEscCloser(this);
  UseClearType(this);
}

TCertImportForm::~TCertImportForm() = default;

const TCertImport &TCertImportForm::Result() const { return *FResult; }

void TCertImportForm::Browse() {
  const QString file = AskFile ? AskFile() : QString();
  if (file.isEmpty()) return;
  // Shown with native separators; TryAccept turns them back before importing.
  FEdFile->setText(QDir::toNativeSeparators(file));
  FEdPassword->setFocus();
}

void TCertImportForm::ShowError(const QString &text, QLineEdit *focus) {
  FLbError->setText(text);
  focus->setFocus();
  focus->selectAll();
}

bool TCertImportForm::TryAccept() {
  // An earlier message is cleared so only the current attempt's problem shows.
  FLbError->clear();
  const QString file = QDir::fromNativeSeparators(FEdFile->text().trimmed());
  if (file.isEmpty()) {
    ShowError(MsgText(signmsg::kImportNoFile), FEdFile);
    return false;
  }
  TSecret password;
  // The password leaves the field before the import; only a successful import clears the field, so
  // after a failure the typed text stays for correction.
  TakeSecret(FEdPassword, password);
  try {
    *FResult = ImportPkcs12(file, password);
  } catch (const EKorvaneError &e) {
    LogError(QStringLiteral("PODPIS import certifikatu"), &e);
    ShowError(e.Message(), FEdFile);
    return false;
  }
  // Both Imported and AlreadyInStore accept. A wrong password selects the password field so typing
  // replaces it; every other status points back at the file.
  switch (FResult->Status) {
    case TCertImportStatus::Imported:
    case TCertImportStatus::AlreadyInStore:
      LogFmt(QStringLiteral("PODPIS: certifikat %s je v ulozisti (%s)"), {FResult->Subject, FResult->StoreFile});
      FEdPassword->clear();
      accept();
      return true;
    case TCertImportStatus::WrongPassword: ShowError(MsgText(msg::kIncorrectPasswordTryAgain), FEdPassword); break;
    case TCertImportStatus::NotPkcs12: ShowError(MsgText(signmsg::kImportNotPkcs12), FEdFile); break;
    case TCertImportStatus::NoKey: ShowError(MsgText(signmsg::kImportNoKey), FEdFile); break;
    case TCertImportStatus::CannotSign:
      ShowError(Format(MsgText(signmsg::kImportCannotSign), {FResult->Subject}), FEdFile);
      break;
  }
  return false;
}

bool AskCertificateImport(QWidget *owner, TCertImport &result) {
  TCertImportForm form(owner);
  // result is assigned only on acceptance; on cancel it keeps what the caller passed in.
  if (form.exec() != QDialog::Accepted) return false;
  result = form.Result();
  return true;
}
