#pragma once

// The print dialog: printer, copies, grey, pages, scaling and orientation,
// with a live preview of each page to print on the chosen paper.

#include "uExportImages.h"
#include "uMsgIds.h"
#include "uPrintOptions.h"
#include "uTiles.h"

#include <QDialog>
#include <QImage>
#include <QPrinter>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TPageList;

// Catalogue messages of the printer's properties: the three labels, the
// duplex choices (printer default, one-sided, long edge, short edge) and OK.
inline constexpr int kPropsFirstMsg = msg::kPaperSize;
inline constexpr int kPropsPaperMsg = kPropsFirstMsg;
inline constexpr int kPropsTrayMsg = kPropsFirstMsg + 1;
inline constexpr int kPropsDuplexMsg = kPropsFirstMsg + 2;
inline constexpr int kPropsPrinterDefaultMsg = kPropsFirstMsg + 3;
inline constexpr int kPropsOkMsg = kPropsFirstMsg + 7;

// The printer's properties: paper size, paper source and two-sided printing,
// offered as the printer lists them; "printer default" first in each list.
class TPrinterPropsForm : public QDialog {
public:
  TPrinterPropsForm(QWidget *owner, const QString &printer, const TPrintOptions &current);
  // The options with the chosen properties.
  void ApplyTo(TPrintOptions &options) const;

  QComboBox *FCbMedia = nullptr, *FCbTray = nullptr, *FCbDuplex = nullptr;
};

class TPrintForm : public QDialog {
public:
  // current: the viewer's current list index, or -1 when unknown.
  TPrintForm(QWidget *owner, const TPageList &pages, int current);
  // Reads the controls into the options and updates labels and preview.
  void Refresh();
  // "Tisk" and Enter: refuses an invalid range (message 130), otherwise
  // keeps the options as the last ones and accepts.
  bool TryPrint();
  const TPrintOptions &Options() const { return FOptions; }
  QString PrinterName() const { return FPrinter.printerName(); }
  int PreviewPos() const { return FPos; }
  // Paints the preview box (the paper and the previewed page).
  void PaintPreview(QPainter &painter, const QSize &box);

  QComboBox *FCbPrinter = nullptr;
  QSpinBox *FEdCopies = nullptr;
  QCheckBox *FCbGray = nullptr;
  QRadioButton *FRbAll = nullptr, *FRbCurrent = nullptr, *FRbRange = nullptr;
  QLineEdit *FEdRange = nullptr;
  QRadioButton *FRbFit = nullptr, *FRbActual = nullptr, *FRbCustom = nullptr;
  QSpinBox *FEdPercent = nullptr;
  QRadioButton *FRbAuto = nullptr, *FRbPortrait = nullptr, *FRbLandscape = nullptr;
  QLabel *FLbDoc = nullptr, *FLbPaper = nullptr, *FLbPage = nullptr;
  QWidget *FPreview = nullptr;
  QPushButton *FBtnPrev = nullptr, *FBtnNext = nullptr;
  QPushButton *FBtnProperties = nullptr;
  // Replaceable for tests: shows the properties and updates the options.
  std::function<bool(TPrinterPropsForm &form)> ExecProperties = [](TPrinterPropsForm &form) {
    return form.exec() == QDialog::Accepted;
  };
  void ShowProperties();

private:
  void BuildLeftColumn(QWidget *body);
  void BuildRightColumn(QWidget *body);
  QWidget *AddGroup(QWidget *body, int lineY, int captionId);
  void ReadOptions();
  void UpdateLabels();
  const QImage &PreviewBitmap(int index);

  TTileList FTiles;
  TPrintOptions FOptions;
  int FPos = 0;
  const TPageList &FPages;
  int FCurrent;
  QPrinter FPrinter;
  bool FReady = false;
  QImage FCache;
  int FCacheIndex = -1;
  bool FCacheGray = false;
};

// Shows the print dialog; on confirmation the options (with the pages to
// print) and the chosen printer.
bool ShowPrintDialog(QWidget *owner, const TPageList &pages, int current, TPrintOptions &options, QString &printer);
