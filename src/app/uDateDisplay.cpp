/*
 * Turns dates and times into text in the interface language. Day formats come from the current
 * language, month names from InterfaceLocale, and clock times are formatted without a locale. UTC
 * offsets are spelled "(UTC±hh:mm)". DateTimeDisplay converts to local time and appends the local
 * offset. PdfDateDisplay keeps the written clock time and adds an offset only when the PDF text
 * gives one. Each call reads CurrentLanguage afresh.
 */
#include "uDateDisplay.h"

#include "uLang.h"

#include <QTime>

#include <cstdlib>
#include <optional>

namespace {

// Day is a pattern for the locale's date formatting, Time one for QTime::toString.
struct TDateFormats {
  const char *Day;
  const char *Time;
};

TDateFormats FormatsOf(TLanguage language) {
  switch (language) {
    case TLanguage::lgCS:
    case TLanguage::lgSK: return {"d. M. yyyy", "H:mm"};
    case TLanguage::lgPL: return {"dd.MM.yyyy", "HH:mm"};
    default: return {"d MMM yyyy", "HH:mm"};  // the month by name: 1/7 reads two ways in English
  }
}

// The number in count digits at pos; -1 when they are not all digits.
int Digits(const QString &text, int pos, int count) {
  // Builds the number left to right: "0530" at 0 with count 2 gives 5. Running past the end counts
  // as a non-digit.
  int value = 0;
  for (int i = pos; i < pos + count; ++i) {
    if (i >= text.size() || !text[i].isDigit()) return -1;
    value = value * 10 + text[i].digitValue();
  }
  return value;
}

// The sign stands before the hours: -19800 seconds is 330 minutes, shown as "(UTC-05:30)"; zero
// takes no sign.
QString OffsetText(int seconds) {
  if (seconds == 0) return QStringLiteral("(UTC)");
  const int minutes = std::abs(seconds) / 60;
  return QStringLiteral("(UTC") + (seconds < 0 ? u'-' : u'+') +
         QStringLiteral("%1:%2)").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString DayAndTime(const QDate &day, const QTime &time) {
  const TDateFormats formats = FormatsOf(CurrentLanguage());
  return InterfaceLocale().toString(day, QLatin1String(formats.Day)) + u' ' +
         time.toString(QLatin1String(formats.Time));
}

// The offset after the seconds of a PDF date: "Z", "+01'00'", "-0530", "+01"
// or nothing (none when there is none, or it does not read).
std::optional<int> PdfOffsetSeconds(const QString &rest) {
  if (rest.isEmpty()) return std::nullopt;
  if (rest.startsWith(u'Z')) return 0;
  if (rest[0] != u'+' && rest[0] != u'-') return std::nullopt;
  const int hours = Digits(rest, 1, 2);
  if (hours < 0 || hours > 23) return std::nullopt;
  // An apostrophe after the hours moves the minutes one place: "+01'00'" reads them at 4 and gives
  // 3600, "-0530" reads them at 3 and gives -19800. "+01" has no minutes and counts them as 0.
  const int minuteAt = rest.size() > 3 && rest[3] == u'\'' ? 4 : 3;
  const int minutes = rest.size() > minuteAt ? Digits(rest, minuteAt, 2) : 0;
  if (minutes < 0 || minutes > 59) return std::nullopt;
  return (rest[0] == u'-' ? -1 : 1) * (hours * 3600 + minutes * 60);
}

}  // namespace

QLocale InterfaceLocale() {
  switch (CurrentLanguage()) {
    case TLanguage::lgCS: return QLocale(QLocale::Czech);
    case TLanguage::lgSK: return QLocale(QLocale::Slovak);
    case TLanguage::lgPL: return QLocale(QLocale::Polish);
    default: return QLocale(QLocale::English, QLocale::UnitedKingdom);
  }
}

QString DayDisplay(const QDate &day) {
  return day.isValid() ? InterfaceLocale().toString(day, QLatin1String(FormatsOf(CurrentLanguage()).Day)) : QString();
}

QString DateTimeDisplay(const QDateTime &moment) {
  if (!moment.isValid()) return {};
  const QDateTime local = moment.toLocalTime();
  return DayAndTime(local.date(), local.time()) + u' ' + OffsetText(local.offsetFromUtc());
}

QString PdfDateDisplay(const QString &pdfDate) {
  const QString text = pdfDate.startsWith(QLatin1String("D:")) ? pdfDate.mid(2) : pdfDate;
  // At least eight characters are needed for a day. With 14 or more the time is read too, so
  // "D:20250131" shows 0:00 and takes no offset.
  if (text.size() <= 7) return pdfDate;
  const bool withTime = text.size() >= 14;
  const int parts[] = {Digits(text, 0, 4),
                       Digits(text, 4, 2),
                       Digits(text, 6, 2),
                       withTime ? Digits(text, 8, 2) : 0,
                       withTime ? Digits(text, 10, 2) : 0,
                       withTime ? Digits(text, 12, 2) : 0};
  // Any non-digit in a part gives back the caller's text, "D:" included.
  for (int part : parts)
    if (part < 0) return pdfDate;
  const QDate date(parts[0], parts[1], parts[2]);
  const QTime time(parts[3], parts[4], parts[5]);
  // QDate and QTime also reject impossible values such as month 13 or hour 24.
  if (!date.isValid() || !time.isValid()) return pdfDate;
  // Shown as written, with its offset said, so that the reader can tell a
  // document made abroad from one made here.
  const QString shown = DayAndTime(date, time);
  const std::optional<int> offset = withTime ? PdfOffsetSeconds(text.mid(14)) : std::nullopt;
  return offset ? shown + u' ' + OffsetText(*offset) : shown;
}
