// TPdfDocument: opening, the page cache, sizes, rendering, metadata,
// attachments, XFA packets and saving.

#include "uPdfiumPrivate.h"
#include "uPdfiumEngine.h"
#include "uWorkBudget.h"

#include "uFormat.h"
#include "uLang.h"
#include "uLog.h"

#include <QFileInfo>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The form-fill record is handed to the engine as a zeroed block of this many bytes, so every
// callback pointer in it stays null; only the leading version field is written.
constexpr std::size_t kFormInfoBytes = 4096;
// Written into the first field of the record; sizeof(int) bytes are copied.
constexpr int kFormInfoVersion = 2;

// One builder for the whole process, created on first use as a function-local static; an empty
// function means no XFA layout can be built.
TXfaLayoutBuilder &BuilderSlot() {
  static TXfaLayoutBuilder builder;
  return builder;
}

}  // namespace

// Replaces the builder under the engine lock, which XfaLayout also holds while it reads the
// builder and builds with it.
void SetXfaLayoutBuilder(TXfaLayoutBuilder builder) {
  TEngineLock lock;
  BuilderSlot() = std::move(builder);
}

// Returns the shared slot without taking the lock; XfaLayout reads it while holding the lock.
const TXfaLayoutBuilder &XfaLayoutBuilder() { return BuilderSlot(); }

// ---- Opening and closing -------------------------------------------------------------

TPdfDocument::TPdfDocument(const QString &fileName, const QString &password)
    : FHandles(std::make_unique<THandles>()), FFileName(fileName) {
  // The engine must be loaded before any of its functions are called; the lock is then held for
  // the whole open.
  RequireEngine();
  TEngineLock lock;
  if (!QFileInfo::exists(fileName))
    throw EPdfError(Format(QStringLiteral("Soubor %s neexistuje."), {FileLabel()}));
  // TDocumentInput either keeps the file open and reads blocks on demand, or holds a complete copy
  // of it.
  FInput = std::make_unique<TDocumentInput>(fileName);
  // An empty file is refused before the engine sees it.
  if (FInput->Size() == 0) throw EPdfError(Format(QStringLiteral("Soubor %s je prazdny."), {FileLabel()}));
  const QByteArray utf8Password = password.toUtf8();
  // An empty password becomes a null pointer; passwordBytes points into utf8Password, which lives
  // until the load call has returned.
  const FPDF_BYTESTRING passwordBytes = password.isEmpty() ? nullptr : utf8Password.constData();
  const TPdfiumApi &api = Engine();
  // copy is used only when the input holds the file in memory; the engine then reads from that
  // buffer, which FInput owns for the life of the document.
  const QByteArray &copy = FInput->Copy();
  FHandles->Doc.reset(FInput->ReadsOnDemand()
                          ? api.FPDF_LoadCustomDocument(FInput.get(), passwordBytes)
                          : api.FPDF_LoadMemDocument64(copy.constData(), std::size_t(copy.size()), passwordBytes));
  // With no document, the engine's last error code picks the message.
  if (!FHandles->Doc) RaiseOpenError(api.FPDF_GetLastError());
  FPageCount = api.FPDF_GetPageCount(FHandles->Doc.get());
  // Version 2 and no callbacks: the engine asks the program for nothing.
  FFormInfo = std::make_unique<std::uint64_t[]>(kFormInfoBytes / sizeof(std::uint64_t));
  // make_unique of an array zero-fills the block, so writing the version alone leaves every
  // callback null; uint64 elements keep the block aligned for the pointers it holds.
  std::memcpy(FFormInfo.get(), &kFormInfoVersion, sizeof kFormInfoVersion);
  // The form environment may come back null; page activation, closing and rendering check
  // FHandles->Form before using it.
  FHandles->Form.reset(api.FPDFDOC_InitFormFillEnvironment(
      FHandles->Doc.get(), reinterpret_cast<FPDF_FORMFILLINFO *>(FFormInfo.get())));
}

