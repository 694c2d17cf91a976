#pragma once

// "Refund Item" on a line of the open order: the order number of the sale being refunded,
// the refunded line among that order's lines that still have something to refund, the
// quantity, the unit price (typed in the worker's locale, stored negative) and the reason. A
// refusal is shown in the dialog, which stays open.

#include <QDialog>
#include <QList>
#include <QLocale>

#include "data/fb_database.h"
#include "orders/order_store.h"
#include "orders/refunds.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TfrmRefundItem : public QDialog {
    Q_OBJECT
public:
    TfrmRefundItem(TFbConnection& co, IOrderTotalsUpdater* totals, int menuItemId,
                   const QLocale& locale = QLocale(), QWidget* parent = nullptr);

    QLabel* lblItem = nullptr;
    QLineEdit* edtOrderNo = nullptr;
    QPushButton* btnFind = nullptr;
    QComboBox* cbxLine = nullptr;
    QLineEdit* edtQty = nullptr;
    QLineEdit* edtPrice = nullptr;
    QLineEdit* edtReason = nullptr;
    QLabel* lblError = nullptr;
    QPushButton* btnOk = nullptr;

    // OK: refunds the line, or shows why not and stays open.
    void btnOkClick();
    // "...": the refundable lines of the order typed.
    void btnFindClick();

private:
    TFbConnection& co_;
    IOrderTotalsUpdater* totals_;
    int menuItemId_;
    int itemId_ = 0;
    QLocale locale_;
    QList<TRefundableLine> lines_;
};

// Runs the dialog for a line; true when the line became a refund.
bool RunRefundItemDialog(TFbConnection& co, IOrderTotalsUpdater* totals, int menuItemId,
                         QWidget* parent = nullptr);
