#pragma once

// Order commands pressed as a cashier presses them: the button under the totals, or the entry in
// the menu of "More Actions ..." when the command did not fit.

#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include "orders/ui/order_window.h"

inline QPushButton* VisibleButton(QWidget* parent, const QString& text) {
    for (QPushButton* b : parent->findChildren<QPushButton*>())
        if (b->text() == text && b->isVisible()) return b;
    return nullptr;
}

// The order command shows as a button or in the menu of "More Actions ...".
inline bool OrderCommandOffered(TfrmOrder* frm, const QString& text) {
    if (VisibleButton(frm, text)) return true;
    for (QPushButton* b : frm->OverflowCommands())
        if (b->text() == text) return true;
    return false;
}

// Presses an order command as a cashier would: its button, or its entry in the menu of
// "More Actions ..." when it did not fit. False when neither shows it.
inline bool PressOrderCommand(TfrmOrder* frm, const QString& text) {
    if (QPushButton* b = VisibleButton(frm, text)) {
        QTest::mouseClick(b, Qt::LeftButton);
        return true;
    }
    if (!frm->btnMoreCommands->isVisible()) return false;
    bool found = false;
    QTimer::singleShot(0, frm, [&found, text] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        for (QAction* a : menu->actions())
            if (a->text() == text) {
                found = true;
                menu->close();
                a->trigger();
                return;
            }
        menu->close();
    });
    QTest::mouseClick(frm->btnMoreCommands, Qt::LeftButton);
    return found;
}
