#pragma once

// The progress window of a long operation that runs on the interface
// thread: each step repaints it and handles pending input, so that the
// stop tile, Esc and the close box work while the operation runs.

#include "uTiles.h"

#include <QDialog>

#include <functional>

class QLabel;
class QProgressBar;

class TProgressWindow : public QDialog {
public:
  explicit TProgressWindow(QWidget *owner);
  void Build(const QString &ATitle, const QString &ANote);
  // AMax > 0 sets the bar's maximum, APos >= 0 its position; the header
  // shows AStatus; then pending events are processed.
  void Step(const QString &AStatus, int APos, int AMax);
  // Set once the user asked to stop (stop tile, Esc, close box).
  bool Stopped() const { return FStopped; }
  void Stop() { FStopped = true; }

  // Esc: only asks to stop; the window stays until the work returns.
  void reject() override;

  QLabel *FStatus = nullptr;
  QProgressBar *FBar = nullptr;

protected:
  // The close box, too, only asks to stop.
  void closeEvent(QCloseEvent *event) override;

private:
  TTileList FTiles;
  bool FStopped = false;
};

using TProgressWork = std::function<void(TProgressWindow &progress)>;

// Shows a progress window, application-modal so that the owner takes no
// input while work runs, and returns true when the work ended without a
// stop request. Exceptions of the work propagate (the window goes).
bool RunWithProgress(QWidget *owner, const QString &title, const QString &note, const TProgressWork &work);
