/*
 * Reads the document-level facts of a PDF for tests by running qpdf (JSON version 2), pdftotext
 * and pdfinfo, and gathers their output into one TPdfFacts. TJsonPdf wraps qpdf's object map and
 * page list. It follows indirect references to their values and turns page object references into
 * 1-based positions, and every reader below goes through it. ReadPdfFacts calls the readers in a
 * fixed order: page texts and rotations, labels, outline, named destinations, then links (which
 * need the merged names), catalog entries, the structure tree and finally the pdfinfo metadata. A
 * reference or destination that points to no page yields 0.
 */
#include "PdfFacts.h"

#include "TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <functional>

namespace korvane::test {

namespace {

// qpdf's JSON (version 2) of every object.
class TJsonPdf {
public:
  // qpdf's JSON keeps a header at index 0 of the "qpdf" array and the object map, keyed "obj:N G
  // R" plus "trailer", at index 1. Page positions follow the order of the "pages" array, so the
  // third entry's object reference maps to 3.
  explicit TJsonPdf(const QJsonObject &root) : FObjects(root.value("qpdf").toArray().at(1).toObject()) {
    const QJsonArray pages = root.value("pages").toArray();
    for (int i = 0; i < pages.size(); ++i) FPagePos.insert(pages.at(i).toObject().value("object").toString(), i + 1);
  }

  // Only strings shaped like "12 0 R" count as references; names, text strings and numbers fail
  // the match and resolve to themselves.
  static bool IsRef(const QJsonValue &v) {
    static const QRegularExpression ref(QStringLiteral("^\\d+ \\d+ R$"));
    return v.isString() && ref.match(v.toString()).hasMatch();
  }
  // Follows one level of indirection: a stream object gives its dictionary and any other object
  // gives its value. An unknown reference gives an undefined value, which Dict and Array turn into
  // an empty object or array.
  QJsonValue Resolve(const QJsonValue &v) const {
    if (!IsRef(v)) return v;
    const QJsonObject obj = FObjects.value("obj:" + v.toString()).toObject();
    return obj.contains("stream") ? obj.value("stream").toObject().value("dict") : obj.value("value");
  }
  QJsonObject Dict(const QJsonValue &v) const { return Resolve(v).toObject(); }
  QJsonArray Array(const QJsonValue &v) const { return Resolve(v).toArray(); }
  // The catalog is whatever the trailer's /Root points to; without one every lookup on it comes
  // back empty.
  QJsonObject Catalog() const { return Dict(FObjects.value("trailer").toObject().value("value").toObject().value("/Root")); }
  // Non-references and references to objects that are not pages both give 0.
  int PageOf(const QJsonValue &ref) const { return IsRef(ref) ? FPagePos.value(ref.toString(), 0) : 0; }
  const QMap<QString, int> &PagePositions() const { return FPagePos; }

  // Drops the "u:" prefix qpdf writes before text strings; any other string comes back unchanged.
  static QString Text(const QJsonValue &v) {
    const QString s = v.toString();
    return s.startsWith("u:") ? s.mid(2) : s;
  }

