#pragma once

// The whole-document text recognition inside the progress window: the
// window shows the page being read and its stop tile cancels the run.

#include <QString>

class QWidget;
class TPageList;

enum TOcrRunResult { orDone = 0, orStopped = 1, orNothingToDo = 2 };

// Runs OcrDocument over the list into target. orDone: recognised pages were
// written into target (recognised holds their number); orStopped: the user
// stopped it, nothing written; orNothingToDo: every page has text already.
// Errors of the run are raised.
int RunOcrDocument(QWidget *owner, const TPageList *list, const QString &target, int &recognised);
