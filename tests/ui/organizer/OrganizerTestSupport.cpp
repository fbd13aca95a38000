/*
 * Shared helpers for the organizer UI tests: a process-wide QApplication made on first use, and
 * generated PDFs written into a folder.
 */
#include "OrganizerTestSupport.h"

#include "TestSupport.h"

#include <QApplication>

namespace korvane::test {

void EnsureApp() {
  if (qApp) return;
  // Static because QApplication keeps references to argc and argv for its whole life.
  static int argc = 1;
  static char name[] = "test_organizer";
  static char *argv[] = {name, nullptr};
  new QApplication(argc, argv);  // lives until the process ends
}

QString WritePdf(const QString &folder, const QString &name, int pageCount, double width, double height) {
  const QString path = folder + u'/' + name;
  WriteAll(path, MakeSimplePdf(pageCount, width, height));
  return path;
}

}  // namespace korvane::test
