/*
 * Brings into the assembled document what pages copied from a secondary source leave behind: named
 * destinations, link goals and structure elements. SourceViewOf finds where the source's pages sit
 * in the document, and a TSourceFile built on that view pairs source pages and annotations with
 * their copies in FMap. Every later copy goes through CopyIn, which resolves references through
 * FMap, so a page or annotation becomes its counterpart and any other object is copied once.
 * BringNames must run before FixLinks, because FixLinks renames links through the name maps that
 * BringNames fills. BringStructure appends the source's structure elements with keys shifted past
 * the document's own.
 */
#include "uDocMerge.h"

#include <QFile>

#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFNumberTreeObjectHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <functional>
#include <string>

namespace {

using TNumberKey = QPDFNumberTreeObjectHelper::numtree_number;

// key itself when it is free, else key-2, key-3, ...
std::string FreeName(const std::string &key, const std::function<bool(const std::string &)> &taken) {
  // The loop has no upper bound and ends at the first free candidate. For example, with "ch1" and
  // "ch1-2" taken, the result is "ch1-3".
  if (!taken(key)) return key;
  for (int n = 2;; ++n) {
    const std::string name = key + '-' + std::to_string(n);
    if (!taken(name)) return name;
  }
}

// Any value under key that is not a dictionary, missing or otherwise, is replaced by the result of
// make; an existing dictionary is returned as it is.
TObj RootEntry(QPDF &pdf, const std::string &key, const std::function<TObj()> &make) {
  TObj root = pdf.getRoot();
  TObj value = root.getKey(key);
  if (!value.isDictionary()) {
    value = make();
    root.replaceKey(key, value);
  }
  return value;
}

TObj NewIndirectDictionary(QPDF &pdf) { return pdf.makeIndirectObject(TObj::newDictionary()); }

// The document's destination name tree, made when it has none.
TObj DestinationTree(QPDF &pdf) {
  // /Names is made as a direct dictionary inside the root; only the /Dests tree under it comes
  // from qpdf's empty name tree.
  TObj names = RootEntry(pdf, "/Names", [] { return TObj::newDictionary(); });
  TObj tree = names.getKey("/Dests");
  if (!tree.isDictionary()) {
    tree = QPDFNameTreeObjectHelper::newEmpty(pdf).getObjectHandle();
    names.replaceKey("/Dests", tree);
  }
  return tree;
}

// /K may hold one kid or an array of kids; both come back as a vector, and a missing /K gives an
// empty one.
std::vector<TObj> KidsOf(TObj holder) {
  TObj k = holder.getKey("/K");
  if (k.isNull()) return {};
  return k.isArray() ? k.getArrayAsVector() : std::vector<TObj>{k};
}

// The first structure key after those a structure tree root uses.
TNumberKey NextStructKey(QPDF &pdf, TObj root) {
  // Takes the larger of /ParentTreeNextKey and the parent tree's last key plus one, and never
  // returns a negative key. For example, a next key of 5 with a last key of 7 gives 8; with
  // neither present the result is 0.
  TNumberKey next = 0;
  TObj given = root.getKey("/ParentTreeNextKey");
  if (given.isInteger()) next = given.getIntValue();
  TObj tree = root.getKey("/ParentTree");
  if (tree.isDictionary()) {
    QPDFNumberTreeObjectHelper parents(tree, pdf);
    auto last = parents.last();
    if (last != parents.end()) next = std::max(next, last->first + 1);
  }
  return std::max<TNumberKey>(next, 0);
}

}  // namespace

std::unique_ptr<QPDF> OpenQuietPdf(const QString &file) {
  auto pdf = std::make_unique<QPDF>();
  // Warnings are suppressed, but errors that processFile raises still reach the caller. The name
  // is passed in the file system's encoding.
  pdf->setSuppressWarnings(true);
  pdf->processFile(QFile::encodeName(file).constData());
  return pdf;
}

TSourceView OpenSourceView(const QString &file, const QList<TPageRef> &assembled) {
  return SourceViewOf(OpenQuietPdf(file), file, assembled);
}

bool HasDocumentLevel(QPDF &pdf) {
  TObj root = pdf.getRoot();
  TObj dests = root.getKey("/Dests");
  // An outline counts only with a first item and a /Dests dictionary only with keys, but a /Dests
  // name tree or a structure tree counts as soon as it exists.
  return root.getKey("/Outlines").getKey("/First").isDictionary() || (dests.isDictionary() && !dests.getKeys().empty()) ||
         root.getKey("/Names").getKey("/Dests").isDictionary() || root.getKey("/StructTreeRoot").isDictionary();
}

