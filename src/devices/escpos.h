#pragma once

// ESC/POS command bytes, the code pages of receipt printers and 1-bit raster images.

#include <QByteArray>
#include <QString>

struct TRasterImage {
    int width = 0;   // dots
    int height = 0;  // dots
    // Rows top to bottom, each (width + 7) / 8 bytes, leftmost dot in the high bit; 1 = black.
    QByteArray bits;

    int RowBytes() const { return (width + 7) / 8; }
    bool IsNull() const { return width <= 0 || height <= 0; }
    void SetDot(int x, int y) {
        bits[y * RowBytes() + x / 8] = char(bits[y * RowBytes() + x / 8] | (0x80 >> (x % 8)));
    }
    static TRasterImage Blank(int width, int height) {
        TRasterImage r{width, height, {}};
        r.bits = QByteArray(r.RowBytes() * height, '\0');
        return r;
    }
};

namespace escpos {

inline const QByteArray kInit("\x1b\x40", 2);  // ESC @
inline QByteArray SelectCodePage(int n) {
    return QByteArray("\x1b\x74", 2) + char(n);
}  // ESC t n
inline QByteArray Align(int n) {
    return QByteArray("\x1b\x61", 2) + char(n);
}  // ESC a n
// GS V 65/66 n: feed n lines and cut, fully or leaving a point uncut.
QByteArray Cut(bool full, int feedLines);
// ESC p m t1 t2: a pulse on drawer pin m, on for t1*2 ms, off for t2*2 ms.
QByteArray DrawerKick(int pin, int onTime, int offTime);
// GS v 0: the image in bands of at most 256 rows.
QByteArray Raster(const TRasterImage& image);
// DLE EOT n: real-time status (1 printer, 2 off-line cause, 4 paper).
inline QByteArray Status(int n) {
    return QByteArray("\x10\x04", 2) + char(n);
}

}  // namespace escpos

// The code pages a printer is switched to by ESC t n, with their numbers.
struct TCodePage {
    int escposNumber;
    const char* name;
};
// The known code pages: 0 "PC437", 2 "PC850", 16 "WPC1252".
bool CodePageKnown(int escposNumber);
// Text in a code page; a character the page lacks becomes '?'.
QByteArray EncodeText(const QString& text, int escposNumber);
