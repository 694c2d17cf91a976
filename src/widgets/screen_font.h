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
