#pragma once

#include <QByteArray>
#include <QString>

// Runs the structural analysis of signed files over any bytes and checks
// what it promises about its answer: revision ends in order and inside the
// file, a sound byte range only where the rules hold, later changes only
// for signatures whose revision is known. Returns a description of the
// first broken promise, or an empty text. The analysis must never throw.
QString ProbeRevisions(const QByteArray &bytes);
