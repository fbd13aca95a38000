#pragma once

#include "uMsgIds.h"

// The EU trusted lists: the certificates of qualified certification
// authorities (service type CA/QC) and of qualified time-stamp authorities
// (TSA/QTST) whose current status is granted, read from the European
// Commission's list of trusted lists (LOTL) and the national lists it points
// to, kept in the cache file <ConfigFolder>/tsl-eu.txt and refreshed in the
// background.
//
// Nothing is believed unsigned: the LOTL must be signed by one of the allowed
// LOTL signers, each national list by
// one of the certificates the LOTL announces for it, and only the signed text
// of a list (its canonical form without the signature) is read.
//
// Every operation is class-level and thread-safe.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

// One national list announced by the LOTL, with the certificates allowed to
// sign it.
struct TTslPointer {
  QString Url;
  QList<QByteArray> Certs;
};

// Where a refresh reads from.
struct TTrustSources {
  QString LotlUrl;
  QString CzechUrl;  // the Czech list is recognised by this location (any letter case)
  QList<QByteArray> LotlSigners;
  // The addresses of the user's settings and the allowed LOTL signers (read
  // on the calling thread): those of the file lotl-signers.txt in the
  // settings folder when it names any, else those of the settings' section
  // LotlSigners, else the program's own set.
  static TTrustSources FromSettings();
};

// What a refresh got. The cache is replaced only when the Czech list came
// and was believed; otherwise Problem says why the old cache stays.
struct TTrustRefreshResult {
  bool Written = false;
  int Countries = 0, Unavailable = 0;
  int CaCount = 0, TsaCount = 0;
  QString Problem;  // ready for the user; empty when written
};

// Service types, matched as the end of the service type identifier.
inline constexpr const char *kServiceCaQc = "/Svctype/CA/QC";
inline constexpr const char *kServiceTsaQtst = "/Svctype/TSA/QTST";

inline constexpr qint64 kMaxTrustListBytes = 33554432;  // 32 MiB

// Catalogue messages of a refresh's report and of the settings window.
namespace trustmsg {
inline constexpr int kGot = msg::kTrustGot;          // countries, unavailable, CAs, TSAs
inline constexpr int kRefreshNow = msg::kTrustRefreshNow;
inline constexpr int kLastRefresh = msg::kTrustLastRefresh;  // time, CAs, TSAs
inline constexpr int kNeverRefreshed = msg::kTrustNeverRefreshed;
inline constexpr int kRefreshing = msg::kTrustRefreshing;
}  // namespace trustmsg

class TTrustList {
public:
  // Copies of the DER certificates of qualified CAs and of qualified TSAs.
  // The first use loads the cache file.
  static QList<QByteArray> Certs();
  static QList<QByteArray> TsaCerts();
  // Whether a DER certificate is, byte for byte, the certificate of a
  // qualified CA (for qualified signatures and seals) or of a qualified TSA
  // on an EU trusted list. The first use loads the cache file.
  static bool IsQualifiedCa(const QByteArray &der);
  static bool IsQualifiedTsa(const QByteArray &der);

  // Starts a refresh on the shared thread pool unless the cache is fresh or
  // a refresh is running; returns at once. The first form reads the sources
  // from the settings. done, when given, is called on the pool's thread with
  // the result of a refresh that ran (not when none was started).
  using TRefreshDone = std::function<void(const TTrustRefreshResult &)>;
  static void RefreshAsync(int days);
  static void RefreshAsync(int days, const TTrustSources &sources, TRefreshDone done = {});
  // A refresh on the calling thread (after one that is running has ended).
  static TTrustRefreshResult RefreshNow(const TTrustSources &sources);
  // Waits until no refresh runs; false when it still runs after timeoutMs.
  static bool WaitForRefresh(int timeoutMs);
  // Ends a running refresh (its downloads stop, nothing is written), waits
  // for it and clears the lists; the next use loads the cache again.
  static void Shutdown();

  // The cache exists, is younger than `days` whole days and has both markers.
  // 0 days: never fresh.
  static bool CacheIsFresh(int days);
  static QString CachePath();
  static QString LegacyCachePath();
  // When the cache was last written; invalid when there is none.
  static QDateTime LastRefresh();
  // The user's own set of allowed LOTL signers, in the format of the
  // program's data/lotl-signers.txt.
  static QString SignersFilePath();
  // The certificates of a signers file's text: one Base64 DER certificate
  // per line; blank lines and lines starting with # are skipped.
  static QList<QByteArray> ParseSignersFile(const QByteArray &text);

  // The certificates of the services of that type whose current status is
  // granted (historical entries never count).
  static QList<QByteArray> Parse(const QByteArray &xml, const char *serviceType);
  // The pointers to EU national lists in XML form that name their signers.
  static QList<TTslPointer> ParsePointers(const QByteArray &xml);

  // The program's own set of allowed LOTL signers (data/lotl-signers.txt).
  static QList<QByteArray> BuiltInLotlSigners();
};
