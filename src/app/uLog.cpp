/*
 * Appends timestamped lines, tagged with the process id, to one log file shared by all threads and
 * instances. LogWrite builds each line and appends it under a process-wide mutex; LogFmt and
 * LogError only prepare text for it. Each entry point catches its own exceptions. gModuleStarts
 * pairs LogModuleStart with LogModuleEnd.
 */
#include "uLog.h"

#include "uErrors.h"
#include "uSettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <typeinfo>

#include <cxxabi.h>
#include <unistd.h>

namespace {

std::mutex &LogLock() {
  // A function-local static, so the mutex exists when the first line is logged, whatever the order
  // of static initialisation.
  static std::mutex lock;
  return lock;
}

std::atomic<int> gModuleStarts{0};

QString ExecutablePath() {
  // QCoreApplication may not exist yet at start-up; /proc tells the truth.
  const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
  return exe.isEmpty() ? QCoreApplication::applicationFilePath() : exe;
}

// Opened for appending (O_APPEND), so each line lands whole at the end even
// when another editor process writes to the same log at the same moment.
void AppendLine(const QString &path, const QByteArray &line) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) return;
  // Past kLogSizeLimit the log is emptied before this line is written; if it cannot be emptied,
  // the line is dropped.
  if (file.size() > kLogSizeLimit && !file.resize(0)) return;
  file.write(line);
}

}  // namespace

QString DemangledTypeName(const std::type_info &type) {
  int status = 0;
  // On success status is 0 and the name is allocated with malloc, hence the free; otherwise the
  // mangled name is kept.
  char *name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  const QString result = QString::fromLatin1(status == 0 && name ? name : type.name());
  std::free(name);
  return result;
}

QString LogPath() {
  // Computed on the first call, so the configuration folder must be settled before anything is
  // logged.
  static const QString path = TSettings::ConfigFolder() + QStringLiteral("/log.txt");
  return path;
}

void LogWrite(const QString &text) noexcept {
  try {
    // Several instances share the log: the process id tells their lines apart.
    const QByteArray line = (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")) +
                             QStringLiteral(" [%1]  ").arg(getpid()) + text + QStringLiteral("\r\n"))
                                .toUtf8();
    const QString path = LogPath();
    std::lock_guard<std::mutex> guard(LogLock());
    AppendLine(path, line);
  } catch (...) {
    // Logging never disturbs the caller.
  }
}

void LogFmt(const QString &fmt, std::initializer_list<TFmtArg> args) noexcept {
  QString text;
  try {
    text = Format(fmt, args);
  } catch (const EKorvaneError &e) {
    text = fmt + QStringLiteral(" [chyba formatu: ") + e.Message() + QStringLiteral("]");
  } catch (...) {
    text = fmt + QStringLiteral(" [chyba formatu: ?]");
  }
  LogWrite(text);
}

void LogError(const QString &place, const std::exception *e) noexcept {
  try {
    if (!e) {
      LogWrite(QStringLiteral("CHYBA v %1: bez vyjimky").arg(place));
      return;
    }
    QString className;
    QString message;
    // Program errors log their fixed Message, not LocalMessage. Other exceptions log their dynamic
    // type, which typeid of the dereferenced object gives.
    if (const auto *k = dynamic_cast<const EKorvaneError *>(e)) {
      className = QString::fromLatin1(k->ClassName());
      message = k->Message();
    } else {
      className = DemangledTypeName(typeid(*e));
      message = QString::fromUtf8(e->what());
    }
    LogWrite(QStringLiteral("CHYBA v ") + place + QStringLiteral(": ") + className + QStringLiteral(": ") + message);
  } catch (...) {
  }
}

void LogModuleStart() {
  // fetch_add returns the old count, so only the first start writes. LogModuleEnd resets the count
  // to 0, which lets a later start log again.
  if (gModuleStarts.fetch_add(1) != 0) return;
  LogFmt(QStringLiteral("=== start %s, %s, PID %d ==="),
         {QString::fromLatin1(kAppVersion), ExecutablePath(), static_cast<long long>(getpid())});
}

void LogModuleEnd() {
  if (gModuleStarts.load() == 0) return;
  gModuleStarts.store(0);
  LogWrite(QStringLiteral("=== konec ==="));
}
