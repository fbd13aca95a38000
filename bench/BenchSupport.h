#pragma once

// Helpers shared by the timing programs: the process's memory, a text
// document that costs the engine some real rendering per page, and long
// documents made of its copies.

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QString>
#include <QStringList>

#include "uQpdf.h"

namespace korvane::bench {

// A line of /proc/self/status in KiB ("VmRSS:", "VmHWM:"), -1 when unknown.
inline long StatusKiB(const QByteArray &key) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray &line : status.readAll().split('\n'))
    if (line.startsWith(key)) return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
  return -1;
}
inline long RssKiB() { return StatusKiB("VmRSS:"); }
inline long PeakRssKiB() { return StatusKiB("VmHWM:"); }

// folder/base.pdf: 20 A4 pages of running text and a coloured block.
inline QString WriteBasePdf(const QString &folder) {
  const QString path = folder + QStringLiteral("/base.pdf");
  QPdfWriter writer(path);
  writer.setPageSize(QPageSize(QPageSize::A4));
  QPainter painter(&writer);
  for (int page = 0; page < 20; ++page) {
    if (page > 0) writer.newPage();
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 28));
    painter.drawText(400, 800, QStringLiteral("Page %1").arg(page + 1));
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    for (int line = 0; line < 40; ++line)
      painter.drawText(400, 1400 + line * 220,
                       QStringLiteral("Line %1 of some ordinary running text on the page.").arg(line));
    painter.fillRect(QRect(6000, 800, 2000, 1500), QColor::fromHsv(page * 17 % 360, 160, 220));
  }
  return path;
}

// folder/long-<pages>.pdf: copies of a document one after another (qpdf).
inline QString WriteCopies(const QString &folder, const QString &base, int copies, int pagesPerCopy) {
  const QString path = folder + QStringLiteral("/long-%1.pdf").arg(copies * pagesPerCopy);
  QStringList args{QStringLiteral("--empty"), QStringLiteral("--pages")};
  for (int i = 0; i < copies; ++i) args << base << QStringLiteral("1-z");
  args << QStringLiteral("--") << path;
  RunQpdf(args);
  return path;
}

}  // namespace korvane::bench
