/*
 * Asks for the 1-based position where inserted pages begin and hands it back through
 * AskInsertPosition. The constructor lays out the number box, an error label and two tiles.
 * TryAccept is the only way to accept: the Continue tile and Return or Enter both reach it, and it
 * stores a checked value in FPosition before closing the dialog.
 */
#include "uInsertPosForm.h"

#include "uDialogFrame.h"
#include "uFormat.h"
#include "uLang.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

TInsertPosForm::TInsertPosForm(QWidget *owner, int pageCount, int defaultPosition)
    : QDialog(owner), FMax(std::max(0, pageCount) + 1) {
  const TDialogFrame frame = BuildDialogFrame(this, 520, 280, MsgText(msg::kAddPagesFromPdf));
  QLabel *note = AddFrameLabel(frame.Body, QRect(24, 16, 472, 44), Format(MsgText(msg::kInsertedPagesWillStart), {FMax}), 14);
  note->setWordWrap(true);
  AddFrameLabel(frame.Body, QRect(24, 78, 220, 24), MsgText(msg::kInsertAsPageNumber));
  FEd = new QLineEdit(QString::number(defaultPosition), frame.Body);
  FEd->setGeometry(250, 76, 80, 28);
  FEd->setFont(UiFont(15));
  // The validator only lets through digits and surrounding spaces, but an empty or out-of-range
  // entry still passes it, so TryAccept checks the value again.
  FEd->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\s*\\d*\\s*")), FEd));
  FLbError = AddFrameLabel(frame.Body, QRect(24, 114, 472, 24), QString(), 14);
  SetLabelColour(FLbError, Pal().Danger);
  AddFrameTile(FTiles, frame.Footer, QRect(520 - 16 - 120 - 8 - 150, 11, 150, 38), MsgText(msg::kContinue), true,
               [this] { TryAccept(); });
  AddFrameTile(FTiles, frame.Footer, QRect(520 - 16 - 120, 11, 120, 38), MsgText(msg::kCancelAbout), false, [this] { reject(); });
  FEd->selectAll();
  FEd->setFocus();
  UseClearType(this);
}

bool TInsertPosForm::TryAccept() {
  bool ok = false;
  const int value = FEd->text().trimmed().toInt(&ok);
  // toInt fails on an empty text, so an empty box gets the same range message as 0 or FMax + 1.
  if (!ok || value < 1 || value > FMax) {
    FLbError->setText(Format(MsgText(msg::kEnterNumberBetween1), {FMax}));
    FEd->setFocus();
    FEd->selectAll();
    return false;
  }
  FPosition = value;
  accept();
  return true;
}

void TInsertPosForm::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    TryAccept();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool AskInsertPosition(QWidget *owner, int pageCount, int defaultPosition, int &position) {
  TInsertPosForm form(owner, pageCount, defaultPosition);
  if (form.exec() != QDialog::Accepted) return false;
  position = form.Position();
  return true;
}
