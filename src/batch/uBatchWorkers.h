#pragma once

// Files of a batch run in worker processes: the engine is not thread-safe,
// so each worker is the batch program itself with an engine of its own.
//
// The parent talks to a worker over its standard input and output, one JSON
// object per line: first the setup (the command line without files, and the
// secret the parent read, so that a password never reaches a worker through
// its arguments or environment), then one file at a time; the worker answers
// each file with its result and ends when its input closes. A worker that
// dies fails only the file it held; a fresh worker takes the files left.

#include "uBatch.h"
#include "uLang.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct TWorkerSetup {
  QStringList Args;               // the command and its options, no files
  std::optional<QString> Secret;  // the password the parent read, if any
  int OcrThreads = 1;             // recognition runs per worker
  QStringList HiddenVariables;    // left out of the workers' environment
  // The language of the parent, so that every message of a run reads alike.
  TLanguage Language = CurrentLanguage();
};

// The lines of the conversation.
QByteArray SetupLine(const TWorkerSetup &setup);
TWorkerSetup ParseSetupLine(const QByteArray &line);
QByteArray FileLine(int index, const QString &file);
// The index and file of a file line; index -1 when the line is not one.
std::pair<int, QString> ParseFileLine(const QByteArray &line);
QByteArray ResultLine(int index, const TBatchFileResult &result);
// The index and result of a result line; index -1 when the line is not one.
std::pair<int, TBatchFileResult> ParseResultLine(const QByteArray &line);

// A result as the command's JSON gives it (status done, failed or skipped),
// with every page's fate when asked (text recognition).
QJsonObject ResultJson(const TBatchFileResult &result, bool withPages = false);

// Called for each file's result as soon as its worker answers (in the order
// the files end; the caller puts them in the order of the files).
using TResultSink = std::function<void(int index, const TBatchFileResult &result)>;

// What a caller follows of a run in workers; every hook may be empty. The
// hooks run on the thread that runs the workers.
struct TWorkerRun {
  TResultSink Ended;
  // A worker took file index.
  std::function<void(int index)> Started;
  // Asked several times a second: true kills the workers; the files they
  // held and those not yet handed out get no result.
  std::function<bool()> Stopped;
};

// Runs the files in up to jobs workers started as `program --worker`; returns
// one result per file, in order (after a stop only the files that ended).
QList<TBatchFileResult> RunFilesInWorkers(const QString &program, const TWorkerSetup &setup, const QStringList &files,
                                          int jobs, const TResultSink &ended);
QList<TBatchFileResult> RunFilesInWorkers(const QString &program, const TWorkerSetup &setup, const QStringList &files,
                                          int jobs, const TWorkerRun &run);

// The recognition threads each of jobs workers may run: together they keep
// to the cores (at least one each).
int OcrThreadsPerWorker(int jobs);

// The worker's side: reads the setup and the files from in, builds the job
// with buildJob and writes each result to out. Returns the exit status.
int ServeBatchWorker(const std::function<TBatchJob(const TWorkerSetup &)> &buildJob);
