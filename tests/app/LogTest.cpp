/*
 * Tests the shared log: its line layout, the cut above one mebibyte, lines written when formatting
 * fails, error lines, and that several threads or processes writing at once never damage a line.
 * Each test starts with the log file removed.
 */
#include "TestSupport.h"
#include "uErrors.h"
#include "uLog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <unistd.h>

#include <memory>
#include <thread>
#include <vector>

using namespace korvane::test;

namespace {

KORVANE_DECLARE_ERROR(ETestError, EKorvaneError)

class LogTest : public ::testing::Test {
protected:
  void SetUp() override { QFile::remove(LogPath()); }
  static QList<QByteArray> Lines() {
    // Splitting on '\n' leaves an empty piece after the last line, which is dropped.
    QList<QByteArray> lines = ReadAll(LogPath()).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
  }
  // The text of a line after its time stamp and process id.
  static QString TextOf(const QByteArray &line) {
    // A line reads "<stamp> [pid]  text\r": the text starts three characters after "]  ", and
    // chopped(1) drops the CR that the split left.
    return QString::fromUtf8(line.mid(line.indexOf("]  ") + 3).chopped(1));
  }
};

TEST_F(LogTest, LineFormat) {
  LogWrite("Příliš žluťoučký kůň");
  const QByteArray data = ReadAll(LogPath());
  // Instances share the log: each line names its process.
  const QRegularExpressionMatch head =
      QRegularExpression(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[(\d+)\]  )").match(QString::fromUtf8(data));
  ASSERT_TRUE(head.hasMatch()) << data.toStdString();
  EXPECT_EQ(head.captured(1).toLongLong(), static_cast<long long>(getpid()));
  // UTF-8 with no byte order mark, each line ended with CR LF.
  EXPECT_TRUE(data.endsWith("Příliš žluťoučký kůň\r\n"));
  EXPECT_FALSE(data.startsWith("\xEF\xBB\xBF"));
}

TEST_F(LogTest, CutAboveOneMebibyteOnly) {
  struct TCase {
    qint64 size;
    bool emptied;
  };
  // A log of exactly 1048576 bytes is kept and appended to; one byte more empties it before the
  // new line, leaving under 100 bytes.
  for (const TCase c : {TCase{1048576, false}, TCase{1048577, true}}) {
    WriteAll(LogPath(), QByteArray(c.size, 'x'));
    LogWrite("next");
    const qint64 size = QFile(LogPath()).size();
    if (c.emptied) EXPECT_LT(size, 100) << c.size;
    else EXPECT_GT(size, c.size) << c.size;
  }
}

TEST_F(LogTest, FormatFailureWritesFormatString) {
  // "abc" cannot fill %d, so the line holds the format string and a bracketed error note instead
  // of raising.
  LogFmt("%d", {"abc"});
  LogFmt("strana %d z %d", {3, 7});
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(TextOf(lines[0]).startsWith("%d [chyba formatu: ")) << lines[0].toStdString();
  EXPECT_TRUE(TextOf(lines[0]).endsWith("]"));
  EXPECT_EQ(TextOf(lines[1]), "strana 3 z 7");
}

TEST_F(LogTest, ErrorLines) {
  const ETestError error("Soubor nelze otevřít.");
  const std::runtime_error plain("plain");
  // With a project error the line gives class name and message, with no exception a fixed note,
  // and with a std exception its standard type.
  LogError("Otevreni", &error);
  LogError("Ukladani");
  LogError("Jinde", &plain);
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(TextOf(lines[0]), "CHYBA v Otevreni: ETestError: Soubor nelze otevřít.");
  EXPECT_EQ(TextOf(lines[1]), "CHYBA v Ukladani: bez vyjimky");
  EXPECT_EQ(TextOf(lines[2]), "CHYBA v Jinde: std::runtime_error: plain");
}

TEST_F(LogTest, ThreadsWriteWholeLines) {
  // 4 threads with 200 lines each give 800 lines; every one must end with CR and the whole
  // payload, otherwise two writes were mixed.
  constexpr int kThreads = 4, kLines = 200;
  const QString payload(300, u'ž');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) LogWrite(QString("T%1 ").arg(t) + payload);
    });
  for (auto &th : threads) th.join();
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), kThreads * kLines);
  for (const QByteArray &line : lines) {
    ASSERT_TRUE(line.endsWith("\r"));
    ASSERT_TRUE(TextOf(line).endsWith(payload)) << "interleaved line";
  }
}

// Two editors may run at once; neither may overwrite the other's lines.
TEST_F(LogTest, ProcessesWritingAtOnceKeepEveryLine) {
  // Three child processes of 400 lines each must give 1200 whole lines in the shared file.
  constexpr int kProcesses = 3, kLines = 400;
  std::vector<std::unique_ptr<QProcess>> children;
  for (int p = 0; p < kProcesses; ++p) {
    children.push_back(std::make_unique<QProcess>());
    children.back()->start(BuildDir() + "/korvane_log_child", {QString("P%1").arg(p), QString::number(kLines)});
  }
  for (auto &child : children) {
    ASSERT_TRUE(child->waitForFinished(60000));
    ASSERT_EQ(child->exitCode(), 0);
  }
  const auto lines = Lines();
  EXPECT_EQ(lines.size(), kProcesses * kLines);
  const QString payload(300, u'ž');
  for (const QByteArray &line : lines) ASSERT_TRUE(TextOf(line).endsWith(payload)) << "damaged line";
}

TEST_F(LogTest, UnwritableLogIsSilent) {
  QFile::remove(LogPath());
  // A folder at the log's path makes opening fail; writing must still not raise.
  ASSERT_TRUE(QDir().mkpath(LogPath()));  // a folder where the file should be
  EXPECT_NO_THROW(LogWrite("lost"));
  EXPECT_NO_THROW(LogFmt("%s", {"lost"}));
  QDir(LogPath()).removeRecursively();
  // A full disk: every write fails.
  ASSERT_TRUE(QFile::link("/dev/full", LogPath()));
  EXPECT_NO_THROW(LogWrite("lost on a full disk"));
  QFile::remove(LogPath());
}

}  // namespace
