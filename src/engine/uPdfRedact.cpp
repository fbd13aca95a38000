#include "uPdfRedact.h"

#include "uFormat.h"
#include "uLog.h"
#include "uPdfBitmap.h"
#include "uPdfWriteSupport.h"

#include <QHash>
#include <QPainter>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kMaxFormDepth = 16;
constexpr int kRedactJpegQuality = 92;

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

bool HitsAny(const QRectF &r, const TBoxes &boxes) {
  return std::any_of(boxes.begin(), boxes.end(), [&](const TBox &b) { return StrictOverlap(r, b.Rect); });
}

QRectF BoundsOf(FPDF_PAGEOBJECT object, bool &ok) {
  float left = 0, bottom = 0, right = 0, top = 0;
  ok = Engine().FPDFPageObj_GetBounds(object, &left, &bottom, &right, &top) != 0;
  return QRectF(left, bottom, right - left, top - bottom);
}

bool BoundsHit(FPDF_PAGEOBJECT object, const TBoxes &boxes) {
  bool ok = false;
  const QRectF bounds = BoundsOf(object, ok);
  return ok && HitsAny(bounds, boxes);
}

bool RemoveObject(FPDF_PAGE page, FPDF_PAGEOBJECT object) {
  if (!Engine().FPDFPage_RemoveObject(page, object)) return false;
  Engine().FPDFPageObj_Destroy(object);
  return true;
}

// ---- Text ----

// A run of characters of one text object that stays: its text and the
// page-space origin of its first character.
struct TTextRun {
  QString Text;
  double X = 0, Y = 0;
};

// The characters of one text object, read before anything on the page changes.
struct TCharGroup {
  int Hits = 0;
  int Count = 0;
  QList<TTextRun> Runs;
};

QString CharsText(FPDF_TEXTPAGE text, int start, int count) {
  QList<unsigned short> buffer(count + 1, 0);
  const int written = Engine().FPDFText_GetText(text, start, count, buffer.data());
  return QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer.constData()), std::max(0, written - 1));
}

void CloseRun(FPDF_TEXTPAGE text, TCharGroup &group, int &runStart, int runEnd) {
  if (runStart < 0) return;
  TTextRun run;
  run.Text = CharsText(text, runStart, runEnd - runStart);
  Engine().FPDFText_GetCharOrigin(text, runStart, &run.X, &run.Y);
  group.Runs.append(run);
  runStart = -1;
}

// A character box without area (some fonts give no glyph extent) is judged
// by its centre, so that such a glyph under a box is not kept.
bool CharHit(const QRectF &box, const TBoxes &boxes) {
  if (box.width() > 0 && box.height() > 0) return HitsAny(box, boxes);
  const QPointF c = box.center();
  return std::any_of(boxes.begin(), boxes.end(), [&](const TBox &b) {
    return c.x() > b.Rect.left() && c.x() < b.Rect.right() && c.y() > b.Rect.top() && c.y() < b.Rect.bottom();
  });
}

// Groups the page's characters by their text object. A run of kept
// characters ends at a hit character or where the object's characters are
// not consecutive on the text page.
QHash<FPDF_PAGEOBJECT, TCharGroup> GroupChars(FPDF_TEXTPAGE text, const TBoxes &boxes) {
  const auto &api = Engine();
  struct TOpen {
    int RunStart = -1;
    int Last = -2;
  };
  QHash<FPDF_PAGEOBJECT, TCharGroup> groups;
  QHash<FPDF_PAGEOBJECT, TOpen> open;
  const int count = api.FPDFText_CountChars(text);
  for (int i = 0; i < count; ++i) {
    FPDF_PAGEOBJECT object = api.FPDFText_GetTextObject(text, i);
    double left = 0, right = 0, bottom = 0, top = 0;
    if (!object || !api.FPDFText_GetCharBox(text, i, &left, &right, &bottom, &top)) continue;
    TCharGroup &group = groups[object];
    TOpen &state = open[object];
    const bool hit = CharHit(QRectF(left, bottom, right - left, top - bottom), boxes);
    ++group.Count;
    if (hit) ++group.Hits;
    if (hit || state.Last != i - 1) CloseRun(text, group, state.RunStart, state.Last + 1);
    if (!hit && state.RunStart < 0) state.RunStart = i;
    state.Last = i;
  }
  for (auto it = open.begin(); it != open.end(); ++it) CloseRun(text, groups[it.key()], it->RunStart, it->Last + 1);
  return groups;
}

