// TPdfDocument: form-field interaction and the program's colouring of form
// fields in rendered pages. Device coordinates are pixels of a rendering of
// the page at width x height with the given rotation, as in RenderPage.

#include "uPdfiumPrivate.h"
#include "uPdfiumEngine.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Page-space units: two rectangles whose four edges each differ by at most this much count as the
// same field area.
constexpr float kSameRectTolerance = 0.1f;

// Compares by rectangle and not by annotation handle, so any field whose rectangle matches the
// focused one within the tolerance is treated as focused too.
bool SameRect(const FS_RECTF &a, const FS_RECTF &b) {
  return std::fabs(a.left - b.left) <= kSameRectTolerance && std::fabs(a.top - b.top) <= kSameRectTolerance &&
         std::fabs(a.right - b.right) <= kSameRectTolerance && std::fabs(a.bottom - b.bottom) <= kSameRectTolerance;
}

// Blends colour (A<<24 | R<<16 | G<<8 | B) into the BGRx pixels of the
// inclusive block (x1, y1)-(x2, y2), which is clipped to the bitmap.
void BlendBlock(FPDF_BITMAP bitmap, int width, int height, int x1, int y1, int x2, int y2, unsigned colour) {
  // A block beside a tile of the page must not smear onto its edge.
  if (std::max(x1, x2) < 0 || std::min(x1, x2) >= width || std::max(y1, y2) < 0 || std::min(y1, y2) >= height) return;
  // Corners may arrive in either order because a rotated page swaps them, so each axis takes the
  // min and max before clamping. A block that lies partly outside is cut at the bitmap's edge.
  const int left = std::clamp(std::min(x1, x2), 0, width - 1), right = std::clamp(std::max(x1, x2), 0, width - 1);
  const int top = std::clamp(std::min(y1, y2), 0, height - 1), bottom = std::clamp(std::max(y1, y2), 0, height - 1);
  const int alpha = int(colour >> 24);
  // Listed in the bitmap's byte order, blue first, so channel[c] lines up with pixel[c].
  const int channel[3] = {int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF)};  // B, G, R
  const TPdfiumApi &api = Engine();
  auto *buffer = static_cast<uchar *>(api.FPDFBitmap_GetBuffer(bitmap));
  const int stride = api.FPDFBitmap_GetStride(bitmap);
  // Each channel moves toward the colour by alpha/255 of the distance, in integer arithmetic. A
  // value of 200 under a target of 0 at alpha 128 becomes 200 + (-200*128)/255 = 200 - 100 = 100.
  // Only the first three bytes are written, so the fourth byte of each pixel keeps its value.
  for (int y = top; y <= bottom; ++y) {
    // Rows start stride bytes apart, and stride may exceed width*4, so the row offset uses stride.
    uchar *pixel = buffer + qsizetype(y) * stride + qsizetype(left) * 4;
    for (int x = left; x <= right; ++x, pixel += 4)
      for (int c = 0; c < 3; ++c) pixel[c] = uchar(pixel[c] + (channel[c] - pixel[c]) * alpha / 255);
  }
}

}  // namespace

// Takes the colour with red in the low byte, then green, then blue, and repacks it as A<<24 |
// R<<16 | G<<8 | B for BlendBlock. Alpha is clamped first, so colour 0x0000FF with alpha 300
// becomes 0xFFFF0000. Once set, highlighting stays on.
void TPdfDocument::SetFieldHighlight(unsigned color, int alpha) {
  TEngineLock lock;
  const unsigned red = color & 0xFF, green = (color >> 8) & 0xFF, blue = (color >> 16) & 0xFF;
  FHighlight = unsigned(std::clamp(alpha, 0, 255)) << 24 | red << 16 | green << 8 | blue;
  FHighlightOn = true;
}

// Fills rect with the focused field's page-space rectangle, but only when the focus lies on the
// page in FPageIndex. Returns false without a form, without an active page or without focus. The
// engine's handle is held by TAnnotPtr, so it is released on every return path.
bool TPdfDocument::FocusedFieldRect(FS_RECTF &rect) {
  if (!FHandles->Form || !FPage) return false;
  int pageIndex = -1;
  FPDF_ANNOTATION annot = nullptr;
  const TPdfiumApi &api = Engine();
  if (!api.FORM_GetFocusedAnnot(FHandles->Form.get(), &pageIndex, &annot)) return false;
  TAnnotPtr owner(annot);
  return owner && pageIndex == FPageIndex && api.FPDFAnnot_GetRect(owner.get(), &rect);
}

