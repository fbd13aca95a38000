/*
 * Writes text into a copy of a PDF through the engine, either as one line per selected page (plain
 * text, page numbers, header and footer lines, watermarks) or as freely placed items with their
 * own font, face, size, colour and turn. The page-wide operations all go through WriteTextOnPages.
 * It asks a provider for each page's text and refuses the whole job before anything is written
 * when that text is blank or the font cannot show it. It then embeds one subset font and sets each
 * line through ViewOf and PlaceInView, so the line reads upright on turned pages. Header and
 * footer lines run as chained passes through temporary files, while free items go through
 * WriteTextItemsToPdf, which embeds one font per family and face used and fakes bold, italic,
 * underline and strike-out where needed.
 */
#include "uTextWriter.h"
#include "uPdfiumEngine.h"

#include "fontsubset/uFontSubset.h"
#include "uFormat.h"
#include "uPdfWriteSupport.h"

#include <QDate>
#include <QDir>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>

namespace {

// The %s placeholders are filled through Format with the font file name or the lacking characters
// before the message is raised as EPdfError.
const QString kMissingFont = QStringLiteral(
    "Chybí soubor s písmem %s. Program je nejspíš poškozený — nainstalujte ho prosím znovu.");
const QString kFontLacks = QStringLiteral("Písmo nemá znaky %s. Nic se nezapsalo, aby z nich nebyly prázdné čtverečky.");
const QString kFontFailed = QStringLiteral("Písmo se nepodařilo vložit do dokumentu.");

constexpr double kMargin = 24;
constexpr int kOpaque = 255;

// True for empty text and for white space only, so a line of spaces counts as nothing to write.
bool IsBlank(const QString &text) { return text.trimmed().isEmpty(); }

// The characters of text that would not come out as typed: those the font
// does not have, and right-to-left letters, which a line set from left to
// right without joining would show reversed and broken apart.
QString LackingCharacters(const QByteArray &font, const QString &text) {
  QString lacking = UnmappedCharacters(font, text);
  for (const QChar ch : text) {
    const QChar::Direction direction = ch.direction();
    // Each right-to-left character is appended once, and only when UnmappedCharacters did not
    // already list it.
    if ((direction == QChar::DirR || direction == QChar::DirAL) && !lacking.contains(ch)) lacking += ch;
  }
  return lacking;
}

// ---- Geometry -------------------------------------------------------------------

// An affine map (a, b, c, d, e, f) as the engine takes it: x' = a·x + c·y + e,
// y' = b·x + d·y + f.
struct TMatrix {
  double A = 1, B = 0, C = 0, D = 1, E = 0, F = 0;
};

// first applied, then second.
TMatrix Then(const TMatrix &first, const TMatrix &second) {
  // A point goes through first, then through second. Example: first a shift by (10, 0), second the
  // quarter turn {0, 1, -1, 0, 0, 0}; this gives E = 0 and F = 10, so the origin ends at (0, 10).
  return {second.A * first.A + second.C * first.B, second.B * first.A + second.D * first.B,
          second.A * first.C + second.C * first.D, second.B * first.C + second.D * first.D,
          second.A * first.E + second.C * first.F + second.E,
          second.B * first.E + second.D * first.F + second.F};
}

void Transform(FPDF_PAGEOBJECT object, const TMatrix &m) {
  Engine().FPDFPageObj_Transform(object, m.A, m.B, m.C, m.D, m.E, m.F);
}

// A page as the reader sees it: its shown size (the engine reports width and
// height with /Rotate applied) and the map from that upright view into the
// page's own coordinates (turned back and shifted to the seen box's corner),
// in which content is written.
struct TPageView {
  double Width = 0;
  double Height = 0;
  TMatrix ToPage;
};

TPageView ViewOf(FPDF_PAGE page) {
  const TPdfiumApi &api = Engine();
  TPageView view{api.FPDF_GetPageWidthF(page), api.FPDF_GetPageHeightF(page), {}};
  // Only the low two bits are kept, giving 0..3 quarter turns; without the rotation call the page
  // is treated as unturned.
  const int turns = api.FPDFPage_GetRotation ? (api.FPDFPage_GetRotation(page) & 3) : 0;
  const double w = turns % 2 ? view.Height : view.Width;  // unturned page size
  const double h = turns % 2 ? view.Width : view.Height;
  switch (turns) {
    // Worked case: a page shown 842 wide and 595 high with one turn has w = 595, h = 842; view
    // point (x, y) goes to page point (595 − y, x), so the view's lower-left corner lands at the
    // page's lower-right.
    case 1: view.ToPage = {0, 1, -1, 0, w, 0}; break;
    case 2: view.ToPage = {-1, 0, 0, -1, w, h}; break;
    case 3: view.ToPage = {0, -1, 1, 0, 0, h}; break;
    default: break;
  }
  // Page space starts at the corner of the box the reader sees.
  const QPointF origin = PageOrigin(page);
  // The shift is added after the turn, so it moves the already turned view onto the box's corner
  // and is not turned itself.
  view.ToPage.E += origin.x();
  view.ToPage.F += origin.y();
  return view;
}

// Box of a text object in its own space, or false.
bool ObjectBounds(FPDF_PAGEOBJECT object, float &left, float &bottom, float &right, float &top) {
  // Also false for a zero-size box, such as text of spaces only, so callers fall back to
  // estimates.
  return Engine().FPDFPageObj_GetBounds(object, &left, &bottom, &right, &top) && right > left && top > bottom;
}

struct TTextBox {
  double W = 0, H = 0, Cx = 0, Cy = 0;
};

TTextBox MeasureText(FPDF_PAGEOBJECT text, const QString &value, double size) {
  // Estimate used when the engine gives no box: 0.55 of the size per character wide and 1.2 sizes
  // high; 10 characters at 12 pt give 66 × 14.4 with centre (33, 7.2).
  TTextBox box{size * value.size() * 0.55, size * 1.2, 0, 0};
  box.Cx = box.W / 2;
  box.Cy = box.H / 2;
  float left = 0, bottom = 0, right = 0, top = 0;
  if (ObjectBounds(text, left, bottom, right, top)) {
    box = {double(right - left), double(top - bottom), (left + right) / 2.0, (bottom + top) / 2.0};
  }
  return box;
}

// Where a line of the page-wide operations goes, in the upright view.
TMatrix PlaceInView(const TTextBox &box, const TPageView &view, const TTextLook &look) {
  // A turned line is centred on the page and ignores Position and Offset.
  if (look.Angle != 0) {
    const double t = look.Angle * std::numbers::pi / 180;
    const double cs = std::cos(t), sn = std::sin(t);
    // Rotation by t, then a shift chosen so the box centre (Cx, Cy) lands on the view centre; at
    // 45° the line rises from lower left to upper right.
    return {cs, sn, -sn, cs, view.Width / 2 - (box.Cx * cs - box.Cy * sn),
            view.Height / 2 - (box.Cx * sn + box.Cy * cs)};
  }
  const QRectF placed = TextLineRectInView(QSizeF(view.Width, view.Height), QSizeF(box.W, box.H), look.Position, look.Offset);
  // Unturned: the object's own origin is moved to the rect's left and lower (top()) edge.
  return {1, 0, 0, 1, placed.left(), placed.top()};
}

// ---- Engine resources ------------------------------------------------------------

// A source document opened for writing, its pages to be written given their
// own resources first (OpenWriteSource).
class TSourceDocument {
public:
  TSourceDocument(const QString &source, const QList<int> &pagesToWrite)
      : FSource(OpenWriteSource(source, pagesToWrite)) {}
  FPDF_DOCUMENT Handle() const { return FSource.Doc.get(); }
  int PageCount() const { return Engine().FPDF_GetPageCount(FSource.Doc.get()); }
  void Save(const QString &target) const { SaveEngineDocument(FSource.Doc.get(), target, FSource.Data); }
  // Writes the listed pages (ascending) through WritePages and saves target
  // when at least one was written; returns how many were.
  int Write(const QList<int> &pages, const QString &target, const TPageWriter &write) const {
    return WritePages(FSource, pages, target, write);
  }

private:
  TWriteSource FSource;
};

QString RequireFontFile(TStampFont family, int styleIndex) {
  const QString path = FontFileFor(family, styleIndex);
  if (path.isEmpty()) throw EPdfError(Format(kMissingFont, {FontFileName(family, styleIndex)}));
  return path;
}

TFontPtr LoadFont(FPDF_DOCUMENT doc, const QByteArray &bytes) {
  // The final 1 asks the engine for a CID font, loaded from the bytes as TrueType.
  return TFontPtr(Engine().FPDFText_LoadFont(doc, reinterpret_cast<const uint8_t *>(bytes.constData()),
                                             uint32_t(bytes.size()), FPDF_FONT_TRUETYPE, 1));
}

// The font file reduced to the characters of text, as a CID TrueType font of
// doc. Should the engine refuse the subset, the whole font goes in: reducing
// the font must never be why text cannot be written.
TFontPtr EmbedFont(FPDF_DOCUMENT doc, const QString &fontFile, const QString &text) {
  const QByteArray whole = ReadFileOrFail(fontFile);
  const QByteArray subset = SubsetFont(whole, text);
  TFontPtr font = LoadFont(doc, subset);
  // The whole file is tried as a second load only when the subset's size differs from the whole
  // file's; otherwise the failure stands.
  if (!font && subset.size() != whole.size()) font = LoadFont(doc, whole);
  // Both loads failing ends the operation before any line is set.
  if (!font) throw EPdfError(kFontFailed);
  return font;
}

TPageObjectPtr NewTextObject(FPDF_DOCUMENT doc, FPDF_FONT font, double size, const QString &text) {
  TPageObjectPtr object(Engine().FPDFPageObj_CreateTextObj(doc, font, float(size)));
  // The text goes in as the string's UTF-16 buffer; if the engine refuses it, the object is
  // dropped and a null pointer is returned.
  if (object && !Engine().FPDFText_SetText(object.get(), reinterpret_cast<FPDF_WIDESTRING>(text.utf16())))
    object.reset();
  return object;
}

// Red sits in the low byte: 0x0000FF gives red 255, green 0, blue 0.
unsigned Red(TColorRef color) { return color & 0xFF; }
unsigned Green(TColorRef color) { return (color >> 8) & 0xFF; }
unsigned Blue(TColorRef color) { return (color >> 16) & 0xFF; }

void SetFill(FPDF_PAGEOBJECT object, TColorRef color, int alpha) {
  Engine().FPDFPageObj_SetFillColor(object, Red(color), Green(color), Blue(color), unsigned(alpha));
}

QList<int> AllPagesIfEmpty(const QList<int> &pages, int count) {
  // A non-empty selection is returned as given, including indices outside the document;
  // WriteTextOnPages drops those later.
  if (!pages.isEmpty()) return pages;
  QList<int> all;
  for (int i = 0; i < count; ++i) all.append(i);
  return all;
}

// ---- One line per page ------------------------------------------------------------

bool WriteLineOnPage(FPDF_DOCUMENT doc, int index, FPDF_FONT font, const QString &text, const TTextLook &look) {
  const TPdfiumApi &api = Engine();
  TPagePtr page(api.FPDF_LoadPage(doc, index));
  // A page that will not load, or text the engine refuses, counts as not written, and the page is
  // left untouched.
  if (!page) return false;
  TPageObjectPtr object = NewTextObject(doc, font, look.Size, text);
  if (!object) return false;
  SetFill(object.get(), look.Color, look.Opacity);
  const TPageView view = ViewOf(page.get());
  // The text is measured before any transform, so the box is in the text's own space, as
  // PlaceInView needs.
  const TTextBox box = MeasureText(object.get(), text, look.Size);
  // Placement in the upright view comes first, then ToPage turns and shifts it into page space, so
  // the line reads upright on a turned page.
  Transform(object.get(), Then(PlaceInView(box, view, look), view.ToPage));
  api.FPDFPage_InsertObject(page.get(), object.release());
  // The page's content is regenerated so the inserted object becomes part of it; a failure here
  // counts the page as not written.
  return api.FPDFPage_GenerateContent(page.get()) != 0;
}

// Milliseconds of the monotonic clock, like the system tick count.
qint64 TickCount() { return QDeadlineTimer::current().deadline(); }

// Deletes the listed files when it goes out of scope.
class TTempFiles {
public:
  ~TTempFiles() {
    // This runs during stack unwinding too, so the temporary files are removed when a pass throws.
    for (const QString &path : FPaths) QFile::remove(path);
  }
  QString Add(const QString &path) {
    FPaths.append(path);
    return path;
  }

private:
  QStringList FPaths;
};

// ---- Free text items ---------------------------------------------------------------

constexpr int kFamilies = 3;
// Style slots 0..3; WriteItem treats 1 and 3 as bold faces and 2 and 3 as italic ones.
constexpr int kStyles = 4;

// One slot per family and style index.
template <class T>
using TFaceSlots = std::array<std::array<T, kStyles>, kFamilies>;
using TFaceFonts = TFaceSlots<TFontPtr>;

// Guards every index into the per-family slot arrays; items of any other family are never written.
bool ValidFamily(TStampFont family) { return family >= sfSans && family <= sfScript; }

// The style index an item is written in: the requested face when the program
// has it, else the family's regular face.
int FaceIndex(const TPdfTextItem &item) {
  const int index = StyleIndex(item.Style);
  // A requested face whose file is missing falls back to slot 0, and WriteItem then fakes the
  // missing bold or italic.
  return FontFileFor(item.Font, index).isEmpty() ? 0 : index;
}

TMatrix ItemMatrix(const TPdfTextItem &item, bool slant) {
  static const std::array<TMatrix, 4> kTurns = {
      TMatrix{1, 0, 0, 1, 0, 0}, TMatrix{0, 1, -1, 0, 0, 0}, TMatrix{-1, 0, 0, -1, 0, 0},
      TMatrix{0, -1, 1, 0, 0, 0}};
  // QuarterTurns picks one of the four turns; index 1 maps (x, y) to (−y, x), a quarter turn
  // counter-clockwise.
  TMatrix m = kTurns[QuarterTurns(item.Rotation)];
  if (slant) {
    // Shear along the text's own x direction: each unit of height moves 0.21 forward, a lean of
    // about 12°, and the lean turns with the text.
    m.C += 0.21 * m.A;
    m.D += 0.21 * m.B;
  }
  // The baseline start is set after the turn, so the shift itself is not turned.
  m.E = item.X;
  m.F = item.Y;
  return m;
}

// A filled bar under or through a line of text, in the text's own space.
void InsertBar(FPDF_PAGE page, double height, double length, double thickness, TColorRef color,
               const TMatrix &m) {
  if (length <= 0) return;
  const TPdfiumApi &api = Engine();
  // The path starts at the bar's lower-left corner (0, height); height is below the baseline for
  // underline and above it for strike-out.
  TPageObjectPtr path(api.FPDFPageObj_CreateNewPath(0, float(height)));
  if (!path) return;
  // The rectangle runs from (0, height) to (length, height + thickness); any failing step drops
  // the bar, and the text stays.
  const float top = float(height + thickness);
  if (!api.FPDFPath_LineTo(path.get(), float(length), float(height)) ||
      !api.FPDFPath_LineTo(path.get(), float(length), top) || !api.FPDFPath_LineTo(path.get(), 0, top) ||
      !api.FPDFPath_Close(path.get()) || !api.FPDFPath_SetDrawMode(path.get(), FPDF_FILLMODE_WINDING, 0))
    return;
  SetFill(path.get(), color, kOpaque);
  // The bar uses the text's matrix, so it turns, slants and moves with the text.
  Transform(path.get(), m);
  api.FPDFPage_InsertObject(page, path.release());
}

bool WriteItem(FPDF_DOCUMENT doc, FPDF_PAGE page, const TPdfTextItem &item, const TFaceFonts &fonts) {
  const TPdfiumApi &api = Engine();
  if (!ValidFamily(item.Font)) return false;
  const int index = FaceIndex(item);
  // An empty slot for this face falls back to the family's regular font in slot 0.
  const FPDF_FONT font = fonts[item.Font][index] ? fonts[item.Font][index].get() : fonts[item.Font][0].get();
  const bool fakeBold = item.Style.testFlag(fsBold) && index != 1 && index != 3;
  const bool fakeItalic = item.Style.testFlag(fsItalic) && index != 2 && index != 3;
  TPageObjectPtr text = NewTextObject(doc, font, item.FontSize, item.Text);
  if (!text) return false;
  SetFill(text.get(), item.Color, kOpaque);
  if (fakeBold) {
    api.FPDFPageObj_SetStrokeColor(text.get(), Red(item.Color), Green(item.Color), Blue(item.Color), kOpaque);
    // The stroke is 5 percent of the size, 0.6 pt for 12 pt text, which thickens the outlines.
    api.FPDFPageObj_SetStrokeWidth(text.get(), float(item.FontSize * 0.05));
    api.FPDFTextObj_SetTextRenderMode(text.get(), 2);  // fill, then stroke
  }
  float left = 0, bottom = 0, right = 0, top = 0;
  // Length is the right edge of the untransformed box, measured from the baseline start at x = 0;
  // without a box, 0.55 of the size per character is used.
  const double length = api.FPDFPageObj_GetBounds(text.get(), &left, &bottom, &right, &top)
                            ? right
                            : item.Text.size() * 0.55 * item.FontSize;
  // The floor is 0.4 pt: 12 pt gives 0.66, while 6 pt would give 0.33 and is raised to 0.4.
  const double thickness = std::max(item.FontSize * 0.055, 0.4);
  TMatrix m = ItemMatrix(item, fakeItalic);
  const QPointF origin = PageOrigin(page);  // items are placed from the seen box's corner
  m.E += origin.x();
  m.F += origin.y();
  Transform(text.get(), m);
  api.FPDFPage_InsertObject(page, text.release());
  // Underline sits 0.13 sizes below the baseline and strike-out 0.26 sizes above it; both are
  // inserted after the text, so they paint over it.
  if (item.Style.testFlag(fsUnderline)) InsertBar(page, -0.13 * item.FontSize, length, thickness, item.Color, m);
  if (item.Style.testFlag(fsStrikeOut)) InsertBar(page, 0.26 * item.FontSize, length, thickness, item.Color, m);
  return true;
}

// Writes the items of one page; the number of items written.
int WriteItemsOfPage(FPDF_DOCUMENT doc, int pageIndex, const QList<TPdfTextItem> &items, const TFaceFonts &fonts) {
  TPagePtr page;
  int written = 0;
  for (const TPdfTextItem &item : items) {
    if (item.PageIndex != pageIndex || IsBlank(item.Text)) continue;
    // The page is loaded on its first item, so pages without items are never loaded.
    if (!page) {
      page.reset(Engine().FPDF_LoadPage(doc, pageIndex));
      if (!page) return 0;
    }
    if (WriteItem(doc, page.get(), item, fonts)) ++written;
  }
  // Items count only when the content was regenerated; a page with no items, or a failed
  // regeneration, gives 0.
  return page && Engine().FPDFPage_GenerateContent(page.get()) ? written : 0;
}

}  // namespace

