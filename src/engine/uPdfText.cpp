// TPdfDocument: page text, search, character hit-testing, links and outline.

#include "uPdfiumPrivate.h"
#include "uPdfiumEngine.h"
#include "uReaderText.h"

#include <algorithm>
#include <cmath>

namespace {

// FindText stops asking for rectangles once 500 have been counted over all matches, and a match
// cut at that point keeps the rectangles it already gave.
constexpr int kMaxFindRects = 500;
// The items list is shared by every level of AppendOutlineLevel, so this caps the whole outline
// and not one level.
constexpr int kMaxOutlineItems = 5000;
// Children are read only below this level, so the outline holds levels 0 to 15 and nothing deeper.
constexpr int kMaxOutlineLevel = 15;
// Passed as both the x and the y tolerance of FPDFText_GetCharIndexAtPos, in page units.
constexpr double kCharTolerance = 6.0;

// HasTextIn skips only these: NUL, tab, line feed, carriage return and space.
bool IsBlankChar(ushort ch) { return ch == 0 || ch == 9 || ch == 10 || ch == 13 || ch == 32; }

bool IsWebLink(const QString &text) {
  for (const char *scheme : {"http://", "https://", "mailto:"})
    if (text.startsWith(QLatin1String(scheme), Qt::CaseInsensitive)) return true;
  return false;
}

// A character box as the engine reports it (any corner order).
struct TCharBox {
  double Left, Right, Bottom, Top;
  double MinX() const { return std::min(Left, Right); }
  double MaxX() const { return std::max(Left, Right); }
  double MinY() const { return std::min(Bottom, Top); }
  double MaxY() const { return std::max(Bottom, Top); }
  // Strict comparisons: a box that only touches the edge of the range does not overlap it.
  bool OverlapsX(double x1, double x2) const { return MinX() < x2 && MaxX() > x1; }
  bool Overlaps(double x1, double y1, double x2, double y2) const {
    return OverlapsX(x1, x2) && MinY() < y2 && MaxY() > y1;
  }
};

// The box is filled in the engine's corner order, which TCharBox's Min and Max accessors sort out.
bool CharBox(FPDF_TEXTPAGE text, int index, TCharBox &box) {
  return Engine().FPDFText_GetCharBox(text, index, &box.Left, &box.Right, &box.Bottom, &box.Top);
}

// Appends the engine's rectangles of the last counted range (left, top,
// right, bottom with y upward) in page-space order; false once the limit of
// rectangles was reached.
bool AppendRangeRects(FPDF_TEXTPAGE text, int start, int count, QList<TRectF> &rects, int &total, int limit) {
  const TPdfiumApi &api = Engine();
  // FPDFText_GetRect indexes the rectangles of the range last passed to FPDFText_CountRects, so
  // nothing may count another range between these calls.
  const int rectCount = api.FPDFText_CountRects(text, start, count);
  for (int i = 0; i < rectCount; ++i) {
    double left = 0, top = 0, right = 0, bottom = 0;
    if (api.FPDFText_GetRect(text, i, &left, &top, &right, &bottom))
      rects << TRectF{float(left), float(bottom), float(right), float(top)};
    // Every rectangle counts toward the limit, including one the engine failed to give; with limit
    // 500 the 500th rectangle makes this return false.
    if (++total >= limit) return false;
  }
  return true;
}

// Pictures nested in form objects count as well (a scan wrapped in one).
double PictureBoundsArea(FPDF_PAGEOBJECT object, int depth) {
  const TPdfiumApi &api = Engine();
  const int type = api.FPDFPageObj_GetType(object);
  if (type == FPDF_PAGEOBJ_IMAGE) {
    float left = 0, bottom = 0, right = 0, top = 0;
    if (!api.FPDFPageObj_GetBounds(object, &left, &bottom, &right, &top)) return 0;
    // Absolute differences make the area independent of corner order.
    return std::abs(double(right) - left) * std::abs(double(top) - bottom);
  }
  // A form is opened only up to depth 4 and only when the engine offers both form calls. Pictures
  // inside are summed even where they overlap, which PageCoverage later caps at the page area.
  if (type != FPDF_PAGEOBJ_FORM || depth > 4 || !api.FPDFFormObj_CountObjects || !api.FPDFFormObj_GetObject) return 0;
  double area = 0;
  const int count = api.FPDFFormObj_CountObjects(object);
  for (int i = 0; i < count; ++i)
    if (FPDF_PAGEOBJECT inner = api.FPDFFormObj_GetObject(object, static_cast<unsigned long>(i)))
      area += PictureBoundsArea(inner, depth + 1);
  return area;
}

double TextRectsArea(FPDF_TEXTPAGE text, int count) {
  const TPdfiumApi &api = Engine();
  double area = 0;
  // All rectangles of characters 0 to count-1 are summed, each by its absolute width times height.
  const int rectCount = api.FPDFText_CountRects(text, 0, count);
  for (int i = 0; i < rectCount; ++i) {
    double left = 0, top = 0, right = 0, bottom = 0;
    if (api.FPDFText_GetRect(text, i, &left, &top, &right, &bottom)) area += std::abs(right - left) * std::abs(top - bottom);
  }
  return area;
}

int InvisibleChars(FPDF_TEXTPAGE text, int count) {
  // Render mode 3 is the PDF mode that neither fills nor strokes the glyphs.
  constexpr int kInvisibleMode = 3;
  const TPdfiumApi &api = Engine();
  int invisible = 0;
  FPDF_PAGEOBJECT last = nullptr;
  bool lastInvisible = false;
  for (int i = 0; i < count; ++i) {
    FPDF_PAGEOBJECT object = api.FPDFText_GetTextObject(text, i);
    // The mode is asked once per run of characters from the same text object: ten characters of
    // one object cost one call. A character without an object counts as visible.
    if (object != last) {
      last = object;
      lastInvisible = object && api.FPDFTextObj_GetTextRenderMode(object) == kInvisibleMode;
    }
    invisible += lastInvisible ? 1 : 0;
  }
  return invisible;
}

// The engine's characters of a range with what the reader's text needs of them.
QList<TPageChar> PageChars(FPDF_TEXTPAGE text, int start, int count) {
  const TPdfiumApi &api = Engine();
  QList<TPageChar> chars;
  chars.reserve(count);
  for (int i = start; i < start + count; ++i) {
    TPageChar c;
    // The engine's own code point is preferred; otherwise only the first UTF-16 unit of the
    // character is read.
    if (api.FPDFText_GetUnicode) {
      c.Code = api.FPDFText_GetUnicode(text, i);
    } else {
      unsigned short unit[2] = {0, 0};
      if (api.FPDFText_GetText(text, i, 1, unit) >= 1) c.Code = unit[0];
    }
    // Generated only when the engine has the call and answers exactly 1.
    c.Generated = api.FPDFText_IsGenerated && api.FPDFText_IsGenerated(text, i) == 1;
    // Without the engine's own answer its U+0002 is the mark.
    c.Hyphen = api.FPDFText_IsHyphen ? api.FPDFText_IsHyphen(text, i) == 1 : c.Code == 2;
    // HasBox tells whether the box coordinates came from the engine.
    c.HasBox = api.FPDFText_GetCharBox(text, i, &c.Left, &c.Right, &c.Bottom, &c.Top);
    chars.append(c);
  }
  return chars;
}

// A null text page and a negative count from the engine both give 0.
int CharCount(FPDF_TEXTPAGE text) { return text ? std::max(0, Engine().FPDFText_CountChars(text)) : 0; }

// The kinds of view FPDFDest_GetView tells.
enum TDestKind : unsigned long { dkXyz = 1, dkFitH = 3, dkFitV = 4, dkFitR = 5, dkFitBH = 7, dkFitBV = 8 };

// The place and zoom a destination gives (nothing for a whole-page fit).
TPdfDestView DestView(FPDF_DEST dest) {
  const TPdfiumApi &api = Engine();
  TPdfDestView view;
  if (!dest || !api.FPDFDest_GetView) return view;
  unsigned long count = 0;
  float params[4] = {0, 0, 0, 0};
  // params receives up to four numbers, and count says how many of them the destination gave.
  const unsigned long kind = api.FPDFDest_GetView(dest, &count, params);
  if (kind == dkXyz && api.FPDFDest_GetLocationInPage) {
    FPDF_BOOL hasX = 0, hasY = 0, hasZoom = 0;
    float x = 0, y = 0, zoom = 0;
    if (!api.FPDFDest_GetLocationInPage(dest, &hasX, &hasY, &hasZoom, &x, &y, &zoom)) return view;
    view.HasLeft = hasX, view.Left = x;
    view.HasTop = hasY, view.Top = y;
    // A zoom of 0, a negative or a non-finite zoom leaves Zoom unset, so the viewer keeps its own.
    if (hasZoom && zoom > 0 && std::isfinite(zoom)) view.Zoom = zoom;
  } else if ((kind == dkFitH || kind == dkFitBH) && count >= 1) {
    view.HasTop = true, view.Top = params[0];
  } else if ((kind == dkFitV || kind == dkFitBV) && count >= 1) {
    view.HasLeft = true, view.Left = params[0];
  } else if (kind == dkFitR && count >= 4) {
    // Corners may come in any order: params 300, 500, 100, 200 give left 100 and top 500.
    view.HasLeft = true, view.Left = std::min(params[0], params[2]);
    view.HasTop = true, view.Top = std::max(params[1], params[3]);
  }
  return view;
}

}  // namespace

