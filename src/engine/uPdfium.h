#pragma once

// The PDFium binding: loading the engine, the document object over it and the
// small routines that every document-writing operation shares.
//
// Threads: the engine is not thread-safe, not even across different
// documents. Every engine call runs under the one process-wide TEngineLock.
// TPdfDocument and the helpers below take it themselves; the engine's own
// writing operations, which call it directly, hold a TEngineLock for the
// whole operation, including the release of its handles.
//
// The engine's function table, the owners of its handles and the file
// adapters are the binding's own (uPdfiumEngine.h, inside the engine); this
// header names the engine's handles only as opaque pointers.
// In practice all of this runs on the interface thread, so the lock is never
// contended; it only makes a stray call from another thread safe.

#include "uErrors.h"
#include "uFormat.h"
#include "uMsgIds.h"

#include <QByteArray>
#include <QFlags>
#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>
#include <QTransform>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <new>

class QIODevice;
class QPainter;
class TDocumentInput;

// Opaque engine handles, owned by the engine.
using FPDF_DOCUMENT = struct fpdf_document_t__ *;
using FPDF_PAGE = struct fpdf_page_t__ *;
using FPDF_TEXTPAGE = struct fpdf_textpage_t__ *;
using FPDF_PAGELINK = struct fpdf_pagelink_t__ *;
using FPDF_BITMAP = struct fpdf_bitmap_t__ *;
using FPDF_PAGEOBJECT = struct fpdf_pageobject_t__ *;
using FPDF_ATTACHMENT = struct fpdf_attachment_t__ *;
using FPDF_LINK = struct fpdf_link_t__ *;
using FPDF_BOOKMARK = struct fpdf_bookmark_t__ *;
struct FS_RECTF;

// Engine errors. The message is a fixed Czech text ready for the user.
KORVANE_DECLARE_ERROR(EPdfError, EKorvaneError)
// The document needs a (different) password; callers that can ask for one
// catch this and try again with a new document object.
KORVANE_DECLARE_ERROR(EPdfPasswordError, EPdfError)

// Catalogue messages of the engine's errors in the interface language.
inline constexpr int kMsgFileNotOpened = msg::kFileNotOpened;
inline constexpr int kMsgNotValidPdf = msg::kNotValidPdf;
inline constexpr int kMsgPasswordLocked = msg::kPasswordLocked;
inline constexpr int kMsgUnsupportedSecurity = msg::kUnsupportedSecurity;
inline constexpr int kMsgOpenErrorCode = msg::kOpenErrorCode;
inline constexpr int kMsgDocumentNotOpened = msg::kDocumentNotOpened;
inline constexpr int kMsgFileNotRead = msg::kFileNotRead;
inline constexpr int kMsgFileNotWritten = msg::kFileNotWritten;
inline constexpr int kMsgOutOfMemory = msg::kOutOfMemory;

// An engine error with its fixed text and, for places without a window of
// their own (the command line), the catalogue message msgId in the
// interface language, both formatted with the same arguments.
EPdfError LocalPdfError(const QString &fixedText, int msgId, std::initializer_list<TFmtArg> args = {});

// The error for a file that a library (qpdf) found damaged only while working
// on it, such as a loop in its page tree; the library's own text goes to the log.
EPdfError DamagedFileError(const QString &path, const std::exception &cause);
// The error for a file whose work needed more memory than there is (an image
// or a page that claims gigapixels, say).
EPdfError OutOfMemoryError(const QString &path);

// Runs work on the file at path; an exception of a library that is not one
// of the program's errors becomes DamagedFileError, so that a damaged file
// fails with a message instead of ending the program.
template <class Work>
auto WithLibraryBoundary(const QString &path, Work &&work) -> decltype(work()) {
  try {
    return work();
  } catch (const EKorvaneError &) {
    throw;
  } catch (const std::bad_alloc &) {
    throw OutOfMemoryError(path);
  } catch (const std::exception &e) {
    throw DamagedFileError(path, e);
  }
}

// ---- Engine loading and the engine lock -------------------------------------

