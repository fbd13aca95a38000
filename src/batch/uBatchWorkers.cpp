/*
 * Runs a batch's files in child processes of the same program and implements both sides of their
 * one-JSON-object-per-line exchange. In the parent, TWorkerPool starts up to jobs workers and
 * sends each the setup line, then one file line at a time. On each matching result line it stores
 * the result, calls the hooks and sends that worker the next file, or closes its input when none
 * are left. A private event loop drives this until every file has a result or a stop is seen;
 * ServeBatchWorker is the worker's side, answering each file line with a result line on its
 * standard output.
 */
#include "uBatchWorkers.h"

#include "uErrors.h"
#include "uFormat.h"
#include "uLang.h"
#include "uLog.h"
#include "uOcr.h"
#include "uSettings.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Compact JSON escapes newlines inside strings, so the trailing '\n' is the only one and readers
// can split the stream on it.
QByteArray Line(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n'; }

// Malformed text or a non-object gives an empty object, which the parsers below turn into index -1
// because "index" is missing.
QJsonObject Object(const QByteArray &line) { return QJsonDocument::fromJson(line.trimmed()).object(); }

// One worker process and the file it holds.
struct TWorker {
  std::unique_ptr<QProcess> Process;
  qint64 Pid = 0;
  int Index = -1;  // the file it works on; -1 when idle
  // Output bytes read but not yet ended by '\n'; a result line may arrive in several reads.
  QByteArray Pending;
};

// Hands out the files, collects the answers and replaces workers that die.
class TWorkerPool {
public:
  // FResults gets one empty slot per file, filled only when that file completes.
  TWorkerPool(QString program, const TWorkerSetup &setup, const QStringList &files, const TWorkerRun &run)
      : FProgram(std::move(program)), FSetup(SetupLine(setup)), FHidden(setup.HiddenVariables), FFiles(files),
        FResults(files.size()), FRun(run) {}

  // The stop watch polls every 20 ms, and only when a Stopped hook exists. Results come back in
  // file order from the filled slots only, so after a stop the unfinished files are simply absent.
  QList<TBatchFileResult> Run(int jobs) {
    QTimer stopWatch;
    if (FRun.Stopped) {
      QObject::connect(&stopWatch, &QTimer::timeout, &FLoop, [this] { WatchStop(); });
      stopWatch.start(20);
    }
    for (int i = 0; i < jobs && FNext < FFiles.size(); ++i) StartWorker();
    // The loop is skipped when everything already completed, e.g. when the first worker failed to
    // start and FailRemaining failed every file.
    if (FDone < FFiles.size() && !FStopping) FLoop.exec();
    // Gives each worker up to 10 s to exit after its input closed or it was killed, before the
    // pool and its processes go away.
    for (auto &worker : FWorkers) worker->Process->waitForFinished(10000);
    QList<TBatchFileResult> results;
    for (const auto &result : FResults)
      if (result) results << *result;
    return results;
  }

private:
  // A stop ends the workers at once: a file cut off leaves nothing behind
  // (its output is renamed into place only when whole).
  void WatchStop() {
    // FNext is moved to the end so neither Feed nor WorkerEnded starts another file or worker.
    // Clearing Index makes each killed worker's end take the idle branch, so its file gets no
    // result.
    if (FStopping || !FRun.Stopped()) return;
    FStopping = true;
    FNext = FFiles.size();
    for (auto &worker : FWorkers) {
      worker->Index = -1;
      worker->Process->kill();
    }
    FLoop.quit();
  }

  void StartWorker() {
    auto worker = std::make_unique<TWorker>();
    TWorker *w = worker.get();
    w->Process = std::make_unique<QProcess>();
    w->Process->setProcessChannelMode(QProcess::SeparateChannels);
    // A password named by --password-env reaches the worker through its input only.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : FHidden) environment.remove(name);
    // A worker never shows a window, even when its parent is one.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    w->Process->setProcessEnvironment(environment);
    // The raw pointer stays valid: FWorkers holds each TWorker through a unique_ptr and never
    // removes one, so growing the vector does not move it.
    QObject::connect(w->Process.get(), &QProcess::readyReadStandardOutput, &FLoop, [this, w] { ReadAnswers(*w); });
    QObject::connect(w->Process.get(), &QProcess::finished, &FLoop,
                     [this, w](int code, QProcess::ExitStatus status) { WorkerEnded(*w, code, status); });
    FWorkers.push_back(std::move(worker));
    w->Process->start(FProgram, {QStringLiteral("--worker")});
    // Only the files not yet handed out fail; files held by workers already running go on. The
    // failed worker stays in FWorkers, idle.
    if (!w->Process->waitForStarted(30000)) {
      FailRemaining(Format(MsgText(msg::kWorkerNotStarted), {w->Process->errorString()}));
      return;
    }
    w->Pid = w->Process->processId();
    // The setup line goes first; the worker reads it before any file line.
    w->Process->write(FSetup);
    Feed(*w);
  }

  void Feed(TWorker &w) {
    if (FNext >= FFiles.size()) {
      w.Process->closeWriteChannel();  // the worker ends when its input does
      return;
    }
    // Advancing FNext hands each file to exactly one worker.
    w.Index = static_cast<int>(FNext++);
    w.Process->write(FileLine(w.Index, FFiles[w.Index]));
    if (FRun.Started) FRun.Started(w.Index);
  }

  void ReadAnswers(TWorker &w) {
    w.Pending += w.Process->readAllStandardOutput();
    for (qsizetype end; (end = w.Pending.indexOf('\n')) >= 0;) {
      const auto [index, result] = ParseResultLine(w.Pending.left(end));
      w.Pending.remove(0, end + 1);
      // Answers that do not match the held index are dropped, so every index completes at most
      // once, which keeps FDone an exact count. After a stop, Index is -1 and every answer is
      // dropped.
      if (index < 0 || index != w.Index) continue;  // not an answer to the file it holds
      w.Index = -1;
      Complete(index, result);
      // Feeding only after an answer keeps each worker on one file at a time.
      Feed(w);
    }
  }

  void WorkerEnded(TWorker &w, int code, QProcess::ExitStatus status) {
    // Answers still buffered are read first, so a worker that answered and then exited keeps its
    // result instead of failing the file.
    ReadAnswers(w);
    // Its temporary folder stays behind when it was killed.
    RemoveTempDirsOfProcess(w.Pid);
    // An idle worker ended normally after its input closed, or was killed by a stop; in both cases
    // FNext is at the end and nothing restarts.
    if (w.Index < 0) {
      if (FNext < FFiles.size()) StartWorker();  // killed between two files
      return;
    }
    const QString how = status == QProcess::CrashExit ? QStringLiteral("signal ") + QString::number(code)
                                                      : QStringLiteral("exit status ") + QString::number(code);
    LogFmt(QStringLiteral("DAVKA pracovni proces %d skoncil (%s) u %s"), {w.Pid, how, FFiles[w.Index]});
    const int index = w.Index;
    w.Index = -1;
    // Only the held file fails; the replacement worker continues with the next file not yet handed
    // out.
    Complete(index, TBatchFileResult::Failed(FFiles[index], Format(MsgText(msg::kWorkerEnded), {how})));
    if (FNext < FFiles.size()) StartWorker();
  }

  void Complete(int index, const TBatchFileResult &result) {
    FResults[index] = result;
    // Input is set to the parent's own path, whatever the worker reported.
    FResults[index]->Input = FFiles[index];
    ++FDone;
    if (FRun.Ended) FRun.Ended(index, *FResults[index]);
    if (FDone == FFiles.size()) FLoop.quit();
  }

  void FailRemaining(const QString &message) {
    while (FNext < FFiles.size()) {
      const int index = static_cast<int>(FNext++);
      Complete(index, TBatchFileResult::Failed(FFiles[index], message));
    }
  }

  QString FProgram;
  QByteArray FSetup;
  QStringList FHidden;
  QStringList FFiles;
  QList<std::optional<TBatchFileResult>> FResults;
  TWorkerRun FRun;
  QEventLoop FLoop;
  bool FStopping = false;
  std::vector<std::unique_ptr<TWorker>> FWorkers;
  // FNext is the next file to hand out; FDone counts completed files.
  qsizetype FNext = 0, FDone = 0;
};

// Flushing after every line lets the parent see each answer at once; a short write or failed flush
// returns false.
bool WriteOut(const QByteArray &line) {
  return std::fwrite(line.constData(), 1, line.size(), stdout) == static_cast<size_t>(line.size()) &&
         std::fflush(stdout) == 0;
}

}  // namespace

