#include "uSignDocument.h"

#include "uPdfImages.h"
#include "uPdfSignature.h"
#include "uQpdf.h"
#include "uTempName.h"

#include <cmath>

namespace {

constexpr double kBackgroundDpi = 300;

int BackgroundPixels(float a, float b) { return int(std::lround(std::abs(b - a) * kBackgroundDpi / 72)); }

// The background of a placement at 300 dpi, as the box is shown: the image
// writer stands pictures upright on a turned page, so on a page turned by a
// quarter the picture is as wide as the box is high in page space.
QImage PlacementBackground(const TSignPlacement &place) {
  const int width = BackgroundPixels(place.Rect.Left, place.Rect.Right);
  const int height = BackgroundPixels(place.Rect.Top, place.Rect.Bottom);
  return QuarterTurns(place.Rotation) % 2 ? SignatureBackground(height, width) : SignatureBackground(width, height);
}

// The background pictures of all placements placed into the pages.
QString DrawBackgrounds(const QString &source, const QList<TSignPlacement> &placements) {
  QList<TPdfStampItem> stamps;
  for (qsizetype i = 0; i < placements.size(); ++i) {
    const TSignPlacement &place = placements[i];
    const QImage background = PlacementBackground(place);
    if (background.isNull()) continue;
    const QString picture = NewTempFileName(QStringLiteral("podklad-%d-%1.bmp").arg(i));
    if (!background.save(picture, "BMP"))
      throw EPdfError(QStringLiteral("Obrázek podpisu se nepodařilo uložit do %1.").arg(picture));
    stamps << TPdfStampItem{place.PageIndex, picture, place.Rect};
  }
  if (stamps.isEmpty()) return source;
  const QString target = NewTempFileName(QStringLiteral("podklad-%d.pdf"));
  PlaceImagesInPdf(source, target, stamps);
  return target;
}

QString DrawTexts(const QString &source, const QList<TSignPlacement> &placements, const QString &signerName,
                  const QDateTime &time) {
  QList<TPdfTextItem> items;
  for (const TSignPlacement &place : placements)
    items << SignatureAppearanceItems(place.PageIndex, place.Rect, place.Rotation, signerName, time);
  if (items.isEmpty()) return source;
  const QString target = NewTempFileName(QStringLiteral("blok-%d.pdf"));
  WriteTextItemsToPdf(source, target, items);
  return target;
}

}  // namespace

QList<TSignPlacement> PlacementsAt(const QString &file, const QList<int> &pages, TStampPosition position) {
  TPdfDocument document(file, QString());
  QList<TSignPlacement> placements;
  for (const int index : pages) {
    if (index < 0 || index >= document.PageCount()) continue;
    // The engine reports the size with /Rotate applied: the page as shown.
    const TSizeF shown = document.PageSize(index);
    const int rotation = PageRotation(document, index);
    const TRectF box = SignatureRect(shown, position);
    placements << TSignPlacement{index, ShownRectToPage(box, shown, rotation), rotation};
  }
  return placements;
}

QString PrepareForSigning(const QString &baseFile, const QList<TSignPlacement> &placements,
                          const QString &signerName, const QDateTime &time) {
  QString current = baseFile;
  if (!placements.isEmpty()) {
    current = DrawBackgrounds(current, placements);
    current = DrawTexts(current, placements, signerName, time);
  }
  const QString normalised = NewTempFileName(QStringLiteral("normalizovano-%d.pdf"));
  QpdfNormalize(current, normalised);
  return normalised;
}

TSignOptions SignOptionsFor(const QList<TSignPlacement> &placements, const QString &signerName, bool lockDocument,
                            const QString &tsaUrl) {
  TSignOptions options;
  if (!placements.isEmpty()) {
    options.PageIndex = placements.first().PageIndex;
    options.Rect = placements.first().Rect;
  }
  options.SignerName = signerName;
  options.LockDocument = lockDocument;
  options.TsaUrl = tsaUrl;
  return options;
}
