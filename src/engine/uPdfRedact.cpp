#include "uPdfRedact.h"
#include "uPdfiumEngine.h"

#include "uFormat.h"
#include "uLang.h"
#include "uLog.h"
#include "uPdfContent.h"
#include "uPdfFontMetrics.h"
#include "uPdfImageStreams.h"
#include "uPdfWriteSupport.h"
#include "uWorkBudget.h"

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <QHash>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <set>

// Redaction edits the page's content operators in place. Whatever lies
// outside the boxes keeps its own bytes: a shown string loses only the
// codes under a box, each replaced by a TJ displacement of exactly its
// advance, so every other glyph stays where it was with its font, size,
// spacing and colour; a path loses only the subpaths inside a box; an image
// or form XObject under a box is replaced by an edited copy. The engine
// tells where each glyph's ink lies (its text page) and decodes images.

namespace {

constexpr int kMaxFormDepth = 16;
constexpr int kRedactJpegQuality = 92;
constexpr double kRasterDpi = 150;
// The most pixels an image is cut with. A larger one (a soft mask the width
// of a poster) is redacted at a reduced size of at most this many pixels and
// the result says so: cutting it whole would hold the file for minutes.
constexpr qint64 kMaxCutPixels = 16'777'216;
// How far (points) a glyph origin computed from the content may lie from
// the engine's for the two to be the same glyph.
constexpr double kOriginTolerance = 0.25;

struct TBox {
  QRectF Rect;  // x1 < x2, y1 < y2 (top() is the lower edge)
  bool White = false;
};
using TBoxes = QList<TBox>;

TBoxes PageBoxes(const QList<TPdfRedactItem> &items, int pageIndex) {
  TBoxes boxes;
  for (const TPdfRedactItem &item : items) {
    if (item.PageIndex != pageIndex) continue;
    const double x1 = std::min(item.Rect.Left, item.Rect.Right), x2 = std::max(item.Rect.Left, item.Rect.Right);
    const double y1 = std::min(item.Rect.Top, item.Rect.Bottom), y2 = std::max(item.Rect.Top, item.Rect.Bottom);
    if (x2 > x1 && y2 > y1) boxes.append({QRectF(x1, y1, x2 - x1, y2 - y1), item.White});
  }
  return boxes;
}

// The boxes moved from page space (measured from the corner of the box the
// reader sees) into the page's own coordinates, where its content, its
// characters and its annotations lie.
TBoxes InPageCoordinates(TBoxes boxes, FPDF_PAGE page) {
  const QPointF origin = PageOrigin(page);
  for (TBox &box : boxes) box.Rect.translate(origin);
  return boxes;
}

bool HitsAny(const QRectF &r, const TBoxes &boxes) {
  return std::any_of(boxes.begin(), boxes.end(), [&](const TBox &b) { return StrictOverlap(r, b.Rect); });
}

bool InsideOne(const QRectF &r, const TBoxes &boxes) {
  return std::any_of(boxes.begin(), boxes.end(), [&](const TBox &b) {
    return r.left() >= b.Rect.left() && r.right() <= b.Rect.right() && r.top() >= b.Rect.top() &&
           r.bottom() <= b.Rect.bottom();
  });
}

// A glyph box without area (a space, a glyph without outline) is judged by
// its centre, so that such a glyph under a box is not kept.
bool CharHit(const QRectF &box, const TBoxes &boxes) {
  if (box.width() > 0 && box.height() > 0) return HitsAny(box, boxes);
  const QPointF c = box.center();
  return std::any_of(boxes.begin(), boxes.end(), [&](const TBox &b) {
    return c.x() > b.Rect.left() && c.x() < b.Rect.right() && c.y() > b.Rect.top() && c.y() < b.Rect.bottom();
  });
}

// ---- The engine's view of the page's glyphs ----

struct TEngineChar {
  QPointF Origin;
  QRectF Box;
  bool HasBox = false;
  FPDF_FONT Font = nullptr;
  unsigned Unicode = 0;
};

// The page's glyphs by origin, in cells of one point.
class TCharIndex {
public:
  void Add(const TEngineChar &c) {
    FCells[Key(Cell(c.Origin))].append(int(FChars.size()));
    FChars.push_back(c);
  }

  const TEngineChar *Near(const QPointF &origin, double tolerance) const {
    const TEngineChar *best = nullptr;
    double bestDistance = tolerance;
    const QPoint cell = Cell(origin);
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy)
        for (int i : FCells.value(Key(cell + QPoint(dx, dy)))) {
          const double d = std::hypot(FChars[i].Origin.x() - origin.x(), FChars[i].Origin.y() - origin.y());
          if (d <= bestDistance) bestDistance = d, best = &FChars[i];
        }
    return best;
  }

  const std::vector<TEngineChar> &Chars() const { return FChars; }

private:
  static QPoint Cell(const QPointF &p) { return QPoint(int(std::floor(p.x())), int(std::floor(p.y()))); }
  static qint64 Key(const QPoint &p) { return (qint64(p.x()) << 32) ^ qint64(quint32(p.y())); }

  QHash<qint64, QList<int>> FCells;
  std::vector<TEngineChar> FChars;
};

TCharIndex ReadEngineChars(FPDF_TEXTPAGE text) {
  const auto &api = Engine();
  TCharIndex index;
  const int count = text ? api.FPDFText_CountChars(text) : 0;
  for (int i = 0; i < count; ++i) {
    if (api.FPDFText_IsGenerated && api.FPDFText_IsGenerated(text, i) == 1) continue;
    TEngineChar c;
    double x = 0, y = 0, left = 0, right = 0, bottom = 0, top = 0;
    if (!api.FPDFText_GetCharOrigin(text, i, &x, &y)) continue;
    c.Origin = QPointF(x, y);
    c.HasBox = api.FPDFText_GetCharBox(text, i, &left, &right, &bottom, &top) != 0;
    c.Box = QRectF(QPointF(left, bottom), QPointF(right, top)).normalized();
    FPDF_PAGEOBJECT object = api.FPDFText_GetTextObject(text, i);
    c.Font = object ? api.FPDFTextObj_GetFont(object) : nullptr;
    c.Unicode = api.FPDFText_GetUnicode ? api.FPDFText_GetUnicode(text, i) : 0;
    index.Add(c);
  }
  return index;
}

