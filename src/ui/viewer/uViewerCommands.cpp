// The viewer window's keys. The commands are window actions with their
// shortcuts; a part that types or moves with keys of its own (a small box
// of the window, a form field, the editors, the panel's tree) keeps them
// by claiming them before the shortcuts are looked up.

#include "uViewerForm.h"
#include "uEditModesPart.h"
#include "uEditsOverlay.h"
#include "uMsgIds.h"
#include "uPageScroller.h"
#include "uPageViewPart.h"
#include "uViewerWidgets.h"

#include "uPageEditor.h"
#include "uViewerFormFields.h"
#include "uShapeEditor.h"
#include "uSearchBar.h"
#include "uSelectionCommands.h"
#include "uSidePanel.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTextEdit>

#include <algorithm>

namespace {

// Ctrl+O, Ctrl+P, Ctrl+S, Ctrl+W and Ctrl+Q: window commands whatever has
// the focus.
bool IsDocumentKey(const QKeyEvent *key) {
  if ((key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) != Qt::ControlModifier) return false;
  const int k = key->key();
  return k == Qt::Key_O || k == Qt::Key_P || k == Qt::Key_S || k == Qt::Key_W || k == Qt::Key_Q;
}

QList<QKeySequence> WithShift(const QKeyCombination &keys) {
  return {QKeySequence(keys), QKeySequence(keys.keyboardModifiers() | Qt::ShiftModifier | keys.key())};
}

}  // namespace

// ---- Quitting -----------------------------------------------------------------------------------

TQuitWatch::TQuitWatch(bool &requested) : FRequested(requested) { qApp->installEventFilter(this); }

TQuitWatch::~TQuitWatch() { qApp->removeEventFilter(this); }

bool TQuitWatch::eventFilter(QObject *watched, QEvent *event) {
  if (watched == qApp && event->type() == QEvent::Quit) FRequested = true;
  return false;
}

// ---- The window's commands --------------------------------------------------------------------

void TViewerForm::BuildCommands() {
  const auto command = [this](const QList<QKeySequence> &keys, std::function<void()> run) {
    auto *action = new QAction(this);
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, std::move(run));
    addAction(action);
  };
  const auto pages = [this] { return FPages && FPages->Count() > 0; };
  // Open, print and save, also while typing into a box, a field or the page.
  command(WithShift(Qt::CTRL | Qt::Key_O), [this] { OpenDocument(QString()); });
  command(WithShift(Qt::CTRL | Qt::Key_P), [this] { Print(); });
  command(WithShift(Qt::CTRL | Qt::Key_S), [this] {
    FEditModes->FinishTextEdit();
    RefreshMenu();
    if (MenuItem(msg::kMenuSave)->isEnabled()) Save();
  });
  command(WithShift(Qt::CTRL | Qt::Key_W), [this] { CloseDocument(); });
  command(WithShift(Qt::CTRL | Qt::Key_Q), [this] { QuitProgram(); });
  command({QKeySequence(QKeySequence::Undo)}, [this] {
    if (FEditsPart) FEditModes->UndoEdit();
  });
  command(WithShift(Qt::CTRL | Qt::Key_G), [this, pages] {
    if (!pages()) return;
    FPageEdit->setFocus(Qt::ShortcutFocusReason);
    FPageEdit->selectAll();
  });
  command(WithShift(Qt::CTRL | Qt::Key_F), [this] { FSearchBar->Focus(); });
  command(WithShift(Qt::CTRL | Qt::Key_A), [this, pages] {
    // In a form field it selects the field's own text.
    TPdfDocument *doc = pages() ? FPageView->ShownDocument() : nullptr;
    if (!doc) return;
    if (doc->FormFocused())
      FPageView->FormFields()->SelectAllText();
    else
      FSelection->SelectAllText();
  });
  command(WithShift(Qt::CTRL | Qt::Key_C), [this] {
    if (FSelection->HasTextSelection()) FSelection->CopySelection();
  });
  command({QKeySequence(Qt::Key_F3)}, [this] { FSearchBar->Start(false); });
  command({QKeySequence(Qt::SHIFT | Qt::Key_F3)}, [this] { FSearchBar->Start(true); });
  command({QKeySequence(Qt::Key_F11), QKeySequence(Qt::SHIFT | Qt::Key_F11), QKeySequence(Qt::CTRL | Qt::Key_F11)},
          [this] { ToggleFullScreen(); });
  for (const bool forward : {false, true}) {
    const Qt::Key arrow = forward ? Qt::Key_Right : Qt::Key_Left;
    command({QKeySequence(Qt::ALT | arrow), QKeySequence(Qt::ALT | Qt::SHIFT | arrow),
             QKeySequence(Qt::CTRL | Qt::ALT | arrow)},
            [this, forward] { FPageView->HistoryStep(forward); });
  }
  command(WithShift(Qt::CTRL | Qt::Key_Plus) + WithShift(Qt::CTRL | Qt::Key_Equal), [this] { FPageView->Scroller()->ZoomIn(); });
  command(WithShift(Qt::CTRL | Qt::Key_Minus), [this] { FPageView->Scroller()->ZoomOut(); });
  command(WithShift(Qt::CTRL | Qt::Key_0), [this] {
    FPageView->Scroller()->SetZoom(100);
    FPageView->Scroller()->ShowZoomBox();
  });
  command(WithShift(Qt::CTRL | Qt::Key_Home), [this] { HandleKey(Qt::Key_Home, Qt::NoModifier); });
  command(WithShift(Qt::CTRL | Qt::Key_End), [this] { HandleKey(Qt::Key_End, Qt::NoModifier); });
}

