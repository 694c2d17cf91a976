/*
 * Builds the right-aligned OK and Cancel row of a dialog: both buttons are children of the dialog,
 * sized for touch, appended to the given layout, with OK wired to accept and Cancel to reject.
 */
#pragma once

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

// The OK / Cancel row of the stock dialogs, sized for a finger.
struct TDialogButtons {
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
};

inline TDialogButtons AddOkCancel(QDialog* dialog, QBoxLayout* layout) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    TDialogButtons b;
    b.btnOK = new QPushButton(QStringLiteral("OK"), dialog);
    b.btnOK->setObjectName(QStringLiteral("btnOK"));
    // Enter in the dialog activates OK.
    b.btnOK->setDefault(true);
    b.btnCancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    b.btnCancel->setObjectName(QStringLiteral("btnCancel"));
    for (QPushButton* btn : {b.btnOK, b.btnCancel}) {
        btn->setMinimumSize(120, 48);
        row->addWidget(btn);
    }
    layout->addLayout(row);
    QObject::connect(b.btnOK, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(b.btnCancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return b;
}
