#include "PdfBuilder.h"
#include "TestSupport.h"
#include "uLog.h"
#include "uStartup.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <vector>

using namespace korvane::test;

namespace {

TEST(StartupTest, ClassifiesArguments) {
  struct TCase {
    QStringList args;
    bool printSwitch;
    QStringList pdfs;
    QStringList images;
    bool silentPrint;
  };
  const TCase cases[] = {
      {{}, false, {}, {}, false},
      {{"-PRINT", "a.pdf"}, true, {"a.pdf"}, {}, true},
      {{"a.pdf", "/Print"}, true, {"a.pdf"}, {}, true},
      {{"/print", "notes.txt"}, true, {}, {}, false},
      {{"/printer", "a.pdf"}, false, {"a.pdf"}, {}, false},
      {{"--print", "a.pdf"}, false, {"a.pdf"}, {}, false},
      {{"print", "a.pdf"}, false, {"a.pdf"}, {}, false},
      {{"a.pdf", "b.PDF", "c.Pdf"}, false, {"a.pdf", "b.PDF", "c.Pdf"}, {}, false},
      {{"s.JPG", "t.jpeg", "u.png", "v.Bmp", "w.gif", "x.tiff"}, false, {}, {"s.JPG", "t.jpeg", "u.png", "v.Bmp"}, false},
      {{"/print", "scan.jpg"}, true, {}, {"scan.jpg"}, false},
      {{"dir.pdf/file", "noext", "archive.pdf.zip", ".pdf"}, false, {".pdf"}, {}, false},
      {{"/home/u/my files/a b.pdf", "img.jpg", "z.pdf"}, false, {"/home/u/my files/a b.pdf", "z.pdf"}, {"img.jpg"}, false},
      // "--" ends the switches: a file named like one is a file.
      {{"--", "-print", "a.pdf"}, false, {"a.pdf"}, {}, false},
      {{"/print", "--", "-print.pdf", "--", "/print"}, true, {"-print.pdf"}, {}, true},
      {{"--", "-x.png", "--.pdf"}, false, {"--.pdf"}, {"-x.png"}, false},
  };
  for (const TCase &c : cases) {
    const TCommandLine cmd = ParseCommandLine(c.args);
    const std::string what = c.args.join(' ').toStdString();
    EXPECT_EQ(cmd.PrintSwitch, c.printSwitch) << what;
    EXPECT_EQ(cmd.PdfFiles, c.pdfs) << what;
    EXPECT_EQ(cmd.ImageFiles, c.images) << what;
    EXPECT_EQ(cmd.SilentPrint(), c.silentPrint) << what;
  }
}

TEST(StartupTest, ToolkitSeesOnlyArgumentsBeforeEndOfOptions) {
  struct TCase {
    std::vector<const char *> argv;
    int qtCount;
  };
  const TCase cases[] = {
      {{"prog"}, 1},
      {{"prog", "a.pdf", "-style", "x"}, 4},
      {{"prog", "/print", "--", "-platformpluginpath", "/tmp/evil"}, 2},
      {{"prog", "--"}, 1},
      {{"prog", "a.pdf", "--", "--"}, 2},
  };
  for (const TCase &c : cases) {
    std::vector<char *> argv;
    for (const char *a : c.argv) argv.push_back(const_cast<char *>(a));
    EXPECT_EQ(QtArgumentCount(static_cast<int>(argv.size()), argv.data()), c.qtCount) << c.argv.size();
  }
}

// The program itself: a print run starts, logs and ends without a window.
TEST(StartupTest, ProgramPrintRunLogsStartAndEnd) {
  QFile::remove(LogPath());
  const TRunResult r = RunProgram(BuildDir() + "/KorvanePdfEditor", {"-PRINT", ScratchDir() + "/none.pdf"}, 30000);
  EXPECT_EQ(r.ExitCode, 0) << r.Output.toStdString();
  const QList<QByteArray> lines = ReadAll(LogPath()).split('\n');
  ASSERT_GE(lines.size(), 2);
  const QString first = QString::fromUtf8(lines.first());
  EXPECT_TRUE(first.contains(QRegularExpression(R"(  === start 1\.3\.0, .*/KorvanePdfEditor, PID \d+ ===\r$)")))
      << first.toStdString();
  EXPECT_TRUE(ReadAll(LogPath()).endsWith("  === konec ===\r\n"));
}

// The file managers' launcher passes the paths after "--": names like the
// toolkit's own options reach the print run as files, and the toolkit never
// takes them (a "-platform" would otherwise end the program at start).
TEST(StartupTest, ProgramTakesNamesAfterEndOfOptionsAsFiles) {
  QFile::remove(LogPath());
  const TRunResult r = RunProgram(BuildDir() + "/KorvanePdfEditor",
                                  {"/print", "--", "-platform", "-print", ScratchDir() + "/none.pdf"}, 30000);
  EXPECT_EQ(r.ExitCode, 0) << r.Output.toStdString();
  const QByteArray log = ReadAll(LogPath());
  EXPECT_TRUE(log.contains("  TISK z prikazove radky: 1 souboru\r\n")) << log.constData();
  EXPECT_TRUE(log.endsWith("  === konec ===\r\n")) << log.constData();
}

}  // namespace

