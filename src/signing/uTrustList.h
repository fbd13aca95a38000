#pragma once

// The EU trusted lists: the certificates of qualified certification
// authorities (service type CA/QC) and of qualified time-stamp authorities
// (TSA/QTST) whose current status is granted, read from the European
// Commission's list of trusted lists (LOTL) and the national lists it points
// to, kept in the cache file <ConfigFolder>/tsl-eu.txt and refreshed in the
// background.
//
// Nothing is believed unsigned: the LOTL must be signed by one of the allowed
// LOTL signers (settings, else the program's own set), each national list by
// one of the certificates the LOTL announces for it, and only the signed text
// of a list (its canonical form without the signature) is read.
//
// Every operation is class-level and thread-safe.

#include <QByteArray>
#include <QList>
#include <QString>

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
  // The addresses and LOTL signers of the user's settings (loaded on the
  // calling thread); the program's own signers when the settings name none.
  static TTrustSources FromSettings();
};

// Service types, matched as the end of the service type identifier.
inline constexpr const char *kServiceCaQc = "/Svctype/CA/QC";
inline constexpr const char *kServiceTsaQtst = "/Svctype/TSA/QTST";

inline constexpr qint64 kMaxTrustListBytes = 33554432;  // 32 MiB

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
  // from the settings.
  static void RefreshAsync(int days);
  static void RefreshAsync(int days, const TTrustSources &sources);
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

  // The certificates of the services of that type whose current status is
  // granted (historical entries never count).
  static QList<QByteArray> Parse(const QByteArray &xml, const char *serviceType);
  // The pointers to EU national lists in XML form that name their signers.
  static QList<TTslPointer> ParsePointers(const QByteArray &xml);

  // The program's own set of allowed LOTL signers (data/lotl-signers.txt).
  static QList<QByteArray> BuiltInLotlSigners();
};