// ---- Public operations --------------------------------------------------------------

QString ExpandPlaceholders(const QString &format, int pageIndex, int pageCount, int firstNumber,
                           const QString &docPath) {
  QString text = format;
  // Worked case: firstNumber 1, pageIndex 0, pageCount 12 gives {n} → 1 and {z} → 12; with
  // firstNumber 5 these become 5 and 16.
  text.replace(QStringLiteral("{n}"), QString::number(firstNumber + pageIndex));
  text.replace(QStringLiteral("{z}"), QString::number(firstNumber + pageCount - 1));
  text.replace(QStringLiteral("{datum}"), QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat));
  // Replaced last, so a file name that itself holds {n} or {datum} stays as typed.
  text.replace(QStringLiteral("{soubor}"), QFileInfo(docPath).completeBaseName());
  return text;
}

QRectF TextLineRectInView(const QSizeF &view, const QSizeF &box, TStampPosition position, double offset) {
  const int column = position % 3;
  const int row = position / 3;
  double x = kMargin;
  if (column == 1) x = (view.width() - box.width()) / 2;
  if (column == 2) x = view.width() - box.width() - kMargin;
  double y = offset + kMargin;
  // Worked case: view 595 × 842, box 100 × 12, spTopRight gives x = 471, y = 806; spBottomCenter
  // (column 1, row 2) gives x = 247.5, y = 24.
  if (row == 0) y = view.height() - box.height() - offset - kMargin;
  if (row == 1) y = (view.height() - box.height()) / 2;
  // x never drops below the margin, so a box wider than the page starts at the left margin; y is
  // not limited.
  return QRectF(std::max(x, kMargin), y, box.width(), box.height());
}

