#pragma once

// Checks of a written PDF by the readers people use: whether every page
// finds the resources its content names (qpdf --json), what pdftoppm and
// mutool draw complain about, and a page as poppler draws it.

#include <QImage>
#include <QString>
#include <QStringList>

namespace korvane::test {

// Every resource a page's content names (graphics states, fonts, XObjects,
// shadings, colour spaces, also inside the form XObjects it draws) that the
// resources in force there lack, as "page 2: /ExtGState /GS2"; read from
// qpdf --json. Empty when every page finds everything it names.
QStringList MissingResources(const QString &pdf);
// What the shared judge (qpdf, pdftoppm and mutool draw) complains about:
// resource errors, repairs of the cross-reference table, ... (JudgePdf).
QStringList ReaderComplaints(const QString &pdf);
// The page (1-based) as poppler renders it at 36 dpi.
QImage PopplerPage(const QString &pdf, int page);

}  // namespace korvane::test