namespace {

// Asked to end by the system, the program leaves its event loop normally:
// the end line is logged and the process temporary folder is removed.
TEST(StartupTest, TerminationSignalEndsTheRunCleanly) {
  QFile::remove(LogPath());
  // An image on the command line makes the organizer write into the folder.
  const QString image = NewTempDir("term") + "/scan.png";
  QImage picture(40, 30, QImage::Format_RGB32);
  picture.fill(Qt::darkCyan);
  ASSERT_TRUE(picture.save(image));
  QProcess program;
  program.start(BuildDir() + "/KorvanePdfEditor", {image});
  ASSERT_TRUE(program.waitForStarted(10000));
  // The program's private folder in the runtime folder it inherited.
  const QDir base(QFile::decodeName(qgetenv("XDG_RUNTIME_DIR")));
  const QString pattern = QString("KorvanePdfEditor-%1-*").arg(program.processId());
  QString tempDir;
  for (int i = 0; i < 200 && tempDir.isEmpty(); ++i) {
    const QStringList found = base.entryList({pattern}, QDir::Dirs);
    if (!found.isEmpty()) tempDir = base.filePath(found.first());
    else QThread::msleep(50);
  }
  ASSERT_FALSE(tempDir.isEmpty()) << "the window never came up";
  program.terminate();
  ASSERT_TRUE(program.waitForFinished(20000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_TRUE(ReadAll(LogPath()).endsWith("  === konec ===\r\n"));
  EXPECT_FALSE(QFileInfo::exists(tempDir));
}

// A termination signal that arrives while a message box of the start-up is
// open (a damaged file on the command line, a first page that cannot be
// shown) ends the program too; the box is shown once.
TEST(StartupTest, TerminationSignalDuringAStartUpMessageEndsTheProgram) {
  const QString folder = NewTempDir("termbox");
  const struct {
    const char *Name;
    QByteArray Pdf;
  } cases[] = {
      {"damaged file", "%PDF-1.4\nno objects at all\n"},
      {"first page of 2147483647 points",
       BuildClassicPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 2147483647] >>"})},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    QFile::remove(LogPath());
    const QString file = folder + "/doc.pdf";
    WriteAll(file, c.Pdf);
    QProcess program;
    program.start(BuildDir() + "/KorvanePdfEditor", {file});
    ASSERT_TRUE(program.waitForStarted(10000));
    bool asked = false;
    for (int i = 0; i < 300 && !asked; ++i) {
      asked = ReadAll(LogPath()).contains("  DIALOG ");
      if (!asked) QThread::msleep(50);
    }
    ASSERT_TRUE(asked) << "no message box came up";
    QThread::msleep(300);  // a second box would come now
    program.terminate();
    const bool ended = program.waitForFinished(20000);
    if (!ended) program.kill();
    ASSERT_TRUE(ended) << "the signal was lost";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    const QByteArray log = ReadAll(LogPath());
    EXPECT_EQ(log.count("  DIALOG "), 1) << log.constData();
    EXPECT_TRUE(log.endsWith("  === konec ===\r\n")) << log.constData();
  }
}

}  // namespace
