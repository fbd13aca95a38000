#pragma once

#include "uIniFile.h"
#include "uLang.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>

inline constexpr const char *kAppTitle = "Korvane PDF Editor";
inline constexpr const char *kAppVersion = "1.3.0";
inline constexpr const char *kDefaultTimestampUrl = "http://timestamp.sectigo.com";
inline constexpr int kMaxRecentFiles = 10;
// The published addresses of the EU list of trusted lists and of the Czech
// national list; the settings hold other addresses only when the user sets them.
inline constexpr const char *kDefaultLotlUrl = "https://ec.europa.eu/tools/lotl/eu-lotl.xml";
inline constexpr const char *kDefaultCzechTslUrl = "https://tsl.gov.cz/publ/TSL_CZ.xtsl";
// The maker's document naming the current version (asked at start).
inline constexpr const char *kDefaultUpdateUrl = "https://www.korvane.cz/download/PdfEditor.json";

// The user's persisted settings, <ConfigFolder>/settings.ini. Every holder
// creates, loads and saves its own instance; a save writes only what the
// instance changed since it loaded (or since its last save), so instances
// and programs that share the file keep each other's changes.
class TSettings {
public:
  TSettings();

  // Reads settings.ini (a missing file keeps the defaults) and applies the
  // language to the catalogue.
  void Load();
  // Merges this instance's changes into the file as it is now and writes it
  // whole; raises EFileError when the file cannot be written.
  void Save() const;

  // $XDG_CONFIG_HOME (else ~/.config) / Korvane/PdfEditor, created if missing.
  static QString ConfigFolder();

  // Puts a file at the head of the recent list (kept to 10). File names are
  // compared case-sensitively, as the file system does here. An empty name is
  // ignored; a name that cannot be made absolute raises EArgumentError.
  void AddRecentFile(const QString &fileName);

