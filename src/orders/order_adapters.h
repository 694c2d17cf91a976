#pragma once

// The order store's calls into the inventory ledger, the order totals and the client accounts,
// wired to their implementations. The composition root creates these next to the store.

#include "clients/client_accounts.h"
#include "inventory/inv_change.h"
#include "orders/order_store.h"
#include "orders/order_totals.h"

// The ledger (TInvChange) behind the order store's stock calls.
class TLedgerStock : public IStockLedger {
public:
    explicit TLedgerStock(TInvChange& ledger) : ledger_(ledger) {}
    bool CanRemoveQty(int itemId, double qty) override { return ledger_.CanRemoveQty(itemId, qty); }
    void PostOrderToStock(int orderId) override { ledger_.PostOrderToStock(orderId); }
    void UnpostOrderFromStock(int orderId) override { ledger_.UnpostOrderFromStock(orderId); }
    bool SerialInStock(int itemId, int changeType, const QString& serialN) override;
    bool ExpDateInStock(int itemId, int changeType, const QDateTime& expDate) override;

private:
    TInvChange& ledger_;
};

// Recomputes an order's totals (CalcTotal) and stores the figures on its row
// (StoreOrderTotals), leaving the header as it stands. The worker is the one of the store's session
// (for the tips rate).
//
// The lines of the order it stored last are kept, with the transaction that had changed them
// last (SOrder.linestx, kept up by the store's triggers). When a change of one line finds that
// its own transaction is the only one to have changed the order's lines since then, and by that
// one row, only that line is read again; the figures are those a reading of every line gives,
// as the kept lines stay in menuitemid order. Otherwise (another workstation, a rollback, more
// rows) every line is read. An item's flags are those of the order's last full reading; paying,
// printing and closing an order read every line again (TOrderEntry::UpdateAll).
class TStoredOrderTotals : public IOrderTotalsUpdater {
public:
    TStoredOrderTotals(TFbConnection& connection, const TTotalsSettings& settings,
                       const TOrderSession& session)
        : co_(connection), settings_(settings), session_(session) {}
    void Recalculate(int orderId) override;
    void RecalculateLine(int orderId, int menuItemId) override;
    // A change of a line of the order whose totals this one stored last, told how it left the
    // line: the totals are computed from what was kept of the order and stored as long as the
    // order's row is as it was kept (StoreOrderTotalsIfKept), without reading the order again.
    // Otherwise as RecalculateLine.
    void RecalculateChangedLine(int orderId, const TLineChange& change) override;
    // The outcome of the last storing (Stored, Closed or Failed).
    TUpdateOrderResult LastResult() const { return last_; }
    // How many times every line of an order was read (the other recalculations read one line).
    int FullReads() const { return fullReads_; }
    // How many times an order was read (RecalculateChangedLine reads none while it is as kept).
    int OrderReads() const { return orderReads_; }

private:
    void ReadAllLines(TLoadedOrder& loaded);
    void Store(TLoadedOrder& loaded);
    bool StoreKept(int orderId, const TLineChange& change);
    void Forget();

    TFbConnection& co_;
    const TTotalsSettings& settings_;
    const TOrderSession& session_;
    TUpdateOrderResult last_ = TUpdateOrderResult::Stored;
    int fullReads_ = 0;
    int orderReads_ = 0;
    int keptOrder_ = 0;  // 0: nothing kept
    qint64 keptLinesTx_ = 0;
    QList<TTotalsLine> kept_;
    // The kept order as its last storing left it, and its guard (empty: none).
    TTotalsOrder keptInput_;
    QVariantList keptGuard_;
};

// Closing an order with a client: the order's loyalty points (SOrder.points) are recorded for
// the client, once: closed again after a reopening, only their change is recorded. The
// client's percent discount follows the turnover table of the preferences. Both run inside
// CloseOrder's transaction.
TOrderStoreHooks ClientCloseHooks(TFbConnection& connection, TClientAccounts& accounts,
                                  const TPrefs& prefs, TOrderStoreHooks hooks = {});
