/*
 * Dialog for placing a small picture on pages, built on TContentForm. Choosing a file checks it
 * with the loader the writer uses and keeps a scaled preview; each change of picture redraws the
 * page preview with the current position and size. Choice reports the file, the grid position, the
 * size in percent from kStampSizes and whether only selected pages are meant, and Validate only
 * requires that a file was chosen.
 */
#include "uStampForm.h"

#include "uErrors.h"
#include "uFileDialogs.h"
#include "uLang.h"
#include "uPdfImages.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>

namespace {

// Small, medium and large in percent, indexed by the size option group.
constexpr int kStampSizes[3] = {15, 25, 40};

}  // namespace

QString AskPictureFile(QWidget *owner, int titleId) {
  QFileDialog dialog(owner, MsgText(titleId), QString(), DialogFilter(MsgText(msg::kImagesJpgPngBmp)));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::ReadOnly, true);
  FitFileDialogColumns(dialog);
  // Cancel gives an empty string, which callers treat as no choice; otherwise the single selected
  // file.
  if (dialog.exec() != QDialog::Accepted) return QString();
  return dialog.selectedFiles().value(0);
}

TStampForm::TStampForm(QWidget *owner, bool pagesSelected, const TRectF &targetRect, const TPreviewPage *preview)
    : TContentForm(owner, 560, 570, msg::kInsertSmallImageInto, msg::kContinue, preview), FTargetRect(targetRect) {
  FTilePick = AddBodyTile(QRect(24, 16, 160, 36), msg::kChooseImage, [this] {
    const QString path = AskPictureFile(this, msg::kChooseImage);
    if (!path.isEmpty()) ChoosePicture(path);
  });
  FLbFile = AddFrameLabel(Body(), QRect(196, 16, 340, 36), MsgText(msg::kNoImageCurrentlySelected), 14);
  FPicture = new QLabel(Body());
  FPicture->setGeometry(24, 60, 160, 160);
  FPicture->setAlignment(Qt::AlignCenter);
  AddHint(QRect(196, 60, 340, 70), msg::kASignaturePhotographedOn);
  PlaceErrorLabel(QRect(196, 136, 340, 80));
  QList<QWidget *> placing;
  placing << AddLabel(QRect(24, 228, 512, 22), msg::kPlacementOnPage);
  FPosition = AddPositionGrid(QPoint(24, 252), spBottomRight);
  placing << AddLabel(QRect(24, 384, 92, 22), msg::kSize);
  FSizeIndex = AddOptions({msg::kSmall, msg::kMedium, msg::kLarge}, [](int i) { return QRect(120 + 124 * i, 380, 118, 30); }, 14, 1);
  FChkSelected = new QCheckBox(MsgText(msg::kOnlyOnSelectedPages), Body());
  FChkSelected->setGeometry(24, 416, 512, 24);
  // Without selected pages the box is both disabled and unchecked.
  FChkSelected->setEnabled(pagesSelected);
  FChkSelected->setChecked(pagesSelected);
  placing << FChkSelected;
  for (TOptionGroup *group : {FPosition, FSizeIndex})
    for (int i = 0; i < group->Count(); ++i) placing << group->Tile(i)->Panel();
  // When the form is not placed, the placement controls, including every tile of the position and
  // size groups, are hidden.
  if (!Placed())
    for (QWidget *widget : placing) widget->hide();
  UpdatePreview();
  UseClearType(this);
}

void TStampForm::ChoosePicture(const QString &path) {
  FImageFile = path;
  FLbFile->setText(QFileInfo(path).fileName());
  ClearError();
  // The old image is cleared first, so a file that fails to load leaves no stale preview; the file
  // name is kept and shown either way.
  FImage = QImage();
  try {
    LoadImageAsJpeg(path);  // the loader the writer uses: its verdict, its message
    // The preview is loaded only after the writer's loader accepted the file; on its error the
    // message is shown and the picture stays empty.
    FImage = LoadPreviewPicture(path);
  } catch (const EKorvaneError &e) {
    ShowError(e.Message());
  }
  FPicture->setPixmap(FImage.isNull() ? QPixmap()
                                      : QPixmap::fromImage(FImage.scaled(160, 160, Qt::KeepAspectRatio,
                                                                         Qt::SmoothTransformation)));
  UpdatePreview();
}

TStampChoice TStampForm::Choice() const {
  TStampChoice choice;
  choice.ImageFile = FImageFile;
  choice.Position = static_cast<TStampPosition>(FPosition->Index());
  choice.SizePercent = kStampSizes[FSizeIndex->Index()];
  // An unplaced form always means only the selected pages; otherwise the box counts only while
  // enabled, so with no selected pages all pages are meant.
  choice.OnlySelected = !Placed() || (FChkSelected->isEnabled() && FChkSelected->isChecked());
  choice.TargetRect = FTargetRect;
  return choice;
}

bool TStampForm::Validate() {
  if (!FImageFile.isEmpty()) return true;
  ShowError(MsgText(msg::kNoImageCurrentlySelected));
  return false;
}

void TStampForm::UpdatePreview() {
  // Without a preview page nothing is drawn; otherwise the image, null when none loaded, goes with
  // the current position and size.
  if (!Preview()) return;
  const TStampChoice choice = Choice();
  Preview()->SetPicture(FImage, choice.Position, choice.SizePercent);
}

bool AskStampOptions(QWidget *owner, bool pagesSelected, const TRectF &targetRect, TStampChoice &choice,
                     const TPreviewPage *preview) {
  TStampForm form(owner, pagesSelected, targetRect, preview);
  if (form.exec() != QDialog::Accepted) return false;
  choice = form.Choice();
  return true;
}
