/*
 * Lets the user pick one of the predefined order discounts and writes it into the order's
 * discount. AskForDiscount opens the typed-discount dialog first. When that dialog closes with its
 * "Choose Discount" code, ChooseDiscount loads the predefined list from the database and shows
 * TfrmChooseDiscount with the current discount preselected, then applies the picked entry. Both
 * functions change the passed discount only when they return true.
 */
#include "orders/ui/choose_discount_dialog.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "orders/ui/discount_dialog.h"

TfrmChooseDiscount::TfrmChooseDiscount(const QList<TOrderDisc>& discs,
                                       const TCurrencySettings& currency,
                                       const std::optional<int>& current, QWidget* parent)
    : QDialog(parent), discs_(discs) {
    setObjectName(QStringLiteral("frmChooseDiscount"));
    setWindowTitle(QStringLiteral("Choose Discount"));
    resize(420, 420);
    auto* layout = new QVBoxLayout(this);
    lstDiscounts = new QListWidget(this);
    lstDiscounts->setObjectName(QStringLiteral("lstDiscounts"));
    QFont big = lstDiscounts->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    lstDiscounts->setFont(big);
    lstDiscounts->setStyleSheet(QStringLiteral("QListWidget::item { padding: 10px; }"));
    for (const TOrderDisc& d : discs)
        lstDiscounts->addItem(d.Name + QStringLiteral("  —  ") + OrderDiscLabel(d, currency));
    // The preselected row comes from PredefinedDiscountIndex for the order's current discount id.
    // An empty list gets no current row, and Chosen turns that into nullopt.
    if (!discs.isEmpty()) lstDiscounts->setCurrentRow(PredefinedDiscountIndex(discs, current));
    layout->addWidget(lstDiscounts);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setMinimumSize(120, 48);
    btnOK->setDefault(true);
    // With an empty list OK stays disabled, so the dialog can only be cancelled.
    btnOK->setEnabled(!discs.isEmpty());
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setMinimumSize(120, 48);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(lstDiscounts, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
}

std::optional<TOrderDisc> TfrmChooseDiscount::Chosen() const {
    const int row = lstDiscounts->currentRow();
    // Covers both "no current row" (currentRow gives -1) and a row past the end of the stored copy
    // of the list.
    if (row < 0 || row >= discs_.size()) return std::nullopt;
    return discs_[row];
}

bool ChooseDiscount(TFbConnection& connection, const TCurrencySettings& currency,
                    TOrderDiscount& discount, QWidget* parent) {
    TfrmChooseDiscount dlg(LoadOrderDiscs(connection), currency, discount.OrderDiscId, parent);
    if (dlg.exec() != QDialog::Accepted) return false;
    const auto chosen = dlg.Chosen();
    if (!chosen) return false;
    ApplyPredefinedDiscount(discount, *chosen);
    return true;
}

bool AskForDiscount(TFbConnection& connection, const TCurrencySettings& currency,
                    TOrderDiscount& discount, bool allowCurrency, QWidget* parent) {
    TfrmDiscount dlg(discount, allowCurrency, parent);
    const int result = dlg.exec();
    // The typed dialog's fields are not read in this case: the predefined list takes over, and its
    // outcome becomes the whole result.
    if (result == TfrmDiscount::kChooseDiscount)
        return ChooseDiscount(connection, currency, discount, parent);
    if (result != QDialog::Accepted) return false;
    discount = dlg.Result();
    return true;
}
