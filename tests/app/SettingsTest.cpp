/*
 * Tests TSettings: defaults, normalised and fallback values, the fixed key order on save, the
 * recent-file list, and that two instances saving the same file keep each other's changes. It also
 * checks the per-process temporary folder from AppTempDir: private rights, a new name after
 * removal, and clearing of folders left by ended processes. The last test uses the tempdir child
 * program to show that a folder planted under the expected name is never used.
 */
#include "TestSupport.h"
#include "uErrors.h"
#include "uIniFile.h"
#include "uLang.h"
#include "uSettings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using namespace korvane::test;

namespace {

// Each test starts from a settings file it writes itself.
class SettingsTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Without settings.ini every test starts from defaults; LANGUAGE=en_US makes "auto" resolve to
    // lgEN.
    QFile::remove(IniPath());
    setenv("LANGUAGE", "en_US", 1);
  }
  static QString IniPath() { return TSettings::ConfigFolder() + "/settings.ini"; }
  static void WriteIni(const QByteArray &text) { WriteAll(IniPath(), text); }
  // Each call gives a freshly loaded instance that reflects the file on disk at that moment.
  static TSettings Loaded() {
    TSettings s;
    s.Load();
    return s;
  }
  // The file gets real content, because loading drops recent entries whose file is missing.
  static QString MakeFile(const QString &name) {
    const QString path = ScratchDir() + "/" + name;
    WriteAll(path, "x");
    return path;
  }
};

TEST_F(SettingsTest, DefaultsWithoutFile) {
  const TSettings s = Loaded();
  EXPECT_EQ(s.FileName(), TSettings::ConfigFolder() + "/settings.ini");
  EXPECT_EQ(s.LanguageSetting(), "auto");
  EXPECT_TRUE(s.CheckForUpdates());
  EXPECT_TRUE(s.EscClosesViewer());
  EXPECT_TRUE(s.VectorPrint());
  EXPECT_EQ(s.TrustListDays(), 14);
  EXPECT_EQ(s.TimestampUrl(), "http://timestamp.sectigo.com");
  EXPECT_EQ(s.ViewerWidth(), 0);
  EXPECT_TRUE(s.RecentFiles().isEmpty());
  // Load only reads; a file appears only on Save.
  EXPECT_FALSE(QFileInfo::exists(IniPath())) << "Load must not create the file";
}

TEST_F(SettingsTest, ConfigFolderFollowsXdgConfigHome) {
  const QString folder = TSettings::ConfigFolder();
  EXPECT_EQ(folder, QString::fromLocal8Bit(getenv("XDG_CONFIG_HOME")) + "/Korvane/PdfEditor");
  // The folder exists after the call.
  EXPECT_TRUE(QFileInfo(folder).isDir());
}

TEST_F(SettingsTest, LanguageValuesAreNormalised) {
  struct TCase {
    const char *stored;
    const char *written;
    TLanguage language;
  };
  // Known codes are stored in lower case; an unknown "de" and an empty value become "auto", which
  // under en_US gives lgEN.
  const TCase cases[] = {
      {"SK", "sk", TLanguage::lgSK}, {"cs", "cs", TLanguage::lgCS}, {"Pl", "pl", TLanguage::lgPL},
      {"EN", "en", TLanguage::lgEN}, {"de", "auto", TLanguage::lgEN}, {"", "auto", TLanguage::lgEN},
  };
  for (const TCase &c : cases) {
    WriteIni(QByteArray("[General]\r\nLanguage=") + c.stored + "\r\n");
    TSettings s = Loaded();
    EXPECT_EQ(s.LanguageSetting(), c.written) << c.stored;
    EXPECT_EQ(s.Language(), c.language) << c.stored;
    EXPECT_EQ(CurrentLanguage(), c.language) << "Load applies the language: " << c.stored;
    s.Save();
    TIniFile ini(IniPath());
    ini.Load();
    EXPECT_EQ(ini.ReadString("General", "Language", "?"), c.written) << c.stored;
  }
}

