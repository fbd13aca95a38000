#pragma once

// The watermark dialog: a text laid across the pages (preset words,
// colour, opacity, diagonal or horizontal) or a picture centred on them.
// The last accepted choice is offered again for the rest of the run.

#include "uContentChoices.h"
#include "uContentFrame.h"

class QCheckBox;
class QLabel;
class QLineEdit;

class TWatermarkForm : public TContentForm {
public:
  TWatermarkForm(QWidget *owner, bool pagesSelected, const TPreviewPage *preview = nullptr);
  // The result as the tiles and boxes stand (valid after Validate).
  TWatermarkChoice Choice() const;
  void ChoosePicture(const QString &path);
  bool PictureKind() const { return FKind->Index() == 1; }

  TOptionGroup *FKind = nullptr;
  TOptionGroup *FPresets = nullptr;  // none shown active: a preset fills the box
  TOptionGroup *FColorIndex = nullptr;
  TOptionGroup *FShadeIndex = nullptr;
  TOptionGroup *FSlantIndex = nullptr;
  QString FImageFile;
  QLineEdit *FEdText = nullptr;
  QLineEdit *FEdPercent = nullptr;
  QLabel *FLbImage = nullptr;
  QCheckBox *FChkSelected = nullptr;
  QWidget *FPnlText = nullptr;
  QWidget *FPnlImage = nullptr;

protected:
  bool Validate() override;
  void UpdatePreview() override;

private:
  void ShowKind();
  QImage FImage;
};

// The choice offered first: the last accepted one of this run.
const TWatermarkChoice &RememberedWatermark();
// Back to the first-use choice (a new run).
void ForgetWatermark();

bool AskWatermarkOptions(QWidget *owner, bool pagesSelected, TWatermarkChoice &choice,
                         const TPreviewPage *preview = nullptr);
