/*
 * Writes pictures and vector shapes into PDF pages through the engine, and each public operation
 * holds the engine lock while it runs. Every picture first becomes JPEG data through
 * LoadImageAsJpeg. FitCentred and PictureToBox then work out the image matrix that shows it
 * upright in a box, and PlaceOnPage maps a box given in the page's view space into the user space
 * the content uses. ImagesToPdf builds a new document page by page, while StampImageToPdf,
 * PlaceImagesInPdf and WriteShapesToPdf change pages of an opened source and save them to the
 * target. Shapes pass through Drawable, BuildOutline and StyleShape before DrawPageShapes inserts
 * them one page at a time.
 */
#include "uPdfImages.h"
#include "uPdfiumEngine.h"

#include "uFormat.h"
#include "uPdfWriteSupport.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

namespace {

// Gap in points between a stamp and the page edge it is aligned to; StampRectInView applies it
// only to the outer columns and rows, never to the centred ones.
constexpr double kStampMargin = 24;
// Quality used only for re-encoded pictures; JPEG files keep their own bytes.
constexpr int kJpegQuality = 92;
constexpr double kKappa = 0.5522847498307936;  // Bézier control distance of a quarter circle
constexpr double kArrowWingAngle = 0.4363323129985824;  // 25 degrees

// Decides by extension alone, in any letter case; LoadImageAsJpeg also checks the decoded format
// before keeping the bytes.
bool IsJpegName(const QString &path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  return suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg");
}

[[noreturn]] void RaiseNotImage(const QString &path) {
  throw EPdfError(Format(QStringLiteral("Soubor %s není obrázek."), {BareFileName(path)}));
}

// Flattens any transparency onto an opaque RGB32 white canvas, so transparent areas come out white
// in the JPEG data, which holds no alpha.
QImage OnWhite(const QImage &picture) {
  QImage canvas(picture.size(), QImage::Format_RGB32);
  canvas.fill(Qt::white);
  QPainter painter(&canvas);
  painter.drawImage(0, 0, picture);
  return canvas;
}

// The picture of a stamp; one that gives no data raises the stamp's error.
TJpegImage RequireImage(const QString &path) {
  // LoadImageAsJpeg already raises for files no decoder accepts; this adds a check on the returned
  // data and size and gives the stamp's own message.
  TJpegImage image = LoadImageAsJpeg(path);
  if (image.Data.isEmpty() || image.Width <= 0 || image.Height <= 0)
    throw EPdfError(Format(QStringLiteral("Obrázek %s se nepodařilo načíst."), {BareFileName(path)}));
  return image;
}

// Converts edges to a position and size; with Left > Right or Top > Bottom the width or height is
// negative, and PlaceImagesInPdf skips such items.
QRectF PageRect(const TRectF &r) { return QRectF(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top); }

// The largest box of the picture's upright aspect centred in area.
QRectF FitCentred(const TJpegImage &image, const QRectF &area) {
  // The smaller scale wins so the box fits both ways. For example, a 400x300 picture in a 595x842
  // area gives s = min(1.4875, 2.807) = 1.4875, so w = 595 and h = 446.25, and the box is moved
  // down by (842 - 446.25) / 2 = 197.875.
  const double s = std::min(area.width() / image.UprightWidth(), area.height() / image.UprightHeight());
  const double w = image.UprightWidth() * s;
  const double h = image.UprightHeight() * s;
  return QRectF(area.left() + (area.width() - w) / 2, area.top() + (area.height() - h) / 2, w, h);
}

// The page's size as the reader sees it (its own rotation applied).
QSizeF ViewSize(FPDF_PAGE page) {
  return QSizeF(Engine().FPDF_GetPageWidthF(page), Engine().FPDF_GetPageHeightF(page));
}

// Puts the picture into box (view space of the page) and regenerates the page.
bool PlaceOnPage(FPDF_DOCUMENT doc, FPDF_PAGE page, const TJpegImage &image, const QRectF &viewBox) {
  // The object is created before the page is touched, so a picture the engine refuses leaves the
  // page unchanged.
  TPageObjectPtr object = NewJpegImageObject(doc, image.Data);
  if (!object) return false;
  // Maps view space (the page as the reader sees it, after its own rotation) back to unrotated
  // page space and then to content user space; the image matrix is the picture-to-box transform
  // followed by this.
  const QTransform toUser = ViewToPage(PageQuarterTurns(page), ViewSize(page)) * PageSpaceToUser(page);
  if (!SetImageMatrix(object.get(), PictureToBox(image.Orientation, viewBox) * toUser)) return false;
  // release hands the object to the page only after insertion; on the earlier returns it is still
  // held by object.
  Engine().FPDFPage_InsertObject(page, object.release());
  // Regeneration writes the inserted object into the page's content stream; the result of this
  // call is the method's result.
  return Engine().FPDFPage_GenerateContent(page) != 0;
}

// The stamp's height follows the picture's upright aspect, so a JPEG recorded as turned gets the
// height of the picture as it is seen.
QRectF StampBox(const QSizeF &view, const TJpegImage &image, TStampPosition position, int percent) {
  return StampRectInView(view, QSizeF(image.UprightWidth(), image.UprightHeight()), position, percent);
}

// ---- Shapes ----

// Four quarter arcs counter-clockwise from the rightmost point, where the path starts.
bool AddEllipse(FPDF_PAGEOBJECT path, TPointF p0, TPointF p1) {
  // Centre and radii of the box spanned by two opposite corners; abs lets the corners come in any
  // order.
  const double cx = (p0.X + p1.X) / 2.0, cy = (p0.Y + p1.Y) / 2.0;
  const double rx = std::abs(p1.X - p0.X) / 2.0, ry = std::abs(p1.Y - p0.Y) / 2.0;
  const double kx = kKappa * rx, ky = kKappa * ry;
  const auto &api = Engine();
  // Each call gives two control points and an end point, with the control points kKappa times the
  // radius along the tangents. The path must already start at (cx + rx, cy), which BuildOutline
  // arranges.
  return api.FPDFPath_BezierTo(path, cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry) &&
         api.FPDFPath_BezierTo(path, cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy) &&
         api.FPDFPath_BezierTo(path, cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry) &&
         api.FPDFPath_BezierTo(path, cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy) && api.FPDFPath_Close(path);
}

// Draws the shaft and the head. The path already starts at p0, and the pen returns to the tip
// after each wing. p0 must differ from p1, because length divides; Drawable ensures this.
bool AddArrow(FPDF_PAGEOBJECT path, TPointF p0, TPointF p1, double lineWidth) {
  const double dx = p1.X - p0.X, dy = p1.Y - p0.Y;
  const double length = std::hypot(dx, dy);
  const double ux = dx / length, uy = dy / length;
  // The head grows with the line width but is never shorter than 8 points: width 1 gives 8, width
  // 3 gives 12.
  const double head = std::max(4 * lineWidth, 8.0);
  const auto wing = [&](double angle) {
    // The backward vector -u turned by angle, scaled to the head length.
    const double c = std::cos(angle), s = std::sin(angle);
    // Rotating (-ux, -uy) by angle gives (-ux c + uy s, -ux s - uy c); for u = (1, 0) and 25
    // degrees the wing point lies behind the tip and below it.
    return TPointF{float(p1.X + head * (-ux * c + uy * s)), float(p1.Y + head * (-ux * s - uy * c))};
  };
  const TPointF w1 = wing(kArrowWingAngle), w2 = wing(-kArrowWingAngle);
  const auto &api = Engine();
  return api.FPDFPath_LineTo(path, p1.X, p1.Y) && api.FPDFPath_LineTo(path, w1.X, w1.Y) &&
         api.FPDFPath_LineTo(path, p1.X, p1.Y) && api.FPDFPath_LineTo(path, w2.X, w2.Y) &&
         api.FPDFPath_LineTo(path, p1.X, p1.Y);
}

// Every kind needs two points. Only an arrow with coinciding points is refused, since it has no
// direction; other kinds with equal points are kept.
bool Drawable(const TPdfShapeItem &item) {
  if (item.Points.size() < 2) return false;
  const TPointF p0 = item.Points[0], p1 = item.Points[1];
  return !(item.Kind == skArrow && p0.X == p1.X && p0.Y == p1.Y);
}

TPageObjectPtr BuildOutline(const TPdfShapeItem &item) {
  const auto &api = Engine();
  const TPointF p0 = item.Points[0], p1 = item.Points[1];
  const bool ellipse = item.Kind == skEllipse;
  // An ellipse path starts at its rightmost point, where AddEllipse's first arc begins; every
  // other kind starts at p0.
  TPageObjectPtr path(ellipse ? api.FPDFPageObj_CreateNewPath(std::max(p0.X, p1.X), (p0.Y + p1.Y) / 2)
                              : api.FPDFPageObj_CreateNewPath(p0.X, p0.Y));
  if (!path) return {};
  bool ok = true;
  switch (item.Kind) {
    case skRect:
      // The corners run p0, (p0.X, p1.Y), p1, (p1.X, p0.Y), and Close draws the edge back to p0.
      ok = api.FPDFPath_LineTo(path.get(), p0.X, p1.Y) && api.FPDFPath_LineTo(path.get(), p1.X, p1.Y) &&
           api.FPDFPath_LineTo(path.get(), p1.X, p0.Y) && api.FPDFPath_Close(path.get());
      break;
    case skEllipse:
      ok = AddEllipse(path.get(), p0, p1);
      break;
    case skLine:
      ok = api.FPDFPath_LineTo(path.get(), p1.X, p1.Y);
      break;
    case skArrow:
      ok = AddArrow(path.get(), p0, p1, item.LineWidth);
      break;
    case skPencil:
      // A pencil stroke joins all its points in order; the loop stops at the first failing call.
      for (qsizetype i = 1; ok && i < item.Points.size(); ++i)
        ok = api.FPDFPath_LineTo(path.get(), item.Points[i].X, item.Points[i].Y);
      break;
  }
  // Any failed engine call drops the whole path, so a half-built outline is never inserted.
  return ok ? std::move(path) : TPageObjectPtr();
}

bool StyleShape(FPDF_PAGEOBJECT path, const TPdfShapeItem &item) {
  const auto &api = Engine();
  const TRgb stroke = ColorToRgb(item.StrokeColor);
  // Zero or negative widths are raised to 0.5 for the stroke; the dash lengths below still use the
  // unclamped width.
  const float width = float(std::max(item.LineWidth, 0.5));
  // Cap and join value 1 are the round styles in the engine's numbering.
  if (!api.FPDFPageObj_SetStrokeColor(path, stroke.R, stroke.G, stroke.B, 255) ||
      !api.FPDFPageObj_SetStrokeWidth(path, width) || !api.FPDFPageObj_SetLineCap(path, 1) ||
      !api.FPDFPageObj_SetLineJoin(path, 1))
    return false;
  // Multiply blending keeps text under a highlight visible; whether this call succeeds is not
  // checked.
  if (item.Highlight) api.FPDFPageObj_SetBlendMode(path, "Multiply");
  int fillMode = FPDF_FILLMODE_NONE;
  // Only the closed kinds take a fill; a fill colour on a line, arrow or pencil item is ignored.
  if ((item.Kind == skRect || item.Kind == skEllipse) && item.FillColor != kNoColor) {
    const TRgb fill = ColorToRgb(item.FillColor);
    if (!api.FPDFPageObj_SetFillColor(path, fill.R, fill.G, fill.B, 255)) return false;
    fillMode = FPDF_FILLMODE_WINDING;
  }
  // Stroking is the inverse of Highlight, so a highlight shows only its fill.
  if (!api.FPDFPath_SetDrawMode(path, fillMode, !item.Highlight)) return false;
  if (item.Dashed) {
    // Dash and gap are each three line widths with phase 0; for example, width 2 gives 6-point
    // dashes and 6-point gaps.
    const float dashes[2] = {float(3 * item.LineWidth), float(3 * item.LineWidth)};
    if (!api.FPDFPageObj_SetDashArray(path, dashes, 2, 0)) return false;
  }
  return true;
}

// Draws the page's items; the number of shapes that count.
int DrawPageShapes(FPDF_DOCUMENT doc, int pageIndex, const QList<TPdfShapeItem> &items) {
  // The page is loaded lazily, only once a drawable item for it turns up, so pages without shapes
  // are neither loaded nor regenerated.
  TPagePtr page;
  int drawn = 0;
  for (const TPdfShapeItem &item : items) {
    if (item.PageIndex != pageIndex || !Drawable(item)) continue;
    if (!page) {
      page.reset(Engine().FPDF_LoadPage(doc, pageIndex));
      // A page that cannot be loaded contributes no shapes.
      if (!page) return 0;
    }
    TPageObjectPtr path = BuildOutline(item);
    // A shape that fails to build or style is skipped, and the page's other shapes still go in.
    if (!path || !StyleShape(path.get(), item)) continue;
    // The points are page space, measured from the seen box's corner.
    const QPointF origin = PageOrigin(page.get());
    // A pure translation: for example, an origin of (0, 20) moves a point (10, 10) to (10, 30).
    Engine().FPDFPageObj_Transform(path.get(), 1, 0, 0, 1, origin.x(), origin.y());
    Engine().FPDFPage_InsertObject(page.get(), path.release());
    ++drawn;
  }
  // The page is regenerated once after all its shapes; if that fails, the page reports 0 so its
  // shapes do not count toward the total.
  if (drawn > 0 && !Engine().FPDFPage_GenerateContent(page.get())) return 0;
  return drawn;
}

}  // namespace

