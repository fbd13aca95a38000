/*
 * Builds the TShellFolder for the shell tests. It copies the launcher and its library out of the
 * build folder next to a shell script named as the editor, runs programs with a 30-second limit,
 * and reads back the argument lists the script recorded. Run restarts FSinceRun after each
 * finished run, and Starts uses it to decide how long to wait for a late start.
 */
#include "ShellFixture.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <algorithm>

using namespace korvane::test;

namespace {

// Each argument is written followed by a NUL into "<pid>.tmp" and then renamed to "<pid>", so a
// finished record appears in one step.
const char *const kFakeEditor =
    "#!/bin/sh\n"
    "out=\"$(dirname \"$0\")/starts\"\n"
    "mkdir -p \"$out\"\n"
    "printf '%s\\0' \"$@\" > \"$out/$$.tmp\" && mv \"$out/$$.tmp\" \"$out/$$\"\n";

void CopyExecutable(const QString &from, const QString &to) {
  ASSERT_TRUE(QFile::copy(from, to)) << from.toStdString();
  // The owner execute bit is added so that the copy can be started.
  QFile::setPermissions(to, QFile::permissions(to) | QFile::ExeOwner);
}

}  // namespace

TShellFolder::TShellFolder() : FDir(NewTempDir(QStringLiteral("shell"))) {
  CopyExecutable(BuildDir() + QStringLiteral("/korvane-shell"), Launcher());
  CopyExecutable(BuildDir() + QStringLiteral("/libKorvaneShell.so"), FDir + QStringLiteral("/libKorvaneShell.so"));
  WriteAll(Editor(), kFakeEditor);
  QFile::setPermissions(Editor(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TShellFolder::TRun TShellFolder::Run(const QString &program, const QStringList &args, const QString &workDir) const {
  QProcess p;
  p.setWorkingDirectory(workDir.isEmpty() ? FDir : workDir);
  p.start(program, args);
  TRun run;
  // On timeout the process is killed and waited for before QProcess goes away. The result keeps
  // ExitCode -1 and FSinceRun is not restarted.
  if (!p.waitForFinished(30000)) {
    p.kill();
    p.waitForFinished();
    return run;
  }
  FSinceRun.start();
  // A crash gives -1 even though exitCode may hold another value.
  run.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  run.Stderr = p.readAllStandardError();
  return run;
}

QList<QStringList> TShellFolder::Starts(bool expectStart) const {
  const QDir starts(FDir + QStringLiteral("/starts"));
  auto records = [&] { return starts.entryList({QStringLiteral("[0-9]*")}, QDir::Files, QDir::Name); };
  QElapsedTimer timer;
  timer.start();
  while (expectStart && records().isEmpty() && timer.elapsed() < 10000) QThread::msleep(20);
  // A second start, or a late first one, would show by now.
  if (expectStart || !FSinceRun.isValid())
    QThread::msleep(200);
  else
    QThread::msleep(std::max<qint64>(0, 500 - FSinceRun.elapsed()));
  QList<QStringList> result;
  for (const QString &name : records()) {
    QByteArray data = ReadAll(starts.filePath(name));
    // The trailing NUL is cut first so that split leaves no empty last argument. A file holding
    // only a NUL then gives one empty argument, and an empty file gives an empty list.
    if (data.endsWith('\0')) data.chop(1);
    QStringList args;
    if (!data.isEmpty() || QFileInfo(starts.filePath(name)).size() > 0)
      for (const QByteArray &a : data.split('\0')) args << QFile::decodeName(a);
    result << args;
  }
  return result;
}

// The log path follows XDG_CONFIG_HOME, so it reads the log of the configuration folder the tests
// set up.
QByteArray ReadLog() {
  return ReadAll(QDir::fromNativeSeparators(qEnvironmentVariable("XDG_CONFIG_HOME")) +
                 QStringLiteral("/Korvane/PdfEditor/log.txt"));
}