// The current page is closed first, so its form notification reaches the environment before the
// owners release the environment.
TPdfDocument::~TPdfDocument() {
  // The owners close the form environment, the document and the rest in
  // reverse declaration order, each under the engine lock.
  TEngineLock lock;
  CloseCurrentPage();
}

QString TPdfDocument::FileLabel() const { return QFileInfo(FFileName).fileName(); }

// Maps the engine's load error to an exception whose message names the file; each case also
// carries a localised message chosen by its kMsg key.
void TPdfDocument::RaiseOpenError(unsigned long code) const {
  const QString name = FileLabel();
  switch (code) {
    case FPDF_ERR_FILE:
      throw LocalPdfError(QStringLiteral("Soubor %s se nepodarilo otevrit."), kMsgFileNotOpened, {name});
    case FPDF_ERR_FORMAT:
      throw LocalPdfError(QStringLiteral("Soubor %s neni platne PDF nebo je poskozeny."), kMsgNotValidPdf, {name});
    case FPDF_ERR_PASSWORD: {
      // The caller asks for the password on this class.
      EPdfPasswordError error(Format(QStringLiteral("Soubor %s je zamceny heslem."), {name}));
      error.SetLocalMessage(Format(MsgText(kMsgPasswordLocked), {name}));
      throw error;
    }
    case FPDF_ERR_SECURITY:
      throw LocalPdfError(QStringLiteral("Soubor %s je chraneny zpusobem, ktery program nepodporuje."),
                          kMsgUnsupportedSecurity, {name});
    // Any other code is reported together with its number.
    default:
      throw LocalPdfError(QStringLiteral("Soubor %s se nepodarilo otevrit (chyba %d)."), kMsgOpenErrorCode,
                          {name, int(code)});
  }
}

// ---- Page cache ---------------------------------------------------------------------------

void TPdfDocument::CheckPageIndex(int index) const {
  // Indexes are zero-based, while messages show them one-based: index 5 of a five-page document is
  // refused as page 6.
  if (index < 0 || index >= FPageCount)
    throw EPdfError(Format(QStringLiteral("Stranka %d v dokumentu neni."), {index + 1}));
}

FPDF_DOCUMENT TPdfDocument::Handle() const { return FHandles->Doc.get(); }

// Loads a page apart from the active page FPage and without form notifications; the caller owns
// the returned handle.
TPdfDocument::TLoadedPage TPdfDocument::LoadPrivatePage(int index) {
  CheckPageIndex(index);
  TLoadedPage page(Engine().FPDF_LoadPage(FHandles->Doc.get(), index));
  if (!page) throw EPdfError(Format(QStringLiteral("Stranku %d se nepodarilo nacist."), {index + 1}));
  // Charges the page's object count against the work budget, only when a budget is set.
  if (WorkBudgetSet()) ChargePageObjects(Engine().FPDFPage_CountObjects(page.get()));
  return page;
}

// Keeps one page open for rendering with forms; asking for the same index returns it without
// reloading, and another index closes the old page first.
FPDF_PAGE TPdfDocument::ActivatePage(int index) {
  CheckPageIndex(index);
  if (FPage && FPageIndex == index) return FPage;
  CloseCurrentPage();
  TPagePtr page = LoadPrivatePage(index);
  // The form environment is told of the page here and told again in CloseCurrentPage before the
  // page closes; the two calls pair up.
  if (FHandles->Form) Engine().FORM_OnAfterLoadPage(page.get(), FHandles->Form.get());
  // release hands ownership to FPage, which CloseCurrentPage closes by hand.
  FPage = page.release();
  FPageIndex = index;
  return FPage;
}

void TPdfDocument::CloseCurrentPage() {
  // The text and link pages are dropped first, and even when no page is active.
  ReleasePageCaches();
  if (!FPage) return;
  const TPdfiumApi &api = Engine();
  if (FHandles->Form) api.FORM_OnBeforeClosePage(FPage, FHandles->Form.get());
  api.FPDF_ClosePage(FPage);
  FPage = nullptr;
  FPageIndex = -1;
}

