#pragma once

#include <QString>

namespace korvane::test {

// The one application object of the test process (offscreen), created on
// first use.
void EnsureApp();
// Writes a simple PDF of pageCount pages into folder/name and returns the path.
QString WritePdf(const QString &folder, const QString &name, int pageCount, double width = 595,
                 double height = 842);

}  // namespace korvane::test