// Holds the process-wide engine lock for its lifetime. Recursive, so a
// TPdfDocument call made while the caller already holds it is fine.
class TEngineLock {
public:
  TEngineLock();
  ~TEngineLock();
  TEngineLock(const TEngineLock &) = delete;
  TEngineLock &operator=(const TEngineLock &) = delete;
  // True when the calling thread holds the lock.
  static bool Held();
};

// Loads and initialises the engine once per process; true when it is
// available. A failed attempt is repeated by the next call.
bool LoadEngine();
// LoadEngine, raising EPdfError "Nepodarilo se nacist knihovnu ..." when the
// engine is not available. Raises the binding error when a required function
// is missing.
void RequireEngine();
// The same for the document-writing operations, which report a missing
// engine with their own text ("Chybí knihovna ...").
void RequireEngineForWriting();

// The folder of the running program (from /proc/self/exe).
QString ProgramFolder();
// Library files tried in order for a program in programFolder: beside the
// program, then bin/ of the program's folder and of up to four folders above.
QStringList EngineCandidates(const QString &programFolder);
// ---- Page space -------------------------------------------------------------

// A page-space rectangle in points, y upward: Top holds the lower y and
// Bottom the upper y.
struct TRectF {
  float Left = 0;
  float Top = 0;
  float Right = 0;
  float Bottom = 0;
};

struct TSizeF {
  float Width = 0;
  float Height = 0;
};

struct TPointF {
  float X = 0;
  float Y = 0;
};

// Quarter turns of a rotation in degrees: (degrees div 90) mod 4 as an
// unsigned two-bit value, so -90 is 3 (270 degrees).
int QuarterTurns(int degrees);

// ---- Shared routines of the writing operations ------------------------------

// The whole content of a file (an empty file gives an empty array). Logs and
// raises EPdfError "Soubor %s se nepodařilo přečíst. ..." on any error.
QByteArray ReadFileOrFail(const QString &path);

// The text of that refusal (catalogue message 420).
QString DynamicXfaRefusalText();
// Whether the file is a dynamic XFA form; any error yields false.
bool IsDynamicXfaFile(const QString &path);

// The same for a document the engine (or qpdf after it) already saved to memory.
void SaveWrittenDocument(const QByteArray &saved, const QString &target, const QByteArray &source);

// The program's font families and style sets (the font table below).
enum TStampFont { sfSans, sfSerif, sfScript };
enum TFontStyle { fsBold = 0x1, fsItalic = 0x2, fsUnderline = 0x4, fsStrikeOut = 0x8 };
Q_DECLARE_FLAGS(TFontStyles, TFontStyle)
Q_DECLARE_OPERATORS_FOR_FLAGS(TFontStyles)

// 0 regular, 1 bold, 2 italic, 3 bold italic.
int StyleIndex(TFontStyles styles);
// The program's font file for a family and style index, or empty.
QString FontFileFor(TStampFont family, int styleIndex);
// The file name of that font in the font table, or empty when the table has
// none (messages about a missing font name it).
QString FontFileName(TStampFont family, int styleIndex);
// <D>/bin/fonts/<name>, else <D>/fonts/<name>, for D = the program's folder
// and up to four folders above it; empty when none exists.
QString FindFontFile(const QString &fileName);
QString FindFontFileFrom(const QString &programFolder, const QString &fileName);

// ---- Dynamic XFA forms --------------------------------------------------------

enum class TXfaVariant { xvScreen, xvPrint };

// A laid-out dynamic XFA form as the document needs it. The XFA subsystem
// implements it and registers its builder with SetXfaLayoutBuilder.
class TXfaLayoutView {
public:
  struct TTextBox {
    QString Text;
    double X = 0, Y = 0, W = 0, H = 0;  // points from the top-left corner, y down
  };
  virtual ~TXfaLayoutView() = default;
  virtual bool Complete() const = 0;
  virtual double Width() const = 0;
  virtual double Height() const = 0;
  virtual QList<TTextBox> TextBoxes() const = 0;
  // Draws the whole page into rect of painter, turned by rotation degrees.
  virtual void Draw(QPainter &painter, const QRectF &rect, int rotation) const = 0;
};
using TXfaLayoutBuilder = std::function<std::unique_ptr<TXfaLayoutView>(
    const QString &templateXml, const QString &datasetsXml, TXfaVariant variant)>;
