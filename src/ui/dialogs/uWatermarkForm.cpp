/*
 * Builds the watermark dialog, which switches between a text panel and a picture panel that share
 * one place in the body. The last accepted choice is kept in a process-wide remembered value and
 * presets every control the next time; FirstChoice supplies the values before anything has been
 * accepted. Choice reads the controls of the visible kind, and Validate checks them and stores the
 * result. UpdatePreview redraws whenever the text, kind, width or picture changes.
 */
#include "uWatermarkForm.h"

#include "uLang.h"
#include "uRememberedChoice.h"
#include "uStampForm.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

namespace {

// Windows colour values (0x00BBGGRR): grey, red, blue, black.
constexpr TColorRef kColors[4] = {0x808080, 0x0000FF, 0xFF0000, 0x000000};
// Alpha values for light, medium and solid; 255 is fully opaque.
constexpr int kShades[3] = {70, 140, 255};

// The values used before any watermark has been accepted: grey, light, diagonal, 60 per cent, and
// font size 0, which UpdatePreview passes to WatermarkFontSize.
TWatermarkChoice FirstChoice() {
  TWatermarkChoice choice;
  choice.Text = MsgText(msg::kCopyWatermark);  // "KOPIE" in the interface language
  choice.Font = sfSans;
  choice.FontSize = 0;
  choice.Color = kColors[0];
  choice.Alpha = 70;
  choice.Diagonal = true;
  choice.SizePercent = 60;
  return choice;
}

TRememberedChoice<TWatermarkChoice, FirstChoice> &Remembered() {
  // One instance per process, built on first use, so the choice carries over from one dialog to
  // the next.
  static TRememberedChoice<TWatermarkChoice, FirstChoice> remembered;
  return remembered;
}

template <class T, int N>
int IndexOf(const T (&values)[N], T value) {
  for (int i = 0; i < N; ++i)
    if (values[i] == value) return i;
  // A value not found in the table falls back to the first option, so an unknown remembered colour
  // shows as grey.
  return 0;
}

// Unpacks the 0x00BBGGRR layout: 0x0000FF gives red 255, green 0, blue 0.
QColor ShownColour(TColorRef c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

}  // namespace

const TWatermarkChoice &RememberedWatermark() { return Remembered().Get(); }
void ForgetWatermark() { Remembered().Forget(); }

TWatermarkForm::TWatermarkForm(QWidget *owner, bool pagesSelected, const TPreviewPage *preview)
    : TContentForm(owner, 620, 604, msg::kWatermarkPages, msg::kInsertWatermark, preview, 160) {
  const TWatermarkChoice &last = Remembered().Get();
  // The picture kind is preselected only when the remembered choice has a picture file.
  FKind = AddOptions({msg::kTextWatermark, msg::kImageOrLogo}, [](int i) { return QRect(24 + 294 * i, 16, 286, 38); }, 15,
                     last.ImageFile.isEmpty() ? 0 : 1);
  FKind->OnChange = [this](int) {
    ShowKind();
    ClearError();
  };

  FPnlText = NewColourPanel(Body(), Pal().ContentBack);
  FPnlText->setGeometry(0, 64, 620, 262);
  AddLabel(QRect(24, 0, 572, 22), msg::kWatermarkText, FPnlText);
  FPresets = AddOptions({msg::kCopyWatermark, msg::kDraft, msg::kWatermarkConfidential, msg::kSample, msg::kVoid, msg::kOriginal},
                        [](int i) { return QRect(24 + 192 * (i % 3), 26 + 38 * (i / 3), 184, 32); }, 14, 0, FPnlText);
  FPresets->OnChange = [this](int i) {
    FPresets->Tile(i)->SetActive(false);  // a preset fills the box, it is not a state
    // The preset's message is kCopyWatermark plus its index, so the six preset messages must
    // follow one another in the listed order.
    FEdText->setText(MsgText(msg::kCopyWatermark + i));
    ClearError();
  };
  // All presets start inactive, including the group's initial index 0, so none of them looks
  // chosen.
  for (int i = 0; i < FPresets->Count(); ++i) FPresets->Tile(i)->SetActive(false);
  FEdText = new QLineEdit(last.Text, FPnlText);
  FEdText->setGeometry(24, 104, 572, 30);
  FEdText->setMaxLength(60);
  connect(FEdText, &QLineEdit::textChanged, this, [this] { UpdatePreview(); });
  AddLabel(QRect(24, 148, 92, 22), msg::kWatermarkColor, FPnlText);
  FColorIndex = AddOptions({msg::kGray, msg::kRed, msg::kBlue, msg::kBlack}, [](int i) { return QRect(120 + 118 * i, 144, 110, 30); }, 14,
                           IndexOf(kColors, last.Color), FPnlText);
  AddLabel(QRect(24, 188, 92, 22), msg::kOpacity, FPnlText);
  FShadeIndex = AddOptions({msg::kLight, msg::kWatermarkMedium, msg::kSolid}, [](int i) { return QRect(120 + 118 * i, 184, 110, 30); }, 14,
                           IndexOf(kShades, int(last.Alpha)), FPnlText);
  AddLabel(QRect(24, 228, 92, 22), msg::kWatermarkOrientation, FPnlText);
  FSlantIndex = AddOptions({msg::kDiagonalAcrossPage, msg::kHorizontal}, [](int i) { return QRect(120 + 236 * i, 224, 228, 30); }, 14,
                           last.Diagonal ? 0 : 1, FPnlText);

  FPnlImage = NewColourPanel(Body(), Pal().ContentBack);
  // Same geometry as the text panel; ShowKind shows exactly one of the two.
  FPnlImage->setGeometry(0, 64, 620, 262);
  AddLabel(QRect(24, 0, 572, 22), msg::kImage, FPnlImage);
  AddBodyTile(QRect(24, 26, 160, 36), msg::kWatermarkChooseImage, [this] {
    const QString path = AskPictureFile(this, msg::kWatermarkChooseImage);
    if (!path.isEmpty()) ChoosePicture(path);
  }, FPnlImage);
  FLbImage = AddFrameLabel(FPnlImage, QRect(196, 26, 400, 36), QString(), 14);
  AddLabel(QRect(24, 78, 572, 22), msg::kWidthAsPercentagePage, FPnlImage);
  FEdPercent = AddNumberBox(QRect(24, 104, 80, 30), last.SizePercent, FPnlImage);
  connect(FEdPercent, &QLineEdit::textChanged, this, [this] { UpdatePreview(); });

  FChkSelected = new QCheckBox(MsgText(msg::kOnlyOnSelectedPages), Body());
  FChkSelected->setGeometry(24, 338, 572, 24);
  FChkSelected->setEnabled(pagesSelected);
  // Always starts unchecked, because the remembered choice never keeps this flag.
  FChkSelected->setChecked(false);
  PlaceErrorLabel(QRect(24, 370, 572, 44));
  // Reloads the remembered picture so that its name and preview come back; the error it might
  // leave is cleared next.
  if (!last.ImageFile.isEmpty()) ChoosePicture(last.ImageFile);
  ClearError();
  // Runs last, so the right panel is visible and the preview is drawn with every control present.
  ShowKind();
  UseClearType(this);
}

void TWatermarkForm::ShowKind() {
  FPnlText->setVisible(!PictureKind());
  FPnlImage->setVisible(PictureKind());
  UpdatePreview();
}

void TWatermarkForm::ChoosePicture(const QString &path) {
  FImageFile = path;
  FLbImage->setText(QFileInfo(path).fileName());
  // The preview image is loaded once here, and UpdatePreview reuses it.
  FImage = LoadPreviewPicture(path);
  ClearError();
  UpdatePreview();
}

TWatermarkChoice TWatermarkForm::Choice() const {
  TWatermarkChoice choice;
  choice.Font = sfSans;
  choice.FontSize = 0;
  choice.Color = kColors[FColorIndex->Index()];
  choice.Alpha = static_cast<std::uint8_t>(kShades[FShadeIndex->Index()]);
  choice.Diagonal = FSlantIndex->Index() == 0;
  // 60 per cent is the width for text watermarks, whose size comes from the font. For pictures,
  // the box value is read with the bounds 5 and 100.
  choice.SizePercent = 60;
  if (PictureKind()) {
    choice.ImageFile = FImageFile;
    ReadWholeNumber(FEdPercent->text(), 5, 100, choice.SizePercent);
  } else {
    choice.Text = FEdText->text().trimmed();
  }
  // A disabled box never counts.
  choice.OnlySelected = FChkSelected->isEnabled() && FChkSelected->isChecked();
  return choice;
}

bool TWatermarkForm::Validate() {
  const TWatermarkChoice choice = Choice();
  QString error;
  QWidget *focus = nullptr;
  int percent = 0;
  // Each kind checks only its own controls, so the contents of the hidden panel never block the
  // other kind.
  if (!PictureKind()) {
    error = choice.Text.isEmpty() ? MsgText(msg::kEnterWatermarkTextOr) : UnshowableMessage(choice.Text, choice.Font);
    focus = FEdText;
  } else if (FImageFile.isEmpty() || !QFileInfo(FImageFile).isFile()) {
    error = MsgText(msg::kSelectImageToPlace);
  } else if (!ReadWholeNumber(FEdPercent->text(), 5, 100, percent)) {
    error = MsgText(msg::kWidthAsPercentagePage);
    focus = FEdPercent;
  }
  ShowError(error);
  if (!error.isEmpty()) {
    if (focus) focus->setFocus();
    return false;
  }
  // Stored only after a successful check, and without the page restriction.
  TWatermarkChoice kept = choice;
  kept.OnlySelected = false;
  Remembered().Set(kept);
  return true;
}

void TWatermarkForm::UpdatePreview() {
  if (!Preview()) return;
  const TWatermarkChoice choice = Choice();
  if (PictureKind()) {
    // A picture is centred at the chosen width, in per cent of the page.
    Preview()->SetPicture(FImage, spCenter, choice.SizePercent);
    return;
  }
  TPreviewLine line;
  line.Text = choice.Text;
  line.Font = choice.Font;
  // The size comes from WatermarkFontSize, given the text and a requested size of 0.
  line.Size = WatermarkFontSize(choice.Text, choice.FontSize);
  line.Position = spCenter;
  // Diagonal text is drawn at 45 degrees.
  line.Angle = choice.Diagonal ? 45 : 0;
  line.Color = ShownColour(choice.Color);
  line.Alpha = choice.Alpha;
  Preview()->SetLines({line});
}

bool AskWatermarkOptions(QWidget *owner, bool pagesSelected, TWatermarkChoice &choice, const TPreviewPage *preview) {
  TWatermarkForm form(owner, pagesSelected, preview);
  if (form.exec() != QDialog::Accepted) return false;
  choice = form.Choice();
  return true;
}
