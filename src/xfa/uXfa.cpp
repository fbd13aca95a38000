// Laying out XFA forms: from the template and datasets packets to the flat
// list of boxes of one page.

#include "uXfa.h"

#include "uXfaXml.h"

#include <QBuffer>
#include <QHash>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Bounds that keep hostile templates cheap: real forms nest a few dozen
// containers and produce a few thousand boxes.
constexpr int kMaxDepth = 100;
// Both AddBox and the flow loop in LayoutChildren check this cap. Once it is reached, further
// boxes are dropped and the layout is marked incomplete.
constexpr int kMaxBoxes = 20000;
// DecodeImage adds each picture's width times height to a running total in the state. It refuses a
// picture that would push the total past this, before decoding it.
constexpr qint64 kMaxImagePixels = 24LL * 1000 * 1000;  // all pictures of a page together
// LayoutBarcode marks the layout incomplete instead of drawing a value longer than this.
constexpr qsizetype kMaxBarcodeDigits = 1000;  // printed symbols hold a few dozen
// Used when AddBox tests a box against the content-area bottom and when a row flow decides whether
// the next child still fits the row's width. Summed lengths that overshoot by rounding therefore
// neither lose a box nor wrap a child.
constexpr float kLengthSlack = 0.5f;  // points a box may pass the content area

// Case-insensitive suffix test on a local name, used to classify template elements.
bool EndsWithName(const QString &name, const char *suffix) {
  return name.endsWith(QLatin1String(suffix), Qt::CaseInsensitive);
}

// Matching is by suffix, so any element whose local name ends in "subform", "area" or "exclGroup"
// (in any case) counts as a container and goes through LayoutContainer.
bool IsContainer(const xmlNode *node) {
  const QString name = LocalName(node);
  return EndsWithName(name, "subform") || EndsWithName(name, "area") || EndsWithName(name, "exclGroup");
}

// Flow items are what a "tb" or "lr-tb" layout stacks or rows. Other elements are placed by their
// own x and y even inside a flow.
bool IsFlowItem(const xmlNode *node) {
  return IsContainer(node) || IsNamed(node, "draw") || IsNamed(node, "field");
}

// Lengths beyond any page (a few metres) are cut to it, so no absurd value
// reaches the painter.
constexpr double kMaxLength = 10000;

// Reads a length attribute in points through XfaMeasure and clamps it to plus or minus kMaxLength.
// For example, "20000mm" becomes 10000.
float Measure(const xmlNode *node, const char *name, float fallback) {
  return float(std::clamp(XfaMeasure(Attr(node, name), fallback), -kMaxLength, kMaxLength));
}

// Parses "r,g,b" into 0x00BBGGRR with red in the low byte. "255,0,0" gives 0x0000FF, and "300, 10,
// 20" clamps to 255 and gives 0x140AFF. A null node, a part count other than three, or any part
// that is not an integer returns fallback.
unsigned ColorValue(const xmlNode *colorNode, unsigned fallback) {
  if (!colorNode) return fallback;
  const QStringList parts = Attr(colorNode, "value").split(QLatin1Char(','));
  if (parts.size() != 3) return fallback;
  unsigned channels[3];
  for (int i = 0; i < 3; ++i) {
    bool ok = false;
    const int value = parts[i].trimmed().toInt(&ok);
    if (!ok) return fallback;
    channels[i] = unsigned(std::clamp(value, 0, 255));
  }
  return channels[0] | (channels[1] << 8) | (channels[2] << 16);
}

// The colour of node's "color" child.
unsigned ChildColor(const xmlNode *node, unsigned fallback) {
  return ColorValue(ChildNamed(node, "color"), fallback);
}

// Presence is compared trimmed and lower-cased. An empty value, or any value other than the three
// listed, counts as shown.
bool PresenceVisible(const xmlNode *node) {
  const QString presence = Attr(node, "presence").trimmed().toLower();
  return presence != QLatin1String("hidden") && presence != QLatin1String("invisible") &&
         presence != QLatin1String("inactive");
}

// "-print" is tested first, so a value holding both markers is treated as screen-only. Without
// either marker the node shows in both variants.
bool RelevantFor(const xmlNode *node, TXfaVariant variant) {
  const QString relevant = Attr(node, "relevant");
  if (relevant.contains(QLatin1String("-print"))) return variant == TXfaVariant::xvScreen;
  if (relevant.contains(QLatin1String("+print"))) return variant == TXfaVariant::xvPrint;
  return true;
}

// True when the field's ui holds a "button" element. Such fields are never drawn, and
// LayoutContainer skips a whole container that directly holds one.
bool ButtonUi(const xmlNode *field) { return ChildNamed(ChildNamed(field, "ui"), "button") != nullptr; }

// The first element inside ui ("textEdit", "checkButton", ...), or null.
xmlNode *UiKind(const xmlNode *node) { return FirstElementChild(ChildNamed(node, "ui")); }

// Returns the own text of the first value kind found, in this fixed order. A value with both
// "text" and "integer" children therefore yields the text; no known kind gives an empty string.
QString TemplateValue(const xmlNode *node) {
  const xmlNode *value = ChildNamed(node, "value");
  for (const char *kind : {"text", "integer", "decimal", "float", "date", "dateTime", "time", "boolean"})
    if (const xmlNode *item = ChildNamed(value, kind)) return OwnText(item);
  return QString();
}

// A data element is a group when its first non-blank child is an element.
bool IsDataGroup(const xmlNode *node) {
  // Whitespace-only text children are skipped, so an element with no children or only blank text
  // counts as a value, not a group. For example, "<a> <b/></a>" is a group and "<a>x<b/></a>" is
  // not.
  for (const xmlNode *child = node->children; child; child = child->next) {
    if (child->type == XML_ELEMENT_NODE) return true;
    const bool text = child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE;
    if (text && child->content &&
        !QString::fromUtf8(reinterpret_cast<const char *>(child->content)).trimmed().isEmpty())
      return false;
  }
  return false;
}

// One step of a binding reference, without its index ("item[0]" gives "item").
QString RefStep(const QString &step) { return step.section(QLatin1Char('['), 0, 0).trimmed(); }

}  // namespace

// Reads a leading number made of digits, signs, dots and commas, with a comma taken as the decimal
// point, then a unit. "10mm" gives 10*72/25.4 ≈ 28.35 points, "3cm" ≈ 85.04 and "1,5in" gives 108.
// An absent or unknown unit ("12", "12pt") keeps the number as points. An empty, unparsable or
// infinite number returns fallback.
double XfaMeasure(const QString &text, double fallback) {
  const QString value = text.trimmed();
  qsizetype end = 0;
  while (end < value.size() && (value[end].isDigit() || QStringLiteral("+-.,").contains(value[end]))) ++end;
  bool ok = false;
  QString number = value.left(end);
  number.replace(QLatin1Char(','), QLatin1Char('.'));
  const double amount = number.toDouble(&ok);
  if (!ok || !std::isfinite(amount)) return fallback;
  const QString unit = value.mid(end).trimmed().toLower();
  if (unit == QLatin1String("mm")) return amount * 72 / 25.4;
  if (unit == QLatin1String("cm")) return amount * 720 / 25.4;
  if (unit == QLatin1String("in")) return amount * 72;
  if (unit == QLatin1String("px")) return amount * 72 / 96;
  return amount;
}

