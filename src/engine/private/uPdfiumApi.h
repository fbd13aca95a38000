/*
 * Declares the engine's handle types, plain data structures and constants, and lists every bound
 * function once in an X-macro from which TPdfiumApi gets one null-initialized function pointer per
 * entry. Each handle is a pointer to its own incomplete struct, so the compiler rejects a page
 * handle where a document handle is expected, although nothing here can ever dereference one. The
 * callback structs (system fonts, file writing, file access) are filled by the program and read by
 * the engine, which calls back through them. The plain structs (rectangle, size, matrix, image
 * metadata) are filled or read by engine calls through pointers. A caller must check an OPT
 * pointer for null before calling it.
 */
#pragma once

// The part of the PDFium interface that the program uses, declared by hand
// from the engine's public headers. The library is loaded at run time
// (uPdfium.h), so nothing here links against it: every function is a pointer
// in TPdfiumApi, filled by name when the engine is loaded.
//
// None of these functions may be called without holding a TEngineLock
// (uPdfium.h): the engine is not thread-safe, not even across documents.

#include <cstddef>
#include <cstdint>

// Opaque engine handles, owned by the engine.
using FPDF_DOCUMENT = struct fpdf_document_t__ *;
using FPDF_PAGE = struct fpdf_page_t__ *;
using FPDF_TEXTPAGE = struct fpdf_textpage_t__ *;
using FPDF_PAGELINK = struct fpdf_pagelink_t__ *;
using FPDF_SCHHANDLE = struct fpdf_schhandle_t__ *;
using FPDF_ANNOTATION = struct fpdf_annotation_t__ *;
using FPDF_BITMAP = struct fpdf_bitmap_t__ *;
using FPDF_FONT = struct fpdf_font_t__ *;
using FPDF_PAGEOBJECT = struct fpdf_pageobject_t__ *;
using FPDF_SIGNATURE = struct fpdf_signature_t__ *;
using FPDF_ATTACHMENT = struct fpdf_attachment_t__ *;
using FPDF_FORMHANDLE = struct fpdf_form_handle_t__ *;
using FPDF_LINK = struct fpdf_link_t__ *;
using FPDF_ACTION = struct fpdf_action_t__ *;
using FPDF_DEST = struct fpdf_dest_t__ *;
using FPDF_BOOKMARK = struct fpdf_bookmark_t__ *;

using FPDF_BOOL = int;
using FPDF_DWORD = unsigned long;
using FPDF_WCHAR = unsigned short;
using FPDF_WIDESTRING = const unsigned short *;
using FPDF_BYTESTRING = const char *;

// The form-fill information block. Only its leading version field is ever
// set (every callback stays empty), so it is handed over as an opaque block.
struct FPDF_FORMFILLINFO;

// The engine's interface to the system's fonts (fpdf_sysfontinfo.h, version 1).
struct FPDF_SYSFONTINFO {
  // Layout version of this callback table. It stays 1 so that the engine reads exactly the nine
  // members declared here and no later additions.
  int version;
  // Called by the engine on the table itself when it no longer needs it. self is passed to every
  // callback, so an implementation that embeds this struct as its first member can reach its own
  // state from it.
  void (*Release)(FPDF_SYSFONTINFO *self);
  // Asks the implementation to report every installed font to the engine; mapper is an
  // engine-owned object that this code only passes on, never reads.
  void (*EnumFonts)(FPDF_SYSFONTINFO *self, void *mapper);
  // Chooses a system font for a requested face, weight, italic flag, charset and pitch family. It
  // returns an implementation-defined font handle, or null when nothing fits, and sets *exact when
  // the match is not a substitute.
  void *(*MapFont)(FPDF_SYSFONTINFO *self, int weight, FPDF_BOOL italic, int charset, int pitchFamily,
                   const char *face, FPDF_BOOL *exact);
  // Looks a font up by face name alone and returns the same kind of opaque handle as MapFont.
  void *(*GetFont)(FPDF_SYSFONTINFO *self, const char *face);
  // Copies font bytes into buffer and returns their full length. table is a four-byte table tag
  // packed into an integer, with 0 meaning the whole font file. A call with a buffer too small (or
  // size 0) only reports the length, so callers usually call twice: once to size the buffer, once
  // to fill it.
  unsigned long (*GetFontData)(FPDF_SYSFONTINFO *self, void *font, unsigned int table, unsigned char *buffer,
                               unsigned long size);
  // Writes the face name of a handle into buffer and returns the length needed, with the same
  // two-call sizing pattern as GetFontData.
  unsigned long (*GetFaceName)(FPDF_SYSFONTINFO *self, void *font, char *buffer, unsigned long size);
  // The charset of a font handle, as the integer code that MapFont's charset parameter uses.
  int (*GetFontCharset)(FPDF_SYSFONTINFO *self, void *font);
  // Frees a handle returned by MapFont or GetFont. Each handle is deleted once, after the engine
  // has finished with it.
  void (*DeleteFont)(FPDF_SYSFONTINFO *self, void *font);
};

