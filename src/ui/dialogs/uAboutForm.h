#pragma once

// The program's small fixed-layout windows and the helpers they share.

#include <QString>

// A PDF date ("D:20250131140509+01'00'") for display as "31. 1. 2025 14:05".
// Without the time part the day starts at 0:00; the time zone is ignored.
// Text that does not read as a date comes back unchanged.
QString PdfDateDisplay(const QString &pdfDate);
