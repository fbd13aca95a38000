/*
 * Picks the first embedded PNG whose size is at least the requested one, or the last entry when
 * none is, decodes it, converts it to premultiplied ARGB32 and scales it smoothly to size x size
 * unless it already matches; a PNG that fails to decode gives a null image.
 */
#include "uAppIcon.h"

QImage AppIcon(int size) {
  if (size <= 0 || kAppIconPngCount <= 0) return {};
  const TAppIconPng *best = &kAppIconPngs[kAppIconPngCount - 1];
  for (int i = 0; i < kAppIconPngCount; ++i)
    if (kAppIconPngs[i].Size >= size) {
      best = &kAppIconPngs[i];
      break;
    }
  QImage image;
  if (!image.loadFromData(best->Data, static_cast<int>(best->Length), "PNG")) return {};
  image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (image.width() == size && image.height() == size) return image;
  return image.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
