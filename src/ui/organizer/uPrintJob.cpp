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
#include <QPrinter>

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
  QMessageBox box(QMessageBox::Critical, MsgText(0), DialogText(text));
  box.setTextFormat(Qt::PlainText);
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  box.raise();
  box.activateWindow();
  box.exec();
}

// Destinations of the CUPS server in use, freed on every path.
struct TCupsDests {
  cups_dest_t *Dests = nullptr;
  int Count = 0;
  TCupsDests() { Count = cupsGetDests2(CUPS_HTTP_DEFAULT, &Dests); }
  ~TCupsDests() { cupsFreeDests(Count, Dests); }
  TCupsDests(const TCupsDests &) = delete;
  TCupsDests &operator=(const TCupsDests &) = delete;
};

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

// Size in points of a list page as it prints (rotation counted).
QSizeF PrintedPageSize(const TPageList &list, int index) {
  const TPageRef ref = list.Items(index);
  TPdfDocument doc(ref.SourceFile, QString());
  const TSizeF size = doc.PageSize(ref.SourceIndex);
  const bool turned = QuarterTurns(ref.Rotation) % 2 == 1;
  return turned ? QSizeF(size.Height, size.Width) : QSizeF(size.Width, size.Height);
}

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
  job.Add("copies", QByteArray::number(std::max(1, options.Copies)));
  if (options.Grayscale) {
    job.Add("print-color-mode", "monochrome");
    job.Add("ColorModel", "Gray");  // drivers that know only their own option
  }
  if (options.Scale == psFit) {
    job.Add("print-scaling", "fit");
    job.Add("fit-to-page", "true");
  } else {
    job.Add("print-scaling", "none");
  }
  // Automatic orientation is the filters' own: each page goes on paper
  // turned the way it fits.
  if (options.Orientation == prPortrait) job.Add("orientation-requested", "3");
  if (options.Orientation == prLandscape) job.Add("orientation-requested", "4");
}

