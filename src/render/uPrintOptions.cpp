/*
 * Turns the print dialog's choices into work for CUPS and for the page images: job option pairs,
 * the media, trays and sides a printer offers, localized value names, paper sizes from media
 * names, and the rectangle a page image takes on the printable area. Every CUPS destination lookup
 * goes through TCupsDests, which fetches the server's destinations once per call and frees them
 * when the call returns. The choices are saved as a URL query text by PrintChoicesText and read
 * back over defaults by PrintChoicesFrom. The paper, tray and sides are read back only when the
 * saved printer name matches.
 */
#include "uPrintOptions.h"

#include "uPageList.h"
#include "uPdfium.h"

#include <QImage>
#include <QUrl>
#include <QUrlQuery>

#include <cups/cups.h>

#include <algorithm>
#include <cmath>

namespace {

// Destinations of the CUPS server in use, freed on every path.
struct TCupsDests {
  // Count is what cupsGetDests2 returned, and it is handed back unchanged with Dests to
  // cupsFreeDests.
  cups_dest_t *Dests = nullptr;
  int Count = 0;
  TCupsDests() { Count = cupsGetDests2(CUPS_HTTP_DEFAULT, &Dests); }
  ~TCupsDests() { cupsFreeDests(Count, Dests); }
  // Copying is deleted so that the list is freed exactly once.
  TCupsDests(const TCupsDests &) = delete;
  TCupsDests &operator=(const TCupsDests &) = delete;
};

// Size in points of a list page as it prints (rotation counted).
QSizeF PrintedPageSize(const TPageList &list, int index) {
  // Opens the page's source file only to read its size. An odd number of quarter turns swaps width
  // and height, so a 595 x 842 page turned once prints as 842 x 595.
  const TPageRef ref = list.Items(index);
  TPdfDocument doc(ref.SourceFile, QString());
  const TSizeF size = doc.PageSize(ref.SourceIndex);
  const bool turned = QuarterTurns(ref.Rotation) % 2 == 1;
  return turned ? QSizeF(size.Height, size.Width) : QSizeF(size.Width, size.Height);
}

// Maps the three fixed duplex choices to the IPP sides keywords. dxPrinter gives an empty value,
// which CupsJobOptions never sends and PrinterChoices never compares against.
QByteArray SidesValue(TPrintDuplex duplex) {
  switch (duplex) {
    case dxOneSided: return "one-sided";
    case dxLongEdge: return "two-sided-long-edge";
    case dxShortEdge: return "two-sided-short-edge";
    default: return {};
  }
}

// Lists the string values of a destination's supported attribute. A missing attribute gives an
// empty list, and entries without a string are skipped.
QStringList SupportedValues(http_t *http, cups_dest_t *dest, cups_dinfo_t *info, const char *attribute) {
  QStringList values;
  ipp_attribute_t *supported = cupsFindDestSupported(http, dest, info, attribute);
  for (int i = 0; supported && i < ippGetCount(supported); ++i)
    if (const char *value = ippGetString(supported, i, nullptr)) values << QString::fromUtf8(value);
  return values;
}

// The names of the saved print choices.
constexpr const char *kScaleNames[] = {"fit", "actual", "custom"};
// Each index matches the enum's order, so a saved name stands for the enumerator at that position:
// "actual" is psActual, 1.
constexpr const char *kOrientNames[] = {"auto", "portrait", "landscape"};
constexpr const char *kDuplexNames[] = {"printer", "one-sided", "long-edge", "short-edge"};

// Returns the position of name in the table, or fallback when it is absent, which also covers a
// missing or empty saved value.
template <size_t N>
int IndexOfName(const char *const (&names)[N], const QString &name, int fallback) {
  for (size_t i = 0; i < N; ++i)
    if (name == QLatin1String(names[i])) return static_cast<int>(i);
  return fallback;
}

}  // namespace

// One instance for the process, made on first use and shared by every caller.
TPrintOptions &LastPrintOptions() {
  static TPrintOptions last;
  return last;
}

