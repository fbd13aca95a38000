#pragma once

// Timing another program for the timing programs that compare us with a
// command-line tool: the program runs without a shell, its output goes to
// /dev/null, and the wall time of its whole run is measured.

#include <QByteArray>
#include <QList>

#include <chrono>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvane::bench {

struct TTimedRun {
  double Seconds = 0;
  double CpuSeconds = 0;  // user and system time of the program and what it waited for
  int ExitCode = -1;  // -1: did not start or did not end normally
};

// argv[0] is the program's full path.
inline TTimedRun RunTimed(QList<QByteArray> args) {
  std::vector<char *> argv;
  for (QByteArray &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  TTimedRun run;
  const auto cpu = [] {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  };
  const double cpuBefore = cpu();
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  int status = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0 && waitpid(pid, &status, 0) == pid &&
      WIFEXITED(status))
    run.ExitCode = WEXITSTATUS(status);
  run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.CpuSeconds = cpu() - cpuBefore;
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

}  // namespace korvane::bench
