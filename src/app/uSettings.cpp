#include "uSettings.h"

#include "uErrors.h"
#include "uIniFile.h"
#include "uLang.h"
#include "uLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

namespace {

const QString kGeneral = QStringLiteral("General");
const QString kRecent = QStringLiteral("Recent");
const QString kLotlSigners = QStringLiteral("LotlSigners");
const QString kPkcs11 = QStringLiteral("Pkcs11");

QStringList ReadPkcs11Modules(const TIniFile &ini) {
  QStringList modules;
  for (const QString &key : ini.SectionKeys(kPkcs11)) {
    const QString module = ini.ReadString(kPkcs11, key, QString()).trimmed();
    if (!module.isEmpty()) modules << module;
  }
  return modules;
}

// A custom address, or empty when it is blank or the default.
QString CustomAddress(const QString &value, const char *defaultValue) {
  const QString v = value.trimmed();
  return v == QLatin1String(defaultValue) ? QString() : v;
}

QString BaseConfigFolder() {
  const char *xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg && QDir::isAbsolutePath(QFile::decodeName(xdg))) return QFile::decodeName(xdg);
  const QString home = QDir::homePath();
  return home + QStringLiteral("/.config");
}

}  // namespace

TSettings::TSettings()
    : FFileName(ConfigFolder() + QStringLiteral("/settings.ini")), FBase(QString()), FLoadedFile(QString()) {
  WriteValues(FBase);
}

QString TSettings::ConfigFolder() {
  const QString folder = BaseConfigFolder() + QStringLiteral("/Korvane/PdfEditor");
  QDir().mkpath(folder);
  return folder;
}

void TSettings::Load() {
  if (!QFileInfo::exists(FFileName)) {
    SetLanguage(Language());
    return;
  }
  TIniFile ini(FFileName);
  ini.Load();
  FLastFolder = ini.ReadString(kGeneral, QStringLiteral("LastFolder"), FLastFolder);
  SetLanguageSetting(ini.ReadString(kGeneral, QStringLiteral("Language"), QStringLiteral("auto")));
  FCheckForUpdates = ini.ReadBool(kGeneral, QStringLiteral("CheckForUpdates"), FCheckForUpdates);
  FPlaySoundWhenDone = ini.ReadBool(kGeneral, QStringLiteral("PlaySoundWhenDone"), FPlaySoundWhenDone);
  FViewerMaximized = ini.ReadBool(kGeneral, QStringLiteral("ViewerMaximized"), FViewerMaximized);
  FViewerWidth = ini.ReadInteger(kGeneral, QStringLiteral("ViewerWidth"), FViewerWidth);
  FViewerHeight = ini.ReadInteger(kGeneral, QStringLiteral("ViewerHeight"), FViewerHeight);
  FZoomPercent = ini.ReadInteger(kGeneral, QStringLiteral("ZoomPercent"), FZoomPercent);
  FEscClosesViewer = ini.ReadBool(kGeneral, QStringLiteral("EscClosesViewer"), FEscClosesViewer);
  FVectorPrint = ini.ReadBool(kGeneral, QStringLiteral("VectorPrint"), FVectorPrint);
  FPrintChoices = ini.ReadString(kGeneral, QStringLiteral("PrintChoices"), FPrintChoices);
  FTrustListDays = ini.ReadInteger(kGeneral, QStringLiteral("TrustListDays"), FTrustListDays);
  if (FTrustListDays != 7 && FTrustListDays != 14 && FTrustListDays != 30) FTrustListDays = 14;
  FTimestampUrl = ini.ReadString(kGeneral, QStringLiteral("TimestampUrl"), FTimestampUrl).trimmed();
  if (FTimestampUrl.isEmpty()) FTimestampUrl = QString::fromLatin1(kDefaultTimestampUrl);
  FPanelWidth = ini.ReadInteger(kGeneral, QStringLiteral("PanelWidth"), FPanelWidth);
  FModesWide = ini.ReadBool(kGeneral, QStringLiteral("ModesWide"), FModesWide);
  SetBatchParallelFiles(ini.ReadInteger(kGeneral, QStringLiteral("BatchParallelFiles"), FBatchParallelFiles));
  SetLotlUrl(ini.ReadString(kGeneral, QStringLiteral("LotlUrl"), FLotlUrl));
  SetCzechTslUrl(ini.ReadString(kGeneral, QStringLiteral("CzechTslUrl"), FCzechTslUrl));
  SetUpdateUrl(ini.ReadString(kGeneral, QStringLiteral("UpdateUrl"), FUpdateUrl));
  FLotlSigners.clear();
  for (const QString &key : ini.SectionKeys(kLotlSigners)) {
    const QString cert = ini.ReadString(kLotlSigners, key, QString()).trimmed();
    if (!cert.isEmpty()) FLotlSigners << cert;
  }
  FPkcs11Modules = ReadPkcs11Modules(ini);

  FRecent.clear();
  for (int i = 1; i <= kMaxRecentFiles; ++i) {
    const QString name = ini.ReadString(kRecent, QStringLiteral("File%1").arg(i), QString());
    if (!name.isEmpty() && QFileInfo::exists(name)) FRecent << name;
  }
  FRecentAdded.clear();
  FBase = TIniFile(QString());
  WriteValues(FBase);
  FLoadedFile = ini;
}

