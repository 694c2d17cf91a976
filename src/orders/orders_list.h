#pragma once

// The list of orders (kind 1) or quotes (kind 0): its filter (ticked statuses, a period of
// closing dates, a search text), the rows, the daily totals and the list's commands. The window
// (ui/orders_list_window) shows this object's state and forwards what the worker does.
//
// The search text is never part of the SQL text: it is bound as parameters, and "%", "_" and
// "\" typed in it match themselves. The sort column is one of a fixed set of columns.

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

#include "core/clock.h"
#include "core/prompts.h"
#include "data/fb_database.h"
#include "orders/commission.h"
#include "orders/order_store.h"
#include "orders/refunds.h"
#include "settings/prefs.h"
#include "settings/program_settings.h"
#include "settings/settings_store.h"

// Periods of the closing date, in the order the filter offers them (the value is the stored
// OrderFilterPeriod).
enum class TOrdersPeriod { AllDates = 0, Today, Last2Days, Week, Quarter, Month, Year };
inline constexpr int kOrdersPeriodCount = 7;

struct TOrdersFilter {
    // Ticked statuses: 0 open, 1 closed, 2 reconciled, 3 z-closed. Used for orders only.
    bool open = true;
    bool closed = true;
    bool reconciled = true;
    bool zClosed = true;
    TOrdersPeriod period = TOrdersPeriod::AllDates;
    QString search{};
};

// The ticks of open, reconciled and z-closed orders are in section "Orders" (ShowOpenOrders,
// ShowZCounterOrders, ShowZStoreOrders), the closed tick is main.ShowClosedOrders and the period
// main.OrderFilterPeriod (both written at exit with the other "Main" keys). The search text is
// not kept.
TOrdersFilter LoadOrdersFilter(const SettingsStore& store, const TMainSettings& main);
void SaveOrdersFilter(SettingsStore& store, TMainSettings& main, const TOrdersFilter& filter);

// Columns of the list as the grid shows them; the sort column is one of these.
enum TOrdersColumn {
    ocOrderNo = 0,
    ocStartDate,
    ocStatus,
    ocTotal,
    ocClient,
    ocCashier,
    ocWorkstation,
    ocTag,
    ocColumnCount
};
// "Order Number", "Start Date", "Status", "Total", "Client", "Cashier", "Workstation", "Tag".
QString OrdersColumnCaption(int column);

// The list statement with its parameters.
struct TOrdersListQuery {
    QString sql;
    QVariantMap params;
};

struct TOrdersQueryOptions {
    int kind = otSalesOrder;
    TOrdersFilter filter;
    // Only this worker's orders (WorkerCanSeeOwnOrders for this worker).
    std::optional<int> onlyWorkerId;
    // The day the periods count from.
    QDate today;
    // A column of TOrdersColumn; any other value sorts by the order's key.
    int sortColumn = -1;
    bool descending = false;
};

// Builds the list statement: the joins of the order with its worker, client, waiter, table,
// workstation and tag, the conditions joined with " and " and the ORDER BY of the sort column.
TOrdersListQuery BuildOrdersListQuery(const TOrdersQueryOptions& options);

// What the filter shows, as words: "open and closed orders from today", "all quotes covering
// all dates".
QString OrdersFilterCaption(int kind, const TOrdersFilter& filter);
// "All dates", "Today", "Last 2 days", ... for the filter's choice.
QString OrdersPeriodName(TOrdersPeriod period);

struct TOrdersListRow {
    int orderId = 0;
    int orderNo = 0;
    int status = 0;
    QString statusName;
    double total = 0;
    QDateTime sdate;
    QString client;
    QString cashier;
    QString workstation;
    QString tag;
    // Read but not shown.
    int tableId = 0;
    QString tableCode;
    int persons = 0;
    QString chit;
    QString waiter;
    bool IsOpen() const { return status == 0; }
};

// Who uses the list, and what the role allows.
struct TOrdersListUser {
    int workerId = 0;
    bool isAdmin = false;
    bool canDeleteOrders = false;
    bool canRefundOrders = false;      // the role's "Refund Order"
    bool canTransferToWorker = false;  // the role's "Transfer to Worker"
};

class TOrdersList {
public:
    TOrdersList(TFbConnection& co, IPrompts& prompts, const IClock& clock, const TPrefs& prefs,
                const TMainSettings& main, const TCurrencySettings& currency, TOrderStore& store,
                TOrdersListUser user);

    // 1 orders, 0 quotes. Does not reload.
    void SetKind(int kind) { kind_ = kind == otQuote ? otQuote : otSalesOrder; }
    int Kind() const { return kind_; }
    void SetUser(TOrdersListUser user) { user_ = user; }
    const TOrdersListUser& User() const { return user_; }

