/*
 * Checks that the application object catches an exception thrown from a Qt event handler, logs it
 * with its class name and writes a bug report, while the event loop keeps running. It also drives
 * TCrashDialog through its five buttons. The fixture swaps the URL opener for a recorder, so no
 * mail program ever starts and each test sees the exact mailto link. Each dialog test runs in lgEN
 * and sets lgCS back afterwards.
 */
#include "TestSupport.h"
#include "uApplication.h"
#include "uCrashDialog.h"
#include "uLang.h"
#include "uCrashReport.h"
#include "uErrors.h"
#include "uLog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QUrlQuery>

#include <memory>

using namespace korvane::test;

namespace {

// Thrown by the first test, so the log line must show this project error's own class name next to
// its message.
KORVANE_DECLARE_ERROR(EHandlerError, EKorvaneError)

// An exception that escapes an event handler is reported, and the event loop
// goes on.
TEST(ApplicationTest, ExceptionFromEventHandlerIsReported) {
  // Both files are removed first, so the later contains() checks can only match text that this run
  // wrote.
  QFile::remove(LogPath());
  QFile::remove(BugReportPath());
  // QApplication keeps argc by reference, so argc and argv must outlive app.
  int argc = 1;
  char name[] = "test";
  char *argv[] = {name, nullptr};
  TKorvaneApplication app(argc, argv);
  bool loopWentOn = false;
  // Fires on the loop's first pass; the exception has to leave the lambda through the
  // application's event handling, not through exec().
  QTimer::singleShot(0, &app, [] { throw EHandlerError("Chyba v obsluze"); });
  // This timer can run only if the loop survived the throw at 0 ms, so loopWentOn proves the loop
  // went on; it also ends exec().
  QTimer::singleShot(20, &app, [&] {
    loopWentOn = true;
    app.quit();
  });
  app.exec();
  EXPECT_TRUE(loopWentOn);
  EXPECT_TRUE(ReadAll(LogPath()).contains("CHYBA v nezachycena vyjimka: EHandlerError: Chyba v obsluze"));
  EXPECT_TRUE(ReadAll(BugReportPath()).contains("Chyba v obsluze"));
}

// A standard exception has no project class name, so the log must name it by its standard type,
// std::out_of_range.
TEST(ApplicationTest, PlainExceptionFromEventHandlerIsLoggedWithItsReadableName) {
  QFile::remove(LogPath());
  int argc = 1;
  char name[] = "test";
  char *argv[] = {name, nullptr};
  TKorvaneApplication app(argc, argv);
  QTimer::singleShot(0, &app, [] { throw std::out_of_range("mimo rozsah"); });
  QTimer::singleShot(20, &app, [&] { app.quit(); });
  app.exec();
  // On failure the whole log is printed, which shows the line that was written instead.
  EXPECT_TRUE(ReadAll(LogPath()).contains("CHYBA v nezachycena vyjimka: std::out_of_range: mimo rozsah"))
      << ReadAll(LogPath()).toStdString();
}

// ---- the crash dialog ------------------------------------------------------------------

class CrashDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Only one QApplication may exist at a time, so one is made here only when no test has left
    // one alive.
    if (!qApp) FApp = std::make_unique<QApplication>(FArgc, FArgv);
    // English lets the tests compare button texts with fixed English words.
    SetLanguage(TLanguage::lgEN);
    FReport = NewTempDir("crash") + "/bugreport.txt";
    // The report holds "&" and "<ne>" so the tests can see these characters survive the viewer and
    // the mail link unchanged.
    WriteAll(FReport, "Korvane PDF Editor 1.3.0 - chybove hlaseni\nZprava: 1+1 & <ne>\n");
    // The recorder stores every URL, and its return value FMailWorks tells the dialog whether
    // opening the mail program worked.
    SetCrashUrlOpener([this](const QUrl &url) {
      FOpened << url;
      return FMailWorks;
    });
  }
  void TearDown() override {
    // Clearing the opener and setting lgCS back keep this fixture's changes out of later tests.
    SetCrashUrlOpener({});
    SetLanguage(TLanguage::lgCS);
  }
  // Clicks a choice; a report window opened by it is read and closed.
  QString Click(TCrashDialog &dialog, TCrashChoice choice) {
    QString shown;
    // The search is queued before the click, so it runs once the click's handling enters an event
    // loop, such as one run by a report window while it is open.
    QTimer::singleShot(0, [&] {
      for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == "CrashReportViewer" && w->isVisible()) {
          // Only a visible window named CrashReportViewer counts; its text is copied before the
          // window is closed.
          shown = w->findChild<QPlainTextEdit *>()->toPlainText();
          w->close();
        }
    });
    dialog.Button(choice)->click();
    return shown;
  }
  // Reading the query still encoded keeps a "%26" inside the body from being taken as an item
  // separator once QUrlQuery splits it.
  static QUrlQuery Query(const QUrl &url) { return QUrlQuery(url.query(QUrl::FullyEncoded)); }

  // FArgv points into FName; both are members, so they live as long as FApp, which keeps them.
  int FArgc = 1;
  char FName[5] = "test";
  char *FArgv[2] = {FName, nullptr};
  std::unique_ptr<QApplication> FApp;
  QString FReport;
  QList<QUrl> FOpened;
  bool FMailWorks = true;
};