// The glyphs that the engine still finds under a box of the written page.
int CharsUnderBoxes(FPDF_DOCUMENT doc, int pageIndex, const TBoxes &boxes) {
  const auto &api = Engine();
  TPagePtr page(api.FPDF_LoadPage(doc, pageIndex));
  TTextPagePtr text(page ? api.FPDFText_LoadPage(page.get()) : nullptr);
  if (!text) return 0;
  const TCharIndex chars = ReadEngineChars(text.get());
  return int(std::count_if(chars.Chars().begin(), chars.Chars().end(),
                           [&](const TEngineChar &c) { return c.HasBox && CharHit(c.Box, boxes); }));
}

// ---- Content editing ----

struct TTextState {
  QPDFObjectHandle Font;
  double Size = 0, CharSpace = 0, WordSpace = 0, Scale = 1, Leading = 0, Rise = 0;
};

struct TGraphicsState {
  QTransform Ctm;
  TTextState Text;
  double LineWidth = 1;
};

// What became of an image drawn under a box: kept, dropped, or replaced by
// its cut copy (an indirect object of the document).
struct TImageCut {
  bool Dropped = false;
  std::optional<QPDFObjectHandle> With;
};

// An image drawn at one place of the page: the same image drawn at the same
// place again (by another form, say) gets the same cut.
using TDrawKey = std::pair<QPDFObjGen, std::array<qint64, 6>>;

TDrawKey DrawKey(QPDFObjectHandle image, const QTransform &m) {
  const auto q = [](double v) { return qint64(std::llround(v * 1e4)); };
  return {image.getObjGen(), {q(m.m11()), q(m.m12()), q(m.m21()), q(m.m22()), q(m.dx()), q(m.dy())}};
}

// What every content of one page shares while it is edited.
struct TPageWork {
  QPDF &Pdf;
  const TBoxes &Boxes;
  const TCharIndex &Chars;
  QStringList &Notes;
  std::map<QPDFObjGen, std::shared_ptr<TFontMetrics>> Metrics;
  std::map<TDrawKey, TImageCut> Cuts;
};

std::string WithoutKeys(QPDFObjectHandle dict, std::initializer_list<const char *> keys) {
  QPDFObjectHandle copy = dict.shallowCopy();
  for (const char *key : keys) copy.removeKey(key);
  return copy.unparse();
}

// Edits one content stream (a page's or a form's). Unchanged operators are
// copied byte for byte, with the white space and comments around them.
class TContentEditor {
public:
  TContentEditor(TPageWork &work, QPDFObjectHandle resources, const TGraphicsState &start, int depth)
      : FWork(work), FResources(resources), FState(start), FDepth(depth) {}

  // The edited content, or nothing when nothing in it changed.
  std::optional<std::string> Edit(const std::string &data);
  // The resources of the edited content: an own copy once anything changed.
  QPDFObjectHandle Resources() { return FOwnResources.isDictionary() ? FOwnResources : FResources; }
  // Operators that close what the content left open (text object, saved states).
  std::string Closing() const {
    std::string text = FInText ? "\nET" : "";
    for (size_t i = 0; i < FStack.size(); ++i) text += "\nQ";
    return text;
  }

private:
  // Output.
  void Keep(const TContentOp &op);
  void Replace(const TContentOp &op, const std::string &text);
  void Drop(const TContentOp &op) { Replace(op, std::string()); }

  void Handle(const TContentOp &op);
  void HandleState(const TContentOp &op);
  void HandlePath(size_t paintIndex);
  void HandleXObject(const TContentOp &op);
  void HandleInlineImage(const TContentOp &op);
  void HandleMarkedContent(const TContentOp &op);

  void ShowText(const TContentOp &op);
  const TFontMetrics &Metrics();
  void NextLine(double tx, double ty);
  QPDFObjectHandle Resource(const char *kind, QPDFObjectHandle name);
  std::string AddXObject(QPDFObjectHandle xobject);
  std::string AddIndirect(QPDFObjectHandle xobject);
  void EditForm(const TContentOp &op, QPDFObjectHandle form);
  const TImageCut &CutOnce(QPDFObjectHandle image);
  std::optional<QPDFObjectHandle> CutImage(const TDecodedImage &image, QPDFObjectHandle source);
  void NoteReduced(const TDecodedImage &image);
  QPDFObjectHandle OwnResources();
  void PruneResources();

  TPageWork &FWork;
  QPDFObjectHandle FResources;
  QPDFObjectHandle FOwnResources;
  TGraphicsState FState;
  std::vector<TGraphicsState> FStack;
  int FDepth;
  bool FInText = false;
  QTransform FTm, FTlm;
  bool FChanged = false;

  const std::string *FData = nullptr;
  const std::vector<TContentOp> *FOps = nullptr;
  std::vector<std::string> FOut;
  size_t FDone = 0;                  // bytes of the data already handed to FOut
  std::vector<size_t> FPath;         // indices of the pending path construction operators
  std::set<std::string> FUsedNames;  // XObject names the edited content draws

  struct TMarked {
    size_t Piece = 0;                // FOut index of its BDC
    const TContentOp *Op = nullptr;  // the BDC when it carries text, else null
    bool Removed = false;
  };
  std::vector<TMarked> FMarked;
};