QString CharactersFontLacks(const QString &text, TStampFont family) {
  // Only the regular face (style 0) is checked, the face WriteTextOnPages sets.
  return LackingCharacters(ReadFileOrFail(RequireFontFile(family, 0)), text);
}

double WatermarkFontSize(const QString &text, double size) {
  if (size > 0) return size;
  const double length = std::max<qsizetype>(text.size(), 1);
  // Worked case: 20 characters give round(56.525) = 57; 10 characters give 113, limited to 96;
  // empty text counts as length 1.
  return std::clamp(std::round(595 / length * 1.9), 24.0, 96.0);
}

void WriteTextOnPages(const QString &source, const QString &target, const QList<int> &pages,
                      const TPageTextProvider &provider, const TTextLook &look,
                      const QString &nothingWrittenMessage) {
  RequireEngineForWriting();
  TEngineLock lock;
  // The font file is found before the source is opened, so a missing font fails without reading
  // the document.
  const QString fontFile = RequireFontFile(look.Font, 0);
  TTextLook setLook = look;
  // Every size, a given watermark size included, is limited to 6..96 points.
  setLook.Size = std::clamp(look.Size, 6.0, 96.0);

  TSourceDocument doc(source, pages);
  const int count = doc.PageCount();
  const QList<int> selection = AllPagesIfEmpty(pages, count);
  QStringList texts;
  for (const int index : selection) texts.append(provider(index, count));
  const QString allText = texts.join(QString());
  // Both checks run on the joined text before any page is written, so blank text everywhere, or a
  // lacking character on any one page, stops the job with no target written.
  if (IsBlank(allText)) throw EPdfError(nothingWrittenMessage);
  // Characters the font does not have would come out as empty boxes.
  if (const QString lacking = LackingCharacters(ReadFileOrFail(fontFile), allText); !lacking.isEmpty())
    throw EPdfError(Format(kFontLacks, {lacking}));

  std::map<int, QString> textOf;  // the pages to be written, ascending
  for (qsizetype i = 0; i < selection.size(); ++i) {
    const int index = selection[i];
    // Blank pages, indices outside the document and repeated indices are dropped; emplace keeps
    // the first text for a repeated index.
    if (!IsBlank(texts[i]) && index >= 0 && index < count) textOf.emplace(index, texts[i]);
  }
  QList<int> toWrite;
  for (const auto &entry : textOf) toWrite.append(entry.first);
  const int written = doc.Write(toWrite, target, [&](FPDF_DOCUMENT handle, const QList<TPagePlace> &places) {
    // The font is embedded into the handle the writer passes, subset to every page's text at once.
    const TFontPtr font = EmbedFont(handle, fontFile, allText);
    int done = 0;
    for (const TPagePlace &place : places)
      if (WriteLineOnPage(handle, place.DocIndex, font.get(), textOf.at(place.Original), setLook)) ++done;
    return done;
  });
  // Also raised when every page failed to load or to take its text.
  if (written == 0) throw EPdfError(nothingWrittenMessage);
}

