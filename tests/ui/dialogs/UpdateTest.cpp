// The update check against answers of a server on 127.0.0.1, and the
// organizer's question about a newer version.

#include "TestPki.h"
#include "DialogsTestApp.h"
#include "TestSupport.h"
#include "uLog.h"
#include "uEditorController.h"
#include "uUpdate.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using korvane::test::pki::THttpReply;
using korvane::test::pki::THttpRequest;
using korvane::test::pki::TTestServer;

namespace {

TEST(IsNewer, ComparesThreeNumericParts) {
  struct TCase {
    const char *Local, *Remote;
    bool Newer;
  };
  const TCase cases[] = {
      {"1.3.0", "1.10.0", true},  // numbers, not text
      {"1.3.0", "1.3", false},     {"1.3.0", "1.3.0.5", false},  // a fourth part is never compared
      {"1.3.0", "1.3.0", false},   {"1.3.0", "1.3.1", true},     {"1.3.0", "1.2.9", false},
      {"1.3.0", "2", true},        {"1.3.0", "0.9.9", false},    {"1.3.0", "1.4.x", true},
      {"1.3.0", "x.9.9", false},  // a non-numeric part counts 0
      {"1.3.0", "", false},        {"1.3.0", "1.3.0-beta", false}, {"1.3", "1.3.0", false},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(TUpdateChecker::IsNewer(c.Local, c.Remote), c.Newer) << c.Local << " vs " << c.Remote;
}

int UpdateLogLines() {
  QFile log(LogPath());
  if (!log.open(QIODevice::ReadOnly)) return 0;
  return static_cast<int>(log.readAll().count("Update check: "));
}

// Runs one check to its end (at most 15 s) and returns whether it gave a result.
bool RunToEnd(const TUpdateRequest &request, TServerInfo &info) {
  TUpdateChecker checker;
  checker.CheckAsync(request);
  const QDeadlineTimer deadline(15000);
  while (!checker.Finished() && !deadline.hasExpired()) QThread::msleep(10);
  EXPECT_TRUE(checker.Finished()) << "the check hangs";
  const bool ready = checker.Ready(info);
  TServerInfo again;
  EXPECT_FALSE(checker.Ready(again)) << "a result is handed out once";
  return ready;
}

TUpdateRequest LocalRequest(const QString &url) {
  TUpdateRequest request{url};
  request.ConnectTimeoutMs = 1000;
  request.ResponseTimeoutMs = 1000;
  request.AllowLoopbackHttp = true;
  return request;
}

THttpReply Answer(const QByteArray &body, int status = 200) {
  THttpReply reply;
  reply.Status = status;
  reply.Body = body;
  return reply;
}

TEST(UpdateCheck, GoodAnswersGiveTheVersion) {
  struct TCase {
    QByteArray Body;
    QString Version;
    bool Newer;
  };
  const TCase cases[] = {
      {R"({"version":"1.10.0","notes":"x"})", "1.10.0", true},
      {R"({"version":" 1.3.0 "})", "1.3.0", false},
      {R"({"version":"1.2.9"})", "1.2.9", false},
      {"\xEF\xBB\xBF{\"version\":\"2.0\"}", "2.0", true},
  };
  for (const TCase &c : cases) {
    TTestServer server([&](const THttpRequest &) { return Answer(c.Body); });
    TServerInfo info;
    ASSERT_TRUE(RunToEnd(LocalRequest(server.Url("/download/PdfEditor.json")), info)) << c.Body.constData();
    EXPECT_EQ(info.Version, c.Version);
    EXPECT_EQ(info.HasNewer, c.Newer) << c.Body.constData();
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].Path, "/download/PdfEditor.json");
    EXPECT_EQ(server.Requests()[0].Header("user-agent"), "Korvane PDF Editor/1.3.0");
  }
}