// Installs (or with an empty function removes) the builder of XFA layouts.
void SetXfaLayoutBuilder(TXfaLayoutBuilder builder);

// ---- The document --------------------------------------------------------------

// Where a destination shows its page: the point of the page's own space
// (points, y upward) that comes to the top left corner of the view, either
// coordinate possibly left open, and the zoom it asks for.
struct TPdfDestView {
  bool HasLeft = false;
  bool HasTop = false;
  float Left = 0;
  float Top = 0;
  float Zoom = 0;  // 1 = actual size; 0 keeps the viewer's zoom
  bool operator==(const TPdfDestView &) const = default;
};

struct TPdfLink {
  QString Url;    // empty unless a web or mail link
  int Page = -1;  // target page index, -1 when none
  TPdfDestView View;
};

// How much of a page its pictures and its text take, in square points.
struct TPageCoverage {
  double PageArea = 0;
  double PictureArea = 0;  // the pictures' bounds on the page, at most PageArea
  double TextArea = 0;     // the engine's rectangles around the text
  int TextChars = 0;
  int InvisibleChars = 0;  // drawn in no colour at all: a text layer of recognised words
};

struct TPdfOutlineItem {
  QString Title;
  int Level = 0;  // 0 = top
  int Page = -1;  // target page index, -1 when none
  TPdfDestView View;
};

// One PDF opened read-only in the engine from an in-memory copy of the file,
// with one cached current page. Page indices are 0-based; rotations are in
// degrees (see QuarterTurns). Used from its owner's thread only.
class TPdfDocument {
public:
  TPdfDocument(const QString &fileName, const QString &password);
  ~TPdfDocument();
  TPdfDocument(const TPdfDocument &) = delete;
  TPdfDocument &operator=(const TPdfDocument &) = delete;

  const QString &FileName() const { return FFileName; }
  int PageCount() const { return FPageCount; }
  // The engine's document, for the engine's own writing operations.
  FPDF_DOCUMENT Handle() const;

