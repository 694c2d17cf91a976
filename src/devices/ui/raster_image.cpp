/*
 * Converts an image to a 1-bit raster: it converts to ARGB32, scales down proportionally to
 * maxWidth, then sets a dot for each pixel at least half opaque and darker than mid-gray; a null
 * image gives an empty raster.
 */
#include "devices/ui/raster_image.h"

TRasterImage RasterFromImage(const QImage& source, int maxWidth) {
    if (source.isNull()) return {};
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    if (maxWidth > 0 && image.width() > maxWidth)
        image = image.scaledToWidth(maxWidth, Qt::SmoothTransformation);
    TRasterImage r = TRasterImage::Blank(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(line[x]) >= 128 && qGray(line[x]) < 128) r.SetDot(x, y);
    }
    return r;
}