std::optional<std::string> TContentEditor::Edit(const std::string &data) {
  const std::vector<TContentOp> ops = ParseContent(FWork.Pdf, data);
  FData = &data;
  FOps = &ops;
  for (size_t i = 0; i < ops.size(); ++i) {
    const std::string &name = ops[i].Operator;
    static const std::set<std::string> kBuild{"m", "l", "c", "v", "y", "h", "re", "W", "W*"};
    static const std::set<std::string> kPaint{"S", "s", "f", "F", "f*", "B", "B*", "b", "b*", "n"};
    if (kBuild.count(name)) {
      FPath.push_back(i);
    } else if (kPaint.count(name)) {
      HandlePath(i);
    } else {
      for (size_t p : FPath) Keep(ops[p]);
      FPath.clear();
      Handle(ops[i]);
    }
  }
  for (size_t p : FPath) Keep(ops[p]);
  FPath.clear();
  if (!FChanged) return std::nullopt;
  std::string out;
  for (const std::string &piece : FOut) out += piece;
  out += data.substr(FDone);
  PruneResources();
  return out;
}

void TContentEditor::Keep(const TContentOp &op) {
  FOut.push_back(FData->substr(FDone, op.End - FDone));
  FDone = op.End;
  if (op.Operator == "Do" && op.Operands.size() == 1 && op.Operands[0].isName())
    FUsedNames.insert(op.Operands[0].getName());
}

void TContentEditor::Replace(const TContentOp &op, const std::string &text) {
  FOut.push_back(FData->substr(FDone, op.Begin - FDone) + (text.empty() ? std::string() : "\n" + text + "\n"));
  FDone = op.End;
  FChanged = true;
}

void TContentEditor::Handle(const TContentOp &op) {
  const std::string &name = op.Operator;
  if (name == "Tj" || name == "TJ" || name == "'" || name == "\"") {
    ShowText(op);
  } else if (name == "Do") {
    HandleXObject(op);
  } else if (name == "BI") {
    HandleInlineImage(op);
  } else if (name == "BDC" || name == "BMC" || name == "EMC") {
    HandleMarkedContent(op);
  } else if (name == "Q" && FStack.empty()) {
    Drop(op);  // a restore without its save would undo the state the page's wrapper set
  } else {
    HandleState(op);
    Keep(op);
  }
}

void TContentEditor::HandleState(const TContentOp &op) {
  const std::string &name = op.Operator;
  std::vector<QPDFObjectHandle> &a = op.Operands;
  TTextState &t = FState.Text;
  const double a0 = a.empty() ? 0.0 : NumberOf(a[0]);
  if (name == "q") {
    FStack.push_back(FState);
  } else if (name == "Q") {
    FState = FStack.back();
    FStack.pop_back();
  } else if (name == "cm" && a.size() == 6) {
    FState.Ctm = OperandMatrix(a) * FState.Ctm;
  } else if (name == "w" && a.size() == 1) {
    FState.LineWidth = a0;
  } else if (name == "gs" && a.size() == 1) {
    QPDFObjectHandle gs = Resource("/ExtGState", a[0]);
    if (gs.isDictionary() && gs.getKey("/LW").isNumber()) FState.LineWidth = NumberOf(gs.getKey("/LW"));
    QPDFObjectHandle font = gs.isDictionary() ? gs.getKey("/Font") : QPDFObjectHandle::newNull();
    if (font.isArray() && font.getArrayNItems() == 2)
      t.Font = font.getArrayItem(0), t.Size = NumberOf(font.getArrayItem(1));
  } else if (name == "BT") {
    FInText = true;
    FTm = FTlm = QTransform();
  } else if (name == "ET") {
    FInText = false;
  } else if (name == "Tf" && a.size() == 2) {
    t.Font = Resource("/Font", a[0]);
    t.Size = NumberOf(a[1]);
  } else if (name == "Tc" && a.size() == 1) {
    t.CharSpace = a0;
  } else if (name == "Tw" && a.size() == 1) {
    t.WordSpace = a0;
  } else if (name == "Tz" && a.size() == 1) {
    t.Scale = a0 / 100.0;
  } else if (name == "TL" && a.size() == 1) {
    t.Leading = a0;
  } else if (name == "Ts" && a.size() == 1) {
    t.Rise = a0;
  } else if ((name == "Td" || name == "TD") && a.size() == 2) {
    if (name == "TD") t.Leading = -NumberOf(a[1]);
    NextLine(a0, NumberOf(a[1]));
  } else if (name == "Tm" && a.size() == 6) {
    FTm = FTlm = OperandMatrix(a);
  } else if (name == "T*") {
    NextLine(0, -t.Leading);
  }
}

void TContentEditor::NextLine(double tx, double ty) {
  FTlm = QTransform::fromTranslate(tx, ty) * FTlm;
  FTm = FTlm;
}

QPDFObjectHandle TContentEditor::Resource(const char *kind, QPDFObjectHandle name) {
  if (!name.isName() || !FResources.isDictionary()) return QPDFObjectHandle::newNull();
  QPDFObjectHandle dict = FResources.getKey(kind);
  return dict.isDictionary() ? dict.getKey(name.getName()) : QPDFObjectHandle::newNull();
}

const TFontMetrics &TContentEditor::Metrics() {
  QPDFObjectHandle font = FState.Text.Font;
  const QPDFObjGen key = font.isIndirect() ? font.getObjGen() : QPDFObjGen();
  auto found = FWork.Metrics.find(key);
  if (found == FWork.Metrics.end() || !font.isIndirect())
    found = FWork.Metrics.insert_or_assign(key, std::make_shared<TFontMetrics>(font)).first;
  return *found->second;
}

// ---- Text ----

// The advance of a glyph whose font does not list widths (the standard
// fonts), as the engine measures it; -1 when it cannot tell.
double EngineWidth(const TEngineChar *c) {
  const auto &api = Engine();
  float width = 0;
  if (!c || !c->Font || !c->Unicode || !api.FPDFFont_GetGlyphWidth ||
      !api.FPDFFont_GetGlyphWidth(c->Font, c->Unicode, 1.0f, &width))
    return -1;
  return width;
}