// Returns the widths of alternating bars and spaces in narrow units (1 narrow, ratio wide),
// starting with a bar. An empty string or any non-digit gives an empty list, which LayoutBarcode
// treats as not encodable.
QList<double> Interleaved2of5Elements(const QString &digits, double ratio) {
  static const char *const patterns[10] = {"00110", "10001", "01001", "11000", "00101",
                                           "10100", "01100", "00011", "10010", "01010"};
  QList<double> elements;
  if (digits.isEmpty()) return elements;
  for (const QChar c : digits)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return elements;
  // Digits are encoded in pairs, so an odd count gets a leading zero: "123" is encoded as "0123".
  const QString value = digits.size() % 2 ? QLatin1Char('0') + digits : digits;
  // Start pattern: four narrow elements.
  elements = {1, 1, 1, 1};
  // Each pair adds ten elements. The first digit's pattern sets the widths of five bars and the
  // second digit's those of the five spaces between them; a '1' makes that element wide. For
  // "0123" this gives 4 start + 2 pairs x 10 + 3 stop = 27 elements.
  for (qsizetype i = 0; i + 1 < value.size(); i += 2) {
    const char *bars = patterns[value[i].unicode() - '0'];
    const char *spaces = patterns[value[i + 1].unicode() - '0'];
    for (int k = 0; k < 5; ++k) {
      elements << (bars[k] == '1' ? ratio : 1.0);
      elements << (spaces[k] == '1' ? ratio : 1.0);
    }
  }
  // Stop pattern: wide bar, narrow space, narrow bar. The list therefore has an odd length and
  // ends on a bar.
  elements << ratio << 1 << 1;
  return elements;
}

// ---- The builder ----------------------------------------------------------------------------------

struct TXfaBuilder::TState {
  // The layout being filled. The builder appends boxes and images to it and may clear FComplete.
  TXfaLayout &FLayout;
  TXfaVariant FVariant;
  // Filled by CollectData with the first value of each element name anywhere in the data. It
  // serves "global" bindings and fields whose binding chain has no scope.
  QHash<QString, QString> FData;  // data element name -> text, first occurrence
  xmlNode *FRecord = nullptr;     // the data group of the root subform
  xmlNode *FDataRoot = nullptr;   // the data element ("xfa:data")
  // Root element of the datasets packet, the start of "xfa.datasets." references in BoundItemText.
  xmlNode *FDatasetsRoot = nullptr;
  bool FInBody = false;           // laying out the root subform (clipped to the content area)
  // Page-space bottom of the content area. AddBox cuts or drops body boxes below it, and
  // LayoutChildren stops the flow once a child starts past it.
  float FBodyBottom = 0;
  bool FPageFull = false;         // a page break was met: the rest lies on later pages
  // Top of the content area, so that a break-before on an item that starts the flow at this very
  // top does not end the page.
  float FBodyTopValue = 0;
  qint64 FImagePixels = 0;        // pixels of the pictures read so far

  // The element children of data groups by name (first one and count),
  // made once per group: lookups stay constant however wide the data is.
  struct TGroupEntry {
    xmlNode *First = nullptr;
    int Count = 0;
  };
  QHash<const xmlNode *, QHash<QString, TGroupEntry>> FGroupIndex;
  // The shown texts of data-bound lists by their saved values.
  QHash<QString, QHash<QString, QString>> FItemIndex;

  TState(TXfaLayout &layout, TXfaVariant variant) : FLayout(layout), FVariant(variant) {}

  // Builds the index of a group's element children on first use and returns the cached index
  // afterwards. Each name keeps its first child in document order and its number of children. Two
  // "<item>" children give Count 2, with First the earlier one.
  const QHash<QString, TGroupEntry> &GroupIndex(const xmlNode *group) {
    auto found = FGroupIndex.find(group);
    if (found != FGroupIndex.end()) return *found;
    QHash<QString, TGroupEntry> &index = FGroupIndex[group];
    for (xmlNode *child = group->children; child; child = child->next) {
      if (!IsElement(child)) continue;
      TGroupEntry &entry = index[LocalName(child)];
      if (!entry.First) entry.First = child;
      ++entry.Count;
    }
    return index;
  }

  // A null group or empty name gives null, and an unknown name gives null through the default
  // entry.
  xmlNode *DataChild(const xmlNode *group, const QString &name) {
    if (!group || name.isEmpty()) return nullptr;
    return GroupIndex(group).value(name).First;
  }

  int CountDataChildren(const xmlNode *group, const QString &name) {
    return group ? GroupIndex(group).value(name).Count : 0;
  }

  // Called wherever part of the template or data cannot be rendered. The layout is still built
  // from whatever could be laid out.
  void Incomplete() { FLayout.FComplete = false; }
  // Visible decides whether a node is drawn; TakesPart decides whether it enters the flow at all.
  // "invisible" and "inactive" nodes are not drawn, but in a flow their own h or minH still moves
  // later children down. "hidden" nodes take no room.
  bool Visible(const xmlNode *node) const { return PresenceVisible(node) && RelevantFor(node, FVariant); }
  bool TakesPart(const xmlNode *node) const {
    return Attr(node, "presence").trimmed().compare(QLatin1String("hidden"), Qt::CaseInsensitive) != 0 &&
           RelevantFor(node, FVariant);
  }

  // Adds a box at the end of the drawing order, or before the box at index.
  // A container's frame (index given) that runs off the page is cut at the
  // bottom of the content area; any other box is left out whole.
  void AddBox(TXfaBox box, qsizetype index = -1) {
    // Past kMaxBoxes every box is refused. A body box whose bottom passes FBodyBottom by more than
    // kLengthSlack marks the layout incomplete. With FBodyBottom 700, a frame at Y 690 with H 30
    // is cut to H 10, while a plain box there, or any box starting at or below 700, is dropped. A
    // negative height (a rising line) counts as zero here.
    if (FLayout.FBoxes.size() >= kMaxBoxes) return Incomplete();
    if (FInBody && box.Y + std::max(box.H, 0.f) > FBodyBottom + kLengthSlack) {
      Incomplete();
      if (index < 0 || box.Y >= FBodyBottom) return;
      box.H = FBodyBottom - box.Y;
    }
    // Index -1 appends. A given index inserts before that box, so the new box is drawn under
    // everything at or after that position.
    FLayout.FBoxes.insert(index < 0 ? FLayout.FBoxes.size() : index, box);
  }

  // ---- Data ------------------------------------------------------------------------------------

  void CollectData(const xmlNode *group, int depth) {
    // Walks data groups depth-first and stores only leaf values. A later element with a name
    // already seen keeps the first value, and recursion stops silently past kMaxDepth.
    if (depth > kMaxDepth) return;
    for (const xmlNode *child = group->children; child; child = child->next) {
      if (!IsElement(child)) continue;
      if (IsDataGroup(child)) {
        CollectData(child, depth + 1);
      } else {
        const QString name = LocalName(child);
        if (!FData.contains(name)) FData.insert(name, OwnText(child));
      }
    }
  }