// A rectangle in page coordinates, where y grows upward, so on a normal annotation rectangle top
// is greater than bottom.
struct FS_RECTF {
  // Left edge, the smaller x of a normal rectangle.
  float left;
  // Upper edge. With y upward, this is the larger y, unlike screen rectangles where top is the
  // smaller value.
  float top;
  // Right edge, the larger x of a normal rectangle.
  float right;
  // Lower edge, the smaller y. A rectangle from (10, 20) to (110, 70) has left 10, bottom 20,
  // right 110, top 70.
  float bottom;
};

// A page size in points, as FPDF_GetPageSizeByIndexF reports it without loading the page.
struct FS_SIZEF {
  // Width in points, where one point is 1/72 inch, so an A4 page is about 595 wide.
  float width;
  // Height in points, about 842 for an A4 page.
  float height;
};

// A PDF transformation matrix [a b c d e f], which maps a point (x, y) to (a·x + c·y + e, b·x +
// d·y + f).
struct FS_MATRIX {
  // The identity is a=d=1 and b=c=e=f=0. With a=d=2 and e=10, the point (5, 5) goes to (20, 10·1+…
  // ) that is (2·5+10, 2·5) = (20, 10): scaled twice, then shifted 10 to the right.
  float a, b, c, d, e, f;
};

// Facts about an image object as the engine reads them for one page, filled by
// FPDFImageObj_GetImageMetadata.
struct FPDF_IMAGEOBJ_METADATA {
  // Width of the stored image in pixels, independent of how large it is drawn.
  unsigned int width;
  // Height of the stored image in pixels.
  unsigned int height;
  // Horizontal resolution as placed on the page: pixels divided by drawn width in inches. A
  // 300-pixel-wide image drawn 72 points (one inch) wide gives 300.
  float horizontal_dpi;
  // Vertical resolution, computed the same way from the height.
  float vertical_dpi;
  // Bits per pixel of the decoded image, for example 24 for RGB with 8 bits per channel.
  unsigned int bits_per_pixel;
  // The engine's colour-space code for the image. Its numbering is the engine's own and no
  // constants for it are declared here.
  int colorspace;
  // The marked-content id the image belongs to, or -1 when it is outside any marked content.
  int marked_content_id;
};

// Output sink of FPDF_SaveAsCopy. "unsigned long" is the engine's own type
// (64 bits on this platform).
struct FPDF_FILEWRITE {
  // Layout version of the sink, set to 1 before handing the struct to FPDF_SaveAsCopy.
  int version;
  // Called repeatedly with consecutive pieces of the output file, in order. Returning non-zero
  // means the piece was accepted and returning 0 makes the save fail. self is the struct passed to
  // FPDF_SaveAsCopy, so a sink embedding it first can recover its own state.
  int (*WriteBlock)(FPDF_FILEWRITE *self, const void *data, unsigned long size);
};

// Random-access input for the engine's inline JPEG loader.
struct FPDF_FILEACCESS {
  // Total length of the input in bytes. The engine never asks for a block beyond it, and as an
  // unsigned long it holds sizes above 4 GiB here. The same struct is also what
  // FPDF_LoadCustomDocument reads a whole document through (TDocumentInput derives from it).
  unsigned long m_FileLen;
  // Fills buffer with exactly size bytes starting at position and returns non-zero on success, 0
  // on failure. The engine may ask for blocks in any order and more than once.
  int (*m_GetBlock)(void *param, unsigned long position, unsigned char *buffer, unsigned long size);
  // Passed back unchanged as the first argument of m_GetBlock. It is how a static callback finds
  // the object that owns the data, for example a TDocumentInput setting it to itself.
  void *m_Param;
};

// Error codes of FPDF_GetLastError.
inline constexpr unsigned long FPDF_ERR_SUCCESS = 0;
// A failure with no more specific cause.
inline constexpr unsigned long FPDF_ERR_UNKNOWN = 1;
// The file could not be found or opened.
inline constexpr unsigned long FPDF_ERR_FILE = 2;
// The data is not a PDF or is too damaged to parse.
inline constexpr unsigned long FPDF_ERR_FORMAT = 3;
// The document is encrypted and the given password (or the empty one) does not open it, so the
// user must be asked for a password.
inline constexpr unsigned long FPDF_ERR_PASSWORD = 4;
// The document uses a security handler the engine does not support, so no password will help.
inline constexpr unsigned long FPDF_ERR_SECURITY = 5;
// The requested page was not found or its content could not be read.
inline constexpr unsigned long FPDF_ERR_PAGE = 6;

// Rendering flags.
inline constexpr int FPDF_ANNOT = 0x01;
// Renders in grey instead of colour. Flags combine by bitwise OR, so FPDF_ANNOT | FPDF_GRAYSCALE
// is 0x09.
inline constexpr int FPDF_GRAYSCALE = 0x08;
// Renders as for printing, which draws annotations marked for print rather than for screen.
// Together with FPDF_ANNOT the flags give 0x801.
inline constexpr int FPDF_PRINTING = 0x800;

