/*
 * Checks for a newer version off the interface thread. CheckAsync starts a pool task that runs
 * RunCheck against a fresh shared slot, and the interface thread polls Ready and Finished on that
 * slot. Each request gets its own slot, so a superseded task writes only where nothing reads any
 * more. The task's own reference keeps the slot alive after the checker is gone.
 */
#include "uUpdate.h"

#include "uHttpGet.h"
#include "uLog.h"
#include "uSettings.h"

#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThreadPool>
#include <QUrl>

#include <atomic>

// The task writes Info, then sets HasResult with release order; Ready reads
// the flag with acquire order before it touches Info.
struct TUpdateChecker::TSlot {
  TServerInfo Info;
  // Set once a version has been parsed, and cleared again when Ready hands the result out.
  std::atomic<bool> HasResult{false};
  // Set on every way the task can end: success, failure or exception.
  std::atomic<bool> Done{false};
  // Passed to the transfer so it can stop early.
  std::atomic<bool> Cancel{false};
};

namespace {

bool IsLoopback(const QUrl &url) {
  const QString host = url.host().toLower();
  // Compares the host text only; a name that merely resolves to this machine does not count as
  // loopback.
  return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1");
}

// Why an address is refused, or empty when it may be asked.
QString RefusedAddress(const TUpdateRequest &request) {
  const QUrl url(request.Url, QUrl::StrictMode);
  // StrictMode refuses malformed input instead of repairing it.
  if (!url.isValid() || url.host().isEmpty()) return QStringLiteral("not a valid address");
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("https")) return {};
  // Plain http needs both the request's permission and a loopback host; any other scheme is
  // refused.
  if (scheme == QLatin1String("http") && request.AllowLoopbackHttp && IsLoopback(url)) return {};
  return QStringLiteral("only https addresses are asked");
}

void Fail(const QString &why) { LogWrite(QStringLiteral("Update check: ") + why); }

void RunCheck(TUpdateChecker::TSlot &slot, const TUpdateRequest &request) {
  if (const QString refused = RefusedAddress(request); !refused.isEmpty()) return Fail(refused);
  THttpGetOptions options;
  options.ConnectTimeoutMs = request.ConnectTimeoutMs;
  options.ResponseTimeoutMs = request.ResponseTimeoutMs;
  options.UserAgent = QByteArray(kAppTitle) + '/' + kAppVersion;
  options.MaxBytes = kMaxUpdateAnswer;
  options.Cancel = &slot.Cancel;
  // Without the loopback permission the transfer itself also insists on https.
  options.HttpsOnly = !request.AllowLoopbackHttp;
  // Redirects are not followed, so a reply pointing elsewhere arrives as a non-200 status and is
  // logged as a failure.
  options.FollowRedirects = false;
  const THttpGetResult answer = HttpGet(request.Url, options);
  if (!answer.Completed) return Fail(answer.Error);
  if (answer.Status != 200) return Fail(QStringLiteral("HTTP status %1").arg(answer.Status));
  const QString version = TUpdateChecker::VersionFromAnswer(answer.Body);
  if (version.isEmpty()) return Fail(QStringLiteral("the answer names no version"));
  slot.Info.Version = version;
  slot.Info.HasNewer = TUpdateChecker::IsNewer(QString::fromLatin1(kAppVersion), version);
  // Info is complete before the release store, so a reader that sees the flag also sees the
  // version.
  slot.HasResult.store(true, std::memory_order_release);
}

int PartValue(const QStringList &parts, int i) {
  bool ok = false;
  const int v = parts.value(i).toInt(&ok);
  return ok ? v : 0;
}

}  // namespace

TUpdateChecker::TUpdateChecker() : FSlot(std::make_shared<TSlot>()) {}

TUpdateChecker::~TUpdateChecker() { FSlot->Cancel = true; }

void TUpdateChecker::CheckAsync(const TUpdateRequest &request) {
  // The old task keeps its own slot, so a late result from it never reaches Ready.
  FSlot->Cancel = true;  // a request still running gives up
  FSlot = std::make_shared<TSlot>();
  // The lambda copies both the slot pointer and the request, so neither depends on the caller
  // after CheckAsync returns.
  QThreadPool::globalInstance()->start([slot = FSlot, request] {
    try {
      RunCheck(*slot, request);
    } catch (const std::exception &e) {
      Fail(QString::fromUtf8(e.what()));
    }
    slot->Done.store(true, std::memory_order_release);
  });
}

bool TUpdateChecker::Ready(TServerInfo &info) {
  if (!FSlot->HasResult.load(std::memory_order_acquire)) return false;
  info = FSlot->Info;
  // Only the interface thread reads the flag after this, so relaxed order is enough; a second call
  // returns false.
  FSlot->HasResult.store(false, std::memory_order_relaxed);
  return true;
}

bool TUpdateChecker::Finished() const { return FSlot->Done.load(std::memory_order_acquire); }

bool TUpdateChecker::IsNewer(const QString &local, const QString &remote) {
  const QStringList l = local.split(u'.'), r = remote.split(u'.');
  for (int i = 0; i < 3; ++i) {
    const int a = PartValue(l, i), b = PartValue(r, i);
    // The first part that differs decides: local 1.10 against remote 1.9.5 compares 10 with 9 and
    // reports no newer version.
    if (a != b) return b > a;
  }
  return false;
}

QString TUpdateChecker::VersionFromAnswer(const QByteArray &body) {
  // Accepts one to six numeric parts of at most nine digits each, which keeps each part within int
  // for IsNewer.
  static const QRegularExpression dotted(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9}){0,5}$"));
  const QJsonDocument doc = QJsonDocument::fromJson(body);
  if (!doc.isObject()) return {};
  // A missing or non-string "version" gives an empty string and fails the pattern; " 2.4.1 " is
  // trimmed and accepted.
  const QString version = doc.object().value(QLatin1String("version")).toString().trimmed();
  return dotted.match(version).hasMatch() ? version : QString();
}

void TUpdateChecker::OpenDownloadPage() { QDesktopServices::openUrl(QUrl(QString::fromLatin1(kDownloadPageUrl))); }
