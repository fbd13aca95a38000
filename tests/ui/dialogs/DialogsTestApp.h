#pragma once

#include <QApplication>
#include <QCheckBox>
#include <QLabel>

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

// Where a text of the control does not fit its box: empty when it fits.
inline QString CutText(QWidget *control) {
  if (auto *label = qobject_cast<QLabel *>(control)) {
    if (label->text().isEmpty()) return {};
    const QRect box = label->contentsRect();
    const bool fits = label->wordWrap() ? label->heightForWidth(box.width()) <= box.height()
                                        : label->sizeHint().width() <= box.width() && label->sizeHint().height() <= box.height();
    return fits ? QString() : label->text();
  }
  if (auto *check = qobject_cast<QCheckBox *>(control))
    return check->sizeHint().width() <= check->width() && check->sizeHint().height() <= check->height() ? QString()
                                                                                                          : check->text();
  return {};
}

