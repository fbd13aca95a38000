/*
 * Builds one row of text-format controls: font and size lists, a colour swatch, four style tiles
 * and three alignment tiles. It keeps them in step with the editor's text session. Each user
 * action writes the session's Settings, or calls SetWriteFont or SetAlignment, has the format
 * applied, and then Refresh reads the settings back into the controls. The session's FormatChanged
 * also triggers Refresh, so the controls follow the format of the editor's selection. FRefreshing
 * makes the font and size handlers ignore calls while Refresh is setting the lists.
 */
#include "uTextOptions.h"

#include "uLang.h"

#include <QColorDialog>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>

namespace {

constexpr int kBarHeight = 44, kRowTop = 8, kRowHeight = 28;
// Style bits, icons and hints share one index order. Tile i toggles kStyleBits[i] and takes the
// hint kBold + i, so those message ids are used as consecutive values.
constexpr TFontStyle kStyleBits[4] = {fsBold, fsItalic, fsUnderline, fsStrikeOut};
const char *const kStyleIcons[4] = {"FMT_BOLD", "FMT_ITALIC", "FMT_UNDERLINE", "FMT_STRIKE"};
const char *const kAlignIcons[3] = {"FMT_LEFT", "FMT_CENTER", "FMT_RIGHT"};
// Alignment tile i uses kAligns[i], kAlignIcons[i] and the hint kAlignLeft + i.
constexpr Qt::Alignment kAligns[3] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
// These are preset sizes only. The size list is editable, and SizeEntered accepts any typed whole
// number from 1 to 300.
constexpr int kSizes[] = {8, 9, 10, 11, 12, 14, 16, 20, 28, 36};

}  // namespace

TTextOptions::TTextOptions(TPageEditor *editor, QWidget *parent) : QWidget(parent), FEditor(editor) {
  AskColor = [this](const QColor &current) { return QColorDialog::getColor(current, this); };
  FFontLabel = new QLabel(this);
  FFont = new QComboBox(this);
  FSizeLabel = new QLabel(this);
  FSize = new QComboBox(this);
  FSize->setEditable(true);
  for (int size : kSizes) FSize->addItem(QString::number(size));
  FColorLabel = new QLabel(this);
  FSwatch = new QLabel(this);
  FSwatch->setCursor(Qt::PointingHandCursor);
  // The swatch is a plain label; eventFilter turns its left-button release into the colour
  // question.
  FSwatch->installEventFilter(this);
  for (int i = 0; i < 4; ++i) {
    FStyles[i] = FTiles.Add(new QWidget(this), QString(), [this, i](QWidget *) { ToggleStyle(i); });
    FStyles[i]->SetIconName(QString::fromLatin1(kStyleIcons[i]));
  }
  for (int i = 0; i < 3; ++i) {
    FAligns[i] = FTiles.Add(new QWidget(this), QString(), [this, i](QWidget *) { ChooseAlign(i); });
    FAligns[i]->SetIconName(QString::fromLatin1(kAlignIcons[i]));
  }

  // Controls are laid left to right, each moving x on by its width plus a 6-pixel gap. The font
  // label sits at 8, the font list at 64 and the size label at 200. The style tiles end at 558,
  // and the extra 8-pixel gap puts the alignment tiles at 566, 600 and 634.
  int x = 8;
  const auto place = [&x](QWidget *w, int width) {
    w->setGeometry(x, kRowTop, width, kRowHeight);
    x += width + 6;
  };
  place(FFontLabel, 50);
  place(FFont, 130);
  place(FSizeLabel, 64);
  place(FSize, 62);
  place(FColorLabel, 50);
  place(FSwatch, 28);
  for (TTile *tile : FStyles) place(tile->Panel(), 28);
  x += 8;
  for (TTile *tile : FAligns) place(tile->Panel(), 28);
  setFixedHeight(kBarHeight);

  connect(FFont, &QComboBox::activated, this, &TTextOptions::FontChosen);
  connect(FSize, &QComboBox::activated, this, &TTextOptions::SizeEntered);
  // The size is taken both on a pick from the list and when typing finishes. SizeEntered skips an
  // unchanged size, so one entry that fires both applies the size once.
  connect(FSize->lineEdit(), &QLineEdit::editingFinished, this, &TTextOptions::SizeEntered);
  connect(editor->Session(), &TTextSession::FormatChanged, this, &TTextOptions::Refresh);
  UpdateStrings();
}

