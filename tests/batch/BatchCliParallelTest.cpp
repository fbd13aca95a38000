// korvane-batch over many files: worker processes (--jobs), one JSON line
// per file, --resume after an interrupted run, --shard parts that cover every
// file once, and GNU parallel running the parts side by side.

#include "BatchTestSupport.h"
#include "TestPki.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <csignal>

namespace korvane::test {
namespace {

// Runs the batch program as a child process over kFiles generated PDFs to test worker processes,
// JSON lines, resuming and sharding. The fixture writes the inputs and a private runtime folder,
// passed to every child through XDG_RUNTIME_DIR, and TearDown requires that folder to be empty
// once the test is over. Run blocks for up to five minutes and reports a crash as exit code -1;
// Start only launches, for tests that watch or kill the program while it runs. WorkersOf finds
// workers by scanning /proc, which ties these tests to Linux. Output folders are compared byte for
// byte with each file's trailer /ID removed, since every save writes a new one.
constexpr int kFiles = 40;

// ExitCode stays -1 when the program did not end with a normal exit.
struct TRun {
  int ExitCode = -1;
  QByteArray Out, Err;
};

class BatchParallelTest : public ::testing::Test {
protected:
  void SetUp() override {
    FIn = NewTempDir(QStringLiteral("par-in"));
    FRuntime = NewTempDir(QStringLiteral("par-run"));
    // Owner-only access, as the XDG base directory rules ask of a runtime folder.
    QFile::setPermissions(FRuntime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Names are zero-padded to two digits, f01 to f40, so sorted names follow input order; pages
    // cycle as 1 + i % 4, e.g. f01 has 2, f03 has 4, f04 has 1.
    for (int i = 1; i <= kFiles; ++i)
      FFiles << WriteSimplePdf(FIn, QStringLiteral("f%1.pdf").arg(i, 2, 10, QLatin1Char('0')), 1 + i % 4);
  }
  void TearDown() override {
    // No worker left its temporary folder behind, not even a killed one.
    EXPECT_TRUE(QDir(FRuntime).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
  }

  QProcessEnvironment Environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), FRuntime);
    // Without DISPLAY the program cannot reach an X server and has to run without one.
    environment.remove(QStringLiteral("DISPLAY"));
    return environment;
  }
  void Start(QProcess &process, const QStringList &args) const {
    process.setProcessEnvironment(Environment());
    process.start(BuildDir() + QStringLiteral("/korvane-batch"), args);
    ASSERT_TRUE(process.waitForStarted());
  }
  TRun Run(const QStringList &args) const {
    QProcess process;
    Start(process, args);
    // Five minutes; a timeout is recorded as a failure but the output read so far is still
    // returned.
    EXPECT_TRUE(process.waitForFinished(300000)) << args.join(u' ').toStdString();
    // A crash or kill gives -1, so it can never pass for exit code 0.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
  }
  QStringList Numbers(const QString &out, const QStringList &more = {}) const {
    // Builds "numbers -o out <more> <all inputs>", e.g. Numbers(dir, {"--jobs", "2"}) gives
    // "numbers -o dir --jobs 2 f01.pdf … f40.pdf".
    return QStringList{QStringLiteral("numbers"), QStringLiteral("-o"), out} + more + FFiles;
  }

  QString FIn, FRuntime;
  QStringList FFiles;
};

// A written file without its trailer /ID, which every save makes afresh.
QByteArray WithoutId(const QString &file) {
  // Matches "/ID [<hex> <hex>]" with any whitespace between the parts and any number of hex
  // digits.
  static const QRegularExpression id(QStringLiteral("/ID\\s*\\[\\s*<[0-9A-Fa-f]*>\\s*<[0-9A-Fa-f]*>\\s*\\]"));
  // Latin-1 maps each byte to one character and back, so binary stream data survives the removal
  // unchanged.
  return QString::fromLatin1(ReadAll(file)).remove(id).toLatin1();
}

void ExpectSameOutputs(const QString &a, const QString &b) {
  const QStringList names = FilesIn(a);
  // Both folders must hold the same names; each pair is then compared without its /ID.
  EXPECT_EQ(names, FilesIn(b));
  for (const QString &name : names)
    EXPECT_EQ(WithoutId(a + u'/' + name), WithoutId(b + u'/' + name)) << name.toStdString();
}

// The JSON lines of a run: the files' lines, then the summary.
QList<QJsonObject> JsonLines(const QByteArray &out) {
  // Every non-empty line must parse; a bad one is reported and still adds an empty object, so line
  // counts stay aligned with the files.
  QList<QJsonObject> lines;
  for (const QByteArray &line : out.split('\n')) {
    if (line.isEmpty()) continue;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line.constData();
    lines << doc.object();
  }
  return lines;
}

// The worker processes of a running batch program.
QList<qint64> WorkersOf(qint64 parent) {
  QList<qint64> workers;
  // Each numeric entry under /proc is a running process id.
  for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool number = false;
    const qint64 pid = entry.toLongLong(&number);
    if (!number) continue;
    const QByteArray stat = ReadAll(QStringLiteral("/proc/%1/stat").arg(pid));
    // In /proc/<pid>/stat the command name is in parentheses and may contain spaces, so fields are
    // split after the last ")": field 0 is the state and field 1 the parent's pid.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    const QByteArray cmdline = ReadAll(QStringLiteral("/proc/%1/cmdline").arg(pid));
    // A worker must be a direct child of the program and carry --worker on its command line; other
    // children do not count.
    if (fields.size() > 1 && fields[1].toLongLong() == parent && cmdline.contains("--worker")) workers << pid;
  }
  return workers;
}