TPrintOptions DefaultPrintOptions(const TPageList &list) {
  TPrintOptions options;
  // Pages runs from 0 to Count()-1, so an empty list prints no page.
  for (int i = 0; i < list.Count(); ++i) options.Pages.append(i);
  return options;
}

QRect ComputePrintRect(int imageWidth, int imageHeight, int printableWidth, int printableHeight, int imageDpi,
                       int printerDpiX, int printerDpiY, const TPrintOptions &options) {
  // An empty image or a zero resolution gives an empty rectangle instead of a division by zero.
  if (imageWidth <= 0 || imageHeight <= 0 || imageDpi <= 0) return {};
  // Percent is clamped here as well, so a stored value outside 1 to 1000 cannot give a zero or a
  // huge size.
  const double p = std::clamp(options.Percent, 1, 1000);
  double width = 0, height = 0;
  // Fit scales by the tighter of the two ratios: a 1000 x 500 image on 4000 x 3000 takes min(6, 4)
  // = 4, becomes 4000 x 2000 and is placed at (0, 500).
  if (options.Scale == psFit) {
    const double k = std::min(static_cast<double>(printableHeight) / imageHeight,
                              static_cast<double>(printableWidth) / imageWidth);
    width = imageWidth * k;
    height = imageHeight * k;
  } else {
    // Actual and custom sizes go through the physical size: 1240 pixels at 150 dpi on a 600 dpi
    // printer is 4960 pixels, and 50 per cent makes it 2480. Each axis uses its own printer
    // resolution.
    const double factor = options.Scale == psCustom ? p / 100.0 : 1.0;
    width = static_cast<double>(imageWidth) * printerDpiX / imageDpi * factor;
    height = static_cast<double>(imageHeight) * printerDpiY / imageDpi * factor;
  }
  const int w = std::max(1, static_cast<int>(std::lround(width)));
  // Each side is at least one pixel. An image larger than the area gets a negative offset: 4960
  // wide on 4000 gives (4000 - 4960) / 2 = -480.
  const int h = std::max(1, static_cast<int>(std::lround(height)));
  // div rounds towards zero, like the integer division of the layout rule
  return QRect((printableWidth - w) / 2, (printableHeight - h) / 2, w, h);
}

void ToGrayscale(QImage &bitmap) {
  // A null image is left as it is. Any other image that is not 32-bit is converted first, because
  // the loop reads each pixel as one QRgb.
  if (bitmap.isNull()) return;
  if (bitmap.format() != QImage::Format_RGB32 && bitmap.format() != QImage::Format_ARGB32)
    bitmap = bitmap.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < bitmap.height(); ++y) {
    auto *line = reinterpret_cast<QRgb *>(bitmap.scanLine(y));
    for (int x = 0; x < bitmap.width(); ++x) {
      const QRgb c = line[x];
      // The weights add up to 256, so equal channels keep their value after the shift (white stays
      // 255); alpha is carried over.
      const int grey = (77 * qRed(c) + 151 * qGreen(c) + 28 * qBlue(c)) >> 8;
      line[x] = qRgba(grey, grey, grey, qAlpha(c));
    }
  }
}

bool PrintsLandscape(const TPageList &list, const TPrintOptions &options) {
  // A fixed orientation decides on its own; only automatic looks at a page.
  if (options.Orientation != prAuto) return options.Orientation == prLandscape;
  if (options.Pages.isEmpty() || list.Count() == 0) return false;
  // The first page index is clamped into the list, so an index past the end still reads an
  // existing page.
  const QSizeF size = PrintedPageSize(list, std::clamp(options.Pages.first(), 0, list.Count() - 1));
  return size.width() > size.height();
}

QStringList InstalledPrinters() {
  const TCupsDests dests;
  QStringList names;
  // Destinations with an instance name are left out, so only the base destinations are listed.
  for (int i = 0; i < dests.Count; ++i)
    if (!dests.Dests[i].instance) names << QString::fromUtf8(dests.Dests[i].name);
  return names;
}

