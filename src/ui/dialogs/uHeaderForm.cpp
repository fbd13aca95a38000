/*
 * Builds and remembers the header-and-footer choice. The choice is one top line and two bottom
 * lines, each with a left, centre or right alignment, plus the numbering fields. Edits to the
 * boxes and option changes rebuild the preview through HeaderFooterLines, which turns the current
 * Options into positioned, placeholder-expanded lines for the previewed page. The placeholder
 * tiles insert into whichever line box last had focus, which the event filter tracks. Validate
 * stores the choice in the remembered slot only when it passes, and that slot seeds the next
 * dialog.
 */
#include "uHeaderForm.h"

#include "uLang.h"
#include "uNumberForm.h"
#include "uOrganizerMsg.h"
#include "uRememberedChoice.h"

#include <QCheckBox>
#include <QEvent>
#include <QLineEdit>

#include <iterator>

namespace {

// The choice used before any dialog has been confirmed: an empty header and a single centred
// footer holding the page-of template.
THeaderFooter FirstOptions() {
  THeaderFooter options;
  options.Header.clear();
  options.Footer = MsgText(kMsgPageOfTemplate);  // in the interface language
  options.Footer2.clear();
  options.HeaderPos = spTopCenter;
  options.FooterPos = spBottomCenter;
  options.Footer2Pos = spBottomCenter;
  options.FontSize = 11;
  options.StartAt = 1;
  options.SkipFirst = false;
  return options;
}

TRememberedChoice<THeaderFooter, FirstOptions> &Remembered() {
  static TRememberedChoice<THeaderFooter, FirstOptions> remembered;
  return remembered;
}

// The alignment (0 left, 1 centre, 2 right) of a position in its row; a
// position of another row opens as centre.
int AlignOf(TStampPosition position, int row) { return position / 3 == row ? position % 3 : 1; }

// The inverse of AlignOf for a given row; row 2 with align 1 gives position 7.
TStampPosition PositionOf(int align, int row) { return static_cast<TStampPosition>(row * 3 + align); }

}  // namespace

const THeaderFooter &RememberedHeaderFooter() { return Remembered().Get(); }
void ForgetHeaderFooter() { Remembered().Forget(); }

QList<TPreviewLine> HeaderFooterLines(const THeaderFooter &options, const TPreviewPage &page) {
  QList<TPreviewLine> lines;
  // With SkipFirst set, the first page gets no lines at all, so its preview stays bare.
  if (options.SkipFirst && page.PageIndex == 0) return lines;
  const auto add = [&](const QString &text, TStampPosition position, double offset) {
    // A blank or whitespace-only text adds no line.
    if (text.trimmed().isEmpty()) return;
    TPreviewLine line;
    line.Text = ExpandPlaceholders(text, page.PageIndex, page.PageCount, options.StartAt, page.DocName);
    // The size is kept within 6 to 96 points, so a font size of 200 previews at 96.
    line.Size = std::clamp(double(options.FontSize), 6.0, 96.0);
    line.Position = position;
    line.Offset = offset;
    lines << line;
  };
  add(options.Header, options.HeaderPos, 0);
  // When a second footer is present, the first footer is lifted by 1.35 line heights so it sits
  // above it; font size 11 gives 14.85 points.
  add(options.Footer, options.FooterPos, options.Footer2.trimmed().isEmpty() ? 0 : options.FontSize * 1.35);
  add(options.Footer2, options.Footer2Pos, 0);
  return lines;
}