// ---- Text page caches -----------------------------------------------------------------------------------

FPDF_TEXTPAGE TPdfDocument::CurrentTextPage(int index) {
  FPDF_PAGE page = ActivatePage(index);
  // The text page is loaded only when FHandles holds none, so later character queries reuse it
  // until that handle is reset.
  if (!FHandles->TextPage) FHandles->TextPage.reset(Engine().FPDFText_LoadPage(page));
  return FHandles->TextPage.get();
}

FPDF_PAGELINK TPdfDocument::CurrentWebLinks(int index) {
  FPDF_TEXTPAGE text = CurrentTextPage(index);
  // Web links are detected from the text page, and only when one exists.
  if (!FHandles->LinkPage && text) FHandles->LinkPage.reset(Engine().FPDFLink_LoadWebLinks(text));
  return FHandles->LinkPage.get();
}

// ---- Whole-page text and search ---------------------------------------------------------------------------

QString TPdfDocument::XfaText() {
  QString result;
  if (const TXfaLayoutView *xfa = XfaLayout())
    for (const auto &box : xfa->TextBoxes())
      if (!box.Text.isEmpty()) result += UnixLineEnds(box.Text) + u'\n';
  return result;
}

// Counted in the engine's characters, the units of TextRange and TextCharAt.
int TPdfDocument::PageTextLength(int index) {
  TEngineLock lock;
  CheckPageIndex(index);
  // For dynamic XFA the length is counted in UTF-16 units of XfaText, not in engine characters.
  if (DynamicXfa()) return XfaText().size();
  // A page and text page of this call's own, released on return, so the cached page of the
  // character queries is not touched.
  TPagePtr page = LoadPrivatePage(index);
  TTextPagePtr text(Engine().FPDFText_LoadPage(page.get()));
  return CharCount(text.get());
}

