#pragma once

#include <QByteArray>
#include <QString>

// Runs the raw reader over any bytes the way the outline and signature
// writers do, and checks that an update appended to whatever it accepts reads
// back. Returns a description of the first broken promise, or an empty text.
// Refusals with EPdfRawError are fine; anything else is not.
QString ProbeRawPdf(const QByteArray &bytes);