void TPdfDocument::ReleasePageCaches() {
  FHandles->LinkPage.reset();
  FHandles->TextPage.reset();
}

// ---- Sizes and rendering -------------------------------------------------------------------

TSizeF TPdfDocument::PageSize(int index) {
  // A private load leaves the active page as it is; the loaded page is released when page leaves
  // scope.
  TEngineLock lock;
  TPagePtr page = LoadPrivatePage(index);
  const TPdfiumApi &api = Engine();
  return {api.FPDF_GetPageWidthF(page.get()), api.FPDF_GetPageHeightF(page.get())};
}

TSizeF TPdfDocument::PageSizeFast(int index) {
  TEngineLock lock;
  CheckPageIndex(index);
  const TPdfiumApi &api = Engine();
  // An engine without FPDF_GetPageSizeByIndexF, like a failed call below, falls back to loading
  // the page.
  if (!api.FPDF_GetPageSizeByIndexF) return PageSize(index);
  FS_SIZEF size{0, 0};
  if (!api.FPDF_GetPageSizeByIndexF(FHandles->Doc.get(), index, &size)) return PageSize(index);
  return {size.width, size.height};
}

// Fits the page inside maxWidth by maxHeight, keeping its shape. Example: a 612×792 page in
// 200×200 gives a scale of min(0.327, 0.2525) = 0.2525, so 155×200.
QSize TPdfDocument::ThumbSize(int index, int maxWidth, int maxHeight, int rotation) {
  const TSizeF size = PageSize(index);
  double width = size.Width;
  double height = size.Height;
  // A page with no area returns the full box instead of dividing by zero.
  if (width <= 0 || height <= 0) return QSize(maxWidth, maxHeight);
  // An odd number of quarter turns lays the page on its side, so width and height swap.
  if (QuarterTurns(rotation) % 2 == 1) std::swap(width, height);
  const double scale = std::min(maxWidth / width, maxHeight / height);
  // nearbyint rounds half to even in the default rounding mode.
  return QSize(std::max(1, int(std::nearbyint(width * scale))), std::max(1, int(std::nearbyint(height * scale))));
}

void TPdfDocument::RenderPage(int index, QImage &target, int width, int height, int rotation) {
  RenderPageRegion(index, target, QSize(width, height), QRect(0, 0, width, height), rotation);
}