QString TPdfDocument::PageText(int index) {
  TEngineLock lock;
  CheckPageIndex(index);
  if (DynamicXfa()) return XfaText();
  TPagePtr page = LoadPrivatePage(index);
  TTextPagePtr text(Engine().FPDFText_LoadPage(page.get()));
  // A page the engine gives no text page for yields an empty string.
  if (!text) return QString();
  return ReaderText(PageChars(text.get(), 0, CharCount(text.get())));
}

TPageCoverage TPdfDocument::PageCoverage(int index) {
  TEngineLock lock;
  CheckPageIndex(index);
  TPageCoverage coverage;
  TPagePtr page = LoadPrivatePage(index);
  const TPdfiumApi &api = Engine();
  // The page area in points, which PictureArea may not exceed.
  coverage.PageArea = double(api.FPDF_GetPageWidthF(page.get())) * api.FPDF_GetPageHeightF(page.get());
  const int objects = api.FPDFPage_CountObjects(page.get());
  for (int i = 0; i < objects; ++i)
    if (FPDF_PAGEOBJECT object = api.FPDFPage_GetObject(page.get(), i))
      coverage.PictureArea += PictureBoundsArea(object, 0);
  // Stacked layers of one scan must not count for more than the page.
  coverage.PictureArea = std::min(coverage.PictureArea, coverage.PageArea);
  TTextPagePtr text(api.FPDFText_LoadPage(page.get()));
  // The text area and invisible count are only asked for when the page has characters.
  if (text) {
    coverage.TextChars = std::max(0, api.FPDFText_CountChars(text.get()));
    if (coverage.TextChars > 0) {
      coverage.TextArea = TextRectsArea(text.get(), coverage.TextChars);
      coverage.InvisibleChars = InvisibleChars(text.get(), coverage.TextChars);
    }
  }
  return coverage;
}