  // Sets the three data anchors used by Resolve and BoundItemText. The data element is the
  // datasets root's "data" child, or the root itself when there is none. The record is the data
  // child named like the root subform, else the first element child of data. A record that turns
  // out to be a plain value means the values lie in data itself.
  void ReadData(xmlDoc *datasets, const QString &rootName) {
    const xmlNode *top = datasets ? xmlDocGetRootElement(datasets) : nullptr;
    if (!top) return;
    FDatasetsRoot = const_cast<xmlNode *>(top);
    xmlNode *data = ChildNamed(top, "data");
    if (!data) data = FDatasetsRoot;
    FDataRoot = data;
    CollectData(data, 0);
    FRecord = DataChild(data, rootName);
    if (!FRecord) FRecord = FirstElementChild(data);
    if (FRecord && !IsDataGroup(FRecord)) FRecord = data;  // flat data: the values sit in data itself
  }

  // The data node a reference names from scope, or null.
  xmlNode *Resolve(const QString &ref, xmlNode *scope) {
    // "$record" and "$data" start from the record or the data element; any other "$" prefix, or
    // none, starts from scope. Each dot-separated step takes the first child of that name with its
    // index dropped, so "$record.a.b[1]" finds the first "b" in the first "a" of the record. Any
    // missing step gives null, and an empty path returns the start node.
    QString path = ref.trimmed();
    xmlNode *node = scope;
    if (path.startsWith(QLatin1String("$record"))) {
      node = FRecord;
      path = path.mid(7);
    } else if (path.startsWith(QLatin1String("$data"))) {
      node = FDataRoot;
      path = path.mid(5);
    } else if (path.startsWith(QLatin1Char('$'))) {
      path = path.mid(1);
    }
    for (const QString &step : path.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
      node = DataChild(node, RefStep(step));
      if (!node) return nullptr;
    }
    return node;
  }

  // The data group a named container binds to (unnamed ones and those that
  // bind to nothing pass their scope on).
  xmlNode *ContainerScope(const xmlNode *container, xmlNode *scope) {
    // "none" and "global" keep the scope. An explicit ref is resolved from the scope and may give
    // null, which leaves every descendant without a scope. Otherwise a named container takes the
    // first data child of its name, or null when there is none.
    const xmlNode *bind = ChildNamed(container, "bind");
    const QString match = Attr(bind, "match").trimmed().toLower();
    if (match == QLatin1String("none") || match == QLatin1String("global")) return scope;
    const QString ref = Attr(bind, "ref");
    if (!ref.trimmed().isEmpty()) return Resolve(ref, scope);
    const QString name = Attr(container, "name");
    if (name.isEmpty() || !scope) return scope;
    // Only the first of repeated data groups is laid out.
    const QString occurMax = Attr(ChildNamed(container, "occur"), "max").trimmed();
    // A repeatable container (occur max not "1") that matches several data groups would need one
    // copy per group. The layout marks itself incomplete and lays out the first group.
    if (!occurMax.isEmpty() && occurMax != QLatin1String("1") && CountDataChildren(scope, name) > 1) Incomplete();
    return DataChild(scope, name);
  }

  // The value a field or exclusion group shows: its data, else its template value.
  QString BoundValue(const xmlNode *node, xmlNode *scope) {
    // The data comes from one of five sources, chosen by the bind: none; global (the first value
    // of the same name anywhere); an explicit ref; the scope's child named like the node; or, with
    // no scope, the global name lookup. Data that is empty or blank falls back to the template
    // value, so "  " in the data shows the template's default.
    const xmlNode *bind = ChildNamed(node, "bind");
    const QString match = Attr(bind, "match").trimmed().toLower();
    QString data;
    if (match == QLatin1String("none")) {
      // bound to nothing
    } else if (match == QLatin1String("global")) {
      data = FData.value(Attr(node, "name"));
    } else if (const QString ref = Attr(bind, "ref"); !ref.trimmed().isEmpty()) {
      if (const xmlNode *target = Resolve(ref, scope)) data = OwnText(target);
    } else if (scope) {
      if (const xmlNode *target = DataChild(scope, Attr(node, "name"))) data = OwnText(target);
    } else {
      data = FData.value(Attr(node, "name"));  // the binding chain broke above: match by name alone
    }
    return data.trimmed().isEmpty() ? TemplateValue(node) : data;
  }

  // ---- Properties ------------------------------------------------------------------------------

  static void ApplyFont(TXfaBox &box, const xmlNode *font) {
    // A missing size gives 10 points, and any size is clamped to 1..1000. Bold, italic and
    // underline are only added, never cleared. The colour comes from the "color" inside the font's
    // "fill", black when absent.
    if (!font) return;
    const QString typeface = Attr(font, "typeface").trimmed();
    if (!typeface.isEmpty()) box.FontName = typeface;
    box.FontSize = std::clamp(Measure(font, "size", 10), 1.f, 1000.f);
    if (Attr(font, "weight").trimmed().compare(QLatin1String("bold"), Qt::CaseInsensitive) == 0)
      box.FontStyle |= xfBold;
    if (Attr(font, "posture").trimmed().compare(QLatin1String("italic"), Qt::CaseInsensitive) == 0)
      box.FontStyle |= xfItalic;
    if (Attr(font, "underline").trimmed().toInt() > 0) box.FontStyle |= xfUnderline;
    box.FontColor = ChildColor(ChildNamed(font, "fill"), 0);
  }

  // Any other value, including none, gives left and top.
  static void ApplyPara(TXfaBox &box, const xmlNode *para) {
    const QString h = Attr(para, "hAlign").trimmed().toLower();
    box.HAlign = h == QLatin1String("center") ? xhCenter : h == QLatin1String("right") ? xhRight : xhLeft;
    const QString v = Attr(para, "vAlign").trimmed().toLower();
    box.VAlign = v == QLatin1String("middle") ? xaMiddle : v == QLatin1String("bottom") ? xaBottom : xaTop;
  }

  // Insets are stored top, right, bottom, left. A missing margin leaves the box's insets
  // unchanged.
  static void ApplyMargin(TXfaBox &box, const xmlNode *margin) {
    if (!margin) return;
    box.Insets[0] = Measure(margin, "topInset", 0);
    box.Insets[1] = Measure(margin, "rightInset", 0);
    box.Insets[2] = Measure(margin, "bottomInset", 0);
    box.Insets[3] = Measure(margin, "leftInset", 0);
  }

