#include "uLang.h"

#include <QLocale>
#include <QString>

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<TLanguage> gLanguage{TLanguage::lgCS};

TLanguage FromLocaleName(const QString &name) {
  switch (QLocale(name).language()) {
    case QLocale::Czech: return TLanguage::lgCS;
    case QLocale::Slovak: return TLanguage::lgSK;
    case QLocale::Polish: return TLanguage::lgPL;
    default: return TLanguage::lgEN;
  }
}

}  // namespace

TLanguage CurrentLanguage() { return gLanguage.load(); }

void SetLanguage(TLanguage language) { gLanguage.store(language); }

TLanguage SystemLanguage() {
  // The first of the usual locale variables that is set decides, as for
  // every other program of the session; LANGUAGE may list several.
  for (const char *var : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char *value = std::getenv(var);
    if (!value || !*value) continue;
    QString first = QString::fromLocal8Bit(value).section(u':', 0, 0);
    first = first.section(u'.', 0, 0).section(u'@', 0, 0);
    if (first.isEmpty() || first == QLatin1String("C") || first == QLatin1String("POSIX")) return TLanguage::lgEN;
    return FromLocaleName(first);
  }
  return FromLocaleName(QLocale::system().name());
}