QList<TRectF> TPdfDocument::FindText(int index, const QString &what, QList<int> *matchStarts) {
  TEngineLock lock;
  CheckPageIndex(index);
  // Cleared first, so the caller sees only this search's starts, even on an empty query.
  if (matchStarts) matchStarts->clear();
  if (what.isEmpty()) return {};
  if (DynamicXfa()) return XfaFindText(what, matchStarts);
  TPagePtr page = LoadPrivatePage(index);
  const TPdfiumApi &api = Engine();
  TTextPagePtr text(api.FPDFText_LoadPage(page.get()));
  if (!text) return {};
  // The page's own words are searched, as the reader sees them: a word the
  // engine joined over a hyphen at a line end is found whole.
  const TMappedText joined = MapPageChars(PageChars(text.get(), 0, CharCount(text.get())), TTextFlow::tfJoined);
  QList<TRectF> rects;
  int total = 0;
  // Spans are inclusive engine character indices: First 10 and Last 14 give a count of 5.
  for (const TCharSpan &span : FindInPageChars(joined, what)) {
    const int first = int(rects.size());
    const bool more = AppendRangeRects(text.get(), span.First, span.Last - span.First + 1, rects, total, kMaxFindRects);
    // The start index is recorded only when the match added rectangles, so every entry points at a
    // real rectangle.
    if (matchStarts && rects.size() > first) matchStarts->append(first);
    if (!more) break;
  }
  return rects;
}

QList<TRectF> TPdfDocument::XfaFindText(const QString &what, QList<int> *matchStarts) {
  const TXfaLayoutView *xfa = XfaLayout();
  // A layout of zero size yields nothing rather than dividing by zero.
  if (!xfa || xfa->Width() <= 0 || xfa->Height() <= 0) return {};
  // The XFA layout is scaled onto page 0's size with y flipped, since layout y grows downward.
  const TSizeF page = PageSize(0);
  const double sx = page.Width / xfa->Width();
  const double sy = page.Height / xfa->Height();
  QList<TRectF> rects;
  for (const auto &box : xfa->TextBoxes())
    if (box.Text.contains(what, Qt::CaseInsensitive)) {
      if (matchStarts) matchStarts->append(int(rects.size()));
      // With page height 800 and layout height 400 (sy = 2), a box at Y 10, H 20 gives bottom 740
      // and top 780.
      rects << TRectF{float(box.X * sx), float(page.Height - (box.Y + box.H) * sy), float((box.X + box.W) * sx),
                        float(page.Height - box.Y * sy)};
    }
  return rects;
}

