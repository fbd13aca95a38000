/*
 * Keeps the qualified CA and time-stamping certificates from the EU trusted lists, both in memory
 * and in a cache file. Readers go through WithLists, which loads the cache on first use under a
 * mutex. A refresh downloads the LOTL, verifies its signature, then follows each pointer to a
 * national list, verifying and parsing that list too. It writes the cache and replaces the
 * in-memory lists only if the Czech list gave at least one CA. BeginRun and EndRun let only one
 * refresh run at a time, and the atomic Stop flag cancels its downloads. XML is read by a
 * byte-level tag search, not by a parser.
 */
#include "uTrustList.h"

#include "uErrors.h"
#include "uFormat.h"
#include "uHttpGet.h"
#include "uLang.h"
#include "uLog.h"
#include "uSettings.h"
#include "uXmlDSig.h"

#include <QDateTime>
#include <QFile>
#include <QCoreApplication>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

namespace {

// The connect time-out and the response time-out of each download, in milliseconds.
constexpr int kTimeoutMs = 20000;
constexpr qint64 kSecondsPerDay = 86400;
// Cache file sections: CA lines follow the first marker and TSA lines the second; CacheIsFresh
// wants both.
const QByteArray kEuMarker = QByteArrayLiteral("# EU");
const QByteArray kTsaMarker = QByteArrayLiteral("# TSA");

// The DER lists keep their order for the list getters, while the sets serve membership tests.
// SetLists keeps the two in step.
struct TLists {
  QList<QByteArray> Ca, Tsa;
  QSet<QByteArray> CaSet, TsaSet;
};

// Lock guards Lists and Loaded. RunLock, together with Finished, guards Running. Stop is atomic
// because downloads read it without any lock.
struct TState {
  std::mutex Lock;  // the lists and the loaded flag
  TLists Lists;
  bool Loaded = false;
  std::mutex RunLock;  // the running flag
  std::condition_variable Finished;
  bool Running = false;
  std::atomic<bool> Stop{false};
};

// Never destroyed, so that a pool thread finishing after the end of main
// finds it intact.
TState &State() {
  // Function-local static initialisation is thread-safe, so concurrent first calls share one
  // instance.
  static TState *state = new TState;
  return *state;
}

void Log(const char *text, std::initializer_list<TFmtArg> args = {}) { LogFmt(QString::fromLatin1(text), args); }

// The sets are built before the lists are moved out of.
void SetLists(TLists &lists, QList<QByteArray> ca, QList<QByteArray> tsa) {
  lists.CaSet = QSet<QByteArray>(ca.begin(), ca.end());
  lists.TsaSet = QSet<QByteArray>(tsa.begin(), tsa.end());
  lists.Ca = std::move(ca);
  lists.Tsa = std::move(tsa);
}

// ---- cache ------------------------------------------------------------------------

void LoadCacheLocked(TState &state) {
  // Read once until Shutdown clears Loaded; a refresh sets Loaded too.
  if (state.Loaded) return;
  QString path = TTrustList::CachePath();
  // Falls back to LegacyCachePath when CachePath does not exist.
  if (!QFileInfo::exists(path)) path = TTrustList::LegacyCachePath();
  QList<QByteArray> ca, tsa;
  QFile file(path);
  if (QFileInfo::exists(path) && file.open(QIODevice::ReadOnly)) {
    bool inTsa = false;
    for (const QByteArray &raw : file.readAll().split('\n')) {
      const QByteArray line = raw.trimmed();
      // The marker is checked before the comment skip, so every line after it counts as TSA. Every
      // base64 line before it counts as CA.
      if (line == kTsaMarker) inTsa = true;
      if (line.isEmpty() || line.startsWith('#')) continue;
      // A line that decodes to nothing is dropped.
      const QByteArray der = QByteArray::fromBase64(line);
      if (!der.isEmpty()) (inTsa ? tsa : ca) << der;
    }
  }
  // Even a missing or unreadable file ends with Loaded set and empty lists, so it is not read
  // again.
  SetLists(state.Lists, std::move(ca), std::move(tsa));
  state.Loaded = true;
  Log("SEZNAM DUVERY: z mezipameti %d autorit a %d razitkovacich",
      {static_cast<long long>(state.Lists.Ca.size()), static_cast<long long>(state.Lists.Tsa.size())});
}

template <typename F>
auto WithLists(F &&read) {
  TState &state = State();
  std::lock_guard lock(state.Lock);
  LoadCacheLocked(state);
  return read(state.Lists);
}

// Written whole next to the target and renamed over it.
bool WriteCache(const std::set<QByteArray> &ca, const std::set<QByteArray> &tsa, QString &error) {
  // The same layout LoadCacheLocked reads: marker, CA lines, marker, TSA lines. Since the inputs
  // are sets, the lines come out sorted and unique.
  QByteArray text = kEuMarker + "\r\n";
  for (const QByteArray &line : ca) text += line + "\r\n";
  text += kTsaMarker + "\r\n";
  for (const QByteArray &line : tsa) text += line + "\r\n";
  QSaveFile file(TTrustList::CachePath());
  // QSaveFile replaces the target only on commit, so a failed write leaves the old cache in place.
  if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit()) return true;
  error = file.errorString();
  return false;
}

