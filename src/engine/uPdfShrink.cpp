#include "uFormat.h"
#include "uPdfiumEngine.h"
#include "uLog.h"
#include "uPdfBitmap.h"
#include "uPdfContent.h"
#include "uPdfImageStreams.h"
#include "uPdfRedact.h"
#include "uPdfWriteSupport.h"
#include "uWorkBudget.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <map>

// Size reduction replaces the data of image XObjects in place: every
// drawing of an image (on the page, inside forms, in annotation looks,
// turned or not) keeps its placement, because an image always fills its
// unit square whatever its pixel size. Page content is never rewritten.

namespace {

// What the drawings of one image ask of it: the lowest resolution at which
// any of them shows it, along each of its axes, and the first page (0-based)
// that draws it.
struct TImageUse {
  QPDFObjectHandle Image;
  double XDpi = 0, YDpi = 0;
  int FirstPage = 0;
  int IndexOnPage = 0;
};

void AddDraw(std::map<QPDFObjGen, TImageUse> &uses, QPDFObjectHandle image, const QTransform &toPage, int page,
             int &indexOnPage) {
  QPDFObjectHandle dict = image.getDict();
  const double w = NumberOf(dict.getKey("/Width")), h = NumberOf(dict.getKey("/Height"));
  // The lengths in inches of the image's two edges as drawn.
  const double xInches = std::hypot(toPage.m11(), toPage.m12()) / 72,
               yInches = std::hypot(toPage.m21(), toPage.m22()) / 72;
  if (w <= 0 || h <= 0 || xInches <= 1e-6 || yInches <= 1e-6) return;
  auto [it, added] = uses.try_emplace(image.getObjGen());
  TImageUse &use = it->second;
  if (added) {
    use.Image = image;
    use.FirstPage = page;
    use.IndexOnPage = indexOnPage++;
    use.XDpi = w / xInches;
    use.YDpi = h / yInches;
  } else {
    use.XDpi = std::min(use.XDpi, w / xInches);
    use.YDpi = std::min(use.YDpi, h / yInches);
  }
}

std::map<QPDFObjGen, TImageUse> ImageUses(QPDF &pdf, std::vector<QPDFPageObjectHelper> &pages) {
  std::map<QPDFObjGen, TImageUse> uses;
  for (size_t p = 0; p < pages.size(); ++p) {
    QPDFObjectHandle page = pages[p].getObjectHandle();
    int index = 0;
    const auto draw = [&](QPDFObjectHandle image, const QTransform &toPage) {
      AddDraw(uses, image, toPage, int(p), index);
    };
    try {
      ForEachImageDraw(pdf, ContentBytes(page.getKey("/Contents")), InheritedKey(page, "/Resources"), QTransform(),
                       draw);
      QPDFObjectHandle annots = page.getKey("/Annots");
      for (QPDFObjectHandle annot : annots.isArray() ? annots.getArrayAsVector() : std::vector<QPDFObjectHandle>()) {
        QPDFObjectHandle look = annot.isDictionary() ? ShownAppearance(annot) : QPDFObjectHandle::newNull();
        if (!look.isStream()) continue;
        ForEachImageDraw(pdf, ContentBytes(look), look.getDict().getKey("/Resources"),
                         AppearanceToPage(look, ArrayRect(annot.getKey("/Rect"))), draw);
      }
    } catch (const std::exception &e) {
      LogFmt(QStringLiteral("ZMENSENI stranka %d: %s"), {int(p), QString::fromStdString(e.what())});
    }
  }
  return uses;
}

// Images whose look depends on more than their own pixels keep their data:
// masks and transparency, and stencils drawn in the fill colour.
bool KeepsItsData(QPDFObjectHandle dict) {
  for (const char *key : {"/SMask", "/Mask", "/SMaskInData", "/Alternates"})
    if (dict.hasKey(key) && !dict.getKey(key).isNull() &&
        !(dict.getKey(key).isNumber() && NumberOf(dict.getKey(key)) == 0))
      return true;
  return dict.getKey("/ImageMask").isBool() && dict.getKey("/ImageMask").getBoolValue();
}

QImage Resampled(const QImage &image, const QSize &size) {
  QImage small(size, QImage::Format_RGB32);
  small.fill(Qt::white);
  QPainter painter(&small);
  SmoothStretchDraw(painter, QRectF(QPointF(0, 0), size), image);
  return small;
}

int NewLength(int pixels, double dpi, int target) {
  return dpi > target ? std::max(1, int(std::lround(pixels * target / dpi))) : pixels;
}

// Replaces one image's data by a smaller JPEG at the target resolution;
// false when it is left as it is.
bool ShrinkImage(const TImageUse &use, int dpi, int quality) {
  QPDFObjectHandle image = use.Image;
  QPDFObjectHandle dict = image.getDict();
  if (std::max(use.XDpi, use.YDpi) <= dpi || KeepsItsData(dict)) return false;
  const TDecodedImage decoded = DecodeImageXObject(image);
  if (decoded.HasAlpha) return false;
  const QImage &pixels = decoded.Pixels;
  // The resolution is that of the image as stored; a huge one comes decoded
  // at a reduced size already.
  const QSize stored = decoded.Stored;
  const QSize size(std::min(NewLength(stored.width(), use.XDpi, dpi), pixels.width()),
                   std::min(NewLength(stored.height(), use.YDpi, dpi), pixels.height()));
  if (qint64(size.width()) * size.height() >= qint64(stored.width()) * stored.height()) return false;
  const QImage small = Resampled(pixels, size);
  const QByteArray jpeg = JpegOf(small, quality);  // one channel when grey
  if (jpeg.isEmpty() || size_t(jpeg.size()) >= image.getRawStreamData()->getSize()) return false;
  const bool grey = IsGrey(small);
  image.replaceStreamData(jpeg.toStdString(), QPDFObjectHandle::newName("/DCTDecode"), QPDFObjectHandle::newNull());
  dict.replaceKey("/Width", QPDFObjectHandle::newInteger(size.width()));
  dict.replaceKey("/Height", QPDFObjectHandle::newInteger(size.height()));
  dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(grey ? "/DeviceGray" : "/DeviceRGB"));
  dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
  for (const char *key : {"/Decode", "/DecodeParms", "/Matte"}) dict.removeKey(key);
  return true;
}

