#pragma once

// The binding's own part of the engine, for the engine's source files and its
// white-box tests only: the bound function table, the owners of engine
// handles, the file adapters and the routines that take engine handles.
// Everything else of the program reaches the engine through uPdfium.h and
// the writing operations' own headers.

#include "uPdfFileAccess.h"
#include "uPdfium.h"
#include "uPdfiumApi.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <type_traits>

class QIODevice;

// The bound engine functions. Valid once LoadEngine returned true; the caller
// holds a TEngineLock (checked in debug builds).
const TPdfiumApi &Engine();

// Binds every function of TPdfiumApi from an opened library. Returns the
// name of the first missing required function, or an empty string.
QString BindEngineFunctions(void *library, TPdfiumApi &api);

// ---- Owners of engine handles ------------------------------------------------

template <auto Closer>
struct TEngineCloser {
  template <class THandle>
  void operator()(THandle handle) const noexcept {
    TEngineLock lock;
    (Engine().*Closer)(handle);
  }
};
template <class THandle, auto Closer>
using TEngineOwner = std::unique_ptr<std::remove_pointer_t<THandle>, TEngineCloser<Closer>>;

using TDocumentPtr = TEngineOwner<FPDF_DOCUMENT, &TPdfiumApi::FPDF_CloseDocument>;
using TPagePtr = TEngineOwner<FPDF_PAGE, &TPdfiumApi::FPDF_ClosePage>;
using TTextPagePtr = TEngineOwner<FPDF_TEXTPAGE, &TPdfiumApi::FPDFText_ClosePage>;
using TWebLinksPtr = TEngineOwner<FPDF_PAGELINK, &TPdfiumApi::FPDFLink_CloseWebLinks>;
using TSearchPtr = TEngineOwner<FPDF_SCHHANDLE, &TPdfiumApi::FPDFText_FindClose>;
using TAnnotPtr = TEngineOwner<FPDF_ANNOTATION, &TPdfiumApi::FPDFPage_CloseAnnot>;
using TBitmapPtr = TEngineOwner<FPDF_BITMAP, &TPdfiumApi::FPDFBitmap_Destroy>;
using TFormPtr = TEngineOwner<FPDF_FORMHANDLE, &TPdfiumApi::FPDFDOC_ExitFormFillEnvironment>;
using TFontPtr = TEngineOwner<FPDF_FONT, &TPdfiumApi::FPDFFont_Close>;
// A page object not (yet) handed to a page; release() it once inserted.
using TPageObjectPtr = TEngineOwner<FPDF_PAGEOBJECT, &TPdfiumApi::FPDFPageObj_Destroy>;

// The owners of a document's engine handles, closed in reverse order: the
// text and link pages, the form environment, then the document.
struct TPdfDocument::THandles {
  TDocumentPtr Doc;
  TFormPtr Form;
  TTextPagePtr TextPage;
  TWebLinksPtr LinkPage;
};

// A page loaded for one call of the document; closed with the owner.
struct TPdfDocument::TLoadedPage : TPagePtr {
  explicit TLoadedPage(FPDF_PAGE page) : TPagePtr(page) {}
};

// ---- Routines of the writing operations that take engine handles -------------

// Raises EPdfError with the dynamic-XFA refusal when doc is a dynamic XFA
// form. Every operation that writes page content calls it after loading.
void RefuseDynamicXfa(FPDF_DOCUMENT doc);

// Writes doc as a complete new file at target (written beside the target and
// renamed over it). Raises EPdfError "Soubor %s se nepodařilo zapsat." on
// failure, leaving an existing target untouched. source is the file doc was
// opened from when the engine wrote into its pages: resource entries the
// engine dropped although a page still names them are put back from it. A
// cross-reference table that readers would have to repair is rewritten.
void SaveEngineDocument(FPDF_DOCUMENT doc, const QString &target, const QByteArray &source = {});

// The engine's file-write record followed by the program's output stream.
struct TFileWriteAdapter : FPDF_FILEWRITE {
  explicit TFileWriteAdapter(QIODevice &stream);
  QIODevice *FStream;
  bool FFailed = false;
};

// The engine's file-access record over a byte buffer (which must outlive it).
struct TMemoryFileAccess : FPDF_FILEACCESS {
  explicit TMemoryFileAccess(const QByteArray &buffer);
};