// pageSize is the pixel size of the whole rendered page and region is the part of it to draw;
// target ends up exactly the size of region.
void TPdfDocument::RenderPageRegion(int index, QImage &target, QSize pageSize, const QRect &region, int rotation) {
  TEngineLock lock;
  CheckPageIndex(index);
  const int width = region.width(), height = region.height();
  if (pageSize.isEmpty() || width <= 0 || height <= 0)
    throw EPdfError(QStringLiteral("Neplatna velikost nahledu stranky."));
  // Pixels are charged before any memory is taken; qint64 keeps the product from overflowing int.
  ChargePixels(qint64(width) * height);
  const QString noMemory = QStringLiteral("Nedostatek pameti pro nahled stranky.");
  // Dynamic XFA is drawn by the layout when one could be built; otherwise the engine renders the
  // page as it does any PDF.
  if (DynamicXfa()) {
    if (const TXfaLayoutView *xfa = XfaLayout()) {
      target = QImage(width, height, QImage::Format_RGB32);
      if (target.isNull()) throw EPdfError(noMemory);
      target.fill(Qt::white);
      QPainter painter(&target);
      // Shifting by the corner of the region lets Draw lay out the whole page while only the
      // region lands on the image.
      painter.translate(-region.topLeft());
      xfa->Draw(painter, QRectF(QPointF(0, 0), QSizeF(pageSize)), rotation);
      return;
    }
  }
  FPDF_PAGE page = ActivatePage(index);
  // The engine draws straight into the target's pixels (its BGRx layout is
  // Format_RGB32); a target of the right size is reused. Fresh memory costs
  // about as much as the drawing itself, so neither a second buffer nor a
  // copy is made unless the engine lacks FPDFBitmap_CreateEx.
  QImage image = target.size() == region.size() && target.format() == QImage::Format_RGB32
                     ? std::move(target)
                     : QImage(width, height, QImage::Format_RGB32);
  // target is emptied at once, so when an exception follows, the caller is left with a null image.
  target = QImage();
  if (image.isNull()) throw EPdfError(noMemory);
  const TPdfiumApi &api = Engine();
  const bool direct = api.FPDFBitmap_CreateEx != nullptr;
  // With CreateEx the bitmap wraps the image's own memory at its stride; otherwise the engine
  // allocates its own buffer, and the pixels are copied into the image afterwards.
  TBitmapPtr bitmap(direct ? api.FPDFBitmap_CreateEx(width, height, FPDFBitmap_BGRx, image.bits(),
                                                     int(image.bytesPerLine()))
                           : api.FPDFBitmap_Create(width, height, 0));
  if (!bitmap) throw EPdfError(noMemory);
  const int turns = QuarterTurns(rotation);
  // The whole page placed so that the region falls on the bitmap: the
  // engine draws only what lands inside it.
  const QRect device(-region.topLeft(), pageSize);
  // White goes down first because the page is rendered over it; this also clears the old pixels of
  // a reused target.
  api.FPDFBitmap_FillRect(bitmap.get(), 0, 0, width, height, 0xFFFFFFFF);
  // FPDF_ANNOT draws annotation appearances; form fields are drawn afterwards by FPDF_FFLDraw, on
  // top of the page.
  api.FPDF_RenderPageBitmap(bitmap.get(), page, device.x(), device.y(), device.width(), device.height(), turns,
                            FPDF_ANNOT);
  if (FHandles->Form) {
    // The highlight is painted before the fields, so their contents stay above it.
    if (FHighlightOn) PaintFieldHighlight(bitmap.get(), page, device, region.size(), turns);
    api.FPDF_FFLDraw(FHandles->Form.get(), bitmap.get(), page, device.x(), device.y(), device.width(),
                     device.height(), turns, FPDF_ANNOT);
  }
  if (!direct) {
    const auto *source = static_cast<const uchar *>(api.FPDFBitmap_GetBuffer(bitmap.get()));
    const qsizetype stride = api.FPDFBitmap_GetStride(bitmap.get());
    const std::size_t rowBytes = std::size_t(width) * 4;
    // The copy goes row by row because the engine's stride can differ from the image's; width
    // times 4 bytes is one row of BGRx pixels.
    for (int row = 0; row < height; ++row) std::memcpy(image.scanLine(row), source + row * stride, rowBytes);
  }
  target = std::move(image);
}

// Returns true only when it drew; false tells the caller to render through a bitmap instead. A
// dynamic XFA layout can draw on the painter, but not in grayscale.
bool TPdfDocument::RenderPageToCanvas(int index, QPainter &canvas, const QRect &rect, int rotation,
                                      bool grayscale) {
  TEngineLock lock;
  CheckPageIndex(index);
  if (rect.width() <= 0 || rect.height() <= 0) return false;
  if (DynamicXfa()) {
    if (grayscale) return false;
    const TXfaLayoutView *xfa = XfaLayout();
    if (!xfa) return false;
    xfa->Draw(canvas, QRectF(rect), rotation);
    return true;
  }
  // The engine draws straight into a device context only through
  // FPDF_RenderPage, a Windows export; a painter here has no such context,
  // so printing falls back to bitmaps.
  return false;
}

// ---- Metadata and attachments -------------------------------------------------------------

