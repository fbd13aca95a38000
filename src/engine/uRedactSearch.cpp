/*
 * Asks each page's document for the term's hit rectangles and snaps every hit of positive width
 * and height to whole characters, keeping the raw hit when the engine fails there.
 */
#include "uRedactSearch.h"
#include "uPdfiumEngine.h"

#include "uPdfium.h"
#include "uWorkBudget.h"

TRectF SnapRedaction(TPdfDocument &doc, int sourcePage, const TRectF &rect) {
  try {
    return doc.SnapToChars(sourcePage, rect);
  } catch (const EPdfError &) {
    return rect;
  }
}

QList<TPdfRedactItem> FindRedactions(int pageCount, const TRedactPageSource &pageOf, const QString &term, bool white) {
  QList<TPdfRedactItem> areas;
  const QString wanted = term.trimmed();
  if (wanted.isEmpty()) return areas;
  for (int j = 0; j < pageCount; ++j) {
    CheckWorkTime();
    const TRedactSearchPage page = pageOf(j);
    if (!page.Doc) continue;
    for (const TRectF &hit : page.Doc->FindText(page.SourcePage, wanted)) {
      // Top is the lower y and Bottom the upper, so this drops hits of zero or negative width or
      // height.
      if (hit.Right <= hit.Left || hit.Bottom <= hit.Top) continue;
      areas.append(TPdfRedactItem{j, SnapRedaction(*page.Doc, page.SourcePage, hit), white});
    }
  }
  return areas;
}