int TJpegImage::UprightWidth() const {
  // A recorded quarter turn swaps the stored sides, so a 4000x3000 photo marked as turned is 3000
  // wide upright; mirror and flip keep the size.
  return Orientation & QImageIOHandler::TransformationRotate90 ? Height : Width;
}

int TJpegImage::UprightHeight() const {
  return Orientation & QImageIOHandler::TransformationRotate90 ? Width : Height;
}

TJpegImage LoadImageAsJpeg(const QString &path) {
  QImageReader reader(path);
  // A file named as a JPEG that holds another format is re-encoded like any
  // other picture, since the engine embeds only real JPEG data.
  const bool jpeg = IsJpegName(path) && reader.format() == "jpeg";
  // A JPEG keeps its bytes, so its recorded turn is only read here and
  // applied by the placement; other pictures are turned while decoding.
  reader.setAutoTransform(!jpeg);
  // Read after setAutoTransform, so pictures other than JPEG arrive already upright.
  const QImage picture = reader.read();
  if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0) RaiseNotImage(path);
  TJpegImage result;
  if (jpeg) {
    // A JPEG's file bytes are embedded unchanged; because auto-transform was off, Width and Height
    // are the stored pixel size, and the recorded turn goes into Orientation.
    result.Data = ReadFileOrFail(path);
    result.Width = picture.width();
    result.Height = picture.height();
    result.Orientation = reader.transformation();
  } else {
    // Orientation stays at its default here, because the decoder has already turned the picture.
    result.Data = EncodeJpeg(OnWhite(picture), kJpegQuality);
    result.Width = picture.width();
    result.Height = picture.height();
  }
  return result;
}