QByteArray SetupLine(const TWorkerSetup &setup) {
  QJsonObject object{{QStringLiteral("args"), QJsonArray::fromStringList(setup.Args)},
                     {QStringLiteral("ocr_threads"), setup.OcrThreads},
                     {QStringLiteral("language"), static_cast<int>(setup.Language)}};
  // Written only when present, so the reader can tell no secret from an empty one.
  if (setup.Secret) object.insert(QStringLiteral("secret"), *setup.Secret);
  return Line(object);
}

TWorkerSetup ParseSetupLine(const QByteArray &line) {
  const QJsonObject object = Object(line);
  TWorkerSetup setup;
  for (const QJsonValue &arg : object[QStringLiteral("args")].toArray()) setup.Args << arg.toString();
  if (object.contains(QStringLiteral("secret"))) setup.Secret = object[QStringLiteral("secret")].toString();
  // A missing, zero or negative value becomes 1.
  setup.OcrThreads = std::max(1, object[QStringLiteral("ocr_threads")].toInt(1));
  const int language = object[QStringLiteral("language")].toInt(-1);
  // A missing (-1) or out-of-range value leaves the worker's own current language.
  if (language >= static_cast<int>(TLanguage::lgCS) && language <= static_cast<int>(TLanguage::lgEN))
    setup.Language = static_cast<TLanguage>(language);
  return setup;
}

