#pragma once

// The whole-document text recognition inside the progress window: the
// window shows the page being read and its stop tile cancels the run.

#include <QString>

class QWidget;
class TPageList;
struct TOcrReport;

enum TOcrRunResult { orDone = 0, orStopped = 1, orNothingToDo = 2 };

// Runs OcrDocument (pages chosen as omAuto does) over the list into target.
// orDone: recognised pages were written into target (report says what became
// of every page); orStopped: the user stopped it, nothing written;
// orNothingToDo: every page has text already. Errors of the run are raised,
// also the one of a run that read no page although pages needed it.
int RunOcrDocument(QWidget *owner, const TPageList *list, const QString &target, TOcrReport &report);