THeaderForm::THeaderForm(QWidget *owner, const TPreviewPage *preview)
    : TContentForm(owner, 620, 638, msg::kHeaderFooterTitle, msg::kApply, preview) {
  const THeaderFooter &last = Remembered().Get();
  // Three alignment tiles, 118 px wide at a 124 px pitch, in a row at height y.
  const auto aligns = [this](int y, int active) {
    return AddOptions({msg::kHeaderLeft, msg::kHeaderCenter, msg::kHeaderRight}, [y](int i) { return QRect(24 + 124 * i, y, 118, 30); }, 14, active);
  };
  AddLabel(QRect(24, 10, 572, 22), msg::kTopPage);
  FEdTop = AddLineBox(34, last.Header);
  // A remembered position outside the row it belongs to opens as centre.
  FTopAlign = aligns(66, AlignOf(last.HeaderPos, 0));
  AddLabel(QRect(24, 104, 572, 22), msg::kBottomPage);
  FEdBottom = AddLineBox(128, last.Footer);
  FBottomAlign = aligns(160, AlignOf(last.FooterPos, 2));
  AddLabel(QRect(24, 198, 572, 22), msg::kSecondBottomLineOptional);
  FEdBottom2 = AddLineBox(222, last.Footer2);
  FBottom2Align = aligns(254, AlignOf(last.Footer2Pos, 2));
  AddLabel(QRect(24, 294, 572, 22), msg::kInsertIntoText);
  const struct {
    const char *Placeholder;
    int Caption;
  } placeholders[] = {{"{n}", msg::kPageNumber},
                      {"{z}", msg::kHeaderTotalPages},
                      {"{datum}", msg::kTodaysDate},
                      {"{soubor}", msg::kFileName}};
  for (int i = 0; i < int(std::size(placeholders)); ++i) {
    const QString placeholder = QString::fromLatin1(placeholders[i].Placeholder);
    AddBodyTile(QRect(24 + 144 * i, 318, 138, 32), placeholders[i].Caption,
                [this, placeholder] { InsertPlaceholder(placeholder); })
        ->SetColors(TileColorsSoft());
  }
  AddHint(QRect(24, 356, 572, 36), msg::kPlaceholdersExpandedUponWriting);
  AddNumberingBoxes({QRect(24, 404, 200, 22), QRect(230, 400, 60, 28), QRect(310, 404, 200, 22),
                     QRect(520, 400, 76, 28), QRect(24, 440, 572, 24)},
                    NumberingOf(last), FEdSize, FEdStart, FChkSkip);
  // Called once after every control exists, because Options reads all of them; this gives the
  // preview its first picture.
  UpdatePreview();
  UseClearType(this);
}

QLineEdit *THeaderForm::AddLineBox(int y, const QString &text) {
  auto *box = new QLineEdit(text, Body());
  box->setGeometry(24, y, 572, 28);
  // The filter lets the form see which line box gains focus.
  box->installEventFilter(this);
  connect(box, &QLineEdit::textChanged, this, [this] { UpdatePreview(); });
  return box;
}

bool THeaderForm::eventFilter(QObject *watched, QEvent *event) {
  // Only the three line boxes are recorded, so a click on a placeholder tile does not replace the
  // target box.
  if (event->type() == QEvent::FocusIn)
    for (QLineEdit *box : {FEdTop, FEdBottom, FEdBottom2})
      if (watched == box) FLastEdit = box;
  return TContentForm::eventFilter(watched, event);
}

void THeaderForm::InsertPlaceholder(const QString &placeholder) {
  // Before any line box has had focus, a placeholder tile does nothing.
  if (!FLastEdit) return;
  FLastEdit->insert(placeholder);  // replaces the selection, else goes in at the caret
  // Focus goes back to the box, since clicking the tile took it away.
  FLastEdit->setFocus();
}

THeaderFooter THeaderForm::Options() const {
  THeaderFooter options;
  options.Header = FEdTop->text().trimmed();
  options.Footer = FEdBottom->text().trimmed();
  options.Footer2 = FEdBottom2->text().trimmed();
  options.HeaderPos = PositionOf(FTopAlign->Index(), 0);
  options.FooterPos = PositionOf(FBottomAlign->Index(), 2);
  options.Footer2Pos = PositionOf(FBottom2Align->Index(), 2);
  // A numbering box without a valid number takes the remembered value.
  SetNumbering(options, ReadNumbering(FEdSize, FEdStart, FChkSkip, NumberingOf(Remembered().Get())));
  return options;
}

bool THeaderForm::Validate() {
  const THeaderFooter options = Options();
  QString typed = options.Header + options.Footer + options.Footer2;
  // The placeholders are removed so that only the characters the user typed are checked against
  // the font.
  for (const char *placeholder : {"{n}", "{z}", "{datum}", "{soubor}"}) typed.remove(QLatin1String(placeholder));
  QString warning;
  // Only the first warning is shown: missing text first, then numbering, then characters the font
  // cannot show.
  if (options.Header.isEmpty() && options.Footer.isEmpty() && options.Footer2.isEmpty()) warning = MsgText(msg::kEnterTextToAppear);
  if (warning.isEmpty()) warning = NumberingWarning(FEdSize, FEdStart);
  if (warning.isEmpty()) warning = UnshowableMessage(typed, sfSans);
  if (!warning.isEmpty()) {
    OrgShowMsg(warning, mtWarning);
    return false;
  }
  // Only a choice that passes every check becomes the remembered one.
  Remembered().Set(options);
  return true;
}

void THeaderForm::UpdatePreview() {
  // A dialog opened without a preview page skips this.
  if (Preview()) Preview()->SetLines(HeaderFooterLines(Options(), Preview()->Page()));
}

bool AskHeaderFooterOptions(QWidget *owner, THeaderFooter &options, const TPreviewPage *preview) {
  THeaderForm form(owner, preview);
  if (form.exec() != QDialog::Accepted) return false;
  // The form is still alive here, so the options are read from its controls after exec returns.
  options = form.Options();
  return true;
}