  // Edges, corners and fill of a border or rectangle. Returns whether it
  // defines any edge.
  static bool ApplyBorder(TXfaBox &box, const xmlNode *border, bool withFill = true) {
    // With one edge element all four sides take it; with two, side 0 takes the first and sides 1
    // to 3 the second. A stroke of "none" hides an edge. The largest corner radius wins. The fill,
    // white unless its own colour says otherwise, is applied only when withFill is set.
    if (!border || !PresenceVisible(border)) return false;
    QList<const xmlNode *> edges;
    for (const xmlNode *child = border->children; child; child = child->next)
      if (IsNamed(child, "edge")) edges << child;
    for (int side = 0; side < 4 && !edges.isEmpty(); ++side) {
      const xmlNode *edge = edges[std::min<qsizetype>(side, edges.size() - 1)];
      box.Edges[side].Visible = PresenceVisible(edge) &&
                                Attr(edge, "stroke").trimmed().compare(QLatin1String("none"), Qt::CaseInsensitive) != 0;
      box.Edges[side].Thickness = Measure(edge, "thickness", 0.5f);
      box.Edges[side].Color = ChildColor(edge, 0);
    }
    for (const xmlNode *child = border->children; child; child = child->next)
      if (IsNamed(child, "corner")) box.Radius = std::max(box.Radius, Measure(child, "radius", 0));
    const xmlNode *fill = ChildNamed(border, "fill");
    if (withFill && fill && PresenceVisible(fill)) box.Fill = ChildColor(fill, 0xFFFFFF);
    return !edges.isEmpty();
  }

  // ---- Draws -----------------------------------------------------------------------------------

  // A draw's or field's own place and size; a missing size takes its minimum.
  TXfaBox PlacedBox(const xmlNode *node, float x, float y) const {
    // x and y are offsets from the given origin. A zero or missing w or h falls back to minW or
    // minH, and stays 0 when those are missing too.
    TXfaBox box;
    box.X = x + Measure(node, "x", 0);
    box.Y = y + Measure(node, "y", 0);
    box.W = Measure(node, "w", 0);
    box.H = Measure(node, "h", 0);
    if (box.W == 0) box.W = Measure(node, "minW", 0);
    if (box.H == 0) box.H = Measure(node, "minH", 0);
    return box;
  }

  void LayoutDraw(const xmlNode *draw, float x, float y) {
    if (!Visible(draw)) return;
    TXfaBox box = PlacedBox(draw, x, y);
    // Only the first element inside value selects the kind. A draw with no value content adds
    // nothing and leaves the layout complete.
    const xmlNode *content = FirstElementChild(ChildNamed(draw, "value"));
    if (IsNamed(content, "rectangle")) {
      ApplyBorder(box, content);
      AddBox(box);
    } else if (IsNamed(content, "line")) {
      LayoutLine(box, content);
    } else if (IsNamed(content, "image")) {
      LayoutImage(box, draw, content);
    } else if (IsNamed(content, "text")) {
      LayoutText(box, draw, OwnText(content));
    } else if (IsNamed(content, "arc")) {
      LayoutArc(box, content);
    } else if (content) {
      Incomplete();  // rich text and whatever else lies outside the subset
    }
  }

  void LayoutArc(TXfaBox box, const xmlNode *arc) {
    box.Kind = xkArc;
    box.StartAngle = Measure(arc, "startAngle", 0);
    // A missing sweep gives a full 360-degree ellipse. The box becomes circular only when the
    // attribute is exactly "1".
    box.SweepAngle = std::clamp(Measure(arc, "sweepAngle", 360), -360.f, 360.f);
    box.Circular = Attr(arc, "circular").trimmed() == QLatin1String("1");
    // An arc without an edge has the default one: solid, black, 0.5 points.
    if (!ApplyBorder(box, arc)) box.Edges[0].Visible = true;
    AddBox(box);
  }

  void LayoutLine(TXfaBox box, const xmlNode *line) {
    box.Kind = xkLine;
    const xmlNode *edge = ChildNamed(line, "edge");
    // A present but hidden edge drops the line. Otherwise the line's single edge is always made
    // visible.
    if (edge && !PresenceVisible(edge)) return;
    box.Edges[0].Visible = true;
    box.Edges[0].Thickness = Measure(edge, "thickness", 0.5f);
    box.Edges[0].Color = ChildColor(edge, 0);
    // A rising line runs from the bottom-left corner: its box starts there
    // and has a negative height.
    if (Attr(line, "slope").trimmed() == QLatin1String("/")) {
      // Example: Y 100 and H 20 with slope "/" become Y 120 and H -20.
      box.Y += box.H;
      box.H = -box.H;
    }
    AddBox(box);
  }

  // The text box takes only the border's edges, without fill. A second copy of the border, this
  // time with its fill, goes into a separate frame added first, so the fill lies under the text.
  // The margin is the draw's own, else the one inside its ui.
  void LayoutText(TXfaBox box, const xmlNode *draw, const QString &text) {
    box.Kind = xkText;
    box.Text = text;
    ApplyFont(box, ChildNamed(draw, "font"));
    ApplyPara(box, ChildNamed(draw, "para"));
    const xmlNode *margin = ChildNamed(draw, "margin");
    ApplyMargin(box, margin ? margin : ChildNamed(UiKind(draw), "margin"));
    ApplyBorder(box, ChildNamed(draw, "border"), false);
    if (box.H <= 0 && !text.trimmed().isEmpty()) Incomplete();  // grows with its text: not measured here
    // A text's border is drawn as a frame under it.
    TXfaBox frame;
    frame.X = box.X;
    frame.Y = box.Y;
    frame.W = box.W;
    frame.H = box.H;
    ApplyBorder(frame, ChildNamed(draw, "border"));
    // The frame is added only when it has a fill or at least one visible edge.
    if (frame.Fill != kXfaNoColor || std::any_of(std::begin(frame.Edges), std::end(frame.Edges),
                                                 [](const TXfaEdge &edge) { return edge.Visible; }))
      AddBox(frame);
    AddBox(box);
  }

