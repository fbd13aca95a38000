// Form filling in place: presses, drags, typed characters and editing keys
// go to the engine's form filler of the document shown; the filled values
// stay in that document until they are committed into a new file.

#include "uViewerForm.h"

#include "uMsgIds.h"
#include "uPageEditor.h"

#include <QKeyEvent>
#include <QLabel>
#include <QTimer>

namespace {

// Field types of the engine's form filler.
constexpr int kFieldText = 6, kFieldSignature = 7;
// Key codes and modifier flags of the engine's form filler.
constexpr int kVkBack = 0x08, kVkTab = 0x09, kVkEnd = 0x23, kVkHome = 0x24, kVkLeft = 0x25, kVkUp = 0x26,
              kVkRight = 0x27, kVkDown = 0x28, kVkDelete = 0x2E;
constexpr int kShiftFlag = 1;
// "Pole formuláře tuto změnu nepřijalo…"
constexpr int kMsgFieldRefused = msg::kFieldRefused;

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

}  // namespace

bool TViewerForm::FormPoint(QPoint areaPoint, QPoint &inImage) const {
  if (!FPages || FIndex < 0 || FIndex >= FPages->Count() || FPageBmp.isNull()) return false;
  inImage = areaPoint - ImagePos();
  return QRect(QPoint(0, 0), FPageBmp.size()).contains(inImage);  // only the left page of a pair
}

void TViewerForm::RedrawForm() {
  RenderCurrentPage();
  ComposeView();
}

void TViewerForm::FormChanged(bool changed) {
  if (changed) {
    FEdits.MarkFormDirty(*FPages, FIndex);
    UpdateTitleAndControls();
  } else {
    FStatus->setText(MsgText(kMsgFieldRefused));
  }
}

bool TViewerForm::FormPress(QPoint areaPoint) {
  QPoint at;
  TPdfDocument *doc = FormPoint(areaPoint, at) ? ShownDocument() : nullptr;
  if (!doc || !doc->HasForm()) return false;
  const int page = FPages->Items(FIndex).SourceIndex;
  const int w = FPageBmp.width(), h = FPageBmp.height(), rotation = FView.Rotation;
  const int type = doc->FormFieldTypeAt(page, at.x(), at.y(), w, h, rotation);
  if (type < 0) return false;
  if (type == kFieldSignature) {
    QTimer::singleShot(0, this, [this] { ShowSignatureDetailsNow(); });  // after this press
    return true;
  }
  ClearTextSelection();
  doc->FormMouseDown(page, at.x(), at.y(), w, h, rotation);
  if (type != kFieldText) FormChanged(true);  // a box, button or list changes on the press
  FFormDragging = true;
  RedrawForm();
  return true;
}

bool TViewerForm::FormDrag(QPoint areaPoint) {
  if (!FFormDragging) return false;
  TPdfDocument *doc = ShownDocument();
  if (!doc) return true;
  const QPoint at = areaPoint - ImagePos();
  if (doc->FormMouseMove(FPages->Items(FIndex).SourceIndex, at.x(), at.y(), FPageBmp.width(), FPageBmp.height(),
                         FView.Rotation))
    RedrawForm();
  return true;
}

bool TViewerForm::FormRelease(QPoint areaPoint) {
  if (!FFormDragging) return false;
  FFormDragging = false;
  if (TPdfDocument *doc = ShownDocument()) {
    const QPoint at = areaPoint - ImagePos();
    doc->FormMouseUp(FPages->Items(FIndex).SourceIndex, at.x(), at.y(), FPageBmp.width(), FPageBmp.height(),
                     FView.Rotation);
    RedrawForm();
  }
  return true;
}

bool TViewerForm::FormKey(QKeyEvent *key) {
  if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
  if (!FPages || FIndex >= FPages->Count() || !FSearchDoc) return false;
  TPdfDocument *doc = ShownDocument();
  if (!doc || !doc->FormFocused()) return false;
  const int page = FPages->Items(FIndex).SourceIndex;
  if (key->key() == Qt::Key_Escape) {
    doc->FormKillFocus();
    RedrawForm();
    return true;
  }
  if (const int code = EngineKey(key->key())) {
    const bool shift = key->modifiers() & Qt::ShiftModifier || key->key() == Qt::Key_Backtab;
    bool taken = doc->FormKeyDown(page, code, shift ? kShiftFlag : 0);
    // The engine's text fields delete backwards on the backspace character.
    if (code == kVkBack) taken = doc->FormChar(page, kVkBack, 0) || taken;
    if (code == kVkBack || code == kVkDelete) FormChanged(taken);
    RedrawForm();
    return true;
  }
  const QString text = key->text();
  if (text.isEmpty() || !text.at(0).isPrint()) return false;
  bool taken = true;
  for (const QChar c : text) taken = doc->FormChar(page, c.unicode(), 0) && taken;
  FormChanged(taken);
  RedrawForm();
  return true;
}