TEST_F(SettingsTest, InvalidValuesFallBack) {
  // 10 days is not allowed and gives 14, a blank URL gives the default, "abc" gives width 0 and
  // "yes" reads as true, while zoom 150 is kept.
  WriteIni("[General]\r\nTrustListDays=10\r\nTimestampUrl=    \r\nViewerWidth=abc\r\n"
           "CheckForUpdates=yes\r\nZoomPercent=150\r\n");
  const TSettings s = Loaded();
  EXPECT_EQ(s.TrustListDays(), 14);
  EXPECT_EQ(s.TimestampUrl(), "http://timestamp.sectigo.com");
  EXPECT_EQ(s.ViewerWidth(), 0);
  EXPECT_TRUE(s.CheckForUpdates());
  EXPECT_EQ(s.ZoomPercent(), 150);
}

TEST_F(SettingsTest, TrustListDaysAcceptsOnlyThreeValues) {
  for (int days : {7, 14, 30, 0, 1, 31, -7}) {
    WriteIni("[General]\r\nTrustListDays=" + QByteArray::number(days) + "\r\n");
    // Only 7, 14 and 30 survive; any other number, including 0 and negatives, falls back to 14.
    const int expected = (days == 7 || days == 14 || days == 30) ? days : 14;
    EXPECT_EQ(Loaded().TrustListDays(), expected) << days;
  }
}

TEST_F(SettingsTest, SaveWritesKeysInFixedOrder) {
  TSettings s;
  s.SetTimestampUrl("http://127.0.0.1:9/tsa");
  s.AddRecentFile(MakeFile("one.pdf"));
  s.Save();
  TIniFile ini(IniPath());
  ini.Load();
  // Save writes these 19 General keys in this order every time.
  const QStringList expected = {"LastFolder",      "Language",    "CheckForUpdates", "PlaySoundWhenDone",
                                "ViewerMaximized", "ViewerWidth", "ViewerHeight",    "ZoomPercent",
                                "EscClosesViewer", "VectorPrint", "TrustListDays",   "TimestampUrl",
                                "PanelWidth",      "ModesWide",   "LotlUrl",         "CzechTslUrl",
                                "UpdateUrl",       "PrintChoices", "BatchParallelFiles"};
  EXPECT_EQ(ini.SectionKeys("General"), expected);
  EXPECT_EQ(ini.SectionKeys("Recent"), QStringList{"File1"});
  const QByteArray text = ReadAll(IniPath());
  // Booleans are written as 1 and 0, with CR LF line ends.
  EXPECT_TRUE(text.contains("CheckForUpdates=1\r\n"));
  EXPECT_TRUE(text.contains("ViewerMaximized=0\r\n"));
  EXPECT_EQ(Loaded().TimestampUrl(), "http://127.0.0.1:9/tsa");
}

TEST_F(SettingsTest, RecentListSkipsGapsAndMissingFiles) {
  const QString a = MakeFile("a.pdf"), b = MakeFile("b.pdf");
  // File2, File3 and File5 leave gaps, and gone.pdf does not exist; the list keeps a then b.
  WriteIni(("[Recent]\r\nFile2=" + a + "\r\nFile3=" + ScratchDir() + "/gone.pdf\r\nFile5=" + b + "\r\n").toUtf8());
  TSettings s = Loaded();
  EXPECT_EQ(s.RecentFiles(), (QStringList{a, b}));
  s.Save();
  TIniFile ini(IniPath());
  ini.Load();
  // On save the entries are renumbered from File1 with no gaps.
  EXPECT_EQ(ini.SectionKeys("Recent"), (QStringList{"File1", "File2"}));
  EXPECT_EQ(ini.ReadString("Recent", "File2", ""), b);
}