// New text objects for the kept runs of a partly hit object; empty when any
// of them cannot be made.
std::vector<TPageObjectPtr> RebuildRuns(FPDF_DOCUMENT doc, FPDF_PAGEOBJECT old, const TCharGroup &group) {
  const auto &api = Engine();
  FPDF_FONT font = api.FPDFTextObj_GetFont(old);
  float size = 0;
  FS_MATRIX matrix{};
  if (!font || !api.FPDFTextObj_GetFontSize(old, &size) || !api.FPDFPageObj_GetMatrix(old, &matrix)) return {};
  unsigned r = 0, g = 0, b = 0, a = 255;
  if (!api.FPDFPageObj_GetFillColor(old, &r, &g, &b, &a)) r = g = b = 0, a = 255;
  const int renderMode = api.FPDFTextObj_GetTextRenderMode(old);
  std::vector<TPageObjectPtr> made;
  for (const TTextRun &run : group.Runs) {
    TPageObjectPtr object(api.FPDFPageObj_CreateTextObj(doc, font, size));
    FS_MATRIX placed = matrix;
    placed.e = float(run.X);
    placed.f = float(run.Y);
    if (!object || !api.FPDFText_SetText(object.get(), reinterpret_cast<FPDF_WIDESTRING>(run.Text.utf16())) ||
        !api.FPDFPageObj_SetMatrix(object.get(), &placed) || !api.FPDFPageObj_SetFillColor(object.get(), r, g, b, a) ||
        (renderMode >= 0 && !api.FPDFTextObj_SetTextRenderMode(object.get(), renderMode)))
      return {};
    made.push_back(std::move(object));
  }
  return made;
}

// Replaces a partly hit text object by its kept runs. When that cannot be
// done completely the object goes whole: redacted text never stays in the
// file under its box.
void RedactText(FPDF_DOCUMENT doc, FPDF_PAGE page, FPDF_PAGEOBJECT object, const TCharGroup &group) {
  if (group.Hits == 0) return;
  std::vector<TPageObjectPtr> runs;
  if (group.Hits < group.Count) runs = RebuildRuns(doc, object, group);
  if (!RemoveObject(page, object)) return;
  for (TPageObjectPtr &run : runs) Engine().FPDFPage_InsertObject(page, run.release());
}

// ---- Images ----

void PaintBoxes(QImage &pixels, const QRectF &bounds, const TBoxes &boxes) {
  const int w = pixels.width(), h = pixels.height();
  QPainter painter(&pixels);
  for (const TBox &box : boxes) {
    const int px1 = std::clamp(int(std::floor((std::max(box.Rect.left(), bounds.left()) - bounds.left()) /
                                              bounds.width() * w)), 0, w);
    const int px2 = std::clamp(int(std::ceil((std::min(box.Rect.right(), bounds.right()) - bounds.left()) /
                                             bounds.width() * w)), 0, w);
    const int py1 = std::clamp(int(std::floor((bounds.bottom() - std::min(box.Rect.bottom(), bounds.bottom())) /
                                              bounds.height() * h)), 0, h);
    const int py2 = std::clamp(int(std::ceil((bounds.bottom() - std::max(box.Rect.top(), bounds.top())) /
                                             bounds.height() * h)), 0, h);
    if (px1 < px2 && py1 < py2) painter.fillRect(QRect(px1, py1, px2 - px1, py2 - py1), box.White ? Qt::white : Qt::black);
  }
}

bool ReplaceImage(FPDF_DOCUMENT doc, FPDF_PAGE page, FPDF_PAGEOBJECT old, int index, const TBoxes &boxes) {
  bool ok = false;
  const QRectF bounds = BoundsOf(old, ok);
  if (!ok || bounds.width() <= 0 || bounds.height() <= 0) return false;
  TImagePixels pixels = ImageObjectPixels(doc, page, old);
  PaintBoxes(pixels.Image, bounds, boxes);
  TPageObjectPtr image = NewJpegImageObject(doc, EncodeJpeg(pixels.Image, kRedactJpegQuality));
  if (!image || !SetImageMatrix(image.get(), QTransform(bounds.width(), 0, 0, bounds.height(), bounds.left(),
                                                          bounds.top())))
    return false;
  // The new image takes the old one's place in the drawing order, so what
  // was drawn over the picture stays over it.
  if (!Engine().FPDFPage_InsertObjectAtIndex(page, image.get(), size_t(index))) return false;
  image.release();
  RemoveObject(page, old);
  return true;
}

