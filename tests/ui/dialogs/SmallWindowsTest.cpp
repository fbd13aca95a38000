// The settings window over TSettings, the text-recognition result window and
// the registration as the desktop's PDF viewer.

#include "DialogsTestApp.h"
#include "TestSupport.h"
#include "uAboutForm.h"
#include "uErrors.h"
#include "uLang.h"
#include "uFormat.h"
#include "uSettings.h"
#include "uTrustList.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollArea>
#include <QTest>

using namespace korvane::test;

namespace {

void WriteSettingsIni(const QByteArray &text) {
  QFile file(TSettings().FileName());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text);
}

// The tile whose caption is that text.
QWidget *TilePanel(QWidget *form, const QString &caption) {
  for (QLabel *label : form->findChildren<QLabel *>())
    if (label->text() == caption) return label->parentWidget();
  return nullptr;
}

class SettingsFormTest : public ::testing::Test {
protected:
  void SetUp() override {
    TestApp();
    QFile::remove(TSettings().FileName());
  }
  void TearDown() override {
    QFile::remove(TSettings().FileName());
    SetLanguage(TLanguage::lgEN);
  }
};

TEST_F(SettingsFormTest, ShowsTheStoredValues) {
  WriteSettingsIni("[General]\r\nTrustListDays=10\r\nEscClosesViewer=0\r\nVectorPrint=1\r\nCheckForUpdates=0\r\n"
                   "Language=SK\r\nTimestampUrl=https://jan:tajne@TSA.postsignum.cz/TSS/TSS_user/\r\n");
  TSettings settings;
  settings.Load();
  TSettingsForm form(nullptr, settings);
  EXPECT_EQ(form.findChild<QComboBox *>("cbTrust")->currentData().toInt(), 14);
  EXPECT_EQ(form.findChild<QComboBox *>("cbTsa")->currentIndex(), 4);  // PostSignum qualified
  EXPECT_EQ(form.findChild<QLineEdit *>("edTsa")->text(), "https://jan:tajne@TSA.postsignum.cz/TSS/TSS_user/");
  EXPECT_EQ(form.findChild<QComboBox *>("cbLanguage")->currentIndex(), 2);
  EXPECT_FALSE(form.findChild<QCheckBox *>("chkEsc")->isChecked());
  EXPECT_FALSE(form.findChild<QCheckBox *>("chkUpdates")->isChecked());
  EXPECT_TRUE(form.findChild<QCheckBox *>("chkVector")->isChecked());

  form.SaveAndClose();  // unchanged: the odd day count is stored as 14
  EXPECT_EQ(form.result(), QDialog::Accepted);
  TSettings reread;
  reread.Load();
  EXPECT_EQ(reread.TrustListDays(), 14);
  EXPECT_EQ(reread.TimestampUrl(), "https://jan:tajne@TSA.postsignum.cz/TSS/TSS_user/");
  EXPECT_EQ(reread.LanguageSetting(), "sk");
}

