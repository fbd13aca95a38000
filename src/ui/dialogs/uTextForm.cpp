/*
 * Builds the add-text dialog on the shared content frame: a text box, choices for font, position
 * and size, and an only-selected-pages box, with every edit redrawn in the optional preview.
 * Choice reads the widgets' current state, and Validate checks it before the frame accepts.
 * AskTextOptions returns that choice after an accepted run.
 */
#include "uTextForm.h"

#include "uLang.h"

#include <QCheckBox>
#include <QLineEdit>

namespace {

// Point sizes for small, medium and large; the size group starts at index 1, which gives 14.
constexpr int kTextSizes[3] = {10, 14, 20};

}  // namespace

TTextForm::TTextForm(QWidget *owner, bool pagesSelected, const TPreviewPage *preview)
    : TContentForm(owner, 560, 560, msg::kAddTextToPage, msg::kContinue, preview) {
  AddLabel(QRect(24, 12, 512, 22), msg::kText);
  FEdText = new QLineEdit(Body());
  FEdText->setGeometry(24, 36, 512, 30);
  FEdText->setFont(UiFont(16));
  FEdText->setMaxLength(200);
  // Typing redraws the preview line at once.
  connect(FEdText, &QLineEdit::textChanged, this, [this] { UpdatePreview(); });
  AddHint(QRect(24, 70, 512, 34), msg::kTextAddedOnTop);
  AddLabel(QRect(24, 114, 92, 22), msg::kFont);
  FFont = AddOptions({msg::kSansSerif, msg::kSerif, msg::kScript}, [](int i) { return QRect(120 + 124 * i, 110, 118, 30); }, 14, sfSans);
  AddLabel(QRect(24, 150, 512, 22), msg::kPlacementOnPage);
  FPosition = AddPositionGrid(QPoint(24, 174), spBottomRight);
  AddLabel(QRect(24, 304, 92, 22), msg::kSize);
  FSizeIndex = AddOptions({msg::kSmall, msg::kMedium, msg::kLarge}, [](int i) { return QRect(120 + 124 * i, 300, 118, 30); }, 14, 1);
  FChkSelected = new QCheckBox(MsgText(msg::kOnlyOnSelectedPages), Body());
  FChkSelected->setGeometry(24, 340, 512, 24);
  FChkSelected->setEnabled(pagesSelected);
  FChkSelected->setChecked(pagesSelected);
  PlaceErrorLabel(QRect(24, 370, 512, 40));
  // Runs once every group exists, because Choice reads all of them.
  UpdatePreview();
  UseClearType(this);
}

TTextChoice TTextForm::Choice() const {
  TTextChoice choice;
  choice.Text = FEdText->text();
  choice.Position = static_cast<TStampPosition>(FPosition->Index());
  choice.Font = static_cast<TStampFont>(FFont->Index());
  choice.FontSize = kTextSizes[FSizeIndex->Index()];
  // A disabled box never counts, so with no pages selected the text goes on every page.
  choice.OnlySelected = FChkSelected->isEnabled() && FChkSelected->isChecked();
  return choice;
}

bool TTextForm::Validate() {
  const TTextChoice choice = Choice();
  QString error;
  // Text that is only blanks is refused, but the choice keeps the text untrimmed. Otherwise the
  // chosen font must be able to show every character.
  if (choice.Text.trimmed().isEmpty())
    error = MsgText(msg::kPleaseEnterTextTo);
  else
    error = UnshowableMessage(choice.Text, choice.Font);
  ShowError(error);
  if (error.isEmpty()) return true;
  FEdText->setFocus();
  return false;
}

void TTextForm::UpdatePreview() {
  // Without a preview page there is nothing to draw.
  if (!Preview()) return;
  const TTextChoice choice = Choice();
  TPreviewLine line;
  line.Text = choice.Text;
  line.Font = choice.Font;
  line.Size = choice.FontSize;
  line.Position = choice.Position;
  Preview()->SetLines({line});
}

bool AskTextOptions(QWidget *owner, bool pagesSelected, TTextChoice &choice, const TPreviewPage *preview) {
  TTextForm form(owner, pagesSelected, preview);
  if (form.exec() != QDialog::Accepted) return false;
  choice = form.Choice();
  return true;
}