void AddTextToPdf(const QString &source, const QString &target, const QString &text,
                  const QList<int> &pages, TStampPosition position, TStampFont font, double size) {
  if (IsBlank(text)) throw EPdfError(QStringLiteral("Není co dopsat — text je prázdný."));
  TTextLook look;
  look.Position = position;
  look.Font = font;
  look.Size = size;
  WriteTextOnPages(source, target, pages, [&](int, int) { return text; }, look,
                   QStringLiteral("Text se nepodařilo dopsat ani na jednu stránku."));
}

void AddPageNumbersToPdf(const QString &source, const QString &target, const QString &format,
                         TStampPosition position, TStampFont font, double size, int startAt,
                         bool skipFirst) {
  if (IsBlank(format)) throw EPdfError(QStringLiteral("Není zadané, jak mají čísla stránek vypadat."));
  TTextLook look;
  look.Position = position;
  look.Font = font;
  look.Size = size;
  const auto provider = [&](int index, int count) {
    // With skipFirst the first page gets blank text and so no number, yet it still counts: with
    // startAt 1 the second page shows 2.
    return skipFirst && index == 0 ? QString() : ExpandPlaceholders(format, index, count, startAt, source);
  };
  WriteTextOnPages(source, target, {}, provider, look,
                   QStringLiteral("Čísla stránek se nepodařilo vepsat ani na jednu stránku."));
}

