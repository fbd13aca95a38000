#pragma once

// The program's small fixed-layout windows, all on one base: settings (with
// the registration as the desktop's PDF viewer), about, and the text read
// from an image.

#include "uDateDisplay.h"
#include "uShellEntries.h"
#include "uTiles.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class TSettings;

// A dialog with a 64-high header holding the title, a body panel and a
// 60-high footer with the close tile (which rejects).
class TSmallForm : public QDialog {
public:
  explicit TSmallForm(QWidget *owner);

protected:
  void Build(const QString &title, int clientHeight, const QString &closeCaption, int clientWidth);
  // A tile in the footer band.
  TTile *AddFooterTile(const QRect &bounds, const QString &caption, bool accent, std::function<void()> click);

  TTileList FTiles;
  QWidget *FContent = nullptr;
  QWidget *FBottom = nullptr;
};

// One entry of the time-stamp service list: caption message and address.
struct TTsaService {
  int CaptionId;
  const char *Url;
};
// The eight services in their order; the last is the custom address (empty).
const std::vector<TTsaService> &TsaServices();

class TSettingsForm : public TSmallForm {
public:
  TSettingsForm(QWidget *owner, TSettings &settings);
  // Copies the controls into the settings, saves them and closes with OK.
  void SaveAndClose();

private:
  void BuildLeftColumn();
  void BuildRightColumn();
  void TsaChosen(int index);
  void RegisterClicked();
  void ShowDefaultViewer();

  QCheckBox *FChkEsc = nullptr, *FChkUpdates = nullptr, *FChkVector = nullptr;
  QComboBox *FCbTrust = nullptr, *FCbTsa = nullptr, *FCbLanguage = nullptr;
  QLineEdit *FEdTsa = nullptr;
  QLineEdit *FEdPkcs11 = nullptr;  // module files, separated by semicolons
  QLabel *FLblDefault = nullptr;
  TSettings &FSettings;
};

class TOcrForm : public TSmallForm {
public:
  TOcrForm(QWidget *owner, const QString &text);
  QPlainTextEdit *Memo() const { return FMemo; }

private:
  QPlainTextEdit *FMemo = nullptr;
};

// The settings window; true when the user saved. The caller re-applies the
// language and the settings afterwards.
bool ShowSettings(QWidget *owner, TSettings &settings);
void ShowAbout(QWidget *owner);
void ShowOcrResult(QWidget *owner, const QString &text);

// ---- the desktop's PDF viewer ----------------------------------------------

inline constexpr const char *kDesktopFileName = kEditorDesktopFileName;
// The MIME types the program opens.
const QStringList &OpenedMimeTypes();
// The desktop entry for a program path (Exec quoted as the desktop entry
// format wants), with the actions "Print PDF" and "Send to PDF" of the
// file managers' launcher beside the program.
QByteArray DesktopEntry(const QString &programPath);
// Installs the desktop entry into $XDG_DATA_HOME/applications, the icon into
// the user's hicolor theme and the file managers' entries of the launcher
// (RegisterShellEntries), then makes the entry the default for PDF files
// (xdg-mime). Raises EFileError when a file cannot be written or xdg-mime fails.
// An empty program path stands for the running program.
void RegisterAsPdfViewer(const QString &programPath = {});
// The desktop entry xdg-mime names for PDF files now; empty when none.
QString DefaultPdfViewer();
