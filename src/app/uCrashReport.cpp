/*
 * Writes crash reports along two paths. C++ exceptions, from std::terminate or from the
 * application's notify, go through ReportUnhandledException, which uses Qt freely, writes
 * bugreport.txt through a save file and calls the dialog hook. Fatal signals go through
 * OnFatalSignal, which uses only raw file calls on paths copied into static buffers at install
 * time to write a log line, the report and a pending mark, and then raises the signal again. At
 * the next start ReportPendingCrash claims the mark and calls the hook for the report left behind.
 */
#include "uCrashReport.h"

#include "uErrors.h"
#include "uLog.h"
#include "uSettings.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <typeinfo>

#include <execinfo.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace {

// Most frames kept in a back trace.
constexpr int kMaxFrames = 64;
// The report ends with at most the last 16 KiB of the log.
constexpr qint64 kLogTailBytes = 16384;
const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// gInstalled makes installation happen once; gReported keeps the signal path from writing after
// any earlier report.
std::atomic<bool> gInstalled{false};
std::atomic<bool> gReported{false};
// Paths prepared at install time: a signal handler may not allocate.
char gReportPath[4096];
// CopyPath truncates a longer encoded path to fit its 4096-byte buffer.
char gLogPath[4096];
char gPendingPath[4096];

// Guards both gTexts and gDialogHook.
std::mutex gTextsLock;
QStringList gTexts;
TCrashDialogHook gDialogHook;

void CopyPath(char *target, size_t size, const QString &path) {
  const QByteArray bytes = QFile::encodeName(path);
  std::snprintf(target, size, "%s", bytes.constData());
}

// When backtrace_symbols fails, each frame is written as its raw address in hex instead.
QByteArray BackTrace() {
  void *frames[kMaxFrames];
  const int count = backtrace(frames, kMaxFrames);
  QByteArray out;
  char **symbols = backtrace_symbols(frames, count);
  for (int i = 0; i < count; ++i) {
    out += "  #" + QByteArray::number(i) + " ";
    out += symbols ? QByteArray(symbols[i]) : QByteArray::number(reinterpret_cast<quintptr>(frames[i]), 16);
    out += "\n";
  }
  std::free(symbols);
  return out;
}

QByteArray LogTail() {
  QFile log(LogPath());
  if (!log.open(QIODevice::ReadOnly)) return {};
  // A log of 16384 bytes or less is read whole; a longer one from 16384 bytes before its end.
  if (log.size() > kLogTailBytes) log.seek(log.size() - kLogTailBytes);
  return log.readAll();
}

void DescribeCurrentException(QString &className, QString &message) {
  className = QStringLiteral("neznama vyjimka");
  message.clear();
  const std::exception_ptr current = std::current_exception();
  // No current exception means std::terminate was called directly.
  if (!current) {
    className = QStringLiteral("std::terminate");
    message = QStringLiteral("bez vyjimky");
    return;
  }
  try {
    std::rethrow_exception(current);
  } catch (const EKorvaneError &e) {
    className = QString::fromLatin1(e.ClassName());
    message = e.Message();
  } catch (const std::exception &e) {
    className = DemangledTypeName(typeid(e));
    message = QString::fromUtf8(e.what());
  } catch (...) {
  }
}

[[noreturn]] void OnTerminate() {
  QString className, message;
  DescribeCurrentException(className, message);
  ReportUnhandledException(className, message);
  // Resets SIGABRT first, so abort ends the process at once without going through OnFatalSignal.
  std::signal(SIGABRT, SIG_DFL);
  std::abort();
}

// --- async-signal-safe helpers --------------------------------------------

void WriteText(int fd, const char *text) {
  if (fd >= 0) (void)!write(fd, text, std::strlen(text));
}

// Collects digits from the lowest up, pads with zeros to width, adds the sign, then reverses: 7
// with width 2 becomes "70" and then "07", and -5 with width 2 becomes "50-" and then "-05".
// Negating in unsigned arithmetic also handles the smallest long long.
void WriteNumber(int fd, long long value, int width = 0) {
  char digits[24];
  int n = 0;
  const bool negative = value < 0;
  unsigned long long v = negative ? -static_cast<unsigned long long>(value) : value;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v && n < 20);
  while (n < width) digits[n++] = '0';
  if (negative) digits[n++] = '-';
  char out[24];
  for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  if (fd >= 0) (void)!write(fd, out, n);
}

