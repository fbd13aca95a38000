/*
 * Implements the print dialog and the printer-properties dialog. Every control change in
 * TPrintForm calls Refresh, which reads the controls into FOptions, sets the QPrinter's
 * orientation, clamps the preview position, updates the labels and repaints the preview box. That
 * box paints through PaintPreview from a one-page bitmap cache. Refresh does nothing until the
 * constructor sets FReady, so signals fired while controls are built are ignored. Media, tray and
 * duplex are cleared whenever the printer changes.
 */
#include "uPrintForm.h"

#include "uDialogFrame.h"
#include "uFormat.h"
#include "uLang.h"
#include "uOrganizerMsg.h"
#include "uPageList.h"
#include "uPdfium.h"
#include "uLog.h"
#include "uSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPageSize>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QVBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSpinBox>

namespace {

// The same value is passed to ComputePrintRect next to the printer's dpi, so the rectangle it
// returns fits a bitmap rendered at this resolution.
constexpr int kPreviewDpi = 110;

// Hands all painting to the form, so every bit of preview state stays in TPrintForm. It holds a
// non-owning pointer to that form.
class TPreviewBox : public QWidget {
public:
  TPreviewBox(QWidget *parent, TPrintForm *form) : QWidget(parent), FForm(form) {}

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    FForm->PaintPreview(painter, size());
  }

private:
  TPrintForm *FForm;
};

QFrame *AddLine(QWidget *parent, const QRect &bounds) {
  auto *line = new QFrame(parent);
  line->setGeometry(bounds);
  SetBackColour(line, Pal().Line);
  return line;
}

QRadioButton *AddRadio(QWidget *parent, const QRect &bounds, int captionId) {
  auto *radio = new QRadioButton(MsgText(captionId), parent);
  radio->setGeometry(bounds);
  return radio;
}

// A printer's own names belong to that printer: a new dialog and another
// printer start from the printer's defaults.
TPrintOptions WithoutProperties(TPrintOptions options) {
  options.Media.clear();
  options.Tray.clear();
  options.Duplex = dxPrinter;
  return options;
}

// The choices go into the settings for the file manager's silent print.
void SavePrintChoices(const TPrintOptions &options, const QString &printer) {
  const QString choices = PrintChoicesText(options, printer);
  StoreSetting([&choices](TSettings &settings) { settings.SetPrintChoices(choices); },
               QStringLiteral("ulozeni voleb tisku"));
}

// The preview shows the chosen paper size (or the printer's default one).
void ApplyPropertiesToPreview(QPrinter &printer, const TPrintOptions &options) {
  // An empty Media stands for the printer default, so that printer's default media is looked up.
  // An invalid size leaves the printer's page size unchanged.
  const QPageSize size = MediaPageSize(options.Media.isEmpty() ? PrinterChoices(printer.printerName()).DefaultMedia
                                                               : options.Media);
  if (size.isValid()) printer.setPageSize(size);
}

QString MillimetreSize(double widthMm, double heightMm) {
  return Format(QStringLiteral("%.1f × %.1f mm"), {widthMm, heightMm});
}

}  // namespace