QByteArray FileLine(int index, const QString &file) {
  return Line({{QStringLiteral("index"), index}, {QStringLiteral("file"), file}});
}

std::pair<int, QString> ParseFileLine(const QByteArray &line) {
  const QJsonObject object = Object(line);
  // JSON numbers are doubles; a line without a numeric index reports -1.
  if (!object[QStringLiteral("index")].isDouble()) return {-1, {}};
  return {object[QStringLiteral("index")].toInt(), object[QStringLiteral("file")].toString()};
}

QJsonArray PagesJson(const QList<TBatchPageNote> &pages) {
  QJsonArray list;
  for (const TBatchPageNote &page : pages) {
    QJsonObject entry{{QStringLiteral("page"), page.Page}, {QStringLiteral("status"), page.Status}};
    // Skipped pages carry no dpi or rotation; PagesOf reads those as 0.
    if (page.Status != QLatin1String("skipped")) {
      entry.insert(QStringLiteral("dpi"), page.Dpi);
      entry.insert(QStringLiteral("rotation"), page.Turn);
    }
    if (!page.Message.isEmpty()) entry.insert(QStringLiteral("message"), page.Message);
    list.append(entry);
  }
  return list;
}

QList<TBatchPageNote> PagesOf(const QJsonArray &list) {
  QList<TBatchPageNote> pages;
  for (const QJsonValue &value : list) {
    const QJsonObject page = value.toObject();
    pages << TBatchPageNote{page[QStringLiteral("page")].toInt(), page[QStringLiteral("status")].toString(),
                            page[QStringLiteral("dpi")].toInt(), page[QStringLiteral("rotation")].toInt(),
                            page[QStringLiteral("message")].toString()};
  }
  return pages;
}

