#pragma once

// The header and footer dialog: a top line, a bottom line and an optional
// second bottom line with placeholders, their alignment, the font size, the
// first page number and whether the cover page is left out. The last
// accepted value is offered again for the rest of the run.

#include "uContentFrame.h"
#include "uTextWriter.h"

class QCheckBox;
class QLineEdit;

class THeaderForm : public TContentForm {
public:
  explicit THeaderForm(QWidget *owner, const TPreviewPage *preview = nullptr);
  THeaderFooter Options() const;
  // A placeholder tile: into the text box last entered, at its caret.
  void InsertPlaceholder(const QString &placeholder);

  QLineEdit *FEdTop = nullptr;
  QLineEdit *FEdBottom = nullptr;
  QLineEdit *FEdBottom2 = nullptr;
  QLineEdit *FEdSize = nullptr;
  QLineEdit *FEdStart = nullptr;
  QCheckBox *FChkSkip = nullptr;
  QLineEdit *FLastEdit = nullptr;
  TOptionGroup *FTopAlign = nullptr;
  TOptionGroup *FBottomAlign = nullptr;
  TOptionGroup *FBottom2Align = nullptr;

protected:
  bool Validate() override;
  void UpdatePreview() override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  QLineEdit *AddLineBox(int y, const QString &text);
};

const THeaderFooter &RememberedHeaderFooter();
void ForgetHeaderFooter();

bool AskHeaderFooterOptions(QWidget *owner, THeaderFooter &options, const TPreviewPage *preview = nullptr);

// The preview lines of header and footer texts on a page, placed the way
// AddHeaderFooterToPdf places them.
QList<TPreviewLine> HeaderFooterLines(const THeaderFooter &options, const TPreviewPage &page);