// Blanks the covered part of an image; any failure removes the whole image.
void RedactImage(FPDF_DOCUMENT doc, FPDF_PAGE page, FPDF_PAGEOBJECT image, int index, const TBoxes &boxes) {
  bool replaced = false;
  try {
    replaced = ReplaceImage(doc, page, image, index, boxes);
  } catch (const EKorvaneError &e) {
    LogError(QStringLiteral("RedactImage"), &e);
  }
  if (!replaced) RemoveObject(page, image);
}

// ---- Form XObjects ----

QTransform MatrixOf(FPDF_PAGEOBJECT object) {
  FS_MATRIX m{1, 0, 0, 1, 0, 0};
  Engine().FPDFPageObj_GetMatrix(object, &m);
  return QTransform(m.a, m.b, m.c, m.d, m.e, m.f);
}

// Whether anything the form draws lies under a box. Its inner objects are in
// the form's own space, which toPage maps to the page. A form that cannot be
// looked into counts as hit (its bounds already overlap a box).
bool FormContentHit(FPDF_PAGEOBJECT form, const QTransform &toPage, const TBoxes &boxes, int depth) {
  const auto &api = Engine();
  if (!api.FPDFFormObj_CountObjects || !api.FPDFFormObj_GetObject || depth > kMaxFormDepth) return true;
  for (int i = api.FPDFFormObj_CountObjects(form) - 1; i >= 0; --i) {
    FPDF_PAGEOBJECT inner = api.FPDFFormObj_GetObject(form, static_cast<unsigned long>(i));
    bool ok = false;
    const QRectF bounds = inner ? BoundsOf(inner, ok) : QRectF();
    if (!ok || !HitsAny(toPage.mapRect(bounds), boxes)) continue;
    if (api.FPDFPageObj_GetType(inner) != FPDF_PAGEOBJ_FORM ||
        FormContentHit(inner, MatrixOf(inner) * toPage, boxes, depth + 1))
      return true;
  }
  return false;
}

// ---- Page ----

void RedactObjects(FPDF_DOCUMENT doc, FPDF_PAGE page, const QHash<FPDF_PAGEOBJECT, TCharGroup> &groups,
                   const TBoxes &boxes) {
  const auto &api = Engine();
  for (int i = api.FPDFPage_CountObjects(page) - 1; i >= 0; --i) {
    FPDF_PAGEOBJECT object = api.FPDFPage_GetObject(page, i);
    if (!object) continue;
    const int type = api.FPDFPageObj_GetType(object);
    const auto group = groups.constFind(object);
    if (type == FPDF_PAGEOBJ_TEXT && group != groups.cend())
      RedactText(doc, page, object, *group);
    else if (type == FPDF_PAGEOBJ_IMAGE) {
      if (BoundsHit(object, boxes)) RedactImage(doc, page, object, i, boxes);
    } else if (type == FPDF_PAGEOBJ_FORM) {
      // A form XObject may be shared with other pages and cannot take new
      // objects, so it is not edited: when content of it lies under a box it
      // leaves this page whole, rather than keeping what was to be removed.
      if (BoundsHit(object, boxes) && FormContentHit(object, MatrixOf(object), boxes, 0)) RemoveObject(page, object);
    } else if (BoundsHit(object, boxes))
      RemoveObject(page, object);
  }
}

// A form field keeps living in the document's form after its widget left
// the page, so its value and look are cleared first: up the field's parents
// too, where the value of a widget with siblings is kept.
void ClearFieldValue(FPDF_ANNOTATION widget) {
  const auto &api = Engine();
  if (!api.FPDFAnnot_GetSubtype || !api.FPDFAnnot_SetStringValue || !api.FPDFAnnot_SetAP ||
      !api.FPDFAnnot_GetLinkedAnnot || api.FPDFAnnot_GetSubtype(widget) != FPDF_ANNOT_WIDGET)
    return;
  const FPDF_WCHAR empty[1] = {0};
  api.FPDFAnnot_SetAP(widget, FPDF_ANNOT_APPEARANCEMODE_NORMAL, nullptr);
  FPDF_ANNOTATION field = widget;
  TAnnotPtr parent;
  for (int depth = 0; field && depth < kMaxFormDepth; ++depth) {
    api.FPDFAnnot_SetStringValue(field, "V", empty);
    api.FPDFAnnot_SetStringValue(field, "RV", empty);
    parent.reset(api.FPDFAnnot_GetLinkedAnnot(field, "Parent"));
    field = parent.get();
  }
}

