#pragma once

// Dates and times as the windows and the batch reports show them: in the
// interface language's own format, and never with a time whose offset from
// UTC is left unsaid.

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>

// The locale whose names and formats go with the interface language.
QLocale InterfaceLocale();

// A day in the interface language's format ("31. 1. 2025", "31.01.2025",
// "31 Jan 2025").
QString DayDisplay(const QDate &day);

// A moment in local time with the local offset said: "31. 1. 2025 14:05
// (UTC+01:00)". An invalid moment gives an empty text.
QString DateTimeDisplay(const QDateTime &moment);

// A PDF date ("D:20250131140509+01'00'") as it was written, with the offset
// it was written with said: "31. 1. 2025 14:05 (UTC+01:00)"; "Z" says UTC. A
// date without an offset has none to say; without a time part the day
// starts at 0:00. Text that does not read as a date comes back unchanged.
QString PdfDateDisplay(const QString &pdfDate);
