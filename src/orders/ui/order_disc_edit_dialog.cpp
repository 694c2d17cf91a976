/*
 * Shows one predefined discount in a form dialog, filled from a copy of the TOrderDisc that Result
 * later updates, so fields the form does not show keep their values. UpdateOK runs on every change
 * of the value text and keeps OK usable only while that text parses as a number.
 */
#include "orders/ui/order_disc_edit_dialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmOrderDiscEdit::TfrmOrderDiscEdit(const TOrderDisc& disc, QWidget* parent)
    : QDialog(parent), disc_(disc) {
    setObjectName(QStringLiteral("frmOrderDiscEdit"));
    setWindowTitle(QStringLiteral("Discount"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    edtName = new QLineEdit(disc.Name, this);
    edtName->setMaxLength(255);
    // 'g' with 15 significant digits shows 12.5 as "12.5", without trailing zeros, while keeping
    // nearly all of a double's precision.
    edtValue = new QLineEdit(QString::number(disc.Perc, 'g', 15), this);
    cbxType = new QComboBox(this);
    cbxType->addItems(DiscountTypeNames());
    // A DiscTypeId other than 1 opens on the first entry, and Result then stores that entry's
    // index, 0.
    cbxType->setCurrentIndex(disc.DiscTypeId == 1 ? 1 : 0);
    edtNote = new QLineEdit(disc.Note, this);
    edtNote->setMaxLength(255);
    for (QWidget* w : {static_cast<QWidget*>(edtName), static_cast<QWidget*>(edtValue),
                       static_cast<QWidget*>(cbxType), static_cast<QWidget*>(edtNote)})
        w->setMinimumHeight(40);
    form->addRow(QStringLiteral("Name"), edtName);
    form->addRow(QStringLiteral("Discount"), edtValue);
    form->addRow(QString(), cbxType);
    form->addRow(QStringLiteral("Note"), edtNote);
    layout->addLayout(form);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setMinimumSize(120, 48);
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setMinimumSize(120, 48);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(edtValue, &QLineEdit::textChanged, this, &TfrmOrderDiscEdit::UpdateOK);
    // Called once here so OK matches the preloaded value before any typing.
    UpdateOK();
}

void TfrmOrderDiscEdit::UpdateOK() {
    btnOK->setEnabled(ParseTypedNumber(edtValue->text()).has_value());
}

TOrderDisc TfrmOrderDiscEdit::Result() const {
    TOrderDisc d = disc_;
    // The name is trimmed but the note is kept exactly as typed.
    d.Name = edtName->text().trimmed();
    // value_or(0) matters only when Result is called while OK is disabled, since OK requires a
    // number.
    d.Perc = ParseTypedNumber(edtValue->text()).value_or(0);
    d.DiscTypeId = cbxType->currentIndex();
    d.Note = edtNote->text();
    return d;
}
