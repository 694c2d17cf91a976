/*
 * Converts font values between the six-field text of the settings file and TFontSpec, and turns
 * stored colour integers into red, green and blue. FormatFontSpec writes the fields in the order
 * ParseFontSpec reads them.
 */
#include "settings/font_setting.h"

#include <QStringList>

#include "settings/settings_store.h"

std::optional<TFontSpec> ParseFontSpec(const QString& text) {
    if (text.trimmed().isEmpty()) return std::nullopt;
    // split keeps empty fields, so an empty style field still counts: "0;255;Arial;0;12;" has six
    // fields and parses with no styles.
    const QStringList f = text.split(u';');
    if (f.size() != 6) return std::nullopt;
    TFontSpec font;
    int pitch = 0;
    if (!SettingsStore::ParseInteger(f[0], &font.Charset) ||
        !SettingsStore::ParseInteger(f[1], &font.Color) ||
        !SettingsStore::ParseInteger(f[3], &pitch) ||
        !SettingsStore::ParseInteger(f[4], &font.Size))
        return std::nullopt;
    font.Name = f[2].trimmed();
    // Pitch is range-checked before the cast, so TFontPitch only ever holds 0, 1 or 2.
    if (font.Name.isEmpty() || pitch < 0 || pitch > 2 || font.Size <= 0) return std::nullopt;
    font.Pitch = static_cast<TFontPitch>(pitch);
    // Lower-casing lets "BI" set the same flags as "bi"; a repeated letter just sets its flag
    // again.
    for (QChar c : f[5].toLower()) {
        if (c == u'b') font.Bold = true;
        if (c == u'i') font.Italic = true;
        if (c == u'u') font.Underline = true;
        if (c == u's') font.StrikeOut = true;
    }
    return font;
}

QString FormatFontSpec(const TFontSpec& font) {
    QString styles;
    if (font.Bold) styles += u'b';
    if (font.Italic) styles += u'i';
    if (font.Underline) styles += u'u';
    if (font.StrikeOut) styles += u's';
    // Joined piece by piece: a font name may hold any character, "%" included.
    return QStringList{QString::number(font.Charset),
                       QString::number(font.Color),
                       font.Name,
                       QString::number(static_cast<int>(font.Pitch)),
                       QString::number(font.Size),
                       styles}
        .join(u';');
}

QString FormatFontSpec(const std::optional<TFontSpec>& font) {
    return font ? FormatFontSpec(*font) : QString();
}

bool IsSystemColor(int color) {
    return color < 0;
}

int SystemColorIndex(int color) {
    // The low byte of the two's-complement value: -16777211 is 0xFF000005, giving index 5
    // (window).
    return color & 0xFF;
}

TRgb ColorToRgb(int color) {
    if (IsSystemColor(color)) {
        // Light-theme values of the usual indexes; anything else reads as black.
        switch (SystemColorIndex(color)) {
            case 5:   // window
            case 14:  // highlighted text
                return {255, 255, 255};
            case 15:  // button face
            case 4:   // menu
                return {240, 240, 240};
            case 16:  // button shadow
                return {160, 160, 160};
            case 13:  // highlight
                return {0, 120, 215};
            case 17:  // grey text
                return {109, 109, 109};
            default:
                return {0, 0, 0};
        }
    }
    // An own colour is 0x00BBGGRR, so 255 reads as {255, 0, 0}.
    return {color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF};
}

int RgbToColor(const TRgb& rgb) {
    // Each channel is masked to one byte, so the result is never negative and never a system
    // colour; {0, 120, 215} gives 0 + 30720 + 14090240 = 14120960.
    return (rgb.r & 0xFF) | ((rgb.g & 0xFF) << 8) | ((rgb.b & 0xFF) << 16);
}