QList<QByteArray> Decoded(const std::set<QByteArray> &base64) {
  QList<QByteArray> list;
  for (const QByteArray &line : base64) list << QByteArray::fromBase64(line);
  return list;
}

// ---- tag search ---------------------------------------------------------------------

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Skips quoted attribute values, so a ">" inside quotes does not end the tag: for a="x>y"> the
// result is the position after the last ">". Returns -1 when the tag is unclosed or a quote is
// unmatched.
qsizetype TagClose(const QByteArray &xml, qsizetype from) {
  for (qsizetype i = from; i < xml.size(); ++i) {
    const char c = xml[i];
    if (c == '>') return i + 1;
    if ((c == '"' || c == '\'') && (i = xml.indexOf(c, i + 1)) < 0) return -1;
  }
  return -1;
}

// The position of the "<" of the next opening (or closing) tag of the element
// at or after from, with or without a namespace prefix; an opening tag may
// carry attributes (the canonical form puts namespace declarations there).
// contentStart receives the position after the tag's ">". -1 when none.
qsizetype FindTag(const QByteArray &xml, QByteArrayView name, qsizetype from, bool closing,
                  qsizetype *contentStart = nullptr) {
  // The name must be followed by ">" or, for an opening tag, by a blank or "/". So "TSPService"
  // does not match inside "<TSPServices>".
  for (qsizetype at = from; (at = xml.indexOf(name, at)) >= 0; at += name.size()) {
    const qsizetype after = at + name.size();
    const char next = after < xml.size() ? xml[after] : '\0';
    if (!(next == '>' || (!closing && (IsBlank(next) || next == '/')))) continue;
    qsizetype start = at;
    // A colon before the name means a prefix: walk back to the start of the prefix.
    if (start > 0 && xml[start - 1] == ':') {
      --start;
      while (start > 0 && !IsBlank(xml[start - 1]) && xml[start - 1] != '<' && xml[start - 1] != '/' &&
             xml[start - 1] != '>')
        --start;
      if (start == at - 1) continue;  // a colon without a prefix
    }
    // For "</tsl:TSPService>" start is at the "t" of the prefix, and the "<" sits two bytes before
    // it.
    const qsizetype lt = closing ? start - 2 : start - 1;
    if (lt < 0 || xml[lt] != '<' || (closing && xml[lt + 1] != '/')) continue;
    const qsizetype end = TagClose(xml, after);
    // An unclosed tag ends the whole search, even if later matches exist.
    if (end < 0) return -1;
    if (contentStart) *contentStart = end;
    return lt;
  }
  return -1;
}

// The text of the element's first occurrence in part, up to the next "<".
QByteArray FirstContent(const QByteArray &part, QByteArrayView name) {
  qsizetype start = 0;
  if (FindTag(part, name, 0, false, &start) < 0) return {};
  const qsizetype end = part.indexOf('<', start);
  return part.mid(start, end < 0 ? -1 : end - start);
}

