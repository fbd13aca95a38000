#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Shared helpers for the tests. Every test process runs with its own
// XDG_CONFIG_HOME and TMPDIR below one temporary folder (set up by the
// test main before any test runs), so no test sees the user's settings.

namespace korvane::test {

// The process's private scratch folder (removed at exit).
QString ScratchDir();
// A new empty folder inside the scratch folder.
QString NewTempDir(const QString &hint = QStringLiteral("t"));
// The shared fixtures folder (../shared/fixtures beside the checkout, or
// $KORVANE_SHARED_DIR/fixtures).
QString FixturesDir();
// The path of one shared fixture (relative to the fixtures folder). A missing
// fixture is a test failure that says which file and where it was looked for,
// never a skip: every test machine has the shared folder.
QString Fixture(const QString &relative);
// The shared judge of written PDFs (../tools/judge-pdf beside the fixtures);
// missing, it fails the test the same way.
QString JudgePdfTool();
// The build folder, where the program, the tests and bin/ live.
QString BuildDir();

QByteArray ReadAll(const QString &path);
void WriteAll(const QString &path, const QByteArray &data);

struct TRunResult {
  int ExitCode = -1;
  QByteArray Output;  // stdout and stderr together
};
// Runs a program (no shell) and waits up to timeoutMs.
TRunResult RunProgram(const QString &program, const QStringList &args, int timeoutMs = 60000);

// A small valid PDF with the given page sizes (points) and a line of text
// on each page ("Page N"), written with plain objects and a classic xref.
QByteArray MakeSimplePdf(int pageCount, double width = 595, double height = 842);

}  // namespace korvane::test
