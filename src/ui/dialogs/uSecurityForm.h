#pragma once

// The password-related dialogs of the editor and the password-aware opener:
// TPasswordForm asks for the password of a protected PDF, OpenWithPassword
// opens a file for the page list and works on a decrypted copy of a
// protected one, TSecurityForm asks how to protect a document.

#include "uProtectChoice.h"
#include "uQpdf.h"
#include "uTiles.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class TPdfDocument;

class TPasswordForm : public QDialog {
public:
  TPasswordForm(QWidget *owner, const QString &fileName, const QString &errorText);
  // "Pokračovat" and Enter: accepts only a non-empty password.
  bool TryAccept();
  QString Password() const;

  QLineEdit *FEdPassword = nullptr;
  QLabel *FLbError = nullptr;

private:
  TTileList FTiles;
};

// Asks for the password of fileName (shown without its folder), with the
// error text of the previous try in red; false when cancelled.
bool AskPassword(QWidget *owner, const QString &fileName, const QString &errorText, QString &password);

// The prompt OpenWithPassword uses: file name, error text, returned password.
using TPasswordPrompt = std::function<bool(const QString &fileName, const QString &errorText, QString &password)>;

// Opens path for the page list. A protected file is opened after the right
// password and decrypted into a new "odemceno-%d.pdf" in the process
// temporary folder; path then names that copy. Null when the prompt was
// cancelled. Errors other than a needed password propagate (EPdfError).
// When protection is given, it receives how the file was protected (empty for
// a file without a password).
std::unique_ptr<TPdfDocument> OpenWithPassword(QString &path, const TPasswordPrompt &prompt,
                                               TPdfProtection *protection = nullptr);

class TSecurityForm : public QDialog {
public:
  explicit TSecurityForm(QWidget *owner, const TSecurityChoice &current = {});
  // "Pokračovat": checks the choice, shows what is missing or accepts.
  bool TryAccept();
  TSecurityChoice Choice() const;
  // Enables the password fields with the password box.
  void UpdatePasswordFields();

  QCheckBox *FChkPassword = nullptr;
  QLabel *FLbPassword = nullptr;
  QLineEdit *FEdPassword = nullptr;
  QLabel *FLbRepeat = nullptr;
  QLineEdit *FEdRepeat = nullptr;
  QCheckBox *FChkFlatten = nullptr;
  QLabel *FLbNote = nullptr;
  QLabel *FLbError = nullptr;

private:
  TTileList FTiles;
  bool FMayRemove = false;  // the document is protected: nothing checked removes it
};

// Asks how to protect a document, starting from choice; false when
// cancelled. The password is empty when protection by password was not
// chosen.
bool AskSecurity(QWidget *owner, TSecurityChoice &choice);
