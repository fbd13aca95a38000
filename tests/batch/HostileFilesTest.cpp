// Every writer of korvane-batch over files built to break readers, each run
// as a program of its own so that a signal would show: the hostile file ends
// with its own failure message or with an output that outside readers take
// without complaint, and the ordinary file after it is done all the same.
// Each case is bounded by its ctest TIMEOUT (30 s).

#include "BatchTestSupport.h"
#include "HostilePdf.h"
#include "TestPki.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>

#include <tuple>

namespace korvane::test {
namespace {

struct TWriter {
  const char *Name;  // the command, also the test's name
  QStringList (*Options)(const QString &inputs);
  bool Combining = false;
};

QStringList NoOptions(const QString &) { return {}; }

QStringList SignOptions(const QString &inputs) {
  const pki::TIssued root = pki::MakeCa(QStringLiteral("Hostile Root"));
  pki::TCertSpec spec;
  spec.Issuer = &root;
  const QString p12 = inputs + QStringLiteral("/key.p12");
  pki::WritePkcs12(p12, pki::MakeCert(spec));
  const QString password = inputs + QStringLiteral("/pw.txt");
  WriteAll(password, "heslo\n");
  return {QStringLiteral("--p12"), p12, QStringLiteral("--password-file"), password};
}

QStringList ProtectOptions(const QString &inputs) {
  const QString password = inputs + QStringLiteral("/pw.txt");
  WriteAll(password, "tajne\n");
  return {QStringLiteral("--password-file"), password};
}

const QList<TWriter> &Writers() {
  static const QList<TWriter> writers{
      {"numbers", NoOptions},
      {"header", [](const QString &) { return QStringList{QStringLiteral("--header"), QStringLiteral("{n} / {z}")}; }},
      {"watermark", [](const QString &) { return QStringList{QStringLiteral("--text"), QStringLiteral("KONCEPT")}; }},
      {"stamp",
       [](const QString &inputs) {
         return QStringList{QStringLiteral("--image"), WritePicture(inputs, QStringLiteral("stamp.png"), 120, 80)};
       }},
      {"shrink", NoOptions},
      {"redact", [](const QString &) { return QStringList{QStringLiteral("--search"), QStringLiteral("a")}; }},
      {"rotate", NoOptions},
      {"sign", SignOptions},
      {"protect", ProtectOptions},
      {"flatten", NoOptions},
      {"ocr", [](const QString &) { return QStringList{QStringLiteral("--lang"), QStringLiteral("ces")}; }},
      {"to-text", NoOptions},
      {"to-images", [](const QString &) { return QStringList{QStringLiteral("--dpi"), QStringLiteral("36")}; }},
      // The page list saved as one document.
      {"merge", NoOptions, true}};
  return writers;
}

struct TRun {
  bool Signalled = false;
  int ExitCode = -1;
  QByteArray Out, Err;
};

class HostileFilesTest : public ::testing::TestWithParam<std::tuple<int, int>> {
protected:
  void SetUp() override {
    FIn = NewTempDir(QStringLiteral("hostile"));
    FOut = FIn + QStringLiteral("/out");
    FTemp = NewTempDir(QStringLiteral("hostile-tmp"));
    FRuntime = NewTempDir(QStringLiteral("hostile-run"));
    QFile::setPermissions(FRuntime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }

  const TWriter &Writer() const { return Writers()[std::get<0>(GetParam())]; }
  const THostilePdf &Hostile() const { return HostilePdfs()[std::get<1>(GetParam())]; }

  // No wait limit here: the ctest TIMEOUT bounds the case.
  TRun RunBatch(const QStringList &args) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), FTemp);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), FRuntime);
    process.setProcessEnvironment(environment);
    process.start(BuildDir() + QStringLiteral("/korvane-batch"), args);
    process.waitForFinished(-1);
    return {process.exitStatus() == QProcess::CrashExit, process.exitCode(), process.readAllStandardOutput(),
            process.readAllStandardError()};
  }

  QString FIn, FOut, FTemp, FRuntime;
};

// What judge-pdf says of file, a line per complaint. Each file is judged as
// "judged.pdf" in a folder of its own, so that the complaints of an output
// and of its source name the same file.
QSet<QString> Complaints(const QString &file) {
  const QString folder = NewTempDir(QStringLiteral("judged"));
  EXPECT_TRUE(QFile::copy(file, folder + QStringLiteral("/judged.pdf")));
  QProcess judge;
  judge.setWorkingDirectory(folder);
  judge.setProcessChannelMode(QProcess::MergedChannels);
  judge.start(JudgePdfTool(), {QStringLiteral("judged.pdf")});
  judge.waitForFinished(-1);
  QSet<QString> lines;
  for (const QString &line : QString::fromUtf8(judge.readAll()).split(u'\n', Qt::SkipEmptyParts))
    if (!line.startsWith(QStringLiteral("judge-pdf:"))) lines.insert(line);
  return lines;
}

