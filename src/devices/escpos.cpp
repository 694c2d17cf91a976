/*
 * Builds ESC/POS command bytes for cutting, drawer pulses and raster images, and turns text into
 * the bytes of one of three printer code pages. The commands are standalone functions whose
 * numeric arguments are clamped to one byte where the command takes a byte. EncodeText passes
 * ASCII through unchanged and looks up everything else in the table of the chosen page;
 * CodePageKnown accepts exactly the page numbers EncodeText has tables for.
 */
#include "devices/escpos.h"

namespace escpos {

QByteArray Cut(bool full, int feedLines) {
    QByteArray b("\x1d\x56", 2);
    b += char(full ? 65 : 66);
    // Clamped so an out-of-range count cannot wrap into another byte value; 300 is sent as 255.
    b += char(qBound(0, feedLines, 255));
    return b;
}

QByteArray DrawerKick(int pin, int onTime, int offTime) {
    QByteArray b("\x1b\x70", 2);
    b += char(pin);
    b += char(qBound(0, onTime, 255));
    b += char(qBound(0, offTime, 255));
    return b;
}

QByteArray Raster(const TRasterImage& image) {
    QByteArray out;
    if (image.IsNull()) return out;
    const int rowBytes = image.RowBytes();
    // Each band carries its own header with the width in bytes and the row count, both low byte
    // first. For 576 dots wide and 600 high, rowBytes is 72 and the bands hold 256, 256 and 88
    // rows, the last one copying bytes 36864 to 43199.
    for (int top = 0; top < image.height; top += 256) {
        const int rows = qMin(256, image.height - top);
        out += QByteArray("\x1d\x76\x30\x00", 4);
        out += char(rowBytes & 0xff);
        out += char(rowBytes >> 8);
        out += char(rows & 0xff);
        out += char(rows >> 8);
        out += image.bits.mid(top * rowBytes, rows * rowBytes);
    }
    return out;
}

}  // namespace escpos

namespace {

// The upper halves (0x80-0xFF) of the code pages.
const char16_t kCp437[] =
    u"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    u"└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0";
const char16_t kCp850[] =
    u"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜø£Ø×ƒáíóúñÑªº¿®¬½¼¡«»░▒▓│┤ÁÂÀ©╣║╗╝¢¥┐"
    u"└┴┬├─┼ãÃ╚╔╩╦╠═╬¤ðÐÊËÈıÍÎÏ┘┌█▄¦Ì▀ÓßÔÒõÕµþÞÚÛÙýÝ¯´\u00ad±‗¾¶§÷¸°¨·¹³²■\u00a0";
// 0x80-0x9F of the Windows page; 0xA0-0xFF are Latin-1. Zero: no character.
const char16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Linear search of the 128 upper-half entries; the index found becomes the byte, so entry 0 gives
// 0x80. A character missing from the table gives '?'.
char FromTable(char16_t c, const char16_t* table) {
    for (int i = 0; i < 128; ++i)
        if (table[i] == c) return char(0x80 + i);
    return '?';
}

}  // namespace

bool CodePageKnown(int n) {
    return n == 0 || n == 2 || n == 16;
}

QByteArray EncodeText(const QString& text, int n) {
    QByteArray out;
    out.reserve(text.size());
    for (QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c < 0x80) {
            out += char(c);
        } else if (n == 0) {
            out += FromTable(c, kCp437);
        } else if (n == 2) {
            out += FromTable(c, kCp850);
        } else if (n == 16) {
            // Page 16 maps 0xA0-0xFF one to one, so only the 32 codes of 0x80-0x9F need the table;
            // each UTF-16 unit is looked up on its own.
            if (c >= 0xA0 && c <= 0xFF) {
                out += char(c);
            } else {
                char b = '?';
                for (int i = 0; i < 32; ++i)
                    if (kCp1252High[i] && kCp1252High[i] == c) b = char(0x80 + i);
                out += b;
            }
        } else {
            out += '?';
        }
    }
    return out;
}
