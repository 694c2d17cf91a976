#pragma once

// A picture (the property logo) as the 1-bit raster a receipt printer prints.

#include <QImage>

#include "devices/escpos.h"

// Dark dots (and not transparent) are black; an image wider than maxWidth dots is scaled down.
TRasterImage RasterFromImage(const QImage& image, int maxWidth = 512);