QByteArray RemoveBlanks(QByteArrayView text) {
  QByteArray out;
  out.reserve(text.size());
  for (const char c : text)
    if (!IsBlank(c)) out.append(c);
  return out;
}

QByteArray DecodeBase64Strict(QByteArrayView text) {
  // Blanks are stripped first, since certificates in XML are wrapped over lines. Any other invalid
  // character makes the result empty.
  const auto result = QByteArray::fromBase64Encoding(RemoveBlanks(text), QByteArray::AbortOnBase64DecodingErrors);
  return result ? result.decoded : QByteArray();
}

// The contents of all X509Certificate elements of part, decoded.
QList<QByteArray> Certificates(const QByteArray &part) {
  QList<QByteArray> certs;
  qsizetype start = 0;
  // The next search starts after the opening tag just found.
  for (qsizetype at = 0; (at = FindTag(part, "X509Certificate", at, false, &start)) >= 0; at = start) {
    // Content runs to the next "</", or to the end of part when there is none.
    const qsizetype end = part.indexOf("</", start);
    const QByteArray der = DecodeBase64Strict(QByteArrayView(part).sliced(start, (end < 0 ? part.size() : end) - start));
    if (!der.isEmpty()) certs << der;
  }
  return certs;
}

QString DecodeText(const QByteArray &text) {
  QByteArray t = text.trimmed();
  // "&amp;" is replaced last, so "&amp;lt;" becomes "&lt;" and not "<". Numeric references are
  // left as they are.
  t.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&apos;", "'").replace("&amp;", "&");
  return QString::fromUtf8(t);
}

// Calls visit with the content of each element of that name (between its
// opening and closing tags).
template <typename F>
void ForEachElement(const QByteArray &xml, QByteArrayView name, F &&visit) {
  qsizetype openEnd = 0, closeEnd = 0;
  // Stops at the first element that has no closing tag. The next search starts after the closing
  // tag found.
  for (qsizetype at = 0; FindTag(xml, name, at, false, &openEnd) >= 0; at = closeEnd) {
    const qsizetype close = FindTag(xml, name, openEnd, true, &closeEnd);
    if (close < 0) return;
    visit(openEnd, close);
  }
}

// ---- refresh ------------------------------------------------------------------------

QByteArray Download(const QString &url) {
  THttpGetOptions options;
  options.ConnectTimeoutMs = kTimeoutMs;
  options.ResponseTimeoutMs = kTimeoutMs;
  options.UserAgent = QByteArray(kAppTitle) + '/' + kAppVersion;
  options.MaxBytes = kMaxTrustListBytes;
  // Shutdown and application exit set Stop, which cancels a download in progress.
  options.Cancel = &State().Stop;
  THttpGetResult result = HttpGet(url, options);
  // Anything other than a completed 200 response comes back empty, which callers treat as
  // unavailable.
  return result.Completed && result.Status == 200 ? result.Body : QByteArray();
}

void AddBase64(std::set<QByteArray> &set, const QList<QByteArray> &certs) {
  // Stored as base64, so the sets both sort and remove duplicates, and the entries are ready to be
  // cache lines.
  for (const QByteArray &der : certs) set.insert(der.toBase64());
}

// Problem says why the old lists are kept; the counts stay at their defaults.
TTrustRefreshResult Kept(int messageId, std::initializer_list<TFmtArg> args = {}) {
  TTrustRefreshResult result;
  result.Problem = Format(MsgText(messageId), args);
  return result;
}

