/*
 * Sorts everything in a document that points at a page into Live (the page is held), Dead (it is
 * not), Elsewhere (a page number or a non-GoTo action) or None (no goal), and removes what is
 * Dead. DropDeadTargets is the entry point: it takes the page list once, prunes links first so
 * that their ids fill removed, then the outline, the open action and the structure tree, which
 * also drops references to removed links, and the names last. When pages repeat, the repeated
 * structure keys are dropped as well. The exported helpers read and write a holder's destination
 * the same way for every caller.
 */
#include "uDocTargets.h"

#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFNumberTreeObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <string>
#include <utility>

namespace {

bool IsGoTo(TObj action) { return action.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo"); }

bool IsLink(TObj annot) { return annot.isDictionary() && annot.getKey("/Subtype").isNameAndEquals("/Link"); }

bool IsLivePage(const TDocPages &pages, TObj page) {
  // A direct dictionary can never be in Index, so it never counts as a held page.
  return page.isIndirect() && pages.Index.count(page.getObjGen()) > 0;
}

// A destination value from a name tree or a /Dests dictionary.
TObj PageOfExplicit(TObj dest) {
  // Accepts both the bare array form and the dictionary form that wraps the array in /D. The page
  // is the array's first item; an empty array, or a value that is neither, gives null.
  if (dest.isDictionary()) dest = dest.getKey("/D");
  if (!dest.isArray() || dest.getArrayNItems() == 0) return TObj::newNull();
  return dest.getArrayItem(0);
}

TTarget TargetOfPage(const TDocPages &pages, TObj page) {
  // A null or direct page is not indirect, so it counts as Dead.
  if (page.isInteger()) return TTarget::Elsewhere;  // a page number: another file's page
  return IsLivePage(pages, page) ? TTarget::Live : TTarget::Dead;
}

TTarget TargetOfDestination(QPDF &pdf, const TDocPages &pages, TObj dest) {
  if (dest.isNull()) return TTarget::Dead;
  return TargetOfPage(pages, DestinationPage(pdf, dest));
}

// ---- Named destinations --------------------------------------------------------------

bool DropDeadNamesOf(QPDF &pdf, const TDocPages &pages) {
  bool changed = false;
  TObj root = pdf.getRoot();
  TObj dests = root.getKey("/Dests");
  if (dests.isDictionary())
    for (const std::string &key : dests.getKeys())
      if (TargetOfPage(pages, PageOfExplicit(dests.getKey(key))) == TTarget::Dead) {
        dests.removeKey(key);
        changed = true;
      }
  TObj tree = root.getKey("/Names").getKey("/Dests");
  if (!tree.isDictionary()) return changed;
  QPDFNameTreeObjectHelper names(tree, pdf);
  // Keys are collected during the walk and removed after it, so the tree is not changed while it
  // is being iterated.
  std::vector<std::string> dead;
  for (const auto &entry : names)
    if (TargetOfPage(pages, PageOfExplicit(entry.second)) == TTarget::Dead) dead.push_back(entry.first);
  for (const std::string &key : dead) names.remove(key);
  return changed || !dead.empty();
}

// ---- Outline ---------------------------------------------------------------------------

struct TOutlinePruner {
  TOutlinePruner(QPDF &pdf, const TDocPages &pages) : Pdf(pdf), Pages(pages) {}

  QPDF &Pdf;
  const TDocPages &Pages;
  bool Changed = false;
  // Seen spans the whole outline, so an item reached twice stops the walk at whichever level meets
  // it again.
  TObjSet Seen;

  // Visible descendants of an item: its positive /Count, 0 when closed.
  static long long Visible(TObj item) {
    TObj count = item.getKey("/Count");
    // A closed item's negative /Count gives 0. For example, -3 gives 0 and 4 gives 4.
    return count.isInteger() ? std::max<long long>(0, count.getIntValue()) : 0;
  }

  void Relink(TObj parent, const std::vector<TObj> &kids, bool isRoot) {
    if (kids.empty()) {
      parent.removeKey("/First");
      parent.removeKey("/Last");
      // The outline root keeps a /Count of 0, while an item left with no kids loses /Count
      // altogether.
      if (isRoot)
        parent.replaceKey("/Count", TObj::newInteger(0));
      else
        parent.removeKey("/Count");
      return;
    }
    long long visible = 0;
    for (size_t i = 0; i < kids.size(); ++i) {
      TObj kid = kids[i];
      kid.replaceKey("/Parent", parent);
      if (i > 0) kid.replaceKey("/Prev", kids[i - 1]); else kid.removeKey("/Prev");
      if (i + 1 < kids.size()) kid.replaceKey("/Next", kids[i + 1]); else kid.removeKey("/Next");
      // Each kid counts itself plus its own visible descendants. For example, kids with /Count 2,
      // -4 and none give 3+1+1, that is 5.
      visible += 1 + Visible(kid);
    }
    parent.replaceKey("/First", kids.front());
    parent.replaceKey("/Last", kids.back());
    TObj count = parent.getKey("/Count");
    // The root always counts as open. An item stays open only if its old /Count was positive; a
    // closed item stores the negative sum.
    const bool open = isRoot || (count.isInteger() && count.getIntValue() > 0);
    parent.replaceKey("/Count", TObj::newInteger(open ? visible : -visible));
  }

  // Keeps the items of one level below parent that still lead somewhere or
  // hold kept items; relinks the level when it lost any.
  std::vector<TObj> PruneLevel(TObj parent, bool isRoot, int depth = 0) {
    std::vector<TObj> kept;
    size_t total = 0;
    // A level is walked from /First along /Next.
    for (TObj item = parent.getKey("/First"); item.isDictionary(); item = item.getKey("/Next")) {
      if (item.isIndirect() && !Seen.insert(item.getObjGen()).second) break;  // a loop in a damaged file
      ++total;
      if (KeepItem(item, depth)) kept.push_back(item);
    }
    // KeepItem has already pruned each kid's own kids, so their /Count values are current when
    // Relink sums them.
    if (kept.size() != total) {
      Relink(parent, kept, isRoot);
      Changed = true;
    }
    return kept;
  }

  bool KeepItem(TObj item, int depth) {
    const bool hadKids = item.getKey("/First").isDictionary();
    // At the depth limit the kids are not walked, and the item counts as having kids if it had
    // any.
    const bool hasKids = depth >= kMaxTreeDepth ? hadKids : !PruneLevel(item, false, depth + 1).empty();
    switch (TargetOf(Pdf, Pages, item)) {
      case TTarget::Dead:
        if (!hasKids) return false;
        // Its section is still there: keep the title, without a way to a missing page.
        item.removeKey("/Dest");
        item.removeKey("/A");
        Changed = true;
        return true;
      // An item with no goal stays if it still has kids or never had any; one whose kids were all
      // dropped goes with them.
      case TTarget::None: return hasKids || !hadKids;
      default: return true;
    }
  }
};

bool DropDeadOutlineItems(QPDF &pdf, const TDocPages &pages) {
  TObj outlines = pdf.getRoot().getKey("/Outlines");
  if (!outlines.isDictionary()) return false;
  TOutlinePruner pruner(pdf, pages);
  pruner.PruneLevel(outlines, true);
  return pruner.Changed;
}

// ---- Links and the open action ------------------------------------------------------------

bool DropDeadLinks(QPDF &pdf, const TDocPages &pages, TObjSet &removed) {
  bool changed = false;
  ForEachDistinctPage(pages, [&](TObj page) {
    TObj annots = page.getKey("/Annots");
    if (!annots.isArray()) return;
    std::vector<TObj> kept;
    for (TObj annot : annots.getArrayAsVector()) {
      // A link is dead if FixLinks already recorded it or if its own destination is Dead.
      const bool dead = IsLink(annot) && ((annot.isIndirect() && removed.count(annot.getObjGen()) > 0) ||
                                          TargetOf(pdf, pages, annot) == TTarget::Dead);
      if (dead && annot.isIndirect())
        removed.insert(annot.getObjGen());
      if (!dead)
        kept.push_back(annot);
    }
    // A page with nothing dropped keeps its /Annots array untouched.
    if (kept.size() == size_t(annots.getArrayNItems())) return;
    page.replaceKey("/Annots", TObj::newArray(kept));
    changed = true;
  });
  return changed;
}

bool DropDeadOpenAction(QPDF &pdf, const TDocPages &pages) {
  TObj root = pdf.getRoot();
  TObj action = root.getKey("/OpenAction");
  // The open action may be a bare destination array or a GoTo action; any other action is left
  // alone.
  const bool dead = action.isArray() ? TargetOfDestination(pdf, pages, action) == TTarget::Dead
                                     : IsGoTo(action) && TargetOfDestination(pdf, pages, action.getKey("/D")) ==
                                                             TTarget::Dead;
  if (dead) root.removeKey("/OpenAction");
  return dead;
}

// ---- Structure tree ----------------------------------------------------------------------

// Drops the structure content of missing pages: marked-content references,
// object references to missing pages or removed links, and the elements left
// without content.
class TStructPruner {
public:
  TStructPruner(QPDF &pdf, const TDocPages &pages, const TObjSet &removedLinks)
      : FPdf(pdf), FPages(pages), FRemovedLinks(removedLinks) {}

  bool Run() {
    TObj root = FPdf.getRoot().getKey("/StructTreeRoot");
    if (!root.isDictionary()) return false;
    // The root is passed with no page, and PageLive treats a missing page as live.
    PruneKids(root, TObj(), 0);
    // The parent and ID trees are pruned only when some element lost content.
    if (!FChanged) return false;
    PruneParentTree(root);
    PruneIdTree(root);
    return true;
  }

private:
  bool PageLive(TObj page) const { return !page.isInitialized() || IsLivePage(FPages, page); }

  static TObj PageOf(TObj holder, TObj inherited) { return holder.hasKey("/Pg") ? holder.getKey("/Pg") : inherited; }

  bool KeepKid(TObj kid, TObj page, int depth) {
    // An integer kid is a marked-content id on the inherited page.
    if (kid.isInteger()) return PageLive(page);
    if (!kid.isDictionary()) return true;
    TObj type = kid.getKey("/Type");
    // A marked-content reference may name its own /Pg; otherwise it inherits the page.
    if (type.isNameAndEquals("/MCR")) return PageLive(PageOf(kid, page));
    if (type.isNameAndEquals("/OBJR")) {
      TObj obj = kid.getKey("/Obj");
      return PageLive(PageOf(kid, page)) && !obj.isNull() && !FRemovedLinks.count(obj.getObjGen());
    }
    // Any other dictionary is an element. Beyond the depth limit it is kept without being looked
    // into.
    return depth >= kMaxTreeDepth || KeepElement(kid, page, depth + 1);
  }

  // Whether the holder had content and whether any of it is left.
  std::pair<bool, bool> PruneKids(TObj holder, TObj page, int depth) {
    TObj k = holder.getKey("/K");
    if (k.isNull()) return {false, false};
    const std::vector<TObj> kids = k.isArray() ? k.getArrayAsVector() : std::vector<TObj>{k};
    std::vector<TObj> kept;
    for (TObj kid : kids)
      if (KeepKid(kid, page, depth)) kept.push_back(kid);
    if (kept.size() != kids.size()) {
      FChanged = true;
      if (kept.empty())
        holder.removeKey("/K");
      else
        holder.replaceKey("/K", kept.size() == 1 ? kept.front() : TObj::newArray(kept));
    }
    return {!kids.empty(), !kept.empty()};
  }

  bool KeepElement(TObj element, TObj inherited, int depth) {
    // An element reached again while it is still being decided, through a loop, is not yet in
    // FKept and so counts as dropped there.
    if (element.isIndirect() && !FVisited.insert(element.getObjGen()).second)
      return FKept.count(element.getObjGen()) > 0;  // shared or looping: decided once
    TObj page = PageOf(element, inherited);
    const auto [had, left] = PruneKids(element, page, depth);
    // An element that had no content is kept only when its page is live or it has none.
    const bool keep = had ? left : PageLive(page);
    if (keep && element.isIndirect()) FKept.insert(element.getObjGen());
    return keep;
  }

  // A direct element cannot be recorded in FKept, so it always counts as kept.
  bool ElementKept(TObj element) const { return !element.isIndirect() || FKept.count(element.getObjGen()) > 0; }

  // Array entries of dropped elements become null (the positions are
  // marked-content numbers); keys left without any element go.
  void PruneParentTree(TObj root) {
    TObj tree = root.getKey("/ParentTree");
    if (!tree.isDictionary()) return;
    QPDFNumberTreeObjectHelper parents(tree, FPdf);
    std::vector<QPDFNumberTreeObjectHelper::numtree_number> dead;
    for (const auto &entry : parents) {
      TObj value = entry.second;
      // A dictionary value is the element of a single annotation or XObject key.
      if (value.isDictionary() && !ElementKept(value)) dead.push_back(entry.first);
      if (!value.isArray()) continue;
      std::vector<TObj> items = value.getArrayAsVector();
      bool any = false, dropped = false;
      for (TObj &item : items) {
        if (item.isDictionary() && !ElementKept(item)) {
          // For example, [e1 e2 e3] with e2 dropped becomes [e1 null e3], so e3 keeps index 2.
          item = TObj::newNull();
          dropped = true;
        }
        any = any || !item.isNull();
      }
      // A key whose array holds only nulls goes.
      if (!any) dead.push_back(entry.first);
      else if (dropped) value.setArrayFromVector(items);
    }
    for (auto key : dead) parents.remove(key);
  }

  void PruneIdTree(TObj root) {
    TObj tree = root.getKey("/IDTree");
    if (!tree.isDictionary()) return;
    QPDFNameTreeObjectHelper ids(tree, FPdf);
    std::vector<std::string> dead;
    for (const auto &entry : ids)
      if (!ElementKept(entry.second)) dead.push_back(entry.first);
    for (const std::string &key : dead) ids.remove(key);
  }

  QPDF &FPdf;
  const TDocPages &FPages;
  const TObjSet &FRemovedLinks;
  TObjSet FVisited;
  TObjSet FKept;
  bool FChanged = false;
};

// A page shown twice is a copy carrying the original's structure keys, which
// select the elements of the original. The copy's content stays untagged
// instead of being read out as the original's.
bool DropRepeatedStructKeys(QPDF &pdf, const TDocPages &pages) {
  if (!pdf.getRoot().getKey("/StructTreeRoot").isDictionary()) return false;
  std::set<long long> pageKeys, annotKeys;
  TObjSet seenAnnots;
  bool changed = false;
  const auto dropRepeated = [&](TObj holder, const char *key, std::set<long long> &seen) {
    TObj value = holder.getKey(key);
    // The first holder of a value keeps it and later holders with the same value lose theirs. Page
    // and annotation keys are tracked in separate sets. For example, two pages with /StructParents
    // 4: the second loses the key.
    if (!value.isInteger() || seen.insert(value.getIntValue()).second) return;
    holder.removeKey(key);
    changed = true;
  };
  ForEachDistinctPage(pages, [&](TObj page) {
    dropRepeated(page, "/StructParents", pageKeys);
    TObj annots = page.getKey("/Annots");
    if (!annots.isArray()) return;
    for (TObj annot : annots.getArrayAsVector())
      if (annot.isDictionary() && (!annot.isIndirect() || seenAnnots.insert(annot.getObjGen()).second))
        dropRepeated(annot, "/StructParent", annotKeys);
  });
  return changed;
}

}  // namespace

TDocPages PagesOf(QPDF &pdf) {
  TDocPages result;
  for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(pdf).getAllPages()) {
    // Index maps each page's object id to its position in page order.
    result.Index.emplace(page.getObjectHandle().getObjGen(), int(result.Pages.size()));
    result.Pages.push_back(page.getObjectHandle());
  }
  return result;
}