// Each combo shows a localized caption but keeps the printer's own value as item data. The first
// item carries an empty string, or dxPrinter, which is the same value TPrintOptions uses for the
// printer default. So findData on the current options selects it, and ApplyTo writes the data back
// as it is.
TPrinterPropsForm::TPrinterPropsForm(QWidget *owner, const QString &printer, const TPrintOptions &current)
    : QDialog(owner) {
  setWindowTitle(MsgText(msg::kProperties));
  const TPrinterChoices choices = PrinterChoices(printer);
  auto *form = new QFormLayout;
  const auto addCombo = [&](int label, const QStringList &values, const QString &chosen, const char *attribute) {
    auto *combo = new QComboBox(this);
    combo->addItem(MsgText(kPropsPrinterDefaultMsg), QString());
    for (const QString &value : values) combo->addItem(LocalizedPrinterValue(printer, attribute, value), value);
    // findData gives -1 when this printer does not offer the current value, and max with 0 falls
    // back to the printer-default item.
    combo->setCurrentIndex(std::max(0, combo->findData(chosen)));
    form->addRow(MsgText(label), combo);
    return combo;
  };
  FCbMedia = addCombo(kPropsPaperMsg, choices.Media, current.Media, "media");
  FCbTray = addCombo(kPropsTrayMsg, choices.Trays, current.Tray, "media-source");
  FCbDuplex = new QComboBox(this);
  FCbDuplex->addItem(MsgText(kPropsPrinterDefaultMsg), int(dxPrinter));
  // A duplex value's caption is the message that follows the printer-default message by the enum's
  // integer value, so the catalogue order after it follows TPrintDuplex.
  for (const TPrintDuplex d : choices.Duplex) FCbDuplex->addItem(MsgText(kPropsPrinterDefaultMsg + int(d)), int(d));
  FCbDuplex->setCurrentIndex(std::max(0, FCbDuplex->findData(int(current.Duplex))));
  form->addRow(MsgText(kPropsDuplexMsg), FCbDuplex);
  auto *buttons = new QDialogButtonBox(this);
  buttons->addButton(MsgText(kPropsOkMsg), QDialogButtonBox::AcceptRole)->setDefault(true);
  buttons->addButton(MsgText(msg::kCancelAbout), QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
}

void TPrinterPropsForm::ApplyTo(TPrintOptions &options) const {
  options.Media = FCbMedia->currentData().toString();
  options.Tray = FCbTray->currentData().toString();
  options.Duplex = static_cast<TPrintDuplex>(FCbDuplex->currentData().toInt());
}

// Goes through ExecProperties so tests can replace the modal run. On cancel FOptions is untouched.
// After applying, the preview printer gets the chosen paper size and Refresh recomputes
// orientation, labels and preview.
void TPrintForm::ShowProperties() {
  TPrinterPropsForm props(this, FPrinter.printerName(), FOptions);
  if (!ExecProperties(props)) return;
  props.ApplyTo(FOptions);
  ApplyPropertiesToPreview(FPrinter, FOptions);
  Refresh();
}

// FOptions starts from the last options with media, tray and duplex cleared, because those name a
// previous printer's values. FReady is set only once both columns and the tiles exist, so the
// single Refresh at the end reads a complete set of controls.
TPrintForm::TPrintForm(QWidget *owner, const TPageList &pages, int current)
    : QDialog(owner), FOptions(WithoutProperties(LastPrintOptions())), FPages(pages), FCurrent(current),
      FPrinter(QPrinter::HighResolution) {
  const TDialogFrame frame = BuildDialogFrame(this, 820, 560, MsgText(msg::kPrintPrint));
  BuildLeftColumn(frame.Body);
  BuildRightColumn(frame.Body);
  TTile *print = AddFrameTile(FTiles, frame.Footer, QRect(540, 11, 140, 38), MsgText(msg::kPrint), true, [this] { TryPrint(); });
  print->SetIconName(QStringLiteral("PRINT_W"));
  print->SetIconSize(20);
  print->SetIconLeft(true);
  AddFrameTile(FTiles, frame.Footer, QRect(690, 11, 100, 38), MsgText(msg::kCancelAbout), false, [this] { reject(); });
  AddEscCloser(this);
  for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto *enter = new QShortcut(QKeySequence(key), this);
    connect(enter, &QShortcut::activated, this, [this] {
      // While a push button has focus, Return and Enter do not print.
      if (!qobject_cast<QPushButton *>(focusWidget())) TryPrint();
    });
  }
  UseClearType(this);
  FReady = true;
  Refresh();
}

// Draws a separator and a caption at lineY and returns a 500 × 62 container 32 pixels below it.
// Radio positions inside each group are relative to this container.
QWidget *TPrintForm::AddGroup(QWidget *body, int lineY, int captionId) {
  AddLine(body, QRect(20, lineY, 500, 1));
  AddFrameLabel(body, QRect(24, lineY + 8, 400, 22), MsgText(captionId), 15, true);
  auto *group = new QWidget(body);
  group->setGeometry(20, lineY + 32, 500, 62);
  return group;
}

