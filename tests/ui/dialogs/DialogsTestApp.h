#pragma once

#include <QApplication>

// The one application object of the test process (offscreen).
inline QApplication &TestApp() {
  static int argc = 1;
  static char name[] = "test_smallwindows";
  static char *argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}
