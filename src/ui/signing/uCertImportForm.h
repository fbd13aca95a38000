#pragma once

// The import of a certificate with its key from a .p12 or .pfx file into
// the program's certificate store: the file and its password in one window.

#include "uTiles.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
struct TCertImport;

class TCertImportForm : public QDialog {
  Q_OBJECT
public:
  // The file dialog, replaceable (tests answer it without a modal loop).
  using TAskFile = std::function<QString()>;

  explicit TCertImportForm(QWidget *owner);
  ~TCertImportForm() override;
  // "Pokračovat": imports the file; a problem is shown in the window, which
  // stays open. The typed password is wiped once the file is imported.
  bool TryAccept();
  void Browse();
  const TCertImport &Result() const;

  TAskFile AskFile;
  QLineEdit *FEdFile = nullptr;
  QLineEdit *FEdPassword = nullptr;
  QLabel *FLbError = nullptr;

private:
  void ShowError(const QString &text, QLineEdit *focus);

  TTileList FTiles;
  std::unique_ptr<TCertImport> FResult;
};

// Shows the import window; true when the store holds the chosen certificate
// afterwards (result tells which file).
bool AskCertificateImport(QWidget *owner, TCertImport &result);