TEST_F(CrashDialogTest, OffersTheFiveChoicesInTheInterfaceLanguage) {
  TCrashDialog dialog(FReport, "ETest: porucha");
  const TCrashChoice choices[] = {TCrashChoice::ccSend, TCrashChoice::ccShow, TCrashChoice::ccContinue,
                                  TCrashChoice::ccRestart, TCrashChoice::ccClose};
  // Relies on the five message ids following msg::kSendReport in the order of choices[]; the next
  // line pins one text on its own.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(dialog.Button(choices[i])->text(), MsgText(msg::kSendReport + i));
  EXPECT_EQ(dialog.Button(TCrashChoice::ccShow)->text(), "Show report");
}

TEST_F(CrashDialogTest, ShowAndSendKeepTheDialogOpenTheOthersCloseIt) {
  struct TCase {
    TCrashChoice Choice;
    bool Closes;
  };
  // Show and Send leave the dialog open, so the user can still choose; Continue, Restart and Close
  // shut it and record the choice.
  for (const TCase c : {TCase{TCrashChoice::ccShow, false}, TCase{TCrashChoice::ccSend, false},
                        TCase{TCrashChoice::ccContinue, true}, TCase{TCrashChoice::ccRestart, true},
                        TCase{TCrashChoice::ccClose, true}}) {
    TCrashDialog dialog(FReport, "ETest: porucha");
    // The dialog is shown, so isVisible() afterwards tells whether the click closed it.
    dialog.show();
    Click(dialog, c.Choice);
    EXPECT_EQ(dialog.isVisible(), !c.Closes) << static_cast<int>(c.Choice);
    if (c.Closes) {
      // Choice() is checked only for the buttons that close the dialog.
      EXPECT_EQ(dialog.Choice(), c.Choice);
    }
  }
}

TEST_F(CrashDialogTest, ShowReportDisplaysTheReportFile) {
  TCrashDialog dialog(FReport, "ETest: porucha");
  const QString shown = Click(dialog, TCrashChoice::ccShow);
  // The viewer shows the file as plain text, so "1+1 & <ne>" reads exactly as written.
  EXPECT_TRUE(shown.contains("Zprava: 1+1 & <ne>")) << shown.toStdString();
}

TEST_F(CrashDialogTest, SendOpensAMailWithTheReportAsItsText) {
  TCrashDialog dialog(FReport, "ETest: porucha");
  // When the opener reports success, no report window appears, so Click returns an empty string.
  EXPECT_TRUE(Click(dialog, TCrashChoice::ccSend).isEmpty());
  ASSERT_EQ(FOpened.size(), 1);
  const QUrl url = FOpened[0];
  EXPECT_EQ(url.scheme(), "mailto");
  EXPECT_EQ(url.path(), QString::fromLatin1(kCrashReportAddress));
  const QUrlQuery query = Query(url);
  // The subject is the report's program heading, a colon and the summary passed to the dialog.
  EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), "Korvane PDF Editor 1.3.0: ETest: porucha");
  const QString body = query.queryItemValue("body", QUrl::FullyDecoded);
  // The body opens with the report's path, so the reader can find the full file.
  EXPECT_TRUE(body.startsWith(FReport)) << body.toStdString();
  EXPECT_TRUE(body.contains("Zprava: 1+1 & <ne>")) << body.toStdString();
}

TEST_F(CrashDialogTest, WithoutAMailProgramTheReportIsShownToCopy) {
  // When the opener returns false, Send falls back to the report window, from which the text can
  // be copied.
  FMailWorks = false;
  TCrashDialog dialog(FReport, "ETest: porucha");
  EXPECT_TRUE(Click(dialog, TCrashChoice::ccSend).contains("Zprava: 1+1")) << "report window expected";
}

TEST_F(CrashDialogTest, LongReportIsCutInTheMailButNamesTheFile) {
  // The report text is passed in directly (50000 bytes of 'x') instead of being read from FReport.
  const QUrl url = CrashReportMailUrl(FReport, "ETest: porucha", QByteArray(50000, 'x'));
  const QString body = Query(url).queryItemValue("body", QUrl::FullyDecoded);
  EXPECT_LE(body.size(), kCrashMailBodyLimit + 2);
  // Even when the text is cut, the path at the start survives.
  EXPECT_TRUE(body.startsWith(FReport));
}

}  // namespace
