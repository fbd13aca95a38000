#pragma once

// Internal to the page assembly (uDocLevel): what in a document points to
// its pages, and dropping what points to a page the document no longer
// holds. Works on a document opened with the qpdf library.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <set>
#include <vector>

using TObj = QPDFObjectHandle;
using TObjSet = std::set<QPDFObjGen>;

// How deep the outline and the structure tree are followed; a damaged or
// hostile file may nest them without end. Deeper items stay as they are.
inline constexpr int kMaxTreeDepth = 256;

// The pages of a document in page order and the position of each.
struct TDocPages {
  std::vector<TObj> Pages;
  std::map<QPDFObjGen, int> Index;
};
TDocPages PagesOf(QPDF &pdf);

// Where a destination, a link or an outline item leads.
enum class TTarget {
  None,       // nowhere (no destination, no action)
  Live,       // to a page of the document
  Dead,       // to a page the document does not hold, or to a name it lacks
  Elsewhere,  // another kind of action (a web address, another file, ...)
};

// The page a destination names: an array, a dictionary with /D, or a name
// or string looked up in the document's destinations. A null handle when it
// names no page.
TObj DestinationPage(QPDF &pdf, TObj dest);
// Where an outline item or a link annotation leads (/Dest or a GoTo action).
TTarget TargetOf(QPDF &pdf, const TDocPages &pages, TObj holder);
// The destination a link or an outline item holds: its /Dest, or the /D of
// its GoTo action; a null handle for any other.
TObj HeldDestination(TObj holder);
// Replaces the destination held as HeldDestination finds it.
void SetHeldDestination(TObj holder, TObj dest);

// Visits every page of the document once, even a page object that the page
// tree holds twice.
template <class F>
void ForEachDistinctPage(const TDocPages &pages, F visit) {
  TObjSet seen;
  for (const TObj &page : pages.Pages)
    if (seen.insert(page.getObjGen()).second) visit(page);
}

// What an assembly may have left behind, so that a save that left nothing
// behind does not walk the whole document.
struct TPruneScope {
  bool PagesLeftOut = true;   // a page of a source is not in the document
  bool PagesRepeated = true;  // a page is in the document more than once
};

// Drops from the document what points to a page it does not hold: outline
// items (an item whose own page is gone but which keeps items below it
// stays as a title without destination), named destinations, link
// annotations (also those in removedLinks already), the open action and the
// structure elements of missing pages; and the structure keys of repeated
// pages. Returns whether anything changed.
bool DropDeadTargets(QPDF &pdf, TObjSet removedLinks = {}, TPruneScope scope = {});

// Drops only the named destinations of pages the document does not hold.
bool DropDeadNames(QPDF &pdf);
