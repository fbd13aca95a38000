#pragma once

// Printing a page list. The vector route assembles the pages to print into
// one PDF with qpdf and hands it to the CUPS destination, which lays it out
// with the job's options (copies, grey, fit or actual size, orientation).
// The raster route, taken when the vector one is switched off or fails, and
// for a custom scale, draws each page as an image through QPrinter. The
// module also runs the silent print of the command line. The options, the
// printer's choices and the page images it prints need no window and come
// from the print options and the page images below it.

#include "uErrors.h"
#include "uExportImages.h"
#include "uPrintOptions.h"

#include <QString>
#include <QStringList>

#include <functional>

class TPageList;

KORVANE_DECLARE_ERROR(EPrintError, EKorvaneError)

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

// The silent print of the command line: every ".pdf" argument on the default
// printer, each as one job named after the file. False when there was no
// PDF argument. Failures of single files are reported together at the end.
// The print choices the user saved in the print dialog apply.
bool PrintFromCommandLine(const QStringList &args);
