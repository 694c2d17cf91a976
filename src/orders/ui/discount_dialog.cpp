/*
 * Builds the "Discount" dialog: a value field and a type combo, with OK, Cancel and a "Choose
 * Discount" button that ends the dialog with its own result code. The field starts with the
 * order's current discount, formatted by DiscountFieldText. Result copies the discount the dialog
 * started with and applies the typed value and chosen type to that copy.
 */
#include "orders/ui/discount_dialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/touch.h"

namespace {
// Gives every button of this dialog the same 48-pixel touch height and a 120-pixel minimum width.
QPushButton* DialogButton(const QString& text, const char* name, QWidget* parent) {
    QPushButton* b = TouchButton(text, QLatin1String(name), parent, 48);
    b->setMinimumWidth(120);
    return b;
}
}  // namespace

TfrmDiscount::TfrmDiscount(const TOrderDiscount& current, bool allowCurrency, QWidget* parent)
    : QDialog(parent), current_(current) {
    setObjectName(QStringLiteral("frmDiscount"));
    setWindowTitle(QStringLiteral("Discount"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    edtDiscount = new QLineEdit(DiscountFieldText(current), this);
    edtDiscount->setObjectName(QStringLiteral("edtDiscount"));
    edtDiscount->setMinimumHeight(40);
    cbxType = new QComboBox(this);
    cbxType->setObjectName(QStringLiteral("cbxType"));
    cbxType->setMinimumHeight(40);
    const QStringList types = DiscountTypeNames();
    cbxType->addItem(types[0]);
    // The currency entry is offered when allowed, and also when the current discount already has
    // type id 1. This way an existing currency discount can still be shown and kept.
    if (allowCurrency || current.DiscTypeId == 1) cbxType->addItem(types[1]);
    // Index 1 is the currency entry only when it was added. Any type id other than 1 selects entry
    // 0.
    cbxType->setCurrentIndex(current.DiscTypeId == 1 ? 1 : 0);
    form->addRow(QStringLiteral("Discount"), edtDiscount);
    form->addRow(QString(), cbxType);
    layout->addLayout(form);

    auto* buttons = new QHBoxLayout;
    btnChooseDiscount = DialogButton(QStringLiteral("Choose Discount"), "btnChooseDiscount", this);
    btnOK = DialogButton(QStringLiteral("OK"), "btnOK", this);
    btnOK->setDefault(true);
    btnCancel = DialogButton(QStringLiteral("Cancel"), "btnCancel", this);
    buttons->addWidget(btnChooseDiscount);
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // done() with kChooseDiscount closes the dialog with a code that is neither Accepted nor
    // Rejected. AskForDiscount checks for this code first.
    connect(btnChooseDiscount, &QPushButton::clicked, this, [this] { done(kChooseDiscount); });
    // The whole current value is selected so that typing replaces it.
    edtDiscount->selectAll();
    edtDiscount->setFocus();
}

TOrderDiscount TfrmDiscount::Result() const {
    TOrderDiscount d = current_;
    // The combo index, not a stored type id, goes to ApplyTypedDiscount. The index and entry order
    // stay in step because entry 0 is always added first.
    ApplyTypedDiscount(d, cbxType->currentIndex(), edtDiscount->text());
    return d;
}