QTransform PictureToBox(QImageIOHandler::Transformations orientation, const QRectF &box) {
  // Where a point (u, v) of the stored picture (unit square, y upward) lands
  // in box once the picture is turned upright: mirror and flip first, then a
  // quarter turn clockwise, as the picture's orientation record says.
  const auto land = [&](double u, double v) {
    double s = u, t = 1 - v;  // y downward from the top-left corner
    if (orientation & QImageIOHandler::TransformationMirror) s = 1 - s;
    if (orientation & QImageIOHandler::TransformationFlip) t = 1 - t;
    // A clockwise quarter turn moves (s, t) to (1 - t, s); for example, the top-left corner (0, 0)
    // ends at the top-right (1, 0).
    if (orientation & QImageIOHandler::TransformationRotate90) std::tie(s, t) = std::pair(1 - t, s);
    return QPointF(box.left() + s * box.width(), box.top() + (1 - t) * box.height());
  };
  // An affine matrix is fixed by where the origin and the two unit axes land. With no orientation,
  // (0, 0) maps to box's lower-left corner, and the axes are (width, 0) and (0, height).
  const QPointF origin = land(0, 0), xAxis = land(1, 0) - origin, yAxis = land(0, 1) - origin;
  return QTransform(xAxis.x(), xAxis.y(), yAxis.x(), yAxis.y(), origin.x(), origin.y());
}

