#pragma once

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

// Window geometry in the settings store: every dialog, when its owner closes it, stores "Left",
// "Top", "Width", "Height" and "WindState" under the section named after the form
// (objectName, e.g. "frmLogin"); where the opening command asks for it, they are restored (each
// only where the stored value is non-zero). Works with any store that has ReadInteger and
// WriteInteger (SettingsStore).

// Window state as stored: 0 normal, 1 minimised, 2 maximised.
inline int WindStateOf(const QWidget& w) {
    if (w.isMinimized()) return 1;
    if (w.isMaximized()) return 2;
    return 0;
}

template <class Store>
void SaveFormGeometry(Store& store, const QWidget& w) {
    const QString section = w.objectName();
    if (section.isEmpty()) return;
    const QRect g = w.isMaximized() || w.isMinimized() ? w.normalGeometry() : w.geometry();
    store.WriteInteger(section, QStringLiteral("Left"), g.left());
    store.WriteInteger(section, QStringLiteral("Top"), g.top());
    store.WriteInteger(section, QStringLiteral("Width"), g.width());
    store.WriteInteger(section, QStringLiteral("Height"), g.height());
    store.WriteInteger(section, QStringLiteral("WindState"), WindStateOf(w));
}

template <class Store>
void RestoreFormGeometry(const Store& store, QWidget& w) {
    const QString section = w.objectName();
    if (section.isEmpty()) return;
    if (store.ReadInteger(section, QStringLiteral("Width"), 0) <= 0) return;  // never stored
    QRect g = w.geometry();
    const int left = store.ReadInteger(section, QStringLiteral("Left"), 0);
    const int top = store.ReadInteger(section, QStringLiteral("Top"), 0);
    const int width = store.ReadInteger(section, QStringLiteral("Width"), 0);
    const int height = store.ReadInteger(section, QStringLiteral("Height"), 0);
    if (left != 0) g.moveLeft(left);
    if (top != 0) g.moveTop(top);
    if (width > 0) g.setWidth(width);
    if (height > 0) g.setHeight(height);
    w.setGeometry(g);
    switch (store.ReadInteger(section, QStringLiteral("WindState"), 0)) {
        case 1:
            w.setWindowState(Qt::WindowMinimized);
            break;
        case 2:
            w.setWindowState(Qt::WindowMaximized);
            break;
        default:
            break;
    }
}

// Centres w on the screen that owner (the till's window) is on, at its size or its size hint,
// kept within the screen.
inline void CentreOnScreen(QWidget& w, const QWidget* owner) {
    QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    QSize size = w.testAttribute(Qt::WA_Resized) ? w.size() : w.sizeHint();
    size = size.expandedTo(w.minimumSizeHint()).boundedTo(area.size());
    w.resize(size);
    w.move(area.center() - QPoint(size.width() / 2, size.height() / 2));
}

// A dialog's place when it opens: where it was left (when that is still on the screen), else
// centred on the till's screen.
template <class Store>
void PlaceForm(const Store& store, QWidget& w, const QWidget* owner) {
    RestoreFormGeometry(store, w);
    QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    const bool stored = store.ReadInteger(w.objectName(), QStringLiteral("Width"), 0) > 0;
    if (!stored || (screen && !screen->availableGeometry().contains(w.geometry())))
        CentreOnScreen(w, owner);
}
