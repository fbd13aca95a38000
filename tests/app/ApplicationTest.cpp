#include "TestSupport.h"
#include "uApplication.h"
#include "uCrashReport.h"
#include "uErrors.h"
#include "uLog.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTimer>

using namespace korvane::test;

namespace {

KORVANE_DECLARE_ERROR(EHandlerError, EKorvaneError)

// An exception that escapes an event handler is reported, and the event loop
// goes on.
TEST(ApplicationTest, ExceptionFromEventHandlerIsReported) {
  QFile::remove(LogPath());
  QFile::remove(BugReportPath());
  int argc = 1;
  char name[] = "test";
  char *argv[] = {name, nullptr};
  TKorvaneApplication app(argc, argv);
  bool loopWentOn = false;
  QTimer::singleShot(0, &app, [] { throw EHandlerError("Chyba v obsluze"); });
  QTimer::singleShot(20, &app, [&] {
    loopWentOn = true;
    app.quit();
  });
  app.exec();
  EXPECT_TRUE(loopWentOn);
  EXPECT_TRUE(ReadAll(LogPath()).contains("CHYBA v nezachycena vyjimka: EHandlerError: Chyba v obsluze"));
  EXPECT_TRUE(ReadAll(BugReportPath()).contains("Chyba v obsluze"));
}

}  // namespace
