/*
 * Routes mouse and key input from the page view into the PDF engine's form filler for the shown
 * page, and writes filled values out to a new file. Press asks the engine which field lies under
 * the point; a signature field only raises SignaturePressed later, while any other field gets a
 * mouse-down and sets FDragging so that Drag and Release keep feeding the engine until the button
 * is let go. Key lets Escape drop the focus, steps radio groups on arrows, sends mapped editing
 * keys as key-downs and printable text as characters, and Report turns the engine's acceptance
 * into ValueChanged or a status message. CommitFormFill saves the shown document to a temporary
 * file, then has the caller let its document go before the page list is pointed at that file.
 */
#include "uViewerFormFields.h"

#include "uLang.h"
#include "uPageList.h"
#include "uPdfSign.h"
#include "uPdfSignature.h"
#include "uPdfium.h"
#include "uPendingEdits.h"
#include "uViewerSave.h"

#include <QKeyEvent>
#include <QTimer>

namespace {

// Field types of the engine's form filler.
constexpr int kFieldText = 6, kFieldSignature = 7;
// Key codes and modifier flags of the engine's form filler.
constexpr int kVkBack = 0x08, kVkTab = 0x09, kVkEnd = 0x23, kVkHome = 0x24, kVkLeft = 0x25, kVkUp = 0x26,
              kVkRight = 0x27, kVkDown = 0x28, kVkDelete = 0x2E;
// Passed to FormKeyDown as the modifier flags when Shift is held or the key is Backtab.
constexpr int kShiftFlag = 1;

// Returns 0 for any key not listed, which Key takes as "not an editing key" and sends on to the
// typed-text path; Tab and Backtab share one code, and the shift flag carries the direction.
int EngineKey(int key) {
  switch (key) {
    case Qt::Key_Backspace: return kVkBack;
    case Qt::Key_Delete: return kVkDelete;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return kVkTab;
    case Qt::Key_End: return kVkEnd;
    case Qt::Key_Home: return kVkHome;
    case Qt::Key_Left: return kVkLeft;
    case Qt::Key_Up: return kVkUp;
    case Qt::Key_Right: return kVkRight;
    case Qt::Key_Down: return kVkDown;
    default: return 0;
  }
}

// Up and Left go to the previous button of a focused radio group, Down and
// Right to the next, as in a desktop's radio groups.
bool StepsRadio(TPdfDocument *doc, int page, int key) {
  // Any other key gives step 0 and returns false without asking the engine; an arrow the engine
  // does not take as a radio step (on a text field, for instance) goes on to the editing-key path.
  const int step = key == Qt::Key_Down || key == Qt::Key_Right ? 1 : key == Qt::Key_Up || key == Qt::Key_Left ? -1 : 0;
  return step != 0 && doc->FormStepRadio(page, step);
}

// A signed document whose signatures allow filling its form gets the values
// as an update appended to its bytes; every other document is written anew.
bool FormFillKeepsSignatures(const QString &file) {
  // A failure while reading the file's signatures counts as "not kept", so the file is written
  // whole.
  try {
    // An unsigned file has nothing to preserve.
    if (SignatureCount(file) < 1) return false;
    const int docMdp = ReadSignedState(ReadPdfForUpdate(file)).DocMdp;
    // A DocMDP permission of 1 allows no changes, so such a file is written anew; every other
    // value appends the update.
    return docMdp != 1;
  } catch (const EKorvaneError &) {
    return false;
  }
}

}  // namespace

TFormFieldsOverlay::TFormFieldsOverlay(TPageViewHost &host, QObject *parent) : QObject(parent), FHost(host) {}

// Example: image at (100,50), 600x800; a press at (130,70) gives (30,20), which is inside; a press
// at (720,70) gives (620,20), which is outside, so the right page of a pair is never reached.
bool TFormFieldsOverlay::ImagePoint(QPoint areaPoint, QPoint &inImage) const {
  const QRect image = FHost.ShownImage();
  if (FHost.ShownIndex() < 0 || image.isEmpty()) return false;
  inImage = areaPoint - image.topLeft();
  return QRect(QPoint(0, 0), image.size()).contains(inImage);  // only the left page of a pair
}

void TFormFieldsOverlay::Redraw() { FHost.RenderAgain(); }

void TFormFieldsOverlay::Report(bool taken) {
  if (taken)
    emit ValueChanged();
  else
    FHost.ShowStatus(MsgText(msg::kFieldRefused));
}

bool TFormFieldsOverlay::FieldFocused() {
  // The document is only asked for while an index is shown and its document is open; otherwise
  // there is no focus.
  TPdfDocument *doc = FHost.ShownIndex() >= 0 && FHost.ShownDocumentOpen() ? FHost.ShownDocument() : nullptr;
  return doc && doc->FormFocused();
}

