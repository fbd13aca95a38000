#pragma once

// Structure edits the engine cannot make, done with the qpdf library on a
// document held in memory. The engine has no dictionary-level interface, so
// these run on the bytes before the engine opens them or after it saved them.

#include <QByteArray>
#include <QList>
#include <QString>

// What is wrong with the page tree of pdf, for the log: a loop, an entry
// that is no dictionary, a leaf that is not a page (a font, a number),
// nesting beyond reason, or a form XObject of a page that draws itself;
// empty when nothing is, or when qpdf cannot read the document at all (the
// engine judges it then). The engine would hand such a leaf to a writer as a
// page, a file written from it keeps the damage, and the engine reads a form
// that draws itself over and over.
QString PageTreeDamage(const QByteArray &pdf);
// Raises DamagedFileError for path when PageTreeDamage finds something.
void RefuseDamagedPageTree(const QString &path, const QByteArray &pdf);

// Charges the content streams of every page of pdf to the work budget of
// this thread (nothing without one): a page of more content than the budget
// allows fails the file before the engine reads it.
void ChargeContentOfPages(const QByteArray &pdf);

// A stream of pdf whose /Length qpdf had to correct, or what is wrong with
// its page tree; empty when nothing. Bytes appended to such a file (a
// signature) would be read as part of the damage: a stream that claims more
// bytes than it has swallows them.
QString RepairsNeeded(const QByteArray &pdf);
// Raises DamagedFileError for path when RepairsNeeded finds something.
void RefuseDamagedForAppending(const QString &path, const QByteArray &pdf);

// The document in which every listed page (0-based; an empty list means every
// page; indices outside the document are ignored) has its own /Resources
// dictionary and its own shallow copies of the resource sub-dictionaries
// (/ExtGState, /Font, /XObject, ...) that it shares with another page or with
// a form XObject drawn on a page. The engine rewrites those dictionaries when
// it regenerates a page's content, keeping only what that page uses and
// adding names of its own, so a shared dictionary would lose other pages'
// entries. The fonts, images and graphics states themselves stay shared: the
// file grows by a few small dictionaries per page.
//
// Returns pdf itself, untouched, when no listed page shares such a dictionary
// or when qpdf cannot read the document (the engine then works on it as it
// is). Cost: one walk over the page tree and, when something is shared, one
// rewrite of the document with its stream data copied as it is.
QByteArray WithOwnResources(const QByteArray &pdf, const QList<int> &pages);

// The document the engine wrote from before, with every resource entry the
// engine dropped from a page although that page's content still names it put
// back from before's page of the same index. The engine drops entries that no
// object of its own page model names, such as a graphics state set outside a
// nested "q" (as typesetting and drawing packages write them), so the page
// would lose its transparency. Entries it dropped because it removed what
// used them (a redacted image) stay dropped. Returns written itself when no
// entry is missing or either document cannot be read.
QByteArray WithResourcesRestored(const QByteArray &written, const QByteArray &before);

// Whether the last cross-reference section of pdf is a classic table that
// every reader takes without repairing it: "xref" exactly where startxref
// points, entry 0 free with generation 65535, every entry 20 bytes, every
// object in use starting at its offset with its own number, and a trailer
// dictionary with /Root and a /Size above every number in the table.
bool CrossReferenceSound(const QByteArray &pdf);

// pdf with a cross-reference table every reader takes: itself when
// CrossReferenceSound, else the document as qpdf rewrites it (pdf itself when
// even qpdf cannot read it).
QByteArray WithSoundCrossReference(const QByteArray &pdf);
