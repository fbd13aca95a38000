#pragma once

// The program's small fixed-layout windows, all on one base: settings (with
// the registration as the desktop's PDF viewer), about, and the text read
// from an image.

#include "uDateDisplay.h"
#include "uDesktopEntry.h"
#include "uTiles.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class TSettings;
struct TTrustRefreshResult;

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
  // Each builds its column and returns the height it takes in the body.
  int BuildLeftColumn();
  int BuildRightColumn();
  void FitWindowToBody(QWidget *body, int bodyHeight);
  void TsaChosen(int index);
  void RegisterClicked();
  void ShowDefaultViewer();
  void ShowTrustLists();
  void RefreshTrustLists();
  void TrustListsRefreshed(const TTrustRefreshResult &result);

  QCheckBox *FChkEsc = nullptr, *FChkUpdates = nullptr, *FChkVector = nullptr;
  QComboBox *FCbTrust = nullptr, *FCbTsa = nullptr, *FCbLanguage = nullptr;
  QLineEdit *FEdTsa = nullptr;
  QLineEdit *FEdPkcs11 = nullptr;  // module files, separated by semicolons
  QLabel *FLblDefault = nullptr;
  QLabel *FLblTrust = nullptr;  // the trusted lists' last refresh
  TTile *FTileRefresh = nullptr;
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

// The desktop's PDF viewer: uDesktopEntry.

// ---- document properties and attachments ------------------------------------

// The size of a file in bytes (read with sharing allowed); -1 when it cannot
// be read.
qint64 FileSizeOf(const QString &fileName);
// "%d B" below 1 kB, "%.0f kB" below 1 MB, else "%.1f MB" (1 kB = 1024 B).
QString FormatFileSize(qint64 bytes);

// One row of the document-properties window.
struct TPropertyRow {
  QString Label, Value;
};
// The rows of the document-properties window for a file and the page count
// of the list it shows. Opening errors of the engine pass to the caller.
QList<TPropertyRow> DocumentPropertyRows(const QString &fileName, int pageCount);
// The document-properties window; an unreadable file gives an error box.
void ShowDocumentProperties(QWidget *owner, const QString &fileName, int pageCount);

// An attachment's name as a file name of its own: the part after the last
// slash or backslash, without control characters and the characters the
// file systems refuse; "priloha" (message 458) when nothing but dots is left.
QString SafeAttachmentName(const QString &name);
// The bytes and safe name of an attachment of a file; empty data when the
// attachment cannot be read. Opening errors of the engine pass to the caller.
struct TAttachment {
  QString Name;
  QByteArray Data;
};
TAttachment ReadAttachment(const QString &fileName, int index);

// The outside parts of the attachment operations; empty ones use the real
// save dialog and the desktop's file opener (tests answer them).
struct TAttachmentHooks {
  std::function<QString(QWidget *owner, const QString &proposed)> AskTarget;
  std::function<bool(const QString &path)> OpenFile;
};
TAttachmentHooks &AttachmentHooks();
// Saves an attachment where the user chooses (error boxes on failure,
// a confirmation after success); returns the path written or empty.
QString SaveAttachment(QWidget *owner, const QString &fileName, int index);
// Asks, then writes the attachment into the program's folder in the user's
// temporary folder and lets the desktop open it; returns the path written
// or empty.
QString OpenAttachment(const QString &fileName, int index);
