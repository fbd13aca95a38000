#pragma once

// The page-number dialog: one of three number formats, a place on the page,
// the font size, the first number and whether the cover page is left out.
// The last accepted choice is offered again for the rest of the run.

#include "uContentChoices.h"
#include "uContentFrame.h"
#include "uMsgIds.h"

class QCheckBox;
class QLineEdit;

class TNumberForm : public TContentForm {
public:
  explicit TNumberForm(QWidget *owner, const TPreviewPage *preview = nullptr);
  TNumberOptions Options() const;

  TOptionGroup *FFormat = nullptr;
  TOptionGroup *FPosition = nullptr;
  QLineEdit *FEdSize = nullptr;
  QLineEdit *FEdStart = nullptr;
  QCheckBox *FChkSkip = nullptr;

protected:
  bool Validate() override;
  void UpdatePreview() override;
};

// The three templates in tile order; the third is Czech in every language.
QString NumberFormatTemplate(int index);
// "Page {n} of {z}" in the interface language: the third numbering format
// and the header window's first footer.
inline constexpr int kMsgPageOfTemplate = msg::kPageOfTemplate;

const TNumberOptions &RememberedNumberOptions();
void ForgetNumberOptions();

bool AskNumberOptions(QWidget *owner, TNumberOptions &options, const TPreviewPage *preview = nullptr);