void ImagesToPdf(const QStringList &images, const QString &target, const QList<TSizeF> &pageSizes) {
  TEngineLock lock;
  RequireEngineForWriting();
  const auto &api = Engine();
  TDocumentPtr doc(api.FPDF_CreateNewDocument());
  if (!doc) throw EPdfError(QStringLiteral("Nepodařilo se vytvořit nový dokument."));
  // Only the first loading error is kept, to explain the failure if no page at all is made.
  QString firstError;
  int made = 0;
  for (qsizetype i = 0; i < images.size(); ++i) {
    TJpegImage image;
    try {
      image = LoadImageAsJpeg(images[i]);
    } catch (const EKorvaneError &e) {
      if (firstError.isEmpty()) firstError = e.Message();
      continue;
    }
    // The default is A4 in points, landscape only when the upright picture is wider than tall, so
    // a square picture gets a portrait page.
    QSizeF size = image.UprightWidth() > image.UprightHeight() ? QSizeF(842, 595) : QSizeF(595, 842);
    if (i < pageSizes.size() && pageSizes[i].Width > 0 && pageSizes[i].Height > 0)
      size = QSizeF(pageSizes[i].Width, pageSizes[i].Height);
    // The picture is checked before its page exists, so a picture the engine
    // refuses leaves no empty page behind.
    TPageObjectPtr object = NewJpegImageObject(doc.get(), image.Data);
    if (!object) continue;
    // Inserted at index made, the count of pages finished so far, so skipped pictures leave no
    // gap.
    TPagePtr page(api.FPDFPage_New(doc.get(), made, size.width(), size.height()));
    if (!page) continue;
    // The box is the whole page, so the picture fills it as far as its aspect allows, with no
    // margin.
    const QRectF box = FitCentred(image, QRectF(QPointF(0, 0), size));
    if (!SetImageMatrix(object.get(), PictureToBox(image.Orientation, box))) continue;
    api.FPDFPage_InsertObject(page.get(), object.release());
    if (api.FPDFPage_GenerateContent(page.get())) ++made;
  }
  // Nothing is saved when no page was made; the message appends the first loading error, or a
  // general hint if there was none.
  if (made == 0) {
    throw EPdfError(QStringLiteral("Ani jeden z vybraných obrázků se nepodařilo načíst. ") +
                    (firstError.isEmpty() ? QStringLiteral("Zkontrolujte prosím, že jde opravdu o obrázky.")
                                          : firstError));
  }
  SaveEngineDocument(doc.get(), target);
}

