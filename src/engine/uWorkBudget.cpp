/*
 * Keeps a budget per thread for the work on one file, and raises EWorkBudgetError as soon as a
 * charge pushes any nonzero limit past its bound. A scope installs its state in a thread-local
 * pointer and puts the outer one back when it ends, so scopes nest. Charges add to running totals
 * (pages, pixels) or raise maxima (one picture, page content, page objects), then check every
 * limit and the clock.
 */
#include "uWorkBudget.h"
#include "uPdfiumEngine.h"

#include "uFormat.h"
#include "uLang.h"
#include "uLog.h"

#include <QFileInfo>

#include <algorithm>

namespace {

// The state of the innermost live scope on this thread; while null, every charge returns without
// counting anything.
thread_local TWorkBudgetScope::TState *tBudget = nullptr;

// A file of more pages, pixels or seconds than these is not a document a
// batch should wait for: a thousand pages of A4 at 300 dpi draw some 8.7
// gigapixels, and nothing ordinary takes ten minutes per file.
constexpr qint64 kBatchMaxPages = 20000;
constexpr qint64 kBatchMaxPixels = 16'000'000'000;
constexpr qint64 kBatchMaxMilliseconds = 600'000;
// One picture of a gigabyte (as RGB32) at most.
constexpr qint64 kBatchMaxPicturePixels = 268'435'456;
// A page of more content than this (a plan drawn in millions of strokes)
// takes the engine minutes to read and write again.
constexpr qint64 kBatchMaxPageContentBytes = 32 * 1024 * 1024;
constexpr qint64 kBatchMaxPageObjects = 1'000'000;

// Sets Exceeded before throwing, so WorkBudgetExceeded and RethrowWorkBudget can fail the file
// later; the log gets the full path, the messages only the file name.
[[noreturn]] void Exceed(TWorkBudgetScope::TState &state, const QString &fixedText, int msgId, qint64 limit) {
  state.Exceeded = true;
  const QString name = QFileInfo(state.File).fileName();
  LogFmt(QStringLiteral("LIMIT %s: %s"), {state.File, Format(fixedText, {name, limit})});
  EWorkBudgetError error(Format(fixedText, {name, limit}));
  error.SetLocalMessage(Format(MsgText(msgId), {name, limit}));
  throw error;
}

// Limits are checked in a fixed order (pages, pixels, picture, content, objects, time), so when
// several are over, the message names the first; a limit of 0 is skipped.
void ThrowFor(TWorkBudgetScope::TState &state) {
  const TWorkBudget &b = state.Budget;
  if (b.MaxPages > 0 && state.Pages > b.MaxPages)
    Exceed(state, QStringLiteral("Soubor %s má víc stránek, než jedna operace zpracuje (nejvýš %d)."),
           kMsgBudgetPages, b.MaxPages);
  if (b.MaxPixels > 0 && state.Pixels > b.MaxPixels)
    Exceed(state,
           QStringLiteral("Soubor %s by vyžadoval víc obrazových bodů, než jedna operace zpracuje (nejvýš %d milionů)."),
           kMsgBudgetPixels, b.MaxPixels / 1'000'000);
  if (b.MaxPicturePixels > 0 && state.LargestPicture > b.MaxPicturePixels)
    Exceed(state,
           QStringLiteral("Soubor %s obsahuje obrázek nebo stránku větší, než jedna operace zpracuje (nejvýš %d milionů "
                          "obrazových bodů)."),
           kMsgBudgetPicture, b.MaxPicturePixels / 1'000'000);
  if (b.MaxPageContentBytes > 0 && state.LargestContent > b.MaxPageContentBytes)
    Exceed(state,
           QStringLiteral("Soubor %s má stránku s obsahem větším, než jedna operace zpracuje (nejvýš %d MB)."),
           kMsgBudgetContent, b.MaxPageContentBytes / (1024 * 1024));
  if (b.MaxPageObjects > 0 && state.LargestObjects > b.MaxPageObjects)
    Exceed(state,
           QStringLiteral("Soubor %s má stránku s více objekty, než jedna operace zpracuje (nejvýš %d)."),
           kMsgBudgetObjects, b.MaxPageObjects);
  // The limit is shown rounded up to whole seconds: 600000 ms gives 600 s, 1500 ms gives 2 s.
  if (b.MaxMilliseconds > 0 && state.Clock.isValid() && state.Clock.elapsed() > b.MaxMilliseconds)
    Exceed(state, QStringLiteral("Zpracování souboru %s překročilo časový limit jedné operace (%d s)."),
           kMsgBudgetTime, (b.MaxMilliseconds + 999) / 1000);
}

}  // namespace

// Braced initialisation follows the field order of TWorkBudget: pages, pixels, picture pixels,
// milliseconds, content bytes, objects.
TWorkBudget BatchWorkBudget() {
  return {kBatchMaxPages,         kBatchMaxPixels,           kBatchMaxPicturePixels,
          kBatchMaxMilliseconds, kBatchMaxPageContentBytes, kBatchMaxPageObjects};
}

// The outer state is saved before the pointer is replaced; the destructor restores it
// unconditionally, so scopes on one thread must end in reverse order of creation.
TWorkBudgetScope::TWorkBudgetScope(const QString &file, const TWorkBudget &budget) : FOuter(tBudget) {
  FState.File = file;
  FState.Budget = budget;
  FState.Clock.start();
  tBudget = &FState;
}

TWorkBudgetScope::~TWorkBudgetScope() { tBudget = FOuter; }

void ChargePages(qint64 pages) {
  if (!tBudget) return;
  // A negative count adds nothing, so the total never shrinks.
  tBudget->Pages += std::max<qint64>(pages, 0);
  ThrowFor(*tBudget);
}

void ChargePixels(qint64 pixels) {
  if (!tBudget) return;
  tBudget->Pixels += std::max<qint64>(pixels, 0);
  tBudget->LargestPicture = std::max(tBudget->LargestPicture, pixels);
  ThrowFor(*tBudget);
}

void ChargePageContent(qint64 bytes) {
  if (!tBudget) return;
  tBudget->LargestContent = std::max(tBudget->LargestContent, bytes);
  ThrowFor(*tBudget);
}

void ChargePageObjects(qint64 objects) {
  if (!tBudget) return;
  tBudget->LargestObjects = std::max(tBudget->LargestObjects, objects);
  ThrowFor(*tBudget);
}

bool WorkBudgetSet() { return tBudget != nullptr; }

void CheckWorkTime() {
  if (tBudget) ThrowFor(*tBudget);
}

bool WorkBudgetExceeded() { return tBudget && tBudget->Exceeded; }

void RethrowWorkBudget() {
  // Totals and maxima never fall and the clock only runs on, so the limit that was met is still
  // over and ThrowFor raises the same error again.
  if (WorkBudgetExceeded()) ThrowFor(*tBudget);
}