TSourceView SourceViewOf(std::unique_ptr<QPDF> pdf, const QString &file, const QList<TPageRef> &assembled) {
  TSourceView view;
  view.File = file;
  view.Pdf = std::move(pdf);
  view.Pages = PagesOf(*view.Pdf);
  for (int i = 0; i < int(assembled.size()); ++i) {
    const int page = assembled[i].SourceIndex;
    // Entries of other files, and indexes outside this file's page count, are skipped. For
    // example, if assembled is [A:0, B:2, A:1, B:2], then for B Positions is (1,2),(3,2) and
    // FirstPosition is {2→1}, because emplace keeps the first position.
    if (!SameSourceFile(assembled[i].SourceFile, file) || page < 0 || page >= int(view.Pages.Pages.size())) continue;
    view.Positions.emplace_back(i, page);
    view.FirstPosition.emplace(page, i);
  }
  return view;
}

TSourceFile::TSourceFile(QPDF &out, const TDocPages &outPages, TSourceView source)
    : FOut(out), FOutPages(outPages), FSource(std::move(source)) {
  // Pairing has to happen here, before any copy, so that CopyReference finds pages and annotations
  // in FMap instead of copying them.
  MatchPages();
}

// Pages of the file map to the first page of the document that shows them;
// annotations are paired by their place on the page, as qpdf copies them.
void TSourceFile::MatchPages() {
  for (const auto &[position, page] : FSource.Positions) {
    // Positions past the document's page count have no copy to pair with.
    if (position >= int(FOutPages.Pages.size())) continue;
    TObj source = FSource.Pages.Pages[size_t(page)];
    TObj copy = FOutPages.Pages[size_t(position)];
    // Only the first copy of a page joins FMap, so references to that page lead there. Later
    // copies still pair their annotations, so their links get fixed too.
    const bool first = FSource.FirstPosition.at(page) == position;
    if (first) FMap.emplace(source.getObjGen(), copy);
    TObj sourceAnnots = source.getKey("/Annots");
    TObj copyAnnots = copy.getKey("/Annots");
    const std::vector<TObj> from = sourceAnnots.isArray() ? sourceAnnots.getArrayAsVector() : std::vector<TObj>{};
    const std::vector<TObj> to = copyAnnots.isArray() ? copyAnnots.getArrayAsVector() : std::vector<TObj>{};
    // Annotations are paired by index, so when the counts differ no pairing is trusted, and the
    // document's annotations on that page are set aside for FixLinks.
    if (from.size() != to.size()) {
      FUnmatchedAnnots.insert(FUnmatchedAnnots.end(), to.begin(), to.end());
      continue;
    }
    for (size_t j = 0; j < from.size(); ++j) {
      FAnnots.emplace_back(from[j], to[j]);
      // Only indirect source annotations can be keyed by object id in FMap.
      if (first && from[j].isIndirect()) FMap.emplace(from[j].getObjGen(), to[j]);
    }
  }
}

// ---- Copying objects of the file into the document ----------------------------------------

bool TSourceFile::IsSourceAnnotation(TObj foreign) const {
  // An annotation is recognised by /Type /Annot or, because that key may be absent, by having both
  // /Subtype and /Rect.
  return foreign.isDictionary() && (foreign.getKey("/Type").isNameAndEquals("/Annot") ||
                                    (foreign.hasKey("/Subtype") && foreign.hasKey("/Rect")));
}

// A copy of a value of the file in the document. Pages and annotations map
// to their counterparts (null when the document does not hold them); other
// objects are copied once each, whatever refers to them.
TObj TSourceFile::CopyIn(TObj foreign) {
  // CopyValue fills direct containers at once, but indirect arrays and dictionaries only get an
  // empty shell and are queued. Filling a queued shell can queue more, so the loop runs until the
  // queue is empty. This keeps chains of references off the call stack.
  TObj copy = CopyValue(foreign);
  while (!FPendingCopies.empty()) {
    const auto [from, to] = FPendingCopies.back();
    FPendingCopies.pop_back();
    FillCopy(from, to);
  }
  return copy;
}

TObj TSourceFile::CopyValue(TObj foreign) {
  if (foreign.isIndirect()) return CopyReference(foreign);
  if (foreign.isArray() || foreign.isDictionary()) {
    TObj copy = foreign.isArray() ? TObj::newArray() : TObj::newDictionary();
    FillCopy(foreign, copy);
    return copy;
  }
  // Scalars are copied; any other kind of value becomes null.
  return foreign.isScalar() ? foreign.shallowCopy() : TObj::newNull();
}