TEST_F(BatchParallelTest, WorkersGiveTheSameOutputsInTheOrderOfTheFiles) {
  const QString serial = FIn + QStringLiteral("/serial"), parallel = FIn + QStringLiteral("/parallel");
  // The one-process run is the reference the parallel run must match.
  EXPECT_EQ(Run(Numbers(serial, {QStringLiteral("--jobs"), QStringLiteral("1")})).ExitCode, 0);
  const TRun run = Run(Numbers(parallel, {QStringLiteral("--jobs"), QStringLiteral("2"), QStringLiteral("--json")}));
  EXPECT_EQ(run.ExitCode, 0) << run.Err.constData();
  ExpectSameOutputs(serial, parallel);
  const QList<QJsonObject> lines = JsonLines(run.Out);
  // One line per file plus the summary: 41 lines for 40 files.
  ASSERT_EQ(lines.size(), kFiles + 1);
  for (int i = 0; i < kFiles; ++i) {
    // Indexes are 1-based and the lines come in input order even though two workers finish files
    // in any order.
    EXPECT_EQ(lines[i][QStringLiteral("index")].toInt(), i + 1);
    EXPECT_EQ(lines[i][QStringLiteral("input")].toString(), FFiles[i]);
    EXPECT_EQ(lines[i][QStringLiteral("status")].toString(), QStringLiteral("done"));
  }
  const QJsonObject summary = lines.last();
  EXPECT_EQ(summary[QStringLiteral("total")].toInt(), kFiles);
  EXPECT_EQ(summary[QStringLiteral("processed")].toInt(), kFiles);
  EXPECT_EQ(summary[QStringLiteral("files")].toArray().size(), kFiles);
}

// The key's password is read once by the program and given to its workers
// through their input: the variable that held it is not in their environment.
TEST_F(BatchParallelTest, SigningInWorkersWithThePasswordFromTheEnvironment) {
  const pki::TIssued signer = pki::MakeCert({.CommonName = QStringLiteral("Pavla Paralelni")});
  const QString p12 = FIn + QStringLiteral("/pavla.p12");
  pki::WritePkcs12(p12, signer);
  const QStringList some = FFiles.mid(0, 6);
  QStringList args{QStringLiteral("sign"), QStringLiteral("--p12"), p12, QStringLiteral("--password-env"),
                   QStringLiteral("KB_SECRET"), QStringLiteral("--jobs"), QStringLiteral("2"), QStringLiteral("-o"),
                   FIn + QStringLiteral("/signed")};
  QProcess process;
  QProcessEnvironment environment = Environment();
  environment.insert(QStringLiteral("KB_SECRET"), QStringLiteral("heslo"));
  process.setProcessEnvironment(environment);
  process.start(BuildDir() + QStringLiteral("/korvane-batch"), args + some);
  ASSERT_TRUE(process.waitForStarted());
  bool seenWorker = false;
  // Polls every 20 ms while the program runs, checking every worker it can see.
  while (process.state() != QProcess::NotRunning) {
    for (qint64 worker : WorkersOf(process.processId())) {
      seenWorker = true;
      // The environment must not even hold the variable's name, and the command line must not hold
      // the password.
      EXPECT_FALSE(ReadAll(QStringLiteral("/proc/%1/environ").arg(worker)).contains("KB_SECRET="));
      EXPECT_FALSE(ReadAll(QStringLiteral("/proc/%1/cmdline").arg(worker)).contains("heslo"));
    }
    process.waitForFinished(20);
  }
  // If no worker was ever caught running, the checks above proved nothing.
  EXPECT_TRUE(seenWorker);
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
  const QStringList written = FilesIn(FIn + QStringLiteral("/signed"));
  ASSERT_EQ(written.size(), some.size());
  // The lambda lists the signed outputs as full paths for one verify run.
  const TRun verified = Run(QStringList{QStringLiteral("verify")} +
                            [&] {
                              QStringList paths;
                              for (const QString &name : written) paths << FIn + QStringLiteral("/signed/") + name;
                              return paths;
                            }());
  // One "signature valid" per signed file: six.
  EXPECT_EQ(verified.Out.count("signature valid"), some.size()) << verified.Out.constData();
}

