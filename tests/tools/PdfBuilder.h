#pragma once

#include <QByteArray>
#include <QList>

namespace korvane::test {

// A PDF from numbered objects (object 1 is the catalog) with a classic xref.
// Free of the test framework, so benchmarks build their inputs with it too.
QByteArray BuildPdf(const QList<QByteArray> &objects);

}  // namespace korvane::test