namespace {

QStringList SectionValues(const TIniFile &ini, const QString &section) {
  QStringList values;
  for (const QString &key : ini.SectionKeys(section)) values << key + u'=' + ini.ReadString(section, key, QString());
  return values;
}

void CopySection(const TIniFile &from, TIniFile &to, const QString &section) {
  to.EraseSection(section);
  for (const QString &key : from.SectionKeys(section)) to.WriteString(section, key, from.ReadString(section, key, QString()));
}

}  // namespace

void TSettings::WriteValues(TIniFile &ini) const {
  ini.WriteString(kGeneral, QStringLiteral("LastFolder"), FLastFolder);
  ini.WriteString(kGeneral, QStringLiteral("Language"), FLanguageSetting);
  ini.WriteBool(kGeneral, QStringLiteral("CheckForUpdates"), FCheckForUpdates);
  ini.WriteBool(kGeneral, QStringLiteral("PlaySoundWhenDone"), FPlaySoundWhenDone);
  ini.WriteBool(kGeneral, QStringLiteral("ViewerMaximized"), FViewerMaximized);
  ini.WriteInteger(kGeneral, QStringLiteral("ViewerWidth"), FViewerWidth);
  ini.WriteInteger(kGeneral, QStringLiteral("ViewerHeight"), FViewerHeight);
  ini.WriteInteger(kGeneral, QStringLiteral("ZoomPercent"), FZoomPercent);
  ini.WriteBool(kGeneral, QStringLiteral("EscClosesViewer"), FEscClosesViewer);
  ini.WriteBool(kGeneral, QStringLiteral("VectorPrint"), FVectorPrint);
  ini.WriteInteger(kGeneral, QStringLiteral("TrustListDays"), FTrustListDays);
  ini.WriteString(kGeneral, QStringLiteral("TimestampUrl"), FTimestampUrl);
  ini.WriteInteger(kGeneral, QStringLiteral("PanelWidth"), FPanelWidth);
  ini.WriteBool(kGeneral, QStringLiteral("ModesWide"), FModesWide);
  ini.WriteString(kGeneral, QStringLiteral("LotlUrl"), FLotlUrl);
  ini.WriteString(kGeneral, QStringLiteral("CzechTslUrl"), FCzechTslUrl);
  ini.WriteString(kGeneral, QStringLiteral("UpdateUrl"), FUpdateUrl);
  ini.WriteString(kGeneral, QStringLiteral("PrintChoices"), FPrintChoices);
  ini.WriteInteger(kGeneral, QStringLiteral("BatchParallelFiles"), FBatchParallelFiles);
  ini.EraseSection(kLotlSigners);
  for (int i = 0; i < FLotlSigners.size(); ++i)
    ini.WriteString(kLotlSigners, QStringLiteral("Cert%1").arg(i + 1), FLotlSigners[i]);
  ini.EraseSection(kPkcs11);
  for (int i = 0; i < FPkcs11Modules.size(); ++i)
    ini.WriteString(kPkcs11, QStringLiteral("Module%1").arg(i + 1), FPkcs11Modules[i]);
}

// Another instance may have saved since this one loaded: the file is read
// again, and a key goes into it when this instance changed it or nobody else
// did (then the value as read and cleaned here is written back). The recent
// files this instance opened go to the head of the list.
void TSettings::Save() const {
  TIniFile ini(FFileName);
  ini.Load();  // keeps sections other programs' versions may have added
  TIniFile mine{QString()};
  WriteValues(mine);
  const auto untouched = [&](const QString &section, const QString &key) {
    return ini.ReadString(section, key, QString()) == FLoadedFile.ReadString(section, key, QString()) &&
           ini.ValueExists(section, key) == FLoadedFile.ValueExists(section, key);
  };
  for (const QString &key : mine.SectionKeys(kGeneral)) {
    const QString value = mine.ReadString(kGeneral, key, QString());
    if (value != FBase.ReadString(kGeneral, key, QString()) || untouched(kGeneral, key))
      ini.WriteString(kGeneral, key, value);
  }
  for (const QString &section : {kLotlSigners, kPkcs11})
    if (SectionValues(mine, section) != SectionValues(FBase, section) ||
        SectionValues(ini, section) == SectionValues(FLoadedFile, section))
      CopySection(mine, ini, section);
  WriteRecent(ini);
  ini.UpdateFile();
  FBase = std::move(mine);
  FLoadedFile = ini;
  FRecentAdded.clear();
}

