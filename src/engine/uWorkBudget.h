#pragma once

// What one operation may spend on one file: pages, pixels decoded or drawn,
// and time. A batch run sets a budget for each file; the engine charges it
// where the work happens (a page taken, an image decoded, a page drawn) and
// the file fails with a message naming the limit it met, so that no single
// file can hold a run for long. Without a budget (the windows) nothing is
// limited. The budget belongs to the thread that set it.

#include "uMsgIds.h"
#include "uPdfium.h"

#include <QElapsedTimer>
#include <QString>

// A file went beyond its budget. The message names the limit.
KORVANE_DECLARE_ERROR(EWorkBudgetError, EPdfError)

inline constexpr int kMsgBudgetPages = msg::kBudgetPages;
inline constexpr int kMsgBudgetPixels = msg::kBudgetPixels;
inline constexpr int kMsgBudgetTime = msg::kBudgetTime;
inline constexpr int kMsgBudgetPicture = msg::kBudgetPicture;
inline constexpr int kMsgBudgetContent = msg::kBudgetContent;
inline constexpr int kMsgBudgetObjects = msg::kBudgetObjects;

struct TWorkBudget {
  qint64 MaxPages = 0;   // pages handled; 0: no limit
  qint64 MaxPixels = 0;  // image and page pixels decoded or drawn, summed; 0: no limit
  qint64 MaxPicturePixels = 0;  // pixels of one image or page at a time; 0: no limit
  qint64 MaxMilliseconds = 0;  // 0: no limit
  qint64 MaxPageContentBytes = 0;  // content stream bytes of one page; 0: no limit
  qint64 MaxPageObjects = 0;       // objects the engine reads from one page; 0: no limit
};

// The budget of the batch for one file and one operation.
TWorkBudget BatchWorkBudget();

// Sets budget for the work on file done on this thread until it ends; the
// budget set before comes back then.
class TWorkBudgetScope {
public:
  TWorkBudgetScope(const QString &file, const TWorkBudget &budget);
  ~TWorkBudgetScope();
  TWorkBudgetScope(const TWorkBudgetScope &) = delete;
  TWorkBudgetScope &operator=(const TWorkBudgetScope &) = delete;

  struct TState {
    QString File;
    TWorkBudget Budget;
    qint64 Pages = 0;
    qint64 Pixels = 0;
    qint64 LargestPicture = 0;
    qint64 LargestContent = 0;
    qint64 LargestObjects = 0;
    QElapsedTimer Clock;
    bool Exceeded = false;
  };

private:
  TState FState;
  TState *FOuter;
};

// Charges pages taken in hand; raises EWorkBudgetError beyond the budget.
void ChargePages(qint64 pages);
// Charges pixels about to be decoded or drawn (before the memory is taken);
// raises EWorkBudgetError beyond the budget.
void ChargePixels(qint64 pixels);
// Charges the content stream bytes of one page, before they are read;
// raises EWorkBudgetError beyond the budget.
void ChargePageContent(qint64 bytes);
// Charges the objects the engine read from one page, before it draws or
// rewrites them; raises EWorkBudgetError beyond the budget.
void ChargePageObjects(qint64 objects);
// Raises EWorkBudgetError once the time of the budget is over.
void CheckWorkTime();
// Whether this thread works under a budget (so a caller can spare itself
// measuring what nothing limits).
bool WorkBudgetSet();
// Whether the budget of this thread was exceeded (a caller that swallowed
// the error on the way still fails the file).
bool WorkBudgetExceeded();
// Raises the budget's error again when it was exceeded.
void RethrowWorkBudget();

// For a handler that gives up on one part of a file (an image, a form) and
// goes on: raises the budget's error again, which must end the whole file.
inline void KeepBudgetErrors(const std::exception &e) {
  if (dynamic_cast<const EWorkBudgetError *>(&e)) throw;
}
