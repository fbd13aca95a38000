/*
 * Turns a flat list of bookmarks into the PDF outline and appends it as one incremental update.
 * BuildOutlineTree links the entries into a tree of nodes by index. BuildOutlineUpdate then
 * numbers the nodes after the existing cross-reference table, so numbering must come before
 * NodeText, which turns those index links into object references. Page destinations come from a
 * walk of the page tree that stops at the highest page any entry names.
 */
#include "uPdfOutline.h"

#include <cmath>

#include <algorithm>

namespace {

[[noreturn]] void OutlineFail(const char *text) { throw EPdfOutlineError(QString::fromUtf8(text)); }

QByteArray Ref(int num) { return QByteArray::number(num) + " 0 R"; }

// The object number of each page an entry points to, up to the highest one
// asked for; shorter when the document has fewer pages.
std::vector<int> EntryPageObjects(const TPdfFile &file, const QByteArray &catalog, const std::vector<TNode> &nodes) {
  int highest = -1;
  for (const TNode &node : nodes) highest = std::max(highest, node.Page);
  if (highest < 0) return {};
  const int pagesRoot = RefNumber(DictValue(catalog, "/Pages"));
  if (pagesRoot < 0) OutlineFail("Soubor PDF je poškozený (strom stránek).");
  // A document has fewer pages than objects; the bound keeps highest + 1 in range.
  return CollectPageObjects(file, pagesRoot, std::min(highest, kMaxPdfObjectNumber) + 1);
}

QByteArray SpotNumber(const std::optional<float> &value) {
  // A missing or non-finite coordinate is written as null, which keeps the reader's current value;
  // 72.5 is written as "72.50".
  return value && std::isfinite(*value) ? QByteArray::number(double(*value), 'f', 2) : QByteArray("null");
}

// An entry with a place keeps it (/XYZ); the others show the whole page.
QByteArray DestinationView(const TOutlineSpot &spot) {
  if (!spot.Given()) return "/Fit";
  // A zoom of 0 or below is written as null, so the reader keeps its own zoom.
  const std::optional<float> zoom = spot.Zoom > 0 ? std::optional<float>(spot.Zoom) : std::nullopt;
  return "/XYZ " + SpotNumber(spot.Left) + ' ' + SpotNumber(spot.Top) + ' ' + SpotNumber(zoom);
}

QByteArray NodeText(const std::vector<TNode> &nodes, const TNode &node, int outlineNum,
                    const std::vector<int> &pageObjects) {
  QByteArray text = "<< /Title " + PdfTextString(node.Title) + ' ';
  // Top-level items name the outline dictionary as their parent.
  const int parentNum = node.Parent < 0 ? outlineNum : nodes[size_t(node.Parent)].ObjNum;
  text += "/Parent " + Ref(parentNum) + ' ';
  if (node.Prev >= 0) text += "/Prev " + Ref(nodes[size_t(node.Prev)].ObjNum) + ' ';
  if (node.Next >= 0) text += "/Next " + Ref(nodes[size_t(node.Next)].ObjNum) + ' ';
  if (node.First >= 0) {
    text += "/First " + Ref(nodes[size_t(node.First)].ObjNum) + ' ';
    text += "/Last " + Ref(nodes[size_t(node.Last)].ObjNum) + ' ';
    // A positive count shows the item open.
    text += "/Count " + QByteArray::number(node.Kids) + ' ';
  }
  // An entry with a page past the document's last page keeps its title but gets no destination.
  if (node.Page >= 0 && size_t(node.Page) < pageObjects.size())
    text += "/Dest [" + Ref(pageObjects[size_t(node.Page)]) + ' ' + DestinationView(node.Spot) + "] ";
  return text + ">>";
}

QByteArray OutlineDictText(const std::vector<TNode> &nodes) {
  int first = -1;
  int last = -1;
  for (const TNode &node : nodes) {
    if (node.Parent >= 0) continue;
    if (first < 0) first = node.ObjNum;
    last = node.ObjNum;
  }
  // Only an empty list gets here, because the first entry is always clamped to level 0.
  if (first < 0) return "<< /Type /Outlines /Count 0 >>";
  // The count is every item at every depth, so the whole outline shows open.
  return "<< /Type /Outlines /First " + Ref(first) + " /Last " + Ref(last) + " /Count " +
         QByteArray::number(qulonglong(nodes.size())) + " >>";
}

}  // namespace

