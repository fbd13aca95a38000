#pragma once

// The check for a newer version: one GET of the maker's small JSON document
// on the shared thread pool, its answer handed to the interface thread.

#include <QString>

#include <memory>

inline constexpr const char *kDownloadPageUrl = "https://www.korvane.cz/pdf-editor/?zdroj=program_pdfeditor";
// The largest update document read; longer answers are dropped unread.
inline constexpr qint64 kMaxUpdateAnswer = 64 * 1024;

struct TServerInfo {
  QString Version;  // trimmed
  bool HasNewer = false;
};

struct TUpdateRequest {
  QString Url;
  int ConnectTimeoutMs = 5000;
  int ResponseTimeoutMs = 5000;
  // Plain http for a server on this machine only (the tests' own server).
  bool AllowLoopbackHttp = false;
};

class TUpdateChecker {
public:
  TUpdateChecker();
  // Ends a request still running (it gives up its transfer) without waiting.
  ~TUpdateChecker();
  TUpdateChecker(const TUpdateChecker &) = delete;
  TUpdateChecker &operator=(const TUpdateChecker &) = delete;

  // Starts the request on the shared thread pool and returns at once. Any
  // failure (refused address, network, time-out, a bad or too large answer)
  // ends it with one log line and no result.
  void CheckAsync(const TUpdateRequest &request);
  // True once a result is there; hands it out once.
  bool Ready(TServerInfo &info);
  // True once the request has ended, with or without a result.
  bool Finished() const;

  // Compares the first three dot-separated parts as integers (missing or
  // non-numeric parts count 0); true when remote is greater.
  static bool IsNewer(const QString &local, const QString &remote);
  // The answer's version, or empty when the body is not a JSON object
  // whose "version" is a dotted number.
  static QString VersionFromAnswer(const QByteArray &body);
  // Opens the download page with the desktop's browser.
  static void OpenDownloadPage();

  struct TSlot;

private:
  std::shared_ptr<TSlot> FSlot;
};
