// Text recognition in the viewer: the text of a dragged area (shown and put
// on the clipboard, the document unchanged), and the whole document made
// searchable as a new, not yet saved version of it.

#include "uViewerForm.h"

#include "uAboutForm.h"
#include "uFormat.h"
#include "uLang.h"
#include "uLog.h"
#include "uOcr.h"
#include "uOcrForm.h"
#include "uPrintJob.h"
#include "uViewerSave.h"
#include "uWaitCursor.h"

#include <QClipboard>
#include <QGuiApplication>

#include <cmath>
#include <memory>
#include <optional>

namespace {

// Rubber bands at most this size (pixels, either side) recognise nothing.
constexpr int kMaxIgnoredOcrDrag = 15;

constexpr int kMsgNoTextInArea = msg::kNoTextCouldRecognized;
constexpr int kMsgDone = msg::kDoneRecognizedPagesN;
constexpr int kMsgStopped = msg::kTextRecognitionWasStopped;
constexpr int kMsgHasText = msg::kThisDocumentAlreadyContains;
constexpr int kMsgLosesSignature = msg::kThisDocumentCarriesDigital;
constexpr int kMsgNotRecognised = msg::kNotRecognized;

// The summary of a run: the pages read, and every page skipped or not read.
QString OcrSummary(const TOcrReport &report, int pageCount) {
  QString text = Format(MsgText(kMsgDone), {report.Count(opRecognised), pageCount});
  const QStringList lines = OcrReportLines(report);
  if (!lines.isEmpty()) text += QStringLiteral("\r\n\r\n") + Format(MsgText(kMsgNotRecognised), {lines.join(QStringLiteral("\r\n"))});
  return text;
}

// The band (pixels of the shown page) as pixels of the same page rendered
// at another width.
QRect ScaledBand(const QRect &band, double f, const QRect &bounds) {
  const int left = static_cast<int>(std::trunc(band.left() * f));
  const int top = static_cast<int>(std::trunc(band.top() * f));
  const int right = static_cast<int>(std::ceil(band.right() * f));
  const int bottom = static_cast<int>(std::ceil(band.bottom() * f));
  return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)).intersected(bounds);
}

}  // namespace

void TViewerForm::RecognizeArea(const QRect &band) {
  // The band's corners are the press and the release.
  if (band.width() - 1 <= kMaxIgnoredOcrDrag || band.height() - 1 <= kMaxIgnoredOcrDrag || !FPages ||
      FPages->Count() == 0)
    return;
  QString text;
  try {
    std::optional<TWaitCursor> wait(std::in_place);
    QImage page;
    RenderPageBitmap(*FPages, FNav.Index(), kOcrDpi, page, false);
    if (page.width() > 0 && FPageBmp.width() > 0) {
      const double f = double(page.width()) / FPageBmp.width();
      const QRect source = ScaledBand(band.translated(-ImagePos()), f, page.rect());
      if (!source.isEmpty()) text = OcrBitmap(page.copy(source).convertToFormat(QImage::Format_RGB32), kOcrDpi);
    }
  } catch (const EKorvaneError &e) {
    ComposeView();
    Msg(e.Message(), mtError);
    return;
  }
  ComposeView();
  if (text.isEmpty()) {
    Msg(MsgText(kMsgNoTextInArea), mtInformation);
    return;
  }
  QGuiApplication::clipboard()->setText(text);
  if (AreaDialogs.OcrResult)
    AreaDialogs.OcrResult(text);
  else
    ShowOcrResult(this, text);
}

bool TViewerForm::AgreeToLoseSignature() {
  bool signedSource = false;
  for (const QString &file : FPages->SourceFiles()) {
    try {
      signedSource = TPdfDocument(file, QString()).SignatureCount() > 0;
    } catch (const EPdfError &) {
      signedSource = false;
    }
    if (signedSource) break;
  }
  return !signedSource || Msg(MsgText(kMsgLosesSignature), mtConfirmation, mbYes | mbNo) == mrYes;
}

void TViewerForm::RecognizeDocument() {
  if (!FPages || !ApplyEditsForService() || FPages->Count() == 0) return;
  if (!AgreeToLoseSignature()) return;
  const QString target = EditTempName(QStringLiteral("rozpoznano-%d.pdf"));
  const int pageCount = FPages->Count();
  TOcrReport report;
  int result = orStopped;
  try {
    result = RunOcrDocument(this, FPages, target, report);
  } catch (const EKorvaneError &e) {
    LogError(QStringLiteral("PROHLIZEC rozpoznani textu"), &e);
    Msg(e.Message(), mtError);
    return;
  }
  if (result == orStopped) {
    Msg(MsgText(kMsgStopped), mtInformation);
    return;
  }
  if (result == orNothingToDo) {
    Msg(MsgText(kMsgHasText), mtInformation);
    return;
  }
  FEdits.PushUndo(*FPages, FNav.Index());
  DropViewDocument();
  int index = FNav.Index();
  FCommitter->ReplaceWithFile(target, index);
  FNav.SetIndex(index);
  FEdits.Dirty = true;
  ClearSearchHits();
  ClearTextSelection();
  ShowPage();
  UpdateModeUi();
  Msg(OcrSummary(report, pageCount), mtInformation);
}
