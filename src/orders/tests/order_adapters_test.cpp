// The order store wired to the real ledger, totals and client accounts.
#include "orders/order_adapters.h"
#include "orders/tests/order_store_fixture.h"

TEST_F(OrderStoreTest, WiredToLedgerTotalsAndClientAccounts) {
    TInvChange inv(Co(), clock_);
    TLedgerStock stock(inv);
    TTotalsSettings settings;
    TStoredOrderTotals totals(Co(), settings, store_->Session());
    TClientAccounts accounts(Co(), clock_);
    prefs_.UseInventoryModule = true;
    prefs_.AllowSellWithZeroQty = false;
    prefs_.UseLoyaltyPointsProgram = true;
    store_->SetLedger(&stock);
    store_->SetTotals(&totals);
    store_->SetHooks(ClientCloseHooks(Co(), accounts, prefs_));

    const int item = NewItem("Stocked", 2);
    const int client = Scalar("select clientid from Client where code='C001'").toInt();
    int order = store_->MakeNewOrder(otSalesOrder, 0, client);
    EXPECT_EQ(store_->AddItemToOrder(order, item, 0, 3).outcome, TAddItemOutcome::ZeroStock);
    inv.AddToStock(item, 10, 1.5);
    const TAddItemResult r = store_->AddItemToOrder(order, item, 0, 3);
    ASSERT_EQ(r.outcome, TAddItemOutcome::Added);
    EXPECT_DOUBLE_EQ(
        Scalar("select subtotal from SOrder where orderid=:o", {{"o", order}}).toDouble(), 6);
    // The display hears the stock on hand with the item.
    ASSERT_FALSE(display_.events.isEmpty());
    EXPECT_EQ(display_.events.last().values.size(), 4);

    Co().Execute("update SOrder set points=7 where orderid=:o", {{"o", order}});
    ASSERT_TRUE(store_->CloseOrder(order, true).Ok());
    stock.PostOrderToStock(order);
    EXPECT_DOUBLE_EQ(inv.ValuedOnHandQty(item), 7);
    EXPECT_EQ(
        Scalar("select sum(points) from LoyaltyPoint where orderid=:o", {{"o", order}}).toInt(), 7);

    // Deleting the order reverses its stock in the same transaction.
    store_->DeleteOrder(order);
    EXPECT_DOUBLE_EQ(inv.ValuedOnHandQty(item), 10);
    EXPECT_EQ(LineCount(order), 0);
}