void TPrintForm::BuildLeftColumn(QWidget *body) {
  const auto refresh = [this] { Refresh(); };
  AddFrameLabel(body, QRect(24, 18, 70, 22), MsgText(msg::kPrinter));
  FCbPrinter = new QComboBox(body);
  FCbPrinter->setGeometry(96, 14, 310, 28);
  FCbPrinter->addItems(InstalledPrinters());
  // If the default printer is not listed, findText gives -1 and the first printer is chosen
  // instead.
  const int selected = FCbPrinter->findText(DefaultPrinter());
  FCbPrinter->setCurrentIndex(std::max(0, selected));
  FPrinter.setPrinterName(FCbPrinter->currentText());
  connect(FCbPrinter, &QComboBox::currentTextChanged, this, [this](const QString &name) {
    FPrinter.setPrinterName(name);
    // The assignment runs before the call: FOptions loses the old printer's media, tray and
    // duplex, then the preview paper takes the new printer's default media, and Refresh re-reads
    // the controls.
    ApplyPropertiesToPreview(FPrinter, FOptions = WithoutProperties(FOptions));  // another printer's names
    Refresh();
  });
  FBtnProperties = new QPushButton(MsgText(msg::kProperties), body);
  FBtnProperties->setGeometry(412, 14, 108, 28);
  connect(FBtnProperties, &QPushButton::clicked, this, [this] { ShowProperties(); });

  AddFrameLabel(body, QRect(24, 56, 64, 22), MsgText(msg::kCopies));
  FEdCopies = new QSpinBox(body);
  FEdCopies->setGeometry(90, 52, 60, 28);
  FEdCopies->setRange(1, 99);
  FEdCopies->setValue(std::clamp(FOptions.Copies, 1, 99));
  connect(FEdCopies, &QSpinBox::valueChanged, this, refresh);
  FCbGray = new QCheckBox(MsgText(msg::kPrintInGrayscaleBlack), body);
  FCbGray->setGeometry(180, 52, 320, 28);
  FCbGray->setChecked(FOptions.Grayscale);
  connect(FCbGray, &QCheckBox::clicked, this, refresh);

  QWidget *pagesGroup = AddGroup(body, 86, msg::kPagesToPrint);
  FRbAll = AddRadio(pagesGroup, QRect(4, 2, 150, 24), 126);
  FRbCurrent = AddRadio(pagesGroup, QRect(160, 2, 150, 24), 127);
  // Current page can only be chosen when current is a valid list index. With -1 it stays disabled.
  FRbCurrent->setEnabled(FCurrent >= 0 && FCurrent < FPages.Count());
  FRbRange = AddRadio(pagesGroup, QRect(4, 30, 92, 24), 128);
  FEdRange = new QLineEdit(pagesGroup);
  FEdRange->setGeometry(100, 30, 170, 26);
  QLabel *hint = AddFrameLabel(pagesGroup, QRect(280, 32, 210, 22), MsgText(msg::kForExample13));
  SetLabelColour(hint, Pal().HintText);
  // All pages is the starting choice every time, because TryPrint stores the last options without
  // their page list.
  FRbAll->setChecked(true);
  connect(FEdRange, &QLineEdit::textChanged, this, refresh);

  QWidget *scaleGroup = AddGroup(body, 184, msg::kPageSizingHandling);
  FRbFit = AddRadio(scaleGroup, QRect(4, 2, 170, 24), 132);
  FRbActual = AddRadio(scaleGroup, QRect(180, 2, 200, 24), 133);
  FRbCustom = AddRadio(scaleGroup, QRect(4, 30, 170, 24), 134);
  FEdPercent = new QSpinBox(scaleGroup);
  FEdPercent->setGeometry(180, 30, 76, 26);
  FEdPercent->setRange(10, 400);
  FEdPercent->setSuffix(QStringLiteral(" %"));
  FEdPercent->setValue(std::clamp(FOptions.Percent, 10, 400));
  (FOptions.Scale == psActual ? FRbActual : FOptions.Scale == psCustom ? FRbCustom : FRbFit)->setChecked(true);
  connect(FEdPercent, &QSpinBox::valueChanged, this, refresh);

  QWidget *orientGroup = AddGroup(body, 282, msg::kOrientation);
  FRbAuto = AddRadio(orientGroup, QRect(4, 2, 150, 24), 136);
  FRbPortrait = AddRadio(orientGroup, QRect(160, 2, 150, 24), 137);
  FRbLandscape = AddRadio(orientGroup, QRect(316, 2, 150, 24), 138);
  (FOptions.Orientation == prPortrait    ? FRbPortrait
   : FOptions.Orientation == prLandscape ? FRbLandscape
                                         : FRbAuto)
      ->setChecked(true);
  // Connected only after the initial setChecked calls. A toggle signals both the button turned off
  // and the one turned on, so Refresh runs twice for each change.
  for (QRadioButton *radio : {FRbAll, FRbCurrent, FRbRange, FRbFit, FRbActual, FRbCustom, FRbAuto, FRbPortrait,
                              FRbLandscape})
    connect(radio, &QRadioButton::toggled, this, refresh);
}

