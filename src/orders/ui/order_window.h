#pragma once

// The order window: category tiles, item tiles, the order lines with their modifiers, the
// totals with a large total, the item code field and the commands, all with big touch
// targets. It shows the state of TOrderEntry and forwards what is done to it.

#include <QWidget>

#include "orders/order_entry.h"

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;
class QVBoxLayout;

// Sets the workflow's discount hooks to the "Discount" dialog and the predefined list.
void InstallDiscountDialogs(TOrderEntry& entry, TFbConnection& connection,
                            const TCurrencySettings& currency, bool allowCurrency);

class TfrmOrder : public QWidget {
    Q_OBJECT
public:
    // clock: the time the elapsed time of the order is counted to.
    TfrmOrder(TOrderEntry& entry, const TCurrencySettings& currency, const IClock& clock,
              QWidget* parent = nullptr);

    // Shows the workflow's state again (after every load and change).
    void RefreshView();

    QLabel* lblOrder = nullptr;
    QLabel* lblTime = nullptr;
    QLineEdit* edtCode = nullptr;
    QTableWidget* grdLines = nullptr;
    QLabel* lblTotal = nullptr;
    QPushButton* btnBackToTop = nullptr;
    QLabel* lblElapsed = nullptr;
    QTimer* tmrService = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void edtCodeTextEdited(const QString& text);
    void edtCodeReturnPressed();
    int SelectedRow() const;
    QPushButton* AddCommand(const QString& caption, TEntryCommand command,
                            std::function<void()> run);
    void FillCategories();
    void FillItems();
    void FillLines();
    void FillTotals();
    void tmrServiceTimer();

    TOrderEntry& entry_;
    const TCurrencySettings& currency_;
    const IClock& clock_;
    QGridLayout* pnlCats_ = nullptr;
    QGridLayout* pnlItems_ = nullptr;
    QGridLayout* pnlTotals_ = nullptr;
    QGridLayout* pnlCommands_ = nullptr;
    QLabel* lblDiscount_ = nullptr;
    QList<QPair<QPushButton*, TEntryCommand>> commands_;
    QList<QWidget*> catButtons_, itemButtons_, totalLabels_;
    QList<int> catKeys_, itemKeys_;
};