// FPDF_SaveAsCopy flags.
inline constexpr FPDF_DWORD FPDF_INCREMENTAL = 1;
// Writes the whole file afresh instead of appending changes after the original bytes, as
// FPDF_INCREMENTAL (1) would. A full rewrite leaves no unreferenced older objects behind.
inline constexpr FPDF_DWORD FPDF_NO_INCREMENTAL = 2;

// FPDF_GetFormType results.
inline constexpr int FORMTYPE_NONE = 0;
// The document has an AcroForm and no XFA.
inline constexpr int FORMTYPE_ACRO_FORM = 1;
// Full (dynamic) XFA, where the XFA description defines the pages themselves, so the PDF page
// content alone does not represent the form.
inline constexpr int FORMTYPE_XFA_FULL = 2;
// XFA alongside ordinary AcroForm pages (foreground XFA), which still have page content the engine
// can show.
inline constexpr int FORMTYPE_XFA_FOREGROUND = 3;

// Annotation subtypes and appearance modes.
inline constexpr int FPDF_ANNOT_WIDGET = 20;
// Selects the normal appearance stream, the one shown when the annotation is neither hovered nor
// pressed, for FPDFAnnot_SetAP.
inline constexpr int FPDF_ANNOT_APPEARANCEMODE_NORMAL = 0;

// Form field types of FPDFAnnot_GetFormFieldType.
inline constexpr int FPDF_FORMFIELD_RADIOBUTTON = 3;
// Text-entry field, whose value FPDFAnnot_GetFormFieldValue returns as UTF-16.
inline constexpr int FPDF_FORMFIELD_TEXTFIELD = 6;
// Signature field. The signatures themselves are read through the FPDF_SIGNATURE functions.
inline constexpr int FPDF_FORMFIELD_SIGNATURE = 7;

// Page object types, fill modes, fonts, text render modes.
inline constexpr int FPDF_PAGEOBJ_TEXT = 1;
// A path object, made by FPDFPageObj_CreateNewPath and extended with LineTo, BezierTo and Close.
inline constexpr int FPDF_PAGEOBJ_PATH = 2;
// An image object, such as one made by FPDFPageObj_NewImageObj and filled from JPEG data.
inline constexpr int FPDF_PAGEOBJ_IMAGE = 3;
// A form XObject holding nested objects, which FPDFFormObj_CountObjects and FPDFFormObj_GetObject
// walk. The gap at 4 in this numbering is the engine's shading type, which no code here names.
inline constexpr int FPDF_PAGEOBJ_FORM = 5;
// Path not filled. With the stroke flag false as well, FPDFPath_SetDrawMode leaves the path
// invisible.
inline constexpr int FPDF_FILLMODE_NONE = 0;
// Even-odd fill: a point is inside when a ray from it crosses the outline an odd number of times,
// so a shape nested inside another becomes a hole.
inline constexpr int FPDF_FILLMODE_ALTERNATE = 1;
// Non-zero winding fill: nested shapes drawn in the same direction stay filled, and only opposite
// directions cut holes.
inline constexpr int FPDF_FILLMODE_WINDING = 2;
// fontType for FPDFText_LoadFont when the bytes are a Type 1 font.
inline constexpr int FPDF_FONT_TYPE1 = 1;
// fontType for FPDFText_LoadFont when the bytes are a TrueType font, such as the output of
// SubsetFont.
inline constexpr int FPDF_FONT_TRUETYPE = 2;
// Glyphs are painted with the fill colour, the ordinary way text appears.
inline constexpr int FPDF_TEXTRENDERMODE_FILL = 0;
// Glyphs are neither filled nor stroked, yet the text stays in the page, so it can still be
// searched, selected and extracted.
inline constexpr int FPDF_TEXTRENDERMODE_INVISIBLE = 3;

// Bitmap formats.
inline constexpr int FPDFBitmap_Gray = 1;
// Three bytes per pixel in blue, green, red order, with no alpha byte.
inline constexpr int FPDFBitmap_BGR = 2;
// Four bytes per pixel (blue, green, red, unused), so a 100-pixel row takes at least 400 bytes.
// The stride from FPDFBitmap_GetStride may be larger and must be used to step between rows.
inline constexpr int FPDFBitmap_BGRx = 3;
// Four bytes per pixel with real alpha in the fourth byte, the layout FPDFBitmap_Create gives when
// its alpha argument is non-zero.
inline constexpr int FPDFBitmap_BGRA = 4;