TObj TSourceFile::CopyReference(TObj foreign) {
  const QPDFObjGen id = foreign.getObjGen();
  const auto known = FMap.find(id);
  if (known != FMap.end()) return known->second;
  // A source page or annotation that FMap does not map is one the document does not hold here, so
  // the reference becomes null instead of pulling the page across.
  if (foreign.isNull() || FSource.Pages.Index.count(id) || IsSourceAnnotation(foreign)) return TObj::newNull();
  TObj copy;
  if (foreign.isStream()) {
    // Streams are left to qpdf's foreign-object copy.
    copy = FOut.copyForeignObject(foreign);
  } else if (foreign.isArray() || foreign.isDictionary()) {
    // The shell enters FMap below before it is filled, so a reference back to it during filling
    // reuses the shell; cycles end there.
    copy = FOut.makeIndirectObject(foreign.isArray() ? TObj::newArray() : TObj::newDictionary());
    FPendingCopies.emplace_back(foreign, copy);
  } else {
    // An indirect scalar becomes a new indirect object holding a copy of its value.
    copy = FOut.makeIndirectObject(CopyValue(foreign.shallowCopy()));
  }
  FMap.emplace(id, copy);
  return copy;
}

void TSourceFile::FillCopy(TObj foreign, TObj copy) {
  if (foreign.isArray()) {
    std::vector<TObj> items;
    for (TObj item : foreign.getArrayAsVector()) items.push_back(CopyValue(item));
    copy.setArrayFromVector(items);
    return;
  }
  // Each value goes through CopyValue, so indirect ones resolve through FMap or are queued as
  // shells.
  for (const std::string &key : foreign.getKeys()) copy.replaceKey(key, CopyValue(foreign.getKey(key)));
}

// ---- Names and links ----------------------------------------------------------------------

bool TSourceFile::BringNames() {
  QPDF &source = *FSource.Pdf;
  // A destination is kept only when its page, looked up in the source, is one FMap maps, that is,
  // a page the document shows.
  const auto pageKept = [&](TObj dest) {
    TObj page = DestinationPage(source, dest);
    return page.isIndirect() && FMap.count(page.getObjGen()) > 0;
  };
  bool changed = false;
  TObj dests = source.getRoot().getKey("/Dests");
  if (dests.isDictionary())
    for (const std::string &key : dests.getKeys()) {
      TObj value = dests.getKey(key);
      if (!pageKept(value)) continue;
      // The document's /Dests dictionary is made, as an indirect object, only when the first kept
      // entry needs it.
      TObj outDests = RootEntry(FOut, "/Dests", [this] { return NewIndirectDictionary(FOut); });
      const std::string name = FreeName(key, [&](const std::string &k) { return outDests.hasKey(k); });
      outDests.replaceKey(name, CopyIn(value));
      // The old key to the new key mapping is what FixLinks uses to rename links that name this
      // destination.
      FDictNames.emplace(key, name);
      changed = true;
    }
  TObj tree = source.getRoot().getKey("/Names").getKey("/Dests");
  if (!tree.isDictionary()) return changed;
  std::unique_ptr<QPDFNameTreeObjectHelper> outNames;
  for (const auto &[key, value] : QPDFNameTreeObjectHelper(tree, source)) {
    if (!pageKept(value)) continue;
    // The document's name tree is opened, or made, only for the first kept name.
    if (!outNames) outNames = std::make_unique<QPDFNameTreeObjectHelper>(DestinationTree(FOut), FOut);
    const std::string name = FreeName(key, [&](const std::string &k) { return outNames->hasName(k); });
    outNames->insert(name, CopyIn(value));
    FTreeNames.emplace(key, name);
    changed = true;
  }
  return changed;
}

bool TSourceFile::FixLinks(TObjSet &removed) {
  const auto isLink = [](TObj annot) { return annot.getKey("/Subtype").isNameAndEquals("/Link"); };
  bool changed = false;
  // Only annotations paired by MatchPages take part here; unpaired ones are handled after the
  // loop.
  for (auto &[source, copy] : FAnnots) {
    if (!source.isDictionary() || !isLink(source)) continue;
    TObj dest = HeldDestination(source);
    if (dest.isNull()) continue;  // a web address or another action: it leads where it led
    TObj mapped = TObj::newNull();
    // A name is looked up among the /Dests dictionary keys and a string among the name tree keys.
    // A name that was not copied maps to null.
    if (dest.isName()) {
      const auto found = FDictNames.find(dest.getName());
      if (found != FDictNames.end()) mapped = TObj::newName(found->second);
    } else if (dest.isString()) {
      const auto found = FTreeNames.find(dest.getUTF8Value());
      if (found != FTreeNames.end()) mapped = TObj::newUnicodeString(found->second);
    } else {
      // CopyIn turns the source page into its counterpart, or into null when the document lacks
      // it, and DestinationPage then tells which case applies.
      mapped = CopyIn(dest);
      if (DestinationPage(FOut, mapped).isNull()) mapped = TObj::newNull();
    }
    if (mapped.isNull()) {
      // A link without a goal stays on the page for now; recording it in removed lets the caller
      // drop it. Direct annotations have no id to record.
      if (copy.isIndirect()) removed.insert(copy.getObjGen());
    } else {
      SetHeldDestination(copy, mapped);
    }
    // Every link holding a destination counts as a change, even one whose mapped name is
    // unchanged.
    changed = true;
  }
  // Where the annotations could not be paired, a link's name might find a
  // destination of another file: such links go.
  for (TObj copy : FUnmatchedAnnots)
    if (copy.isDictionary() && isLink(copy) && !HeldDestination(copy).isNull() && copy.isIndirect()) {
      removed.insert(copy.getObjGen());
      changed = true;
    }
  return changed;
}

