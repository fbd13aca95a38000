#pragma once

// The small-image dialog: a picture (a scanned signature, a logo, a stamp)
// and where and how large it goes on the pages.

#include "uContentChoices.h"
#include "uContentFrame.h"

class QCheckBox;
class QLabel;

class TStampForm : public TContentForm {
public:
  // A target rectangle with a positive width: only the picture is asked for.
  TStampForm(QWidget *owner, bool pagesSelected, const TRectF &targetRect, const TPreviewPage *preview = nullptr);
  TStampChoice Choice() const;
  // Takes a chosen picture file: its name, the picture or the loader's error.
  void ChoosePicture(const QString &path);

  QString FImageFile;
  TRectF FTargetRect;
  QLabel *FPicture = nullptr;
  QLabel *FLbFile = nullptr;
  QCheckBox *FChkSelected = nullptr;
  TTile *FTilePick = nullptr;
  TOptionGroup *FPosition = nullptr;
  TOptionGroup *FSizeIndex = nullptr;

protected:
  bool Validate() override;
  void UpdatePreview() override;

private:
  bool Placed() const { return FTargetRect.Right - FTargetRect.Left <= 0; }
  QImage FImage;
};

bool AskStampOptions(QWidget *owner, bool pagesSelected, const TRectF &targetRect, TStampChoice &choice,
                     const TPreviewPage *preview = nullptr);

// The open dialog for one picture (title message, filter message 49);
// empty when cancelled.
QString AskPictureFile(QWidget *owner, int titleId);
