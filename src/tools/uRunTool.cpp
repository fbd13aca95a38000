#include "uRunTool.h"

#include "uFormat.h"
#include "uLog.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr int kReadPiece = 4096;
// What a pipe can hold by far; draining stops there even if a process left
// behind keeps writing.
constexpr int kDrainPieces = 256;
constexpr int kPollIntervalMs = 50;
constexpr int kKillWaitMs = 5000;
constexpr int kBinSearchLevels = 5;

using TClock = std::chrono::steady_clock;

QString ProgramDir() {
  return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

bool IsToolFile(const QString &path) {
  const QFileInfo info(path);
  return info.isFile() && info.isExecutable();
}

int MillisecondsUntil(TClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
  return left < 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// A file descriptor closed when it goes out of scope.
class TFd {
public:
  explicit TFd(int fd = -1) : FFd(fd) {}
  ~TFd() { Close(); }
  TFd(const TFd &) = delete;
  TFd &operator=(const TFd &) = delete;
  int Get() const { return FFd; }
  bool Valid() const { return FFd >= 0; }
  void Reset(int fd) {
    Close();
    FFd = fd;
  }
  void Close() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
  }

private:
  int FFd;
};

// A pipe whose two ends are closed on every path; neither end is inherited
// by a started program except through an explicit dup2.
struct TPipe {
  TFd Read;
  TFd Write;
  bool Open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    Read.Reset(fds[0]);
    Write.Reset(fds[1]);
    return ::fcntl(fds[0], F_SETFL, O_NONBLOCK) == 0;
  }
};

// A started tool, in its own process group. Until it has been waited for,
// the destructor kills the group and reaps the process, so no path leaves a
// running tool or a zombie behind.
class TChild {
public:
  explicit TChild(pid_t pid) : FPid(pid) {
#ifdef SYS_pidfd_open
    FPidFd.Reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#endif
  }
  ~TChild() {
    if (!FReaped) Terminate();
  }
  TChild(const TChild &) = delete;
  TChild &operator=(const TChild &) = delete;

  // Descriptor that becomes readable when the process ends (-1 without pidfd).
  int EndFd() const { return FPidFd.Get(); }
  bool Reaped() const { return FReaped; }

  bool TryReap() {
    if (FReaped) return true;
    int status = 0;
    const pid_t r = ::waitpid(FPid, &status, WNOHANG);
    if (r == FPid) {
      FReaped = true;
      FStatus = status;
    } else if (r < 0 && errno != EINTR) {
      FReaped = true;  // not our child any more (SIGCHLD ignored elsewhere)
      FStatusKnown = false;
    }
    return FReaped;
  }

  bool WaitReaped(int ms) {
    const auto deadline = TClock::now() + std::chrono::milliseconds(ms);
    while (!TryReap()) {
      const int left = MillisecondsUntil(deadline);
      if (left == 0) return false;
      WaitForEnd(std::min(left, kPollIntervalMs));
    }
    return true;
  }

  // Waits until the process may have ended, at most ms.
  void WaitForEnd(int ms) {
    if (FPidFd.Valid()) {
      pollfd p{FPidFd.Get(), POLLIN, 0};
      ::poll(&p, 1, ms);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 2)));
    }
  }

  // Kills the tool and what it started in its group, and waits for it up to
  // 5 s; a process that does not end by then is reaped by a helper thread.
  void Terminate() {
    ::kill(-FPid, SIGKILL);
    ::kill(FPid, SIGKILL);
    if (!WaitReaped(kKillWaitMs)) ReapInBackground();
  }

  // The tool's own exit code; 128 + signal for a tool killed by a signal.
  int ExitCode() const {
    if (!FStatusKnown) return kRunToolFailed;
    if (WIFEXITED(FStatus)) return WEXITSTATUS(FStatus);
    if (WIFSIGNALED(FStatus)) return 128 + WTERMSIG(FStatus);
    return kRunToolFailed;
  }

private:
  void ReapInBackground() {
    LogFmt(QStringLiteral("Nastroj PID %d se po ukonceni nedocekal, uklidi se na pozadi"), {FPid});
    const pid_t pid = FPid;
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    FReaped = true;
  }

  pid_t FPid;
  TFd FPidFd;
  bool FReaped = false;
  bool FStatusKnown = true;
  int FStatus = 0;
};

