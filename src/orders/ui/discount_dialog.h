#pragma once

#include <QDialog>

#include "clients/client_pricing.h"

class QComboBox;
class QLineEdit;
class QPushButton;

// "Discount": the order's discount typed as a percent or a currency amount. Closes with
// Accepted (OK), Rejected (Cancel) or kChooseDiscount ("Choose Discount": the predefined list
// is to open instead).
class TfrmDiscount : public QDialog {
    Q_OBJECT
public:
    static constexpr int kChooseDiscount = 2;

    // allowCurrency: the "Currency" entry is offered (AllowCurrencyDiscounts).
    explicit TfrmDiscount(const TOrderDiscount& current, bool allowCurrency = true,
                          QWidget* parent = nullptr);

    // After OK: the order's discount with the typed value applied.
    TOrderDiscount Result() const;

    QLineEdit* edtDiscount = nullptr;
    QComboBox* cbxType = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnChooseDiscount = nullptr;

private:
    TOrderDiscount current_;
};
