/*
 * Runs OcrDocument inside a progress window and turns its outcome into a TOcrRunResult. After each
 * page, the callback moves the window on and returns false once stop is pressed. The result then
 * depends on whether OcrDocument completed and on how many pages the report counts as recognised.
 */
#include "uOcrForm.h"

#include "uFormat.h"
#include "uLang.h"
#include "uOcr.h"
#include "uProgressForm.h"

namespace {
constexpr int kMsgTitle = msg::kTextRecognitionOcr;
constexpr int kMsgNote = msg::kTheProgramReadsText;
constexpr int kMsgPage = msg::kPageNNExport;
}  // namespace

int RunOcrDocument(QWidget *owner, const TPageList *list, const QString &target, TOcrReport &report) {
  report = TOcrReport{};
  bool completed = false;
  const bool notStopped = RunWithProgress(owner, MsgText(kMsgTitle), MsgText(kMsgNote), [&](TProgressWindow &progress) {
    completed = OcrDocument(list, target, [&progress](int page, int count) {
      progress.Step(Format(MsgText(kMsgPage), {page, count}), page, count);
      return !progress.Stopped();
    }, report);
  });
  (void)notStopped;  // a stop after the last page leaves a complete run
  if (!completed) return orStopped;
  return report.Count(opRecognised) > 0 ? orDone : orNothingToDo;
}