  // The page of an explicit destination (an array or a dictionary with /D).
  int ExplicitPage(const QJsonValue &dest) const {
    // Both an indirect destination and an indirect /D are followed. A named destination is a
    // string, so it has no array, at(0) is undefined and the result is 0.
    QJsonValue d = Resolve(dest);
    if (d.isObject()) d = Resolve(d.toObject().value("/D"));
    return PageOf(d.toArray().at(0));
  }

private:
  QJsonObject FObjects;
  QMap<QString, int> FPagePos;
};

// Walks a name tree: leaf /Names arrays hold key, value pairs, a trailing odd key is skipped, and
// /Kids are visited in order. The depth limit stops cyclic trees, and a later duplicate key
// overwrites an earlier one.
void CollectNames(const TJsonPdf &pdf, const QJsonObject &node, QMap<QString, int> &names, int depth = 0) {
  if (depth > 32) return;
  const QJsonArray pairs = pdf.Array(node.value("/Names"));
  for (int i = 0; i + 1 < pairs.size(); i += 2) names.insert(TJsonPdf::Text(pairs.at(i)), pdf.ExplicitPage(pairs.at(i + 1)));
  for (const QJsonValue &kid : pdf.Array(node.value("/Kids"))) CollectNames(pdf, pdf.Dict(kid), names, depth + 1);
}

// Returns the name-tree destinations and fills dictNames from the catalog's /Dests dictionary,
// whose keys keep their leading slash. The two kinds therefore stay apart until the caller merges
// them.
QMap<QString, int> ReadNames(const TJsonPdf &pdf, QMap<QString, int> &dictNames) {
  QMap<QString, int> names;
  const QJsonObject catalog = pdf.Catalog();
  CollectNames(pdf, pdf.Dict(pdf.Dict(catalog.value("/Names")).value("/Dests")), names);
  const QJsonObject dests = pdf.Dict(catalog.value("/Dests"));
  for (auto it = dests.begin(); it != dests.end(); ++it) dictNames.insert(it.key(), pdf.ExplicitPage(it.value()));
  return names;
}

// Yields one fact per /Link annotation with a /Dest or a /GoTo action, in page order and then
// annotation order. A destination that cannot be placed still yields a fact, with target 0.
QList<TLinkFact> ReadLinks(const TJsonPdf &pdf, const QMap<QString, int> &names, const QMap<QString, int> &dictNames) {
  QList<TLinkFact> links;
  // refs[i] is the page reference of page i+1, rebuilt from the position map so that pages are
  // visited in document order rather than in the map's key order.
  QList<QString> refs(pdf.PagePositions().size());
  for (auto it = pdf.PagePositions().begin(); it != pdf.PagePositions().end(); ++it) refs[it.value() - 1] = it.key();
  for (int i = 0; i < refs.size(); ++i)
    for (const QJsonValue &a : pdf.Array(pdf.Dict(refs[i]).value("/Annots"))) {
      const QJsonObject annot = pdf.Dict(a);
      if (annot.value("/Subtype").toString() != "/Link") continue;
      QJsonValue dest = annot.value("/Dest");
      // /Dest takes precedence over /A, and actions other than /GoTo are left out.
      if (dest.isUndefined()) {
        const QJsonObject action = pdf.Dict(annot.value("/A"));
        if (action.value("/S").toString() != "/GoTo") continue;
        dest = action.value("/D");
      }
      dest = pdf.Resolve(dest);
      int target = 0;
      // A name object such as "/Chap1" is looked up among the /Dests entries and a string in the
      // name tree; anything else is read as an explicit destination.
      if (dest.isString() && dest.toString().startsWith('/'))
        target = dictNames.value(dest.toString(), 0);
      else if (dest.isString())
        target = names.value(TJsonPdf::Text(dest), 0);
      else
        target = pdf.ExplicitPage(dest);
      links << TLinkFact{i + 1, target};
    }
  return links;
}

// Flattens qpdf's outline JSON depth-first, each item before its kids, with the level counted up
// from the call's level. An item without a page gets 0.
void ReadOutline(const QJsonArray &items, int level, QList<TOutlineFact> &outline) {
  for (const QJsonValue &v : items) {
    const QJsonObject item = v.toObject();
    outline << TOutlineFact{item.value("title").toString(), level, item.value("destpageposfrom1").toInt(0)};
    ReadOutline(item.value("kids").toArray(), level + 1, outline);
  }
}

// Uses greedy subtraction from the largest value: 14 takes "x", then 4 takes "iv", giving "xiv".
// Zero or a negative n gives an empty string.
QString Roman(int n) {
  static const QList<std::pair<int, const char *>> parts{{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"},
                                                         {100, "c"},  {90, "xc"},  {50, "l"},  {40, "xl"},
                                                         {10, "x"},   {9, "ix"},   {5, "v"},   {4, "iv"}, {1, "i"}};
  QString s;
  for (const auto &[value, text] : parts)
    for (; n >= value; n -= value) s += QString::fromLatin1(text);
  return s;
}

// An unknown or missing style leaves only the /P prefix. Letters repeat past z: 28 gives
// (27/26+1)=2 copies of the letter at 27%26=1, so "bb".
QString LabelText(const QJsonObject &label, int n) {
  const QString style = label.value("/S").toString();
  QString number;
  if (style == "/D") number = QString::number(n);
  if (style == "/r") number = Roman(n);
  if (style == "/R") number = Roman(n).toUpper();
  if (style == "/a" || style == "/A") {
    number = QString((n - 1) / 26 + 1, QChar(u'a' + (n - 1) % 26));
    if (style == "/A") number = number.toUpper();
  }
  return TJsonPdf::Text(label.value("/P")) + number;
}

// p is a 0-based page index, and ranges stop at the first that starts after p, so the last range
// starting at or before p sets the label. Example with ranges at 0 (/r) and 2 (/D, /St 1): p=2
// gets 1+2-2=1, so "1", and p=1 gets Roman(2), so "ii".
void ReadLabels(const QJsonArray &ranges, QList<TPageFact> &pages) {
  for (int p = 0; p < pages.size(); ++p)
    for (const QJsonValue &r : ranges) {
      const int index = r.toObject().value("index").toInt();
      if (index > p) break;
      const QJsonObject label = r.toObject().value("label").toObject();
      pages[p].Label = LabelText(label, label.value("/St").toInt(1) + p - index);
    }
}

// The structure elements, with the page each names and the links they refer to.
class TStructReader {
public:
  // Keeps references to the parsed file and to the facts it fills, so both must outlive the
  // reader.
  TStructReader(const TJsonPdf &pdf, TPdfFacts &facts) : FPdf(pdf), FFacts(facts) {}

  // Walk must run before CheckKeys, because it fills FElementPage, which CheckKeys compares
  // against. A file without a structure tree leaves the facts at their defaults.
  void Run() {
    const QJsonObject root = FPdf.Dict(FPdf.Catalog().value("/StructTreeRoot"));
    if (root.isEmpty()) return;
    Walk(root.value("/K"), 0);
    CheckKeys(FPdf.Dict(root.value("/ParentTree")));
  }

private:
  // Marked-content numbers and other scalars are ignored. Only elements reached through a
  // reference are recorded for CheckKeys, and an element without /Pg is recorded with an empty
  // page. The depth limit stops cycles.
  void Walk(const QJsonValue &k, int depth) {
    if (depth > 64) return;
    const QJsonValue v = FPdf.Resolve(k);
    if (v.isArray()) {
      for (const QJsonValue &item : v.toArray()) Walk(item, depth + 1);
      return;
    }
    if (!v.isObject()) return;
    const QJsonObject elem = v.toObject();
    if (elem.value("/Type").toString() == "/OBJR") {
      if (IsLinkOnPage(elem.value("/Obj"))) ++FFacts.StructLinks;
      return;
    }
    if (elem.contains("/Pg")) FFacts.StructPages << FPdf.PageOf(elem.value("/Pg"));
    if (TJsonPdf::IsRef(k)) FElementPage.insert(k.toString(), elem.value("/Pg").toString());
    Walk(elem.value("/K"), depth + 1);
  }

  // A link counts when its reference string appears in the /Annots of any page, not only the
  // element's /Pg.
  bool IsLinkOnPage(const QJsonValue &ref) const {
    for (auto it = FPdf.PagePositions().begin(); it != FPdf.PagePositions().end(); ++it)
      if (FPdf.Array(FPdf.Dict(it.key()).value("/Annots")).contains(ref)) return true;
    return false;
  }

  // Merges the kids' entries into the leaf /Nums pairs; on a duplicate key the later value wins.
  QMap<qint64, QJsonValue> NumberTree(const QJsonObject &node, int depth = 0) const {
    QMap<qint64, QJsonValue> entries;
    if (depth > 32) return entries;
    const QJsonArray nums = FPdf.Array(node.value("/Nums"));
    for (int i = 0; i + 1 < nums.size(); i += 2) entries.insert(nums.at(i).toInteger(), nums.at(i + 1));
    for (const QJsonValue &kid : FPdf.Array(node.value("/Kids"))) entries.insert(NumberTree(FPdf.Dict(kid), depth + 1));
    return entries;
  }

  void Problem(const QString &text) {
    FFacts.StructKeysMatch = false;
    FFacts.Problems += text + u'\n';
  }

  // Every element the key of a page selects is an element of that page.
  void CheckKeys(const QJsonObject &parentTree) {
    // Without /ParentTree the map is empty, so every page with /StructParents is reported as
    // missing. Pages are checked in the map's reference-string order, which sets the order of
    // Problems.
    const QMap<qint64, QJsonValue> parents = NumberTree(parentTree);
    for (auto it = FPdf.PagePositions().begin(); it != FPdf.PagePositions().end(); ++it) {
      const QJsonObject page = FPdf.Dict(it.key());
      if (!page.contains("/StructParents")) continue;
      const qint64 key = page.value("/StructParents").toInteger();
      if (!parents.contains(key)) {
        Problem(QStringLiteral("page %1: key %2 missing").arg(it.value()).arg(key));
        continue;
      }
      // Only reference entries are checked, so null slots are skipped. An entry Walk never
      // recorded is reported as belonging to "nothing".
      for (const QJsonValue &e : FPdf.Array(parents.value(key)))
        if (TJsonPdf::IsRef(e) && FElementPage.value(e.toString()) != it.key())
          Problem(QStringLiteral("page %1: key %2 selects an element of %3")
                      .arg(it.value())
                      .arg(key)
                      .arg(FElementPage.value(e.toString(), "nothing")));
    }
  }

  const TJsonPdf &FPdf;
  TPdfFacts &FFacts;
  QMap<QString, QString> FElementPage;  // element reference -> its /Pg reference
};

// pdfinfo prints "Key:   value" lines. The first line beginning with the key and a colon wins, and
// its value is trimmed. A key that is not printed gives an empty string.
QString InfoLine(const QByteArray &info, const QString &key) {
  for (const QString &line : QString::fromUtf8(info).split(u'\n'))
    if (line.startsWith(key + u':')) return line.mid(key.size() + 1).trimmed();
  return {};
}

}  // namespace

TPdfFacts ReadPdfFacts(const QString &file) {
  const TRunResult json =
      RunProgram("qpdf", {"--json=2", "--json-key=qpdf", "--json-key=outlines", "--json-key=pagelabels",
                          "--json-key=pages", file});
  const QJsonObject root = QJsonDocument::fromJson(json.Output).object();
  const TJsonPdf pdf(root);
  TPdfFacts facts;
  // pdftotext separates pages with form feeds; texts.value gives an empty string for a page past
  // the last one.
  const QStringList texts =
      QString::fromUtf8(RunProgram("pdftotext", {"-layout", file, "-"}).Output).split(u'\f');
  facts.Pages.resize(pdf.PagePositions().size());
  for (auto it = pdf.PagePositions().begin(); it != pdf.PagePositions().end(); ++it) {
    TPageFact &page = facts.Pages[it.value() - 1];
    page.Text = texts.value(it.value() - 1).trimmed();
    // Only the page's own /Rotate is read; when it is absent the rotation is 0.
    page.Rotate = pdf.Dict(it.key()).value("/Rotate").toInt();
  }
  ReadLabels(root.value("pagelabels").toArray(), facts.Pages);
  ReadOutline(root.value("outlines").toArray(), 0, facts.Outline);
  QMap<QString, int> dictNames;
  facts.Names = ReadNames(pdf, dictNames);
  // Merged after ReadNames so that links can reach both kinds; on a clash the /Dests entry
  // overwrites the name-tree entry.
  facts.Names.insert(dictNames);
  facts.Links = ReadLinks(pdf, facts.Names, dictNames);
  const QJsonObject catalog = pdf.Catalog();
  facts.Lang = TJsonPdf::Text(catalog.value("/Lang"));
  // Without /OpenAction the page stays -1. An action dictionary is read through its /D, so a /GoTo
  // action still finds its page.
  if (catalog.contains("/OpenAction")) facts.OpenActionPage = pdf.ExplicitPage(catalog.value("/OpenAction"));
  TStructReader(pdf, facts).Run();
  const QByteArray info = RunProgram("pdfinfo", {file}).Output;
  facts.Title = InfoLine(info, "Title");
  facts.Author = InfoLine(info, "Author");
  // The title counts as present in XMP only when "</rdf:li>" directly follows it in pdfinfo
  // -meta's dump.
  facts.XmpHasTitle = RunProgram("pdfinfo", {"-meta", file}).Output.contains(facts.Title.toUtf8() + "</rdf:li>");
  return facts;
}

// Any nonzero exit code counts as failing.
bool QpdfCheckPasses(const QString &pdf) { return RunProgram("qpdf", {"--check", pdf}).ExitCode == 0; }

// An empty source passes only the PDF, so the judge checks it on its own.
TRunResult JudgePdf(const QString &pdf, const QString &source) {
  const QString tool = JudgePdfTool();
  QStringList args{pdf};
  if (!source.isEmpty()) args << source;
  return RunProgram(tool, args);
}

}  // namespace korvane::test
