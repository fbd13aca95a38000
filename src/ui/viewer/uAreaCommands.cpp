/*
 * Carries out what the area modes hand over. The areas overlay, built here with the redaction bar,
 * emits a dragged band that becomes recognised text or a placed signature, while a text selection
 * becomes black or white redaction areas or a whiteout with new text typed over it. The redaction
 * and recognition commands push an undo step on the pending edits before changing anything, then
 * update the mode's UI and have the page view compose again. Hooks set in Dialogs replace the real
 * dialogs. Whole-document recognition writes a temporary file and replaces the pages with it.
 */
#include "uAreaCommands.h"
#include "uPageViewControl.h"

#include "uAboutForm.h"
#include "uAreasOverlay.h"
#include "uDocumentSession.h"
#include "uEditModes.h"
#include "uEditModesControl.h"
#include "uFormat.h"
#include "uLang.h"
#include "uLog.h"
#include "uMsgIds.h"
#include "uOcr.h"
#include "uOcrForm.h"
#include "uPageNavigator.h"
#include "uPrintJob.h"
#include "uRedactBar.h"
#include "uTextSelection.h"
#include "uTextSelectionSource.h"
#include "uSignForm.h"
#include "uViewerSave.h"
#include "uWaitCursor.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Rubber bands at most this size (pixels, either side) recognise nothing.
constexpr int kMaxIgnoredOcrDrag = 15;

// The summary of a run: the pages read, and every page skipped or not read.
QString OcrSummary(const TOcrReport &report, int pageCount) {
  // The first line counts the pages the report marks as recognised against all pages of the run.
  QString text = Format(MsgText(msg::kDoneRecognizedPagesN), {report.Count(opRecognised), pageCount});
  const QStringList lines = OcrReportLines(report);
  // The list of skipped or unread pages is appended only when the report has any lines.
  if (!lines.isEmpty()) text += QStringLiteral("\r\n\r\n") + Format(MsgText(msg::kNotRecognized), {lines.join(QStringLiteral("\r\n"))});
  return text;
}

// The band (pixels of the shown page) as pixels of the same page rendered
// at another width.
QRect ScaledBand(const QRect &band, double f, const QRect &bounds) {
  // Left and top are rounded down and right and bottom up, so the scaled band does not shrink
  // inward. The corner is then made inclusive by subtracting one and clipped to the page image.
  // For example, a band from 10 to 50 with factor 2.5 becomes 25 to ceil(125) − 1 = 124.
  const int left = static_cast<int>(std::trunc(band.left() * f));
  const int top = static_cast<int>(std::trunc(band.top() * f));
  const int right = static_cast<int>(std::ceil(band.right() * f));
  const int bottom = static_cast<int>(std::ceil(band.bottom() * f));
  return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)).intersected(bounds);
}
}  // namespace

// ---- Building ------------------------------------------------------------------------

TAreaCommands::TAreaCommands(TAreaCommandsHost &host, TPageViewHost &view, const TParts &parts, QWidget *window,
                             QWidget *barParent)
    : QObject(window), FHost(host), FView(view), FParts(parts), FWindow(window),
      FAreas(new TAreasOverlay(view, parts.Edits, parts.Pages, this)),
      FRedactBar(new TRedactBar(*this, parts.Edits, [this] { return &FParts.Pages; }, barParent)) {
  // The overlay asks for the mode and the band colour on each use, so it follows the current mode
  // and the window palette without being told.
  FAreas->Mode = [this] { return FParts.Modes.Mode(); };
  FAreas->BandColour = [this] { return FWindow->palette().color(QPalette::Highlight); };
  // Any change of the areas or the band refreshes the mode's tiles and recomposes the page.
  connect(FAreas, &TAreasOverlay::Changed, this, [this] {
    FParts.Modes.UpdateModeUi();
    FHost.PageViewControl().ComposeAgain();
  });
  // Recognition and signature placement are left to the overlay's signals. The overlay filters
  // only the signature band by size, so RecognizeArea filters the OCR band itself.
  connect(FAreas, &TAreasOverlay::OcrBand, this, &TAreaCommands::RecognizeArea);
  connect(FAreas, &TAreasOverlay::SignatureBand, this, &TAreaCommands::PlaceSignature);
}

