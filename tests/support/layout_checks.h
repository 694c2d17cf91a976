#include "core/source_dir.h"
#pragma once

// Checks of how a window is laid out, for widget tests: what a cashier presses must be readable
// and reachable. Header only, for the widget test executables (they link Qt Widgets).

#include <gtest/gtest.h>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>
#include <string>

// Lowest height of a touch target, in pixels.
inline constexpr int kMinTouchHeight = 44;

// A theme and a window size to lay a window out in; CaseName names the test after them.
struct TLooksCase {
    const char* theme;
    QSize size;
};

inline std::string CaseName(const ::testing::TestParamInfo<TLooksCase>& info) {
    return QStringLiteral("%1_%2x%3")
        .arg(info.param.theme)
        .arg(info.param.size.width())
        .arg(info.param.size.height())
        .toStdString();
}

// The scroll area whose contents hold w (nullptr when w is not scrolled).
inline QAbstractScrollArea* ScrollingParent(const QWidget* w) {
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(p)) return area;
    return nullptr;
}

// The room a push button gives its text: the style's contents rectangle (the style sheet's
// border and padding taken off).
inline QRect ButtonTextRoom(const QPushButton* b) {
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    opt.icon = b->icon();
    opt.iconSize = b->iconSize();
    if (b->isDefault()) opt.features |= QStyleOptionButton::DefaultButton;
    return b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
}

// Faults of the visible push buttons of window, each described in a sentence:
// - a button's text (each of its lines) is wider or taller than the room the button gives it;
// - a button is lower than minHeight (a touch target);
// - a button that is not scrolled lies partly outside the window;
// - two buttons of the same scroll area (or two that are not scrolled) overlap.
inline QStringList ButtonLayoutFaults(QWidget& window, int minHeight) {
    QStringList faults;
    QList<QPushButton*> buttons;
    for (QPushButton* b : window.findChildren<QPushButton*>())
        if (b->isVisibleTo(&window) && !b->text().isEmpty()) buttons << b;
    auto name = [](const QPushButton* b) {
        return QStringLiteral("\"%1\"").arg(QString(b->text()).replace(u'\n', u' '));
    };
    for (QPushButton* b : buttons) {
        const QRect room = ButtonTextRoom(b);
        const QStringList lines = QString(b->text()).remove(u'&').split(u'\n');
        int widest = 0;
        for (const QString& line : lines)
            widest = std::max(widest, b->fontMetrics().horizontalAdvance(line));
        if (widest > room.width())
            faults << QStringLiteral("%1 is cut: text %2 px wide in %3 px")
                          .arg(name(b))
                          .arg(widest)
                          .arg(room.width());
        if (int(lines.size()) * b->fontMetrics().height() > room.height())
            faults << QStringLiteral("%1 is cut: %2 text lines in %3 px")
                          .arg(name(b))
                          .arg(lines.size())
                          .arg(room.height());
        if (b->height() < minHeight)
            faults << QStringLiteral("%1 is %2 px high, below %3")
                          .arg(name(b))
                          .arg(b->height())
                          .arg(minHeight);
        if (!ScrollingParent(b)) {
            const QRect r(b->mapTo(&window, QPoint(0, 0)), b->size());
            if (!window.rect().contains(r))
                faults << QStringLiteral("%1 lies outside the window").arg(name(b));
        }
    }
    for (int i = 0; i < buttons.size(); ++i)
        for (int j = i + 1; j < buttons.size(); ++j) {
            QAbstractScrollArea* area = ScrollingParent(buttons[i]);
            if (area != ScrollingParent(buttons[j])) continue;
            QWidget* frame = area ? area->viewport() : &window;
            const QRect a(buttons[i]->mapTo(frame, QPoint(0, 0)), buttons[i]->size());
            const QRect b(buttons[j]->mapTo(frame, QPoint(0, 0)), buttons[j]->size());
            if (a.intersects(b))
                faults << QStringLiteral("%1 overlaps %2").arg(name(buttons[i]), name(buttons[j]));
        }
    return faults;
}

// The visible label with the largest font in window.
inline QLabel* LargestLabel(QWidget& window) {
    QLabel* largest = nullptr;
    for (QLabel* l : window.findChildren<QLabel*>())
        if (l->isVisibleTo(&window) && !l->text().isEmpty() &&
            (!largest || l->fontMetrics().height() > largest->fontMetrics().height()))
            largest = l;
    return largest;
}

// The text of a label fits its contents rectangle (a label clips what does not fit).
inline bool LabelTextFits(const QLabel* l) {
    return l->fontMetrics().horizontalAdvance(l->text()) <= l->contentsRect().width() &&
           l->fontMetrics().height() <= l->contentsRect().height();
}

// The style sheet of a theme in resources/themes.
inline QString ThemeStyleSheet(const QString& theme) {
    QFile f(SourceDir() + QStringLiteral("/resources/themes/") + theme + QStringLiteral(".qss"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// With TILLORA_SHOTS_DIR set, writes the window as it looks to <dir>/<name>.png; otherwise
// nothing.
inline void WriteShot(QWidget& window, const QString& name) {
    const QString dir = qEnvironmentVariable("TILLORA_SHOTS_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    window.grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}
