#pragma once

#include <QDialog>
#include <optional>

#include "clients/client_pricing.h"

class QListWidget;
class QPushButton;

// The list of predefined discounts, name and value, with the order's current one preselected.
class TfrmChooseDiscount : public QDialog {
    Q_OBJECT
public:
    TfrmChooseDiscount(const QList<TOrderDisc>& discs, const TCurrencySettings& currency,
                       const std::optional<int>& current, QWidget* parent = nullptr);

    // The chosen discount after OK; nullopt when the list is empty.
    std::optional<TOrderDisc> Chosen() const;

    QListWidget* lstDiscounts = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    QList<TOrderDisc> discs_;
};

// ChooseDiscount: opens the list and applies the choice to the order's discount. False when
// cancelled or when there is nothing to choose.
bool ChooseDiscount(TFbConnection& connection, const TCurrencySettings& currency,
                    TOrderDiscount& discount, QWidget* parent = nullptr);

// AskForDiscount: the "Discount" dialog, leading to the predefined list on "Choose Discount".
// False when nothing changed.
bool AskForDiscount(TFbConnection& connection, const TCurrencySettings& currency,
                    TOrderDiscount& discount, bool allowCurrency = true, QWidget* parent = nullptr);