TEST_F(BatchParallelTest, AKilledWorkerFailsOnlyItsFile) {
  // Heavier files, so that the worker is killed while it works on one.
  QStringList heavy;
  // Twelve inputs of 400 pages each.
  for (int i = 1; i <= 12; ++i) heavy << WriteSimplePdf(FIn, QStringLiteral("h%1.pdf").arg(i, 2, 10, QLatin1Char('0')), 400);
  QProcess process;
  Start(process, QStringList{QStringLiteral("numbers"), QStringLiteral("--jobs"), QStringLiteral("2"),
                             QStringLiteral("--json"), QStringLiteral("-o"), FIn + QStringLiteral("/out")} + heavy);
  QList<qint64> workers;
  // Waits until the program has started at least one worker, or has ended.
  while (workers.isEmpty() && process.state() == QProcess::Running) {
    process.waitForFinished(10);
    workers = WorkersOf(process.processId());
  }
  ASSERT_FALSE(workers.isEmpty());
  QThread::msleep(150);  // inside its first file
  ::kill(static_cast<pid_t>(workers.first()), SIGKILL);
  ASSERT_TRUE(process.waitForFinished(300000));
  // Exit code 3: the run finished but at least one file failed.
  EXPECT_EQ(process.exitCode(), 3);
  const QList<QJsonObject> lines = JsonLines(process.readAllStandardOutput());
  // The killed worker's file still gets its own JSON line; nothing is dropped.
  ASSERT_EQ(lines.size(), heavy.size() + 1);
  int failed = 0;
  for (int i = 0; i < heavy.size(); ++i) {
    if (lines[i][QStringLiteral("status")].toString() == QLatin1String("done")) continue;
    ++failed;
    // The failure message must name signal 9, SIGKILL's number.
    EXPECT_TRUE(lines[i][QStringLiteral("message")].toString().contains(QStringLiteral("9"))) << "the signal is named";
  }
  EXPECT_EQ(failed, 1);
  // Only the killed file lacks an output: eleven of twelve.
  EXPECT_EQ(FilesIn(FIn + QStringLiteral("/out")).size(), heavy.size() - 1);
}

TEST_F(BatchParallelTest, ResumeDoesWhatAnInterruptedRunLeft) {
  const QString out = FIn + QStringLiteral("/out");
  QProcess process;
  Start(process, Numbers(out, {QStringLiteral("--jobs"), QStringLiteral("1")}));
  while (process.state() == QProcess::Running && FilesIn(out).size() < 5) process.waitForFinished(5);
  process.kill();
  process.waitForFinished();
  QDir(FRuntime).removeRecursively();  // the killed program's own folder
  // Recreated so the resumed run has a runtime folder to work in.
  QDir().mkpath(FRuntime);
  const QStringList before = FilesIn(out);
  ASSERT_GE(before.size(), 5);
  // If all 40 were written before the kill there is nothing left to resume and the test would
  // prove nothing.
  ASSERT_LT(before.size(), kFiles) << "the run ended before it was interrupted";
  QHash<QString, QDateTime> written;
  // Modification times of the outputs already written, to show later that resume left them alone.
  for (const QString &name : before) written[name] = QFileInfo(out + u'/' + name).lastModified();

  const TRun resumed = Run(Numbers(out, {QStringLiteral("--resume"), QStringLiteral("--json")}));
  EXPECT_EQ(resumed.ExitCode, 0);
  const QJsonObject summary = JsonLines(resumed.Out).last();
  // Every file already written counts as skipped, yet processed still counts all 40.
  EXPECT_EQ(summary[QStringLiteral("skipped")].toInt(), before.size());
  EXPECT_EQ(summary[QStringLiteral("processed")].toInt(), kFiles);
  EXPECT_EQ(FilesIn(out).size(), kFiles);
  for (auto it = written.cbegin(); it != written.cend(); ++it)
    EXPECT_EQ(QFileInfo(out + u'/' + it.key()).lastModified(), it.value()) << it.key().toStdString();
  // A source changed after its output was written is done again.
  QThread::msleep(1100);
  // Same bytes, new modification time.
  WriteAll(FFiles[0], ReadAll(FFiles[0]));
  const QList<QJsonObject> again = JsonLines(Run(Numbers(out, {QStringLiteral("--resume"), QStringLiteral("--json")})).Out);
  // f01, now newer than its output, is done again and reported first.
  EXPECT_EQ(again.first()[QStringLiteral("status")].toString(), QStringLiteral("done"));
  // The other 39 are skipped.
  EXPECT_EQ(again.last()[QStringLiteral("skipped")].toInt(), kFiles - 1);
}