// The certificates of the national lists the signed LOTL points to; counts
// the lists read and those that did not come or were not believed.
void ReadNationalLists(const TTrustSources &sources, const QList<TTslPointer> &pointers, std::set<QByteArray> &ca,
                       std::set<QByteArray> &tsa, TTrustRefreshResult &result, qsizetype &czechCa) {
  for (const TTslPointer &pointer : pointers) {
    // Stop is checked before each download, and the lists already read are then left to the
    // caller.
    if (State().Stop) return;
    const QByteArray list = Download(pointer.Url);
    QByteArray signedList;
    if (list.isEmpty()) {
      ++result.Unavailable;
      Log("SEZNAM DUVERY: nedostupny %s", {pointer.Url});
    } else if (!VerifyTslSignature(list, pointer.Certs, &signedList)) {
      ++result.Unavailable;
      Log("SEZNAM DUVERY: neplatny podpis %s", {pointer.Url});
    } else {
      const QList<QByteArray> listCa = TTrustList::Parse(signedList, kServiceCaQc);
      // The URL is compared case-insensitively. czechCa stays 0 when that list failed or held no
      // CA.
      if (pointer.Url.compare(sources.CzechUrl, Qt::CaseInsensitive) == 0) czechCa = listCa.size();
      AddBase64(ca, listCa);
      AddBase64(tsa, TTrustList::Parse(signedList, kServiceTsaQtst));
      ++result.Countries;
    }
  }
}

TTrustRefreshResult Refresh(const TTrustSources &sources) {
  const QByteArray lotl = Download(sources.LotlUrl);
  QByteArray signedLotl;
  // On an empty download or a failed signature, signedLotl stays empty, ParsePointers finds
  // nothing, and the old lists are kept.
  if (!lotl.isEmpty() && !VerifyTslSignature(lotl, sources.LotlSigners, &signedLotl))
    Log("SEZNAM DUVERY: neplatny podpis %s", {sources.LotlUrl});
  const QList<TTslPointer> pointers = TTrustList::ParsePointers(signedLotl);
  if (pointers.isEmpty()) {
    Log("SEZNAM DUVERY: LOTL nedostupny, zustava stara mezipamet");
    return Kept(msg::kLotlUnavailable, {sources.LotlUrl});
  }
  std::set<QByteArray> ca, tsa;
  TTrustRefreshResult result;
  qsizetype czechCa = 0;
  ReadNationalLists(sources, pointers, ca, tsa, result, czechCa);
  // A stop part-way through throws away everything gathered so far.
  if (State().Stop) return Kept(msg::kRefreshStopped);
  // With no CA from the Czech list, neither the cache nor the memory is touched.
  if (czechCa == 0) {
    Log("SEZNAM DUVERY: cesky seznam nedosel nebo se z nej nic neprecetlo");
    return Kept(msg::kCzechListMissing, {sources.CzechUrl});
  }
  QString error;
  if (!WriteCache(ca, tsa, error)) {
    // The lists are believed all the same for this run.
    Log("SEZNAM DUVERY: mezipamet nelze zapsat (%s)", {error});
    result.Problem = Format(MsgText(msg::kCacheNotWritten), {error});
  }
  result.Written = error.isEmpty();
  result.CaCount = static_cast<int>(ca.size());
  result.TsaCount = static_cast<int>(tsa.size());
  {
    TState &state = State();
    std::lock_guard lock(state.Lock);
    // The lists are swapped whole under the lock, so a reader sees either the old lists or the new
    // ones.
    SetLists(state.Lists, Decoded(ca), Decoded(tsa));
    state.Loaded = true;
  }
  Log("SEZNAM DUVERY: %d zemi (%d nedostupnych), %d autorit a %d razitkovacich",
      {result.Countries, result.Unavailable, result.CaCount, result.TsaCount});
  return result;
}

QString FailureName(const std::exception &e) {
  // Own errors are logged by ClassName, others by the typeid name.
  if (const auto *own = dynamic_cast<const EKorvaneError *>(&e)) return QString::fromLatin1(own->ClassName());
  return QString::fromLatin1(typeid(e).name());
}

// A refresh that never throws: a failure is logged and reported.
TTrustRefreshResult GuardedRefresh(const TTrustSources &sources) {
  // An exception from any step ends up as the LOTL-unavailable result.
  try {
    return Refresh(sources);
  } catch (const std::exception &e) {
    Log("SEZNAM DUVERY: nestazeno (%s)", {FailureName(e)});
    return Kept(msg::kLotlUnavailable, {sources.LotlUrl});
  } catch (...) {
    Log("SEZNAM DUVERY: nestazeno (%s)", {"?"});
    return Kept(msg::kLotlUnavailable, {sources.LotlUrl});
  }
}