// Whatever comes back, the check ends with no result and one log line.
TEST(UpdateCheck, BadAnswersGiveNothing) {
  QByteArray huge = R"({"version":"9.0.0","pad":")";
  huge += QByteArray(10 * 1024 * 1024, 'x') + "\"}";
  THttpReply redirect = Answer(R"({"version":"9.0.0"})", 302);
  redirect.Location = "/elsewhere.json";
  THttpReply endless = Answer("{\"version\":\"9.0.0\",\"pad\":\"");
  endless.FillerBytes = qint64(1) << 32;
  const std::pair<const char *, THttpReply> cases[] = {
      {"not JSON", Answer("<html>Not here</html>")},
      {"an array", Answer(R"(["9.0.0"])")},
      {"a number", Answer("9")},
      {"no version", Answer(R"({"name":"x"})")},
      {"version not a string", Answer(R"({"version":9})")},
      {"letters", Answer(R"({"version":"9.0.0beta"})")},
      {"letters only", Answer(R"({"version":"nine"})")},
      {"10 MB answer", Answer(huge)},
      {"endless answer", endless},
      {"error status", Answer(R"({"version":"9.0.0"})", 404)},
      {"redirect", redirect},
  };
  for (const auto &[name, reply] : cases) {
    TTestServer server([&](const THttpRequest &request) {
      return request.Path == "/elsewhere.json" ? Answer(R"({"version":"9.0.0"})") : reply;
    });
    const int logged = UpdateLogLines();
    TServerInfo info;
    EXPECT_FALSE(RunToEnd(LocalRequest(server.Url("/v.json")), info)) << name;
    EXPECT_EQ(UpdateLogLines(), logged + 1) << name;
    EXPECT_EQ(server.Requests().size(), 1u) << name << ": a redirect is never followed";
    EXPECT_LT(server.SentBytes(), 64 * 1024 * 1024) << name << ": the transfer ends soon after 64 KiB";
  }
}

// A server that takes the connection and never says a word.
TEST(UpdateCheck, SilentServerTimesOut) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  socklen_t size = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &size);
  const QString url = QStringLiteral("http://127.0.0.1:%1/v.json").arg(ntohs(addr.sin_port));
  QElapsedTimer clock;
  clock.start();
  TServerInfo info;
  EXPECT_FALSE(RunToEnd(LocalRequest(url), info));
  EXPECT_LT(clock.elapsed(), 10000);
  close(listener);
}

// Plain http, other schemes and broken addresses are refused before any request.
TEST(UpdateCheck, OnlyHttpsIsAsked) {
  TTestServer server([](const THttpRequest &) { return Answer(R"({"version":"9.0.0"})"); });
  TUpdateRequest plain = LocalRequest(server.Url("/v.json"));
  plain.AllowLoopbackHttp = false;
  const TUpdateRequest cases[] = {
      plain,
      LocalRequest(QStringLiteral("file:///etc/hostname")),
      LocalRequest(QStringLiteral("ftp://127.0.0.1:%1/v.json").arg(server.Port())),
      LocalRequest(QStringLiteral("not an address")),
  };
  for (const TUpdateRequest &request : cases) {
    const int logged = UpdateLogLines();
    TServerInfo info;
    EXPECT_FALSE(RunToEnd(request, info)) << request.Url.toStdString();
    EXPECT_EQ(UpdateLogLines(), logged + 1);
  }
  EXPECT_TRUE(server.Requests().empty());
}

// The editor's update poll asks once the answer is there, and only with the
// setting on.
class UpdatePollTest : public ::testing::Test {
protected:
  void SetUp() override { TestApp(); }

  // Starts the editor's check against a server answering version and
  // returns the versions it asked about once the answer was taken (at most 5 s).
  QStringList Questions(const char *version, bool settingOn, int *requests = nullptr) {
    TTestServer server([&](const THttpRequest &) {
      return Answer(QByteArray("{\"version\":\"") + version + "\"}");
    });
    TSettings settings;
    settings.SetCheckForUpdates(settingOn);
    TUpdatePoll poll(settings);
    QStringList asked;
    poll.AskDownload = [&](const QString &v) {
      asked << v;
      return false;
    };
    poll.Start(LocalRequest(server.Url("/v.json")));
    const QDeadlineTimer deadline(5000);
    while (poll.Waiting() && !deadline.hasExpired()) QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(poll.Waiting()) << "no answer taken within 5 s";
    if (requests) *requests = static_cast<int>(server.Requests().size());
    return asked;
  }
};

TEST_F(UpdatePollTest, AsksAboutANewerVersionOnce) {
  EXPECT_EQ(Questions("2.0.1", true), QStringList{"2.0.1"});
}

TEST_F(UpdatePollTest, SameVersionAsksNothing) { EXPECT_TRUE(Questions("1.3.0", true).isEmpty()); }

TEST_F(UpdatePollTest, SettingOffNeitherAsksNorCallsTheSite) {
  int requests = -1;
  EXPECT_TRUE(Questions("2.0.1", false, &requests).isEmpty());
  EXPECT_EQ(requests, 0);
}

}  // namespace