QList<TSelectionAction> TAreaCommands::SelectionActions() { return {saRedactBlack, saRedactWhite, saRedactRewrite}; }

// Each redaction selection action maps to one command. Any other action is ignored.
void TAreaCommands::RunSelectionAction(TSelectionAction action) {
  if (action == saRedactBlack) RedactSelection(false);
  if (action == saRedactWhite) RedactSelection(true);
  if (action == saRedactRewrite) WhiteoutAndOverwrite();
}

bool TAreaCommands::CanSignWithCertificate() {
  if (FParts.Pages.Count() == 0) return false;
  // A set AlreadySigned hook replaces the check on the source files. Either way, signing is
  // allowed only when the answer is "not signed" (or the user agreed).
  return Dialogs.AlreadySigned ? !Dialogs.AlreadySigned() : !CheckAlreadySigned(FWindow, FParts.Pages.SourceFiles());
}

// These overrides serve the redaction bar by forwarding to the host, the page view or the edit
// modes.
int TAreaCommands::PageIndex() const { return FHost.PageViewControl().PageIndex(); }
bool TAreaCommands::RedactWhite() const { return FAreas->RedactWhite(); }
void TAreaCommands::SetAreasWhite(bool white) { FAreas->SetRedactWhite(white); }
void TAreaCommands::LayOutHint() { FParts.Modes.LayOutHint(); }
void TAreaCommands::UpdateModeUi() { FParts.Modes.UpdateModeUi(); }
void TAreaCommands::ComposeAgain() { FHost.PageViewControl().ComposeAgain(); }
void TAreaCommands::Label(std::function<void()> relabel) { FHost.Label(std::move(relabel)); }
int TAreaCommands::Msg(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons) {
  return FHost.Msg(text, kind, buttons);
}

// ---- Redaction -----------------------------------------------------------------------

// The redaction bar sits in the edit modes' option bar, shown with the mode.
void TAreaCommands::ShowRedactOptions(bool shown) {
  // The bar is laid out only when shown, so its width is current before RedactOptionsWidth is
  // read.
  FRedactBar->setVisible(shown);
  if (shown) FRedactBar->LayOut();
}

int TAreaCommands::RedactOptionsWidth() const { return FRedactBar->ShownWidth(); }

void TAreaCommands::RedactSelection(bool white) {
  TTextSelectionSource &selected = FParts.Selection;
  // The undo step is pushed only after a selection is known to exist, so an empty call leaves no
  // step behind.
  if (!selected.HasTextSelection()) return;
  TPageNavigator &nav = FParts.Nav;
  FParts.Edits.PushUndo(FParts.Pages, nav.Index());
  const TPageTextSelection selection = selected.TextSelection();
  // The areas go onto the selection's page (in two-page view possibly the
  // right one) without showing it.
  const int shown = nav.Index();
  // AddRedaction takes its page from the shown index. The blocker keeps the temporary index
  // changes from emitting signals, and the index is restored before the blocker ends.
  const QSignalBlocker quiet(&nav);
  nav.SetIndex(selection.PageIndex);
  for (const TRectF &r : selection.Rects)
    if (r.Right > r.Left && r.Bottom > r.Top) FAreas->AddRedaction(r, white);
  nav.SetIndex(shown);
  selected.ClearTextSelection();
  FParts.Modes.UpdateModeUi();
  FHost.PageViewControl().ComposeAgain();
}

// ---- Whiteout and overwrite ----------------------------------------------------------