TObj DestinationPage(QPDF &pdf, TObj dest) {
  // A name is looked up in the /Dests dictionary and a string in the /Dests name tree. An
  // unresolved name leaves found null, which PageOfExplicit turns into null.
  if (dest.isName() || dest.isString()) {
    TObj root = pdf.getRoot();
    TObj found = TObj::newNull();
    if (dest.isName()) {
      TObj dests = root.getKey("/Dests");
      if (dests.isDictionary()) found = dests.getKey(dest.getName());
    } else {
      TObj tree = root.getKey("/Names").getKey("/Dests");
      if (tree.isDictionary()) QPDFNameTreeObjectHelper(tree, pdf).findObject(dest.getUTF8Value(), found);
    }
    dest = found;
  }
  return PageOfExplicit(dest);
}

TObj HeldDestination(TObj holder) {
  // /Dest wins over /A when both are present.
  if (holder.hasKey("/Dest")) return holder.getKey("/Dest");
  TObj action = holder.getKey("/A");
  return IsGoTo(action) ? action.getKey("/D") : TObj::newNull();
}

void SetHeldDestination(TObj holder, TObj dest) {
  // Writes back to wherever HeldDestination read from. A holder with neither /Dest nor a GoTo
  // action is left unchanged.
  if (holder.hasKey("/Dest")) {
    holder.replaceKey("/Dest", dest);
    return;
  }
  TObj action = holder.getKey("/A");
  if (IsGoTo(action)) action.replaceKey("/D", dest);
}