    TOrdersFilter& Filter() { return filter_; }
    const TOrdersFilter& Filter() const { return filter_; }
    void SetFilter(const TOrdersFilter& filter) { filter_ = filter; }
    // Column of TOrdersColumn (-1: by the order's key) and direction.
    void SetSort(int column, bool descending) {
        sortColumn_ = column;
        descending_ = descending;
    }

    // Reads the rows of the current kind, filter and sort. A database error is shown and leaves
    // the list empty; the result says whether the rows were read. The orders of years are read
    // a number at a time (FetchSize): the first ones here (on to the last order selected, when
    // it is among the next few thousand), the next ones as the list is scrolled.
    bool Reload();
    void SetFetchSize(int rows) { fetchSize_ = rows; }
    bool CanFetchMore() const { return more_; }
    // The next rows after those read, without those already in the list (an order that moved
    // up meanwhile); AddRows puts them into it. A database error is shown and ends the reading.
    QList<TOrdersListRow> ReadMore();
    void AddRows(const QList<TOrdersListRow>& rows) { rows_ += rows; }
    const QList<TOrdersListRow>& Rows() const { return rows_; }
    // The row of an order, -1 when it is not in the list.
    int RowOf(int orderId) const;
    // The statement Reload runs.
    TOrdersListQuery Query() const;
    QString Caption() const { return OrdersFilterCaption(kind_, filter_); }
    // The status choices are offered for orders only.
    bool StatusesOffered() const { return kind_ == otSalesOrder; }

    // The last order selected in the list of each kind: selected again after a reload and when
    // the list is shown again. 0: none.
    void SetLastSelected(int orderId) { lastSelected_[kind_] = orderId; }
    int LastSelected() const { return lastSelected_.value(kind_, 0); }
    // The row to select after a reload: the last order selected, else the first row; -1 when
    // the list is empty.
    int RowToSelect() const;

    // "Total open: <sum of today's open orders by start date>, closed: <sum of the orders
    // closed today>", quotes included; empty when ShowDailyTotals is off.
    QString DailyTotalsText();

    // Captions that follow the kind.
    QString ShowCaption() const;
    QString DeleteCaption() const;
    // "Delete Order" is shown when ShowDeleteOrder is on and the worker is an administrator
    // (OnlyAdminsCanDeleteOrder) or his role may delete orders.
    bool DeleteShown() const;
    // Asks "Are you sure you want to delete this order?" (79) and deletes the order through the
    // order store (DeleteOneOrder: open orders, and closed ones no drawer has counted yet),
    // then reloads. False when the command is not shown, the worker said no, or the order or
    // the database refused (the reason is shown; nothing was deleted).
    bool DeleteOrder(int orderId);

    // Refund Order: orders only, ShowRefundOrder on and the role's right. RefundOrder checks
    // the same before it runs, shows a refusal and returns the refund order's key (0: none).
    bool RefundShown() const;
    int RefundOrder(int orderId);

    // Transfer to Worker: orders only, with the role's right. Gives all of the logged-in
    // worker's open orders to the worker chosen, then "Done!". False when nothing was done.
    bool TransferShown() const;
    bool TransferOrdersToWorker(IWorkerChooser& chooser);
    // The same, choosing among the workers by login through the prompts.
    bool TransferOrdersToWorker();

    // Delete Orders of a period: orders only, with the right to delete orders. Deletes the
    // z-closed orders closed from "from" to "to" (whole days), after the question (899) and a
    // backup, leaving their stock movements as they are. The backup is made by the caller's
    // function (false with *error: nothing is deleted). Returns how many were deleted, -1 when
    // the command did not run.
    bool DeletePeriodShown() const;
    void SetBackup(std::function<bool(QString* error)> backup) { backup_ = std::move(backup); }
    int DeleteOrdersOfPeriod(const QDate& from, const QDate& to);

private:
    std::function<bool(QString* error)> backup_;
    QDate Today() const { return clock_.Now().date(); }

    TFbConnection& co_;
    IPrompts& prompts_;
    const IClock& clock_;
    const TPrefs& prefs_;
    const TMainSettings& main_;
    const TCurrencySettings& currency_;
    TOrderStore& store_;
    TOrdersListUser user_;
    int kind_ = otSalesOrder;
    TOrdersFilter filter_;
    int sortColumn_ = -1;
    bool descending_ = false;
    QList<TOrdersListRow> ReadRows(int skip);
    QList<TOrdersListRow> rows_;
    QHash<int, int> lastSelected_;
    int fetchSize_ = 200;
    int fetched_ = 0;  // rows read from the statement (the next read skips them)
    bool more_ = false;
};