void TSettings::WriteRecent(TIniFile &ini) const {
  // The file's list as it is now (this instance's when the file has none),
  // without gaps and files that are gone.
  QStringList known;
  for (int i = 1; i <= kMaxRecentFiles; ++i)
    if (const QString name = ini.ReadString(kRecent, QStringLiteral("File%1").arg(i), QString());
        !name.isEmpty() && QFileInfo::exists(name))
      known << name;
  if (ini.SectionKeys(kRecent).isEmpty()) known = FRecent;
  QStringList recent = FRecentAdded;
  for (const QString &name : known)
    if (!recent.contains(name)) recent << name;
  while (recent.size() > kMaxRecentFiles) recent.removeLast();
  ini.EraseSection(kRecent);
  for (int i = 0; i < recent.size(); ++i) ini.WriteString(kRecent, QStringLiteral("File%1").arg(i + 1), recent[i]);
}

void TSettings::AddRecentFile(const QString &fileName) {
  if (fileName.isEmpty()) return;
  if (fileName.contains(QChar(0)))
    throw EArgumentError(QStringLiteral("Neplatná cesta k souboru: %1").arg(fileName));
  const QString full = QDir::cleanPath(QFileInfo(fileName).absoluteFilePath());
  for (qsizetype i = FRecent.size() - 1; i >= 0; --i)
    if (FRecent[i] == full) {
      FRecent.removeAt(i);
      break;
    }
  FRecent.prepend(full);
  while (FRecent.size() > kMaxRecentFiles) FRecent.removeLast();
  FRecentAdded.removeAll(full);
  FRecentAdded.prepend(full);
}

void TSettings::SetLanguageSetting(const QString &value) {
  FLanguageSetting = QStringLiteral("auto");
  for (const char *code : {"cs", "sk", "pl", "en"})
    if (value.compare(QLatin1String(code), Qt::CaseInsensitive) == 0) {
      FLanguageSetting = QLatin1String(code);
      break;
    }
  SetLanguage(Language());
}

TLanguage TSettings::Language() const {
  const QString v = FLanguageSetting.toLower();
  if (v == QLatin1String("cs")) return TLanguage::lgCS;
  if (v == QLatin1String("sk")) return TLanguage::lgSK;
  if (v == QLatin1String("pl")) return TLanguage::lgPL;
  if (v == QLatin1String("en")) return TLanguage::lgEN;
  return SystemLanguage();
}

QString TSettings::LotlUrl() const {
  return FLotlUrl.isEmpty() ? QString::fromLatin1(kDefaultLotlUrl) : FLotlUrl;
}

void TSettings::SetLotlUrl(const QString &v) { FLotlUrl = CustomAddress(v, kDefaultLotlUrl); }

QString TSettings::CzechTslUrl() const {
  return FCzechTslUrl.isEmpty() ? QString::fromLatin1(kDefaultCzechTslUrl) : FCzechTslUrl;
}

void TSettings::SetCzechTslUrl(const QString &v) { FCzechTslUrl = CustomAddress(v, kDefaultCzechTslUrl); }

QString TSettings::UpdateUrl() const {
  return FUpdateUrl.isEmpty() ? QString::fromLatin1(kDefaultUpdateUrl) : FUpdateUrl;
}

void TSettings::SetUpdateUrl(const QString &v) { FUpdateUrl = CustomAddress(v, kDefaultUpdateUrl); }

QStringList Pkcs11ModulesFromSettings() {
  // Only this section is read, so the interface language stays as it is.
  TIniFile ini(TSettings().FileName());
  ini.Load();
  return ReadPkcs11Modules(ini);
}

QString TimestampUrlFromSettings() {
  TSettings settings;
  settings.Load();
  return settings.TimestampUrl();
}

namespace {

// The base of the process temporary folder: the user's private runtime
// folder when the session has one, else the temporary path.
QString TempBase() {
  const char *runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) {
    const QString base = QFile::decodeName(runtime);
    if (QDir::isAbsolutePath(base) && QFileInfo(base).isDir()) return base;
  }
  return QDir::tempPath();
}

// A folder made by this process that only its user may enter: a real
// folder (not a link), owned by the user, with no rights for anybody else.
bool IsPrivateFolder(const QString &path) {
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) == S_IRWXU;
}

// The temporary folders' names: <prefix><pid>-XXXXXX, and those kept for
// recovery <recovery prefix><pid>-XXXXXX.
const QString kTempPrefix = QStringLiteral("KorvanePdfEditor-");
const QString kRecoveryPrefix = kTempPrefix + QStringLiteral("recovery-");