TEST_F(SettingsTest, AddRecentFileMovesToTopAndKeepsTen) {
  TSettings s;
  QStringList files;
  // Eleven files are added oldest first: files[10] ends on top and files[0] falls out at the cap
  // of ten.
  for (int i = 0; i < 11; ++i) files << MakeFile(QString("f%1.pdf").arg(i));
  for (const QString &f : files) s.AddRecentFile(f);
  ASSERT_EQ(s.RecentFiles().size(), 10);
  EXPECT_EQ(s.RecentFiles().first(), files[10]);
  EXPECT_FALSE(s.RecentFiles().contains(files[0])) << "the oldest is dropped";
  // Re-adding an entry moves it to the top without making a copy.
  s.AddRecentFile(files[5]);
  EXPECT_EQ(s.RecentFiles().first(), files[5]);
  EXPECT_EQ(s.RecentFiles().count(files[5]), 1);
  EXPECT_EQ(s.RecentFiles().size(), 10);
  // An empty path is ignored.
  s.AddRecentFile("");
  EXPECT_EQ(s.RecentFiles().first(), files[5]);
}

TEST_F(SettingsTest, AddRecentFileMakesFullPathAndIsCaseSensitive) {
  TSettings s;
  const QString dir = QFileInfo(NewTempDir("recent")).canonicalFilePath();
  // dir is canonical, free of links, so after chdir a relative path resolves to exactly dir plus
  // the name.
  ASSERT_EQ(chdir(QFile::encodeName(dir).constData()), 0);
  // "sub/../Doc.pdf" becomes dir + "/Doc.pdf", although neither sub nor Doc.pdf exists, so adding
  // does not check that the file exists.
  s.AddRecentFile("sub/../Doc.pdf");
  EXPECT_EQ(s.RecentFiles().first(), dir + "/Doc.pdf");
  // On this file system Doc.pdf and doc.pdf are two files.
  s.AddRecentFile(dir + "/doc.pdf");
  EXPECT_EQ(s.RecentFiles().size(), 2);
  // An exact match moves Doc.pdf back to the top, and the count stays 2.
  s.AddRecentFile(dir + "/Doc.pdf");
  EXPECT_EQ(s.RecentFiles().size(), 2);
  EXPECT_EQ(s.RecentFiles().first(), dir + "/Doc.pdf");
}

TEST_F(SettingsTest, MalformedFileGivesDefaults) {
  // The length is passed because the bytes contain a zero byte that would otherwise end the
  // literal there.
  WriteAll(IniPath(), QByteArray("\xff\xfe\x00garbage[[[\n=novalue\n[General\nLanguage\n", 40));
  const TSettings s = Loaded();
  EXPECT_EQ(s.LanguageSetting(), "auto");
  EXPECT_EQ(s.TrustListDays(), 14);
}

