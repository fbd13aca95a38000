#pragma once

// Dates as the small windows and the signature details show them. Kept apart
// from the windows (uAboutForm), which sit above the organizer, so that the
// organizer's signature window can use it too.

#include <QString>

// A PDF date ("D:20250131140509+01'00'") for display as "31. 1. 2025 14:05".
// Without the time part the day starts at 0:00; the time zone is ignored.
// Text that does not read as a date comes back unchanged.
QString PdfDateDisplay(const QString &pdfDate);