QString TPdfDocument::Meta(const QString &key) {
  TEngineLock lock;
  const QByteArray tag = key.toLocal8Bit();
  // FetchUtf16Bytes drives the lambda with a buffer and its length in bytes; the key goes to the
  // engine in the local 8-bit encoding.
  return FetchUtf16Bytes([&](void *buffer, unsigned long length) {
    return Engine().FPDF_GetMetaText(FHandles->Doc.get(), tag.constData(), buffer, length);
  });
}

bool TPdfDocument::Encrypted() {
  TEngineLock lock;
  // The engine returns -1 when the document has no security handler, so any revision from zero up
  // counts as encrypted.
  return Engine().FPDF_GetSecurityHandlerRevision(FHandles->Doc.get()) >= 0;
}

int TPdfDocument::SignatureCount() {
  TEngineLock lock;
  // A negative result from the engine is reported as no signatures.
  return std::max(0, Engine().FPDF_GetSignatureCount(FHandles->Doc.get()));
}

int TPdfDocument::AttachmentCount() {
  TEngineLock lock;
  const TPdfiumApi &api = Engine();
  // An engine without the attachment exports reports no attachments.
  if (!api.FPDFDoc_GetAttachmentCount) return 0;
  return std::max(0, api.FPDFDoc_GetAttachmentCount(FHandles->Doc.get()));
}

// Takes no lock of its own; the callers hold it, and AttachmentCount takes it again inside, just
// as PageSizeFast does through PageSize.
FPDF_ATTACHMENT TPdfDocument::AttachmentHandle(int index) {
  const TPdfiumApi &api = Engine();
  if (!api.FPDFDoc_GetAttachment || index < 0 || index >= AttachmentCount()) return nullptr;
  return api.FPDFDoc_GetAttachment(FHandles->Doc.get(), index);
}

QString TPdfDocument::AttachmentName(int index) {
  TEngineLock lock;
  FPDF_ATTACHMENT attachment = AttachmentHandle(index);
  const TPdfiumApi &api = Engine();
  if (!attachment || !api.FPDFAttachment_GetName) return QString();
  return FetchUtf16Bytes([&](void *buffer, unsigned long length) {
    return api.FPDFAttachment_GetName(attachment, static_cast<FPDF_WCHAR *>(buffer), length);
  });
}

QByteArray TPdfDocument::AttachmentData(int index) {
  TEngineLock lock;
  FPDF_ATTACHMENT attachment = AttachmentHandle(index);
  const TPdfiumApi &api = Engine();
  if (!attachment || !api.FPDFAttachment_GetFile) return QByteArray();
  unsigned long length = 0;
  // The first call, with no buffer, asks only for the length; a failure and an empty attachment
  // both yield an empty array.
  if (!api.FPDFAttachment_GetFile(attachment, nullptr, 0, &length) || length == 0) return QByteArray();
  QByteArray data(qsizetype(length), Qt::Uninitialized);
  unsigned long fetched = 0;
  // A failed or short second read returns nothing rather than part of the data.
  if (!api.FPDFAttachment_GetFile(attachment, data.data(), length, &fetched) || fetched != length)
    return QByteArray();
  return data;
}

// ---- Forms and XFA -----------------------------------------------------------------------------

bool TPdfDocument::HasForm() {
  TEngineLock lock;
  return Engine().FPDF_GetFormType(FHandles->Doc.get()) != FORMTYPE_NONE;
}

bool TPdfDocument::DynamicXfa() {
  TEngineLock lock;
  return Engine().FPDF_GetFormType(FHandles->Doc.get()) == FORMTYPE_XFA_FULL;
}

