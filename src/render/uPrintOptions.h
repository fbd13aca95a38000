#pragma once

// Print options and the printer's side of them, without a window: the
// options of a print run, the printer's choices and the CUPS job options
// they become, where a page image goes on the paper, grey printing and the
// CUPS destinations. The print job and the print dialog build on these.

#include <QByteArray>
#include <QList>
#include <QPageSize>
#include <QPair>
#include <QRect>
#include <QString>
#include <QStringList>

class QImage;
class TPageList;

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

// The print dialog's choices (copies, grey, scale, orientation, and the
// printer's paper, tray and sides with the printer's name) as the settings
// keep them, and back over defaults. The printer's own choices apply only
// to the printer they were made for.
QString PrintChoicesText(const TPrintOptions &options, const QString &printer);
TPrintOptions PrintChoicesFrom(const QString &text, const TPrintOptions &defaults, const QString &printer);