  const QString &FileName() const { return FFileName; }
  const QString &LastFolder() const { return FLastFolder; }
  void SetLastFolder(const QString &v) { FLastFolder = v; }
  const QString &LanguageSetting() const { return FLanguageSetting; }
  // Stores "cs", "sk", "pl", "en" (any case) in lower case, anything else as
  // "auto", and makes the resolved language current.
  void SetLanguageSetting(const QString &value);
  TLanguage Language() const;
  bool CheckForUpdates() const { return FCheckForUpdates; }
  void SetCheckForUpdates(bool v) { FCheckForUpdates = v; }
  bool PlaySoundWhenDone() const { return FPlaySoundWhenDone; }
  void SetPlaySoundWhenDone(bool v) { FPlaySoundWhenDone = v; }
  bool ViewerMaximized() const { return FViewerMaximized; }
  void SetViewerMaximized(bool v) { FViewerMaximized = v; }
  int ViewerWidth() const { return FViewerWidth; }
  void SetViewerWidth(int v) { FViewerWidth = v; }
  int ViewerHeight() const { return FViewerHeight; }
  void SetViewerHeight(int v) { FViewerHeight = v; }
  int ZoomPercent() const { return FZoomPercent; }
  void SetZoomPercent(int v) { FZoomPercent = v; }
  bool EscClosesViewer() const { return FEscClosesViewer; }
  void SetEscClosesViewer(bool v) { FEscClosesViewer = v; }
  bool VectorPrint() const { return FVectorPrint; }
  void SetVectorPrint(bool v) { FVectorPrint = v; }
  // The print dialog's last confirmed choices (without the pages), as the
  // printing module writes them; the silent print of the file manager uses
  // them too. Empty: the printing defaults.
  const QString &PrintChoices() const { return FPrintChoices; }
  void SetPrintChoices(const QString &v) { FPrintChoices = v; }
  int TrustListDays() const { return FTrustListDays; }
  void SetTrustListDays(int v) { FTrustListDays = v; }
  const QString &TimestampUrl() const { return FTimestampUrl; }
  void SetTimestampUrl(const QString &v) { FTimestampUrl = v; }
  int PanelWidth() const { return FPanelWidth; }
  void SetPanelWidth(int v) { FPanelWidth = v; }
  bool ModesWide() const { return FModesWide; }
  void SetModesWide(bool v) { FModesWide = v; }
  // How many files the batch window runs at once; 0 = one per core.
  int BatchParallelFiles() const { return FBatchParallelFiles; }
  void SetBatchParallelFiles(int v) { FBatchParallelFiles = std::max(0, v); }
  const QStringList &RecentFiles() const { return FRecent; }
  // The trusted-list addresses; an empty or blank value restores the default.
  QString LotlUrl() const;
  void SetLotlUrl(const QString &v);
  QString CzechTslUrl() const;
  void SetCzechTslUrl(const QString &v);
  // The update document's address; an empty or blank value restores the default.
  QString UpdateUrl() const;
  void SetUpdateUrl(const QString &v);
  // Base64 DER certificates allowed to sign the list of trusted lists, kept in
  // the section LotlSigners (keys Cert1, Cert2, ...). Empty: the program's own
  // set, which the section then does not repeat.
  const QStringList &LotlSigners() const { return FLotlSigners; }
  void SetLotlSigners(const QStringList &v) { FLotlSigners = v; }
  // PKCS#11 module files (smart cards, tokens) used beside the modules that
  // p11-kit has configured, kept in the section Pkcs11 (keys Module1, ...).
  const QStringList &Pkcs11Modules() const { return FPkcs11Modules; }
  void SetPkcs11Modules(const QStringList &v) { FPkcs11Modules = v; }

private:
  void WriteValues(TIniFile &ini) const;
  void WriteRecent(TIniFile &ini) const;
  QString FFileName;
  QString FLastFolder;
  QString FLanguageSetting = QStringLiteral("auto");
  bool FCheckForUpdates = true;
  bool FPlaySoundWhenDone = true;
  bool FViewerMaximized = false;
  int FViewerWidth = 0;
  int FViewerHeight = 0;
  int FZoomPercent = 0;
  bool FEscClosesViewer = true;
  bool FVectorPrint = true;
  QString FPrintChoices;
  int FTrustListDays = 14;
  QString FTimestampUrl = QString::fromLatin1(kDefaultTimestampUrl);
  int FPanelWidth = 0;
  bool FModesWide = false;
  int FBatchParallelFiles = 0;
  QStringList FRecent;
  mutable QStringList FRecentAdded;  // opened since the last load or save, newest first
  mutable TIniFile FBase;            // the values as loaded or last saved
  mutable TIniFile FLoadedFile;      // the file as it was read or last written
  QString FLotlUrl;      // empty: kDefaultLotlUrl
  QString FCzechTslUrl;  // empty: kDefaultCzechTslUrl
  QString FUpdateUrl;    // empty: kDefaultUpdateUrl
  QStringList FLotlSigners;
  QStringList FPkcs11Modules;
};

// The PKCS#11 module files of the settings, read without applying anything.
QStringList Pkcs11ModulesFromSettings();

// Loads the settings and returns the time-stamp server's address.
QString TimestampUrlFromSettings();

// The process temporary folder: a fresh folder KorvanePdfEditor-<pid>-XXXXXX
// that only the user may enter (mode 0700), under $XDG_RUNTIME_DIR when the
// session has one, else under the temporary path. Made on the first call
// and whenever the folder made before is gone or no longer the user's own
// (a folder that exists already is never taken); removed at exit. Raises
// EFileError when no folder can be made.
QString AppTempDir();
// Deletes the process temporary folder with its contents, if one was made.
void RemoveAppTempDir();
// Removes the private temporary folders that the process with that id made
// (one that was killed leaves its folder behind).
void RemoveTempDirsOfProcess(qint64 pid);
// Removes the private temporary folders of this user's processes that are
// gone (a crash leaves decrypted copies and files prepared for signing
// behind); returns how many. A folder holding unsaved work (a file named
// kEditJournalName) is kept aside as a recovery folder instead.
int RemoveTempDirsOfEndedProcesses();
// The file in a temporary folder that keeps the unsaved work of its process.
inline constexpr char kEditJournalName[] = "pending-edits.json";
// The recovery folders of this user, newest first.
QStringList RecoveryFolders();
// The program is about to end after a fault: its own temporary folder, when
// it holds unsaved work, is kept aside at once (a restarted program would
// otherwise find this process still running).
void KeepAppTempDirForRecovery();

// The settings as the file holds them, read without changing the
// interface's language (Load applies the file's).
TSettings StoredSettings();
// Writes one change into the settings file, the interface's language kept;
// a failed write is logged under what.
void StoreSetting(const std::function<void(TSettings &)> &change, const QString &what);
