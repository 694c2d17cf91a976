#pragma once

#include <QWidget>
#include <functional>

#include "purchasing/physical_inventory.h"

class QComboBox;
class QPushButton;
class QTableWidget;
class IPrompts;

// The Physical Inventory window: the counts of the workstation's stock location by inventory
// category, the on-hand quantity and the difference; "Update" brings the ledger in line with
// the counts shown, "Print" prints a count sheet.
class TfrmPhysicalInventory : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        // The logic with the ledger at the workstation's stock location now.
        std::function<TPhysicalInventory&()> inventory;
        std::function<int()> stockLocId;
        std::function<int()> workerId;
        std::function<void(const QString& html, const QString& title)> print;
    };
    TfrmPhysicalInventory(Hooks hooks, IPrompts& prompts, QWidget* parent = nullptr);

    // Reads the categories and the rows again.
    void Reload();
    TCountScope Scope() const;

    QComboBox* cbxCategory = nullptr;
    QTableWidget* grdItems = nullptr;
    QPushButton* btnUpdate = nullptr;
    QPushButton* btnPrint = nullptr;
    QPushButton* btnRefresh = nullptr;

    enum Column { colCode, colName, colPhysQty, colOnHand, colDifference, colUnit };

private:
    void ShowRows();
    void CellEdited(int row, int column);

    Hooks hooks_;
    IPrompts& prompts_;
    QList<TCountRow> rows_;
    bool showing_ = false;
};