// Every bound function in binding order: X(return type, name, parameters).
// REQ names must be exported by the library; OPT names may be missing (their
// pointer stays null and the callers degrade).
#define KORVANE_PDFIUM_FUNCTIONS(REQ, OPT)                                                             \
  REQ(void, FPDF_InitLibrary, ())                                                                       \
  REQ(void, FPDF_DestroyLibrary, ())                                                                    \
  OPT(FPDF_SYSFONTINFO *, FPDF_GetDefaultSystemFontInfo, ())                                            \
  OPT(void, FPDF_FreeDefaultSystemFontInfo, (FPDF_SYSFONTINFO * info))                                  \
  OPT(void, FPDF_SetSystemFontInfo, (FPDF_SYSFONTINFO * info))                                          \
  REQ(unsigned long, FPDF_GetLastError, ())                                                             \
  REQ(FPDF_DOCUMENT, FPDF_LoadMemDocument64, (const void *data, size_t size, FPDF_BYTESTRING password)) \
  REQ(FPDF_DOCUMENT, FPDF_LoadCustomDocument, (FPDF_FILEACCESS * file, FPDF_BYTESTRING password))       \
  OPT(FPDF_DOCUMENT, FPDF_LoadDocument, (FPDF_BYTESTRING path, FPDF_BYTESTRING password))             \
  REQ(void, FPDF_CloseDocument, (FPDF_DOCUMENT doc))                                                    \
  REQ(int, FPDF_GetPageCount, (FPDF_DOCUMENT doc))                                                      \
  REQ(FPDF_PAGE, FPDF_LoadPage, (FPDF_DOCUMENT doc, int index))                                         \
  REQ(void, FPDF_ClosePage, (FPDF_PAGE page))                                                           \
  REQ(float, FPDF_GetPageWidthF, (FPDF_PAGE page))                                                      \
  REQ(float, FPDF_GetPageHeightF, (FPDF_PAGE page))                                                     \
  OPT(FPDF_BOOL, FPDF_GetPageSizeByIndexF, (FPDF_DOCUMENT doc, int index, FS_SIZEF * size))            \
  REQ(FPDF_BITMAP, FPDFBitmap_Create, (int width, int height, int alpha))                               \
  OPT(FPDF_BITMAP, FPDFBitmap_CreateEx, (int width, int height, int format, void *firstScan, int stride)) \
  REQ(FPDF_BOOL, FPDFBitmap_FillRect, (FPDF_BITMAP bitmap, int left, int top, int width, int height,    \
                                       FPDF_DWORD color))                                                \
  REQ(void *, FPDFBitmap_GetBuffer, (FPDF_BITMAP bitmap))                                               \
  REQ(int, FPDFBitmap_GetStride, (FPDF_BITMAP bitmap))                                                  \
  REQ(void, FPDFBitmap_Destroy, (FPDF_BITMAP bitmap))                                                   \
  REQ(void, FPDF_RenderPageBitmap, (FPDF_BITMAP bitmap, FPDF_PAGE page, int startX, int startY,         \
                                    int sizeX, int sizeY, int rotate, int flags))                        \
  OPT(void, FPDF_RenderPage, (void *dc, FPDF_PAGE page, int startX, int startY, int sizeX, int sizeY,   \
                              int rotate, int flags))                                                    \
  REQ(FPDF_FORMHANDLE, FPDFDOC_InitFormFillEnvironment, (FPDF_DOCUMENT doc, FPDF_FORMFILLINFO *info))   \
  REQ(void, FPDFDOC_ExitFormFillEnvironment, (FPDF_FORMHANDLE form))                                    \
  REQ(void, FORM_OnAfterLoadPage, (FPDF_PAGE page, FPDF_FORMHANDLE form))                               \
  REQ(void, FPDF_FFLDraw, (FPDF_FORMHANDLE form, FPDF_BITMAP bitmap, FPDF_PAGE page, int startX,        \
                           int startY, int sizeX, int sizeY, int rotate, int flags))                     \
  REQ(void, FORM_OnBeforeClosePage, (FPDF_PAGE page, FPDF_FORMHANDLE form))                             \
  REQ(FPDF_BOOL, FORM_OnLButtonDown, (FPDF_FORMHANDLE form, FPDF_PAGE page, int modifier, double x,     \
                                      double y))                                                         \
  REQ(FPDF_BOOL, FORM_OnLButtonUp, (FPDF_FORMHANDLE form, FPDF_PAGE page, int modifier, double x,       \
                                    double y))                                                           \
  REQ(FPDF_BOOL, FORM_OnMouseMove, (FPDF_FORMHANDLE form, FPDF_PAGE page, int modifier, double x,       \
                                    double y))                                                           \
  REQ(FPDF_BOOL, FORM_OnKeyDown, (FPDF_FORMHANDLE form, FPDF_PAGE page, int keyCode, int modifier))     \
  REQ(FPDF_BOOL, FORM_OnKeyUp, (FPDF_FORMHANDLE form, FPDF_PAGE page, int keyCode, int modifier))       \
  REQ(FPDF_BOOL, FORM_OnChar, (FPDF_FORMHANDLE form, FPDF_PAGE page, int ch, int modifier))             \
  REQ(FPDF_BOOL, FORM_ForceToKillFocus, (FPDF_FORMHANDLE form))                                         \
  OPT(FPDF_BOOL, FORM_SelectAllText, (FPDF_FORMHANDLE form, FPDF_PAGE page))                            \
  OPT(FPDF_BOOL, FORM_SetFocusedAnnot, (FPDF_FORMHANDLE form, FPDF_ANNOTATION annot))                   \
  OPT(int, FPDFPage_GetAnnotIndex, (FPDF_PAGE page, FPDF_ANNOTATION annot))                             \
  OPT(unsigned long, FPDFAnnot_GetFormFieldName,                                                        \
      (FPDF_FORMHANDLE form, FPDF_ANNOTATION annot, FPDF_WCHAR * buffer, unsigned long length))        \
  REQ(FPDF_BOOL, FORM_CanUndo, (FPDF_FORMHANDLE form, FPDF_PAGE page))                                  \
  REQ(FPDF_BOOL, FORM_Undo, (FPDF_FORMHANDLE form, FPDF_PAGE page))                                     \
  REQ(FPDF_BOOL, FORM_GetFocusedAnnot, (FPDF_FORMHANDLE form, int *pageIndex, FPDF_ANNOTATION *annot))  \
  REQ(int, FPDFPage_HasFormFieldAtPoint, (FPDF_FORMHANDLE form, FPDF_PAGE page, double x, double y))    \
  REQ(void, FPDF_SetFormFieldHighlightColor, (FPDF_FORMHANDLE form, int fieldType, unsigned long color)) \
  REQ(void, FPDF_SetFormFieldHighlightAlpha, (FPDF_FORMHANDLE form, unsigned char alpha))               \
  REQ(int, FPDF_GetFormType, (FPDF_DOCUMENT doc))                                                       \
  REQ(FPDF_BOOL, FPDF_DeviceToPage, (FPDF_PAGE page, int startX, int startY, int sizeX, int sizeY,      \
                                     int rotate, int deviceX, int deviceY, double *pageX, double *pageY)) \
  REQ(FPDF_BOOL, FPDF_PageToDevice, (FPDF_PAGE page, int startX, int startY, int sizeX, int sizeY,      \
                                     int rotate, double pageX, double pageY, int *deviceX, int *deviceY)) \
  REQ(unsigned long, FPDF_GetMetaText, (FPDF_DOCUMENT doc, FPDF_BYTESTRING tag, void *buffer,           \
                                        unsigned long length))                                           \
  REQ(int, FPDF_GetSecurityHandlerRevision, (FPDF_DOCUMENT doc))                                        \
  OPT(int, FPDF_GetXFAPacketCount, (FPDF_DOCUMENT doc))                                                 \
  OPT(unsigned long, FPDF_GetXFAPacketName, (FPDF_DOCUMENT doc, int index, void *buffer,                \
                                             unsigned long length))                                      \
  OPT(FPDF_BOOL, FPDF_GetXFAPacketContent, (FPDF_DOCUMENT doc, int index, void *buffer,                 \
                                            unsigned long length, unsigned long *outLength))             \
  REQ(FPDF_DOCUMENT, FPDF_CreateNewDocument, ())                                                        \
  REQ(FPDF_PAGE, FPDFPage_New, (FPDF_DOCUMENT doc, int index, double width, double height))             \
  REQ(FPDF_PAGEOBJECT, FPDFPageObj_NewImageObj, (FPDF_DOCUMENT doc))                                    \
  REQ(FPDF_BOOL, FPDFImageObj_LoadJpegFileInline, (FPDF_PAGE * pages, int count, FPDF_PAGEOBJECT image, \
                                                   FPDF_FILEACCESS *file))                              \
  REQ(FPDF_BOOL, FPDFImageObj_SetMatrix, (FPDF_PAGEOBJECT image, double a, double b, double c,          \
                                          double d, double e, double f))                                 \
  REQ(void, FPDFPage_InsertObject, (FPDF_PAGE page, FPDF_PAGEOBJECT object))                            \
  REQ(FPDF_BOOL, FPDFPage_InsertObjectAtIndex, (FPDF_PAGE page, FPDF_PAGEOBJECT object, size_t index))  \
  REQ(FPDF_BOOL, FPDFPage_GenerateContent, (FPDF_PAGE page))                                            \
  REQ(FPDF_BOOL, FPDF_SaveAsCopy, (FPDF_DOCUMENT doc, FPDF_FILEWRITE * writer, FPDF_DWORD flags))       \
  REQ(FPDF_FONT, FPDFText_LoadFont, (FPDF_DOCUMENT doc, const uint8_t *data, uint32_t size,             \
                                     int fontType, FPDF_BOOL cid))                                       \
  REQ(FPDF_PAGEOBJECT, FPDFPageObj_CreateTextObj, (FPDF_DOCUMENT doc, FPDF_FONT font, float size))      \
  REQ(FPDF_BOOL, FPDFText_SetText, (FPDF_PAGEOBJECT text, FPDF_WIDESTRING value))                       \
  REQ(FPDF_BOOL, FPDFPageObj_SetFillColor, (FPDF_PAGEOBJECT object, unsigned int r, unsigned int g,     \
                                            unsigned int b, unsigned int a))                             \
  REQ(void, FPDFPageObj_Transform, (FPDF_PAGEOBJECT object, double a, double b, double c, double d,     \
                                    double e, double f))                                                 \
  REQ(void, FPDFFont_Close, (FPDF_FONT font))                                                           \
  REQ(void, FPDFPageObj_Destroy, (FPDF_PAGEOBJECT object))                                              \
  REQ(FPDF_PAGEOBJECT, FPDFPageObj_NewTextObj, (FPDF_DOCUMENT doc, FPDF_BYTESTRING font, float size))   \
  REQ(FPDF_PAGEOBJECT, FPDFPageObj_CreateNewPath, (float x, float y))                                   \
  REQ(FPDF_BOOL, FPDFPath_LineTo, (FPDF_PAGEOBJECT path, float x, float y))                             \
  REQ(FPDF_BOOL, FPDFPath_BezierTo, (FPDF_PAGEOBJECT path, float x1, float y1, float x2, float y2,      \
                                     float x3, float y3))                                                \
  REQ(FPDF_BOOL, FPDFPath_Close, (FPDF_PAGEOBJECT path))                                                \
  REQ(FPDF_BOOL, FPDFPath_SetDrawMode, (FPDF_PAGEOBJECT path, int fillMode, FPDF_BOOL stroke))          \
  REQ(FPDF_BOOL, FPDFPageObj_SetStrokeColor, (FPDF_PAGEOBJECT object, unsigned int r, unsigned int g,   \
                                              unsigned int b, unsigned int a))                           \
  REQ(FPDF_BOOL, FPDFPageObj_SetStrokeWidth, (FPDF_PAGEOBJECT object, float width))                     \
  REQ(FPDF_BOOL, FPDFPageObj_SetDashArray, (FPDF_PAGEOBJECT object, const float *dashes, size_t count,  \
                                            float phase))                                                \
  REQ(FPDF_BOOL, FPDFPageObj_SetLineCap, (FPDF_PAGEOBJECT object, int cap))                             \
  REQ(FPDF_BOOL, FPDFPageObj_SetLineJoin, (FPDF_PAGEOBJECT object, int join))                           \
  REQ(void, FPDFPageObj_SetBlendMode, (FPDF_PAGEOBJECT object, FPDF_BYTESTRING mode))                   \
  REQ(FPDF_BOOL, FPDFTextObj_SetTextRenderMode, (FPDF_PAGEOBJECT text, int mode))                       \
  REQ(FPDF_BOOL, FPDFPageObj_GetBounds, (FPDF_PAGEOBJECT object, float *left, float *bottom,            \
                                         float *right, float *top))                                      \
  REQ(int, FPDF_GetSignatureCount, (FPDF_DOCUMENT doc))                                                 \
  REQ(FPDF_SIGNATURE, FPDF_GetSignatureObject, (FPDF_DOCUMENT doc, int index))                          \
  REQ(unsigned long, FPDFSignatureObj_GetContents, (FPDF_SIGNATURE sig, void *buffer,                   \
                                                    unsigned long length))                               \
  REQ(unsigned long, FPDFSignatureObj_GetByteRange, (FPDF_SIGNATURE sig, int *buffer,                   \
                                                     unsigned long length))                              \
  REQ(unsigned long, FPDFSignatureObj_GetReason, (FPDF_SIGNATURE sig, void *buffer,                     \
                                                  unsigned long length))                                 \
  REQ(unsigned long, FPDFSignatureObj_GetTime, (FPDF_SIGNATURE sig, char *buffer, unsigned long length)) \
  REQ(unsigned long, FPDFSignatureObj_GetSubFilter, (FPDF_SIGNATURE sig, char *buffer,                  \
                                                     unsigned long length))                              \
  REQ(FPDF_TEXTPAGE, FPDFText_LoadPage, (FPDF_PAGE page))                                               \
  REQ(void, FPDFText_ClosePage, (FPDF_TEXTPAGE text))                                                   \
  REQ(int, FPDFText_CountChars, (FPDF_TEXTPAGE text))                                                   \
  REQ(FPDF_SCHHANDLE, FPDFText_FindStart, (FPDF_TEXTPAGE text, FPDF_WIDESTRING what,                    \
                                           unsigned long flags, int startIndex))                         \
  REQ(FPDF_BOOL, FPDFText_FindNext, (FPDF_SCHHANDLE search))                                            \
  REQ(int, FPDFText_GetSchResultIndex, (FPDF_SCHHANDLE search))                                         \
  REQ(int, FPDFText_GetSchCount, (FPDF_SCHHANDLE search))                                               \
  REQ(void, FPDFText_FindClose, (FPDF_SCHHANDLE search))                                                \
  REQ(int, FPDFText_CountRects, (FPDF_TEXTPAGE text, int startIndex, int count))                        \
  REQ(FPDF_BOOL, FPDFText_GetRect, (FPDF_TEXTPAGE text, int rectIndex, double *left, double *top,       \
                                    double *right, double *bottom))                                      \
  REQ(int, FPDFText_GetCharIndexAtPos, (FPDF_TEXTPAGE text, double x, double y, double xTolerance,      \
                                        double yTolerance))                                              \
  REQ(int, FPDFText_GetText, (FPDF_TEXTPAGE text, int startIndex, int count, unsigned short *result))   \
  REQ(FPDF_LINK, FPDFLink_GetLinkAtPoint, (FPDF_PAGE page, double x, double y))                         \
  REQ(FPDF_ACTION, FPDFLink_GetAction, (FPDF_LINK link))                                                \
  REQ(unsigned long, FPDFAction_GetURIPath, (FPDF_DOCUMENT doc, FPDF_ACTION action, void *buffer,       \
                                             unsigned long length))                                      \
  REQ(FPDF_DEST, FPDFLink_GetDest, (FPDF_DOCUMENT doc, FPDF_LINK link))                                 \
  REQ(FPDF_DEST, FPDFAction_GetDest, (FPDF_DOCUMENT doc, FPDF_ACTION action))                           \
  REQ(int, FPDFDest_GetDestPageIndex, (FPDF_DOCUMENT doc, FPDF_DEST dest))                              \
  REQ(FPDF_BOOKMARK, FPDFBookmark_GetFirstChild, (FPDF_DOCUMENT doc, FPDF_BOOKMARK bookmark))           \
  REQ(FPDF_BOOKMARK, FPDFBookmark_GetNextSibling, (FPDF_DOCUMENT doc, FPDF_BOOKMARK bookmark))          \
  REQ(unsigned long, FPDFBookmark_GetTitle, (FPDF_BOOKMARK bookmark, void *buffer,                      \
                                             unsigned long length))                                      \
  REQ(FPDF_DEST, FPDFBookmark_GetDest, (FPDF_DOCUMENT doc, FPDF_BOOKMARK bookmark))                     \
  REQ(FPDF_ACTION, FPDFBookmark_GetAction, (FPDF_BOOKMARK bookmark))                                    \
  REQ(FPDF_PAGELINK, FPDFLink_LoadWebLinks, (FPDF_TEXTPAGE text))                                       \
  REQ(void, FPDFLink_CloseWebLinks, (FPDF_PAGELINK links))                                              \
  REQ(int, FPDFLink_CountWebLinks, (FPDF_PAGELINK links))                                               \
  REQ(int, FPDFLink_GetURL, (FPDF_PAGELINK links, int linkIndex, unsigned short *buffer, int length))   \
  REQ(int, FPDFLink_CountRects, (FPDF_PAGELINK links, int linkIndex))                                   \
  REQ(FPDF_BOOL, FPDFLink_GetRect, (FPDF_PAGELINK links, int linkIndex, int rectIndex, double *left,    \
                                    double *top, double *right, double *bottom))                         \
  REQ(int, FPDFPage_GetAnnotCount, (FPDF_PAGE page))                                                    \
  REQ(FPDF_ANNOTATION, FPDFPage_GetAnnot, (FPDF_PAGE page, int index))                                  \
  REQ(void, FPDFPage_CloseAnnot, (FPDF_ANNOTATION annot))                                               \
  REQ(FPDF_BOOL, FPDFAnnot_GetRect, (FPDF_ANNOTATION annot, FS_RECTF * rect))                           \
  REQ(int, FPDFAnnot_GetFormFieldType, (FPDF_FORMHANDLE form, FPDF_ANNOTATION annot))                   \
  REQ(unsigned long, FPDFAnnot_GetFormFieldValue, (FPDF_FORMHANDLE form, FPDF_ANNOTATION annot,         \
                                                   FPDF_WCHAR * buffer, unsigned long length))           \
  OPT(int, FPDFDoc_GetAttachmentCount, (FPDF_DOCUMENT doc))                                             \
  OPT(FPDF_ATTACHMENT, FPDFDoc_GetAttachment, (FPDF_DOCUMENT doc, int index))                           \
  OPT(unsigned long, FPDFAttachment_GetName, (FPDF_ATTACHMENT attachment, FPDF_WCHAR * buffer,          \
                                              unsigned long length))                                     \
  OPT(FPDF_BOOL, FPDFAttachment_GetFile, (FPDF_ATTACHMENT attachment, void *buffer,                     \
                                          unsigned long length, unsigned long *outLength))               \
  REQ(int, FPDFPage_CountObjects, (FPDF_PAGE page))                                                     \
  REQ(FPDF_PAGEOBJECT, FPDFPage_GetObject, (FPDF_PAGE page, int index))                                 \
  REQ(FPDF_BOOL, FPDFPage_RemoveObject, (FPDF_PAGE page, FPDF_PAGEOBJECT object))                       \
  REQ(int, FPDFPageObj_GetType, (FPDF_PAGEOBJECT object))                                               \
  REQ(FPDF_BOOL, FPDFPageObj_GetMatrix, (FPDF_PAGEOBJECT object, FS_MATRIX * matrix))                   \
  REQ(FPDF_BOOL, FPDFPageObj_SetMatrix, (FPDF_PAGEOBJECT object, const FS_MATRIX *matrix))              \
  REQ(FPDF_BOOL, FPDFPageObj_GetFillColor, (FPDF_PAGEOBJECT object, unsigned int *r, unsigned int *g,   \
                                            unsigned int *b, unsigned int *a))                           \
  REQ(FPDF_PAGEOBJECT, FPDFText_GetTextObject, (FPDF_TEXTPAGE text, int index))                         \
  REQ(FPDF_BOOL, FPDFText_GetCharBox, (FPDF_TEXTPAGE text, int index, double *left, double *right,      \
                                       double *bottom, double *top))                                     \
  REQ(FPDF_BOOL, FPDFText_GetCharOrigin, (FPDF_TEXTPAGE text, int index, double *x, double *y))         \
  REQ(FPDF_FONT, FPDFTextObj_GetFont, (FPDF_PAGEOBJECT text))                                           \
  REQ(FPDF_BOOL, FPDFTextObj_GetFontSize, (FPDF_PAGEOBJECT text, float *size))                          \
  REQ(int, FPDFTextObj_GetTextRenderMode, (FPDF_PAGEOBJECT text))                                       \
  REQ(FPDF_BITMAP, FPDFImageObj_GetRenderedBitmap, (FPDF_DOCUMENT doc, FPDF_PAGE page,                  \
                                                    FPDF_PAGEOBJECT image))                              \
  REQ(FPDF_BOOL, FPDFImageObj_GetImageMetadata, (FPDF_PAGEOBJECT image, FPDF_PAGE page,                 \
                                                 FPDF_IMAGEOBJ_METADATA * metadata))                     \
  REQ(unsigned long, FPDFImageObj_GetImageDataRaw, (FPDF_PAGEOBJECT image, void *buffer,                \
                                                    unsigned long length))                               \
  REQ(int, FPDFBitmap_GetWidth, (FPDF_BITMAP bitmap))                                                   \
  REQ(int, FPDFBitmap_GetHeight, (FPDF_BITMAP bitmap))                                                  \
  REQ(int, FPDFBitmap_GetFormat, (FPDF_BITMAP bitmap))                                                  \
  REQ(FPDF_BOOL, FPDFPage_RemoveAnnot, (FPDF_PAGE page, int index))                                     \
  OPT(int, FPDFPage_GetRotation, (FPDF_PAGE page))                                                      \
  OPT(FPDF_BOOL, FPDFPage_GetMediaBox, (FPDF_PAGE page, float *left, float *bottom, float *right, float *top)) \
  OPT(FPDF_BOOL, FPDFPage_GetCropBox, (FPDF_PAGE page, float *left, float *bottom, float *right, float *top)) \
  OPT(FPDF_BITMAP, FPDFImageObj_GetBitmap, (FPDF_PAGEOBJECT image))                                     \
  OPT(int, FPDFFormObj_CountObjects, (FPDF_PAGEOBJECT form))                                            \
  OPT(FPDF_PAGEOBJECT, FPDFFormObj_GetObject, (FPDF_PAGEOBJECT form, unsigned long index))              \
  OPT(int, FPDFAnnot_GetSubtype, (FPDF_ANNOTATION annot))                                               \
  OPT(FPDF_BOOL, FPDFAnnot_SetStringValue, (FPDF_ANNOTATION annot, FPDF_BYTESTRING key,                 \
                                            FPDF_WIDESTRING value))                                      \
  OPT(FPDF_BOOL, FPDFAnnot_SetAP, (FPDF_ANNOTATION annot, int appearanceMode, FPDF_WIDESTRING value))   \
  OPT(FPDF_ANNOTATION, FPDFAnnot_GetLinkedAnnot, (FPDF_ANNOTATION annot, FPDF_BYTESTRING key))        \
  OPT(unsigned int, FPDFText_GetUnicode, (FPDF_TEXTPAGE text, int index))                               \
  OPT(int, FPDFText_IsGenerated, (FPDF_TEXTPAGE text, int index))                                       \
  OPT(int, FPDFText_IsHyphen, (FPDF_TEXTPAGE text, int index))                                          \
  OPT(FPDF_BOOL, FPDFDest_GetLocationInPage, (FPDF_DEST dest, FPDF_BOOL * hasX, FPDF_BOOL * hasY,         \
                                              FPDF_BOOL * hasZoom, float *x, float *y, float *zoom))    \
  OPT(unsigned long, FPDFDest_GetView, (FPDF_DEST dest, unsigned long *paramCount, float *params))      \
  OPT(FPDF_BOOL, FPDFFont_GetGlyphWidth, (FPDF_FONT font, uint32_t glyph, float fontSize, float *width))

// The bound engine: one function pointer per name above.
struct TPdfiumApi {
// Expands one entry of the list into a pointer field named after the function. REQ(void,
// FPDF_InitLibrary, ()) becomes "void(*FPDF_InitLibrary)() = nullptr;", so a default-constructed
// TPdfiumApi has every pointer null until binding fills it.
#define KORVANE_PDFIUM_FIELD(ret, name, params) ret(*name) params = nullptr;
  // Both REQ and OPT entries pass the same field macro, so the struct has exactly one field per
  // list entry in list order, and whether a name is required has no effect on the layout. The
  // #undef that follows keeps the helper name from leaking into files that include this header.
  KORVANE_PDFIUM_FUNCTIONS(KORVANE_PDFIUM_FIELD, KORVANE_PDFIUM_FIELD)
#undef KORVANE_PDFIUM_FIELD
};