void TViewerForm::WatchKeys() {
  installEventFilter(this);
  for (QWidget *widget : findChildren<QWidget *>()) widget->installEventFilter(this);
  // Installed again, a filter moves to the front: the page area's goes
  // before the editors' filters on it, so a press on the page that an
  // editor takes still takes the focus from the small boxes.
  FPageView->Box()->installEventFilter(this);
}

// Before the shortcuts: true when the widget keeps the key for itself.
bool TViewerForm::KeyOwnedBy(QObject *watched, const QKeyEvent *key) const {
  // The page, zoom and search boxes keep every key but open, print and save.
  const bool smallBox = watched == FPageEdit || watched == FPageView->Scroller()->ZoomEdit() || watched == FSearchBar->Edit();
  return smallBox && !IsDocumentKey(key);
}

// Undo is the window's (the pending edits, or the focused form field),
// also while typing in the editor on the page or in a box of an option bar.
bool TViewerForm::WindowTakesUndo(QObject *watched, const QKeyEvent *key) const {
  const bool smallBox = watched == FPageEdit || watched == FPageView->Scroller()->ZoomEdit() || watched == FSearchBar->Edit();
  const bool typing = qobject_cast<QLineEdit *>(watched) || qobject_cast<QTextEdit *>(watched);
  return FEditsPart && typing && !smallBox && key->matches(QKeySequence::Undo);
}

// ---- Keyboard and focus -----------------------------------------------------------------------

bool TViewerForm::EscapeKey() {
  if (FFullScreen) {
    ToggleFullScreen();
    return true;
  }
  if (FSide->Mode() != pmNone) {
    FSide->SetMode(pmNone);
    return true;
  }
  if (FSearchBar->Cancel()) return true;
  if (FSelection->ClearTextSelection()) {
    FSelection->SelectionChanged();
    return true;
  }
  if (!FSettings || FSettings->EscClosesViewer()) close();
  return true;
}

