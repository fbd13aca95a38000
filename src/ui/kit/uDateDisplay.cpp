#include "uDateDisplay.h"

#include <QDate>
#include <QTime>

namespace {

// The number in count digits at pos; -1 when they are not all digits.
int Digits(const QString &text, int pos, int count) {
  int value = 0;
  for (int i = pos; i < pos + count; ++i) {
    if (i >= text.size() || !text[i].isDigit()) return -1;
    value = value * 10 + text[i].digitValue();
  }
  return value;
}

}  // namespace

QString PdfDateDisplay(const QString &pdfDate) {
  const QString text = pdfDate.startsWith(QLatin1String("D:")) ? pdfDate.mid(2) : pdfDate;
  if (text.size() <= 7) return pdfDate;
  const bool withTime = text.size() >= 14;
  const int parts[] = {Digits(text, 0, 4),
                       Digits(text, 4, 2),
                       Digits(text, 6, 2),
                       withTime ? Digits(text, 8, 2) : 0,
                       withTime ? Digits(text, 10, 2) : 0,
                       withTime ? Digits(text, 12, 2) : 0};
  for (int part : parts)
    if (part < 0) return pdfDate;
  const QDate date(parts[0], parts[1], parts[2]);
  const QTime time(parts[3], parts[4], parts[5]);
  if (!date.isValid() || !time.isValid()) return pdfDate;
  // Shown as written: no conversion through the local time zone.
  return date.toString(QStringLiteral("d. M. yyyy")) + ' ' + time.toString(QStringLiteral("H:mm"));
}