void TPrintForm::BuildRightColumn(QWidget *body) {
  auto *divider = new QFrame(body);
  divider->setGeometry(534, 14, 1, 386);
  divider->setFrameShape(QFrame::VLine);
  FLbDoc = AddFrameLabel(body, QRect(550, 14, 246, 18), QString(), 13);
  FLbPaper = AddFrameLabel(body, QRect(550, 34, 246, 18), QString(), 13);
  SetLabelColour(FLbDoc, Pal().HintText);
  SetLabelColour(FLbPaper, Pal().HintText);
  FPreview = new TPreviewBox(body, this);
  FPreview->setGeometry(550, 60, 246, 300);
  FBtnPrev = new QPushButton(QStringLiteral("<"), body);
  FBtnPrev->setGeometry(550, 372, 36, 28);
  FBtnNext = new QPushButton(QStringLiteral(">"), body);
  FBtnNext->setGeometry(760, 372, 36, 28);
  FLbPage = AddFrameLabel(body, QRect(594, 376, 158, 22), QString());
  FLbPage->setAlignment(Qt::AlignCenter);
  // FPos may go out of range here. Refresh clamps it and disables the button at either end.
  connect(FBtnPrev, &QPushButton::clicked, this, [this] {
    --FPos;
    Refresh();
  });
  connect(FBtnNext, &QPushButton::clicked, this, [this] {
    ++FPos;
    Refresh();
  });
}

// Vector is always switched on. The current page counts only while its radio is enabled. A range
// that ParsePageRanges rejects leaves Pages empty, which TryPrint then refuses.
void TPrintForm::ReadOptions() {
  FOptions.Copies = FEdCopies->value();
  FOptions.Grayscale = FCbGray->isChecked();
  FOptions.Vector = true;
  FOptions.Scale = FRbActual->isChecked() ? psActual : FRbCustom->isChecked() ? psCustom : psFit;
  FOptions.Percent = FEdPercent->value();
  FOptions.Orientation = FRbPortrait->isChecked() ? prPortrait : FRbLandscape->isChecked() ? prLandscape : prAuto;
  FOptions.Pages.clear();
  if (FRbCurrent->isChecked() && FRbCurrent->isEnabled()) {
    FOptions.Pages = {FCurrent};
  } else if (FRbRange->isChecked()) {
    if (!ParsePageRanges(FEdRange->text(), FPages.Count(), FOptions.Pages)) FOptions.Pages.clear();
  } else {
    FOptions.Pages = DefaultPrintOptions(FPages).Pages;
  }
}

void TPrintForm::Refresh() {
  if (!FReady) return;
  FEdRange->setEnabled(FRbRange->isChecked());
  FEdPercent->setEnabled(FRbCustom->isChecked());
  ReadOptions();
  try {
    // Orientation is recomputed from the pages and options on each refresh. If a page cannot be
    // read, the printer keeps its previous orientation.
    FPrinter.setPageOrientation(PrintsLandscape(FPages, FOptions) ? QPageLayout::Landscape : QPageLayout::Portrait);
  } catch (const EKorvaneError &) {
    // a page that cannot be read keeps the paper as it is
  }
  const int count = static_cast<int>(FOptions.Pages.size());
  // With 3 pages and FPos at 5, the position becomes 2. With no pages it is 0, and 0 < -1 disables
  // Next.
  FPos = count == 0 ? 0 : std::clamp(FPos, 0, count - 1);
  UpdateLabels();
  FBtnPrev->setEnabled(FPos > 0);
  FBtnNext->setEnabled(FPos < count - 1);
  FPreview->update();
}