bool TFormFieldsOverlay::Press(QPoint areaPoint) {
  QPoint at;
  TPdfDocument *doc = ImagePoint(areaPoint, at) ? FHost.ShownDocument() : nullptr;
  if (!doc || !doc->HasForm()) return false;
  const int page = FHost.ShownSourcePage();
  const QSize size = FHost.ShownImage().size();
  const int w = size.width(), h = size.height(), rotation = FHost.ShownView().Rotation;
  const int type = doc->FormFieldTypeAt(page, at.x(), at.y(), w, h, rotation);
  // A negative type means no field lies there; returning false leaves the press to the view's
  // other handlers.
  if (type < 0) return false;
  if (type == kFieldSignature) {
    // Queued with a zero delay, the signal runs only after this mouse event has returned; the
    // press is still consumed.
    QTimer::singleShot(0, this, [this] { emit SignaturePressed(); });  // after this press
    return true;
  }
  emit FieldPressed();
  doc->FormMouseDown(page, at.x(), at.y(), w, h, rotation);
  // A text field only takes the focus on a press; typing into it reports through Key.
  if (type != kFieldText) Report(true);  // a box, button or list changes on the press
  // Set for every non-signature field, so the drag follows the engine even outside the image.
  FDragging = true;
  Redraw();
  return true;
}

bool TFormFieldsOverlay::Drag(QPoint areaPoint) {
  if (!FDragging) return false;
  TPdfDocument *doc = FHost.ShownDocument();
  // With the document gone the drag is still consumed, so the view does not start its own.
  if (!doc) return true;
  const QRect image = FHost.ShownImage();
  const QPoint at = areaPoint - image.topLeft();
  // The point is not clamped: coordinates beyond the image go to the engine unchanged, and a
  // redraw follows only when it reports a change.
  if (doc->FormMouseMove(FHost.ShownSourcePage(), at.x(), at.y(), image.width(), image.height(),
                         FHost.ShownView().Rotation))
    Redraw();
  return true;
}

bool TFormFieldsOverlay::Release(QPoint areaPoint) {
  if (!FDragging) return false;
  // Cleared first, so a missing document still ends the drag.
  FDragging = false;
  if (TPdfDocument *doc = FHost.ShownDocument()) {
    const QRect image = FHost.ShownImage();
    const QPoint at = areaPoint - image.topLeft();
    doc->FormMouseUp(FHost.ShownSourcePage(), at.x(), at.y(), image.width(), image.height(),
                     FHost.ShownView().Rotation);
    Redraw();
  }
  return true;
}

bool TFormFieldsOverlay::SelectAllText() {
  if (!FieldFocused() || !FHost.ShownDocument()->FormSelectAllText(FHost.ShownSourcePage())) return false;
  Redraw();
  return true;
}

bool TFormFieldsOverlay::Key(QKeyEvent *key) {
  // Ctrl and Alt chords are left to the window's shortcuts.
  if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
  if (!FieldFocused()) return false;
  TPdfDocument *doc = FHost.ShownDocument();
  const int page = FHost.ShownSourcePage();
  if (key->key() == Qt::Key_Escape) {
    doc->FormKillFocus();
    Redraw();
    return true;
  }
  // A radio step changes the value, so it signals directly instead of going through Report.
  if (StepsRadio(doc, page, key->key())) {
    Redraw();
    emit ValueChanged();
    return true;
  }
  if (const int code = EngineKey(key->key())) {
    const bool shift = key->modifiers() & Qt::ShiftModifier || key->key() == Qt::Key_Backtab;
    bool taken = doc->FormKeyDown(page, code, shift ? kShiftFlag : 0);
    // The engine's text fields delete backwards on the backspace character.
    if (code == kVkBack) taken = doc->FormChar(page, kVkBack, 0) || taken;
    // Only Backspace and Delete change text; Tab, Home, End and the arrows are consumed and
    // redrawn without a report.
    if (code == kVkBack || code == kVkDelete) Report(taken);
    Redraw();
    return true;
  }
  const QString text = key->text();
  // Empty or non-printable text (Enter, for instance) is not taken; only the first character is
  // checked.
  if (text.isEmpty() || !text.at(0).isPrint()) return false;
  bool taken = true;
  // Every character is sent, even after a refusal; taken stays true only if all were accepted, so
  // typing "ab" with "b" refused shows the refusal message.
  for (const QChar c : text) taken = doc->FormChar(page, c.unicode(), 0) && taken;
  Report(taken);
  Redraw();
  return true;
}

bool TFormFieldsOverlay::CommitFormFill(TPdfDocument *doc, const QString &file, TPendingEdits &edits,
                                        TPageList *pages, const std::function<void()> &dropDocument) {
  // With nothing to commit, the call counts as a success.
  if (!doc || !edits.FormDirty || !pages) return true;
  const QString filled = EditTempName(QStringLiteral("vyplneno-%d.pdf"));
  try {
    doc->FormKillFocus();
    if (FormFillKeepsSignatures(file))
      doc->SaveIncremental(filled);
    else
      doc->SaveAs(filled);
  } catch (const EPdfError &e) {
    // The document stays with the view and FormDirty stays set, so the values are kept and the
    // commit can be tried again.
    emit CommitFailed(e.Message());
    return false;
  }
  // Copied before dropDocument, because the file reference may belong to the document being let
  // go.
  const QString source = file;  // the view's name of it goes with the document
  dropDocument();
  pages->Repoint(source, filled);
  // Cleared only once the list points at the filled file.
  edits.FormDirty = false;
  return true;
}