void TAreaCommands::WhiteoutAndOverwrite() {
  // The text, the union of the rectangles and the tallest height are read before RedactSelection,
  // because that call clears the selection.
  if (!FParts.Selection.HasTextSelection()) return;
  const TPageTextSelection selection = FParts.Selection.TextSelection();
  QString text = selection.Text;
  const bool multi = selection.Rects.size() > 1;
  const TRectF first = selection.Rects.first();
  TRectF all = first;
  double tallest = 0;
  for (const TRectF &r : selection.Rects) {
    all = TRectF{std::min(all.Left, r.Left), std::min(all.Top, r.Top), std::max(all.Right, r.Right),
                 std::max(all.Bottom, r.Bottom)};
    tallest = std::max<double>(tallest, r.Bottom - r.Top);
  }
  // The whiteout areas are placed before entering write mode. If write mode cannot be entered, the
  // white areas stay and no text is started.
  RedactSelection(true);
  if (!FParts.Modes.EnterWriteMode()) return;
  const TPageView &view = FView.ShownView();
  const int size = tallest > 0 ? std::clamp(static_cast<int>(std::lround(tallest * 0.8)), 4, 300) : 0;
  QRect box;
  QPoint start;
  // Several lines get a box spanning all of them, converted from bottom-left and top-right page
  // corners and normalised. A single line gets a start point at its left edge, halfway down, with
  // its line breaks turned into spaces.
  if (multi) {
    const QPoint a = PageToScreen(view, all.Left, all.Bottom), b = PageToScreen(view, all.Right, all.Top);
    box = QRect(a, b).normalized();
  } else {
    start = PageToScreen(view, first.Left, (first.Top + first.Bottom) / 2);
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\r', u' ').replace(u'\n', u' ');
  }
  FParts.Modes.StartNewText(box, start, size, text);
  FParts.Modes.UpdateModeUi();
  FHost.PageViewControl().ComposeAgain();
}

// ---- Certificate signature -----------------------------------------------------------

void TAreaCommands::PlaceSignature(const TRectF &rect) {
  // The signature goes on the navigator's current page with the view's rotation, so the signer
  // knows how the rectangle was drawn.
  TSignPlace place;
  place.PageIndex = FParts.Nav.Index();
  place.Rect = AsQRect(rect);
  place.Rotation = FView.ShownView().Rotation;
  TSignChoice choice;
  const bool chosen = Dialogs.Signature ? Dialogs.Signature(choice) : ChooseSignature(FWindow, false, false, choice);
  if (!chosen) return;
  // Pending edits are applied first. If that fails, nothing is signed and the mode stays.
  if (!FParts.Modes.ApplyEditsForService()) return;
  FParts.Modes.SetArrowMode();
  FHost.FrameControl().UpdateTitleAndControls();
  if (Dialogs.Sign)
    Dialogs.Sign(place, choice);
  else
    FParts.Session.Sign(choice, &place);
  // After signing, the choice is released.
  choice.Release();
}

// ---- Text recognition ----------------------------------------------------------------
// The text of a dragged area is shown and put on the clipboard, the
// document unchanged; the whole document becomes searchable as a new, not
// yet saved version of it.

void TAreaCommands::RecognizeArea(const QRect &band) {
  // The band's corners are the press and the release.
  if (band.width() - 1 <= kMaxIgnoredOcrDrag || band.height() - 1 <= kMaxIgnoredOcrDrag || FParts.Pages.Count() == 0)
    return;
  QString text;
  try {
    text = RecognizeBand(band);
  } catch (const EKorvaneError &e) {
    // The page is recomposed on failure as well as on success, so the band drawn during the drag
    // disappears.
    FHost.PageViewControl().ComposeAgain();
    FHost.Msg(e.Message(), mtError);
    return;
  }
  FHost.PageViewControl().ComposeAgain();
  if (text.isEmpty()) {
    FHost.Msg(MsgText(msg::kNoTextCouldRecognized), mtInformation);
    return;
  }
  // Recognised text goes to the clipboard before it is shown, so it is there even if the result
  // window is replaced by the hook.
  QGuiApplication::clipboard()->setText(text);
  if (Dialogs.OcrResult)
    Dialogs.OcrResult(text);
  else
    ShowOcrResult(FWindow, text);
}