QString DefaultPrinter() {
  const TCupsDests dests;
  // Uses the same instance filter as InstalledPrinters when it looks for the default.
  for (int i = 0; i < dests.Count; ++i)
    if (dests.Dests[i].is_default && !dests.Dests[i].instance) return QString::fromUtf8(dests.Dests[i].name);
  // a server without a default still prints on its first destination
  return dests.Count > 0 ? QString::fromUtf8(dests.Dests[0].name) : QString();
}

QList<QPair<QByteArray, QByteArray>> CupsJobOptions(const TPrintOptions &options) {
  QList<QPair<QByteArray, QByteArray>> job;
  // Pairs are appended in a fixed order, and copies below 1 are sent as 1.
  const auto add = [&job](const char *name, const QByteArray &value) { job.append(qMakePair(QByteArray(name), value)); };
  add("copies", QByteArray::number(std::max(1, options.Copies)));
  if (options.Grayscale) {
    add("print-color-mode", "monochrome");
    add("ColorModel", "Gray");  // drivers that know only their own option
  }
  // Fit asks the filters to scale to the page; every other scale turns scaling off.
  if (options.Scale == psFit) {
    add("print-scaling", "fit");
    add("fit-to-page", "true");
  } else {
    add("print-scaling", "none");
  }
  // Automatic orientation is the filters' own: each page goes on paper
  // turned the way it fits.
  if (options.Orientation == prPortrait) add("orientation-requested", "3");
  // 3 and 4 are the IPP orientation-requested values for portrait and landscape.
  if (options.Orientation == prLandscape) add("orientation-requested", "4");
  // An empty media or tray, and dxPrinter, add nothing, which leaves the printer's own setting.
  if (!options.Media.isEmpty()) add("media", options.Media.toUtf8());
  if (!options.Tray.isEmpty()) add("media-source", options.Tray.toUtf8());
  if (options.Duplex != dxPrinter) add("sides", SidesValue(options.Duplex));
  return job;
}

QPageSize MediaPageSize(const QString &media) {
  // An empty name gives an invalid QPageSize without asking CUPS.
  if (media.isEmpty()) return {};
  const QByteArray name = media.toUtf8();
  pwg_media_t *found = pwgMediaForPWG(name.constData());
  // The name is tried as a PWG name first and then as a PPD name; if neither matches, the size is
  // invalid.
  if (!found) found = pwgMediaForPPD(name.constData());
  if (!found) return {};
  // PWG sizes are in hundredths of a millimetre, so 14800 x 21000 becomes 148 x 210 mm. The media
  // name becomes the page size's name.
  return QPageSize(QSizeF(found->width / 100.0, found->length / 100.0), QPageSize::Millimeter, media);
}

QString LocalizedPrinterValue(const QString &printer, const char *attribute, const QString &value) {
  TCupsDests dests;
  // An unknown printer, or a destination without info, returns the value unchanged.
  cups_dest_t *dest = cupsGetDest(printer.toUtf8().constData(), nullptr, dests.Count, dests.Dests);
  cups_dinfo_t *info = dest ? cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest) : nullptr;
  if (!info) return value;
  const char *shown = cupsLocalizeDestValue(CUPS_HTTP_DEFAULT, dest, info, attribute, value.toUtf8().constData());
  // A null or empty localized text falls back to the value itself. The info is freed here, and the
  // destinations are freed by TCupsDests.
  const QString result = shown && *shown ? QString::fromUtf8(shown) : value;
  cupsFreeDestInfo(info);
  return result;
}

