#pragma once

#include "uPageList.h"

#include <QList>
#include <QString>

// The document-level structure of files that qpdf assembles from pages. qpdf
// keeps its primary input's outline, named destinations, page labels,
// metadata, language and structure tree, but as they were: what pointed to
// a page that was left out now points at nothing. Pages taken from its other
// inputs arrive without the destinations their links use and with structure
// keys that mean something else in the primary input. These operations make
// the structure fit the pages the file holds. They work through the qpdf
// library and rewrite a file only when something changes (written beside
// it, then renamed over it). Should the library fail on a file, it stays as
// qpdf wrote it (the log tells); only a failed rename raises EQpdfError.

// Drops what points to a page file does not hold: outline items (an item
// whose page is gone but which still has items below it stays as a title),
// named destinations, links, the open action and the structure elements of
// those pages.
void KeepLivePageTargets(const QString &file);

// Finishes file, which qpdf assembled with the first file of pages as its
// primary input; pages lists the source page of each page of file, in
// order. The named destinations of every other source whose pages are in
// file are copied (a name the file already uses gets "-2", "-3", ...), the
// links of their pages lead where they led, their structure elements join
// the structure tree, and then KeepLivePageTargets applies. When the
// bookmarks of more than one source remain, the outline becomes one
// top-level bookmark per such source named after its file, with that
// file's bookmarks below it (written by the outline writer; should it fail,
// the primary input's outline stays). When only another source has
// bookmarks, its bookmarks become the outline as they are.
void FinishAssembly(const QString &file, const QList<TPageRef> &pages);