TEST_F(BatchParallelTest, ShardsCoverEveryFileOnceWhateverTheOrder) {
  const QString whole = FIn + QStringLiteral("/whole"), parts = FIn + QStringLiteral("/parts");
  ASSERT_EQ(Run(Numbers(whole)).ExitCode, 0);
  QSet<QString> seen;
  QStringList reversed = FFiles;
  std::reverse(reversed.begin(), reversed.end());
  for (int part = 1; part <= 3; ++part) {
    // Each machine may list the files in its own order.
    const QStringList files = part == 2 ? reversed : FFiles;
    const TRun run = Run(QStringList{QStringLiteral("numbers"), QStringLiteral("--shard"),
                                     QStringLiteral("%1/3").arg(part), QStringLiteral("--json"), QStringLiteral("-o"),
                                     parts} + files);
    ASSERT_EQ(run.ExitCode, 0);
    const QJsonArray done = JsonLines(run.Out).last()[QStringLiteral("files")].toArray();
    // Each of three parts gets at least 40 / 3 = 13 files (integer division).
    EXPECT_GE(done.size(), kFiles / 3);
    for (const QJsonValue &file : done) {
      const QString input = file.toObject()[QStringLiteral("input")].toString();
      // A file reported by two parts fails here.
      EXPECT_FALSE(seen.contains(input)) << input.toStdString() << " is in two parts";
      seen.insert(input);
    }
  }
  // The three parts together must cover all 40 files.
  EXPECT_EQ(seen.size(), kFiles);
  ExpectSameOutputs(whole, parts);
  // 0/3 and 4/3 name a part outside 1 to 3, 1/0 has no parts and x is no spec; each is a usage
  // error, exit 2.
  for (const QString &bad : {QStringLiteral("0/3"), QStringLiteral("4/3"), QStringLiteral("1/0"), QStringLiteral("x")})
    EXPECT_EQ(Run(QStringList{QStringLiteral("numbers"), QStringLiteral("--shard"), bad, QStringLiteral("-o"), parts} +
                  FFiles)
                  .ExitCode,
              2)
        << bad.toStdString();
}

// Three parts side by side under GNU parallel give what one run gives.
TEST_F(BatchParallelTest, GnuParallelRunsThePartsOfOneJob) {
  const QString whole = FIn + QStringLiteral("/whole"), parts = FIn + QStringLiteral("/parts");
  ASSERT_EQ(Run(Numbers(whole)).ExitCode, 0);
  QProcess parallel;
  parallel.setProcessEnvironment(Environment());
  // parallel runs the command once for each value after ":::", putting it in place of {}, so
  // shards 1/3, 2/3 and 3/3 run three at a time into one output folder.
  parallel.start(QStringLiteral("parallel"),
                 QStringList{QStringLiteral("--will-cite"), QStringLiteral("--jobs"), QStringLiteral("3"),
                             BuildDir() + QStringLiteral("/korvane-batch"), QStringLiteral("numbers"),
                             QStringLiteral("--jobs"), QStringLiteral("1"), QStringLiteral("--shard"),
                             QStringLiteral("{}/3"), QStringLiteral("-o"), parts} +
                     FFiles + QStringList{QStringLiteral(":::"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
  ASSERT_TRUE(parallel.waitForStarted()) << "GNU parallel comes with scripts/setup.sh";
  ASSERT_TRUE(parallel.waitForFinished(300000));
  EXPECT_EQ(parallel.exitCode(), 0) << parallel.readAllStandardError().constData();
  // The shards together write exactly what the single run wrote.
  ExpectSameOutputs(whole, parts);
}

}  // namespace
}  // namespace korvane::test
