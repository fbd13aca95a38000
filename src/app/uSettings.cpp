#include "uSettings.h"

#include "uErrors.h"
#include "uIniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdlib>
#include <mutex>

#include <unistd.h>

namespace {

const QString kGeneral = QStringLiteral("General");
const QString kRecent = QStringLiteral("Recent");
const QString kLotlSigners = QStringLiteral("LotlSigners");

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

TSettings::TSettings() : FFileName(ConfigFolder() + QStringLiteral("/settings.ini")) {}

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
  FTrustListDays = ini.ReadInteger(kGeneral, QStringLiteral("TrustListDays"), FTrustListDays);
  if (FTrustListDays != 7 && FTrustListDays != 14 && FTrustListDays != 30) FTrustListDays = 14;
  FTimestampUrl = ini.ReadString(kGeneral, QStringLiteral("TimestampUrl"), FTimestampUrl).trimmed();
  if (FTimestampUrl.isEmpty()) FTimestampUrl = QString::fromLatin1(kDefaultTimestampUrl);
  FPanelWidth = ini.ReadInteger(kGeneral, QStringLiteral("PanelWidth"), FPanelWidth);
  FModesWide = ini.ReadBool(kGeneral, QStringLiteral("ModesWide"), FModesWide);
  SetLotlUrl(ini.ReadString(kGeneral, QStringLiteral("LotlUrl"), FLotlUrl));
  SetCzechTslUrl(ini.ReadString(kGeneral, QStringLiteral("CzechTslUrl"), FCzechTslUrl));
  SetUpdateUrl(ini.ReadString(kGeneral, QStringLiteral("UpdateUrl"), FUpdateUrl));
  FLotlSigners.clear();
  for (const QString &key : ini.SectionKeys(kLotlSigners)) {
    const QString cert = ini.ReadString(kLotlSigners, key, QString()).trimmed();
    if (!cert.isEmpty()) FLotlSigners << cert;
  }

  FRecent.clear();
  for (int i = 1; i <= kMaxRecentFiles; ++i) {
    const QString name = ini.ReadString(kRecent, QStringLiteral("File%1").arg(i), QString());
    if (!name.isEmpty() && QFileInfo::exists(name)) FRecent << name;
  }
}

void TSettings::Save() const {
  TIniFile ini(FFileName);
  ini.Load();  // keeps sections other programs' versions may have added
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
  ini.EraseSection(kLotlSigners);
  for (int i = 0; i < FLotlSigners.size(); ++i)
    ini.WriteString(kLotlSigners, QStringLiteral("Cert%1").arg(i + 1), FLotlSigners[i]);
  ini.EraseSection(kRecent);
  for (int i = 0; i < FRecent.size(); ++i) ini.WriteString(kRecent, QStringLiteral("File%1").arg(i + 1), FRecent[i]);
  ini.UpdateFile();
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

QString TimestampUrlFromSettings() {
  TSettings settings;
  settings.Load();
  return settings.TimestampUrl();
}

QString AppTempDir() {
  static std::once_flag once;
  static QString path;
  std::call_once(once, [] {
    path = QDir::tempPath() + QStringLiteral("/KorvanePdfEditor-") + QString::number(getpid());
  });
  QDir().mkpath(path);
  return path;
}
