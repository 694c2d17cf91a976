/*
 * Adapts the inventory ledger and the order totals to what the order store calls. TLedgerStock
 * forwards stock checks and turns an unknown change type number into Sale. TStoredOrderTotals
 * computes and stores an order's totals and keeps the stored lines, order input and guard, so that
 * a later change of one line can be stored without reading the order again; any failed store drops
 * that kept state. ClientCloseHooks fills the client hooks and captures raw pointers, so the
 * connection, accounts and prefs must outlive the returned hooks.
 */
#include "orders/order_adapters.h"

#include <algorithm>

#include "clients/client_pricing.h"

bool TLedgerStock::SerialInStock(int itemId, int changeType, const QString& serialN) {
    return ledger_.SerialInStock(itemId, ChangeTypeFromInt(changeType).value_or(TChangeType::Sale),
                                 serialN);
}

bool TLedgerStock::ExpDateInStock(int itemId, int changeType, const QDateTime& expDate) {
    return ledger_.ExpDateInStock(itemId, ChangeTypeFromInt(changeType).value_or(TChangeType::Sale),
                                  expDate);
}

void TStoredOrderTotals::Recalculate(int orderId) {
    ++orderReads_;
    auto loaded = LoadTotalsOrder(co_, orderId, session_.workerId, settings_);
    // When no order is loaded, nothing is stored and the kept state stays as it was.
    if (!loaded) return;
    ReadAllLines(*loaded);
    Store(*loaded);
}

void TStoredOrderTotals::RecalculateLine(int orderId, int menuItemId) {
    // The changed line is read with the order: most often it is all that needs reading.
    ++orderReads_;
    auto loaded = LoadTotalsOrder(co_, orderId, session_.workerId, settings_, menuItemId);
    if (!loaded) return;
    // Inside the transaction of the change: the one row changed since must be its own.
    const bool onlyThisLine = keptOrder_ == orderId && loaded->LinesTx == loaded->ReadIn &&
                              loaded->OneRowChangedSince(keptLinesTx_);
    // Any other case, for example a second row changed since the last store, reads every line
    // again.
    if (!onlyThisLine) {
        ReadAllLines(*loaded);
    } else {
        loaded->Input.Lines = kept_;
        PlaceTotalsLine(menuItemId, loaded->Line, loaded->Input.Lines);
    }
    Store(*loaded);
}

void TStoredOrderTotals::RecalculateChangedLine(int orderId, const TLineChange& change) {
    // Tries the kept figures first and falls back to reading the order when StoreKept declines.
    if (!StoreKept(orderId, change)) RecalculateLine(orderId, change.menuItemId);
}

bool TStoredOrderTotals::StoreKept(int orderId, const TLineChange& change) {
    // The worker's tips rate and the tips paid are read with the order: not kept.
    if (keptOrder_ != orderId || keptGuard_.isEmpty() || settings_.UseIndividualTips ||
        settings_.Taxes.TipsCalcMethod == kTipsManual)
        return false;
    TTotalsLine line;
    // A new line is used as given; a changed one is the kept copy with its new quantity. A line
    // that is not kept is declined.
    if (change.added) {
        line = *change.added;
    } else {
        const auto at = std::find_if(kept_.begin(), kept_.end(), [&](const TTotalsLine& l) {
            return l.MenuItemId == change.menuItemId;
        });
        if (at == kept_.end()) return false;
        line = *at;
        line.Qty = change.qty;
    }
    // Works on a copy, so kept_ changes only after the store succeeds.
    TTotalsInput input{keptInput_, kept_};
    PlaceTotalsLine(change.menuItemId, line, input.Lines);
    const TOrderTotals totals = CalcTotal(input, settings_);
    std::optional<qint64> linesTx;
    try {
        linesTx =
            StoreOrderTotalsIfKept(co_, orderId, totals, settings_.Taxes, keptLinesTx_, keptGuard_);
    } catch (const EDatabaseError&) {
        // As StoreOrderTotals answers a database error.
        last_ = TUpdateOrderResult::Failed;
        Forget();
        // True, so the caller does not retry by reading the order after a database error.
        return true;
    }
    // Nullopt means the kept figures were not current and nothing was stored, so the caller reads
    // the order.
    if (!linesTx) return false;
    last_ = TUpdateOrderResult::Stored;
    // The new lines stamp becomes the base that the next change is checked against.
    keptLinesTx_ = *linesTx;
    kept_ = input.Lines;
    KeepStoredFigures(keptInput_, keptGuard_, totals);
    return true;
}

void TStoredOrderTotals::ReadAllLines(TLoadedOrder& loaded) {
    ++fullReads_;
    loaded.Input.Lines = LoadTotalsLines(co_, loaded.Header.OrderId);
}

void TStoredOrderTotals::Store(TLoadedOrder& loaded) {
    const TOrderTotals totals = CalcTotal(loaded.Input, settings_);
    last_ =
        StoreOrderTotals(co_, loaded.Header.OrderId, loaded.Header.Status, totals, settings_.Taxes);
    // Any result other than Stored drops the kept state, so the next change reads the order.
    if (last_ != TUpdateOrderResult::Stored) {
        Forget();
        return;
    }
    keptOrder_ = loaded.Header.OrderId;
    keptLinesTx_ = loaded.LinesTx;
    kept_ = loaded.Input.Lines;
    keptInput_ = loaded.Input.Order;
    keptGuard_ = loaded.Guard;
    KeepStoredFigures(keptInput_, keptGuard_, totals);
}

void TStoredOrderTotals::Forget() {
    keptOrder_ = 0;
    // A keptOrder_ of 0 and an empty guard make StoreKept decline until the next successful Store.
    kept_.clear();
    keptGuard_.clear();
}

TOrderStoreHooks ClientCloseHooks(TFbConnection& connection, TClientAccounts& accounts,
                                  const TPrefs& prefs, TOrderStoreHooks hooks) {
    TFbConnection* co = &connection;
    TClientAccounts* acc = &accounts;
    const TPrefs* p = &prefs;
    hooks.recordLoyaltyPoints = [co, acc](int orderId, int clientId) {
        // An order earns its points once. Closed again after a reopening, it records what its
        // points now differ from those it earned before: the client's rows of the order less
        // those its points payments spent (minus the whole part of each payment).
        TQuery q(*co,
                 "select o.points, (select sum(l.points) from loyaltypoint l where "
                 "l.clientid=:clientid and l.orderid=o.orderid) as recorded, (select "
                 "sum(trunc(p.net)) from OrderPmnt p join PayOption m on "
                 "m.payoptionid=p.payoptionid where p.orderid=o.orderid and p.paidforid=0 and "
                 "m.mediatype=5) as spent from SOrder o where o.orderid=:orderid");
        q.Param("orderid", orderId).Param("clientid", clientId).Open();
        if (q.IsEmpty()) return;
        // Example: points 50, recorded 30 and one points payment of net 12.7 (trunc 12) give
        // earned 42, so 8 points are added.
        const int earned =
            q.FieldByName("recorded").AsInteger() + qRound(q.FieldByName("spent").AsFloat());
        const int points = q.FieldByName("points").AsInteger() - earned;
        if (points != 0) acc->AddLoyaltyPoints(clientId, orderId, points);
    };
    hooks.setClientDiscountOnTurnover = [co, p](int clientId) {
        // The setting is parsed again on each call, so a changed TurnoverDiscount applies at the
        // next close.
        UpdateClientDiscountFromTurnover(*co, ParseTurnoverDiscount(p->TurnoverDiscount), clientId);
    };
    return hooks;
}