  TSizeF PageSize(int index);
  // The same size read from the page dictionary alone, without parsing the
  // page's content: cheap enough to ask for every page of a long document.
  TSizeF PageSizeFast(int index);
  // Renders into target, made a 32-bit image (Format_RGB32) of exactly
  // width x height; a target of that size and format is drawn over in place.
  // On an error target is left empty.
  void RenderPage(int index, QImage &target, int width, int height, int rotation);
  // Renders only region of the page image RenderPage would make at pageSize
  // (a tile of a page too large for one image), into target as RenderPage
  // does; the pixels equal the same region of the whole image.
  void RenderPageRegion(int index, QImage &target, QSize pageSize, const QRect &region, int rotation);
  // Renders straight onto a painter (vector printing); false when the engine
  // cannot, so the caller falls back to RenderPage.
  bool RenderPageToCanvas(int index, QPainter &canvas, const QRect &rect, int rotation, bool grayscale);
  int PageTextLength(int index);
  // Tells a scan with a page number or stamp on it from a page of text.
  TPageCoverage PageCoverage(int index);
  QString PageText(int index);
  QString Meta(const QString &key);
  bool Encrypted();
  // The number of digital signatures in the document (0 for none).
  int SignatureCount();
  int AttachmentCount();
  QString AttachmentName(int index);
  QByteArray AttachmentData(int index);
  // The rectangles of every match; matchStarts (when given) receives the
  // index of each match's first rectangle (a match may take several: a
  // word split between text objects, or across a line end).
  QList<TRectF> FindText(int index, const QString &text, QList<int> *matchStarts = nullptr);
  int TextCharAt(int index, TPointF point);
  bool HasTextIn(int index, const TRectF &rect);
  TRectF SnapToChars(int index, const TRectF &rect);
  TPdfLink LinkAt(int index, TPointF point);
  QList<TPdfOutlineItem> Outline();
  QList<TRectF> TextRange(int index, int from, int to, QString &text);
  // The map from the page as it is shown (its own /Rotate applied, origin
  // at the lower-left corner, y upward, the size PageSize reports) into the
  // page's own space, in which text, search results and links are given.
  QTransform ShownToPage(int index);
  QSize ThumbSize(int index, int maxWidth, int maxHeight, int rotation);
  bool HasForm();
  bool DynamicXfa();
  QString XfaPacket(const QString &name);
  const TXfaLayoutView *XfaLayout();
  bool XfaComplete();
  void SetPrintMode(bool value) { FPrintMode = value; }
  // color is 0x00BBGGRR, alpha 0..255; field colouring stays on afterwards.
  void SetFieldHighlight(unsigned color, int alpha);
  bool FormFieldAt(int index, int x, int y, int width, int height, int rotation);
  int FormFieldTypeAt(int index, int x, int y, int width, int height, int rotation);
  bool FormMouseDown(int index, int x, int y, int width, int height, int rotation);
  bool FormMouseUp(int index, int x, int y, int width, int height, int rotation);
  bool FormMouseMove(int index, int x, int y, int width, int height, int rotation);
  bool FormKeyDown(int index, int keyCode, int modifier);
  bool FormChar(int index, int ch, int modifier);
  bool FormFocused();
  // Selects the whole text of the focused text field; false when none has the focus.
  bool FormSelectAllText(int index);
  // Moves from the focused radio button to the next (step 1) or previous
  // (step -1) button of its group on the page and selects it, as the arrow
  // keys do in a desktop's radio groups; false when no radio button has the focus.
  bool FormStepRadio(int index, int step);
  bool FormCanUndo(int index);
  bool FormUndo(int index);
  void FormKillFocus();
  // Writes the document with its filled form values as a complete new file.
  void SaveAs(const QString &target);
  // The file as opened followed by one incremental update with what changed
  // (the filled form values): signatures over the original bytes stay valid.
  void SaveIncremental(const QString &target);

private:
  struct THandles;     // the owners of the document's engine handles
  struct TLoadedPage;  // a page loaded for one call and closed after it

  void CheckPageIndex(int index) const;
  FPDF_PAGE ActivatePage(int index);
  TLoadedPage LoadPrivatePage(int index);
  void CloseCurrentPage();
  void ReleasePageCaches();
  FPDF_TEXTPAGE CurrentTextPage(int index);
  FPDF_PAGELINK CurrentWebLinks(int index);
  bool DeviceToPage(int index, int x, int y, int width, int height, int rotation, double &pageX,
                    double &pageY);
  // device: where the whole page lies on the bitmap (of bitmapSize).
  void PaintFieldHighlight(FPDF_BITMAP bitmap, FPDF_PAGE page, const QRect &device, QSize bitmapSize, int rotation);
  bool FocusedFieldRect(FS_RECTF &rect);
  TPdfLink AnnotationLink(FPDF_LINK link);
  TPdfLink TextLinkAt(int index, TPointF point);
  void AppendOutlineLevel(FPDF_BOOKMARK parent, int level, QList<TPdfOutlineItem> &items);
  QString XfaText();
  QList<TRectF> XfaFindText(const QString &text, QList<int> *matchStarts);
  FPDF_ATTACHMENT AttachmentHandle(int index);
  QString FileLabel() const;
  void RaiseOpenError(unsigned long code) const;
  bool TextPageHasChars(FPDF_TEXTPAGE text, int &count);

  std::unique_ptr<TDocumentInput> FInput;  // the engine reads from it while the document is open
  std::unique_ptr<std::uint64_t[]> FFormInfo;  // 4096 bytes, outlives the form environment
  std::unique_ptr<THandles> FHandles;          // closed before the two above
  QString FFileName;
  int FPageCount = 0;
  FPDF_PAGE FPage = nullptr;
  int FPageIndex = -1;
  unsigned FHighlight = 0;
  bool FHighlightOn = false;
  std::unique_ptr<TXfaLayoutView> FXfa;
  bool FXfaTried = false;
  TXfaVariant FXfaVariant = TXfaVariant::xvScreen;
  bool FPrintMode = false;
};
