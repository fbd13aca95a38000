/*
 * Writes fixture bytes into a file in a fresh scratch folder and returns that file's path.
 */
#include "PdfFixtures.h"

#include "TestSupport.h"

namespace korvane::test {

QString WriteFixture(const QString &name, const QByteArray &data) {
  const QString path = NewTempDir(QStringLiteral("pdf")) + "/" + name;
  WriteAll(path, data);
  return path;
}

}  // namespace korvane::test
