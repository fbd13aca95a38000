#pragma once

// The add-text dialog: one line of text, its font, place and size, written
// on every page or on the selected ones.

#include "uContentChoices.h"
#include "uContentFrame.h"

class QCheckBox;
class QLineEdit;

class TTextForm : public TContentForm {
public:
  TTextForm(QWidget *owner, bool pagesSelected, const TPreviewPage *preview = nullptr);
  TTextChoice Choice() const;

  QLineEdit *FEdText = nullptr;
  QCheckBox *FChkSelected = nullptr;
  TOptionGroup *FFont = nullptr;
  TOptionGroup *FPosition = nullptr;
  TOptionGroup *FSizeIndex = nullptr;

protected:
  bool Validate() override;
  void UpdatePreview() override;
};

// Asks for the text and how it is set; true with the choice on OK.
bool AskTextOptions(QWidget *owner, bool pagesSelected, TTextChoice &choice, const TPreviewPage *preview = nullptr);