int ShrinkUnguarded(const QString &source, const QString &target, int dpi, int quality,
                    const TShrinkProgress &progress) {
  TEngineLock lock;
  RequireEngineForWriting();
  if (dpi < 1) throw EPdfError(QStringLiteral("Neplatné rozlišení."));
  const TWriteSource src = OpenSourceAsIs(source);
  std::unique_ptr<QPDF> pdf = OpenQpdf(src.Data);
  std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*pdf).getAllPages();
  const std::map<QPDFObjGen, TImageUse> uses = ImageUses(*pdf, pages);
  const int count = int(pages.size());
  ChargePages(count);
  int replaced = 0;
  for (int p = 0; p < count; ++p) {
    if (progress && !progress(p + 1, count)) break;
    CheckWorkTime();
    for (const auto &[id, use] : uses) {
      if (use.FirstPage != p) continue;
      try {
        if (ShrinkImage(use, dpi, quality)) ++replaced;
      } catch (const std::exception &e) {
        KeepBudgetErrors(e);
        LogFmt(QStringLiteral("ZMENSENI stranka %d objekt %d: %s"), {p, use.IndexOnPage, QString::fromUtf8(e.what())});
      }
    }
  }
  RethrowWorkBudget();
  const QByteArray written = WriteQpdf(*pdf, target);
  if (written.size() >= src.Data.size()) {
    // A file no smaller than its source is of no use: the source itself is
    // written instead and nothing counts as replaced, so the caller tells
    // the user that the document could not be made smaller.
    LogFmt(QStringLiteral("ZMENSENI vysledek %d B neni mensi nez zdroj %d B, zustava zdroj"),
           {qint64(written.size()), qint64(src.Data.size())});
    WriteFileAtomically(src.Data, target);
    return 0;
  }
  WriteFileAtomically(written, target);
  return replaced;
}

}  // namespace

int ShrinkPdf(const QString &source, const QString &target, int dpi, int quality, const TShrinkProgress &progress) {
  return WithLibraryBoundary(source, [&] { return ShrinkUnguarded(source, target, dpi, quality, progress); });
}