void AddHeaderFooterToPdf(const QString &source, const QString &target, const THeaderFooter &lines,
                          TStampFont font, const QString &docName) {
  struct TLine {
    QString Text;
    TStampPosition Pos;
    double Offset;
  };
  QList<TLine> todo;
  if (!IsBlank(lines.Header)) todo.append({lines.Header, lines.HeaderPos, 0});
  // When Footer2 exists, Footer gets an offset of 1.35 sizes (13.5 pt at size 10), moving it
  // inward past Footer2 when both share the bottom row.
  if (!IsBlank(lines.Footer))
    todo.append({lines.Footer, lines.FooterPos, IsBlank(lines.Footer2) ? 0 : lines.FontSize * 1.35});
  if (!IsBlank(lines.Footer2)) todo.append({lines.Footer2, lines.Footer2Pos, 0});
  if (todo.isEmpty()) throw EPdfError(QStringLiteral("Není zadané, co se má do stránek vepsat."));

  // One pass per line; every pass but the last writes a temporary file beside
  // the target, which the next pass reads.
  TTempFiles temps;
  const QDir targetFolder = QFileInfo(target).absoluteDir();
  QString input = source;
  for (qsizetype i = 0; i < todo.size(); ++i) {
    const bool last = i == todo.size() - 1;
    const QString output =
        last ? target
             : temps.Add(targetFolder.filePath(Format(QStringLiteral("zahlavi-%d-%d.pdf"), {int(i), TickCount()})));
    TTextLook look;
    look.Position = todo[i].Pos;
    look.Font = font;
    look.Size = lines.FontSize;
    look.Offset = todo[i].Offset;
    const QString text = todo[i].Text;
    const auto provider = [&](int index, int count) {
      return lines.SkipFirst && index == 0 ? QString()
                                           : ExpandPlaceholders(text, index, count, lines.StartAt, docName);
    };
    WriteTextOnPages(input, output, {}, provider, look,
                     QStringLiteral("Text se nepodařilo vepsat ani na jednu stránku."));
    // Each later pass reads this output; a throwing pass ends the loop, and temps still deletes
    // every temporary file.
    input = output;
  }
}

