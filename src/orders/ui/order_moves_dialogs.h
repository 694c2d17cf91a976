#pragma once

// Dialogs of the order moves: the destination table of "Transfer Order", the split dialog and
// the order window's "More Actions ...".

#include <QDialog>
#include <optional>

#include "orders/order_moves.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

// "Transfer Order to another table": the destination table's code, nullopt on Cancel.
class TfrmTransferOrder : public QDialog {
    Q_OBJECT
public:
    explicit TfrmTransferOrder(QWidget* parent = nullptr);
    QLineEdit* edtTable = nullptr;
    QPushButton* btnTransfer = nullptr;
    QPushButton* btnCancel = nullptr;
};
std::optional<QString> AskTransferDestination();

// Two lists side by side, the order on the left, the new order on the right; ">" moves one unit
// of the selected line right, ">>" the whole line, "<" and "<<" back.
class TfrmSplitOrder : public QDialog {
    Q_OBJECT
public:
    // invQtyFormat: the InvQtyFormat preference, for quantities with a fraction.
    TfrmSplitOrder(TOrderSplit& split, const QString& invQtyFormat, QWidget* parent = nullptr);
    QTableWidget* grdSource = nullptr;
    QTableWidget* grdTarget = nullptr;
    QPushButton* btnOneRight = nullptr;
    QPushButton* btnAllRight = nullptr;
    QPushButton* btnOneLeft = nullptr;
    QPushButton* btnAllLeft = nullptr;
    QPushButton* btnClose = nullptr;
    void Reload();

private:
    void MoveSelected(QTableWidget* from, int fromOrderId, bool whole);
    TOrderSplit& split_;
    QString invQtyFormat_;
};

// Runs the split of an order in its dialog; the new order is dropped when it stays empty.
void RunSplitOrderDialog(TFbConnection& co, TOrderStore& store, IOrderTotalsUpdater* totals,
                         int orderId, int kind, int tableId, const QString& invQtyFormat);

// "More Actions ...": further commands on the order. Returns the command chosen (the
// "Split Order" button's text), nullopt when closed.
std::optional<QString> AskMoreActions(bool canSplit);