void TContentEditor::ShowText(const TContentOp &op) {
  TTextState &t = FState.Text;
  std::string prefix;
  std::vector<QPDFObjectHandle> elements;
  std::vector<QPDFObjectHandle> &a = op.Operands;
  if (op.Operator == "'" || op.Operator == "\"") {
    if (op.Operator == "\"" && a.size() == 3) {
      t.WordSpace = NumberOf(a[0]);
      t.CharSpace = NumberOf(a[1]);
      prefix = PdfNumber(t.WordSpace) + " Tw " + PdfNumber(t.CharSpace) + " Tc ";
    }
    NextLine(0, -t.Leading);
    prefix += "T* ";
  }
  if (op.Operator == "TJ" && a.size() == 1 && a[0].isArray())
    elements = a[0].getArrayAsVector();
  else if (!a.empty() && a.back().isString())
    elements.push_back(a.back());
  const TFontMetrics &metrics = Metrics();
  const double size = t.Size, scale = t.Scale;
  const auto advanceBy = [&](double tx, double ty) { FTm = QTransform::fromTranslate(tx, ty) * FTm; };

  // First pass: where every glyph lies and whether it goes. The items of
  // the new TJ array are built on the way.
  struct TItem {
    bool Number = false;
    double Value = 0;
    std::string Bytes;
  };
  std::vector<TItem> items;
  bool anyHit = false, layoutKnown = true;
  const QTransform startTm = FTm;
  for (QPDFObjectHandle element : elements) {
    if (element.isNumber()) {
      const double n = element.getNumericValue();
      metrics.Vertical() ? advanceBy(0, -n / 1000 * size) : advanceBy(-n / 1000 * size * scale, 0);
      items.push_back({true, n, {}});
      continue;
    }
    if (!element.isString()) continue;
    const std::string bytes = element.getStringValue();
    std::vector<TGlyphCode> codes;
    if (!metrics.Split(bytes, codes)) {
      layoutKnown = false;
      break;
    }
    size_t at = 0;
    for (const TGlyphCode &code : codes) {
      const QTransform trm = QTransform(size * scale, 0, 0, size, 0, t.Rise) * FTm * FState.Ctm;
      const TEngineChar *engineChar =
          metrics.Vertical() ? nullptr : FWork.Chars.Near(trm.map(QPointF(0, 0)), kOriginTolerance);
      double width = metrics.Width(code);
      if (width < 0 && !metrics.Vertical()) width = EngineWidth(engineChar);
      if (width < 0 && !metrics.Vertical()) {
        layoutKnown = false;
        break;
      }
      const double spacing = t.CharSpace + (code.Length == 1 && code.Code == 32 ? t.WordSpace : 0);
      QRectF own =
          metrics.Vertical()
              ? trm.mapRect(QRectF(-0.5, std::min(width, 0.0), 1.0, std::abs(width)))
              : trm.mapRect(QRectF(0, metrics.Descent(), std::max(width, 0.0), metrics.Ascent() - metrics.Descent()));
      const bool hit =
          engineChar && engineChar->HasBox ? CharHit(engineChar->Box, FWork.Boxes) : CharHit(own, FWork.Boxes);
      const std::string codeBytes = bytes.substr(at, size_t(code.Length));
      at += size_t(code.Length);
      if (metrics.Vertical()) {
        advanceBy(0, width * size + spacing);
      } else {
        advanceBy((width * size + spacing) * scale, 0);
      }
      if (hit) {
        anyHit = true;
        // A displacement of exactly the glyph's advance keeps every later
        // glyph in place. Text of size 0 cannot be displaced (TJ numbers
        // scale with the size); its glyphs go all the same.
        const double n = size == 0            ? 0.0
                         : metrics.Vertical() ? -(width * size + spacing) * 1000 / size
                                              : -(width * 1000 + spacing * 1000 / size);
        if (!items.empty() && items.back().Number)
          items.back().Value += n;
        else
          items.push_back({true, n, {}});
      } else if (!items.empty() && !items.back().Number) {
        items.back().Bytes += codeBytes;
      } else {
        items.push_back({false, 0, codeBytes});
      }
    }
    if (!layoutKnown) break;
  }
  if (!layoutKnown) {
    // The codes or their widths are unknown, so glyphs cannot be placed one
    // by one: the string goes whole when the line it starts could reach a
    // box (text under a box is never kept for want of metrics).
    const QTransform trm = QTransform(size * scale, 0, 0, size, 0, t.Rise) * startTm * FState.Ctm;
    const QRectF reach = trm.mapRect(QRectF(-1, metrics.Descent(), 1e4, metrics.Ascent() - metrics.Descent()));
    if (HitsAny(reach, FWork.Boxes)) {
      for (TMarked &m : FMarked) m.Removed = true;
      Replace(op, prefix.empty() ? std::string() : prefix.substr(0, prefix.size() - 1));
    } else {
      Keep(op);
    }
    return;
  }
  if (!anyHit) {
    Keep(op);
    return;
  }
  for (TMarked &m : FMarked) m.Removed = true;
  std::string array = "[";
  for (const TItem &item : items) {
    if (item.Number) {
      if (std::abs(item.Value) > 1e-6) array += PdfNumber(item.Value) + " ";
    } else {
      array += PdfHexString(item.Bytes) + " ";
    }
  }
  Replace(op, prefix + array + "] TJ");
}

// ---- Paths ----

