// The organizer's content commands: text, small image, watermark, header
// and footer, page numbers. Each asks its dialog, writes the whole list
// into a new PDF through an engine operation and puts that PDF's pages in
// place of the list, as one step Ctrl+Z takes back (the session's content
// operation and page undo).

#include "uOrganizerForm.h"

#include "uErrors.h"
#include "uHeaderForm.h"
#include "uLang.h"
#include "uNumberForm.h"
#include "uPdfImages.h"
#include "uPdfium.h"
#include "uStampForm.h"
#include "uTextForm.h"
#include "uWatermarkForm.h"

#include <QShortcut>

namespace {

// Pixel width asked of the engine for the dialogs' preview; the height bound is twice that.
constexpr int kPreviewWidth = 420;

}  // namespace

// Gives each Ask* member a default that opens the real dialog with this form as parent; the
// members can be assigned other callables afterwards. The Undo shortcut calls the form's own Undo.
void TOrganizerForm::InitContentRoutes() {
  AskText = [this](bool selected, const TPreviewPage &page, TTextChoice &choice) {
    return AskTextOptions(this, selected, choice, &page);
  };
  AskStamp = [this](bool selected, const TPreviewPage &page, TStampChoice &choice) {
    return AskStampOptions(this, selected, TRectF{}, choice, &page);
  };
  AskWatermark = [this](bool selected, const TPreviewPage &page, TWatermarkChoice &choice) {
    return AskWatermarkOptions(this, selected, choice, &page);
  };
  AskHeaderFooter = [this](const TPreviewPage &page, THeaderFooter &options) {
    return AskHeaderFooterOptions(this, options, &page);
  };
  AskNumbers = [this](const TPreviewPage &page, TNumberOptions &options) {
    return AskNumberOptions(this, options, &page);
  };
  auto *undo = new QShortcut(QKeySequence::Undo, this);
  connect(undo, &QShortcut::activated, this, &TOrganizerForm::Undo);
}

// Uses the first selected page, or page 0 when none is selected, rendered at its list rotation. It
// opens its own copy of the source each call, independent of the grid's open documents.
TPreviewPage TOrganizerForm::PreviewPage() const {
  TPreviewPage page;
  page.PageCount = FPages.Count();
  page.DocName = FSession.DocumentName();
  // An empty list returns only the count and the name, with no size or image.
  if (FPages.Count() == 0) return page;
  for (int i = 0; i < FPages.Count(); ++i)
    if (FPages.Items(i).Selected) {
      page.PageIndex = i;
      break;
    }
  const TPageRef ref = FPages.Items(page.PageIndex);
  try {
    TPdfDocument doc(ref.SourceFile, QString());
    const TSizeF size = doc.PageSize(ref.SourceIndex);
    // 90 and 270 degrees swap width and height: a 595x842 page turned by 90 gives 842x595.
    const bool turned = (ref.Rotation / 90) % 2 == 1;
    page.Size = turned ? QSizeF(size.Height, size.Width) : QSizeF(size.Width, size.Height);
    const QSize pixels = doc.ThumbSize(ref.SourceIndex, kPreviewWidth, kPreviewWidth * 2, ref.Rotation);
    doc.RenderPage(ref.SourceIndex, page.Image, pixels.width(), pixels.height(), ref.Rotation);
  } catch (const EKorvaneError &) {
    page.Image = QImage();  // the preview shows a blank page of the default size
  }
  return page;
}

// Lists the selected indexes only when the dialog's choice asked for selected pages; otherwise the
// result is empty.
QList<int> TOrganizerForm::ContentTargets(bool onlySelected) const {
  QList<int> targets;
  if (!onlySelected) return targets;
  for (int i = 0; i < FPages.Count(); ++i)
    if (FPages.Items(i).Selected) targets << i;
  return targets;
}

void TOrganizerForm::DoAddText() {
  TTextChoice choice;
  // The dialog is not shown for an empty list, and it is told whether any page is selected.
  if (FPages.Count() == 0 || !AskText(FPages.SelectedCount() > 0, PreviewPage(), choice)) return;
  // Targets are taken from the selection as it stands after the dialog closed.
  const QList<int> targets = ContentTargets(choice.OnlySelected);
  FSession.ApplyContentOperation(QStringLiteral("text"), [&](const QString &source, const QString &destination) {
    AddTextToPdf(source, destination, choice.Text, targets, choice.Position, choice.Font, choice.FontSize);
  });
}

void TOrganizerForm::DoStamp() {
  TStampChoice choice;
  if (FPages.Count() == 0 || !AskStamp(FPages.SelectedCount() > 0, PreviewPage(), choice)) return;
  const QList<int> targets = ContentTargets(choice.OnlySelected);
  FSession.ApplyContentOperation(QStringLiteral("razitko"), [&](const QString &source, const QString &destination) {
    StampImageToPdf(source, destination, choice.ImageFile, targets, choice.Position, choice.SizePercent);
  });
}

void TOrganizerForm::DoWatermark() {
  TWatermarkChoice choice;
  if (FPages.Count() == 0 || !AskWatermark(FPages.SelectedCount() > 0, PreviewPage(), choice)) return;
  const QList<int> targets = ContentTargets(choice.OnlySelected);
  FSession.ApplyContentOperation(QStringLiteral("vodoznak"), [&](const QString &source, const QString &destination) {
    // A picture watermark is always centred.
    if (!choice.ImageFile.isEmpty())
      StampImageToPdf(source, destination, choice.ImageFile, targets, spCenter, choice.SizePercent);
    else
      AddWatermarkToPdf(source, destination, choice.Text, targets, choice.Font, choice.FontSize, choice.Color,
                        choice.Alpha, choice.Diagonal);
  });
}

void TOrganizerForm::DoHeaderFooter() {
  THeaderFooter options;
  if (FPages.Count() == 0 || !AskHeaderFooter(PreviewPage(), options)) return;
  // The file name placeholder names the user's document, not the
  // intermediate file an earlier command left in the list.
  const QString docName = FSession.DocumentName();
  FSession.ApplyContentOperation(QStringLiteral("zahlavi"), [&](const QString &source, const QString &destination) {
    AddHeaderFooterToPdf(source, destination, options, sfSans, docName);
  });
}

// Numbering, like the header and footer, takes no target list and always covers the whole
// document.
void TOrganizerForm::DoNumbering() {
  TNumberOptions options;
  if (FPages.Count() == 0 || !AskNumbers(PreviewPage(), options)) return;
  FSession.ApplyContentOperation(QStringLiteral("cisla"), [&](const QString &source, const QString &destination) {
    AddPageNumbersToPdf(source, destination, options.Format, options.Position, sfSans, options.FontSize,
                        options.StartAt, options.SkipFirst);
  });
}