// A heavy output is sound when qpdf reads its objects and walks its pages
// without a warning.
void ExpectSoundStructure(const QString &output) {
  const TRunResult pages = RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--show-pages"), output});
  EXPECT_EQ(pages.ExitCode, 0) << output.toStdString() << "\n" << pages.Output.constData();
}

// An output is sound when outside readers find nothing wrong with it that
// they do not find in its source, and it has the source's pages (a combined
// output holds more). A protected output is judged once opened.
void ExpectSound(const TWriter &writer, QString output, const QString &source, bool heavy) {
  if (!output.endsWith(QStringLiteral(".pdf"))) {
    EXPECT_GT(QFileInfo(output).size(), 0) << output.toStdString();
    return;
  }
  if (QString::fromLatin1(writer.Name) == QStringLiteral("protect")) {
    const QString opened = NewTempDir(QStringLiteral("opened")) + QStringLiteral("/opened.pdf");
    RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--password=tajne"), QStringLiteral("--decrypt"), output, opened});
    output = opened;
  }
  if (heavy) return ExpectSoundStructure(output);
  const QSet<QString> added = Complaints(output) - Complaints(source);
  EXPECT_TRUE(added.isEmpty()) << output.toStdString() << "\n" << QStringList(added.values()).join(u'\n').toStdString();
  const int pages = QpdfPageCount(source);
  if (!writer.Combining && pages > 0) {
    EXPECT_EQ(QpdfPageCount(output), pages) << output.toStdString();
  }
}

TEST_P(HostileFilesTest, EndsWithTheFilesMessageOrASoundOutput) {
  const QString hostile = FIn + u'/' + QString::fromLatin1(Hostile().Name) + QStringLiteral(".pdf");
  WriteAll(hostile, Hostile().Make());
  const QString ordinary = WriteSimplePdf(FIn, QStringLiteral("ordinary.pdf"), 2);
  QStringList args{QString::fromLatin1(Writer().Name)};
  args << Writer().Options(FIn) << QStringLiteral("--json") << QStringLiteral("-o") << FOut << hostile << ordinary;

  const TRun run = RunBatch(args);
  ASSERT_FALSE(run.Signalled) << "the program ended with a signal\n" << run.Err.constData();
  ASSERT_TRUE(run.ExitCode == 0 || run.ExitCode == 3) << run.ExitCode << "\n" << run.Err.constData();
  // One JSON line per file, then the summary.
  const QJsonArray files =
      QJsonDocument::fromJson(run.Out.trimmed().split('\n').last()).object()[QStringLiteral("files")].toArray();
  ASSERT_EQ(files.size(), 2) << run.Out.constData() << run.Err.constData();
  const QJsonObject first = files[0].toObject(), second = files[1].toObject();

  if (first[QStringLiteral("status")].toString() == QStringLiteral("failed")) {
    EXPECT_FALSE(first[QStringLiteral("message")].toString().isEmpty());
    EXPECT_TRUE(first[QStringLiteral("outputs")].toArray().isEmpty());
    if (!Writer().Combining) {
      const QString base = QString::fromLatin1(Hostile().Name);
      for (const QString &left : FilesIn(FOut)) EXPECT_FALSE(left.startsWith(base)) << left.toStdString();
    }
  } else {
    for (const QJsonValue output : first[QStringLiteral("outputs")].toArray())
      ExpectSound(Writer(), output.toString(), hostile, Hostile().Heavy);
  }
  // The run went on: the ordinary file after it is done (a combined output
  // shares the hostile file's fate).
  if (!Writer().Combining) {
    EXPECT_EQ(second[QStringLiteral("status")].toString(), QStringLiteral("done")) << run.Out.constData();
    for (const QJsonValue output : second[QStringLiteral("outputs")].toArray())
      ExpectSound(Writer(), output.toString(), ordinary, false);
  }
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<int, int>> &info) {
  QString writer = QString::fromLatin1(Writers()[std::get<0>(info.param)].Name);
  writer.remove(u'-');
  return writer.toStdString() + "_" + HostilePdfs()[std::get<1>(info.param)].Name;
}

INSTANTIATE_TEST_SUITE_P(EveryWriter, HostileFilesTest,
                         ::testing::Combine(::testing::Range(0, int(Writers().size())),
                                            ::testing::Range(0, int(HostilePdfs().size()))),
                         CaseName);

}  // namespace
}  // namespace korvane::test

namespace korvane::test {
namespace {

// Run on purpose (--gtest_also_run_disabled_tests) to keep the hostile files
// in the folder named by KORVANE_HOSTILE_OUT, for a look with other readers.
TEST(HostileFiles, DISABLED_Write) {
  const QString folder = qEnvironmentVariable("KORVANE_HOSTILE_OUT");
  ASSERT_FALSE(folder.isEmpty());
  QDir().mkpath(folder);
  for (const THostilePdf &file : HostilePdfs())
    WriteAll(folder + u'/' + QString::fromLatin1(file.Name) + QStringLiteral(".pdf"), file.Make());
}

}  // namespace
}  // namespace korvane::test