// Finds a packet by name, ignoring case, and returns its content as UTF-8 text. The result is
// empty when the exports are missing, when no packet matches, or when the content cannot be read.
QString TPdfDocument::XfaPacket(const QString &name) {
  TEngineLock lock;
  const TPdfiumApi &api = Engine();
  if (!api.FPDF_GetXFAPacketCount || !api.FPDF_GetXFAPacketName || !api.FPDF_GetXFAPacketContent)
    return QString();
  const int count = api.FPDF_GetXFAPacketCount(FHandles->Doc.get());
  for (int i = 0; i < count; ++i) {
    const unsigned long nameLength = api.FPDF_GetXFAPacketName(FHandles->Doc.get(), i, nullptr, 0);
    // The length counts the terminating null, so a length of 1 or less is an empty name.
    if (nameLength <= 1) continue;
    QByteArray packetName(qsizetype(nameLength), '\0');
    api.FPDF_GetXFAPacketName(FHandles->Doc.get(), i, packetName.data(), nameLength);
    if (QString::fromLatin1(packetName.constData()).compare(name, Qt::CaseInsensitive) != 0) continue;
    unsigned long length = 0;
    // Only the first packet whose name matches is tried; when it is empty or unreadable, the
    // search ends there.
    if (!api.FPDF_GetXFAPacketContent(FHandles->Doc.get(), i, nullptr, 0, &length) || length == 0) return QString();
    QByteArray content(qsizetype(length), Qt::Uninitialized);
    unsigned long fetched = 0;
    if (!api.FPDF_GetXFAPacketContent(FHandles->Doc.get(), i, content.data(), length, &fetched)) return QString();
    // Truncating to the smaller of fetched and length keeps no more bytes than the buffer holds.
    content.truncate(qsizetype(std::min(fetched, length)));
    return QString::fromUtf8(content);
  }
  return QString();
}

// Builds the layout at most once per variant, print or screen; changing FPrintMode rebuilds it. A
// build that failed or was skipped is remembered too, and is not retried until the variant
// changes.
const TXfaLayoutView *TPdfDocument::XfaLayout() {
  TEngineLock lock;
  const TXfaVariant variant = FPrintMode ? TXfaVariant::xvPrint : TXfaVariant::xvScreen;
  if (FXfaTried && FXfaVariant == variant) return FXfa.get();
  FXfa.reset();
  FXfaTried = true;
  FXfaVariant = variant;
  const TXfaLayoutBuilder &build = XfaLayoutBuilder();
  // With no builder set, or for a document that is not dynamic XFA, null is what gets cached.
  if (!build || !DynamicXfa()) return nullptr;
  // A build that throws is logged and leaves FXfa null.
  try {
    FXfa = build(XfaPacket(QStringLiteral("template")), XfaPacket(QStringLiteral("datasets")), variant);
  } catch (const EKorvaneError &e) {
    LogFmt(QStringLiteral("XFA: sazba selhala (%s)"), {e.Message()});
  } catch (const std::exception &e) {
    LogFmt(QStringLiteral("XFA: sazba selhala (%s)"), {e.what()});
  }
  return FXfa.get();
}

bool TPdfDocument::XfaComplete() {
  // Returns false also when no layout exists.
  const TXfaLayoutView *xfa = XfaLayout();
  return xfa && xfa->Complete();
}

// ---- Saving ------------------------------------------------------------------------------------------

void TPdfDocument::SaveAs(const QString &target) {
  TEngineLock lock;
  // A field being edited keeps its text in the editor until it loses the
  // focus; only then do the value and its appearance reach the document.
  FormKillFocus();
  // FPDF_NO_INCREMENTAL writes a complete new file; SaveIncremental below appends the changes to
  // the original bytes instead.
  if (!WriteEngineDocument(FHandles->Doc.get(), target, FPDF_NO_INCREMENTAL))
    throw EPdfError(Format(QStringLiteral("Soubor %s se nepodarilo zapsat."), {QFileInfo(target).fileName()}));
}

void TPdfDocument::SaveIncremental(const QString &target) {
  TEngineLock lock;
  FormKillFocus();
  if (!WriteEngineDocument(FHandles->Doc.get(), target, FPDF_INCREMENTAL))
    throw EPdfError(Format(QStringLiteral("Soubor %s se nepodarilo zapsat."), {QFileInfo(target).fileName()}));
}
