#pragma once

#include <QString>

// A new file name in the process temporary folder from a pattern with one
// %d, filled with the system tick count (milliseconds); raised past any
// existing file, so that two calls in the same millisecond differ.
QString NewTempFileName(const QString &pattern);
