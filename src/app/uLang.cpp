/*
 * Holds the interface language in an atomic and looks texts up in the flat catalogue table, one
 * block of kMsgCount texts per language. SetLanguage also pushes the crash dialog's texts,
 * kFirstCrashMsg through kLastCrashMsg, to the crash reporter. Storing into gLanguage any other
 * way would leave those texts in the previous language.
 */
#include "uLang.h"

#include "uCatalogueData.h"
#include "uCrashReport.h"
#include "uErrors.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdlib>

namespace {

constexpr int kFirstCrashMsg = msg::kTheApplicationHasRun;
constexpr int kLastCrashMsg = msg::kClickToEditImage;

// Czech until SetLanguage is called.
std::atomic<TLanguage> gLanguage{TLanguage::lgCS};

TLanguage FromLocaleName(const QString &name) {
  switch (QLocale(name).language()) {
    case QLocale::Czech: return TLanguage::lgCS;
    case QLocale::Slovak: return TLanguage::lgSK;
    case QLocale::Polish: return TLanguage::lgPL;
    default: return TLanguage::lgEN;
  }
}

// The table's blocks are ordered Czech, English, Slovak, Polish, which is not
// the order of TLanguage.
int BlockOf(TLanguage language) {
  switch (language) {
    case TLanguage::lgCS: return 0;
    case TLanguage::lgEN: return 1;
    case TLanguage::lgSK: return 2;
    case TLanguage::lgPL: return 3;
  }
  return 0;
}

// Text id of a block sits at block * kMsgCount + id, so English message 5 is entry kMsgCount + 5.
const char *TableText(int block, int id) { return kCatalogueTexts[block * kMsgCount + id]; }

void ApplyCrashReportTexts(TLanguage language) {
  QStringList texts;
  for (int id = kFirstCrashMsg; id <= kLastCrashMsg; ++id) texts << MsgTextIn(language, id);
  SetCrashReportTexts(texts);
}

}  // namespace

// Keeps the identifier range equal to the block size, so every id that MsgTextIn accepts lies
// inside its block.
static_assert(kLastMsgId + 1 == kMsgCount);

TLanguage CurrentLanguage() { return gLanguage.load(); }

void SetLanguage(TLanguage language) {
  gLanguage.store(language);
  ApplyCrashReportTexts(language);
}

TLanguage SystemLanguage() {
  // The first of the usual locale variables that is set decides, as for
  // every other program of the session; LANGUAGE may list several.
  for (const char *var : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char *value = std::getenv(var);
    if (!value || !*value) continue;
    // "pl:en" gives "pl", "cs_CZ.UTF-8" gives "cs_CZ", and "sr_RS@latin" gives "sr_RS".
    QString first = QString::fromLocal8Bit(value).section(u':', 0, 0);
    first = first.section(u'.', 0, 0).section(u'@', 0, 0);
    // C and POSIX mean English. A set variable ends the search even when its language is not one
    // of the four.
    if (first.isEmpty() || first == QLatin1String("C") || first == QLatin1String("POSIX")) return TLanguage::lgEN;
    return FromLocaleName(first);
  }
  return FromLocaleName(QLocale::system().name());
}

QString MsgTextIn(TLanguage language, int id) {
  if (id < 0 || id > kLastMsgId)
    throw EArgumentError(QStringLiteral("Neznámé číslo hlášky %1.").arg(id));
  const char *text = TableText(BlockOf(language), id);
  // An empty entry means the language has no text of its own.
  if (!*text) text = TableText(BlockOf(TLanguage::lgCS), id);
  return QString::fromUtf8(text);
}

QString MsgText(int id) { return MsgTextIn(CurrentLanguage(), id); }

int CountForm(long long count) {
  if (count == 1) return 0;
  if (count >= 2 && count <= 4) return 1;
  return 2;
}

QString MsgCounted(int firstId, long long count) { return MsgText(firstId + CountForm(count)); }