TPrinterChoices PrinterChoices(const QString &printer) {
  TPrinterChoices choices;
  TCupsDests dests;
  cups_dest_t *dest = cupsGetDest(printer.toUtf8().constData(), nullptr, dests.Count, dests.Dests);
  // An unknown printer, or one without destination info, gives empty choices.
  if (!dest) return choices;
  cups_dinfo_t *info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
  if (!info) return choices;
  choices.Media = SupportedValues(CUPS_HTTP_DEFAULT, dest, info, CUPS_MEDIA);
  choices.Trays = SupportedValues(CUPS_HTTP_DEFAULT, dest, info, CUPS_MEDIA_SOURCE);
  // Only sides keywords that match one of the three fixed duplex choices are kept, so dxPrinter
  // never appears.
  for (const QString &sides : SupportedValues(CUPS_HTTP_DEFAULT, dest, info, CUPS_SIDES))
    for (TPrintDuplex d : {dxOneSided, dxLongEdge, dxShortEdge})
      if (sides.toUtf8() == SidesValue(d)) choices.Duplex << d;
  // DefaultMedia is the first value of the printer's default media, and stays empty when there is
  // none.
  if (ipp_attribute_t *media = cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, info, CUPS_MEDIA))
    choices.DefaultMedia = QString::fromUtf8(ippGetString(media, 0, nullptr));
  cupsFreeDestInfo(info);
  return choices;
}

QString PrintChoicesText(const TPrintOptions &options, const QString &printer) {
  QUrlQuery text;
  // Each choice becomes one query item. Copies are written as at least 1, and the enums by their
  // table names.
  text.addQueryItem(QStringLiteral("copies"), QString::number(std::max(1, options.Copies)));
  text.addQueryItem(QStringLiteral("grey"), options.Grayscale ? QStringLiteral("1") : QStringLiteral("0"));
  text.addQueryItem(QStringLiteral("scale"), QLatin1String(kScaleNames[options.Scale]));
  text.addQueryItem(QStringLiteral("percent"), QString::number(options.Percent));
  text.addQueryItem(QStringLiteral("orientation"), QLatin1String(kOrientNames[options.Orientation]));
  text.addQueryItem(QStringLiteral("printer"), QString::fromUtf8(QUrl::toPercentEncoding(printer)));
  text.addQueryItem(QStringLiteral("media"), QString::fromUtf8(QUrl::toPercentEncoding(options.Media)));
  text.addQueryItem(QStringLiteral("tray"), QString::fromUtf8(QUrl::toPercentEncoding(options.Tray)));
  text.addQueryItem(QStringLiteral("duplex"), QLatin1String(kDuplexNames[options.Duplex]));
  return text.toString(QUrl::FullyEncoded);
}

TPrintOptions PrintChoicesFrom(const QString &text, const TPrintOptions &defaults, const QString &printer) {
  // Starts from the defaults and overrides only what the text holds in a valid form.
  const QUrlQuery saved(text);
  const auto value = [&saved](const char *key) {
    return saved.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
  };
  TPrintOptions options = defaults;
  bool ok = false;
  const int copies = value("copies").toInt(&ok);
  // A missing or non-numeric copies item keeps the default. A number is clamped to 1 to 99, so
  // "250" gives 99.
  if (ok) options.Copies = std::clamp(copies, 1, 99);
  // grey is read only when it is present, and any value other than "1" means colour.
  if (saved.hasQueryItem(QStringLiteral("grey"))) options.Grayscale = value("grey") == QLatin1String("1");
  // An unknown or missing name keeps the default through IndexOfName's fallback.
  options.Scale = static_cast<TPrintScale>(IndexOfName(kScaleNames, value("scale"), options.Scale));
  const int percent = value("percent").toInt(&ok);
  if (ok) options.Percent = std::clamp(percent, 1, 1000);
  options.Orientation = static_cast<TPrintOrient>(IndexOfName(kOrientNames, value("orientation"), options.Orientation));
  // Paper, tray and sides are names of the printer they were chosen for.
  if (!printer.isEmpty() && value("printer") == printer) {
    options.Media = value("media");
    options.Tray = value("tray");
    options.Duplex = static_cast<TPrintDuplex>(IndexOfName(kDuplexNames, value("duplex"), options.Duplex));
  }
  return options;
}