// ---- Character queries on the cached page -----------------------------------------------------------

int TPdfDocument::TextCharAt(int index, TPointF point) {
  TEngineLock lock;
  FPDF_TEXTPAGE text = CurrentTextPage(index);
  if (!text) return -1;
  const int found = Engine().FPDFText_GetCharIndexAtPos(text, point.X, point.Y, kCharTolerance, kCharTolerance);
  // Every negative result of the engine becomes -1.
  return found < 0 ? -1 : found;
}

bool TPdfDocument::TextPageHasChars(FPDF_TEXTPAGE text, int &count) {
  // A negative count from the engine also gives false, and loops over count then run zero times.
  count = text ? Engine().FPDFText_CountChars(text) : 0;
  return count > 0;
}

bool TPdfDocument::HasTextIn(int index, const TRectF &rect) {
  TEngineLock lock;
  FPDF_TEXTPAGE text = CurrentTextPage(index);
  int count = 0;
  if (!TextPageHasChars(text, count)) return false;
  const double y1 = std::min(rect.Top, rect.Bottom);
  const double y2 = std::max(rect.Top, rect.Bottom);
  for (int i = 0; i < count; ++i) {
    TCharBox box{};
    if (!CharBox(text, i, box) || !box.Overlaps(rect.Left, y1, rect.Right, y2)) continue;
    unsigned short ch[2] = {0, 0};
    // A character whose text cannot be read counts as text; only blank characters are passed over.
    if (Engine().FPDFText_GetText(text, i, 1, ch) < 1 || !IsBlankChar(ch[0])) return true;
  }
  return false;
}

TRectF TPdfDocument::SnapToChars(int index, const TRectF &rect) {
  TEngineLock lock;
  const double x1 = std::min(rect.Left, rect.Right), x2 = std::max(rect.Left, rect.Right);
  const double y1 = std::min(rect.Top, rect.Bottom), y2 = std::max(rect.Top, rect.Bottom);
  const double h = y2 - y1;
  double rx1 = x1, ry1 = y1, rx2 = x2, ry2 = y2;
  FPDF_TEXTPAGE text = CurrentTextPage(index);
  int count = 0;
  TextPageHasChars(text, count);
  // First pass: the rectangle grows to cover every character box that overlaps it.
  for (int i = 0; i < count; ++i) {
    TCharBox box{};
    if (!CharBox(text, i, box) || !box.Overlaps(x1, y1, x2, y2)) continue;
    rx1 = std::min(rx1, box.MinX());
    rx2 = std::max(rx2, box.MaxX());
    ry1 = std::min(ry1, box.MinY());
    ry2 = std::max(ry2, box.MaxY());
  }
  // Room for descenders below and accents above, but not into the
  // neighbouring lines.
  double low = ry1 - 0.3 * h;
  double high = ry2 + 0.15 * h;
  for (int i = 0; i < count; ++i) {
    TCharBox box{};
    if (!CharBox(text, i, box) || !box.OverlapsX(rx1, rx2)) continue;
    // Characters lying across the original band belong to the selected lines and are skipped; only
    // those wholly above or below it can limit the padding.
    if (!(box.MaxY() <= y1 || box.MinY() >= y2)) continue;
    // With h 10 and ry1 100, low starts at 97; a character below whose top is 98.5 raises low to
    // 98.5.
    if (box.MaxY() <= ry1)
      low = std::max(low, box.MaxY());
    else if (box.MinY() >= ry2)
      high = std::min(high, box.MinY());
  }
  // min and max keep the padding from ever shrinking the grown rectangle.
  ry1 = std::min(low, ry1);
  ry2 = std::max(high, ry2);
  return TRectF{float(rx1), float(ry1), float(rx2), float(ry2)};
}

