#pragma once

#include <optional>

#include <QString>

// Fonts and colours as the settings file stores them.
//
// A font value has six fields separated by ";":
//   charset;colour;name;pitch;size;styles
// charset and colour are decimal integers, pitch is 0 (default), 1 (variable) or 2 (fixed), size
// is in points and styles is any combination of the letters b, i, u, s (bold, italic,
// underline, strike-out), for example "0;255;Arial;0;12;bi". A missing or empty value means the
// system's default font.
//
// A colour is a signed 32-bit value: 0x00BBGGRR for a colour of its own, or a negative value
// 0xFF0000nn for the system colour with index nn (-16777211: window, -16777201: button face).

enum class TFontPitch { Default = 0, Variable = 1, Fixed = 2 };

struct TFontSpec {
    int Charset = 1;
    int Color = 0;
    QString Name;
    TFontPitch Pitch = TFontPitch::Default;
    int Size = 10;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;

    bool operator==(const TFontSpec&) const = default;
};

// nullopt for an empty value and for one that does not parse (six fields, integers where
// integers belong, a pitch of 0..2, a name that is not empty, a size above 0). Letters of the
// style field other than b, i, u, s (in either case) are ignored.
std::optional<TFontSpec> ParseFontSpec(const QString& text);
QString FormatFontSpec(const TFontSpec& font);
// Empty for nullopt (the system's default font).
QString FormatFontSpec(const std::optional<TFontSpec>& font);

struct TRgb {
    int r = 0;
    int g = 0;
    int b = 0;
    bool operator==(const TRgb&) const = default;
};

constexpr int kColorWindow = -16777211;   // system colour: window background
constexpr int kColorBtnFace = -16777201;  // system colour: button face

bool IsSystemColor(int color);
// Index of a system colour (the low byte of a negative colour value).
int SystemColorIndex(int color);
// Red, green, blue of a stored colour. System colours give the usual light-theme values of their
// index (windows should rather take them from the palette, see SystemColorIndex).
TRgb ColorToRgb(int color);
int RgbToColor(const TRgb& rgb);
