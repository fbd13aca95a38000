#include "uShellSpawn.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

void WriteErrno(int fd, int err) {
  ssize_t n;
  do n = write(fd, &err, sizeof err);
  while (n < 0 && errno == EINTR);
}

// Runs in the forked child, so only async-signal-safe calls from here on.
[[noreturn]] void RunGrandchild(char *const argv[], int errorFd) {
  if (setsid() < 0) { /* already a group leader: keep the session */ }
  const pid_t grand = fork();
  if (grand < 0) {
    WriteErrno(errorFd, errno);
    _exit(1);
  }
  if (grand > 0) _exit(0);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &dfl, nullptr);  // hosts often ignore it; the editor must not inherit that
  syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
  execve(argv[0], argv, environ);
  WriteErrno(errorFd, errno);
  _exit(127);
}

}  // namespace

int StartDetached(const QString &program, const QStringList &args) {
  std::vector<QByteArray> store;
  store.push_back(QFile::encodeName(program));
  for (const QString &arg : args) store.push_back(QFile::encodeName(arg));
  std::vector<char *> argv;
  for (QByteArray &a : store) argv.push_back(a.data());
  argv.push_back(nullptr);

  int errorPipe[2];
  if (pipe2(errorPipe, O_CLOEXEC) != 0) return errno;
  const pid_t middle = fork();
  if (middle < 0) {
    const int err = errno;
    close(errorPipe[0]);
    close(errorPipe[1]);
    return err;
  }
  if (middle == 0) {
    close(errorPipe[0]);
    RunGrandchild(argv.data(), errorPipe[1]);
  }
  close(errorPipe[1]);
  // The pipe closes without data when exec succeeds (close-on-exec).
  int err = 0;
  ssize_t n;
  do n = read(errorPipe[0], &err, sizeof err);
  while (n < 0 && errno == EINTR);
  close(errorPipe[0]);
  while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {}
  return n == static_cast<ssize_t>(sizeof err) ? err : 0;
}
