#pragma once

// A row of large buttons (Add, Edit, Save, Delete ...) for the administration windows.

#include <QBoxLayout>
#include <QPushButton>

#include "widgets/touch.h"

// Appends a touch-sized button named name to row and returns it.
inline QPushButton* AddRowButton(QWidget* owner, QBoxLayout* row, const char* name,
                                 const QString& text) {
    auto* b = new QPushButton(text, owner);
    b->setObjectName(QString::fromLatin1(name));
    b->setMinimumHeight(touch::kMinimum);
    row->addWidget(b);
    return b;
}
