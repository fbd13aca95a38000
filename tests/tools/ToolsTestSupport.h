#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <ostream>
#include <optional>
#include <utility>

// Readable failure messages for texts.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

// Helpers shared by the tool runner, qpdf and page list tests.

namespace korvane::test {

// The stand-in tool built beside the tests (see fake_tool.cpp).
QString FakeToolPath();

// Sets environment variables for its lifetime and restores them after.
class TEnvGuard {
public:
  TEnvGuard(std::initializer_list<std::pair<const char *, QByteArray>> values);
  ~TEnvGuard();
  TEnvGuard(const TEnvGuard &) = delete;
  TEnvGuard &operator=(const TEnvGuard &) = delete;

private:
  QList<std::pair<QByteArray, std::optional<QByteArray>>> FSaved;
};

// Number of descriptors open in this process.
int OpenDescriptorCount();
// Lines of a file without their line ends.
QStringList ReadLines(const QString &path);
// Writes an executable shell script.
void WriteScript(const QString &path, const QByteArray &body);

// A PDF from numbered objects (object 1 is the catalog) with a classic xref.
QByteArray BuildPdf(const QList<QByteArray> &objects);

// One page of a PDF as qpdf reports it.
struct TPageInfo {
  double Width = 0;
  int Rotate = 0;
  bool HasAnnots = false;
  QString Text;  // the page's text as pdftotext reads it, trimmed
};
QList<TPageInfo> ReadPages(const QString &pdf, const QString &password = {});

}  // namespace korvane::test
