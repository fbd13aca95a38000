#pragma once

#include <QByteArray>
#include <QString>

// What the fuzz target does with one input, shared with the regression test
// that replays kept inputs: write it to scratchFile, open it, render the first
// page, read its text, search it, hit-test a link and read the outline.
// Errors the program reports (EPdfError) are fine; a crash is not.
void ExerciseEngine(const QByteArray &data, const QString &scratchFile);