TTarget TargetOf(QPDF &pdf, const TDocPages &pages, TObj holder) {
  if (holder.hasKey("/Dest")) return TargetOfDestination(pdf, pages, holder.getKey("/Dest"));
  TObj action = holder.getKey("/A");
  // No /Dest and no action dictionary means the holder has no goal.
  if (!action.isDictionary()) return TTarget::None;
  return IsGoTo(action) ? TargetOfDestination(pdf, pages, action.getKey("/D")) : TTarget::Elsewhere;
}

bool DropDeadTargets(QPDF &pdf, TObjSet removedLinks, TPruneScope scope) {
  // removedLinks is taken by value, so the links DropDeadLinks adds to it stay local.
  const bool dead = scope.PagesLeftOut || !removedLinks.empty();
  if (!dead && !scope.PagesRepeated) return false;
  const TDocPages pages = PagesOf(pdf);
  bool changed = false;
  if (dead) {
    // Links run first so that removed is complete before the structure pruner reads it.
    changed = DropDeadLinks(pdf, pages, removedLinks);
    changed = DropDeadOutlineItems(pdf, pages) || changed;
    changed = DropDeadOpenAction(pdf, pages) || changed;
    changed = TStructPruner(pdf, pages, removedLinks).Run() || changed;
    // Last: links and outline items that named a dropped name were judged above.
    changed = DropDeadNamesOf(pdf, pages) || changed;
  }
  // Repeated keys are dropped after pruning, so the structure tree they were checked against is
  // already final.
  if (scope.PagesRepeated) changed = DropRepeatedStructKeys(pdf, pages) || changed;
  return changed;
}

// Takes a fresh page list and only prunes names.
bool DropDeadNames(QPDF &pdf) { return DropDeadNamesOf(pdf, PagesOf(pdf)); }