// Shades every form-field annotation of page except signatures and the focused field. device
// places the whole page relative to the bitmap, which may be a smaller tile, so clipping uses
// bitmapSize and not device.
void TPdfDocument::PaintFieldHighlight(FPDF_BITMAP bitmap, FPDF_PAGE page, const QRect &device, QSize bitmapSize,
                                       int turns) {
  FS_RECTF focused{};
  // FocusedFieldRect only matches the page in FPage, so when another page is rendered every field
  // is shaded.
  const bool hasFocused = page == FPage && FocusedFieldRect(focused);
  const TPdfiumApi &api = Engine();
  const int count = api.FPDFPage_GetAnnotCount(page);
  for (int i = 0; i < count; ++i) {
    TAnnotPtr annot(api.FPDFPage_GetAnnot(page, i));
    if (!annot) continue;
    const int type = api.FPDFAnnot_GetFormFieldType(FHandles->Form.get(), annot.get());
    // A negative type means the annotation is not a form field.
    if (type < 0 || type == FPDF_FORMFIELD_SIGNATURE) continue;
    FS_RECTF rect{};
    if (!api.FPDFAnnot_GetRect(annot.get(), &rect)) continue;
    if (hasFocused && SameRect(rect, focused)) continue;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    const int x = device.x(), y = device.y(), w = device.width(), h = device.height();
    // Mapping two opposite corners is enough, because a quarter-turn keeps the rectangle
    // axis-aligned and BlendBlock orders the corners itself.
    if (!api.FPDF_PageToDevice(page, x, y, w, h, turns, rect.left, rect.top, &x1, &y1) ||
        !api.FPDF_PageToDevice(page, x, y, w, h, turns, rect.right, rect.bottom, &x2, &y2))
      continue;
    BlendBlock(bitmap, bitmapSize.width(), bitmapSize.height(), x1, y1, x2, y2, FHighlight);
  }
}

// Converts a point of a width x height rendering, with its top-left at the origin, to page space
// after making page index active. Takes no lock itself; each caller holds TEngineLock.
bool TPdfDocument::DeviceToPage(int index, int x, int y, int width, int height, int rotation, double &pageX,
                                double &pageY) {
  FPDF_PAGE page = ActivatePage(index);
  return Engine().FPDF_DeviceToPage(page, 0, 0, width, height, QuarterTurns(rotation), x, y, &pageX, &pageY);
}

// Returns the engine's field type at the point. Gives -1 when the point cannot be converted, the
// document has no form, or no field lies there.
int TPdfDocument::FormFieldTypeAt(int index, int x, int y, int width, int height, int rotation) {
  TEngineLock lock;
  double pageX = 0, pageY = 0;
  if (!DeviceToPage(index, x, y, width, height, rotation, pageX, pageY) || !FHandles->Form) return -1;
  return Engine().FPDFPage_HasFormFieldAtPoint(FHandles->Form.get(), FPage, pageX, pageY);
}

bool TPdfDocument::FormFieldAt(int index, int x, int y, int width, int height, int rotation) {
  return FormFieldTypeAt(index, x, y, width, height, rotation) >= 0;
}

// A move to the point is sent first, so the form layer has the pointer over the field when the
// press arrives. The result is that of the press.
bool TPdfDocument::FormMouseDown(int index, int x, int y, int width, int height, int rotation) {
  TEngineLock lock;
  double pageX = 0, pageY = 0;
  if (!DeviceToPage(index, x, y, width, height, rotation, pageX, pageY) || !FHandles->Form) return false;
  Engine().FORM_OnMouseMove(FHandles->Form.get(), FPage, 0, pageX, pageY);
  return Engine().FORM_OnLButtonDown(FHandles->Form.get(), FPage, 0, pageX, pageY);
}

bool TPdfDocument::FormMouseUp(int index, int x, int y, int width, int height, int rotation) {
  TEngineLock lock;
  double pageX = 0, pageY = 0;
  if (!DeviceToPage(index, x, y, width, height, rotation, pageX, pageY) || !FHandles->Form) return false;
  return Engine().FORM_OnLButtonUp(FHandles->Form.get(), FPage, 0, pageX, pageY);
}

bool TPdfDocument::FormMouseMove(int index, int x, int y, int width, int height, int rotation) {
  TEngineLock lock;
  double pageX = 0, pageY = 0;
  if (!DeviceToPage(index, x, y, width, height, rotation, pageX, pageY) || !FHandles->Form) return false;
  return Engine().FORM_OnMouseMove(FHandles->Form.get(), FPage, 0, pageX, pageY);
}

// Page index is activated before the key goes to the form, and the result is false without a form.
bool TPdfDocument::FormKeyDown(int index, int keyCode, int modifier) {
  TEngineLock lock;
  FPDF_PAGE page = ActivatePage(index);
  return FHandles->Form && Engine().FORM_OnKeyDown(FHandles->Form.get(), page, keyCode, modifier);
}

bool TPdfDocument::FormChar(int index, int ch, int modifier) {
  TEngineLock lock;
  FPDF_PAGE page = ActivatePage(index);
  return FHandles->Form && Engine().FORM_OnChar(FHandles->Form.get(), page, ch, modifier);
}