TEST_F(SettingsTest, ReadOnlyFolderRaisesOnSaveAndKeepsOldFile) {
  // Root ignores folder rights, so Save would not fail.
  if (geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  TSettings s;
  s.Save();
  const QByteArray before = ReadAll(IniPath());
  const QString folder = TSettings::ConfigFolder();
  // Without write rights nothing can be created or replaced in the folder; Save must raise and
  // leave the old file byte for byte.
  QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
  s.SetZoomPercent(300);
  EXPECT_THROW(s.Save(), EFileError);
  // Rights are restored so that later tests and cleanup can write there.
  QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  EXPECT_EQ(ReadAll(IniPath()), before);
}

TEST_F(SettingsTest, SaveFailureOnUnwritableTargetRaises) {
  // A folder standing where the file should be cannot be replaced.
  QFile::remove(IniPath());
  // A folder at the file's path makes Save fail; Load must still cope with it.
  QDir().mkpath(IniPath());
  TSettings s;
  EXPECT_THROW(s.Save(), EFileError);
  EXPECT_NO_THROW(s.Load());
  QDir(IniPath()).removeRecursively();
}

// The trusted-list addresses are written only when they differ from the
// published ones, so that a later program with new defaults reaches them; the
// LOTL signers likewise only when the user has set them.
TEST_F(SettingsTest, TrustedListSourcesKeepOnlyWhatTheUserSet) {
  TSettings s = Loaded();
  // The defaults apply when nothing is stored, and the signer list starts empty.
  EXPECT_EQ(s.LotlUrl(), "https://ec.europa.eu/tools/lotl/eu-lotl.xml");
  EXPECT_EQ(s.CzechTslUrl(), "https://tsl.gov.cz/publ/TSL_CZ.xtsl");
  EXPECT_TRUE(s.LotlSigners().isEmpty());
  s.Save();
  TIniFile ini(IniPath());
  ini.Load();
  // A default address is not written; the key reads back empty.
  EXPECT_EQ(ini.ReadString("General", "LotlUrl", "x"), "");
  EXPECT_TRUE(ini.SectionKeys("LotlSigners").isEmpty());

  // Values are trimmed when set; the trimmed Czech address equals its default, so it is not
  // written.
  s.SetLotlUrl("  http://127.0.0.1:9/lotl.xml ");
  s.SetCzechTslUrl(" https://tsl.gov.cz/publ/TSL_CZ.xtsl");
  s.SetLotlSigners({"QUFB", "QkJC"});
  s.Save();
  s = Loaded();
  EXPECT_EQ(s.LotlUrl(), "http://127.0.0.1:9/lotl.xml");
  EXPECT_EQ(s.CzechTslUrl(), "https://tsl.gov.cz/publ/TSL_CZ.xtsl");
  EXPECT_EQ(s.LotlSigners(), (QStringList{"QUFB", "QkJC"}));
  ini.Load();
  EXPECT_EQ(ini.ReadString("General", "CzechTslUrl", "x"), "");
  // Signers are stored one per key, Cert1 and Cert2, in their own section.
  EXPECT_EQ(ini.SectionKeys("LotlSigners"), (QStringList{"Cert1", "Cert2"}));

  s.SetUpdateUrl(" https://127.0.0.1:9/v.json ");
  s.Save();
  EXPECT_EQ(Loaded().UpdateUrl(), "https://127.0.0.1:9/v.json");
  s.SetUpdateUrl(" ");
  // A blank update address falls back to the default at once, before any save.
  EXPECT_EQ(s.UpdateUrl(), "https://www.korvane.cz/download/PdfEditor.json");

  // A blank address and an empty list bring back the defaults after saving and reloading.
  s.SetLotlUrl("   ");
  s.SetLotlSigners({});
  s.Save();
  s = Loaded();
  EXPECT_EQ(s.LotlUrl(), "https://ec.europa.eu/tools/lotl/eu-lotl.xml");
  EXPECT_TRUE(s.LotlSigners().isEmpty());
}

// Two instances loaded from the same file: each save keeps what the other
// saved in between (language, time-stamp server, modules, recent files).
TEST_F(SettingsTest, TwoInstancesKeepEachOthersChanges) {
  const QString a = MakeFile("a.pdf"), b = MakeFile("b.pdf"), c = MakeFile("c.pdf");
  TSettings first = Loaded();
  first.AddRecentFile(a);
  first.Save();
  // Both instances load the file after the first save, so each holds a.
  TSettings viewer = Loaded(), settingsWindow = Loaded();
  settingsWindow.SetLanguageSetting("sk");
  settingsWindow.SetTimestampUrl("https://tsa.example/");
  settingsWindow.SetPkcs11Modules({"/usr/lib/opensc-pkcs11.so"});
  settingsWindow.AddRecentFile(b);
  settingsWindow.Save();
  // The instance that only opened a file saves last.
  viewer.AddRecentFile(c);
  viewer.SetZoomPercent(150);
  viewer.Save();

  TSettings merged = Loaded();
  EXPECT_EQ(merged.LanguageSetting(), "sk");
  EXPECT_EQ(merged.TimestampUrl(), "https://tsa.example/");
  EXPECT_EQ(merged.Pkcs11Modules(), QStringList{"/usr/lib/opensc-pkcs11.so"});
  EXPECT_EQ(merged.ZoomPercent(), 150);
  EXPECT_EQ(merged.RecentFiles(), (QStringList{c, b, a}));
  // Loading applied "sk" to the whole program, so English is set back.
  SetLanguage(TLanguage::lgEN);

  // A change back to the value loaded is a change too, and a second save of
  // the same instance writes only what changed since its first.
  settingsWindow.SetLanguageSetting("auto");
  settingsWindow.Save();
  viewer.Save();
  EXPECT_EQ(Loaded().LanguageSetting(), "auto");
  EXPECT_EQ(Loaded().RecentFiles(), (QStringList{c, b, a}));
  SetLanguage(TLanguage::lgEN);
}

TEST_F(SettingsTest, TimestampUrlFromSettingsReadsFile) {
  // The stored value is trimmed when read.
  WriteIni("[General]\r\nTimestampUrl=  http://tsa.example.test/  \r\n");
  EXPECT_EQ(TimestampUrlFromSettings(), "http://tsa.example.test/");
}

// Rights and owner of a path as lstat reports them (a link is not followed).
struct TPathStat {
  // All members default to false and zero, which is also what StatOf returns when lstat fails.
  bool Exists = false, Dir = false;
  unsigned Mode = 0;
  uid_t Owner = 0;
};
TPathStat StatOf(const QString &path) {
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return {};
  // Masking with 07777 keeps only the permission and special bits, so a private folder compares
  // equal to 0700.
  return {true, S_ISDIR(st.st_mode), static_cast<unsigned>(st.st_mode & 07777), st.st_uid};
}

TEST(AppTempDirTest, APrivateFolderOfThisProcessKeptForTheRun) {
  const QString dir = AppTempDir();
  // The name is the prefix, this process's id and a dash, followed by a varying part.
  EXPECT_TRUE(QFileInfo(dir).fileName().startsWith(QString("KorvanePdfEditor-%1-").arg(getpid())));
  EXPECT_EQ(QFileInfo(dir).absolutePath(), QFile::decodeName(getenv("XDG_RUNTIME_DIR")));
  const TPathStat st = StatOf(dir);
  EXPECT_TRUE(st.Dir);
  EXPECT_EQ(st.Mode, 0700u);
  EXPECT_EQ(st.Owner, geteuid());
  // Within one run, repeated calls give the same folder.
  EXPECT_EQ(AppTempDir(), dir);
  // Once removed (the organizer clears it), a new one is made, never the
  // old name again.
  RemoveAppTempDir();
  EXPECT_FALSE(QFileInfo::exists(dir));
  const QString next = AppTempDir();
  // After removal a new folder is made under a new name, and it is private again.
  EXPECT_NE(next, dir);
  EXPECT_EQ(StatOf(next).Mode, 0700u);
}

// A crashed run leaves its private folder behind; the next start removes it,
// and nothing of a process that lives or of another owner's making.
TEST(AppTempDirTest, FoldersOfEndedProcessesAreRemoved) {
  const QString base = QFileInfo(AppTempDir()).absolutePath();
  // Running "true" to its end gives the id of a process that has ended.
  QProcess ended;
  ended.start("true", QStringList{});
  ASSERT_TRUE(ended.waitForStarted());
  const qint64 gone = ended.processId();
  ASSERT_TRUE(ended.waitForFinished());
  // Each folder gets a nested file, so removal must be recursive; its rights are set last.
  const auto make = [&](qint64 pid, const char *tail, QFileDevice::Permissions rights) {
    const QString path = base + QString("/KorvanePdfEditor-%1-%2").arg(pid).arg(tail);
    EXPECT_TRUE(QDir().mkpath(path + "/inner"));
    WriteAll(path + "/inner/copy.pdf", "decrypted");
    QFile::setPermissions(path, rights);
    return path;
  };
  const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
  // Only crashed qualifies: living belongs to the parent process, notPrivate is readable by
  // others, and mine belongs to this process, so the count is 1.
  const QString crashed = make(gone, "aaaaaa", owner);
  const QString living = make(getppid(), "bbbbbb", owner);
  const QString notPrivate = make(gone, "cccccc", owner | QFileDevice::ReadOther | QFileDevice::ExeOther);
  const QString mine = AppTempDir();

  EXPECT_EQ(RemoveTempDirsOfEndedProcesses(), 1);
  EXPECT_FALSE(QFileInfo::exists(crashed));
  EXPECT_TRUE(QFileInfo::exists(living));
  EXPECT_TRUE(QFileInfo::exists(notPrivate));
  EXPECT_TRUE(QFileInfo::exists(mine));
  QDir(living).removeRecursively();
  QDir(notPrivate).removeRecursively();
}

// Another local user can see the process id and make the folder of the old
// name before the program does, to read the decrypted copies or swap a file
// about to be signed. Such a folder is never used; the program's own one
// is fresh, private, in the runtime folder when the session has one, and
// gone when the program ends.
TEST(AppTempDirTest, AFolderMadeBeforehandIsNeverUsed) {
  // Once with XDG_RUNTIME_DIR as the base and TMPDIR pointing elsewhere, once without it and with
  // TMPDIR as the base.
  for (const bool runtime : {true, false}) {
    SCOPED_TRACE(runtime ? "XDG_RUNTIME_DIR set" : "temporary path");
    const QString base = NewTempDir(runtime ? "run" : "tmp");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("XDG_RUNTIME_DIR");
    if (runtime) {
      env.insert("XDG_RUNTIME_DIR", base);
      env.insert("TMPDIR", NewTempDir("elsewhere"));
    } else {
      env.insert("TMPDIR", base);
    }
    child.setProcessEnvironment(env);
    child.start(BuildDir() + "/korvane_tempdir_child", {});
    ASSERT_TRUE(child.waitForStarted(10000));
    // The planted folder takes the bare prefix-and-pid name; it is made after the child starts but
    // before the child asks for its folder.
    const QString planted = base + QString("/KorvanePdfEditor-%1").arg(child.processId());
    ASSERT_TRUE(QDir().mkpath(planted));
    QFile::setPermissions(planted, QFileDevice::Permissions(0x7777));
    WriteAll(planted + "/podvrzeno.pdf", "x");

    // "go" makes the child create its folder and print the path.
    child.write("go\n");
    ASSERT_TRUE(child.waitForReadyRead(10000));
    const QString dir = QString::fromLocal8Bit(child.readLine()).trimmed();
    EXPECT_NE(dir, planted);
    EXPECT_EQ(QFileInfo(dir).absolutePath(), base);
    // The real name extends the planted one with a dash and a varying part.
    EXPECT_TRUE(QFileInfo(dir).fileName().startsWith(QFileInfo(planted).fileName() + "-")) << dir.toStdString();
    const TPathStat st = StatOf(dir);
    EXPECT_TRUE(st.Dir);
    EXPECT_EQ(st.Mode, 0700u);
    EXPECT_EQ(st.Owner, geteuid());
    // Empty: the planted file did not end up in the folder the child uses.
    EXPECT_TRUE(QDir(dir).isEmpty());

    // "end" lets the child exit, which removes its folder.
    child.write("end\n");
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(dir)) << "removed at exit";
    // The planted folder keeps just its one file.
    EXPECT_EQ(QDir(planted).entryList(QDir::Files), QStringList{"podvrzeno.pdf"}) << "the other folder is left alone";
  }
}

}  // namespace