// Makes a fresh folder <base>/KorvanePdfEditor-<pid>-XXXXXX with mode 0700.
// mkdtemp never takes a name that exists, so a folder somebody else made
// beforehand is never used.
QString NewPrivateFolder() {
  const QString base = TempBase();
  QDir().mkpath(base);
  QByteArray name = QFile::encodeName(base + u'/' + kTempPrefix + QString::number(getpid()) +
                                      QStringLiteral("-XXXXXX"));
  if (!::mkdtemp(name.data())) return QString();
  ::chmod(name.constData(), S_IRWXU);  // whatever the umask left
  const QString path = QFile::decodeName(name);
  return IsPrivateFolder(path) ? path : QString();
}

// A dead process's folder with unsaved work is renamed, not removed: the
// next start offers the work back. The name keeps the folder's own unique
// part; a name taken by somebody else fails the rename (sticky /tmp).
bool KeepForRecovery(const QDir &base, const QString &entry) {
  if (!QFileInfo::exists(base.filePath(entry) + u'/' + QString::fromLatin1(kEditJournalName))) return false;
  const QString kept = base.filePath(kRecoveryPrefix + entry.mid(kTempPrefix.size()));
  const QByteArray from = QFile::encodeName(base.filePath(entry)), to = QFile::encodeName(kept);
  return ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0;
}

struct TAppTempState {
  std::mutex Lock;
  QString Path;
  // The folder goes with the process, whichever way it ends normally.
  ~TAppTempState() {
    if (!Path.isEmpty() && IsPrivateFolder(Path)) QDir(Path).removeRecursively();
  }
};

TAppTempState &AppTempState() {
  static TAppTempState state;
  return state;
}

}  // namespace

QString AppTempDir() {
  TAppTempState &state = AppTempState();
  std::lock_guard guard(state.Lock);
  // A folder that was removed (the organizer clears it) or is no longer
  // the one made here is replaced by a fresh one, never made again under
  // a name another user could have taken over.
  if (state.Path.isEmpty() || !IsPrivateFolder(state.Path)) {
    const QString fresh = NewPrivateFolder();
    if (fresh.isEmpty())
      throw EFileError(QStringLiteral("Nelze vytvořit dočasnou složku v %1.").arg(TempBase()));
    state.Path = fresh;
  }
  return state.Path;
}

void RemoveAppTempDir() {
  TAppTempState &state = AppTempState();
  std::lock_guard guard(state.Lock);
  if (!state.Path.isEmpty() && IsPrivateFolder(state.Path)) QDir(state.Path).removeRecursively();
  state.Path.clear();
}

void RemoveTempDirsOfProcess(qint64 pid) {
  if (pid <= 0) return;
  const QString prefix = kTempPrefix + QString::number(pid) + u'-';
  const QDir base(TempBase());
  for (const QString &name : base.entryList({prefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
    const QString path = base.filePath(name);
    if (IsPrivateFolder(path)) QDir(path).removeRecursively();
  }
}

int RemoveTempDirsOfEndedProcesses() {
  static const QRegularExpression name(QStringLiteral("^KorvanePdfEditor-(\\d+)-"));
  const QDir base(TempBase());
  int removed = 0;
  for (const QString &entry : base.entryList({kTempPrefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot)) {
    const QRegularExpressionMatch m = name.match(entry);
    const pid_t pid = m.hasMatch() ? static_cast<pid_t>(m.captured(1).toLongLong()) : 0;
    // Only this user's own folders of processes that are gone: kill with no
    // signal tells a process that lives (also one of another user) apart.
    if (pid <= 0 || pid == getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
    const QString path = base.filePath(entry);
    if (!IsPrivateFolder(path) || KeepForRecovery(base, entry)) continue;
    if (QDir(path).removeRecursively()) ++removed;
  }
  return removed;
}

void KeepAppTempDirForRecovery() {
  TAppTempState &state = AppTempState();
  std::lock_guard guard(state.Lock);
  if (state.Path.isEmpty() || !IsPrivateFolder(state.Path)) return;
  const QFileInfo folder(state.Path);
  if (KeepForRecovery(folder.dir(), folder.fileName())) state.Path.clear();
}

QStringList RecoveryFolders() {
  QDir base(TempBase());
  QStringList folders;
  const QFileInfoList entries = base.entryInfoList({kRecoveryPrefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Time);
  for (const QFileInfo &entry : entries)
    if (IsPrivateFolder(entry.filePath())) folders << entry.filePath();
  return folders;
}

TSettings StoredSettings() {
  const TLanguage shown = CurrentLanguage();
  TSettings settings;
  settings.Load();
  SetLanguage(shown);
  return settings;
}

void StoreSetting(const std::function<void(TSettings &)> &change, const QString &what) {
  TSettings settings = StoredSettings();
  change(settings);
  try {
    settings.Save();
  } catch (const EKorvaneError &e) {
    LogError(what, &e);
  }
}
