#pragma once

// The certificate details window and the password prompt of signing keys.

#include "uWinCert.h"

#include <QDialog>

class QLineEdit;
class QWidget;

// Subject, issuer, validity, serial number, key usage and fingerprints of
// one certificate, read-only and selectable.
class TCertDialog : public QDialog {
  Q_OBJECT
public:
  TCertDialog(const TCertHandle &cert, QWidget *owner = nullptr);
};

// Shows the certificate's details modally; does nothing without one.
void ShowCertificate(const TCertHandle &cert, QWidget *owner);

// Asks for the password of a signing key. The typed text is moved into the
// secret and wiped from the edit field.
class TKeyPasswordDialog : public QDialog {
  Q_OBJECT
public:
  TKeyPasswordDialog(const QString &keyName, bool again, QWidget *owner = nullptr);
  // False when the user cancels.
  static bool Ask(const QString &keyName, bool again, TSecret &password, QWidget *owner = nullptr);

private:
  void TakePassword(TSecret &password);

  QLineEdit *FEdit = nullptr;
};

// Makes signing ask for key passwords with TKeyPasswordDialog over the
// active window.
void InstallKeyPasswordPrompt();
