#include "orders/order_adapters.h"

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
    auto loaded = LoadTotalsOrder(co_, orderId, session_.workerId, settings_);
    if (!loaded) return;
    ReadAllLines(*loaded);
    Store(*loaded);
}

void TStoredOrderTotals::RecalculateLine(int orderId, int menuItemId) {
    // The changed line is read with the order: most often it is all that needs reading.
    auto loaded = LoadTotalsOrder(co_, orderId, session_.workerId, settings_, menuItemId);
    if (!loaded) return;
    // Inside the transaction of the change: the one row changed since must be its own.
    const bool onlyThisLine = keptOrder_ == orderId && loaded->LinesTx == loaded->ReadIn &&
                              loaded->OneRowChangedSince(keptLinesTx_);
    if (!onlyThisLine) {
        ReadAllLines(*loaded);
    } else {
        loaded->Input.Lines = kept_;
        PlaceTotalsLine(menuItemId, loaded->Line, loaded->Input.Lines);
    }
    Store(*loaded);
}

void TStoredOrderTotals::ReadAllLines(TLoadedOrder& loaded) {
    ++fullReads_;
    loaded.Input.Lines = LoadTotalsLines(co_, loaded.Header.OrderId);
}

void TStoredOrderTotals::Store(TLoadedOrder& loaded) {
    last_ = StoreOrderTotals(co_, loaded.Header.OrderId, loaded.Header.Status,
                             CalcTotal(loaded.Input, settings_), settings_.Taxes);
    if (last_ == TUpdateOrderResult::Stored) {
        keptOrder_ = loaded.Header.OrderId;
        keptLinesTx_ = loaded.LinesTx;
        kept_ = loaded.Input.Lines;
    } else {
        keptOrder_ = 0;
        kept_.clear();
    }
}

TOrderStoreHooks ClientCloseHooks(TFbConnection& connection, TClientAccounts& accounts,
                                  const TPrefs& prefs, TOrderStoreHooks hooks) {
    TFbConnection* co = &connection;
    TClientAccounts* acc = &accounts;
    const TPrefs* p = &prefs;
    hooks.recordLoyaltyPoints = [co, acc](int orderId, int clientId) {
        TQuery q(*co, "select points from SOrder where orderid=:orderid");
        q.Param("orderid", orderId).Open();
        const int points = q.IsEmpty() ? 0 : q.FieldByName("points").AsInteger();
        if (points != 0) acc->AddLoyaltyPoints(clientId, orderId, points);
    };
    hooks.setClientDiscountOnTurnover = [co, p](int clientId) {
        UpdateClientDiscountFromTurnover(*co, ParseTurnoverDiscount(p->TurnoverDiscount), clientId);
    };
    return hooks;
}
