/*
 * Builds a path in AppTempDir from the pattern filled with the millisecond clock, counting up
 * until no file has that name.
 */
#include "uTempName.h"

#include "uFormat.h"
#include "uSettings.h"

#include <QDateTime>
#include <QFile>

QString NewTempFileName(const QString &pattern) {
  long long tick = QDateTime::currentMSecsSinceEpoch();
  for (;;) {
    const QString name = AppTempDir() + u'/' + Format(pattern, {tick});
    if (!QFile::exists(name)) return name;
    ++tick;
  }
}