// True when any field in the document has focus, on any page.
bool TPdfDocument::FormFocused() {
  TEngineLock lock;
  if (!FHandles->Form) return false;
  int pageIndex = -1;
  FPDF_ANNOTATION annot = nullptr;
  if (!Engine().FORM_GetFocusedAnnot(FHandles->Form.get(), &pageIndex, &annot)) return false;
  TAnnotPtr owner(annot);
  return owner != nullptr;
}

// FORM_SelectAllText is tested before the call because the API table may lack it; in that case the
// result is false.
bool TPdfDocument::FormSelectAllText(int index) {
  TEngineLock lock;
  FPDF_PAGE page = ActivatePage(index);
  return FHandles->Form && Engine().FORM_SelectAllText && Engine().FORM_SelectAllText(FHandles->Form.get(), page);
}

namespace {

// Asks first with no buffer to learn the size in bytes of the UTF-16 name with its terminating
// zero, then fetches it and drops the terminator. A two-character name reports 6 bytes, which
// gives 3 units and a string of 2. Fewer than 2 bytes gives an empty string.
QString FieldName(FPDF_FORMHANDLE form, FPDF_ANNOTATION annot) {
  const unsigned long bytes = Engine().FPDFAnnot_GetFormFieldName(form, annot, nullptr, 0);
  if (bytes < 2) return QString();
  std::vector<FPDF_WCHAR> name(bytes / 2);
  Engine().FPDFAnnot_GetFormFieldName(form, annot, name.data(), bytes);
  return QString::fromUtf16(reinterpret_cast<const char16_t *>(name.data()), qsizetype(name.size()) - 1);
}

// Radio buttons of one group share a field name, so the name stands for the group.
bool IsRadioOf(FPDF_FORMHANDLE form, FPDF_ANNOTATION annot, const QString &group) {
  return Engine().FPDFAnnot_GetFormFieldType(form, annot) == FPDF_FORMFIELD_RADIOBUTTON &&
         FieldName(form, annot) == group;
}

}  // namespace

// Moves focus step places through the focused radio button's group on page index and selects the
// button it lands on. Returns false when an optional engine entry is missing, nothing has focus,
// the focused field is not a radio button, or it is not on this page. A group of one button
// returns true and nothing changes.
bool TPdfDocument::FormStepRadio(int index, int step) {
  TEngineLock lock;
  const TPdfiumApi &api = Engine();
  FPDF_FORMHANDLE form = FHandles->Form.get();
  if (!form || !api.FORM_SetFocusedAnnot || !api.FPDFPage_GetAnnotIndex || !api.FPDFAnnot_GetFormFieldName) return false;
  FPDF_PAGE page = ActivatePage(index);
  int focusedPage = -1;
  FPDF_ANNOTATION focusedHandle = nullptr;
  if (!api.FORM_GetFocusedAnnot(form, &focusedPage, &focusedHandle)) return false;
  const TAnnotPtr focused(focusedHandle);
  if (!focused || api.FPDFAnnot_GetFormFieldType(form, focused.get()) != FPDF_FORMFIELD_RADIOBUTTON) return false;
  const QString group = FieldName(form, focused.get());
  // This is -1 when the focused annotation is not on this page; then no i matches and at stays -1.
  const int focusedIndex = api.FPDFPage_GetAnnotIndex(page, focused.get());
  // The group's buttons on this page, in the page's order.
  std::vector<TAnnotPtr> buttons;
  int at = -1;
  for (int i = 0, count = api.FPDFPage_GetAnnotCount(page); i < count; ++i) {
    TAnnotPtr annot(api.FPDFPage_GetAnnot(page, i));
    if (!annot || !IsRadioOf(form, annot.get(), group)) continue;
    if (i == focusedIndex) at = static_cast<int>(buttons.size());
    buttons.push_back(std::move(annot));
  }
  if (at < 0 || buttons.size() < 2) return at >= 0;
  const int n = static_cast<int>(buttons.size());
  // The double modulo wraps negative steps: with 3 buttons, at 0 and step -1, (-1 % 3 + 3) % 3 =
  // 2, the last button.
  FPDF_ANNOTATION next = buttons[((at + step) % n + n) % n].get();
  if (!api.FORM_SetFocusedAnnot(form, next)) return false;
  api.FORM_OnChar(form, page, ' ', 0);  // the space selects a focused radio button
  // True even when the engine rejects the space.
  return true;
}

bool TPdfDocument::FormCanUndo(int index) {
  TEngineLock lock;
  if (!FHandles->Form) return false;
  return Engine().FORM_CanUndo(FHandles->Form.get(), ActivatePage(index));
}

bool TPdfDocument::FormUndo(int index) {
  TEngineLock lock;
  if (!FHandles->Form) return false;
  return Engine().FORM_Undo(FHandles->Form.get(), ActivatePage(index));
}

// Drops focus from whichever field holds it; does nothing without a form.
void TPdfDocument::FormKillFocus() {
  TEngineLock lock;
  if (FHandles->Form) Engine().FORM_ForceToKillFocus(FHandles->Form.get());
}
