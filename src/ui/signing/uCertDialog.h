#pragma once

// The certificate details window and the password prompt of signing keys.

#include "uCert.h"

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
  // With pin it asks for the PIN of the smart card or token named keyName.
  TKeyPasswordDialog(const QString &keyName, bool again, QWidget *owner = nullptr, bool pin = false);
  // False when the user cancels.
  static bool Ask(const QString &keyName, bool again, TSecret &password, QWidget *owner = nullptr, bool pin = false);

private:
  void TakePassword(TSecret &password);

  QLineEdit *FEdit = nullptr;
};

// The least width at which a window's title bar shows its whole title.
int WidthForTitle(const QWidget *window);

// Makes signing ask for key passwords and the PINs of smart cards and tokens
// with TKeyPasswordDialog over the active window.
void InstallKeyPasswordPrompt();
