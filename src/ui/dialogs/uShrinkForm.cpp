/*
 * Dialog for choosing one of three compression levels, each mapped by ShrinkOptionsFor to an image
 * resolution and JPEG quality. The level of the last confirmed dialog lives in a function-local
 * static for the whole process: the form checks it on opening, Confirm stores the checked one, and
 * Cancel leaves it. AskShrinkOptions reports the stored level's values in every case, so a
 * cancelled dialog still yields the previous, or balanced, settings.
 */
#include "uShrinkForm.h"

#include "uDialogFrame.h"
#include "uFormat.h"
#include "uLang.h"

#include <QLabel>
#include <QRadioButton>
#include <QShortcut>

namespace {

TShrinkLevel &LastLevel() {
  static TShrinkLevel level = slBalanced;
  return level;
}

}  // namespace

// Email gives 96 dpi and quality 60, quality 300 dpi and 88; balanced, and any value outside the
// three, 150 dpi and 75.
TShrinkOptions ShrinkOptionsFor(TShrinkLevel level) {
  switch (level) {
    case slEmail: return {slEmail, 96, 60};
    case slQuality: return {slQuality, 300, 88};
    case slBalanced: break;
  }
  return {slBalanced, 150, 75};
}

TShrinkLevel LastShrinkLevel() { return LastLevel(); }

TShrinkForm::TShrinkForm(QWidget *owner) : QDialog(owner) {
  const TDialogFrame frame = BuildDialogFrame(this, 520, 380, MsgText(msg::kReduceFileSize));
  AddFrameLabel(frame.Body, QRect(24, 20, 300, 24), MsgText(msg::kCompressionLevel), 15, true);
  // Radio i stands for the level whose value is i, its caption being the i-th message after the
  // email caption; CheckedLevel and FLevels[LastLevel()] rely on that order.
  for (int i = 0; i < 3; ++i) {
    FLevels[i] = new QRadioButton(MsgText(msg::kForEmailSmallestFile + i), frame.Body);
    FLevels[i]->setGeometry(24, 52 + 32 * i, 470, 26);
    FLevels[i]->setFont(UiFont(15));
    connect(FLevels[i], &QRadioButton::clicked, this, &TShrinkForm::UpdateNote);
  }
  FLevels[LastLevel()]->setChecked(true);
  FNote = AddFrameLabel(frame.Body, QRect(24, 164, 470, 76), QString(), 13);
  FNote->setWordWrap(true);
  SetLabelColour(FNote, Pal().HintText);
  AddFrameTile(FTiles, frame.Footer, QRect(250, 11, 140, 38), MsgText(msg::kContinue), true, [this] { Confirm(); });
  AddFrameTile(FTiles, frame.Footer, QRect(400, 11, 100, 38), MsgText(msg::kCancelAbout), false, [this] { reject(); });
  AddEscCloser(this);
  UpdateNote();
  UseClearType(this);
}

TShrinkLevel TShrinkForm::CheckedLevel() const {
  for (int i = 0; i < 3; ++i)
    if (FLevels[i]->isChecked()) return static_cast<TShrinkLevel>(i);
  return slBalanced;
}

// The note names the dpi of the checked level, e.g. 150 for balanced, and is refreshed on each
// radio click.
void TShrinkForm::UpdateNote() { FNote->setText(Format(MsgText(msg::kImagesOnPagesWill), {ShrinkOptionsFor(CheckedLevel()).Dpi})); }

void TShrinkForm::Confirm() {
  LastLevel() = CheckedLevel();
  accept();
}

bool AskShrinkOptions(QWidget *owner, TShrinkOptions &options) {
  TShrinkForm form(owner);
  const bool accepted = form.exec() == QDialog::Accepted;
  options = ShrinkOptionsFor(LastLevel());
  return accepted;
}