// Hands the pages as one PDF to CUPS. False (logged) when that route
// cannot print them; the raster route then tries.
bool PrintVector(const TPageList &list, const QString &title, const TPrintOptions &options, const QString &printer) {
  if (options.Scale == psCustom) return false;  // the PDF filters have no percentage scaling
  const QString pdf = NewTempFileName(QStringLiteral("tisk-%d.pdf"));
  try {
    const TPageList selection = SelectionList(list, options.Pages);
    QpdfSaveList(&selection, pdf, false);
  } catch (const EKorvaneError &e) {
    LogFmt(QStringLiteral("TISK vektorove nelze: %s"), {e.Message()});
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

void PrintRaster(const TPageList &list, const QString &title, const TPrintOptions &options, const QString &printer) {
  QPrinter device(QPrinter::HighResolution);
  device.setPrinterName(printer);
  if (!device.isValid()) throw EPrintError(Format(QStringLiteral("Tiskárna %s není dostupná."), {printer}));
  device.setDocName(title);
  device.setCopyCount(std::max(1, options.Copies));
  device.setColorMode(options.Grayscale ? QPrinter::GrayScale : QPrinter::Color);
  device.setPageOrientation(PrintsLandscape(list, options) ? QPageLayout::Landscape : QPageLayout::Portrait);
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

TPrintOptions &LastPrintOptions() {
  static TPrintOptions last;
  return last;
}

TPrintOptions DefaultPrintOptions(const TPageList &list) {
  TPrintOptions options;
  for (int i = 0; i < list.Count(); ++i) options.Pages.append(i);
  return options;
}

QRect ComputePrintRect(int imageWidth, int imageHeight, int printableWidth, int printableHeight, int imageDpi,
                       int printerDpiX, int printerDpiY, const TPrintOptions &options) {
  if (imageWidth <= 0 || imageHeight <= 0 || imageDpi <= 0) return {};
  const double p = std::clamp(options.Percent, 1, 1000);
  double width = 0, height = 0;
  if (options.Scale == psFit) {
    const double k = std::min(static_cast<double>(printableHeight) / imageHeight,
                              static_cast<double>(printableWidth) / imageWidth);
    width = imageWidth * k;
    height = imageHeight * k;
  } else {
    const double factor = options.Scale == psCustom ? p / 100.0 : 1.0;
    width = static_cast<double>(imageWidth) * printerDpiX / imageDpi * factor;
    height = static_cast<double>(imageHeight) * printerDpiY / imageDpi * factor;
  }
  const int w = std::max(1, static_cast<int>(std::lround(width)));
  const int h = std::max(1, static_cast<int>(std::lround(height)));
  // div rounds towards zero, like the integer division of the layout rule
  return QRect((printableWidth - w) / 2, (printableHeight - h) / 2, w, h);
}

void ToGrayscale(QImage &bitmap) {
  if (bitmap.isNull()) return;
  if (bitmap.format() != QImage::Format_RGB32 && bitmap.format() != QImage::Format_ARGB32)
    bitmap = bitmap.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < bitmap.height(); ++y) {
    auto *line = reinterpret_cast<QRgb *>(bitmap.scanLine(y));
    for (int x = 0; x < bitmap.width(); ++x) {
      const QRgb c = line[x];
      const int grey = (77 * qRed(c) + 151 * qGreen(c) + 28 * qBlue(c)) >> 8;
      line[x] = qRgba(grey, grey, grey, qAlpha(c));
    }
  }
}

bool PrintsLandscape(const TPageList &list, const TPrintOptions &options) {
  if (options.Orientation != prAuto) return options.Orientation == prLandscape;
  if (options.Pages.isEmpty() || list.Count() == 0) return false;
  const QSizeF size = PrintedPageSize(list, std::clamp(options.Pages.first(), 0, list.Count() - 1));
  return size.width() > size.height();
}

QStringList InstalledPrinters() {
  const TCupsDests dests;
  QStringList names;
  for (int i = 0; i < dests.Count; ++i)
    if (!dests.Dests[i].instance) names << QString::fromUtf8(dests.Dests[i].name);
  return names;
}

QString DefaultPrinter() {
  const TCupsDests dests;
  for (int i = 0; i < dests.Count; ++i)
    if (dests.Dests[i].is_default && !dests.Dests[i].instance) return QString::fromUtf8(dests.Dests[i].name);
  // a server without a default still prints on its first destination
  return dests.Count > 0 ? QString::fromUtf8(dests.Dests[0].name) : QString();
}

void PrintList(const TPageList &list, const QString &title, const TPrintOptions &options, const QString &printer) {
  TPrintOptions job = options;
  job.Pages = PagesInList(list, options.Pages);
  if (job.Pages.isEmpty()) return;
  const QString target = printer.isEmpty() ? DefaultPrinter() : printer;
  if (target.isEmpty()) throw EPrintError(MsgText(118));
  if (job.Vector && PrintVector(list, title, job, target)) return;
  PrintRaster(list, title, job, target);
}

void SetPrintMessageHook(TPrintMessageHook hook) { MessageHook() = std::move(hook); }

bool PrintFromCommandLine(const QStringList &args) {
  const QStringList files = ParseCommandLine(args).PdfFiles;
  if (files.isEmpty()) return false;
  const QString printer = DefaultPrinter();
  if (printer.isEmpty()) {
    ShowPrintMessage(MsgText(118));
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
      TPrintOptions options = DefaultPrintOptions(list);
      options.Vector = settings.VectorPrint();
      PrintList(list, name, options, printer);
      LogFmt(QStringLiteral("TISK z prikazove radky: %s"), {name});
    } catch (const EKorvaneError &e) {
      errors += QStringLiteral("\r\n") + name + QStringLiteral(" — ") + e.Message();
    }
  }
  if (!errors.isEmpty()) ShowPrintMessage(Format(MsgText(119), {errors.mid(2)}));
  return true;
}