void TPrintForm::UpdateLabels() {
  const int count = static_cast<int>(FOptions.Pages.size());
  const QString none = QStringLiteral("—");
  FLbPage->setText(count == 0 ? none : Format(MsgText(msg::kPageNN), {FPos + 1, count}));
  QString docSize = none;
  if (count > 0) {
    try {
      // The selected list index is resolved to its source file and source page. Point sizes are
      // turned into millimetres, so 595 pt becomes 209.9 mm. An odd number of quarter turns swaps
      // width and height.
      const TPageRef ref = FPages.Items(FOptions.Pages[FPos]);
      TPdfDocument doc(ref.SourceFile, QString());
      const TSizeF size = doc.PageSize(ref.SourceIndex);
      const double w = size.Width * 25.4 / 72, h = size.Height * 25.4 / 72;
      docSize = QuarterTurns(ref.Rotation) % 2 == 1 ? MillimetreSize(h, w) : MillimetreSize(w, h);
    } catch (const EKorvaneError &) {
      // the label stays without a size
    }
  }
  FLbDoc->setText(Format(MsgText(msg::kDocument), {docSize}));
  // Uses the full page rectangle of the current layout, so the label follows the orientation set
  // in Refresh.
  const QRectF paper = FPrinter.pageLayout().fullRect(QPageLayout::Millimeter);
  FLbPaper->setText(Format(MsgText(msg::kPaper), {MillimetreSize(paper.width(), paper.height())}));
}

const QImage &TPrintForm::PreviewBitmap(int index) {
  // Only one bitmap is cached. It is rendered again when the page index or the grayscale choice
  // changes, or when the last render left it null.
  if (index != FCacheIndex || FOptions.Grayscale != FCacheGray || FCache.isNull()) {
    FCache = QImage();
    FCacheIndex = index;
    FCacheGray = FOptions.Grayscale;
    RenderPageBitmap(FPages, index, kPreviewDpi, FCache, true);
    if (FCacheGray) ToGrayscale(FCache);
  }
  return FCache;
}

void TPrintForm::PaintPreview(QPainter &painter, const QSize &box) {
  painter.fillRect(QRect(QPoint(0, 0), box), Pal().ContentBack);
  const int dpi = FPrinter.resolution();
  const QRect printable = FPrinter.pageLayout().paintRectPixels(dpi);
  // With an empty printable area only the background is painted.
  if (printable.isEmpty()) return;
  // k fits the printable area into the box with an 8-pixel margin on each side. A 246 × 300 box
  // and a 4800 × 6800 pixel area give k = min(230/4800, 284/6800) ≈ 0.0418. The paper is then
  // centred.
  const double k = std::min((box.width() - 16.0) / printable.width(), (box.height() - 16.0) / printable.height());
  const QSizeF paperSize(printable.width() * k, printable.height() * k);
  const QRectF paper(QPointF((box.width() - paperSize.width()) / 2, (box.height() - paperSize.height()) / 2),
                     paperSize);
  painter.fillRect(paper, Qt::white);
  painter.setPen(Pal().HeaderBack.darker(130));
  painter.drawRect(paper);
  if (FOptions.Pages.isEmpty()) return;
  try {
    const QImage &page = PreviewBitmap(FOptions.Pages[FPos]);
    const QRect r =
        ComputePrintRect(page.width(), page.height(), printable.width(), printable.height(), kPreviewDpi, dpi, dpi,
                         FOptions);
    // ComputePrintRect works in printer pixels, and multiplying by k maps its rectangle into the
    // scaled paper.
    const QRectF target(paper.left() + r.left() * k, paper.top() + r.top() * k, r.width() * k, r.height() * k);
    // Clipping one pixel inside the border keeps a page larger than the paper from covering the
    // frame.
    painter.setClipRect(paper.adjusted(1, 1, -1, -1));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, page);
  } catch (const EKorvaneError &) {
    // the paper stays empty
  }
}

bool TPrintForm::TryPrint() {
  // Refreshing first makes FOptions match the controls even if no signal has fired since the last
  // edit.
  Refresh();
  if (FRbRange->isChecked() && FOptions.Pages.isEmpty()) {
    OrgShowMsg(Format(MsgText(msg::kTheSpecifiedPageRange), {FPages.Count()}), mtWarning);
    return false;
  }
  // Only the stored copy drops the page list. Options, which the caller reads, keeps the pages to
  // print.
  TPrintOptions last = FOptions;
  last.Pages.clear();
  LastPrintOptions() = last;
  SavePrintChoices(last, PrinterName());
  accept();
  return true;
}

bool ShowPrintDialog(QWidget *owner, const TPageList &pages, int current, TPrintOptions &options, QString &printer) {
  TPrintForm form(owner, pages, current);
  if (form.exec() != QDialog::Accepted) return false;
  options = form.Options();
  printer = form.PrinterName();
  return true;
}