QList<TRectF> TPdfDocument::TextRange(int index, int from, int to, QString &text) {
  TEngineLock lock;
  text.clear();
  // from and to may come in either order; a negative one yields nothing.
  if (from < 0 || to < 0) return {};
  FPDF_TEXTPAGE textPage = CurrentTextPage(index);
  int chars = 0;
  if (!TextPageHasChars(textPage, chars)) return {};
  const int start = std::min(from, to);
  if (start >= chars) return {};
  // The range is cut at the page end: with 50 characters, from 45 to 60 gives start 45 and count
  // 5.
  const int count = std::min(std::abs(to - from) + 1, chars - start);
  text = ReaderText(PageChars(textPage, start, count));
  QList<TRectF> rects;
  int total = 0;
  // No rectangle limit applies to a selection.
  AppendRangeRects(textPage, start, count, rects, total, INT_MAX);
  return rects;
}

QTransform TPdfDocument::ShownToPage(int index) {
  TEngineLock lock;
  FPDF_PAGE page = ActivatePage(index);
  const double w = Engine().FPDF_GetPageWidthF(page);
  const double h = Engine().FPDF_GetPageHeightF(page);
  // A page of no size, like any failed device mapping below, gives the identity transform.
  if (w <= 0 || h <= 0) return {};
  // The engine's own device map at 1/64 point: its three corners give the
  // whole affine map exactly, whatever the rotation and the box origin.
  const int dw = std::max(1, int(std::lround(w * 64))), dh = std::max(1, int(std::lround(h * 64)));
  double ox = 0, oy = 0, xx = 0, xy = 0, yx = 0, yy = 0;
  // Device bottom-left, bottom-right and top-left give the origin and the page-space ends of the
  // shown x and y axes.
  if (!DeviceToPage(index, 0, dh, dw, dh, 0, ox, oy) || !DeviceToPage(index, dw, dh, dw, dh, 0, xx, xy) ||
      !DeviceToPage(index, 0, 0, dw, dh, 0, yx, yy))
    return {};
  // Dividing by w and h turns these ends into per-point steps, so shown (w, 0) lands on the
  // bottom-right corner's page point.
  return QTransform((xx - ox) / w, (xy - oy) / w, (yx - ox) / h, (yy - oy) / h, ox, oy);
}

// ---- Links and outline ----------------------------------------------------------------------------------

TPdfLink TPdfDocument::LinkAt(int index, TPointF point) {
  TEngineLock lock;
  TPdfLink result;
  FPDF_PAGE page = ActivatePage(index);
  // A link annotation that leads nowhere the program follows (a file link
  // without destination, say) leaves the point to the links in the text.
  if (FPDF_LINK link = Engine().FPDFLink_GetLinkAtPoint(page, point.X, point.Y)) {
    result = AnnotationLink(link);
    // The annotation wins only when it gave a web address or a page in range.
    if (!result.Url.isEmpty() || result.Page >= 0) return result;
  }
  return TextLinkAt(index, point);
}

TPdfLink TPdfDocument::AnnotationLink(FPDF_LINK link) {
  TPdfLink result;
  const TPdfiumApi &api = Engine();
  FPDF_ACTION action = api.FPDFLink_GetAction(link);
  if (action) {
    // The returned length counts the terminating zero, so more than 1 means a non-empty path.
    const unsigned long length = api.FPDFAction_GetURIPath(FHandles->Doc.get(), action, nullptr, 0);
    if (length > 1) {
      QByteArray uri(qsizetype(length), '\0');
      api.FPDFAction_GetURIPath(FHandles->Doc.get(), action, uri.data(), length);
      const QString url = QString::fromLocal8Bit(uri.constData());
      // A URI that is not a web link falls through to the destination lookup.
      if (IsWebLink(url)) {
        result.Url = url;
        return result;
      }
    }
  }
  FPDF_DEST dest = api.FPDFLink_GetDest(FHandles->Doc.get(), link);
  // The link's own destination is preferred; otherwise the action's is used.
  if (!dest && action) dest = api.FPDFAction_GetDest(FHandles->Doc.get(), action);
  const int target = dest ? api.FPDFDest_GetDestPageIndex(FHandles->Doc.get(), dest) : -1;
  // A target outside the document leaves Page and View as the default TPdfLink holds.
  if (target >= 0 && target < FPageCount) {
    result.Page = target;
    result.View = DestView(dest);
  }
  return result;
}

