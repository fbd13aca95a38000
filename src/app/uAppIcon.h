#pragma once

// The program's own icon, drawn from its SVG source (app/icon) into PNG
// sizes at build time and compiled into the program.

#include <QImage>

// One embedded size.
struct TAppIconPng {
  int Size;
  const unsigned char *Data;
  unsigned long Length;
};
extern const TAppIconPng kAppIconPngs[];
extern const int kAppIconPngCount;

// The icon at size x size pixels with alpha (ARGB32, premultiplied), scaled
// smoothly from the nearest embedded size not smaller than it; a null image
// for a size of 0 or less.
QImage AppIcon(int size);

// The name of the icon in the freedesktop icon theme.
inline constexpr const char *kAppIconName = "korvane-pdf-editor";
