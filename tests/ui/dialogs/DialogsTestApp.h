#pragma once

#include <QApplication>

// The one application object of the test process (offscreen). It lives until
// the process ends: destroyed among the exit handlers, after Qt's own
// statics, it crashes in the input devices' destructors.
inline QApplication &TestApp() {
  static int argc = 1;
  static char name[] = "test_smallwindows";
  static char *argv[] = {name, nullptr};
  static QApplication *app = new QApplication(argc, argv);
  return *app;
}
