/*
 * Performs one blocking libcurl exchange per call, a GET or a POST, through Exchange, which maps
 * the options onto curl settings. The body arrives through AppendCapped and cancellation is polled
 * by CheckCancel; both get the same TTransfer, which points at the caller's options and the result
 * body. A failed exchange returns libcurl's message and an empty body, but still reports any
 * status that arrived.
 */
#include "uHttpGet.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace {

// Points into the caller's options and into the result, so it is valid only while
// curl_easy_perform runs.
struct TTransfer {
  const THttpGetOptions *Options;
  QByteArray *Body;
};

// Returning anything other than the byte count aborts the transfer. With a cap of 100, a body of
// 90 and a chunk of 20, the total of 110 exceeds the cap and 0 is returned.
size_t AppendCapped(char *data, size_t size, size_t count, void *target) {
  auto *transfer = static_cast<TTransfer *>(target);
  const qint64 bytes = static_cast<qint64>(size * count);
  const qint64 cap = transfer->Options->MaxBytes;
  if (cap > 0 && transfer->Body->size() + bytes > cap) return 0;  // ends the transfer with a write error
  transfer->Body->append(data, static_cast<qsizetype>(bytes));
  return size * count;
}

// A nonzero return aborts the transfer. With progress turned on, libcurl calls this periodically
// even while no data arrives.
int CheckCancel(void *target, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const std::atomic<bool> *cancel = static_cast<TTransfer *>(target)->Options->Cancel;
  return cancel && cancel->load() ? 1 : 0;
}

struct TCurlFree {
  void operator()(CURL *c) const noexcept { curl_easy_cleanup(c); }
};

struct TCurlHeaders {
  curl_slist *List = nullptr;
  ~TCurlHeaders() { curl_slist_free_all(List); }
};

// Refers to the caller's bytes. POSTFIELDS does not copy them, which works because the exchange
// finishes before the call returns.
struct TPost {
  const QByteArray *ContentType;
  const QByteArray *Body;
};

THttpGetResult Exchange(const QString &url, const THttpGetOptions &options, const TPost *post) {
  static std::once_flag once;
  // Global set-up runs once per process, before any handle is made.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  THttpGetResult result;
  const std::unique_ptr<CURL, TCurlFree> curl(curl_easy_init());
  if (!curl) {
    result.Error = QStringLiteral("curl_easy_init");
    return result;
  }
  CURL *c = curl.get();
  const QByteArray address = url.toUtf8();
  TTransfer transfer{&options, &result.Body};
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_URL, address.constData());
  const char *protocols = options.HttpsOnly ? "https" : "http,https";
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, options.FollowRedirects ? 1L : 0L);
  // At most five redirects are followed.
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  if (options.TotalTimeoutMs > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.TotalTimeoutMs));
  TCurlHeaders headers;
  if (post) {
    const QByteArray type = "Content-Type: " + *post->ContentType;
    headers.List = curl_slist_append(headers.List, type.constData());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.List);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, post->Body->constData());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post->Body->size()));
  }
  // Time-outs must not use signals in worker threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  if (!options.UserAgent.isEmpty()) curl_easy_setopt(c, CURLOPT_USERAGENT, options.UserAgent.constData());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.ConnectTimeoutMs));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // The transfer ends below 1 byte/s for ResponseTimeoutMs/1000 seconds. For example, 20000 gives
  // 20 s, and 500 rounds to 0, which is raised to 1 s.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(options.ResponseTimeoutMs / 1000)));
  if (options.MaxBytes > 0) curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.MaxBytes));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, AppendCapped);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, CheckCancel);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  const CURLcode code = curl_easy_perform(c);
  // Read even after a failure; it stays 0 when no response arrived.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.Status);
  result.Completed = code == CURLE_OK;
  if (!result.Completed) {
    result.Error = QString::fromUtf8(*error ? error : curl_easy_strerror(code));
    // Partial data is never handed back.
    result.Body.clear();
  }
  return result;
}

}  // namespace

THttpGetResult HttpGet(const QString &url, const THttpGetOptions &options) { return Exchange(url, options, nullptr); }

THttpGetResult HttpPost(const QString &url, const QByteArray &contentType, const QByteArray &body,
                        const THttpGetOptions &options) {
  const TPost post{&contentType, &body};
  return Exchange(url, options, &post);
}
