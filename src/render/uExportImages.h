#pragma once

// Pages as images: a list page rendered into a bitmap, the three export
// formats, the bitmap writer, the export of list pages into a folder and
// RasterizeToPdf, which turns a page list into a PDF made only of page
// images. Nothing here needs a window, so headless callers (signing, batch,
// text recognition) use it as it is.

#include <QImage>
#include <QList>
#include <QString>

#include <functional>

class TPageList;

enum TExportFormat { efPng, efJpg, efTiff };

struct TExportOptions {
  TExportFormat Format = efPng;
  int Dpi = 150;
};

// The resolutions offered for export, in order: 72, 150, 200, 300, 600.
const QList<int> &ExportResolutions();

// Renders a list page with its rotation at dpi (width and height at least
// 1, exchanged for quarter turns), in print mode when asked. Opens the
// page's source for this call only.
void RenderPageBitmap(const TPageList &list, int index, int dpi, QImage &bitmap, bool printMode);

// ".png", ".jpg", ".tif".
QString ExportExtension(TExportFormat format);
// The save-dialog filter of the format (messages 60 to 62).
QString ExportFilter(TExportFormat format);
// "base-01.png": the 1-based page number with at least two digits.
QString ExportImageName(const QString &baseName, int pageIndex, TExportFormat format);

// Writes the bitmap whole beside fileName and renames it over it: PNG with
// default settings, JPEG at quality 92, TIFF (LZW). With dpi > 0 the file
// records that resolution, otherwise the bitmap's own. Safe to call from
// several threads at once. Raises EFileError "Soubor %s se nepodařilo
// zapsat." when the image cannot be written.
void SaveBitmapAs(const QImage &bitmap, const QString &fileName, TExportFormat format, int dpi = 0);

// Renders the pages of the list (indexes, in order) at the options'
// resolution and writes each as folder/ExportImageName(baseName, index).
// Encoding runs beside the rendering of the next page. progress(done,
// count) is called after each page written; false stops after that page.
// Returns the number of images written; the first error is raised after
// the writes under way have ended, and files written before it stay.
using TExportProgress = std::function<bool(int done, int count)>;
int ExportListImages(const TPageList &list, const QList<int> &pages, const QString &folder,
                     const QString &baseName, const TExportOptions &options,
                     const TExportProgress &progress = nullptr);

// A PDF of one JPEG image per page (200 dpi, quality 92, each page the size
// of the rendered page), written to destination. The images are made as
// "vysazeno-<process id>-<page>.jpg" in tempFolder and deleted on every
// path. Raises EPdfError "Není co vysázet." for a missing or empty list.
void RasterizeToPdf(const TPageList *list, const QString &destination, const QString &tempFolder);