  // Picks the reader format from the leading bytes; anything unrecognised, or seven bytes or
  // fewer, gives a null image. The pixel budget is charged from the header size before decoding,
  // so a picture that then fails to read still uses up its share. The result is drawn over white
  // into an opaque RGB32 image, so transparent parts show white.
  QImage DecodeImage(const QByteArray &bytes) {
    if (bytes.size() <= 7) return QImage();
    const char *format = bytes.startsWith("GIF")                                   ? "GIF"
                         : bytes.startsWith("\x89P")                               ? "PNG"
                         : bytes.startsWith("\xFF\xD8")                            ? "JPEG"
                         : bytes.startsWith("BM")                                  ? "BMP"
                                                                                   : nullptr;
    if (!format) return QImage();
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer, format);
    const QSize size = reader.size();
    const qint64 pixels = qint64(size.width()) * size.height();
    if (size.isEmpty() || FImagePixels + pixels > kMaxImagePixels) return QImage();
    FImagePixels += pixels;
    const QImage picture = reader.read();
    if (picture.isNull()) return QImage();
    QImage opaque(picture.size(), QImage::Format_RGB32);
    opaque.fill(Qt::white);
    QPainter painter(&opaque);
    painter.drawImage(0, 0, picture);
    return opaque;
  }

  void LayoutImage(TXfaBox box, const xmlNode *draw, const xmlNode *image) {
    // Only embedded base64 data is used. An "href", or data that does not decode, marks the layout
    // incomplete.
    if (!Attr(image, "href").trimmed().isEmpty()) return Incomplete();  // never fetched
    const QImage picture = DecodeImage(QByteArray::fromBase64(OwnText(image).toLatin1()));
    if (picture.isNull()) return Incomplete();
    ApplyPara(box, ChildNamed(draw, "para"));
    // "height" scales both ways by the height ratio and "width" by the width ratio; "none"
    // stretches to the box, and any other value fits the whole picture. For a 100x50 box and a
    // 200x200 picture the scales are 0.5 and 0.25. Fitting uses 0.25 and gives 50x50, and centre
    // alignment moves it 25 points right.
    const QString aspect = Attr(image, "aspect").trimmed().toLower();
    double scaleX = box.W / picture.width(), scaleY = box.H / picture.height();
    if (aspect == QLatin1String("height")) scaleX = scaleY;
    else if (aspect == QLatin1String("width")) scaleY = scaleX;
    else if (aspect != QLatin1String("none")) scaleX = scaleY = std::min(scaleX, scaleY);
    const float w = float(picture.width() * scaleX), h = float(picture.height() * scaleY);
    if (box.HAlign == xhCenter) box.X += (box.W - w) / 2;
    if (box.HAlign == xhRight) box.X += box.W - w;
    if (box.VAlign == xaMiddle) box.Y += (box.H - h) / 2;
    if (box.VAlign == xaBottom) box.Y += box.H - h;
    box.W = w;
    box.H = h;
    box.Kind = xkImage;
    // The box refers to its picture by its position in FImages, which the next line fills.
    box.ImageIndex = int(FLayout.FImages.size());
    FLayout.FImages.append(picture);
    AddBox(box);
  }

  // ---- Fields ----------------------------------------------------------------------------------

  void LayoutField(const xmlNode *field, float x, float y, xmlNode *scope, const QString *groupValue) {
    // The frame is added before caption and value, so it lies under them. Barcodes are the
    // exception: they draw only their bars, with no frame. A value passed in from an exclusion
    // group replaces the field's own binding.
    if (!Visible(field) || ButtonUi(field)) return;
    TXfaBox frame = PlacedBox(field, x, y);
    // The frame carries the field's edges only, never a fill over the page.
    ApplyBorder(frame, ChildNamed(field, "border"), false);
    const xmlNode *ui = UiKind(field);
    const QString value = groupValue ? *groupValue : BoundValue(field, scope);
    if (IsNamed(ui, "barcode")) return LayoutBarcode(frame, ui, value.trimmed());
    if (IsNamed(ui, "textEdit")) ApplyBorder(frame, ChildNamed(ui, "border"), false);
    AddBox(frame);
    // The field's own margin holds both its caption and its value.
    TXfaBox margin;
    ApplyMargin(margin, ChildNamed(field, "margin"));
    // The margin insets (top, right, bottom, left) shrink the frame to the area that caption and
    // value share.
    QRectF area = QRectF(frame.X, frame.Y, frame.W, frame.H)
                      .adjusted(margin.Insets[3], margin.Insets[0], -margin.Insets[1], -margin.Insets[2]);
    LayoutCaption(field, area);
    if (IsNamed(ui, "checkButton")) return LayoutCheck(field, ui, area, value);
    const bool plain = !ui || IsNamed(ui, "textEdit") || IsNamed(ui, "numericEdit") ||
                       IsNamed(ui, "dateTimeEdit") || IsNamed(ui, "defaultUi") || IsNamed(ui, "choiceList");
    if (IsNamed(ui, "passwordEdit")) {
      // One star per character of the trimmed value: "abc" shows "***".
      LayoutValue(field, ui, area, QString(value.trimmed().size(), QLatin1Char('*')));
    } else if (!plain) {
      Incomplete();  // signatures, pictures, ...: only their frame
    } else {
      LayoutValue(field, ui, area, IsNamed(ui, "choiceList") ? ChoiceText(field, value) : value);
    }
  }

  // The shown text of a list's saved value, when the list has one.
  QString ChoiceText(const xmlNode *field, const QString &value) {
    // Among the field's "items" lists, the one with save="1" holds the saved values and the first
    // other one the shown texts; the saved item at position i maps to the shown item at i. For
    // saved "1","2", shown "One","Two" and value " 2 ", the result is "Two". Data-bound items are
    // used only when there is no shown list.
    const xmlNode *shown = nullptr, *saved = nullptr;
    for (const xmlNode *child = field->children; child; child = child->next) {
      if (!IsNamed(child, "items")) continue;
      if (Attr(child, "save").trimmed() == QLatin1String("1")) saved = child;
      else if (!shown) shown = child;
    }
    if (const xmlNode *bindItems = ChildNamed(field, "bindItems"); bindItems && !shown)
      return BoundItemText(bindItems, value);
    if (!saved || !shown) return value;
    QStringList shownTexts;
    for (const xmlNode *item = shown->children; item; item = item->next)
      if (IsElement(item)) shownTexts << OwnText(item);
    int index = 0;
    for (const xmlNode *item = saved->children; item; item = item->next) {
      if (!IsElement(item)) continue;
      if (OwnText(item).trimmed() == value.trimmed() && index < shownTexts.size()) return shownTexts[index];
      ++index;
    }
    return value;
  }

  // The text of a list's item "ref" (a path through the data, ending in
  // the repeated items) names by value, from the item parts "valueRef" and
  // "labelRef" ("$" is the item's own text, else an attribute or a child).
  QString BoundItemText(const xmlNode *bindItems, const QString &value) {
    // A known prefix picks the start node; a ref with none of them starts from null, so every step
    // misses. The last step names the repeated items, and the steps before walk through first
    // children. "$data.list.entry" reads the "entry" children of the first "list" in the data
    // element.
    QString ref = Attr(bindItems, "ref").trimmed();
    const xmlNode *node = nullptr;
    for (const auto &[prefix, base] : {std::pair{"xfa.datasets.", FDatasetsRoot}, std::pair{"$data.", FDataRoot},
                                       std::pair{"$record.", FRecord}})
      if (ref.startsWith(QLatin1String(prefix))) {
        node = base;
        ref = ref.mid(qsizetype(strlen(prefix)));
      }
    QStringList steps = ref.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    const QString itemName = RefStep(steps.isEmpty() ? QString() : steps.takeLast());
    for (const QString &step : steps) node = DataChild(node, RefStep(step));
    if (!node || itemName.isEmpty()) {
      if (!value.trimmed().isEmpty()) Incomplete();  // the list is unknown: its saved value is shown
      return value;
    }
    const QString valueRef = Attr(bindItems, "valueRef").trimmed(), labelRef = Attr(bindItems, "labelRef").trimmed();
    // Results are cached per data node (by its address), item name and both refs, so each list is
    // read once however many fields use it. Among duplicate saved values the first label is kept.
    const QString key = QString::number(quintptr(node)) + QLatin1Char('/') + itemName + QLatin1Char('/') + valueRef +
                        QLatin1Char('/') + labelRef;
    auto found = FItemIndex.find(key);
    if (found == FItemIndex.end()) {
      found = FItemIndex.insert(key, {});
      for (const xmlNode *item = node->children; item; item = item->next)
        if (IsElement(item) && LocalName(item) == itemName) {
          const QString saved = ItemPart(item, valueRef).trimmed();
          if (!found->contains(saved)) found->insert(saved, ItemPart(item, labelRef));
        }
    }
    // A value with no matching item is shown as itself.
    return found->value(value.trimmed(), value);
  }

  QString ItemPart(const xmlNode *item, const QString &ref) {
    // "$" or an empty ref gives the item's own text. Otherwise an attribute of that name wins over
    // a child element of that name.
    if (ref.isEmpty() || ref == QLatin1String("$")) return OwnText(item);
    const QByteArray name = ref.toUtf8();
    if (HasAttr(item, name.constData())) return Attr(item, name.constData());
    return OwnText(DataChild(item, ref));
  }

  // The caption of a field, which takes its reserve off the value area.
  void LayoutCaption(const xmlNode *field, QRectF &area) {
    // Placement "right", "top" or "bottom" takes reserve points off that side of area; any other
    // value takes them off the left. Reserve defaults to the whole span and is clamped to 0..span.
    // A 200-wide area with a left caption of reserve 60 gives a 60-wide caption and a 140-wide
    // value area. Without a reserve the caption takes all 200, and LayoutValue then draws nothing.
    const xmlNode *caption = ChildNamed(field, "caption");
    if (!caption || !PresenceVisible(caption)) return;
    const xmlNode *content = FirstElementChild(ChildNamed(caption, "value"));
    if (!IsNamed(content, "text")) {
      if (content) Incomplete();  // rich-text captions lie outside the subset
      return;
    }
    TXfaBox box;
    box.Kind = xkText;
    box.Text = OwnText(content);
    const xmlNode *font = ChildNamed(caption, "font");
    ApplyFont(box, font ? font : ChildNamed(field, "font"));
    ApplyPara(box, ChildNamed(caption, "para"));
    ApplyMargin(box, ChildNamed(caption, "margin"));
    const QString placement = Attr(caption, "placement").trimmed().toLower();
    const bool vertical = placement == QLatin1String("top") || placement == QLatin1String("bottom");
    const float span = float(vertical ? area.height() : area.width());
    const float reserve = std::clamp(Measure(caption, "reserve", span), 0.f, span);
    QRectF captionRect = area;
    if (placement == QLatin1String("right")) {
      captionRect.setLeft(area.right() - reserve);
      area.setRight(area.right() - reserve);
    } else if (placement == QLatin1String("top")) {
      captionRect.setHeight(reserve);
      area.setTop(area.top() + reserve);
    } else if (placement == QLatin1String("bottom")) {
      captionRect.setTop(area.bottom() - reserve);
      area.setBottom(area.bottom() - reserve);
    } else {
      captionRect.setWidth(reserve);
      area.setLeft(area.left() + reserve);
    }
    box.X = float(captionRect.x());
    box.Y = float(captionRect.y());
    box.W = float(captionRect.width());
    box.H = float(captionRect.height());
    // A blank caption still takes its reserve but adds no box.
    if (!box.Text.trimmed().isEmpty()) AddBox(box);
  }

  void LayoutValue(const xmlNode *field, const xmlNode *ui, const QRectF &area, const QString &value) {
    // Blank values and empty areas add nothing. Vertical alignment is middle, not top, when the
    // field's para gives no vAlign. A zero left or right inset becomes 1 point so the text keeps
    // off the frame.
    if (value.trimmed().isEmpty() || area.width() <= 0 || area.height() <= 0) return;
    TXfaBox box;
    box.Kind = xkText;
    box.Text = value;
    box.X = float(area.x());
    box.Y = float(area.y());
    box.W = float(area.width());
    box.H = float(area.height());
    ApplyFont(box, ChildNamed(field, "font"));
    const xmlNode *para = ChildNamed(field, "para");
    ApplyPara(box, para);
    if (!HasAttr(para, "vAlign")) box.VAlign = xaMiddle;
    ApplyMargin(box, ChildNamed(ui, "margin"));
    if (box.Insets[1] == 0) box.Insets[1] = 1;
    if (box.Insets[3] == 0) box.Insets[3] = 1;
    AddBox(box);
  }

  // A check box: a square of the button's size in the value area, marked
  // with an X when the value is its on-value.
  void LayoutCheck(const xmlNode *field, const xmlNode *ui, const QRectF &area, const QString &value) {
    // The side is the button's size (10 when missing), limited by the area's width and height.
    // Horizontal placement defaults to left and vertical to middle.
    const float side = std::min({Measure(ui, "size", 10), float(area.width()), float(area.height())});
    if (side <= 0) return;
    TXfaBox square;
    const xmlNode *para = ChildNamed(field, "para");
    const QString h = Attr(para, "hAlign").trimmed().toLower();
    const QString v = Attr(para, "vAlign").trimmed().toLower();
    square.X = float(h == QLatin1String("center")  ? area.center().x() - side / 2
                     : h == QLatin1String("right") ? area.right() - side
                                                   : area.left());
    square.Y = float(v == QLatin1String("top")      ? area.top()
                     : v == QLatin1String("bottom") ? area.bottom() - side
                                                    : area.center().y() - side / 2);
    square.W = square.H = side;
    // When the ui's border defines no edge, all four edges of the square are shown with their
    // defaults.
    if (!ApplyBorder(square, ChildNamed(ui, "border")))
      for (TXfaEdge &edge : square.Edges) edge.Visible = true;
    AddBox(square);
    const QString mark = value.trimmed();
    // The on-value is the first item of the field's first "items" list. Without one, any value
    // other than blank, "0" or "off" (any case) checks the box.
    const QString onValue = OwnText(FirstElementChild(ChildNamed(field, "items"))).trimmed();
    if (mark.isEmpty() || mark == QLatin1String("0") || mark.compare(QLatin1String("off"), Qt::CaseInsensitive) == 0)
      return;
    if (!onValue.isEmpty() && onValue.compare(mark, Qt::CaseInsensitive) != 0) return;
    TXfaBox cross;
    cross.Kind = xkText;
    cross.Text = QStringLiteral("X");
    cross.FontStyle = xfBold;
    cross.HAlign = xhCenter;
    cross.VAlign = xaMiddle;
    cross.X = square.X;
    cross.Y = square.Y;
    cross.W = cross.H = side;
    // For a side of 10 the X is a 9-point bold letter with 2.2-point insets all round. Small
    // squares keep at least a 4-point font and 1-point insets.
    cross.FontSize = std::max(4.f, 0.9f * side);
    std::fill(std::begin(cross.Insets), std::end(cross.Insets), std::max(1.f, 0.22f * side));
    AddBox(cross);
  }

  void LayoutBarcode(const TXfaBox &frame, const xmlNode *barcode, const QString &value) {
    // Only interleaved 2 of 5 is drawn. Any other type marks the layout incomplete and draws
    // nothing, not even the frame.
    if (Attr(barcode, "type").trimmed().compare(QLatin1String("code2Of5Interleaved"), Qt::CaseInsensitive) != 0)
      return Incomplete();
    if (value.isEmpty()) return;
    if (value.size() > kMaxBarcodeDigits) return Incomplete();
    double ratio = XfaMeasure(Attr(barcode, "wideNarrowRatio"), 3);
    // An unparsable ratio takes the fallback 3, and a ratio under 2 is also replaced by 3.
    if (ratio < 2) ratio = 3;
    const QList<double> elements = Interleaved2of5Elements(value, ratio);
    if (elements.isEmpty()) return Incomplete();  // letters: no bars that would read as another value
    double modules = 0;
    for (double width : elements) modules += width;
    // The bars fill the frame width. One unit is frame.W divided by the sum of all element widths,
    // so with W 100 and a sum of 50 a narrow element is 2 points wide and a ratio-3 wide element
    // 6.
    const double module = frame.W / modules;
    double x = frame.X;
    for (qsizetype i = 0; i < elements.size(); ++i) {
      const double width = elements[i] * module;
      // Even positions are bars with black fill; odd positions are spaces that only advance x.
      if (i % 2 == 0) {
        TXfaBox bar;
        bar.X = float(x);
        bar.Y = frame.Y;
        bar.W = float(width);
        bar.H = frame.H;
        bar.Fill = 0;
        AddBox(bar);
      }
      x += width;
    }
  }

  // ---- Containers ------------------------------------------------------------------------------

  // A break before or after a container starts a new page.
  static bool BreaksPage(const xmlNode *node, bool before) {
    // A breakBefore or breakAfter element breaks when its targetType is empty, "pageArea" or
    // "contentArea" (any case). Without such an element, the "before" or "after" attribute of a
    // "break" element is checked for the same two targets.
    const xmlNode *breakNode = ChildNamed(node, before ? "breakBefore" : "breakAfter");
    if (breakNode) {
      const QString target = Attr(breakNode, "targetType").trimmed().toLower();
      return target.isEmpty() || target == QLatin1String("pagearea") || target == QLatin1String("contentarea");
    }
    const QString old = Attr(ChildNamed(node, "break"), before ? "before" : "after").trimmed().toLower();
    return old == QLatin1String("pagearea") || old == QLatin1String("contentarea");
  }

  // The height a child takes in a flow: its own, else what its content takes.
  float FlowHeight(const xmlNode *child, float measured) {
    // A positive h wins. Otherwise the larger of minH and the measured content is used, so minH 20
    // with content reaching 35 gives 35.
    const float h = Measure(child, "h", 0);
    if (h > 0) return h;
    return std::max(Measure(child, "minH", 0), measured);
  }

  // Lays out one child at (x, y) and returns the height its content reaches below y.
  float LayoutChild(const xmlNode *child, float x, float y, bool flowed, xmlNode *scope, const QString *groupValue,
                    int depth) {
    // Containers report their content extent, while draws and fields report 0 and leave their
    // height to FlowHeight. In a flow the child's own y is subtracted, so that PlacedBox adding it
    // back leaves the item at the flow position. A subformSet marks the layout incomplete and adds
    // nothing.
    if (IsContainer(child)) return LayoutContainer(child, x, y, flowed, scope, depth + 1);
    if (IsNamed(child, "draw")) {
      LayoutDraw(child, x, flowed ? y - Measure(child, "y", 0) : y);
      return 0;
    }
    if (IsNamed(child, "field")) {
      LayoutField(child, x, flowed ? y - Measure(child, "y", 0) : y, scope, groupValue);
      return 0;
    }
    if (IsNamed(child, "subformSet")) Incomplete();
    return 0;
  }

  // Lays out a container; in a flow its own x and y are ignored. Returns
  // the height its content reaches below its origin.
  float LayoutContainer(const xmlNode *container, float x, float y, bool flowed, xmlNode *scope, int depth) {
    // Past kMaxDepth the container is left out and the layout marked incomplete.
    if (depth > kMaxDepth) {
      Incomplete();
      return 0;
    }
    if (!Visible(container)) return 0;
    // A container whose direct children include a button field is skipped whole and takes no
    // height of its own.
    for (const xmlNode *child = container->children; child; child = child->next)
      if (IsNamed(child, "field") && ButtonUi(child)) return 0;
    if (!flowed) {
      x += Measure(container, "x", 0);
      y += Measure(container, "y", 0);
    }
    // Remembered so the border frame can be inserted before every box of the content.
    const qsizetype firstBox = FLayout.FBoxes.size();
    float extent = 0;
    // An exclusion group resolves one value for the whole group, keeps the outer scope and passes
    // that value to each member field. Other containers switch to the data group they bind to.
    if (IsNamed(container, "exclGroup")) {
      const QString groupValue = BoundValue(container, scope);
      extent = LayoutChildren(container, x, y, scope, &groupValue, depth);
    } else {
      extent = LayoutChildren(container, x, y, ContainerScope(container, scope), nullptr, depth);
    }
    // The container's border goes under its content, around the room it takes.
    TXfaBox frame;
    // The frame, with its fill, is added only when the container has a positive w and a positive
    // height (its own h, minH or content).
    if (ApplyBorder(frame, ChildNamed(container, "border")) || frame.Fill != kXfaNoColor) {
      frame.X = x;
      frame.Y = y;
      frame.W = Measure(container, "w", 0);
      frame.H = FlowHeight(container, extent);
      if (frame.W > 0 && frame.H > 0) AddBox(frame, firstBox);
    }
    return extent;
  }

  // Lays out the children of a container by its layout: positioned, top to
  // bottom ("tb") or in rows that wrap at its width ("lr-tb").
  float LayoutChildren(const xmlNode *container, float x, float y, xmlNode *scope, const QString *groupValue,
                       int depth) {
    // An empty layout or "position" places children by their own coordinates. An unknown layout is
    // placed the same way and marks the layout incomplete.
    const QString layout = Attr(container, "layout").trimmed().toLower();
    const bool topToBottom = layout == QLatin1String("tb");
    const bool rows = layout == QLatin1String("lr-tb");
    if (!layout.isEmpty() && !topToBottom && !rows && layout != QLatin1String("position")) Incomplete();
    const float width = Measure(container, "w", 0);
    float extent = 0, rowX = 0, rowY = 0, rowHeight = 0;
    for (const xmlNode *child = container->children; child; child = child->next) {
      if (!IsElement(child) || !TakesPart(child)) continue;
      // Stops at the box cap, or once a break or an overflow earlier in the body has filled the
      // page.
      if (FLayout.FBoxes.size() >= kMaxBoxes || (FInBody && FPageFull)) {
        Incomplete();
        break;
      }
      // Positioned children sit at the container origin plus their own x and y. The extent grows
      // to the farther of their content bottom and their own h, both measured below their y.
      if ((!topToBottom && !rows) || !IsFlowItem(child)) {
        const float childY = Measure(child, "y", 0);
        extent = std::max({extent, childY + LayoutChild(child, x, y, false, scope, groupValue, depth),
                           childY + Measure(child, "h", 0)});
        continue;
      }
      // A break-before ends the body page unless nothing has been placed yet in this flow and the
      // flow starts at the content-area top.
      if (FInBody && BreaksPage(child, true) && (rowY > 0 || rowX > 0 || y > FBodyTopValue)) {
        FPageFull = true;
        Incomplete();
        break;
      }
      const float childW = Measure(child, "w", 0);
      // With width 300 and children 120 wide, the first two sit at x 0 and 120. The third would
      // reach 360, past 300.5, so it starts a new row below the tallest of the first two. A child
      // without a width starts a new row unless the row is still empty.
      if (rows && rowX > 0 && (childW <= 0 || rowX + childW > width + kLengthSlack)) {
        rowY += rowHeight;
        rowX = rowHeight = 0;
      }
      // Checked before the child is laid out, so a child starting below the content area adds
      // nothing.
      if (FInBody && y + rowY > FBodyBottom) {
        FPageFull = true;  // the flow has left the page: the rest lies on later pages
        Incomplete();
        break;
      }
      // Rows place their items themselves; a top-to-bottom flow keeps a
      // draw's or field's own x.
      const float childX = rows && !IsContainer(child) ? x + rowX - Measure(child, "x", 0) : x + rowX;
      const float used =
          FlowHeight(child, LayoutChild(child, childX, y + rowY, true, scope, groupValue, depth));
      // A break-after keeps this child but stops the flow before the next one.
      if (FInBody && BreaksPage(child, false)) FPageFull = true;
      // Only rows with known widths put children side by side; otherwise each child stacks below
      // the previous one.
      if (rows && childW > 0 && width > 0) {
        rowX += childW;
        rowHeight = std::max(rowHeight, used);
      } else {
        rowY += used;
        rowX = rowHeight = 0;
      }
      extent = std::max(extent, rowY + rowHeight);
    }
    return extent;
  }

  // ---- The page ---------------------------------------------------------------------------------

  void Build(xmlDoc *templateDoc, xmlDoc *datasets) {
    // The first subform anywhere in the template is the root, and its name picks the data record.
    const xmlNode *top = xmlDocGetRootElement(templateDoc);
    const xmlNode *root = FindFirst(top, "subform", 0);
    if (!root) return;
    ReadData(datasets, Attr(root, "name"));
    const xmlNode *pageSet = ChildNamed(root, "pageSet");
    if (!pageSet) pageSet = FindFirst(root, "pageSet", 0);
    QList<const xmlNode *> pageAreas;
    for (const xmlNode *child = pageSet ? pageSet->children : nullptr; child; child = child->next)
      if (IsNamed(child, "pageArea")) pageAreas << child;
    // Only the first pageArea is laid out.
    if (pageAreas.size() > 1) Incomplete();
    const xmlNode *master = pageAreas.value(0);
    const xmlNode *medium = ChildNamed(master, "medium");
    float shortSide = Measure(medium, "short", 595), longSide = Measure(medium, "long", 842);
    // A missing or non-positive size falls back to 595 by 842 points; landscape swaps the two
    // sides.
    if (shortSide <= 0 || longSide <= 0) shortSide = 595, longSide = 842;
    const bool landscape = Attr(medium, "orientation").trimmed().compare(QLatin1String("landscape"),
                                                                        Qt::CaseInsensitive) == 0;
    FLayout.FWidth = landscape ? longSide : shortSide;
    FLayout.FHeight = landscape ? shortSide : longSide;
    // Master-page content is laid out at the page origin before FInBody is set. It is therefore
    // neither clipped to the content area nor stopped by breaks, and it lies under the body
    // content.
    for (const xmlNode *child = master ? master->children : nullptr; child; child = child->next) {
      if (!IsElement(child)) continue;
      if (IsNamed(child, "draw")) LayoutDraw(child, 0, 0);
      else if (IsContainer(child)) LayoutContainer(child, 0, 0, false, FRecord, 1);
      else if (IsNamed(child, "field")) LayoutField(child, 0, 0, FRecord, nullptr);
    }
    const xmlNode *contentArea = ChildNamed(master, "contentArea");
    const float originX = Measure(contentArea, "x", 0), originY = Measure(contentArea, "y", 0);
    FBodyTopValue = originY;
    // Without an h the content area reaches the bottom of the page.
    FBodyBottom = HasAttr(contentArea, "h") ? originY + Measure(contentArea, "h", 0) : FLayout.FHeight;
    FInBody = true;
    // The root subform flows (or positions) its children inside the content
    // area, bound to the data record.
    LayoutChildren(root, originX, originY, FRecord, nullptr, 0);
    FInBody = false;
  }

  // The first element with that local name in document order, within a
  // bounded depth.
  static const xmlNode *FindFirst(const xmlNode *node, const char *name, int depth) {
    // The node itself counts, and children are searched depth-first in document order. A deep
    // match early in the document therefore wins over a shallower one later. A branch deeper than
    // kMaxDepth is not searched.
    if (!node || depth > kMaxDepth) return nullptr;
    if (IsNamed(node, name)) return node;
    for (const xmlNode *child = node->children; child; child = child->next)
      if (IsElement(child))
        if (const xmlNode *found = FindFirst(child, name, depth + 1)) return found;
    return nullptr;
  }
};

