// A stand-in for a command-line tool, steered by environment variables:
//   FAKE_TOOL_RECORD  file to write a report into: one line per argument,
//                     "arg:<text>"; for an "@file" argument also "mode:<octal>"
//                     and "line:<text>" for each of its lines; then "fd:<n>"
//                     for each open descriptor
//   FAKE_TOOL_PRINT   number of bytes to print on standard output
//   FAKE_TOOL_MESSAGE text to print on standard error
//   FAKE_TOOL_SLEEP_MS milliseconds to sleep before exiting
//   FAKE_TOOL_EXIT    exit code (default 0)
//   FAKE_TOOL_OUTPUT_LAST  when set, writes kFakeToolOutput into the file
//                     named by the last argument (where qpdf writes its output),
//                     unless that argument is an option: a run such as
//                     "--help=--user-password" asks and writes nothing
#include "FakeToolOutput.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

const char *Env(const char *name) {
  const char *v = std::getenv(name);
  return v && *v ? v : nullptr;
}

void RecordArgFile(std::ofstream &out, const std::string &path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) out << "mode:" << std::oct << (st.st_mode & 07777) << std::dec << "\n";
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) out << "line:" << line << "\n";
}

// The descriptors the tool was started with.
std::vector<std::string> OpenDescriptors() {
  std::vector<std::string> fds;
  DIR *dir = ::opendir("/proc/self/fd");
  if (!dir) return fds;
  const int own = ::dirfd(dir);
  while (const dirent *e = ::readdir(dir))
    if (e->d_name[0] != '.' && std::atoi(e->d_name) != own) fds.push_back(e->d_name);
  ::closedir(dir);
  std::sort(fds.begin(), fds.end());
  return fds;
}

void Record(const char *file, int argc, char **argv) {
  const std::vector<std::string> fds = OpenDescriptors();
  std::ofstream out(file, std::ios::trunc);
  for (int i = 1; i < argc; ++i) {
    out << "arg:" << argv[i] << "\n";
    if (argv[i][0] == '@') RecordArgFile(out, argv[i] + 1);
  }
  for (const std::string &fd : fds) out << "fd:" << fd << "\n";
}

}  // namespace

int main(int argc, char **argv) {
  if (const char *file = Env("FAKE_TOOL_RECORD")) Record(file, argc, argv);
  if (const char *bytes = Env("FAKE_TOOL_PRINT")) {
    const std::string line(99, 'x');
    for (long n = std::atol(bytes); n > 0; n -= 100) std::cout << line.substr(0, n < 100 ? n - 1 : 99) << '\n';
  }
  if (const char *message = Env("FAKE_TOOL_MESSAGE")) std::cerr << message;
  std::cout.flush();
  if (const char *ms = Env("FAKE_TOOL_SLEEP_MS")) std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(ms)));
  if (Env("FAKE_TOOL_OUTPUT_LAST") && argc > 1 && argv[argc - 1][0] != '-') std::ofstream(argv[argc - 1]) << kFakeToolOutput;
  const char *code = Env("FAKE_TOOL_EXIT");
  return code ? std::atoi(code) : 0;
}