// Marks a refresh as running; with wait, after one that runs has ended.
// false when one runs and wait is not asked for.
bool BeginRun(bool wait) {
  // The application waits for the pool's tasks when it ends; a refresh then
  // gives up its downloads instead of holding the exit up to its time-outs.
  static std::once_flag stopAtExit;
  // The post routine is registered once, and only when an application object exists.
  std::call_once(stopAtExit, [] {
    if (QCoreApplication::instance()) qAddPostRoutine([] { State().Stop = true; });
  });
  TState &state = State();
  std::unique_lock lock(state.RunLock);
  // A caller that does not wait is refused while a refresh runs.
  if (state.Running && !wait) return false;
  state.Finished.wait(lock, [&state] { return !state.Running; });
  state.Running = true;
  // Stop is cleared here, so a stop asked for earlier does not cancel this run.
  state.Stop = false;
  return true;
}

void EndRun() {
  TState &state = State();
  std::lock_guard lock(state.RunLock);
  state.Running = false;
  // Wakes BeginRun callers that are waiting and WaitForRefresh.
  state.Finished.notify_all();
}

}  // namespace

TTrustSources TTrustSources::FromSettings() {
  TSettings settings;
  settings.Load();
  TTrustSources sources{settings.LotlUrl(), settings.CzechTslUrl(), {}};
  QFile own(TTrustList::SignersFilePath());
  // Reading is capped at kMaxTrustListBytes. Signers come from this file if it gives any
  // certificate, else from the settings' base64 entries, else from the built-ins.
  if (own.open(QIODevice::ReadOnly)) sources.LotlSigners = TTrustList::ParseSignersFile(own.read(kMaxTrustListBytes));
  if (!sources.LotlSigners.isEmpty()) return sources;
  for (const QString &text : settings.LotlSigners()) {
    const QByteArray der = DecodeBase64Strict(text.toLatin1());
    if (!der.isEmpty()) sources.LotlSigners << der;
  }
  if (sources.LotlSigners.isEmpty()) sources.LotlSigners = TTrustList::BuiltInLotlSigners();
  return sources;
}

QList<QByteArray> TTrustList::Certs() {
  // Returns a copy made under the lock; the first call loads the cache.
  return WithLists([](const TLists &lists) { return lists.Ca; });
}

QList<QByteArray> TTrustList::TsaCerts() {
  return WithLists([](const TLists &lists) { return lists.Tsa; });
}

// Matches the exact DER bytes.
bool TTrustList::IsQualifiedCa(const QByteArray &der) {
  return WithLists([&der](const TLists &lists) { return lists.CaSet.contains(der); });
}

bool TTrustList::IsQualifiedTsa(const QByteArray &der) {
  return WithLists([&der](const TLists &lists) { return lists.TsaSet.contains(der); });
}

void TTrustList::RefreshAsync(int days) {
  // Checked before FromSettings, so the settings are not loaded when the cache is fresh.
  if (CacheIsFresh(days)) return;
  // days 0 makes the inner freshness check false, so the file is not checked twice.
  RefreshAsync(0, TTrustSources::FromSettings());  // the cache was just found old
}

void TTrustList::RefreshAsync(int days, const TTrustSources &sources, TRefreshDone done) {
  if (CacheIsFresh(days)) return;
  // While a refresh runs, this call does nothing, and done is never called.
  if (!BeginRun(false)) return;
  QThreadPool::globalInstance()->start([sources, done = std::move(done)] {
    const TTrustRefreshResult result = GuardedRefresh(sources);
    // EndRun comes before done, so done may start another refresh without being refused.
    EndRun();
    if (done) done(result);
  });
}

TTrustRefreshResult TTrustList::RefreshNow(const TTrustSources &sources) {
  // Waits for any running refresh to end, then refreshes on the calling thread.
  BeginRun(true);
  const TTrustRefreshResult result = GuardedRefresh(sources);
  EndRun();
  return result;
}

