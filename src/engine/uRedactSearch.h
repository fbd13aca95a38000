#pragma once

// Redaction by search term: every place a term occurs on the pages of a
// document becomes a redaction area, grown to the whole characters under
// it. The viewer's find-and-redact and the command line's redact share it.

#include "uPdfItems.h"

#include <QList>
#include <QString>

#include <functional>

class TPdfDocument;

// One page to search: the open document that holds it and its index there.
// A null document is a page that cannot be read; it is passed over.
struct TRedactSearchPage {
  TPdfDocument *Doc = nullptr;
  int SourcePage = 0;
};
using TRedactPageSource = std::function<TRedactSearchPage(int pageIndex)>;

// The redaction areas (black, or white) of every match of term on pages
// 0 ... pageCount - 1, in page order; each area's PageIndex is the page's
// index given to pageOf. An empty term (after trimming) matches nothing.
// Engine errors of a page other than snapping (which keeps the match's own
// rectangle) are raised.
QList<TPdfRedactItem> FindRedactions(int pageCount, const TRedactPageSource &pageOf, const QString &term, bool white);

// A redaction area of one page, grown to the characters under it; the
// rectangle as given when the engine cannot tell.
TRectF SnapRedaction(TPdfDocument &doc, int sourcePage, const TRectF &rect);