bool TViewerForm::HandleKey(int key, Qt::KeyboardModifiers modifiers) {
  const bool ctrl = modifiers & Qt::ControlModifier;
  const bool alt = modifiers & Qt::AltModifier;
  const bool pages = FPages && FPages->Count() > 0;
  if (FSearchBar->Edit()->hasFocus() || FPageView->Scroller()->ZoomEdit()->hasFocus() || FPageEdit->hasFocus()) return false;
  if (ctrl || alt) return false;
  switch (key) {
    case Qt::Key_Escape: return EscapeKey();
    case Qt::Key_PageUp:
    case Qt::Key_Left: return FPageView->PreviousPage(), true;
    case Qt::Key_PageDown:
    case Qt::Key_Right: return FPageView->NextPage(), true;
    case Qt::Key_Home: return FPageView->GoToPageWithHistory(0), true;
    case Qt::Key_End:
      if (pages) FPageView->GoToPageWithHistory(FPageView->Navigator().LastIndex());
      return true;
    case Qt::Key_Up:
    case Qt::Key_Down: return FPageView->Scroller()->ScrollBy(key == Qt::Key_Down ? kWheelStep : -kWheelStep), true;
    case Qt::Key_Space: {
      const int screen = std::max(kWheelStep, FPageView->Box()->height() - 40);
      return FPageView->Scroller()->ScrollBy(modifiers & Qt::ShiftModifier ? -screen : screen), true;
    }
    default: return ZoomKey(key);
  }
}

// The plus and minus keys (with Ctrl they are commands).
bool TViewerForm::ZoomKey(int key) {
  switch (key) {
    case Qt::Key_Plus:
    case Qt::Key_Equal: return FPageView->Scroller()->ZoomIn(), true;
    case Qt::Key_Minus: return FPageView->Scroller()->ZoomOut(), true;
    default: return false;
  }
}

void TViewerForm::keyPressEvent(QKeyEvent *event) {
  if (!HandleKey(event->key(), event->modifiers())) event->ignore();
}

// Enter applies the page or zoom box, Esc restores it; both give the focus
// back to the page area.
bool TViewerForm::EditKey(QLineEdit *edit, int key) {
  if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Escape) return false;
  if (key == Qt::Key_Escape) {
    if (edit == FPageEdit)
      FPageEdit->setText(QString::number(FPages && FPages->Count() > 0 ? FPageView->PageIndex() + 1 : 0));
    else
      FPageView->Scroller()->ZoomEdit()->setText(QString::number(FPageView->ZoomPercent()) + QStringLiteral(" %"));
  }
  // Leaving the box applies it (see the focus-out handling).
  FPageView->FocusPageArea();
  return true;
}

void TViewerForm::ClickOutsideEdits(QObject *watched) {
  for (QLineEdit *edit : {FSearchBar->Edit(), FPageView->Scroller()->ZoomEdit(), FPageEdit})
    if (edit->hasFocus() && watched != edit) FPageView->FocusPageArea();
}

bool TViewerForm::eventFilter(QObject *watched, QEvent *event) {
  switch (event->type()) {
    case QEvent::KeyPress: {
      auto *widget = qobject_cast<QWidget *>(watched);
      if (!widget || widget->window() != this) break;
      // The small boxes' Enter and Esc before the boxes see them; every other
      // key goes to the widget with the focus and what it leaves on to its
      // parents, up to the window's page keys.
      auto *key = static_cast<QKeyEvent *>(event);
      if ((watched == FPageEdit || watched == FPageView->Scroller()->ZoomEdit()) && key->modifiers() == Qt::NoModifier &&
          EditKey(static_cast<QLineEdit *>(watched), key->key()))
        return true;
      break;
    }
    case QEvent::ShortcutOverride: {
      auto *key = static_cast<QKeyEvent *>(event);
      if (KeyOwnedBy(watched, key)) key->accept();
      if (WindowTakesUndo(watched, key)) return true;  // left unclaimed: the window's undo runs
      break;
    }
    case QEvent::Resize:
      if (watched == FSecondBar) FEditModes->LayOutHint();
      break;
    case QEvent::FocusOut:
      if (watched == FPageEdit) ApplyPageEdit();
      if (watched == FPageView->Scroller()->ZoomEdit()) FPageView->Scroller()->ApplyZoomEdit();
      break;
    case QEvent::MouseButtonPress: {
      auto *widget = qobject_cast<QWidget *>(watched);
      if (widget && widget->window() == this) ClickOutsideEdits(watched);
      break;
    }
    default: break;
  }
  return QWidget::eventFilter(watched, event);
}