std::vector<TNode> BuildOutlineTree(const QList<TOutlineEntry> &entries) {
  std::vector<TNode> nodes;
  nodes.reserve(size_t(entries.size()));
  // For each level, the index of the latest node at that level, or -1. A level is never more than
  // the previous level + 1, so it stays below the entry count, and the two extra slots keep the
  // index in range.
  std::vector<int> lastAtLevel(size_t(entries.size()) + 2, -1);
  int previousLevel = -1;
  for (const TOutlineEntry &entry : entries) {
    const int j = int(nodes.size());
    // Levels 0, 3, 1 become 0, 1, 1: a jump deeper is cut to one step.
    const int level = std::clamp(entry.Level, 0, previousLevel + 1);
    TNode node;
    node.Title = entry.Title;
    node.Page = entry.Page;
    node.Spot = entry.Spot;
    node.Parent = level > 0 ? lastAtLevel[size_t(level - 1)] : -1;
    const int sibling = lastAtLevel[size_t(level)];
    // Two nodes are linked as siblings only when they share a parent.
    if (sibling >= 0 && nodes[size_t(sibling)].Parent == node.Parent) {
      nodes[size_t(sibling)].Next = j;
      node.Prev = sibling;
    }
    if (node.Parent >= 0) {
      TNode &parent = nodes[size_t(node.Parent)];
      if (parent.First < 0) parent.First = j;
      parent.Last = j;
    }
    // Deeper levels are cleared so that a later deeper entry becomes a child of this node, not of
    // an earlier node's children.
    std::fill(lastAtLevel.begin() + level, lastAtLevel.end(), -1);
    lastAtLevel[size_t(level)] = j;
    // Every ancestor counts this node, so Kids holds all descendants.
    for (int up = node.Parent; up >= 0; up = nodes[size_t(up)].Parent) ++nodes[size_t(up)].Kids;
    nodes.push_back(node);
    previousLevel = level;
  }
  return nodes;
}

QList<TOutlineEntry> RemapOutline(const QList<TOutlineEntry> &entries, const QList<int> &pageMap) {
  QList<TOutlineEntry> result;
  for (const TOutlineEntry &entry : entries) {
    if (entry.Page < 0) continue;
    // When several positions show the page, the entry goes to the first of them.
    const qsizetype position = pageMap.indexOf(entry.Page);
    if (position < 0) continue;
    TOutlineEntry moved = entry;
    moved.Page = int(position);
    result << moved;
  }
  return result;
}

QByteArray BuildOutlineUpdate(const TPdfFile &file, const QList<TOutlineEntry> &entries) {
  // Titles are written as plain text strings; in an encrypted document every
  // reader would decrypt them into garbage.
  if (!DictValue(file.Trailer, "/Encrypt").isEmpty())
    OutlineFail("Dokument je zašifrovaný, osnovu do něj program zapsat neumí.");
  const int catalogNum = RefNumber(DictValue(file.Trailer, "/Root"));
  if (catalogNum < 0) OutlineFail("Soubor PDF je poškozený (chybí katalog).");
  const QByteArray catalog = ReadObject(file, catalogNum);

  std::vector<TNode> nodes = BuildOutlineTree(entries);
  const std::vector<int> pageObjects = EntryPageObjects(file, catalog, nodes);
  // New objects take the numbers after the cross-reference table: the
  // outline dictionary first, then one per item.
  const int outlineNum = int(file.Offsets.size());
  // With 40 table slots, the outline dictionary is object 40 and the items are 41, 42 and so on.
  for (size_t j = 0; j < nodes.size(); ++j) nodes[j].ObjNum = outlineNum + int(j) + 1;

  TPdfUpdate update;
  for (const TNode &node : nodes) AppendObject(update, file, node.ObjNum, NodeText(nodes, node, outlineNum, pageObjects));
  AppendObject(update, file, outlineNum, OutlineDictText(nodes));
  // The catalog keeps its number, so the update's entry for it replaces the old one, and /Outlines
  // is either set or added.
  AppendObject(update, file, catalogNum, SetDictEntry(catalog, "/Outlines", Ref(outlineNum)));
  return BuildIncrementalUpdate(file, update);
}

void WriteOutline(const QString &source, const QString &target, const QList<TOutlineEntry> &entries) {
  // The whole source is read before anything is written, which lets target be the same file.
  WritePdfBytes(target, BuildOutlineUpdate(ReadPdfFile(source), entries));
}