// posix_spawn attributes and file actions, destroyed on every path.
class TSpawnSetup {
public:
  TSpawnSetup() {
    FOk = ::posix_spawnattr_init(&FAttr) == 0;
    FOk = (::posix_spawn_file_actions_init(&FActions) == 0) && FOk;
  }
  ~TSpawnSetup() {
    ::posix_spawn_file_actions_destroy(&FActions);
    ::posix_spawnattr_destroy(&FAttr);
  }
  TSpawnSetup(const TSpawnSetup &) = delete;
  TSpawnSetup &operator=(const TSpawnSetup &) = delete;

  // The child writes standard output and error into outFd, runs in dir, in a
  // new process group, with default signal handling and no other descriptor
  // than the standard three.
  bool Prepare(int outFd, const QByteArray &dir) {
    if (!FOk) return false;
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    return ::posix_spawnattr_setflags(&FAttr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                  POSIX_SPAWN_SETSIGDEF) == 0 &&
           ::posix_spawnattr_setpgroup(&FAttr, 0) == 0 && ::posix_spawnattr_setsigmask(&FAttr, &none) == 0 &&
           ::posix_spawnattr_setsigdefault(&FAttr, &defaults) == 0 &&
           ::posix_spawn_file_actions_adddup2(&FActions, outFd, STDOUT_FILENO) == 0 &&
           ::posix_spawn_file_actions_adddup2(&FActions, outFd, STDERR_FILENO) == 0 &&
           ::posix_spawn_file_actions_addclosefrom_np(&FActions, STDERR_FILENO + 1) == 0 &&
           ::posix_spawn_file_actions_addchdir_np(&FActions, dir.constData()) == 0;
  }

  pid_t Spawn(const QByteArray &exe, const std::vector<char *> &argv, char *const *envp) {
    pid_t pid = -1;
    if (::posix_spawn(&pid, exe.constData(), &FActions, &FAttr, argv.data(), envp) != 0) return -1;
    return pid;
  }

private:
  bool FOk = false;
  posix_spawnattr_t FAttr;
  posix_spawn_file_actions_t FActions;
};

