/*
 * Sets up each test process before main runs: a static object creates a private temporary folder,
 * points XDG_CONFIG_HOME, TMPDIR and XDG_RUNTIME_DIR into it, and chooses the offscreen Qt
 * platform unless one is already set. The other helpers build on that folder or on the shared
 * fixtures folder. They make new folders, give fixture and tool paths that fail the test when
 * missing, read and write whole files, run a program with a timeout and generate a small PDF. The
 * test main only starts Google Test, so the isolation has to be in place already through static
 * initialisation.
 */
#include "TestSupport.h"

#include "PdfBuilder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <cstdlib>
#include <memory>

namespace korvane::test {
namespace {

// A function-local static, so the folder exists for whichever caller comes first; QTemporaryDir
// removes the folder when it is destroyed at exit.
std::unique_ptr<QTemporaryDir> &Scratch() {
  static std::unique_ptr<QTemporaryDir> dir;
  return dir;
}

// Gives the process its own configuration and temporary folders before
// anything reads them.
struct TIsolation {
  // The variables are overwritten (last argument 1) before Qt or any program started by a test
  // reads them, so values from the caller's shell never reach the tests.
  TIsolation() {
    Scratch() = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/korvane-test-XXXXXX");
    const QString root = Scratch()->path();
    QDir(root).mkpath("config");
    QDir(root).mkpath("tmp");
    setenv("XDG_CONFIG_HOME", QFile::encodeName(root + "/config").constData(), 1);
    setenv("TMPDIR", QFile::encodeName(root + "/tmp").constData(), 1);
    // The program's temporary folder goes into the session's runtime
    // folder: the tests give it one of their own.
    QDir(root).mkpath("run");
    // The runtime folder gets owner-only access (mode 0700) before it is exported.
    QFile::setPermissions(root + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setenv("XDG_RUNTIME_DIR", QFile::encodeName(root + "/run").constData(), 1);
    // A platform the caller chose is kept; otherwise offscreen, so no display is needed.
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
};
// Constructing it during static initialisation, before main, is what performs the isolation;
// nothing reads the object itself.
const TIsolation isolation;

}  // namespace

QString ScratchDir() { return Scratch()->path(); }

// Eight characters of a fresh UUID keep names apart, e.g. hint "assembly" gives
// <scratch>/assembly-1a2b3c4d; mkpath creates the folder.
QString NewTempDir(const QString &hint) {
  const QString path = ScratchDir() + "/" + hint + "-" +
                       QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
  QDir().mkpath(path);
  return path;
}

QString FixturesDir() {
  // A set KORVANE_SHARED_DIR wins; otherwise the compile-time source path is used and the shared
  // folder is looked for beside it.
  if (const char *shared = getenv("KORVANE_SHARED_DIR")) return QString::fromLocal8Bit(shared) + "/fixtures";
  return QString::fromLatin1(KORVANE_SOURCE_DIR_FALLBACK) + "/../shared/fixtures";
}

namespace {

// A missing path is a non-fatal failure, but the path is still returned, so the test goes on and
// fails again at its own checks.
QString RequireShared(const QString &path, const char *what) {
  if (!QFileInfo::exists(path))
    ADD_FAILURE() << "shared " << what << " missing: " << QDir::cleanPath(path).toStdString()
                  << " (the tests need the shared folder beside the checkout, or KORVANE_SHARED_DIR naming it)";
  return path;
}

}  // namespace

QString Fixture(const QString &relative) { return RequireShared(FixturesDir() + u'/' + relative, "fixture"); }

QString JudgePdfTool() {
  return RequireShared(QDir(FixturesDir()).absoluteFilePath(QStringLiteral("../tools/judge-pdf")), "tool");
}

QString BuildDir() { return QString::fromLatin1(KORVANE_BUILD_DIR); }

QByteArray ReadAll(const QString &path) {
  QFile f(path);
  // A file that cannot be opened gives an empty array, the same as an empty file.
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

void WriteAll(const QString &path, const QByteArray &data) {
  QFile f(path);
  // Truncate, so a shorter write leaves nothing of an older, longer file.
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    ADD_FAILURE() << "cannot write " << path.toStdString();
    return;
  }
  f.write(data);
}

TRunResult RunProgram(const QString &program, const QStringList &args, int timeoutMs) {
  QProcess p;
  // Merged channels put stderr into Output in the order it was written.
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  TRunResult r;
  // A program that never starts leaves ExitCode at -1 and Output empty.
  if (!p.waitForStarted(10000)) return r;
  // On timeout the process is killed and reaped; its partial output is kept but ExitCode stays -1.
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished();
    r.Output = p.readAll();
    return r;
  }
  r.Output = p.readAll();
  // A crash also yields -1.
  r.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  return r;
}

QByteArray MakeSimplePdf(int pageCount, double width, double height) {
  QList<QByteArray> objects;
  // 1: catalog, 2: pages, 3: font, then (page, content) pairs.
  QByteArray kids;
  // The code assumes each object's number is its 1-based place in the list: page i is object 4+2i
  // and its content 5+2i, so 3 pages have Kids 4, 6, 8 and contents 5, 7, 9.
  for (int i = 0; i < pageCount; ++i) kids += QByteArray::number(4 + 2 * i) + " 0 R ";
  objects << "<< /Type /Catalog /Pages 2 0 R >>";
  objects << "<< /Type /Pages /Kids [" + kids.trimmed() + "] /Count " + QByteArray::number(pageCount) + " >>";
  objects << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  for (int i = 0; i < pageCount; ++i) {
    // The text sits 72 points from the left and 100 points below the top edge, in 24-point
    // Helvetica.
    const QByteArray content = "BT /F1 24 Tf 72 " + QByteArray::number(height - 100) + " Td (Page " +
                               QByteArray::number(i + 1) + ") Tj ET";
    objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(width) + " " +
                   QByteArray::number(height) + "] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                   QByteArray::number(5 + 2 * i) + " 0 R >>";
    // Length counts only the content bytes, not the newlines around the stream body.
    objects << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
  }
  return BuildClassicPdf(objects);
}

}  // namespace korvane::test

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
