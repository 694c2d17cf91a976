#pragma once

// A stored font setting on the screen: its face (when named), size (when set) and styles over
// the font the control has.

#include <QFont>

#include "settings/font_setting.h"

inline QFont WithFontSpec(QFont base, const TFontSpec& spec) {
    if (!spec.Name.isEmpty()) base.setFamily(spec.Name);
    if (spec.Size > 0) base.setPointSize(spec.Size);
    base.setBold(spec.Bold);
    base.setItalic(spec.Italic);
    base.setUnderline(spec.Underline);
    base.setStrikeOut(spec.StrikeOut);
    return base;
}

// The same setting as style sheet declarations, for controls whose font a style sheet sets (a
// sheet wins over setFont). A colour of its own (0x00BBGGRR) is the text's colour; a system
// colour (negative) leaves the text's colour alone.
inline QString FontSpecStyle(const TFontSpec& spec) {
    QString style;
    if (!spec.Name.isEmpty())
        style += QStringLiteral("font-family: \"%1\"; ").arg(QString(spec.Name).remove(u'"'));
    if (spec.Size > 0) style += QStringLiteral("font-size: %1pt; ").arg(spec.Size);
    style +=
        spec.Bold ? QStringLiteral("font-weight: bold; ") : QStringLiteral("font-weight: normal; ");
    style += spec.Italic ? QStringLiteral("font-style: italic; ")
                         : QStringLiteral("font-style: normal; ");
    if (spec.Underline || spec.StrikeOut)
        style +=
            QStringLiteral("text-decoration: %1; ")
                .arg(spec.Underline ? QStringLiteral("underline") : QStringLiteral("line-through"));
    if (spec.Color >= 0)
        style += QStringLiteral("color: #%1%2%3; ")
                     .arg(spec.Color & 0xff, 2, 16, QChar(u'0'))
                     .arg((spec.Color >> 8) & 0xff, 2, 16, QChar(u'0'))
                     .arg((spec.Color >> 16) & 0xff, 2, 16, QChar(u'0'));
    return style;
}
