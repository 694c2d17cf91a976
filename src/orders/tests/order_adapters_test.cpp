// The order store wired to the real ledger, totals and client accounts.
#include <functional>

#include "data/db_transaction.h"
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
    EXPECT_EQ(display_.events.last().values.size(), 5);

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

// An order earns its points once: closed again after a reopening, it records only how its points
// changed. The points its payments spent stay spent.
TEST_F(OrderStoreTest, AnOrderEarnsItsLoyaltyPointsOnce) {
    TClientAccounts accounts(Co(), clock_);
    prefs_.UseLoyaltyPointsProgram = true;
    store_->SetHooks(ClientCloseHooks(Co(), accounts, prefs_));
    const int client =
        Scalar("insert into Client (fname, lname) values ('Lia', 'Points') returning clientid")
            .toInt();
    accounts.AddLoyaltyPoints(client, 0, 10);
    const int order = store_->MakeNewOrder(otSalesOrder, 0, client);
    // A points payment of 3.50 spends 3 points.
    Co().Execute(
        "insert into OrderPmnt (orderid, paidforid, payoptionid, paid, change, net, status) "
        "values (:o, 0, (select first 1 payoptionid from PayOption where mediatype=5), 3.5, 0, "
        "3.5, 0)",
        {{"o", order}});
    ASSERT_TRUE(accounts.SpendLoyaltyPoints(client, order, 3.5));

    struct Step {
        const char* what;
        int points;   // the order's points when it closes
        int balance;  // the client's points after
    } steps[] = {
        {"closed", 7, 14},
        {"reopened and closed as it was", 7, 14},
        {"reopened, its total raised", 9, 16},
        {"reopened, its total lowered to nothing", 0, 7},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        Co().Execute("update SOrder set points=:p where orderid=:o",
                     {{"p", s.points}, {"o", order}});
        ASSERT_TRUE(store_->CloseOrder(order, true).Ok());
        EXPECT_EQ(accounts.ClientLoyaltyPoints(client), s.balance);
        ASSERT_TRUE(store_->CloseOrder(order, false).Ok());
    }
}

// A scan reads neither the order nor its lines while nothing else changed the order since its
// totals were stored: they come from what was kept of it. A change of what the totals are
// computed from (the discount, the order type or its flags) has the order read again, with the
// scan's line alone; a change of the lines (on another workstation, one that stored no totals,
// a modifier, a scan rolled back) has every line read. After each scan the stored figures are
// those of a reading of every line.
TEST_F(OrderStoreTest, AScanReadsNothingOfTheOrderWhileNothingElseChangedIt) {
    TTotalsSettings settings;
    settings.Taxes.CalcTax = true;
    settings.Taxes.TaxRate = 7.5;
    TStoredOrderTotals totals(Co(), settings, store_->Session());
    store_->SetTotals(&totals);
    const int a = NewItem("Kept A", 1.15);
    const int b = NewItem("Kept B", 2.49);
    const int c = NewItem("Kept C", 0.99, {}, {"nontaxable='1'"});
    const int order = store_->MakeNewOrder(otSalesOrder);
    const std::unique_ptr<TFbConnection> other = db_->OpenAnother();
    TTxOptions once;
    once.tries = 1;

    auto scan = [&](int item) {
        return InTransaction(
            Co(), [&] { return store_->AddItemAtOnce(order, item, 0, 1)->menuItemId; }, once);
    };
    int firstLine = 0;
    int lastLine = 0;
    struct Step {
        const char* what;
        std::function<void()> before;
        int item;
        int orderReads;
        int fullReads;
    };
    auto onOther = [&](const QString& sql) {
        return [&, sql] { other->Execute(sql, {{"o", order}}); };
    };
    const Step steps[] = {
        {"the first scan", {}, a, 1, 1},
        {"a second scan", {}, b, 0, 0},
        {"a third", {}, c, 0, 0},
        {"the same item again, added to its line", {}, c, 0, 0},
        {"a discount given on another workstation",
         onOther("update SOrder set disctypeid = 0, disc_perc = 10 where orderid = :o"), a, 1, 0},
        {"an order type set on another workstation",
         [&] {
             other->Execute(
                 "insert into OrderType (ordertypeid, name, chargetips, calctax, calctax2, "
                 "calctax3, calctax4) values (901, 'Take away', '0', '1', '1', '1', '1')");
             other->Execute("update SOrder set ordertypeid = 901 where orderid = :o",
                            {{"o", order}});
         },
         b, 1, 0},
        {"then scans alone again", {}, a, 0, 0},
        {"the order type's tax switched off on another workstation",
         onOther("update OrderType set calctax = '0' where ordertypeid = 901"), c, 1, 0},
        {"a count changed on another workstation",
         [&] {
             other->Execute("update MenuItem set qty = 4 where menuitemid = :m",
                            {{"m", firstLine}});
         },
         a, 1, 1},
        {"then scans alone again", {}, b, 0, 0},
        {"a line removed, the totals stored with it",
         [&] { store_->RemoveLineQty(order, firstLine, true, 1e9); }, c, 0, 0},
        {"a count set without storing totals", [&] { store_->SetLineQty(lastLine, 5); }, b, 1, 1},
        {"a modifier added on another workstation",
         [&] {
             other->Execute(
                 "insert into MenuMod (menuitemid, modifierid, qty, price) values (:m, "
                 "(select first 1 modifierid from Modifier), 2, 0.35)",
                 {{"m", Scalar("select max(menuitemid) from MenuItem where orderid=:o",
                               {{"o", order}})}});
         },
         a, 1, 1},
        {"a scan rolled back",
         [&] {
             EXPECT_THROW(InTransaction(
                              Co(),
                              [&] {
                                  scan(b);
                                  throw EDatabaseError("the scan's transaction fails");
                              },
                              once),
                          EDatabaseError);
         },
         c, 1, 1},
        {"and a last scan alone", {}, b, 0, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.before) s.before();
        const int reads = totals.FullReads();
        const int orderReads = totals.OrderReads();
        const int line = scan(s.item);
        if (firstLine == 0) firstLine = line;
        lastLine = line;
        EXPECT_EQ(totals.OrderReads() - orderReads, s.orderReads);
        EXPECT_EQ(totals.FullReads() - reads, s.fullReads);
        const auto loaded = LoadTotalsInput(Co(), order, session_.workerId, settings);
        ASSERT_TRUE(loaded);
        const TOrderTotals full = CalcTotal(loaded->Input, settings);
        TQuery stored(Co(), "select subtotal, tax, total, discount from SOrder where orderid=:o");
        stored.Param("o", order).Open();
        EXPECT_EQ(stored.Field(0).AsFloat(), full.SubTotal);
        EXPECT_EQ(stored.Field(1).AsFloat(), full.Tax[0]);
        EXPECT_EQ(stored.Field(2).AsFloat(), full.Total);
        EXPECT_EQ(stored.Field(3).AsFloat(), full.Discount);
    }
    EXPECT_GT(Scalar("select count(*) from MenuMod mm join MenuItem m on m.menuitemid = "
                     "mm.menuitemid where m.orderid=:o",
                     {{"o", order}})
                  .toInt(),
              0);
}
