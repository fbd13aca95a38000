#pragma once

// A blocking HTTP GET for worker threads: connection and response time-outs,
// a user agent, a size cap enforced while the body streams in, and a flag
// that ends the transfer early.

#include <QByteArray>
#include <QString>

#include <atomic>

struct THttpGetOptions {
  int ConnectTimeoutMs = 20000;
  // The transfer ends when no byte arrives for this long.
  int ResponseTimeoutMs = 20000;
  QByteArray UserAgent;
  // Bodies longer than this end the transfer as soon as they pass it; 0: no cap.
  qint64 MaxBytes = 0;
  // Set from another thread to end the transfer.
  const std::atomic<bool> *Cancel = nullptr;
  // Refuses plain http, for the address and for any redirect.
  bool HttpsOnly = false;
  // Redirects are followed (to http and https only, at most five) unless this
  // is false; then a redirect answer comes back as it is (its status, no body).
  bool FollowRedirects = true;
  // > 0: the whole exchange, connection included, ends after this long.
  int TotalTimeoutMs = 0;
};

struct THttpGetResult {
  bool Completed = false;  // the whole response arrived
  long Status = 0;         // HTTP status, 0 without a response
  QByteArray Body;
  QString Error;           // libcurl's description when not completed
};

// Only http and https addresses are fetched (https alone with HttpsOnly), and
// redirects stay within them.
// Never raises.
THttpGetResult HttpGet(const QString &url, const THttpGetOptions &options);
// The same exchange as a POST of body with the given content type.
THttpGetResult HttpPost(const QString &url, const QByteArray &contentType, const QByteArray &body,
                        const THttpGetOptions &options);