TEST_F(SettingsFormTest, WritesItsValuesThroughTheSettings) {
  TSettings settings;
  settings.Load();
  TSettingsForm form(nullptr, settings);
  form.findChild<QCheckBox *>("chkEsc")->setChecked(false);
  form.findChild<QCheckBox *>("chkUpdates")->setChecked(false);
  form.findChild<QCheckBox *>("chkVector")->setChecked(false);
  form.findChild<QComboBox *>("cbTrust")->setCurrentIndex(2);
  form.findChild<QComboBox *>("cbLanguage")->setCurrentIndex(3);
  form.findChild<QLineEdit *>("edTsa")->setText("   ");  // emptied: the first service
  form.findChild<QLineEdit *>("edPkcs11")->setText(" /opt/karta/libkarta.so ;; /usr/lib/token p11.so ");
  QTest::mouseClick(TilePanel(&form, MsgText(msg::kSave)), Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(CurrentLanguage(), TLanguage::lgPL);  // applied at once

  TSettings reread;
  reread.Load();
  EXPECT_FALSE(reread.EscClosesViewer());
  EXPECT_FALSE(reread.CheckForUpdates());
  EXPECT_FALSE(reread.VectorPrint());
  EXPECT_EQ(reread.TrustListDays(), 30);
  EXPECT_EQ(reread.LanguageSetting(), "pl");
  EXPECT_EQ(reread.TimestampUrl(), QLatin1String(kDefaultTimestampUrl));
  const QStringList modules{"/opt/karta/libkarta.so", "/usr/lib/token p11.so"};
  EXPECT_EQ(reread.Pkcs11Modules(), modules);
  EXPECT_EQ(Pkcs11ModulesFromSettings(), modules);

  TSettingsForm again(nullptr, reread);
  EXPECT_EQ(again.findChild<QLineEdit *>("edPkcs11")->text(), "/opt/karta/libkarta.so; /usr/lib/token p11.so");
  EXPECT_EQ(again.findChild<QComboBox *>("cbTrust")->currentData().toInt(), 30);
  EXPECT_EQ(again.findChild<QComboBox *>("cbTsa")->currentIndex(), 0);
  EXPECT_EQ(again.findChild<QComboBox *>("cbLanguage")->currentIndex(), 3);
}

// The trusted lists' state under their heading, and a refresh on request
// that reports why the lists in use stayed (the list of lists is unreachable).
TEST_F(SettingsFormTest, ShowsTheTrustedListsAndRefreshesThemOnRequest) {
  SetLanguage(TLanguage::lgEN);
  QFile::remove(TTrustList::CachePath());
  TTrustList::Shutdown();
  WriteSettingsIni("[General]\r\nLotlUrl=http://127.0.0.1:1/lotl.xml\r\n");
  TSettings settings;
  settings.Load();
  {
    TSettingsForm form(nullptr, settings);
    EXPECT_EQ(form.findChild<QLabel *>("lblTrustLists")->text(), MsgText(trustmsg::kNeverRefreshed));
  }
  WriteAll(TTrustList::CachePath(), "# EU\n" + QByteArray("CA 1").toBase64() + '\n' + QByteArray("CA 2").toBase64() +
                                        "\n# TSA\n" + QByteArray("TSA").toBase64() + '\n');
  TTrustList::Shutdown();  // the next use reads the cache again
  TSettingsForm form(nullptr, settings);
  QLabel *state = form.findChild<QLabel *>("lblTrustLists");
  EXPECT_TRUE(state->text().contains(QStringLiteral(": 2 qualified certification authorities and 1 time-stamp")))
      << state->text().toStdString();
  QTest::mouseClick(TilePanel(&form, MsgText(trustmsg::kRefreshNow)), Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(state->text(), MsgText(trustmsg::kRefreshing));
  QTRY_VERIFY_WITH_TIMEOUT(state->text().contains(QStringLiteral("127.0.0.1:1/lotl.xml")), 60000);
  EXPECT_TRUE(state->text().contains(QStringLiteral(": 2 qualified"))) << "the lists in use stay";
  EXPECT_TRUE(TTrustList::WaitForRefresh(60000));
  QFile::remove(TTrustList::CachePath());
  TTrustList::Shutdown();
}

TEST_F(SettingsFormTest, CancelKeepsTheFile) {
  TSettings settings;
  settings.Load();
  TSettingsForm form(nullptr, settings);
  form.findChild<QCheckBox *>("chkVector")->setChecked(false);
  QTest::mouseClick(TilePanel(&form, MsgText(msg::kCancelAbout)), Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(form.result(), QDialog::Rejected);
  EXPECT_FALSE(QFile::exists(settings.FileName()));
}

TEST_F(SettingsFormTest, ChoosingAServiceFillsTheAddress) {
  TSettings settings;
  TSettingsForm form(nullptr, settings);
  auto *list = form.findChild<QComboBox *>("cbTsa");
  auto *edit = form.findChild<QLineEdit *>("edTsa");
  ASSERT_EQ(list->count(), 8);
  EXPECT_EQ(list->currentIndex(), 0);
  for (int i = 0; i < 7; ++i) {
    list->setCurrentIndex(i);
    emit list->activated(i);
    EXPECT_EQ(edit->text(), QLatin1String(TsaServices()[i].Url));
    EXPECT_FALSE(edit->text().isEmpty());
  }
  EXPECT_TRUE(TsaServices()[5].Url != TsaServices()[4].Url);
  list->setCurrentIndex(7);
  emit list->activated(7);
  EXPECT_TRUE(edit->text().isEmpty());
}

// Whether any of the control's ancestors up to the window cuts part of it off.
bool ClippedByAncestor(QWidget *control) {
  QRect rect = control->rect();
  for (QWidget *w = control; !w->isWindow(); w = w->parentWidget()) {
    rect.translate(w->pos());
    if (!w->parentWidget()->rect().contains(rect)) return true;
  }
  return false;
}

// The window in every language: each text fits its box, no control is cut
// off by the footer or the window's edge (scrolled to where needed), and no
// two controls of the body overlap.
TEST_F(SettingsFormTest, EveryControlIsWholeAndVisibleInEveryLanguage) {
  for (TLanguage language : {TLanguage::lgCS, TLanguage::lgSK, TLanguage::lgPL, TLanguage::lgEN}) {
    SCOPED_TRACE(static_cast<int>(language));
    SetLanguage(language);
    TSettings settings;
    TSettingsForm form(nullptr, settings);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    auto *pkcs11 = form.findChild<QLineEdit *>("edPkcs11");
    ASSERT_NE(pkcs11, nullptr);
    QWidget *body = pkcs11->parentWidget();
    auto *scroll = form.findChild<QScrollArea *>();
    for (QWidget *control : form.findChildren<QWidget *>()) {
      if (!control->isVisible() || (!qobject_cast<QLabel *>(control) && !qobject_cast<QAbstractButton *>(control) &&
                                    !qobject_cast<QLineEdit *>(control) && !qobject_cast<QComboBox *>(control)))
        continue;
      const QString name = control->objectName() + u'/' + control->metaObject()->className();
      EXPECT_EQ(CutText(control).toStdString(), "") << name.toStdString();
      if (scroll && body->isAncestorOf(control)) scroll->ensureWidgetVisible(control, 0, 0);
      EXPECT_FALSE(ClippedByAncestor(control)) << name.toStdString() << ' ' << CutText(control).toStdString();
    }
    const QList<QWidget *> parts = body->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (int i = 0; i < parts.size(); ++i)
      for (int j = i + 1; j < parts.size(); ++j)
        if (parts[i]->isVisible() && parts[j]->isVisible()) {
          EXPECT_FALSE(parts[i]->geometry().intersects(parts[j]->geometry()))
              << parts[i]->objectName().toStdString() << " / " << parts[j]->objectName().toStdString();
        }
    form.close();
  }
}

TEST(OcrFormTest, MemoHoldsTheTextAndCopyTakesTheEditedText) {
  TestApp();
  TOcrForm form(nullptr, "Řádek jedna\r\nŘádek dva");
  EXPECT_EQ(form.Memo()->toPlainText(), "Řádek jedna\nŘádek dva");
  form.Memo()->setPlainText("opraveno");
  QTest::mouseClick(TilePanel(&form, MsgText(msg::kCopyAbout)), Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "opraveno");
}

// ---- registration -------------------------------------------------------------------

class RegistrationTest : public ::testing::Test {
protected:
  void SetUp() override {
    TestApp();
    const QString home = NewTempDir("xdg-home");
    FData = home + "/data";
    FConfig = home + "/config";
    FSaved = {qgetenv("XDG_DATA_HOME"), qgetenv("XDG_CONFIG_HOME")};
    qputenv("XDG_DATA_HOME", QFile::encodeName(FData));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(FConfig));
  }
  void TearDown() override {
    qputenv("XDG_DATA_HOME", FSaved.first);
    qputenv("XDG_CONFIG_HOME", FSaved.second);
  }
  QString FData, FConfig;
  std::pair<QByteArray, QByteArray> FSaved;
};

TEST_F(RegistrationTest, BecomesTheDefaultPdfViewer) {
  EXPECT_NE(DefaultPdfViewer(), QLatin1String(kDesktopFileName));
  const QString program = "/opt/Korvane PDF/$bin/100% \"editor\"";
  RegisterAsPdfViewer(program);

  const QString entry = FData + "/applications/" + kDesktopFileName;
  QProcess validate;
  validate.start("desktop-file-validate", {entry});
  ASSERT_TRUE(validate.waitForFinished(20000));
  EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().constData();
  EXPECT_EQ(validate.readAllStandardOutput() + validate.readAllStandardError(), QByteArray());
  const QString text = QString::fromUtf8(ReadAll(entry));
  EXPECT_TRUE(text.contains(R"(Exec="/opt/Korvane PDF/\\$bin/100%% \\"editor\\"" %F)")) << text.toStdString();
  EXPECT_TRUE(text.contains("MimeType=application/pdf;image/jpeg;image/png;image/bmp;"));
  EXPECT_TRUE(QFile::exists(FData + "/icons/hicolor/96x96/apps/korvane-pdf-editor.png"));
  // The file managers' commands through the launcher beside the program.
  EXPECT_TRUE(text.contains("\nActions=PrintPdf;SendToPdf;\n")) << text.toStdString();
  EXPECT_TRUE(text.contains(R"(Exec="/opt/Korvane PDF/\\$bin/korvane-shell" print %F)")) << text.toStdString();
  EXPECT_TRUE(text.contains(R"(Exec="/opt/Korvane PDF/\\$bin/korvane-shell" send %F)")) << text.toStdString();
  EXPECT_TRUE(QFileInfo(FData + "/kio/servicemenus/korvane-pdf-editor.desktop").isExecutable());
  EXPECT_TRUE(QFileInfo(FData + "/nautilus/scripts/" + MsgText(msg::kPrintTitle)).isExecutable());
  EXPECT_TRUE(QFileInfo(FData + "/nemo/scripts/" + MsgText(msg::kSendTitle)).isExecutable());

  EXPECT_EQ(DefaultPdfViewer(), QLatin1String(kDesktopFileName));
  // Only PDF files change hands; the images stay with the user's viewer.
  const QByteArray defaults = ReadAll(FConfig + "/mimeapps.list");
  EXPECT_TRUE(defaults.contains("application/pdf=korvane-pdf-editor.desktop")) << defaults.constData();
  EXPECT_FALSE(defaults.contains("image/")) << defaults.constData();

  // The settings window shows it.
  TSettings settings;
  TSettingsForm form(nullptr, settings);
  EXPECT_EQ(form.findChild<QLabel *>("lblDefault")->text(), MsgText(msg::kIsDefaultViewer));
}

TEST_F(RegistrationTest, UnwritableDataFolderRaises) {
  QFile blocker(FData);
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the folder should be
  blocker.close();
  EXPECT_THROW(RegisterAsPdfViewer("/usr/bin/true"), EKorvaneError);
  EXPECT_NE(DefaultPdfViewer(), QLatin1String(kDesktopFileName));
}

}  // namespace
