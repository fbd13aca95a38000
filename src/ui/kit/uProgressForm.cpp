#include "uProgressForm.h"

#include "uDialogFrame.h"
#include "uLang.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>

TProgressWindow::TProgressWindow(QWidget *owner) : QDialog(owner) {}

void TProgressWindow::Build(const QString &ATitle, const QString &ANote) {
  const TDialogFrame frame = BuildDialogFrame(this, 520, 300, ATitle);
  FStatus = frame.Title;
  FBar = new QProgressBar(frame.Body);
  FBar->setGeometry(24, 24, 470, 22);
  FBar->setRange(0, 1);
  FBar->setValue(0);
  FBar->setTextVisible(false);
  QLabel *note = AddFrameLabel(frame.Body, QRect(24, 64, 470, 96), ANote, 14);
  note->setWordWrap(true);
  note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  SetLabelColour(note, Pal().HintText);
  AddFrameTile(FTiles, frame.Footer, QRect(380, 11, 120, 38), MsgText(msg::kStop), false, [this] { Stop(); });
  UseClearType(this);
}

void TProgressWindow::Step(const QString &AStatus, int APos, int AMax) {
  if (AMax > 0) FBar->setMaximum(AMax);
  if (APos >= 0) FBar->setValue(std::min(APos, FBar->maximum()));
  FStatus->setText(AStatus);
  QCoreApplication::processEvents();
}

void TProgressWindow::closeEvent(QCloseEvent *event) {
  Stop();
  event->ignore();
}

void TProgressWindow::reject() { Stop(); }


bool RunWithProgress(QWidget *owner, const QString &title, const QString &note, const TProgressWork &work) {
  TProgressWindow window(owner);
  window.Build(title, note);
  // Modal to the whole application, so the owner (and every other window)
  // takes no input while the work runs. Disabling the owner instead would
  // disable this window too, which is its child, and with it the stop tile.
  window.setWindowModality(Qt::ApplicationModal);
  window.show();
  work(window);
  return !window.Stopped();
}