void AddWatermarkToPdf(const QString &source, const QString &target, const QString &text,
                       const QList<int> &pages, TStampFont font, double size, TColorRef color,
                       int opacity, bool diagonal) {
  if (IsBlank(text)) throw EPdfError(QStringLiteral("Není zadaný text vodoznaku."));
  TTextLook look;
  look.Position = spCenter;
  look.Font = font;
  // A size of 0 or less picks the length-based size.
  look.Size = WatermarkFontSize(text, size);
  look.Color = color;
  look.Opacity = std::clamp(opacity, 0, 255);
  look.Angle = diagonal ? 45 : 0;
  WriteTextOnPages(source, target, pages, [&](int, int) { return text; }, look,
                   QStringLiteral("Vodoznak se nepodařilo vepsat ani na jednu stránku."));
}

void WriteTextItemsToPdf(const QString &source, const QString &target, const QList<TPdfTextItem> &items) {
  const auto blank = [](const TPdfTextItem &item) { return IsBlank(item.Text); };
  // Checked before the engine lock is taken, so an empty or all-blank list fails without opening
  // anything.
  if (std::all_of(items.begin(), items.end(), blank)) throw EPdfError(QStringLiteral("Není co vepsat."));
  RequireEngineForWriting();
  TEngineLock lock;

  TFaceSlots<QString> texts;
  for (const TPdfTextItem &item : items)
    if (!blank(item) && ValidFamily(item.Font)) texts[item.Font][FaceIndex(item)] += item.Text;
  TFaceSlots<QString> files;
  for (int family = 0; family < kFamilies; ++family)
    for (int style = 0; style < kStyles; ++style)
      if (!texts[family][style].isEmpty()) files[family][style] = RequireFontFile(TStampFont(family), style);

  TSourceDocument doc(source, PagesOfItems(items));
  TFaceFonts fonts;  // closed before the document
  // fonts is declared after doc, so it is destroyed first; each face is embedded once however many
  // items use it.
  for (int family = 0; family < kFamilies; ++family)
    for (int style = 0; style < kStyles; ++style)
      if (!files[family][style].isEmpty())
        fonts[family][style] = EmbedFont(doc.Handle(), files[family][style], texts[family][style]);

  int written = 0;
  // Every page is visited, and WriteItemsOfPage loads only pages that have items; nothing is saved
  // when none was written.
  for (int page = 0; page < doc.PageCount(); ++page) written += WriteItemsOfPage(doc.Handle(), page, items, fonts);
  if (written == 0) throw EPdfError(QStringLiteral("Text se nepodařilo vepsat."));
  doc.Save(target);
}
