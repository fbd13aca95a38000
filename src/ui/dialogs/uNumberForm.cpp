/*
 * Builds the page-number dialog on TContentForm and keeps the last accepted TNumberOptions in a
 * function-local static for the rest of the run. The constructor seeds the controls from that
 * stored copy, and Options reads the controls back into fresh options. Validate overwrites the
 * stored copy only when the numbering boxes raise no warning. UpdatePreview draws the resulting
 * number text on the previewed page.
 */
#include "uNumberForm.h"

#include "uLang.h"
#include "uOrganizerMsg.h"

#include <QCheckBox>
#include <QLineEdit>

namespace {

// Created on first use. ForgetNumberOptions replaces it with default-constructed options.
TNumberOptions &Remembered() {
  static TNumberOptions options;
  return options;
}

}  // namespace

QString NumberFormatTemplate(int index) {
  switch (index) {
    case 1: return QStringLiteral("{n} / {z}");
    case 2: return MsgText(kMsgPageOfTemplate);  // in the interface language
    default: return QStringLiteral("{n}");
  }
}

const TNumberOptions &RememberedNumberOptions() { return Remembered(); }
void ForgetNumberOptions() { Remembered() = TNumberOptions(); }

TNumberForm::TNumberForm(QWidget *owner, const TPreviewPage *preview)
    : TContentForm(owner, 560, 520, msg::kAddPageNumbers, msg::kPageNumbers, preview) {
  const TNumberOptions &last = Remembered();
  int format = 0;
  // The stored format text is compared with each template in turn. A text matching none of the
  // three leaves the first tile, {n}, selected.
  for (int i = 0; i < 3; ++i)
    if (NumberFormatTemplate(i) == last.Format) format = i;
  AddLabel(QRect(24, 12, 512, 22), msg::kNumberFormat);
  FFormat = AddOptions({msg::kN3, msg::kN312, msg::kPage312}, [](int i) { return QRect(24 + 168 * i, 36, 160, 36); }, 14, format);
  AddLabel(QRect(24, 84, 512, 22), msg::kHeaderPlacementOnPage);
  FPosition = AddPositionGrid(QPoint(24, 108), last.Position);
  AddNumberingBoxes({QRect(24, 244, 200, 22), QRect(230, 240, 60, 28), QRect(24, 280, 200, 22),
                     QRect(230, 276, 76, 28), QRect(24, 316, 512, 24)},
                    NumberingOf(last), FEdSize, FEdStart, FChkSkip);
  UpdatePreview();
  UseClearType(this);
}

TNumberOptions TNumberForm::Options() const {
  TNumberOptions options;
  options.Format = NumberFormatTemplate(FFormat->Index());
  options.Position = static_cast<TStampPosition>(FPosition->Index());
  // The remembered numbering goes to ReadNumbering together with the size box, the start box and
  // the skip box.
  SetNumbering(options, ReadNumbering(FEdSize, FEdStart, FChkSkip, NumberingOf(Remembered())));
  return options;
}

bool TNumberForm::Validate() {
  const QString warning = NumberingWarning(FEdSize, FEdStart);
  if (!warning.isEmpty()) {
    OrgShowMsg(warning, mtWarning);
    return false;
  }
  // The remembered options change only here, after the check has passed.
  Remembered() = Options();
  return true;
}

void TNumberForm::UpdatePreview() {
  if (!Preview()) return;
  const TNumberOptions options = Options();
  const TPreviewPage &page = Preview()->Page();
  TPreviewLine line;
  // With SkipFirst set, the page at index 0 gets an empty text, while its size and position are
  // still filled in.
  if (!(options.SkipFirst && page.PageIndex == 0))
    line.Text = ExpandPlaceholders(options.Format, page.PageIndex, page.PageCount, options.StartAt, page.DocName);
  line.Size = options.FontSize;
  line.Position = options.Position;
  Preview()->SetLines({line});
}

bool AskNumberOptions(QWidget *owner, TNumberOptions &options, const TPreviewPage *preview) {
  TNumberForm form(owner, preview);
  if (form.exec() != QDialog::Accepted) return false;
  options = form.Options();
  return true;
}