// Reads what is waiting in the pipe, at most one piece unless drain is set.
// Returns false once the pipe has reached its end or failed.
bool ReadPipe(int fd, QByteArray &buffer, bool drain) {
  char piece[kReadPiece];
  for (int pieces = drain ? kDrainPieces : 1;;) {
    const ssize_t n = ::read(fd, piece, sizeof piece);
    if (n > 0) {
      buffer.append(piece, n);
      if (--pieces > 0) continue;
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

enum class TRunEnd { reEnded, reTimedOut, reCancelled };

// Gathers the tool's output until it ends, the deadline passes or the
// caller asks to stop.
TRunEnd CollectUntilEnd(TChild &child, TPipe &pipe, QByteArray &buffer, TClock::time_point deadline,
                        const std::atomic<bool> *cancel) {
  for (;;) {
    if (cancel && cancel->load()) return TRunEnd::reCancelled;
    const int left = MillisecondsUntil(deadline);
    if (left == 0) return TRunEnd::reTimedOut;
    if (!pipe.Read.Valid()) {
      child.WaitForEnd(std::min(left, kPollIntervalMs));
    } else {
      pollfd fds[2] = {{pipe.Read.Get(), POLLIN, 0}, {child.EndFd(), POLLIN, 0}};
      ::poll(fds, child.EndFd() >= 0 ? 2 : 1, std::min(left, kPollIntervalMs));
      if (fds[0].revents != 0 && !ReadPipe(pipe.Read.Get(), buffer, false)) pipe.Read.Close();
    }
    if (child.TryReap()) {
      // Drain once more: whatever the tool wrote before it ended. A process it
      // left behind holding the pipe does not keep the run going.
      if (pipe.Read.Valid()) ReadPipe(pipe.Read.Get(), buffer, true);
      return TRunEnd::reEnded;
    }
  }
}

QString TimeOutText(const QString &exe, int timeoutMs) {
  return Format(QStringLiteral("Nástroj %s přestal odpovídat — po %d minutách běhu se ukončil. Zkuste to "
                               "prosím znovu, u velkého dokumentu po částech."),
                {QFileInfo(exe).fileName(), timeoutMs / 60000});
}

// The program's environment with the given "NAME=value" entries set over it.
class TEnvironment {
public:
  explicit TEnvironment(const QStringList &entries) {
    QList<QByteArray> names;
    for (const QString &entry : entries) {
      FStore << entry.toLocal8Bit();
      names << FStore.last().left(FStore.last().indexOf('=') + 1);
    }
    for (char **e = environ; *e; ++e) {
      const QByteArray entry(*e);
      const bool replaced = std::any_of(names.cbegin(), names.cend(), [&](const QByteArray &n) { return entry.startsWith(n); });
      if (!replaced) FStore << entry;
    }
    for (QByteArray &entry : FStore) FPointers.push_back(entry.data());
    FPointers.push_back(nullptr);
  }
  char *const *Get() const { return FPointers.data(); }

private:
  QList<QByteArray> FStore;
  std::vector<char *> FPointers;
};

}  // namespace

QString FindToolFrom(const QString &exeDir, const QString &name) {
  QString dir = QDir::cleanPath(exeDir);
  if (IsToolFile(QDir(dir).filePath(name))) return QDir(dir).filePath(name);
  for (int level = 0; level < kBinSearchLevels; ++level) {
    const QString candidate = QDir(dir).filePath(QStringLiteral("bin/") + name);
    if (IsToolFile(candidate)) return candidate;
    if (QDir(dir).isRoot()) break;
    const QString up = QFileInfo(dir).path();
    if (up.isEmpty() || up == dir) break;
    dir = up;
  }
  return QStandardPaths::findExecutable(name);
}

QString FindTool(const QString &name) { return FindToolFrom(ProgramDir(), name); }

QString QuoteArg(const QString &arg) {
  QString quoted = QStringLiteral("\"");
  qsizetype backslashes = 0;
  for (const QChar c : arg) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    if (c == u'"') {
      quoted += QString(2 * backslashes + 1, u'\\');
    } else {
      quoted += QString(backslashes, u'\\');
    }
    quoted += c;
    backslashes = 0;
  }
  quoted += QString(2 * backslashes, u'\\');
  quoted += u'"';
  return quoted;
}

QString CommandLineText(const QString &exe, const QStringList &args) {
  QString line = QuoteArg(exe);
  for (const QString &arg : args) line += u' ' + QuoteArg(arg);
  return line;
}

int RunTool(const QString &exe, const QStringList &args, QString &output, int timeoutMs) {
  return RunTool(exe, args, output, timeoutMs, TToolRunOptions{});
}

int RunTool(const QString &exe, const QStringList &args, QString &output, int timeoutMs,
            const TToolRunOptions &options) {
  output.clear();
  const auto deadline = TClock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));

  TPipe pipe;
  if (!pipe.Open()) return kRunToolFailed;

  const QByteArray exeBytes = QFile::encodeName(exe);
  QList<QByteArray> argBytes{exeBytes};
  for (const QString &arg : args) argBytes << arg.toUtf8();
  std::vector<char *> argv;
  for (QByteArray &a : argBytes) argv.push_back(a.data());
  argv.push_back(nullptr);

  TSpawnSetup setup;
  if (!setup.Prepare(pipe.Write.Get(), QFile::encodeName(QFileInfo(exe).absolutePath()))) return kRunToolFailed;
  const TEnvironment environment(options.Environment);
  const pid_t pid = setup.Spawn(exeBytes, argv, options.Environment.isEmpty() ? environ : environment.Get());
  if (pid <= 0) return kRunToolFailed;
  TChild child(pid);
  pipe.Write.Close();

  QByteArray buffer;
  switch (CollectUntilEnd(child, pipe, buffer, deadline, options.Cancel)) {
    case TRunEnd::reEnded: break;
    case TRunEnd::reCancelled: child.Terminate(); return kRunToolCancelled;
    case TRunEnd::reTimedOut:
      child.Terminate();
      output = TimeOutText(exe, timeoutMs);
      return kRunToolTimedOut;
  }
  output = QString::fromUtf8(buffer);
  return child.ExitCode();
}
