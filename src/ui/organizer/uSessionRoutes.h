#pragma once

// The program's own dialogs as the document session's routes: file
// dialogs, the password prompt, the security, print and sign windows, the
// message box and the wait cursor, shown over an owner window.

#include "uDocumentSession.h"
#include "uPrintJob.h"

#include <functional>

class QWidget;

// The print dialog: the pages to print, the options and the printer.
using TAskPrint = std::function<bool(int currentPage, TPrintOptions &options, QString &printer)>;

// Gives session every route over owner (dialogs without an owner once it is
// gone).
void InstallSessionRoutes(TDocumentSession &session, QWidget *owner);
// Prints the session's list after askPrint chose the pages and the printer;
// says so when there is no printer, and reports a failed job.
TDocResult PrintSessionPages(TDocumentSession &session, int currentPage, const TAskPrint &askPrint);