QRectF StampRectInView(const QSizeF &view, const QSizeF &picture, TStampPosition position, int percent) {
  // The width is a clamped share of the view width, and the height keeps the picture's aspect (0
  // for a picture of zero width). For example, view 595x842, picture 400x300 and 20% give w = 119
  // and h = 89.25.
  const double w = view.width() * std::clamp(percent, 5, 100) / 100.0;
  const double h = picture.width() > 0 ? w * picture.height() / picture.width() : 0;
  // Positions are counted in rows of three. Row 0 is the top, so its y puts the box's upper edge
  // kStampMargin below the page's upper edge; for position 2 with the sizes above, x = 452 and y =
  // 728.75.
  const int column = position % 3;
  const int row = position / 3;
  const double x = column == 0 ? kStampMargin : column == 1 ? (view.width() - w) / 2 : view.width() - w - kStampMargin;
  const double y = row == 0 ? view.height() - h - kStampMargin : row == 1 ? (view.height() - h) / 2 : kStampMargin;
  return QRectF(x, y, w, h);
}

void StampImageToPdf(const QString &source, const QString &target, const QString &imagePath,
                     const QList<int> &pages, TStampPosition position, int sizePercent) {
  TEngineLock lock;
  RequireEngineForWriting();
  const int percent = std::clamp(sizePercent, 5, 100);
  // The picture is loaded before the source is opened, so an unreadable stamp fails before any
  // document work.
  const TJpegImage image = RequireImage(imagePath);
  const TWriteSource src = OpenWriteSource(source, pages);
  const auto &api = Engine();
  const int count = api.FPDF_GetPageCount(src.Doc.get());
  QList<int> targets = {};  // ascending, each once, within the document
  // An empty selection means all pages; numbers outside the document are dropped.
  if (pages.isEmpty())
    for (int i = 0; i < count; ++i) targets.append(i);
  for (const int page : pages)
    if (page >= 0 && page < count) targets.append(page);
  // Sorting and then unique removes duplicates; for example, {3, 1, 3} becomes {1, 3}.
  std::sort(targets.begin(), targets.end());
  targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
  // The callback counts the pages that took the stamp; a result of zero raises.
  const int stamped = WritePages(src, targets, target, [&](FPDF_DOCUMENT doc, const QList<TPagePlace> &places) {
    int done = 0;
    for (const TPagePlace &place : places) {
      TPagePtr page(api.FPDF_LoadPage(doc, place.DocIndex));
      if (!page) continue;
      // The box is worked out from each page's own view size, so pages of different sizes get the
      // same relative position and width share.
      const QRectF box = StampBox(ViewSize(page.get()), image, position, percent);
      if (PlaceOnPage(doc, page.get(), image, box)) ++done;
    }
    return done;
  });
  if (stamped == 0) throw EPdfError(QStringLiteral("Razítko se nepodařilo vložit ani na jednu stránku."));
}