// The web link the engine detected in the page text at point; the first
// rectangle that holds the point decides.
TPdfLink TPdfDocument::TextLinkAt(int index, TPointF point) {
  TPdfLink result;
  const TPdfiumApi &api = Engine();
  FPDF_PAGELINK links = CurrentWebLinks(index);
  const int linkCount = links ? api.FPDFLink_CountWebLinks(links) : 0;
  for (int i = 0; i < linkCount; ++i) {
    const int rectCount = api.FPDFLink_CountRects(links, i);
    for (int r = 0; r < rectCount; ++r) {
      double left = 0, top = 0, right = 0, bottom = 0;
      if (!api.FPDFLink_GetRect(links, i, r, &left, &top, &right, &bottom)) continue;
      // Page space with y upward; points on the edge count as inside.
      if (point.X < left || point.X > right || point.Y < bottom || point.Y > top) continue;
      const int length = api.FPDFLink_GetURL(links, i, nullptr, 0);
      // The length counts the terminating zero: below 2 means an empty URL, and this rectangle
      // still decides, with no URL.
      if (length < 2) return result;
      const QString url = FetchUtf16(length - 1, [&](unsigned short *buffer) {
        return api.FPDFLink_GetURL(links, i, buffer, length);
      });
      if (IsWebLink(url)) result.Url = url;
      return result;
    }
  }
  return result;
}

QList<TPdfOutlineItem> TPdfDocument::Outline() {
  TEngineLock lock;
  QList<TPdfOutlineItem> items;
  // A document without an engine handle has no outline.
  if (FHandles->Doc) AppendOutlineLevel(nullptr, 0, items);
  return items;
}

// Appends the children of parent at level, each before its own children.
// The item limit also ends a sibling chain that loops back on itself.
void TPdfDocument::AppendOutlineLevel(FPDF_BOOKMARK parent, int level, QList<TPdfOutlineItem> &items) {
  const TPdfiumApi &api = Engine();
  // The limit is checked on the shared list, so it also ends deeper levels and every sibling chain
  // once 5000 items exist.
  for (FPDF_BOOKMARK b = api.FPDFBookmark_GetFirstChild(FHandles->Doc.get(), parent); b && items.size() < kMaxOutlineItems;
       b = api.FPDFBookmark_GetNextSibling(FHandles->Doc.get(), b)) {
    TPdfOutlineItem item;
    item.Level = level;
    item.Title = FetchUtf16Bytes(
        [&](void *buffer, unsigned long length) { return api.FPDFBookmark_GetTitle(b, buffer, length); });
    FPDF_DEST dest = api.FPDFBookmark_GetDest(FHandles->Doc.get(), b);
    // The bookmark's own destination is preferred; otherwise the one of its action is used.
    if (!dest)
      if (FPDF_ACTION action = api.FPDFBookmark_GetAction(b)) dest = api.FPDFAction_GetDest(FHandles->Doc.get(), action);
    const int target = dest ? api.FPDFDest_GetDestPageIndex(FHandles->Doc.get(), dest) : -1;
    // A target outside the document gives -1 and no view.
    item.Page = target >= 0 && target < FPageCount ? target : -1;
    if (item.Page >= 0) item.View = DestView(dest);
    items << item;
    // Children of a level-15 item are not read, which also bounds recursion on a looping child
    // chain.
    if (level < kMaxOutlineLevel) AppendOutlineLevel(b, level + 1, items);
  }
}
