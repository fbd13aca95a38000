#include "uPrintJob.h"

#include "uFormat.h"
#include "uLang.h"
#include "uLog.h"
#include "uMsgBox.h"
#include "uPageList.h"
#include "uPdfium.h"
#include "uQpdf.h"
#include "uSettings.h"
#include "uStartup.h"
#include "uTempName.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPainter>
#include <QPageSize>
#include <QPrintEngine>
#include <QPrinter>
#include <QUrl>

#include <cups/cups.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

TPrintMessageHook &MessageHook() {
  static TPrintMessageHook hook;
  return hook;
}

void ShowPrintMessage(const QString &text) {
  if (MessageHook()) {
    MessageHook()(text);
    return;
  }
  // The plain box of a run without windows, logged like every message box.
  LogFmt(QStringLiteral("DIALOG mtError: %s"), {QString(text).replace(QStringLiteral("\r\n"), QStringLiteral(" | "))});
  // Without a screen nobody can read or close the box; the log has it.
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) return;
  QMessageBox box(QMessageBox::Critical, MsgText(msg::kKorvanePdfEditor), DialogText(text));
  box.setTextFormat(Qt::PlainText);
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  box.raise();
  box.activateWindow();
  box.exec();
}

// Job options, freed on every path.
struct TCupsOptions {
  cups_option_t *Options = nullptr;
  int Count = 0;
  void Add(const char *name, const QByteArray &value) {
    Count = cupsAddOption(name, value.constData(), Count, &Options);
  }
  ~TCupsOptions() { cupsFreeOptions(Count, Options); }
  TCupsOptions() = default;
  TCupsOptions(const TCupsOptions &) = delete;
  TCupsOptions &operator=(const TCupsOptions &) = delete;
};

QList<int> PagesInList(const TPageList &list, const QList<int> &pages) {
  QList<int> valid;
  for (const int index : pages)
    if (index >= 0 && index < list.Count()) valid.append(index);
  return valid;
}

// The pages to print as a list of their own, in print order.
TPageList SelectionList(const TPageList &list, const QList<int> &pages) {
  TPageSnapshot refs;
  for (const int index : pages) {
    TPageRef ref = list.Items(index);
    ref.Selected = false;
    refs.append(ref);
  }
  TPageList selection;
  selection.Restore(refs);
  return selection;
}

void AddJobOptions(TCupsOptions &job, const TPrintOptions &options) {
  for (const auto &[name, value] : CupsJobOptions(options)) job.Add(name.constData(), value);
}

// Hands the pages as one PDF to CUPS. False (logged) when that route
// cannot print them; the raster route then tries.
bool PrintVector(const TPageList &list, const QString &title, const TPrintOptions &options, const QString &printer) {
  if (options.Scale == psCustom) return false;  // the PDF filters have no percentage scaling
  const QString pdf = NewTempFileName(QStringLiteral("tisk-%d.pdf"));
  try {
    PreparePrintCopy(list, options.Pages, pdf);
  } catch (const EKorvaneError &e) {
    LogFmt(QStringLiteral("TISK vektorove nelze: %s"), {e.Message()});
    QFile::remove(pdf);
    return false;
  }
  TCupsOptions job;
  AddJobOptions(job, options);
  const int id = cupsPrintFile2(CUPS_HTTP_DEFAULT, printer.toUtf8().constData(), QFile::encodeName(pdf).constData(),
                                title.toUtf8().constData(), job.Count, job.Options);
  QFile::remove(pdf);
  if (id > 0) return true;
  LogFmt(QStringLiteral("TISK vektorove nelze: %s"), {QString::fromUtf8(cupsLastErrorString())});
  return false;
}

// Ends the print run on every path; an unfinished one is aborted.
class TPrintRun {
public:
  explicit TPrintRun(QPrinter &printer) : FPrinter(printer) {
    if (!FPainter.begin(&FPrinter))
      throw EPrintError(Format(QStringLiteral("Tiskárnu %s se nepodařilo otevřít."), {FPrinter.printerName()}));
  }
  ~TPrintRun() {
    if (!FDone) FPrinter.abort();
    FPainter.end();
  }
  TPrintRun(const TPrintRun &) = delete;
  TPrintRun &operator=(const TPrintRun &) = delete;
  QPainter &Painter() { return FPainter; }
  void Finish() {
    FDone = true;
    if (!FPainter.end()) throw EPrintError(QStringLiteral("Tiskovou úlohu se nepodařilo dokončit."));
  }

private:
  QPrinter &FPrinter;
  QPainter FPainter;
  bool FDone = false;
};

