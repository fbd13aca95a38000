#pragma once

// Printing a page list. The vector route assembles the pages to print into
// one PDF with qpdf and hands it to the CUPS destination, which lays it out
// with the job's options (copies, grey, fit or actual size, orientation).
// The raster route, taken when the vector one is switched off or fails, and
// for a custom scale, draws each page as an image through QPrinter. The
// module also renders single list pages into images for other windows, and
// runs the silent print of the command line.

#include "uErrors.h"

#include <QImage>
#include <QList>
#include <QPageSize>
#include <QPair>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>

class TPageList;

KORVANE_DECLARE_ERROR(EPrintError, EKorvaneError)

enum TPrintScale { psFit, psActual, psCustom };
enum TPrintOrient { prAuto, prPortrait, prLandscape };
// Two-sided printing as the printer's properties choose it.
enum TPrintDuplex { dxPrinter, dxOneSided, dxLongEdge, dxShortEdge };

struct TPrintOptions {
  int Copies = 1;          // values below 1 print 1
  bool Grayscale = false;
  QList<int> Pages;        // list indexes, in print order
  TPrintScale Scale = psFit;
  int Percent = 100;       // custom scale
  TPrintOrient Orientation = prAuto;
  bool Vector = true;      // try the vector route first
  // The printer's properties; empty or dxPrinter leave the printer's own
  // setting. Names as the printer lists them (media-supported,
  // media-source-supported).
  QString Media;           // paper size
  QString Tray;            // paper source
  TPrintDuplex Duplex = dxPrinter;
};

// The choices a printer offers for its properties.
struct TPrinterChoices {
  QStringList Media, Trays;
  QList<TPrintDuplex> Duplex;  // besides dxPrinter
  QString DefaultMedia;
};
TPrinterChoices PrinterChoices(const QString &printer);
// A choice's name as the printer shows it in the user's language (the value
// itself when the printer has no name for it).
QString LocalizedPrinterValue(const QString &printer, const char *attribute, const QString &value);
// The paper size of a CUPS media name, in the PPD form ("A5") or the PWG
// form ("iso_a5_148x210mm"); invalid when unknown.
QPageSize MediaPageSize(const QString &media);
// The CUPS job options for the options (copies, colour, scaling,
// orientation, paper size, paper source, sides), as name and value pairs.
QList<QPair<QByteArray, QByteArray>> CupsJobOptions(const TPrintOptions &options);

// The options of the last confirmed print dialog of the process (Pages
// always empty).
TPrintOptions &LastPrintOptions();

// The defaults with every page of the list in order.
TPrintOptions DefaultPrintOptions(const TPageList &list);

// Renders a list page with its rotation at dpi (width and height at least
// 1, exchanged for quarter turns), in print mode when asked. Opens the
// page's source for this call only.
void RenderPageBitmap(const TPageList &list, int index, int dpi, QImage &bitmap, bool printMode);

// Where an image of the given size and resolution goes on the printable
// area (printer pixels): fitted, at its physical size, or scaled by Percent
// (clamped to 1 ... 1000), centred. Empty for an empty image or dpi <= 0.
QRect ComputePrintRect(int imageWidth, int imageHeight, int printableWidth, int printableHeight, int imageDpi,
                       int printerDpiX, int printerDpiY, const TPrintOptions &options);

// Grey = (77 R + 151 G + 28 B) >> 8 in every colour channel; made 32-bit.
void ToGrayscale(QImage &bitmap);

// Whether the options print on landscape paper: fixed orientations as
// chosen; automatic by the first page to print (its rotation counted).
bool PrintsLandscape(const TPageList &list, const TPrintOptions &options);

// The CUPS destinations and the default one (empty when there is none).
QStringList InstalledPrinters();
QString DefaultPrinter();

// Prints the options' pages on printer (the default one when empty) under
// the job title. Nothing happens without pages. Raises EPrintError (or the
// engine's error) when neither route printed.
void PrintList(const TPageList &list, const QString &title, const TPrintOptions &options,
               const QString &printer = QString());

// The box of the silent print run (caption message 0, error icon); a hook,
// when set, gets the text instead.
using TPrintMessageHook = std::function<void(const QString &text)>;
void SetPrintMessageHook(TPrintMessageHook hook);

// The PDF the vector route hands to the printer: the list's pages to print,
// in order, with their form fields and printable annotations drawn into the
// page content. The sources are only read.
void PreparePrintCopy(const TPageList &list, const QList<int> &pages, const QString &target);

// The print dialog's choices (copies, grey, scale, orientation, and the
// printer's paper, tray and sides with the printer's name) as the settings
// keep them, and back over defaults. The printer's own choices apply only
// to the printer they were made for.
QString PrintChoicesText(const TPrintOptions &options, const QString &printer);
TPrintOptions PrintChoicesFrom(const QString &text, const TPrintOptions &defaults, const QString &printer);

// The silent print of the command line: every ".pdf" argument on the default
// printer, each as one job named after the file. False when there was no
// PDF argument. Failures of single files are reported together at the end.
// The print choices the user saved in the print dialog apply.
bool PrintFromCommandLine(const QStringList &args);
