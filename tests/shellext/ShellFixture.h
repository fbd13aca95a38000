#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>

// A folder with copies of the launcher and the library beside a fake editor,
// a script that records the arguments of each start in starts/<pid>
// (NUL-separated), so the commands run exactly as installed.
class TShellFolder {
public:
  TShellFolder();
  const QString &Dir() const { return FDir; }
  QString Launcher() const { return FDir + QStringLiteral("/korvane-shell"); }
  QString Editor() const { return FDir + QStringLiteral("/KorvanePdfEditor"); }

  struct TRun {
    int ExitCode = -1;
    QByteArray Stderr;
  };
  // Runs a program in the folder workDir (default: the shell folder).
  TRun Run(const QString &program, const QStringList &args, const QString &workDir = {}) const;
  TRun RunLauncher(const QStringList &args, const QString &workDir = {}) const {
    return Run(Launcher(), args, workDir);
  }
  // The argument lists of the editor's starts; waits for the first one when
  // expectStart, then a little for any second one (with none expected, until
  // half a second after the last run ended).
  QList<QStringList> Starts(bool expectStart) const;

private:
  QString FDir;
  mutable QElapsedTimer FSinceRun;
};

// The editor's log, as the tests' own configuration folder has it.
QByteArray ReadLog();