TXfaBuilder::TXfaBuilder(TXfaLayout &layout, TXfaVariant variant)
    : FState(std::make_unique<TState>(layout, variant)) {}

// Defined here, where TState is complete, which the unique_ptr needs in order to destroy it.
TXfaBuilder::~TXfaBuilder() = default;

void TXfaBuilder::Build(_xmlDoc *templateDoc, _xmlDoc *datasetsDoc) { FState->Build(templateDoc, datasetsDoc); }

std::unique_ptr<TXfaLayout> BuildXfaLayout(const QString &templateXml, const QString &datasetsXml,
                                           TXfaVariant variant) {
  // Returns null when the template does not parse, has no root element, or yields no boxes at all.
  const TXmlDocPtr templateDoc = ParseXfaPacket(templateXml, "template");
  if (!templateDoc || !xmlDocGetRootElement(templateDoc.get())) return nullptr;
  const TXmlDocPtr datasets = ParseXfaPacket(datasetsXml, "datasets");
  auto layout = std::make_unique<TXfaLayout>();
  // A datasets packet that is given but does not parse leaves the fields with their template
  // values and marks the layout incomplete. An empty packet is not an error.
  if (!datasetsXml.trimmed().isEmpty() && !datasets) layout->FComplete = false;  // values unknown
  TXfaBuilder(*layout, variant).Build(templateDoc.get(), datasets.get());
  if (layout->FBoxes.isEmpty()) return nullptr;
  return layout;
}

void RegisterXfaLayouts() {
  // Installs BuildXfaLayout as the layout builder. Its result converts to the view pointer type,
  // so a null layout becomes a null view.
  SetXfaLayoutBuilder([](const QString &templateXml, const QString &datasetsXml,
                         TXfaVariant variant) -> std::unique_ptr<TXfaLayoutView> {
    return BuildXfaLayout(templateXml, datasetsXml, variant);
  });
}