// ---- Structure tree -----------------------------------------------------------------------

// Moves the structure keys of this file's pages, their annotations and
// form XObjects by offset, or removes them, so that they do not select the
// document's own structure elements.
bool TSourceFile::AdjustStructKeys(long long offset, bool remove) {
  TObjSet seen;
  bool changed = false;
  const auto adjust = [&](TObj holder, const char *key) {
    // seen keeps a dictionary shared by several holders from being shifted more than once.
    if (!holder.isDictionary() || (holder.isIndirect() && !seen.insert(holder.getObjGen()).second)) return;
    TObj value = holder.getKey(key);
    if (!value.isInteger()) return;
    changed = true;
    if (remove)
      holder.removeKey(key);
    else
      holder.replaceKey(key, TObj::newInteger(value.getIntValue() + offset));
  };
  for (const auto &[position, page] : FSource.Positions) {
    (void)page;
    if (position >= int(FOutPages.Pages.size())) continue;
    TObj copy = FOutPages.Pages[size_t(position)];
    adjust(copy, "/StructParents");
    TObj annots = copy.getKey("/Annots");
    if (annots.isArray())
      for (TObj annot : annots.getArrayAsVector()) adjust(annot, "/StructParent");
    // Passing true also visits form XObjects nested inside other form XObjects.
    QPDFPageObjectHelper(copy).forEachFormXObject(
        true, [&](TObj &xobject, TObj &, const std::string &) { adjust(xobject.getDict(), "/StructParents"); });
  }
  return changed;
}

bool TSourceFile::BringStructure() {
  // A source none of whose pages are shown contributes nothing.
  if (FSource.Positions.empty()) return false;
  QPDF &source = *FSource.Pdf;
  TObj sourceRoot = source.getRoot().getKey("/StructTreeRoot");
  // Without a source tree, the keys of its pages would select the document's own elements, so they
  // are removed.
  if (!sourceRoot.isDictionary()) return AdjustStructKeys(0, true);
  TObj root = RootEntry(FOut, "/StructTreeRoot", [this] {
    return FOut.makeIndirectObject(TObj::parse("<< /Type /StructTreeRoot >>"));
  });
  // The offset is taken before anything is inserted, so the source's keys land after every key the
  // document already uses.
  const TNumberKey offset = NextStructKey(FOut, root);
  // Mapping the source root to the document root makes the copied top-level elements' /P point at
  // the document's root.
  if (sourceRoot.isIndirect()) FMap.emplace(sourceRoot.getObjGen(), root);

  std::vector<TObj> kids = KidsOf(root);
  // Copied elements are appended after the document's own kids.
  for (TObj kid : KidsOf(sourceRoot)) kids.push_back(CopyIn(kid));
  root.replaceKey("/K", TObj::newArray(kids));

  TObj sourceParents = sourceRoot.getKey("/ParentTree");
  if (sourceParents.isDictionary()) {
    TObj parents = root.getKey("/ParentTree");
    if (!parents.isDictionary()) {
      parents = QPDFNumberTreeObjectHelper::newEmpty(FOut).getObjectHandle();
      root.replaceKey("/ParentTree", parents);
    }
    QPDFNumberTreeObjectHelper into(parents, FOut);
    // For example, with an offset of 8, source key 0 becomes 8 and source key 3 becomes 11.
    for (const auto &[key, value] : QPDFNumberTreeObjectHelper(sourceParents, source))
      into.insert(key + offset, CopyIn(value));
  }
  // The next key is the offset plus the source's own next key, so it stays past every shifted key.
  root.replaceKey("/ParentTreeNextKey", TObj::newInteger(offset + NextStructKey(source, sourceRoot)));
  for (const char *mapKey : {"/RoleMap", "/ClassMap"}) {
    TObj from = sourceRoot.getKey(mapKey);
    if (!from.isDictionary()) continue;
    TObj to = root.getKey(mapKey);
    if (!to.isDictionary()) {
      to = TObj::newDictionary();
      root.replaceKey(mapKey, to);
    }
    for (const std::string &key : from.getKeys())
      if (!to.hasKey(key)) to.replaceKey(key, CopyIn(from.getKey(key)));
  }
  // The keys are shifted after the parent tree entries go in, by the same offset, so pages and
  // entries still agree.
  AdjustStructKeys(offset, false);
  return true;
}
