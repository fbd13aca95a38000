// The viewer window's keys. The commands are window actions with their
// shortcuts; a part that types or moves with keys of its own (a small box
// of the window, a form field, the editors, the panel's tree) keeps them
// by claiming them before the shortcuts are looked up.

#include "uViewerFrame.h"

#include "uMsgIds.h"
#include "uPageLayout.h"
#include "uEditModesControl.h"
#include "uPageNavigator.h"
#include "uPageViewControl.h"
#include "uSettings.h"

#include <QAction>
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

// ---- The window's commands --------------------------------------------------------------------

void TViewerFrame::BuildCommands() {
  const auto command = [this](const QList<QKeySequence> &keys, std::function<void()> run) {
    auto *action = new QAction(FWindow);
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, std::move(run));
    FWindow->addAction(action);
  };
  // Open, print and save, also while typing into a box, a field or the page.
  command(WithShift(Qt::CTRL | Qt::Key_O), [this] { FHost.OpenDocument(QString()); });
  command(WithShift(Qt::CTRL | Qt::Key_P), [this] { Print(); });
  command(WithShift(Qt::CTRL | Qt::Key_S), [this] {
    FModes->FinishTextEdit();
    RefreshMenu();
    if (MenuItem(msg::kMenuSave)->isEnabled()) Save();
  });
  command(WithShift(Qt::CTRL | Qt::Key_W), [this] { FHost.CloseDocument(); });
  command(WithShift(Qt::CTRL | Qt::Key_Q), [this] { FHost.QuitProgram(); });
  command({QKeySequence(QKeySequence::Undo)}, [this] {
    if (FEditorBuilt) emit UndoRequested();
  });
  command(WithShift(Qt::CTRL | Qt::Key_G), [this] {
    if (!HasPages()) return;
    FPageEdit->setFocus(Qt::ShortcutFocusReason);
    FPageEdit->selectAll();
  });
  command(WithShift(Qt::CTRL | Qt::Key_F), [this] { emit SearchRequested(); });
  command(WithShift(Qt::CTRL | Qt::Key_A), [this] {
    if (HasPages()) emit SelectAllRequested();
  });
  command(WithShift(Qt::CTRL | Qt::Key_C), [this] { emit CopyRequested(); });
  command({QKeySequence(Qt::Key_F3)}, [this] { emit SearchNextRequested(false); });
  command({QKeySequence(Qt::SHIFT | Qt::Key_F3)}, [this] { emit SearchNextRequested(true); });
  command({QKeySequence(Qt::Key_F11), QKeySequence(Qt::SHIFT | Qt::Key_F11), QKeySequence(Qt::CTRL | Qt::Key_F11)},
          [this] { ToggleFullScreen(); });
  for (const bool forward : {false, true}) {
    const Qt::Key arrow = forward ? Qt::Key_Right : Qt::Key_Left;
    command({QKeySequence(Qt::ALT | arrow), QKeySequence(Qt::ALT | Qt::SHIFT | arrow),
             QKeySequence(Qt::CTRL | Qt::ALT | arrow)},
            [this, forward] { FHost.PageViewControl().HistoryStep(forward); });
  }
  command(WithShift(Qt::CTRL | Qt::Key_Plus) + WithShift(Qt::CTRL | Qt::Key_Equal), [this] { emit ZoomInRequested(); });
  command(WithShift(Qt::CTRL | Qt::Key_Minus), [this] { emit ZoomOutRequested(); });
  command(WithShift(Qt::CTRL | Qt::Key_0), [this] { emit ActualSizeRequested(); });
  command(WithShift(Qt::CTRL | Qt::Key_Home), [this] { HandleKey(Qt::Key_Home, Qt::NoModifier); });
  command(WithShift(Qt::CTRL | Qt::Key_End), [this] { HandleKey(Qt::Key_End, Qt::NoModifier); });
}

void TViewerFrame::SetNeighbours(QWidget *pageArea, QLineEdit *zoomEdit, QLineEdit *searchEdit, QWidget *optionBar) {
  FPageArea = pageArea;
  FZoomEdit = zoomEdit;
  FSearchEdit = searchEdit;
  FOptionBar = optionBar;
}

void TViewerFrame::AddEscapeStep(std::function<bool()> step) { FEscapeSteps.append(std::move(step)); }

// The window's own filter on each of its widgets, before their own; on the
// window itself it takes the page keys no widget took.
void TViewerFrame::WatchKeys() {
  FWindow->installEventFilter(this);
  for (QWidget *widget : FWindow->findChildren<QWidget *>()) widget->installEventFilter(this);
  // Installed again, a filter moves to the front: the page area's goes
  // before the editors' filters on it, so a press on the page that an
  // editor takes still takes the focus from the small boxes.
  FPageArea->installEventFilter(this);
}

void TViewerFrame::StopWatching() {
  for (QWidget *widget : FWindow->findChildren<QWidget *>()) widget->removeEventFilter(this);
  FWindow->removeEventFilter(this);
}

// The page, zoom and search boxes.
bool TViewerFrame::SmallBox(QObject *watched) const {
  return watched == FPageEdit || watched == FZoomEdit || watched == FSearchEdit;
}

// Before the shortcuts: true when the widget keeps the key for itself.
bool TViewerFrame::KeyOwnedBy(QObject *watched, const QKeyEvent *key) const {
  // The small boxes keep every key but open, print and save.
  return SmallBox(watched) && !IsDocumentKey(key);
}