const char *SignalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
  }
  return "signal";
}

void WriteLogLineForSignal(int sig) {
  // O_APPEND puts the line at the current end of the log even while other writers use it.
  const int fd = open(gLogPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  WriteNumber(fd, local.tm_year + 1900, 4);
  WriteText(fd, "-");
  WriteNumber(fd, local.tm_mon + 1, 2);
  WriteText(fd, "-");
  WriteNumber(fd, local.tm_mday, 2);
  WriteText(fd, " ");
  WriteNumber(fd, local.tm_hour, 2);
  WriteText(fd, ":");
  WriteNumber(fd, local.tm_min, 2);
  WriteText(fd, ":");
  WriteNumber(fd, local.tm_sec, 2);
  WriteText(fd, ".");
  // Milliseconds from nanoseconds: 123456789 ns prints as 123.
  WriteNumber(fd, now.tv_nsec / 1000000, 3);
  WriteText(fd, "  CHYBA v nezachycena vyjimka: ");
  WriteText(fd, SignalName(sig));
  WriteText(fd, ": fatalni signal ");
  WriteNumber(fd, sig);
  WriteText(fd, "\r\n");
  close(fd);
}

void WriteSignalReport(int sig) {
  // O_TRUNC replaces any earlier report; 0600 leaves it readable only by the user.
  const int fd = open(gReportPath, O_WRONLY | O_TRUNC | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  WriteText(fd, "Korvane PDF Editor ");
  WriteText(fd, kAppVersion);
  WriteText(fd, " - chybove hlaseni\nVyjimka: ");
  WriteText(fd, SignalName(sig));
  WriteText(fd, "\nZprava: fatalni signal ");
  WriteNumber(fd, sig);
  WriteText(fd, "\nPID: ");
  WriteNumber(fd, getpid());
  WriteText(fd, "\n\nZasobnik volani:\n");
  void *frames[kMaxFrames];
  const int count = backtrace(frames, kMaxFrames);
  // Writes the symbol lines straight to the file descriptor without allocating.
  backtrace_symbols_fd(frames, count, fd);
  WriteText(fd, "\nKonec logu:\n");
  const int log = open(gLogPath, O_RDONLY | O_CLOEXEC);
  if (log >= 0) {
    const off_t size = lseek(log, 0, SEEK_END);
    // The same last-16-KiB tail as LogTail, taken with lseek and read.
    lseek(log, size > kLogTailBytes ? size - kLogTailBytes : 0, SEEK_SET);
    char buffer[4096];
    ssize_t n;
    while ((n = read(log, buffer, sizeof buffer)) > 0) (void)!write(fd, buffer, n);
    close(log);
  }
  close(fd);
}

// A dying process cannot show a window: the mark tells the next start to
// show the crash window for this report.
void WritePendingMark(int sig) {
  // Its text is the summary that ReportPendingCrash reads at the next start.
  const int fd = open(gPendingPath, O_WRONLY | O_TRUNC | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  WriteText(fd, SignalName(sig));
  WriteText(fd, ": fatalni signal ");
  WriteNumber(fd, sig);
  close(fd);
}

void OnFatalSignal(int sig) {
  // Only the first fatal signal, and only when no exception report was written before, writes the
  // files; a second signal passes straight to the raise.
  if (!gReported.exchange(true)) {
    WriteLogLineForSignal(sig);
    WriteSignalReport(sig);
    WritePendingMark(sig);
  }
  // SA_RESETHAND restored the default action: raising again ends the process
  // with the signal, so a parent or debugger sees the real cause.
  raise(sig);
}

void InstallSignalHandlers() {
  static char altStack[65536];
  stack_t ss{};
  ss.ss_sp = altStack;
  ss.ss_size = sizeof altStack;
  sigaltstack(&ss, nullptr);  // lets a stack overflow still be reported
  struct sigaction sa{};
  sa.sa_handler = OnFatalSignal;
  // SA_RESETHAND restores the default action before the handler runs; SA_ONSTACK moves the handler
  // onto the stack set up above.
  sa.sa_flags = SA_RESETHAND | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int sig : kFatalSignals) sigaction(sig, &sa, nullptr);
}

}  // namespace

QString BugReportPath() { return TSettings::ConfigFolder() + QStringLiteral("/bugreport.txt"); }

QString PendingCrashPath() { return TSettings::ConfigFolder() + QStringLiteral("/crash-pending"); }

bool ReportPendingCrash() {
  // Renamed before reading: of two programs starting at once, one shows it.
  const QString claimed = PendingCrashPath() + QStringLiteral(".%1").arg(getpid());
  // The rename fails when there is no mark or another process claimed it first; then nothing is
  // shown.
  if (!QFile::rename(PendingCrashPath(), claimed)) return false;
  QFile mark(claimed);
  // An unreadable mark gives an empty summary, and the mark is removed either way.
  const QString summary = mark.open(QIODevice::ReadOnly) ? QString::fromUtf8(mark.readAll()).trimmed() : QString();
  mark.close();
  QFile::remove(claimed);
  LogWrite(QStringLiteral("Predchozi beh skoncil padem: ") + summary);
  // The hook is copied under the lock and called outside it, so it may take the non-recursive lock
  // again, for example through CrashReportTexts.
  TCrashDialogHook hook;
  {
    std::lock_guard<std::mutex> guard(gTextsLock);
    hook = gDialogHook;
  }
  if (hook) hook(BugReportPath(), summary);
  return true;
}

void InstallCrashReporter() {
  // Later calls return at once, keeping the paths and handlers from the first call.
  if (gInstalled.exchange(true)) return;
  CopyPath(gReportPath, sizeof gReportPath, BugReportPath());
  CopyPath(gLogPath, sizeof gLogPath, LogPath());
  CopyPath(gPendingPath, sizeof gPendingPath, PendingCrashPath());
  void *warmUp[1];
  backtrace(warmUp, 1);  // loads the unwinder now, not inside a signal handler
  std::set_terminate(OnTerminate);
  InstallSignalHandlers();
}

void ReportUnhandledException(const QString &className, const QString &message) {
  // Set first, so a fatal signal while the report is being written does not overwrite it.
  gReported.store(true);
  LogWrite(QStringLiteral("CHYBA v nezachycena vyjimka: ") + className + QStringLiteral(": ") + message);
  QByteArray report = "Korvane PDF Editor " + QByteArray(kAppVersion) + " - chybove hlaseni\n";
  report += "Cas: " + QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8() + "\n";
  report += "Vyjimka: " + className.toUtf8() + "\nZprava: " + message.toUtf8() + "\n";
  report += "PID: " + QByteArray::number(getpid()) + "\n\nZasobnik volani:\n" + BackTrace();
  report += "\nKonec logu:\n" + LogTail();
  const QString path = BugReportPath();
  QSaveFile file(path);
  // The save file replaces an existing report only on commit, so a failed write keeps the earlier
  // one.
  if (file.open(QIODevice::WriteOnly)) {
    file.write(report);
    file.commit();
  }
  TCrashDialogHook hook;
  {
    std::lock_guard<std::mutex> guard(gTextsLock);
    hook = gDialogHook;
  }
  // The hook gets the same "class: message" text that went into the log.
  if (hook) hook(path, className + QStringLiteral(": ") + message);
}

// Index 0 of texts594to621 is message 594, as CrashText in the dialog expects.
void SetCrashReportTexts(const QStringList &texts594to621) {
  std::lock_guard<std::mutex> guard(gTextsLock);
  gTexts = texts594to621;
}

QStringList CrashReportTexts() {
  std::lock_guard<std::mutex> guard(gTextsLock);
  return gTexts;
}

void SetCrashDialogHook(TCrashDialogHook hook) {
  std::lock_guard<std::mutex> guard(gTextsLock);
  gDialogHook = std::move(hook);
}