// This is the right edge of the last alignment tile plus a 12-pixel margin. With the layout above,
// 634 + 28 - 1 = 661 gives 673.
int TTextOptions::ControlsWidth() const { return FAligns[2]->Panel()->geometry().right() + 12; }

void TTextOptions::UpdateStrings() {
  FFontLabel->setText(MsgText(msg::kFontTextOptions));
  FSizeLabel->setText(MsgText(msg::kSizeTextOptions));
  FColorLabel->setText(MsgText(msg::kColor));
  // The font list is rebuilt in the current language. Its item order is read as TStampFont values
  // by both Refresh and FontChosen. Clearing it drops the shown choice, which the closing Refresh
  // restores.
  FFont->clear();
  FFont->addItems({MsgText(msg::kSansSerifTextOptions), MsgText(msg::kSerifTextOptions), MsgText(msg::kScriptTextOptions)});  // sans, serif, script
  for (int i = 0; i < 4; ++i) FStyles[i]->SetHint(MsgText(msg::kBold + i));
  for (int i = 0; i < 3; ++i) FAligns[i]->SetHint(MsgText(msg::kAlignLeft + i));
  Refresh();
}

void TTextOptions::Refresh() {
  const TTextSettings &s = FEditor->Session()->Settings;
  FRefreshing = true;
  FFont->setCurrentIndex(static_cast<int>(s.WriteFont));
  FSize->setEditText(QString::number(s.Size));
  FRefreshing = false;
  FSwatch->setStyleSheet(QStringLiteral("border: 1px solid rgb(200,200,200); background: %1").arg(s.Color.name()));
  for (int i = 0; i < 4; ++i) FStyles[i]->SetActive(s.Style.testFlag(kStyleBits[i]));
  // Only the horizontal part of the stored alignment is compared, so vertical flags in the
  // settings do not leave every tile off.
  for (int i = 0; i < 3; ++i) FAligns[i]->SetActive((s.Align & Qt::AlignHorizontal_Mask) == kAligns[i]);
}

void TTextOptions::FontChosen(int index) {
  // Indexes outside 0 to sfScript are ignored, because the index is cast straight to TStampFont.
  if (FRefreshing || index < 0 || index > sfScript) return;
  FEditor->SetWriteFont(static_cast<TStampFont>(index));
  FEditor->Session()->ApplyFormat();
  Refresh();
}

void TTextOptions::SizeEntered() {
  if (FRefreshing) return;
  bool ok = false;
  const int size = FSize->currentText().trimmed().toInt(&ok);
  TTextSettings &s = FEditor->Session()->Settings;
  // The text is trimmed and must parse as a whole number from 1 to 300 that differs from the
  // current size. For example, " 14 " is taken, while "0" and "abc" are not. Refresh always runs,
  // so a rejected entry shows the current size again.
  if (ok && size >= 1 && size <= 300 && size != s.Size) {
    s.Size = size;
    FEditor->Session()->ApplyFormat();
  }
  Refresh();
}

void TTextOptions::PickColor() {
  TTextSettings &s = FEditor->Session()->Settings;
  // An invalid colour, from a cancel or from having no AskColor, leaves the settings untouched.
  const QColor chosen = AskColor ? AskColor(s.Color) : QColor();
  if (!chosen.isValid()) return;
  s.Color = chosen;
  FEditor->Session()->ApplyFormat();
  Refresh();
}

void TTextOptions::ToggleStyle(int index) {
  TTextSettings &s = FEditor->Session()->Settings;
  // XOR flips only this tile's style bit and keeps the others.
  s.Style ^= kStyleBits[index];
  FEditor->Session()->ApplyFormat();
  Refresh();
}

void TTextOptions::ChooseAlign(int index) {
  // Alignment goes through the session's SetAlignment instead of Settings plus ApplyFormat.
  FEditor->Session()->SetAlignment(kAligns[index]);
  Refresh();
}

bool TTextOptions::eventFilter(QObject *watched, QEvent *event) {
  if (watched == FSwatch && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
    PickColor();
    // Returns true so the swatch's release is consumed once the colour question has been handled.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}