void RemoveAnnotations(FPDF_PAGE page, const TBoxes &boxes) {
  const auto &api = Engine();
  for (int i = api.FPDFPage_GetAnnotCount(page) - 1; i >= 0; --i) {
    FS_RECTF r{};
    bool hit = false;
    {
      TAnnotPtr annot(api.FPDFPage_GetAnnot(page, i));
      if (annot && api.FPDFAnnot_GetRect(annot.get(), &r)) {
        const QRectF rect = QRectF(QPointF(r.left, r.bottom), QPointF(r.right, r.top)).normalized();
        hit = HitsAny(rect, boxes);
      }
      if (hit) ClearFieldValue(annot.get());
    }
    if (hit) api.FPDFPage_RemoveAnnot(page, i);
  }
}

void PaintRedactionBoxes(FPDF_PAGE page, const TBoxes &boxes) {
  const auto &api = Engine();
  for (const TBox &box : boxes) {
    const QRectF &r = box.Rect;
    TPageObjectPtr path(api.FPDFPageObj_CreateNewPath(r.left(), r.top()));
    if (!path) continue;
    const unsigned c = box.White ? 255 : 0;
    if (api.FPDFPath_LineTo(path.get(), r.right(), r.top()) && api.FPDFPath_LineTo(path.get(), r.right(), r.bottom()) &&
        api.FPDFPath_LineTo(path.get(), r.left(), r.bottom()) && api.FPDFPath_Close(path.get()) &&
        api.FPDFPageObj_SetFillColor(path.get(), c, c, c, 255) &&
        api.FPDFPath_SetDrawMode(path.get(), FPDF_FILLMODE_WINDING, false))
      api.FPDFPage_InsertObject(page, path.release());
  }
}

// The boxes moved from page space into the page's own coordinates, where the
// engine reports characters, objects and annotations.
TBoxes InPageCoordinates(TBoxes boxes, FPDF_PAGE page) {
  const QPointF origin = PageOrigin(page);
  for (TBox &box : boxes) box.Rect.translate(origin);
  return boxes;
}

bool RedactPage(FPDF_DOCUMENT doc, int pageIndex, const TBoxes &pageSpaceBoxes) {
  const auto &api = Engine();
  TPagePtr page(api.FPDF_LoadPage(doc, pageIndex));
  if (!page) return false;
  const TBoxes boxes = InPageCoordinates(pageSpaceBoxes, page.get());
  {
    // Without a text page every text object is judged by its bounds, so
    // nothing under a box is kept for want of character positions.
    TTextPagePtr text(api.FPDFText_LoadPage(page.get()));
    RedactObjects(doc, page.get(), text ? GroupChars(text.get(), boxes) : QHash<FPDF_PAGEOBJECT, TCharGroup>(),
                  boxes);
  }
  RemoveAnnotations(page.get(), boxes);
  PaintRedactionBoxes(page.get(), boxes);
  return api.FPDFPage_GenerateContent(page.get()) != 0;
}

}  // namespace

void RedactPdf(const QString &source, const QString &target, const QList<TPdfRedactItem> &items) {
  if (items.isEmpty()) throw EPdfError(QStringLiteral("Není co odstranit."));
  TEngineLock lock;
  RequireEngineForWriting();
  const TWriteSource src = OpenWriteSource(source);
  const int count = Engine().FPDF_GetPageCount(src.Doc.get());
  int done = 0;
  for (int p = 0; p < count; ++p) {
    const TBoxes boxes = PageBoxes(items, p);
    if (!boxes.isEmpty() && RedactPage(src.Doc.get(), p, boxes)) ++done;
  }
  if (done == 0) throw EPdfError(QStringLiteral("Odstranění obsahu se nepodařilo provést."));
  SaveEngineDocument(src.Doc.get(), target);
}