QJsonObject ResultJson(const TBatchFileResult &result, bool withPages) {
  // Skipped takes precedence over Ok when choosing the status.
  const QString status = result.Skipped ? QStringLiteral("skipped") : result.Ok ? QStringLiteral("done")
                                                                               : QStringLiteral("failed");
  QJsonObject entry{{QStringLiteral("input"), result.Input},
                    {QStringLiteral("outputs"), QJsonArray::fromStringList(result.Outputs)},
                    {QStringLiteral("status"), status},
                    {QStringLiteral("message"), result.Message}};
  if (!result.Notes.isEmpty()) entry.insert(QStringLiteral("notes"), QJsonArray::fromStringList(result.Notes));
  if (withPages) entry.insert(QStringLiteral("pages"), PagesJson(result.Pages));
  return entry;
}

QByteArray ResultLine(int index, const TBatchFileResult &result) {
  QJsonObject object = ResultJson(result, true);
  object.insert(QStringLiteral("index"), index);
  return Line(object);
}

std::pair<int, TBatchFileResult> ParseResultLine(const QByteArray &line) {
  const QJsonObject object = Object(line);
  if (!object[QStringLiteral("index")].isDouble()) return {-1, {}};
  TBatchFileResult result;
  result.Input = object[QStringLiteral("input")].toString();
  for (const QJsonValue &output : object[QStringLiteral("outputs")].toArray()) result.Outputs << output.toString();
  const QString status = object[QStringLiteral("status")].toString();
  // Every status except "failed" reads as Ok, so a "skipped" line gives Ok and Skipped both true.
  result.Ok = status != QLatin1String("failed");
  result.Skipped = status == QLatin1String("skipped");
  result.Message = object[QStringLiteral("message")].toString();
  for (const QJsonValue &note : object[QStringLiteral("notes")].toArray()) result.Notes << note.toString();
  result.Pages = PagesOf(object[QStringLiteral("pages")].toArray());
  return {object[QStringLiteral("index")].toInt(), result};
}

QList<TBatchFileResult> RunFilesInWorkers(const QString &program, const TWorkerSetup &setup, const QStringList &files,
                                          int jobs, const TResultSink &ended) {
  // The Started and Stopped hooks stay empty.
  return RunFilesInWorkers(program, setup, files, jobs, TWorkerRun{ended, {}, {}});
}

QList<TBatchFileResult> RunFilesInWorkers(const QString &program, const TWorkerSetup &setup, const QStringList &files,
                                          int jobs, const TWorkerRun &run) {
  TWorkerPool pool(program, setup, files, run);
  // A jobs value below 1 runs one worker.
  return pool.Run(std::max(1, jobs));
}

// For example, 8 ideal threads and 3 jobs give 8 / 3 = 2 each; 2 threads and 4 jobs give 0, raised
// to 1.
int OcrThreadsPerWorker(int jobs) { return std::max(1, QThread::idealThreadCount() / std::max(1, jobs)); }

int ServeBatchWorker(const std::function<TBatchJob(const TWorkerSetup &)> &buildJob) {
  QFile in;
  // Exit status 2 when the input cannot be opened or the job cannot be built, 3 when an answer
  // cannot be written, 0 when the input ends.
  if (!in.open(stdin, QIODevice::ReadOnly)) return 2;
  const TWorkerSetup setup = ParseSetupLine(in.readLine());
  SetOcrParallelLimit(setup.OcrThreads);
  SetLanguage(setup.Language);
  TBatchJob job;
  try {
    job = buildJob(setup);
  } catch (const EKorvaneError &e) {
    LogFmt(QStringLiteral("DAVKA pracovni proces: %s"), {e.Message()});
    return 2;
  }
  // readLine returns empty only at end of input, since a blank line still holds its '\n'; the loop
  // ends when the parent closes the worker's input.
  for (QByteArray line; !(line = in.readLine()).isEmpty();) {
    const auto [index, file] = ParseFileLine(line);
    // Lines that are not file lines are skipped without an answer.
    if (index < 0) continue;
    if (!WriteOut(ResultLine(index, ProcessOneBatchFile(job, file)))) return 3;
  }
  return 0;
}