// The printer's properties on the raster route's device: the paper size for
// the layout, and all three as options of the job.
void ApplyProperties(QPrinter &device, const TPrintOptions &options) {
  const QPageSize size = MediaPageSize(options.Media);
  if (size.isValid()) device.setPageSize(size);
  // Qt's CUPS print engine hands these name and value pairs to the job; they
  // go in the printer's own names, as the vector route sends them.
  const auto cupsOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);
  QStringList pairs = device.printEngine()->property(cupsOptions).toStringList();
  for (const auto &[name, value] : CupsJobOptions(options))
    if (name == "media" || name == "media-source" || name == "sides")
      pairs << QString::fromUtf8(name) << QString::fromUtf8(value);
  device.printEngine()->setProperty(cupsOptions, pairs);
}

void PrintRaster(const TPageList &list, const QString &title, const TPrintOptions &options, const QString &printer) {
  QPrinter device(QPrinter::HighResolution);
  device.setPrinterName(printer);
  if (!device.isValid()) throw EPrintError(Format(QStringLiteral("Tiskárna %s není dostupná."), {printer}));
  device.setDocName(title);
  device.setCopyCount(std::max(1, options.Copies));
  device.setColorMode(options.Grayscale ? QPrinter::GrayScale : QPrinter::Color);
  device.setPageOrientation(PrintsLandscape(list, options) ? QPageLayout::Landscape : QPageLayout::Portrait);
  ApplyProperties(device, options);
  const int dpi = std::clamp(std::min(device.logicalDpiX(), device.logicalDpiY()), 200, 600);
  TPrintRun run(device);
  bool first = true;
  for (const int index : options.Pages) {
    if (!first && !device.newPage()) throw EPrintError(QStringLiteral("Novou stránku tisku se nepodařilo začít."));
    first = false;
    QImage page;
    RenderPageBitmap(list, index, dpi, page, true);
    if (options.Grayscale) ToGrayscale(page);
    const QRect target = ComputePrintRect(page.width(), page.height(), device.width(), device.height(), dpi,
                                          device.logicalDpiX(), device.logicalDpiY(), options);
    run.Painter().setRenderHint(QPainter::SmoothPixmapTransform);
    run.Painter().drawImage(target, page);
  }
  run.Finish();
}

}  // namespace

void PreparePrintCopy(const TPageList &list, const QList<int> &pages, const QString &target) {
  const QString assembled = NewTempFileName(QStringLiteral("tisk-sestava-%d.pdf"));
  try {
    const TPageList selection = SelectionList(list, PagesInList(list, pages));
    QpdfSaveList(&selection, assembled, false);
    // A printer's own renderer draws form fields its own way, or not at
    // all: the job carries them as page content, as the screen shows them.
    QpdfFlattenForPrint(assembled, target);
  } catch (...) {
    QFile::remove(assembled);
    throw;
  }
  QFile::remove(assembled);
}

void PrintList(const TPageList &list, const QString &title, const TPrintOptions &options, const QString &printer) {
  TPrintOptions job = options;
  job.Pages = PagesInList(list, options.Pages);
  if (job.Pages.isEmpty()) return;
  const QString target = printer.isEmpty() ? DefaultPrinter() : printer;
  if (target.isEmpty()) throw EPrintError(MsgText(msg::kNoPrinterWasFound));
  if (job.Vector && PrintVector(list, title, job, target)) return;
  PrintRaster(list, title, job, target);
}

void SetPrintMessageHook(TPrintMessageHook hook) { MessageHook() = std::move(hook); }

bool PrintFromCommandLine(const QStringList &args) {
  const QStringList files = ParseCommandLine(args).PdfFiles;
  if (files.isEmpty()) return false;
  const QString printer = DefaultPrinter();
  if (printer.isEmpty()) {
    ShowPrintMessage(MsgText(msg::kNoPrinterWasFound));
    return true;
  }
  TSettings settings;
  settings.Load();
  QString errors;
  for (const QString &file : files) {
    const QString name = QFileInfo(file).fileName();
    try {
      TPageList list;
      list.AddPages(file, TPdfDocument(file, QString()).PageCount());
      TPrintOptions options = PrintChoicesFrom(settings.PrintChoices(), DefaultPrintOptions(list), printer);
      options.Vector = settings.VectorPrint();
      PrintList(list, name, options, printer);
      LogFmt(QStringLiteral("TISK z prikazove radky: %s"), {name});
    } catch (const EKorvaneError &e) {
      errors += QStringLiteral("\r\n") + name + QStringLiteral(" — ") + e.Message();
    }
  }
  if (!errors.isEmpty()) ShowPrintMessage(Format(MsgText(msg::kPrintingFailed), {errors.mid(2)}));
  return true;
}
