#pragma once

// Pictures and drawings written into PDF pages: documents made of images,
// image stamps, images placed into rectangles, and vector shapes. Every
// picture enters the PDF as JPEG data that the engine embeds as it is.
// Each operation reads its source into memory, opens it without password,
// refuses dynamic XFA forms and writes a complete new target; nothing is
// written unless something was placed.

#include "uPdfItems.h"
#include "uPdfium.h"

#include <QByteArray>
#include <QImageIOHandler>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTransform>

// A picture as JPEG data. A JPEG file keeps its own bytes, so a photo whose
// camera recorded it turned keeps that record (Orientation) and is turned
// upright by its placement on the page instead of by re-encoding.
struct TJpegImage {
  QByteArray Data;
  int Width = 0;   // pixel size of the stored picture
  int Height = 0;
  QImageIOHandler::Transformations Orientation = QImageIOHandler::TransformationNone;

  // The size of the picture as it is meant to be seen.
  int UprightWidth() const;
  int UprightHeight() const;
};

// JPEG files (by extension, any letter case) give their own bytes; every
// other picture is drawn upright on white and encoded at quality 92.
// Raises EPdfError "Soubor %s není obrázek." for a file no decoder accepts.
TJpegImage LoadImageAsJpeg(const QString &path);

// The image matrix that shows the stored picture upright filling box
// (page-space coordinates, y upward; box.top() is the lower edge).
QTransform PictureToBox(QImageIOHandler::Transformations orientation, const QRectF &box);

// One page per image, in order; a page size with positive width and height
// at the image's position is used, otherwise A4 (landscape for wide images).
// Unreadable images are skipped; raises when none could be placed.
void ImagesToPdf(const QStringList &images, const QString &target,
                 const QList<TSizeF> &pageSizes = {});

// Where StampImageToPdf puts a picture of that size (any unit, only its
// aspect counts) on a page of view size as the reader sees it (points, y
// upward from the lower-left corner).
QRectF StampRectInView(const QSizeF &view, const QSizeF &picture, TStampPosition position, int percent);

// Stamps one picture at a page position on the selected pages (empty = all),
// sizePercent of the page width (limited to 5..100). On a page with its own
// rotation the stamp sits where the reader sees the position and stands upright.
void StampImageToPdf(const QString &source, const QString &target, const QString &image,
                     const QList<int> &pages, TStampPosition position, int sizePercent);

// Places each item's picture centred into its rectangle, aspect kept. An
// empty list does nothing at all.
void PlaceImagesInPdf(const QString &source, const QString &target, const QList<TPdfStampItem> &items);

// Draws the shapes as vector paths.
void WriteShapesToPdf(const QString &source, const QString &target, const QList<TPdfShapeItem> &items);