// Undo is the window's (the pending edits, or the focused form field),
// also while typing in the editor on the page or in a box of an option bar.
bool TViewerFrame::WindowTakesUndo(QObject *watched, const QKeyEvent *key) const {
  const bool typing = qobject_cast<QLineEdit *>(watched) || qobject_cast<QTextEdit *>(watched);
  return FEditorBuilt && typing && !SmallBox(watched) && key->matches(QKeySequence::Undo);
}

// ---- Keyboard and focus -----------------------------------------------------------------------

bool TViewerFrame::EscapeKey() {
  if (FFullScreen) {
    ToggleFullScreen();
    return true;
  }
  for (const auto &step : FEscapeSteps)
    if (step()) return true;
  if (!FSettings || FSettings->EscClosesViewer()) FWindow->close();
  return true;
}

bool TViewerFrame::HandleKey(int key, Qt::KeyboardModifiers modifiers) {
  const bool ctrl = modifiers & Qt::ControlModifier;
  const bool alt = modifiers & Qt::AltModifier;
  if (FSearchEdit->hasFocus() || FZoomEdit->hasFocus() || FPageEdit->hasFocus()) return false;
  if (ctrl || alt) return false;
  switch (key) {
    case Qt::Key_Escape: return EscapeKey();
    case Qt::Key_PageUp:
    case Qt::Key_Left: return FHost.PageViewControl().PreviousPage(), true;
    case Qt::Key_PageDown:
    case Qt::Key_Right: return FHost.PageViewControl().NextPage(), true;
    case Qt::Key_Home: return FHost.PageViewControl().GoToPageWithHistory(0), true;
    case Qt::Key_End:
      if (HasPages()) FHost.PageViewControl().GoToPageWithHistory(FNav.LastIndex());
      return true;
    case Qt::Key_Up:
    case Qt::Key_Down: return emit ScrollRequested(key == Qt::Key_Down ? kWheelStep : -kWheelStep), true;
    case Qt::Key_Space: {
      const int screen = std::max(kWheelStep, FPageArea->height() - 40);
      return emit ScrollRequested(modifiers & Qt::ShiftModifier ? -screen : screen), true;
    }
    default: return ZoomKey(key);
  }
}

// The plus and minus keys (with Ctrl they are commands).
bool TViewerFrame::ZoomKey(int key) {
  switch (key) {
    case Qt::Key_Plus:
    case Qt::Key_Equal: return emit ZoomInRequested(), true;
    case Qt::Key_Minus: return emit ZoomOutRequested(), true;
    default: return false;
  }
}

// Enter applies the page or zoom box, Esc restores it; both give the focus
// back to the page area.
bool TViewerFrame::EditKey(QLineEdit *edit, int key) {
  if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Escape) return false;
  if (key == Qt::Key_Escape) {
    if (edit == FPageEdit)
      FPageEdit->setText(QString::number(HasPages() ? FNav.Index() + 1 : 0));
    else
      FZoomEdit->setText(QString::number(FHost.PageViewControl().ZoomPercent()) + QStringLiteral(" %"));
  }
  // Leaving the box applies it (see the focus-out handling).
  FHost.PageViewControl().FocusPageArea();
  return true;
}

void TViewerFrame::ApplyPageEdit() {
  const TPageList *list = FPages();
  if (!list) return;
  bool ok = false;
  const int n = FPageEdit->text().trimmed().toInt(&ok);
  if (ok && n >= 1 && n <= list->Count() && n - 1 != FNav.Index()) FHost.PageViewControl().GoToPageWithHistory(n - 1);
  FPageEdit->setText(QString::number(list->Count() > 0 ? FNav.Index() + 1 : 0));
}

void TViewerFrame::ClickOutsideEdits(QObject *watched) {
  for (QLineEdit *edit : {FSearchEdit, FZoomEdit, FPageEdit})
    if (edit->hasFocus() && watched != edit) FHost.PageViewControl().FocusPageArea();
}

bool TViewerFrame::eventFilter(QObject *watched, QEvent *event) {
  switch (event->type()) {
    case QEvent::KeyPress: {
      auto *widget = qobject_cast<QWidget *>(watched);
      if (!widget || widget->window() != FWindow) break;
      // The small boxes' Enter and Esc before the boxes see them; every other
      // key goes to the widget with the focus and what it leaves on to its
      // parents, up to the window's page keys.
      auto *key = static_cast<QKeyEvent *>(event);
      if ((watched == FPageEdit || watched == FZoomEdit) && key->modifiers() == Qt::NoModifier &&
          EditKey(static_cast<QLineEdit *>(watched), key->key()))
        return true;
      // The page keys no part of the window took (the page area passes on
      // what its overlays leave) go to the navigator.
      if (watched == FWindow) return HandleKey(key->key(), key->modifiers());
      break;
    }
    case QEvent::ShortcutOverride: {
      auto *key = static_cast<QKeyEvent *>(event);
      if (KeyOwnedBy(watched, key)) key->accept();
      if (WindowTakesUndo(watched, key)) return true;  // left unclaimed: the window's undo runs
      break;
    }
    case QEvent::Resize:
      if (watched == FOptionBar) FModes->LayOutHint();
      break;
    case QEvent::FocusOut:
      if (watched == FPageEdit) ApplyPageEdit();
      if (watched == FZoomEdit) emit ZoomEditLeft();
      break;
    case QEvent::MouseButtonPress: {
      auto *widget = qobject_cast<QWidget *>(watched);
      if (widget && widget->window() == FWindow) ClickOutsideEdits(watched);
      break;
    }
    default: break;
  }
  return QObject::eventFilter(watched, event);
}