bool TTrustList::WaitForRefresh(int timeoutMs) {
  TState &state = State();
  std::unique_lock lock(state.RunLock);
  // True when no refresh runs by the time-out.
  return state.Finished.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&state] { return !state.Running; });
}

void TTrustList::Shutdown() {
  TState &state = State();
  // Stop is set before waiting so that running downloads give up; the wait lasts at most 60 s.
  state.Stop = true;
  WaitForRefresh(60000);
  std::lock_guard lock(state.Lock);
  // Loaded is cleared, so a later reader loads the cache again.
  SetLists(state.Lists, {}, {});
  state.Loaded = false;
}

bool TTrustList::CacheIsFresh(int days) {
  const QFileInfo info(CachePath());
  // days <= 0 always counts as stale.
  if (days <= 0 || !info.exists()) return false;
  const qint64 age = info.lastModified().secsTo(QDateTime::currentDateTime());
  // Counts whole days only: an age of 1.9 days with days = 2 gives 1, which is still fresh.
  if (age / kSecondsPerDay >= days) return false;
  QFile file(info.filePath());
  if (!file.open(QIODevice::ReadOnly)) return false;
  bool eu = false, tsa = false;
  for (const QByteArray &line : file.readAll().split('\n')) {
    eu = eu || line.trimmed() == kEuMarker;
    tsa = tsa || line.trimmed() == kTsaMarker;
  }
  // Both markers are required, so a file without the TSA section counts as stale.
  return eu && tsa && file.error() == QFile::NoError;
}

QString TTrustList::CachePath() { return TSettings::ConfigFolder() + QStringLiteral("/tsl-eu.txt"); }

QString TTrustList::LegacyCachePath() { return TSettings::ConfigFolder() + QStringLiteral("/tsl-cz.txt"); }

QDateTime TTrustList::LastRefresh() {
  const QFileInfo info(CachePath());
  return info.exists() ? info.lastModified() : QDateTime();
}

QString TTrustList::SignersFilePath() { return TSettings::ConfigFolder() + QStringLiteral("/lotl-signers.txt"); }

QList<QByteArray> TTrustList::ParseSignersFile(const QByteArray &text) {
  QList<QByteArray> certs;
  for (const QByteArray &raw : text.split('\n')) {
    const QByteArray line = raw.trimmed();
    if (line.isEmpty() || line.startsWith('#')) continue;
    const QByteArray der = DecodeBase64Strict(line);
    if (!der.isEmpty()) certs << der;
  }
  return certs;
}

QList<QByteArray> TTrustList::Parse(const QByteArray &xml, const char *serviceType) {
  // The service type must be followed directly by "<", so a type that is a prefix of a longer one
  // does not match.
  const QByteArray typeThenTag = QByteArray(serviceType) + '<';
  QList<QByteArray> certs;
  ForEachElement(xml, "TSPService", [&](qsizetype start, qsizetype end) {
    // The ServiceHistory part is cut off, so only the current type, status and certificates count.
    const qsizetype history = FindTag(xml, "ServiceHistory", start, false);
    if (history >= 0 && history < end) end = history;
    const QByteArray current = xml.mid(start, end - start);
    if (current.contains(typeThenTag) && current.contains("/Svcstatus/granted")) certs << Certificates(current);
  });
  return certs;
}

QList<TTslPointer> TTrustList::ParsePointers(const QByteArray &xml) {
  QList<TTslPointer> pointers;
  ForEachElement(xml, "OtherTSLPointer", [&](qsizetype start, qsizetype end) {
    const QByteArray part = xml.mid(start, end - start);
    // Only EUgeneric pointers whose MimeType mentions xml are followed.
    if (!part.contains("TSLType/EUgeneric") || !FirstContent(part, "MimeType").toLower().contains("xml")) return;
    TTslPointer pointer{DecodeText(FirstContent(part, "TSLLocation")), Certificates(part)};
    // Pointers without a URL or without certificates are dropped.
    if (!pointer.Url.isEmpty() && !pointer.Certs.isEmpty()) pointers << pointer;
  });
  return pointers;
}
