#pragma once

#include <QDialog>

#include "inventory/stock_entry.h"

class QLabel;
class QLineEdit;
class QPushButton;

// "Choose Inventory Change": a quantity and a cost, both empty at start and both taking only
// digits and one decimal separator. Accepted only with a quantity above 0; an empty cost is 0.
// The caller sets the header and the caption ("Add to stock" or "Remove from stock").
class TfrmChooseInvChange : public QDialog {
    Q_OBJECT
public:
    explicit TfrmChooseInvChange(QWidget* parent = nullptr);

    void SetHeader(const QString& header);
    void SetCaption(const QString& caption);  // the window title

    double Qty() const { return entry_.qty; }
    double Cost() const { return entry_.cost; }
    void accept() override;

    QLabel* lblHeader = nullptr;
    QLineEdit* edtQty = nullptr;
    QLineEdit* edtCost = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    QChar decimalSeparator_;
    TInvChangeEntry entry_;
};
