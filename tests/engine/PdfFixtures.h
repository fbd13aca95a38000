#pragma once

// Fixture helpers of the engine tests.

#include "PdfWriter.h"

#include <QString>
#include <QStringList>

#include <ostream>

// Readable gtest output for Qt strings.
inline void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList &list, std::ostream *out) {
  *out << '"' << list.join(QStringLiteral("\", \"")).toStdString() << '"';
}

namespace korvane::test {

// Writes data to a new file in a fresh scratch folder and returns its path.
QString WriteFixture(const QString &name, const QByteArray &data);

}  // namespace korvane::test
