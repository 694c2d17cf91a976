#pragma once

// The orders list screen (orders or quotes), shown in the main window's central panel: the
// filter row (status ticks for orders, the period, the search field), the grid of orders in the
// open and closed colours of the preferences, "Show Order", "Delete Order" and "Refresh", and
// the daily totals at the bottom. It shows the state of TOrdersList and forwards what is done.

#include <QAbstractTableModel>
#include <QDate>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>

#include "orders/orders_list.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class TGrid;

// The rows of the list, one column per TOrdersColumn. Qt::UserRole gives the order's key,
// Qt::UserRole + 1 its status.
class TOrdersListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    TOrdersListModel(TOrdersList& list, const TCurrencySettings& currency,
                     QObject* parent = nullptr);
    // The next orders, as the grid is scrolled to the end of those read.
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // The list's rows changed.
    void Reset();

private:
    TOrdersList& list_;
    const TCurrencySettings& currency_;
};

class TfrmOrdersList : public QWidget {
    Q_OBJECT
public:
    // settings: where the filter and the grid's layout (section "frmOrdersList") are kept; main:
    // the closed tick and the period are written into it (and saved with it at exit).
    TfrmOrdersList(TOrdersList& list, SettingsStore& settings, TMainSettings& main,
                   const TPrefs& prefs, const TCurrencySettings& currency,
                   QWidget* parent = nullptr);
    ~TfrmOrdersList() override;

    // 1 orders, 0 quotes; reloads.
    void SetMode(int kind);
    // Reads the rows again and selects the last order selected.
    void Reload();
    // The order of the selected row, 0 when none.
    int SelectedOrderId() const;

    // The period of "Delete Orders...": a dialog with two dates by default; a test may answer
    // it. nullopt: cancelled.
    std::function<std::optional<std::pair<QDate, QDate>>()> askPeriod;

    // Shows the order screen with the order (set by the main window).
    std::function<void(int orderId, int kind)> onShowOrder;

    QLabel* lblFilter = nullptr;
    QCheckBox* cbxOpen = nullptr;
    QCheckBox* cbxClosed = nullptr;
    QCheckBox* cbxReconciled = nullptr;
    QCheckBox* cbxZClosed = nullptr;
    QComboBox* cbxPeriod = nullptr;
    QLineEdit* edtSearch = nullptr;
    TGrid* grdOrders = nullptr;
    QPushButton* btnShow = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btnRefund = nullptr;
    QPushButton* btnTransfer = nullptr;
    QPushButton* btnDeletePeriod = nullptr;
    QPushButton* btnRefresh = nullptr;
    QLabel* lblDailyTotals = nullptr;
    QTimer* tmrSearch = nullptr;
    // The preferences changed: the closed orders' tick follows ShowClosedOrders.
    void SettingsChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowRows();
    void ShowCount();
    void ShowFilter();
    void FilterChanged();
    void UpdateCommands();
    void btnShowClick();
    void btnDeleteClick();
    void btnRefundClick();
    void btnTransferClick();
    void btnDeletePeriodClick();
    void SaveLayout();

    TOrdersList& list_;
    SettingsStore& settings_;
    TMainSettings& main_;
    const TPrefs& prefs_;
    TOrdersListModel* model_ = nullptr;
    bool filling_ = false;
};