void TContentEditor::HandlePath(size_t paintIndex) {
  const std::vector<TContentOp> &ops = *FOps;
  const TContentOp &paint = ops[paintIndex];
  const bool clips = std::any_of(FPath.begin(), FPath.end(),
                                 [&](size_t i) { return ops[i].Operator == "W" || ops[i].Operator == "W*"; });
  if (clips || paint.Operator == "n" || FPath.empty()) {
    for (size_t i : FPath) Keep(ops[i]);
    FPath.clear();
    Keep(paint);
    return;
  }
  // Subpaths: each starts at m or re; what follows without its own m
  // belongs to the subpath before it.
  struct TSubpath {
    std::vector<size_t> Ops;
    QPolygonF Points;
  };
  std::vector<TSubpath> subpaths;
  for (size_t i : FPath) {
    const TContentOp &op = ops[i];
    if (op.Operator == "m" || op.Operator == "re" || subpaths.empty()) subpaths.emplace_back();
    subpaths.back().Ops.push_back(i);
    std::vector<QPDFObjectHandle> &a = op.Operands;
    if (op.Operator == "re" && a.size() == 4) {
      const double x = NumberOf(a[0]), y = NumberOf(a[1]), w = NumberOf(a[2]), h = NumberOf(a[3]);
      subpaths.back().Points << QPointF(x, y) << QPointF(x + w, y + h);
    } else {
      for (size_t k = 0; k + 1 < a.size(); k += 2)
        subpaths.back().Points << QPointF(NumberOf(a[k]), NumberOf(a[k + 1]));
    }
  }
  static const std::set<std::string> kStroked{"S", "s", "B", "B*", "b", "b*"};
  const double scale = std::sqrt(std::abs(FState.Ctm.determinant()));
  const double grow = kStroked.count(paint.Operator) ? std::max(FState.LineWidth * scale, 0.5) : 0.0;
  size_t removed = 0;
  std::vector<bool> gone(subpaths.size(), false);
  for (size_t s = 0; s < subpaths.size(); ++s) {
    const QRectF bounds = FState.Ctm.map(subpaths[s].Points).boundingRect().adjusted(-grow, -grow, grow, grow);
    gone[s] = !subpaths[s].Points.isEmpty() && InsideOne(bounds, FWork.Boxes);
    removed += gone[s] ? 1 : 0;
  }
  for (size_t s = 0; s < subpaths.size(); ++s)
    for (size_t i : subpaths[s].Ops) gone[s] ? Drop(ops[i]) : Keep(ops[i]);
  FPath.clear();
  removed == subpaths.size() ? Drop(paint) : Keep(paint);
}

// ---- XObjects and inline images ----

QPDFObjectHandle TContentEditor::OwnResources() {
  if (!FOwnResources.isDictionary()) {
    FOwnResources = FResources.isDictionary() ? FResources.shallowCopy() : QPDFObjectHandle::newDictionary();
    QPDFObjectHandle xobjects = FOwnResources.getKey("/XObject");
    FOwnResources.replaceKey("/XObject",
                             xobjects.isDictionary() ? xobjects.shallowCopy() : QPDFObjectHandle::newDictionary());
  }
  return FOwnResources;
}

std::string TContentEditor::AddXObject(QPDFObjectHandle xobject) {
  return AddIndirect(FWork.Pdf.makeIndirectObject(xobject));
}

std::string TContentEditor::AddIndirect(QPDFObjectHandle xobject) {
  QPDFObjectHandle xobjects = OwnResources().getKey("/XObject");
  const std::string name = UnusedName(xobjects, "KvRedacted");
  xobjects.replaceKey(name, xobject);
  FUsedNames.insert(name);
  return name;
}

// The XObjects that the edited content no longer draws leave its own copy
// of the resources, so that what was removed does not stay in the file
// through them.
void TContentEditor::PruneResources() {
  QPDFObjectHandle xobjects = OwnResources().getKey("/XObject");
  for (const std::string &key : xobjects.getKeys())
    if (!FUsedNames.count(key)) xobjects.removeKey(key);
}

void TContentEditor::HandleXObject(const TContentOp &op) {
  QPDFObjectHandle x = op.Operands.size() == 1 ? Resource("/XObject", op.Operands[0]) : QPDFObjectHandle::newNull();
  if (!x.isStream()) {
    Keep(op);
    return;
  }
  QPDFObjectHandle dict = x.getDict();
  if (dict.getKey("/Subtype").isNameAndEquals("/Form")) {
    EditForm(op, x);
    return;
  }
  if (!dict.getKey("/Subtype").isNameAndEquals("/Image")) {
    Keep(op);
    return;
  }
  const QRectF bounds = FState.Ctm.mapRect(QRectF(0, 0, 1, 1));
  if (!HitsAny(bounds, FWork.Boxes)) {
    Keep(op);
  } else if (InsideOne(bounds, FWork.Boxes)) {
    Drop(op);
  } else {
    const TImageCut &cut = CutOnce(x);
    if (cut.Dropped)
      Drop(op);
    else if (cut.With)
      Replace(op, AddIndirect(*cut.With) + " Do");
    else
      Keep(op);
  }
}

// Each image is decoded and cut once for all the page's boxes, however often
// the page draws it at the same place.
const TImageCut &TContentEditor::CutOnce(QPDFObjectHandle image) {
  const TDrawKey key = DrawKey(image, FState.Ctm);
  const auto found = FWork.Cuts.find(key);
  if (found != FWork.Cuts.end()) return found->second;
  TImageCut cut;
  try {
    cut.With = CutImage(DecodeImageXObject(image, kMaxCutPixels), image);
  } catch (const std::exception &e) {
    KeepBudgetErrors(e);
    LogError(QStringLiteral("RedactImage"), &e);
    cut.Dropped = true;  // an image that cannot be cut goes whole
  }
  return FWork.Cuts.emplace(key, cut).first->second;
}

void TContentEditor::NoteReduced(const TDecodedImage &image) {
  if (!image.Reduced()) return;
  const QString note = Format(MsgText(kMsgRedactedReduced), {image.Stored.width(), image.Stored.height(),
                                                             image.Pixels.width(), image.Pixels.height()});
  LogFmt(QStringLiteral("REDAKCE: %s"), {note});
  if (!FWork.Notes.contains(note)) FWork.Notes.append(note);
}