void PlaceImagesInPdf(const QString &source, const QString &target, const QList<TPdfStampItem> &items) {
  // Returns before locking or opening anything, so an empty list writes no target.
  if (items.isEmpty()) return;
  TEngineLock lock;
  RequireEngineForWriting();
  const TWriteSource src = OpenWriteSource(source, PagesOfItems(items));
  const auto &api = Engine();
  const int count = api.FPDF_GetPageCount(src.Doc.get());
  int placed = 0;
  for (const TPdfStampItem &item : items) {
    const QRectF rect = PageRect(item.Rect);
    // Items with an empty or inverted rectangle, or with a page outside the document, are skipped
    // without error.
    if (rect.width() <= 0 || rect.height() <= 0 || item.PageIndex < 0 || item.PageIndex >= count) continue;
    // Loaded per item, so one unreadable picture raises and ends the whole operation, unlike a
    // page that fails to load.
    const TJpegImage image = RequireImage(item.ImageFile);
    TPagePtr page(api.FPDF_LoadPage(src.Doc.get(), item.PageIndex));
    if (!page) continue;
    // Fitted as the reader sees the page, so the picture stands upright on a turned page.
    const QTransform toPage = ViewToPage(PageQuarterTurns(page.get()), ViewSize(page.get()));
    // The item's rectangle is in page space; the inverse of view-to-page brings it into the view
    // space that FitCentred and PlaceOnPage expect.
    const QRectF viewRect = toPage.inverted().mapRect(rect);
    if (PlaceOnPage(src.Doc.get(), page.get(), image, FitCentred(image, viewRect))) ++placed;
  }
  if (placed == 0) throw EPdfError(QStringLiteral("Obrázek se nepodařilo vložit ani na jednu stránku."));
  SaveEngineDocument(src.Doc.get(), target, src.Data);
}

void WriteShapesToPdf(const QString &source, const QString &target, const QList<TPdfShapeItem> &items) {
  // Unlike PlaceImagesInPdf, an empty list raises here rather than doing nothing.
  if (items.isEmpty()) throw EPdfError(QStringLiteral("Není co nakreslit."));
  TEngineLock lock;
  RequireEngineForWriting();
  const TWriteSource src = OpenWriteSource(source, PagesOfItems(items));
  const int count = Engine().FPDF_GetPageCount(src.Doc.get());
  int drawn = 0;
  // Every page of the opened document is visited; DrawPageShapes itself ignores items that belong
  // to other pages.
  for (int p = 0; p < count; ++p) drawn += DrawPageShapes(src.Doc.get(), p, items);
  if (drawn == 0) throw EPdfError(QStringLiteral("Objekty se nepodařilo nakreslit."));
  SaveEngineDocument(src.Doc.get(), target, src.Data);
}