// The shown page is rendered again at the recognition's resolution.
QString TAreaCommands::RecognizeBand(const QRect &band) {
  // The wait cursor lives in an optional constructed in place and is restored when the function
  // returns.
  std::optional<TWaitCursor> wait(std::in_place);
  QImage page;
  RenderPageBitmap(FParts.Pages, FParts.Nav.Index(), kOcrDpi, page, false);
  const QRect image = FView.ShownImage();
  if (page.width() <= 0 || image.width() <= 0) return {};
  // The factor maps shown pixels to rendered pixels. A page rendered 2480 px wide and shown 620 px
  // wide gives f = 4. The band is moved to image coordinates first.
  const double f = double(page.width()) / image.width();
  const QRect source = ScaledBand(band.translated(-image.topLeft()), f, page.rect());
  // A band lying entirely outside the page image yields empty text, which the caller reports as
  // nothing recognised.
  if (source.isEmpty()) return {};
  return OcrBitmap(page.copy(source).convertToFormat(QImage::Format_RGB32), kOcrDpi);
}

bool TAreaCommands::AgreeToLoseSignature() {
  bool signedSource = false;
  for (const QString &file : FParts.Pages.SourceFiles()) {
    try {
      // A file that cannot be opened counts as unsigned. The loop stops at the first signed
      // source.
      signedSource = TPdfDocument(file, QString()).SignatureCount() > 0;
    } catch (const EPdfError &) {
      signedSource = false;
    }
    if (signedSource) break;
  }
  return !signedSource || FHost.Msg(MsgText(msg::kThisDocumentCarriesDigital), mtConfirmation, mbYes | mbNo) == mrYes;
}

void TAreaCommands::RecognizeDocument() {
  TPageList &pages = FParts.Pages;
  // Pending edits are applied before the run, so recognition reads the pages as the user sees
  // them.
  if (!FParts.Modes.ApplyEditsForService() || pages.Count() == 0) return;
  if (!AgreeToLoseSignature()) return;
  const QString target = EditTempName(QStringLiteral("rozpoznano-%d.pdf"));
  const int pageCount = pages.Count();
  TOcrReport report;
  int result = orStopped;
  try {
    // result starts as stopped, and an exception returns before it is checked. Only a run that
    // produced the target replaces the pages.
    result = RunOcrDocument(FWindow, &pages, target, report);
  } catch (const EKorvaneError &e) {
    LogError(QStringLiteral("PROHLIZEC rozpoznani textu"), &e);
    FHost.Msg(e.Message(), mtError);
    return;
  }
  if (result == orStopped) {
    FHost.Msg(MsgText(msg::kTextRecognitionWasStopped), mtInformation);
    return;
  }
  if (result == orNothingToDo) {
    FHost.Msg(MsgText(msg::kThisDocumentAlreadyContains), mtInformation);
    return;
  }
  TPageNavigator &nav = FParts.Nav;
  // The undo step is pushed and the view's document is dropped before the pages are replaced.
  // ReplaceWithFile takes the index by reference and may adjust it, so the navigator is set from
  // the updated value.
  FParts.Edits.PushUndo(pages, nav.Index());
  FHost.PageViewControl().DropViewDocument();
  int index = nav.Index();
  FParts.Committer.ReplaceWithFile(target, index);
  nav.SetIndex(index);
  FParts.Edits.Dirty = true;
  // Search hits and the selection refer to the old pages, so they are cleared before the page is
  // shown again.
  FHost.PageViewControl().ClearSearchHits();
  FParts.Selection.ClearTextSelection();
  FHost.PageViewControl().ShowPage();
  FParts.Modes.UpdateModeUi();
  FHost.Msg(OcrSummary(report, pageCount), mtInformation);
}