void TContentEditor::HandleInlineImage(const TContentOp &op) {
  const QRectF bounds = FState.Ctm.mapRect(QRectF(0, 0, 1, 1));
  if (!HitsAny(bounds, FWork.Boxes)) return Keep(op);
  if (InsideOne(bounds, FWork.Boxes) || op.InlineData.empty()) return Drop(op);
  bool stencil = false;
  for (size_t k = 0; k + 1 < op.Operands.size(); k += 2) {
    QPDFObjectHandle key = op.Operands[k], value = op.Operands[k + 1];
    if (key.isName() && (key.getName() == "/IM" || key.getName() == "/ImageMask"))
      stencil = value.isBool() && value.getBoolValue();
  }
  try {
    const TDecodedImage image = DecodeInlineImage(FData->substr(op.Begin, op.End - op.Begin), FResources, stencil);
    const std::optional<QPDFObjectHandle> cut = CutImage(image, QPDFObjectHandle::newNull());
    cut ? Replace(op, AddIndirect(*cut) + " Do") : Keep(op);
  } catch (const std::exception &e) {
    KeepBudgetErrors(e);
    LogError(QStringLiteral("RedactImage"), &e);
    Drop(op);
  }
}

// Paints the boxes into a picture drawn over the unit square by toPage,
// covering every pixel a box touches: in the box's colour, or in fixed when
// it is valid. False when no box reaches the picture.
bool PaintBoxesInto(QImage &pixels, const QTransform &toPage, const TBoxes &boxes, QColor fixed = QColor()) {
  bool invertible = false;
  const QTransform toUnit = toPage.inverted(&invertible);
  if (!invertible) return false;
  const QTransform toPixels = toUnit * QTransform(pixels.width(), 0, 0, -pixels.height(), 0, pixels.height());
  const QRectF all(0, 0, pixels.width(), pixels.height());
  bool painted = false;
  QPainter painter(&pixels);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  for (const TBox &box : boxes) {
    const QPolygonF polygon = toPixels.map(QPolygonF(box.Rect));
    if (!polygon.boundingRect().intersects(all)) continue;
    const QColor colour = fixed.isValid() ? fixed : box.White ? QColor(Qt::white) : QColor(Qt::black);
    painter.setPen(QPen(colour, 1));
    painter.setBrush(colour);
    painter.drawPolygon(polygon);
    painted = true;
  }
  return painted;
}

// The image with every pixel under a box painted, as an indirect XObject of
// the document; nothing when no box reaches it.
std::optional<QPDFObjectHandle> TContentEditor::CutImage(const TDecodedImage &image, QPDFObjectHandle source) {
  QImage pixels = image.Pixels;
  if (image.Stencil) {
    if (!PaintBoxesInto(pixels, FState.Ctm, FWork.Boxes, Qt::black)) return std::nullopt;  // black: not painted
    NoteReduced(image);
    return FWork.Pdf.makeIndirectObject(NewStencilXObject(FWork.Pdf, pixels));
  }
  QImage alpha = image.HasAlpha ? pixels : QImage();
  if (!PaintBoxesInto(pixels, FState.Ctm, FWork.Boxes)) return std::nullopt;
  NoteReduced(image);
  QPDFObjectHandle dict = source.isStream() ? source.getDict() : QPDFObjectHandle::newDictionary();
  const bool jpeg = dict.getKey("/Filter").isOrHasName("/DCTDecode");
  QPDFObjectHandle cut =
      NewImageXObject(FWork.Pdf, pixels.convertToFormat(QImage::Format_RGB32), jpeg, kRedactJpegQuality);
  QPDFObjectHandle cutDict = cut.getDict();
  for (const char *key : {"/Interpolate", "/Intent", "/OC"})
    if (dict.hasKey(key)) cutDict.replaceKey(key, dict.getKey(key));
  QPDFObjectHandle softMask = dict.getKey("/SMask");
  if (softMask.isStream()) {
    try {
      const TDecodedImage mask = DecodeImageXObject(softMask, kMaxCutPixels);
      QImage maskPixels = mask.Pixels;
      PaintBoxesInto(maskPixels, FState.Ctm, FWork.Boxes, Qt::white);
      NoteReduced(mask);
      cutDict.replaceKey("/SMask", FWork.Pdf.makeIndirectObject(NewImageXObject(FWork.Pdf, maskPixels, false, 0)));
    } catch (const std::exception &e) {
      KeepBudgetErrors(e);
      cutDict.replaceKey("/SMask", softMask);
    }
  } else if (!alpha.isNull()) {
    QImage opaque = alpha;
    PaintBoxesInto(opaque, FState.Ctm, FWork.Boxes, Qt::white);
    cutDict.replaceKey("/SMask", FWork.Pdf.makeIndirectObject(NewSoftMask(FWork.Pdf, opaque)));
  }
  return FWork.Pdf.makeIndirectObject(cut);
}

void TContentEditor::EditForm(const TContentOp &op, QPDFObjectHandle form) {
  QPDFObjectHandle dict = form.getDict();
  TGraphicsState inner = FState;
  inner.Ctm = ArrayMatrix(dict.getKey("/Matrix")) * FState.Ctm;
  const QRectF box = ArrayRect(dict.getKey("/BBox"));
  const QRectF bounds = inner.Ctm.mapRect(box);
  if (!box.isEmpty() && !HitsAny(bounds, FWork.Boxes)) return Keep(op);
  if (!box.isEmpty() && InsideOne(bounds, FWork.Boxes)) return Drop(op);
  if (FDepth >= kMaxFormDepth) return Drop(op);
  QPDFObjectHandle resources = dict.getKey("/Resources");
  TContentEditor editor(FWork, resources.isDictionary() ? resources : FResources, inner, FDepth + 1);
  std::optional<std::string> edited;
  try {
    edited = editor.Edit(ContentBytes(form));
  } catch (const std::exception &e) {
    KeepBudgetErrors(e);
    LogError(QStringLiteral("RedactForm"), &e);
    return Drop(op);  // a form that cannot be read goes whole
  }
  if (!edited) return Keep(op);
  // The form may be drawn elsewhere too, so this drawing gets its own copy.
  QPDFObjectHandle copy = form.copyStream();
  copy.replaceStreamData(*edited + editor.Closing(), QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
  copy.getDict().replaceKey("/Resources", editor.Resources());
  Replace(op, AddXObject(copy) + " Do");
}

// ---- Marked content ----

// A marked sequence may carry its text as /ActualText, /Alt or /E; once a
// glyph inside it is removed, that text goes as well.
void TContentEditor::HandleMarkedContent(const TContentOp &op) {
  if (op.Operator == "EMC") {
    if (!FMarked.empty()) {
      const TMarked m = FMarked.back();
      FMarked.pop_back();
      if (m.Removed && !FMarked.empty()) FMarked.back().Removed = true;
      if (m.Removed && m.Op && m.Piece < FOut.size()) {
        const TContentOp &bdc = *m.Op;
        std::string &piece = FOut[m.Piece];
        piece = piece.substr(0, piece.size() - (bdc.End - bdc.Begin)) + bdc.Operands[0].unparse() + " " +
                WithoutKeys(bdc.Operands[1], {"/ActualText", "/Alt", "/E"}) + " BDC";
        FChanged = true;
      }
    }
    Keep(op);
    return;
  }
  Keep(op);
  TMarked marked;
  const bool carriesText =
      op.Operator == "BDC" && op.Operands.size() == 2 && op.Operands[1].isDictionary() &&
      (op.Operands[1].hasKey("/ActualText") || op.Operands[1].hasKey("/Alt") || op.Operands[1].hasKey("/E"));
  if (carriesText) marked.Op = &op, marked.Piece = FOut.size() - 1;
  FMarked.push_back(marked);
}

// ---- Annotations ----

// A form field keeps living in the document's form after its widget left
// the page, so its value and look are cleared first: up the field's parents
// too, where the value of a widget with siblings is kept.
void ClearFieldValue(QPDFObjectHandle widget) {
  if (!widget.getKey("/Subtype").isNameAndEquals("/Widget")) return;
  widget.removeKey("/AP");
  QPDFObjectHandle field = widget;
  for (int depth = 0; field.isDictionary() && depth < kMaxFormDepth; ++depth) {
    for (const char *key : {"/V", "/RV"})
      if (field.hasKey(key)) field.replaceKey(key, QPDFObjectHandle::newString(""));
    field = field.getKey("/Parent");
  }
}

void RemoveAnnotations(QPDFObjectHandle page, const TBoxes &boxes) {
  QPDFObjectHandle annots = page.getKey("/Annots");
  if (!annots.isArray()) return;
  std::vector<QPDFObjectHandle> all = annots.getArrayAsVector(), kept;
  std::set<QPDFObjGen> removed;
  for (QPDFObjectHandle annot : all)
    if (annot.isDictionary() && HitsAny(ArrayRect(annot.getKey("/Rect")), boxes)) {
      removed.insert(annot.getObjGen());
      ClearFieldValue(annot);
    }
  // A pop-up shows its parent's text, and a reply points at what it answers:
  // neither may keep a removed annotation in the file.
  for (QPDFObjectHandle annot : all) {
    if (!annot.isDictionary() || removed.count(annot.getObjGen())) continue;
    if (annot.getKey("/Subtype").isNameAndEquals("/Popup") && removed.count(annot.getKey("/Parent").getObjGen())) {
      removed.insert(annot.getObjGen());
      continue;
    }
    for (const char *key : {"/IRT", "/Popup", "/Parent"})
      if (annot.getKey(key).isIndirect() && removed.count(annot.getKey(key).getObjGen()) &&
          !annot.getKey("/Subtype").isNameAndEquals("/Widget"))
        annot.removeKey(key);
    kept.push_back(annot);
  }
  if (removed.empty()) return;
  page.replaceKey("/Annots", QPDFObjectHandle::newArray(kept));
}

// ---- Page ----

std::string BoxOperators(const TBoxes &boxes) {
  std::string text;
  for (const TBox &box : boxes) {
    const QRectF &r = box.Rect;
    text += std::string("q ") + (box.White ? "1 1 1" : "0 0 0") + " rg " + PdfNumber(r.left()) + " " +
            PdfNumber(r.top()) + " " + PdfNumber(r.width()) + " " + PdfNumber(r.height()) + " re f Q\n";
  }
  return text;
}

void SetPageContent(QPDF &pdf, QPDFObjectHandle page, const std::string &content, QPDFObjectHandle resources,
                    const TBoxes &boxes) {
  page.replaceKey("/Contents", pdf.newStream("q\n" + content + "\nQ\n" + BoxOperators(boxes)));
  page.replaceKey("/Resources", resources);
  page.removeKey("/Thumb");  // a thumbnail would still show what was removed
}

// Edits a page's content. False when its content cannot be read; the page
// is then left for the pixel fallback.
bool RedactPageContent(QPDF &pdf, QPDFObjectHandle page, const TBoxes &boxes, const TCharIndex &chars,
                       QStringList &notes) {
  RemoveAnnotations(page, boxes);
  TPageWork work{pdf, boxes, chars, notes, {}, {}};
  QPDFObjectHandle resources = InheritedKey(page, "/Resources");
  TContentEditor editor(work, resources, TGraphicsState(), 0);
  try {
    const std::string data = ContentBytes(page.getKey("/Contents"));
    const std::optional<std::string> edited = editor.Edit(data);
    SetPageContent(pdf, page, (edited ? *edited : data) + editor.Closing(), editor.Resources(), boxes);
  } catch (const std::exception &e) {
    KeepBudgetErrors(e);
    LogError(QStringLiteral("RedactPage"), &e);
    return false;
  }
  return true;
}

// The last resort for a page whose content could not be edited or still
// shows glyphs under a box: the written page as a picture with the boxes
// painted into it, so that nothing under them survives (its text can no
// longer be selected).
void RasterizePage(QPDF &pdf, QPDFObjectHandle page, FPDF_DOCUMENT written, int pageIndex, const TBoxes &boxes) {
  const auto &api = Engine();
  TPagePtr shown(api.FPDF_LoadPage(written, pageIndex));
  if (!shown || !api.FPDFBitmap_CreateEx) throw EPdfError(QStringLiteral("Odstranění obsahu se nepodařilo provést."));
  const double w = api.FPDF_GetPageWidthF(shown.get()), h = api.FPDF_GetPageHeightF(shown.get());
  // A page the size of a wall is drawn with fewer dots per inch.
  const double dpi = std::min(kRasterDpi, 72 * std::sqrt(double(kMaxDecodedPixels) / std::max(w * h, 1.0)));
  const int pw = std::max(1, int(std::lround(w * dpi / 72)));
  const int ph = std::max(1, int(std::lround(h * dpi / 72)));
  ChargePixels(qint64(pw) * ph);
  QImage pixels(pw, ph, QImage::Format_RGB32);
  pixels.fill(Qt::white);
  TBitmapPtr bitmap(api.FPDFBitmap_CreateEx(pw, ph, FPDFBitmap_BGRx, pixels.bits(), int(pixels.bytesPerLine())));
  if (!bitmap) throw EPdfError(QStringLiteral("Odstranění obsahu se nepodařilo provést."));
  api.FPDF_RenderPageBitmap(bitmap.get(), shown.get(), 0, 0, pw, ph, 0, FPDF_PRINTING);
  // The picture's unit square in user space, from three of its corners as
  // the engine maps them (the page's own turn included).
  const auto toPage = [&](int x, int y) {
    double px = 0, py = 0;
    api.FPDF_DeviceToPage(shown.get(), 0, 0, pw, ph, 0, x, y, &px, &py);
    return QPointF(px, py);
  };
  const QPointF origin = toPage(0, ph), right = toPage(pw, ph), up = toPage(0, 0);
  const QTransform placed(right.x() - origin.x(), right.y() - origin.y(), up.x() - origin.x(), up.y() - origin.y(),
                          origin.x(), origin.y());
  PaintBoxesInto(pixels, placed, boxes);
  QPDFObjectHandle resources = QPDFObjectHandle::parse("<< /XObject << >> >>");
  resources.getKey("/XObject")
      .replaceKey("/Page", pdf.makeIndirectObject(NewImageXObject(pdf, pixels, true, kRedactJpegQuality)));
  const std::string draw = "q " + PdfNumber(placed.m11()) + " " + PdfNumber(placed.m12()) + " " +
                           PdfNumber(placed.m21()) + " " + PdfNumber(placed.m22()) + " " + PdfNumber(placed.dx()) +
                           " " + PdfNumber(placed.dy()) + " cm /Page Do Q";
  SetPageContent(pdf, page, draw, resources, boxes);
}

QStringList RedactUnguarded(const QString &source, const QString &target, const QList<TPdfRedactItem> &items) {
  TEngineLock lock;
  RequireEngineForWriting();
  const TWriteSource src = OpenSourceAsIs(source);
  const auto &api = Engine();
  std::unique_ptr<QPDF> pdf = OpenQpdf(src.Data);
  std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*pdf).getAllPages();
  const int count = std::min(api.FPDF_GetPageCount(src.Doc.get()), int(pages.size()));
  std::map<int, TBoxes> redacted;
  std::set<int> unreadable;
  QStringList notes;
  for (int p = 0; p < count; ++p) {
    if (PageBoxes(items, p).isEmpty()) continue;
    ChargePages(1);
    TPagePtr page(api.FPDF_LoadPage(src.Doc.get(), p));
    if (!page) continue;
    const TBoxes boxes = InPageCoordinates(PageBoxes(items, p), page.get());
    TTextPagePtr text(api.FPDFText_LoadPage(page.get()));
    const TCharIndex chars = ReadEngineChars(text.get());
    redacted[p] = boxes;
    if (!RedactPageContent(*pdf, pages[size_t(p)].getObjectHandle(), boxes, chars, notes)) unreadable.insert(p);
  }
  if (redacted.empty()) throw EPdfError(QStringLiteral("Odstranění obsahu se nepodařilo provést."));
  QByteArray written = WriteQpdf(*pdf, target);

  // The result is read back: a page where the engine still finds a glyph
  // under a box, or whose content could not be edited, becomes a picture.
  TDocumentPtr check(api.FPDF_LoadMemDocument64(written.constData(), size_t(written.size()), nullptr));
  if (!check) throw EPdfError(QStringLiteral("Odstranění obsahu se nepodařilo provést."));
  bool rasterized = false;
  for (const auto &[p, boxes] : redacted) {
    const int left = CharsUnderBoxes(check.get(), p, boxes);
    if (left == 0 && !unreadable.count(p)) continue;
    LogFmt(QStringLiteral("REDAKCE stranka %d: obsah nejde upravit po znacich (%d), stranka se prevadi na obrazek"),
           {p + 1, left});
    RasterizePage(*pdf, pages[size_t(p)].getObjectHandle(), check.get(), p, boxes);
    rasterized = true;
  }
  if (rasterized) written = WriteQpdf(*pdf, target);
  RethrowWorkBudget();
  WriteFileAtomically(written, target);
  return notes;
}

}  // namespace

QStringList RedactPdf(const QString &source, const QString &target, const QList<TPdfRedactItem> &items) {
  if (items.isEmpty()) throw EPdfError(QStringLiteral("Není co odstranit."));
  return WithLibraryBoundary(source, [&] { return RedactUnguarded(source, target, items); });
}
