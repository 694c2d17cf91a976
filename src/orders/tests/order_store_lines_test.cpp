/*
 * Checks how the order store numbers orders, adds and merges lines, handles scans and barcode
 * lookups, changes and moves lines and modifiers, copies orders and changes prices. Plain TEST
 * cases build their own temporary database, prompts, clock, prefs and session. TEST_F cases share
 * the OrderStoreTest fixture's store, prefs, scripted prompts, fake clock, display, stock ledger
 * and totals recorder. Server cases skip when no test server is configured. They use two
 * workstations, and open transactions and threads, to show which statements wait for each other.
 */
#include <QThread>
#include <algorithm>
#include <atomic>
#include <thread>

#include "core/money.h"
#include "data/db_transaction.h"
#include "orders/tests/order_store_fixture.h"

// --- numbering --------------------------------------------------------------------------------

TEST(OrderNumbering, KindsCountApartAndTheOverrideRestartsCounting) {
    // A fresh database per test, so numbering starts from nothing: the first NextOrderNo below is
    // 1.
    TTempDatabase db(TTempDatabase::Store::Plain);
    TScriptedPrompts prompts;
    TFakeClock clock;
    TPrefs prefs;
    // The orderNo lambda expects workerid 3 and workstationid 5 on every new order, the first two
    // values given to this session.
    TOrderSession session{3, 5, 0, 1};
    TOrderStore store(db.Connection(), prompts, clock, prefs, session);

    // Checks that every new order has exactly one row carrying this session's worker and
    // workstation, status 0 and no tax exemption, then returns its number.
    auto orderNo = [&](int id) {
        TQuery q(db.Connection(),
                 "select orderno, ordertype, workerid, workstationid, status, "
                 "persons, partscount, istaxfree from SOrder where orderid=:id");
        q.Param("id", id).Open();
        EXPECT_EQ(q.RecordCount(), 1);
        EXPECT_EQ(q.FieldByName("workerid").AsInteger(), 3);
        EXPECT_EQ(q.FieldByName("workstationid").AsInteger(), 5);
        EXPECT_EQ(q.FieldByName("status").AsInteger(), 0);
        EXPECT_EQ(q.FieldByName("istaxfree").AsString(), "0");
        return q.FieldByName("orderno").AsInteger();
    };
    // Asking for the next number does not use it up: o1 still gets 1 afterwards.
    EXPECT_EQ(store.NextOrderNo(otSalesOrder), 1);
    const int o1 = store.MakeNewOrder(otSalesOrder);
    // Sales orders and quotes keep separate counts, so interleaving them gives 1, 1, 2, 2.
    const int q1 = store.MakeNewOrder(otQuote);
    const int o2 = store.MakeNewOrder(otSalesOrder);
    const int q2 = store.MakeNewOrder(otQuote);
    EXPECT_EQ(orderNo(o1), 1);
    EXPECT_EQ(orderNo(q1), 1);
    EXPECT_EQ(orderNo(o2), 2);
    EXPECT_EQ(orderNo(q2), 2);

    // The override numbers only the next order (500) and is then cleared to 0; the following order
    // counts on from 500 to 501.
    store.SetNextOrderNoOverride(500);
    EXPECT_EQ(orderNo(store.MakeNewOrder(otSalesOrder)), 500);
    EXPECT_EQ(store.NextOrderNoOverride(), 0);
    EXPECT_EQ(orderNo(store.MakeNewOrder(otSalesOrder)), 501);
    // Counting follows the newest order, not the highest number.
    store.SetNextOrderNoOverride(10);
    // After orders 500 and 501, an override of 10 gives 10 and then 11, not 502, because counting
    // follows the newest order.
    EXPECT_EQ(orderNo(store.MakeNewOrder(otSalesOrder)), 10);
    EXPECT_EQ(orderNo(store.MakeNewOrder(otSalesOrder)), 11);
    // The override and the sales count never touched quotes, which go on from 2 to 3.
    EXPECT_EQ(orderNo(store.MakeNewOrder(otQuote)), 3);
}

// With AutoResetOrderNo the first order of a new day is number 1 again; within a day, and
// without the preference, counting goes on.
TEST(OrderNumbering, AutoResetStartsEachDayAtOne) {
    TTempDatabase db(TTempDatabase::Store::Plain);
    TScriptedPrompts prompts;
    TFakeClock clock;
    TPrefs prefs;
    TOrderSession session{3, 5, 0, 1};
    TOrderStore store(db.Connection(), prompts, clock, prefs, session);
    auto orderNo = [&](int id) {
        TQuery q(db.Connection(), "select orderno from SOrder where orderid=:id");
        q.Param("id", id).Open();
        return q.FieldByName("orderno").AsInteger();
    };
    // A fixed evening time, so that advancing a day lands on the next date.
    clock.Set(QDateTime(QDate(2026, 3, 2), QTime(18, 0)));
    store.MakeNewOrder(otSalesOrder);
    EXPECT_EQ(orderNo(store.MakeNewOrder(otSalesOrder)), 2);
    // A day later with AutoResetOrderNo still off: counting goes on from 2 to 3.
    clock.Advance(24 * 3600);
    EXPECT_EQ(orderNo(store.MakeNewOrder(otSalesOrder)), 3);  // the preference is off

    prefs.AutoResetOrderNo = true;
    EXPECT_EQ(orderNo(store.MakeNewOrder(otSalesOrder)), 4);  // the newest is of today
    // Now the newest order is of an earlier day and the preference is on, so numbering restarts at
    // 1 and then counts 2 within that day.
    clock.Advance(24 * 3600);
    EXPECT_EQ(orderNo(store.MakeNewOrder(otSalesOrder)), 1);
    EXPECT_EQ(orderNo(store.MakeNewOrder(otSalesOrder)), 2);
}

TEST_F(OrderStoreTest, ClientDiscountIsCopiedOnlyWhenSet) {
    auto client = [&](const char* code) {
        return Scalar("select clientid from Client where code=:c", {{"c", code}}).toInt();
    };
    // One query reused for both orders by setting its parameter again before each Open.
    TQuery q(Co(), "select clientid, disc_perc, sdate, tableid from SOrder where orderid=:id");
    // MakeNewOrder here takes the table and the client as well; the asserts show them stored as
    // tableid 2 and clientid.
    q.Param("id", store_->MakeNewOrder(otSalesOrder, 2, client("C003"))).Open();
    EXPECT_EQ(q.FieldByName("clientid").AsInteger(), client("C003"));
    EXPECT_EQ(q.FieldByName("tableid").AsInteger(), 2);
    // The 5 is client C003's discount, copied onto the order.
    EXPECT_DOUBLE_EQ(q.FieldByName("disc_perc").AsFloat(), 5);
    // The order date comes from the injected fake clock, not the system time, which is what lets
    // it be compared exactly.
    EXPECT_EQ(q.FieldByName("sdate").AsDateTime(), clock_.Now());
    // Client C001 has no discount, so disc_perc stays NULL rather than being set to 0.
    q.Param("id", store_->MakeNewOrder(otSalesOrder, 0, client("C001"))).Open();
    EXPECT_TRUE(q.FieldByName("disc_perc").IsNull());
}

// Two workstations on the server: the second one's numbering waits for the first one's
// order to be committed and then counts on from it.
TEST(OrderNumberingServer, TwoWorkstationsNeverShareANumber) {
    const auto server = TestServerParams();
    if (!server) GTEST_SKIP() << "no test server (scripts/test starts one)";
    // Gives two stores, a and b, on separate connections to the same database; `other` is b's
    // connection.
    TTwoWorkstations w(*server, false);
    TTempDatabase& db = w.db;
    auto& other = w.other;
    TOrderStore &a = w.a, &b = w.b;
    // Database is empty for this test, so a's first sales order is number 1.
    a.MakeNewOrder(otSalesOrder);  // number 1

    // b creates number 2 in a transaction that stays open while a numbers.
    auto tr = std::make_unique<TFbTransaction>(*other);
    const int bOrder = b.MakeNewOrder(otSalesOrder);
    std::atomic<int> aOrder = 0;
    // a numbers on its own thread so the test can watch whether it blocks; aOrder stays 0 until
    // MakeNewOrder returns.
    std::thread t([&] { aOrder = a.MakeNewOrder(otSalesOrder); });
    // 400 ms is the window in which a must still be waiting; if numbering did not wait, a would
    // have read 1 and taken number 2 as well.
    QThread::msleep(400);
    EXPECT_EQ(aOrder, 0) << "a must wait for b's numbering";
    // Committing b's transaction releases a, which then reads b's committed 2 and takes 3.
    tr->Commit();
    t.join();
    auto no = [&](int id) {
        TQuery q(db.Connection(), "select orderno from SOrder where orderid=:id");
        q.Param("id", id).Open();
        return q.FieldByName("orderno").AsInteger();
    };
    EXPECT_EQ(no(bOrder), 2);
    EXPECT_EQ(no(aOrder), 3);

    // Both racing freely: every number once.
    std::thread ta([&] {
        for (int i = 0; i < 15; ++i) a.MakeNewOrder(otSalesOrder);
    });
    std::thread tb([&] {
        for (int i = 0; i < 15; ++i) b.MakeNewOrder(otSalesOrder);
    });
    ta.join();
    tb.join();
    // ordertype 1 is the sales order type (see the add-to-order test). Count, distinct count and
    // maximum all equal to 33 means no number was repeated and none was skipped.
    TQuery q(db.Connection(),
             "select count(*), count(distinct orderno), max(orderno) from SOrder where "
             "ordertype=1");
    q.Open();
    EXPECT_EQ(q.Field(0).AsInteger(), 33);
    EXPECT_EQ(q.Field(1).AsInteger(), 33);
    EXPECT_EQ(q.Field(2).AsInteger(), 33);
}

// --- adding and merging -----------------------------------------------------------------------

TEST_F(OrderStoreTest, PlainItemMergesAndEveryOtherKindGetsItsOwnLine) {
    const int modCat =
        Scalar("insert into ModCat (name) values ('Sauces') returning modcatid").toInt();
    // extra holds column assignments passed to NewItem; lines is how many lines two adds of the
    // item should leave.
    struct Case {
        const char* what;
        QStringList extra;
        int lines;
    } cases[] = {
        {"plain", {}, 1},
        {"modifier category", {QStringLiteral("modcatid=%1").arg(modCat)}, 2},
        {"price schedule", {"usepricesched='1'"}, 2},
        {"ask for price", {"askforprice='1'"}, 2},
        {"serialized", {"serialized='1'"}, 2},
        {"expiration date", {"hasexpdate='1'"}, 2},
        {"gift card", {"itemtype=1"}, 2},
        {"choose hostess", {"choosehostess='1'"}, 2},
    };
    // Each case gets its own item and order, so the line counts of one case cannot affect another.
    for (const Case& c : cases) {
        const int item = NewItem(c.what, 2.5, {}, c.extra);
        const int order = store_->MakeNewOrder(otSalesOrder);
        // Two adds of quantity 1 each; only the plain item merges them into one line of quantity
        // 2.
        const int l1 = store_->AddItemLine(order, item, true, 0, {}, {}, 1);
        const int l2 = store_->AddItemLine(order, item, true, 0, {}, {}, 1);
        EXPECT_EQ(LineCount(order), c.lines) << c.what;
        // The second add returns the first line's id exactly when it merged into it.
        EXPECT_EQ(l1 == l2, c.lines == 1) << c.what;
        EXPECT_DOUBLE_EQ(
            Scalar("select sum(qty) from MenuItem where orderid=:o", {{"o", order}}).toDouble(), 2)
            << c.what;
    }
}

// Only a line of the same price that is no refund takes the count added; a reopened line only
// in the "any status" merge (moves).
TEST_F(OrderStoreTest, MergeFollowsLineStatusGroupingAndPrice) {
    // The item's price is 3.
    const int item = NewItem("Merge me", 3);
    const int order = store_->MakeNewOrder(otSalesOrder);
    auto qty = [](int line) {
        return Scalar("select qty from MenuItem where menuitemid=:m", {{"m", line}}).toDouble();
    };
    // A price of 0 takes the item's price of 3, so the explicit 3 below matches and merges:
    // quantity 1 + 2 = 3.
    const int first = store_->AddItemLine(order, item, true, 0, {}, {}, 1);
    EXPECT_EQ(store_->AddItemLine(order, item, true, 3, {}, {}, 2), first);  // the same price
    EXPECT_DOUBLE_EQ(qty(first), 3);
    // 4.5 differs from the first line's price, so it starts a line of its own, and the next add at
    // 4.5 merges into that one.
    const int dearer = store_->AddItemLine(order, item, true, 4.5, {}, {}, 1);
    EXPECT_NE(dearer, first);
    EXPECT_EQ(store_->AddItemLine(order, item, true, 4.5, {}, {}, 1), dearer);
    EXPECT_DOUBLE_EQ(qty(first), 3);
    EXPECT_DOUBLE_EQ(qty(dearer), 2);

    // A refund line of the item, at the price in force, takes nothing either.
    Co().Execute("update MenuItem set refundorderid=:o where menuitemid=:m",
                 {{"o", order}, {"m", first}});
    // Price 0 is again the item's price of 3, but the refund line no longer takes it, so a third
    // line starts.
    const int third = store_->AddItemLine(order, item, true, 0, {}, {}, 1);
    EXPECT_NE(third, first);
    EXPECT_DOUBLE_EQ(qty(first), 3);

    // A reopened line is no longer new: only the "any status" merge (moves) joins it.
    Co().Execute("update MenuItem set status=2 where menuitemid=:m", {{"m", third}});
    // With the third argument true, only new lines take the count, so the reopened line is passed
    // over and a fourth line starts.
    const int fourth = store_->AddItemLine(order, item, true, 0, {}, {}, 1);
    EXPECT_NE(fourth, third);
    // With the argument false, lines of any status may merge, and the reopened third line takes
    // the count.
    EXPECT_EQ(store_->AddItemLine(order, item, false, 0, {}, {}, 1), third);

    // Without GroupSameItems even a matching new line is not joined. The lines are first, dearer,
    // third, fourth and this one: 5.
    prefs_.GroupSameItems = false;
    store_->AddItemLine(order, item, true, 0, {}, {}, 1);
    EXPECT_EQ(LineCount(order), 5);
}

// A scan reads the order's state, the item and the line to add to in one statement; it merges
// as adding a line does, and refuses a closed order and an unknown item.
TEST_F(OrderStoreTest, AScanMergesAndRefusesAsAddingALineDoes) {
    const int item = NewItem("Scanned", 3);
    const int order = store_->MakeNewOrder(otSalesOrder);
    // Unwraps the scan's result; every scan here is expected to return one.
    auto scan = [&](int itemId, double qty) {
        return store_->AddItemAtOnce(order, itemId, 0, qty).value();
    };
    const TAddItemResult first = scan(item, 1);
    ASSERT_EQ(first.outcome, TAddItemOutcome::Added);
    // Statement counters are cleared so that only the second scan is measured.
    store_->Stats() = {};
    // Merging into the existing line costs one read and one update, and raises the quantity from 1
    // to 1 + 2 = 3.
    EXPECT_EQ(scan(item, 2).menuItemId, first.menuItemId);
    EXPECT_EQ(store_->Stats().statements, 2);  // the reading and the count's update
    EXPECT_DOUBLE_EQ(
        Scalar("select qty from MenuItem where menuitemid=:m", {{"m", first.menuItemId}})
            .toDouble(),
        3);

    // A line sent to the kitchen takes no more; without grouping each scan is a line.
    Co().Execute("update MenuItem set status=2 where menuitemid=:m", {{"m", first.menuItemId}});
    const int second = scan(item, 1).menuItemId;
    EXPECT_NE(second, first.menuItemId);
    // Grouping off: even the fresh second line does not take the next scan, which becomes the
    // third line.
    prefs_.GroupSameItems = false;
    EXPECT_NE(scan(item, 1).menuItemId, second);
    EXPECT_EQ(LineCount(order), 3);

    // No item has an id 1000 above the one just made, so the scan reports UnknownItem.
    EXPECT_EQ(scan(item + 1000, 1).outcome, TAddItemOutcome::UnknownItem);
    // Status 1 closes the order. The scan then refuses with ClosedElsewhere and adds no line, so
    // the count stays 3.
    Co().Execute("update SOrder set status=1 where orderid=:o", {{"o", order}});
    EXPECT_EQ(scan(item, 1).outcome, TAddItemOutcome::ClosedElsewhere);
    EXPECT_EQ(LineCount(order), 3);
}

// Given the order, a barcode's lookup reads what adding its item needs as well: the scan then
// runs no statement of its own to read the order, and still merges and refuses as above. What
// was read for another order is not taken for this one.
TEST_F(OrderStoreTest, ABarcodeLookupReadsTheOrderForTheScan) {
    const QString code = "4000000000017";
    // The third argument gives the item this barcode.
    const int item = NewItem("Scanned", 3, code);
    const int order = store_->MakeNewOrder(otSalesOrder);
    const int other = store_->MakeNewOrder(otSalesOrder);
    // The display takes no events, so no stock read adds to the statement counts below.
    display_.shows = false;  // no stock read for the display
    TTxOptions once;
    // One try only, so a failed transaction shows up in the test instead of being run again.
    once.tries = 1;
    // Looks up the barcode having read readFor's order (0 reads none), then adds to orderId
    // whatever was read. onOrder is filled only when an order was given.
    auto scan = [&](int orderId, int readFor) {
        return InTransaction(
            Co(),
            [&] {
                const TBarcodeItem b = store_->FindItemByBarcode(code, readFor);
                EXPECT_EQ(b.itemId, item);
                EXPECT_EQ(b.onOrder.has_value(), readFor > 0);
                return store_->AddItemAtOnce(orderId, b.itemId, 0, 1, b.onOrder).value();
            },
            once);
    };
    // The first scan adds the line; the second, measured below, merges into it.
    const int line = scan(order, order).menuItemId;
    store_->Stats() = {};
    EXPECT_EQ(scan(order, order).menuItemId, line);
    // Compared with the plain scan's 2 statements, the lookup's statement replaces the scan's own
    // read of the order.
    EXPECT_EQ(store_->Stats().statements, 2);  // the lookup and the count's update
    EXPECT_DOUBLE_EQ(
        Scalar("select qty from MenuItem where menuitemid=:m", {{"m", line}}).toDouble(), 2);

    // Closing the order makes the next scan refuse with ClosedElsewhere, even though the lookup
    // read the same order.
    Co().Execute("update SOrder set status=1 where orderid=:o", {{"o", order}});
    EXPECT_EQ(scan(order, order).outcome, TAddItemOutcome::ClosedElsewhere);
    // Read with the closed order, added to the open one: the open one is read and takes it.
    store_->Stats() = {};
    EXPECT_EQ(scan(other, order).outcome, TAddItemOutcome::Added);
    // One statement more than a merging scan: what the lookup read for the closed order is not
    // used for `other`.
    EXPECT_EQ(store_->Stats().statements, 3);
    // With no order read by the lookup, the scan reads `other` itself and still adds.
    EXPECT_EQ(scan(other, 0).outcome, TAddItemOutcome::Added);
    // The closed order kept its single line; `other` took both scans, quantity 2 in all.
    EXPECT_EQ(LineCount(order), 1);
    EXPECT_DOUBLE_EQ(
        Scalar("select sum(qty) from MenuItem where orderid=:o", {{"o", other}}).toDouble(), 2);
}

TEST_F(OrderStoreTest, InsertedLineStoresSerialDateAndTimeAndTellsTheDisplay) {
    const int item = NewItem("Shown", 1.25);
    const int order = store_->MakeNewOrder(otSalesOrder);
    // AddItemLine takes the order, the item, the merge flag, a price, an expiry date, a serial
    // number and a quantity, as stored in the row checked below.
    const QDateTime exp(QDate(2027, 1, 31), QTime(10, 0));
    const int line = store_->AddItemLine(order, item, true, 0, exp, "SN-1", 1);
    TQuery q(Co(), "select * from MenuItem where menuitemid=:m");
    q.Param("m", line).Open();
    EXPECT_EQ(q.FieldByName("serialn").AsString(), "SN-1");
    EXPECT_EQ(q.FieldByName("expdate").AsDateTime(), exp);
    // addtime comes from the fake clock, and a new line starts at status 0.
    EXPECT_EQ(q.FieldByName("addtime").AsDateTime(), clock_.Now());
    EXPECT_EQ(q.FieldByName("status").AsInteger(), 0);
    // An empty date and an empty serial number are stored as NULL, not as empty values.
    const int plain = store_->AddItemLine(order, NewItem("No serial", 1), true, 0, {}, {}, 1);
    q.Param("m", plain).Open();
    EXPECT_TRUE(q.FieldByName("serialn").IsNull());
    EXPECT_TRUE(q.FieldByName("expdate").IsNull());

    // The display hears one event for the new order and one for each added line, in that order.
    ASSERT_EQ(display_.Codes(),
              (QStringList{"OnNewOrder", "OnAddItemToOrder", "OnAddItemToOrder"}));
    // Event 1 is the first added line's event.
    const auto& values = display_.events[1].values;
    ASSERT_EQ(values.size(), 3);
    EXPECT_EQ(values[0].first, "<itemprice>");
    // The price is only checked for containing 1.25, so its exact formatting is left open.
    EXPECT_TRUE(values[0].second.contains("1.25")) << values[0].second.toStdString();
    EXPECT_EQ(values[1], (QPair<QString, QString>{"<itemname>", "Shown"}));
    // The order rides along for the display's total (the window may not know it yet).
    EXPECT_EQ(values[2], (QPair<QString, QString>{"orderid", QString::number(order)}));

    // A stock item shows its stock at this location too. A display that shows no events is
    // not told, and the stock is not read.
    prefs_.UseInventoryModule = true;
    prefs_.GroupSameItems = false;  // each scan its own line, each told to the display
    const int stocked = NewItem("Stocked", 2, {}, {"isstockitem='1'"});
    // 7 units on hand at the session's stock location, which the display should show.
    Co().Execute(
        "insert into InvChange (stocklocid, itemid, qty, cost) values (:loc, :item, 7, 1.5)",
        {{"loc", store_->Session().stockLocId}, {"item", stocked}});
    store_->AddItemLine(order, stocked, true, 0, {}, {}, 1);
    const auto& stockValues = display_.events.last().values;
    // A stock item's event carries 5 values, the on-hand quantity third, formatted with
    // InvQtyFormat.
    ASSERT_EQ(stockValues.size(), 5);
    EXPECT_EQ(stockValues[2],
              (QPair<QString, QString>{"<itemonhqty>", FormatNumber(7, prefs_.InvQtyFormat)}));
    // With the display not showing, the line is added without any event being recorded.
    display_.shows = false;
    store_->Stats() = {};
    const qsizetype told = display_.events.size();
    store_->AddItemLine(order, stocked, true, 0, {}, {}, 1);
    EXPECT_EQ(display_.events.size(), told);
    // The statements of an add that neither tells the display nor reads stock.
    const int unread = store_->Stats().statements;
    display_.shows = true;
    store_->Stats() = {};
    store_->AddItemLine(order, stocked, true, 0, {}, {}, 1);
    // Showing again costs exactly one statement more: the stock read for the display.
    EXPECT_EQ(store_->Stats().statements, unread + 1);
}

TEST_F(OrderStoreTest, SetRemoveAndMoveLines) {
    const int modCat =
        Scalar("insert into ModCat (name) values ('Extras') returning modcatid").toInt();
    const int mod = Scalar(
                        "insert into Modifier (modcatid, name, price) values (:c, 'Cheese', "
                        "0.5) returning modifierid",
                        {{"c", modCat}})
                        .toInt();
    const int item = NewItem("Weighed", 2);
    const int withMods = NewItem("Burger", 5, {}, {QStringLiteral("modcatid=%1").arg(modCat)});
    const int order = store_->MakeNewOrder(otSalesOrder);
    const int other = store_->MakeNewOrder(otSalesOrder);

    // A fractional quantity of 2.5; removing 1 leaves 1.5.
    const int line = store_->AddItemLine(order, item, true, 0, {}, {}, 2.5);
    EXPECT_TRUE(store_->RemoveLineQty(order, line, false, 1));
    EXPECT_DOUBLE_EQ(
        Scalar("select qty from MenuItem where menuitemid=:m", {{"m", line}}).toDouble(), 1.5);
    // The line belongs to `order`, so removing through `other` returns false and changes nothing.
    EXPECT_FALSE(store_->RemoveLineQty(other, line, false, 1)) << "not on that order";
    // With the quantity set to 1, removing 1 deletes the line itself rather than leaving a line of
    // 0.
    store_->SetLineQty(line, 1);
    EXPECT_TRUE(store_->RemoveLineQty(order, line, false, 1));
    EXPECT_EQ(LineCount(order), 0);

    // A line no longer new stays unless sent lines may go.
    prefs_.CanRemoveNotifiedItems = false;
    // Status 2 makes the line a sent one.
    const int sent = store_->AddItemLine(order, item, true, 0, {}, {}, 1);
    Co().Execute("update MenuItem set status=2 where menuitemid=:m", {{"m", sent}});
    // With CanRemoveNotifiedItems off, the sent line is refused; with it on, the same call deletes
    // it.
    EXPECT_FALSE(store_->RemoveLineQty(order, sent, false, 1));
    prefs_.CanRemoveNotifiedItems = true;
    EXPECT_TRUE(store_->RemoveLineQty(order, sent, false, 1));
    EXPECT_EQ(LineCount(order), 0);

    // Some of a line with modifiers: a new line on the target keeps price, status and
    // modifiers; the source is lowered.
    const int burger = store_->AddItemLine(order, withMods, true, 6, {}, {}, 3);
    store_->AddModifier(burger, mod, 2, 0.5);
    Co().Execute("update MenuItem set status=2 where menuitemid=:m", {{"m", burger}});
    // Moving 1 of 3 creates a new line on `other`. It keeps price 6 and status 2, and its modifier
    // quantity stays 2, not scaled to the part moved. The source line drops to 2.
    store_->MoveLineToOrder(order, burger, other, 1);
    TQuery moved(Co(), "select menuitemid, qty, price, status from MenuItem where orderid=:o");
    moved.Param("o", other).Open();
    ASSERT_EQ(moved.RecordCount(), 1);
    EXPECT_DOUBLE_EQ(moved.FieldByName("qty").AsFloat(), 1);
    EXPECT_DOUBLE_EQ(moved.FieldByName("price").AsFloat(), 6);
    EXPECT_EQ(moved.FieldByName("status").AsInteger(), 2);
    EXPECT_EQ(Scalar("select sum(qty) from MenuMod where menuitemid=:m",
                     {{"m", moved.FieldByName("menuitemid").AsInteger()}})
                  .toInt(),
              2);
    EXPECT_DOUBLE_EQ(
        Scalar("select qty from MenuItem where menuitemid=:m", {{"m", burger}}).toDouble(), 2);

    // The whole line moves with its modifiers.
    store_->MoveLineToOrder(order, burger, other, 2);
    EXPECT_EQ(LineCount(order), 0);
    EXPECT_EQ(LineCount(other), 2);
    EXPECT_EQ(Scalar("select count(*) from MenuMod where menuitemid=:m", {{"m", burger}}).toInt(),
              1);

    // Removing a line takes its modifiers along.
    store_->RemoveLineQty(other, burger, true, 2);
    EXPECT_EQ(Scalar("select count(*) from MenuMod where menuitemid=:m", {{"m", burger}}).toInt(),
              0);
}

TEST_F(OrderStoreTest, RemovingAGiftCardLineReleasesTheCard) {
    prefs_.UseGiftCards = true;
    const int item = NewItem("Card", 25, {}, {"itemtype=1"});
    const int order = store_->MakeNewOrder(otSalesOrder);
    const int line = store_->AddItemLine(order, item, true, 0, {}, {}, 1);
    // The card is tied to the line through soitemid.
    Co().Execute(
        "insert into GiftCard (code, amount, balance, sdate, soitemid) values ('G1', 25, "
        "25, current_timestamp, :m)",
        {{"m", line}});
    // Removing the line unlinks the card and clears its sale date.
    store_->RemoveLineQty(order, line, false, 1);
    EXPECT_TRUE(Scalar("select soitemid from GiftCard where code='G1'").isNull());
    EXPECT_TRUE(Scalar("select sdate from GiftCard where code='G1'").isNull());
}

// On the server: a line lowered on one workstation while another adds to it. The lowering waits
// for the addition and lowers the count it left, so that neither change is lost.
TEST(OrderLinesServer, LoweringALineCountsAnAdditionMadeAtTheSameMoment) {
    const auto server = TestServerParams();
    if (!server) GTEST_SKIP() << "no test server (scripts/test starts one)";
    // The true flag sets these two workstations up with an item of code 1001, read below.
    TTwoWorkstations w(*server, true);
    TQuery item(w.db.Connection(), "select itemid from Item where code='1001'");
    item.Open();
    const int itemId = item.Field(0).AsInteger();
    // Passed by reference: AddItemToOrder makes the order and writes its id back here.
    int order = 0;
    ASSERT_EQ(w.a.AddItemToOrder(order, itemId, 0, 3).outcome, TAddItemOutcome::Added);
    const int line = w.a.LastAddedLine();

    // b's addition of 1 merges into the same line, giving 4, inside a transaction left open.
    auto adding = std::make_unique<TFbTransaction>(*w.other);
    ASSERT_EQ(w.b.AddItemLine(order, itemId, true, 0, {}, {}, 1), line);
    std::atomic<int> lowered = -1;
    // The lowering runs on a thread so the test can see it wait. A database error is reported as a
    // failure instead of escaping the thread.
    std::thread t([&] {
        try {
            lowered = w.a.RemoveLineQty(order, line, false, 1) ? 1 : 0;
        } catch (const EDatabaseError& e) {
            ADD_FAILURE() << e.Message().toStdString();
        }
    });
    // After 300 ms the lowering must still be blocked behind b's uncommitted addition.
    QThread::msleep(300);
    EXPECT_EQ(lowered, -1) << "the lowering waits for the addition";
    // Once b commits, the lowering sees 4 and leaves 3. Had it lowered the 3 it saw earlier, it
    // would have written 2 and lost b's addition.
    adding->Commit();
    t.join();
    EXPECT_EQ(lowered, 1);
    TQuery qty(w.db.Connection(), "select qty from MenuItem where menuitemid=:m");
    qty.Param("m", line).Open();
    EXPECT_DOUBLE_EQ(qty.Field(0).AsFloat(), 3);
}

// --- the add-to-order workflow ----------------------------------------------------------------

TEST_F(OrderStoreTest, AddItemToOrderMakesTheOrderAndRecomputesTotals) {
    const int item = NewItem("Tea", 2);
    // Order id 0: the call makes a new order and writes its id back.
    int order = 0;
    auto r = store_->AddItemToOrder(order, item, 0, 2);
    EXPECT_EQ(r.outcome, TAddItemOutcome::Added);
    ASSERT_GT(order, 0);
    EXPECT_EQ(store_->LastAddedLine(), r.menuItemId);
    // The totals recorder saw exactly one recomputation, for this order.
    EXPECT_EQ(totals_.orders, QList<int>{order});
    EXPECT_EQ(Scalar("select ordertype from SOrder where orderid=:o", {{"o", order}}).toInt(), 1);
    // A plain item asks nothing.
    EXPECT_TRUE(prompts_.Questions().isEmpty());
    // An unknown item id adds nothing; the order keeps its one line.
    EXPECT_EQ(store_->AddItemToOrder(order, 99999999, 0, 1).outcome, TAddItemOutcome::UnknownItem);
    EXPECT_EQ(LineCount(order), 1);
}

TEST_F(OrderStoreTest, AddItemToOrderChecksStockAndAsksSerialAndDate) {
    prefs_.UseInventoryModule = true;
    const int order = store_->MakeNewOrder(otSalesOrder);
    // A copy, because AddItemToOrder may change the id it is given.
    int id = order;

    // With nothing on hand and zero-stock sales refused, the add stops with ZeroStock after
    // telling the user; allowing such sales lets the same add through.
    prefs_.AllowSellWithZeroQty = false;
    ledger_.onHand = 0;
    const int plain = NewItem("Out of stock", 1);
    EXPECT_EQ(store_->AddItemToOrder(id, plain, 0, 1).outcome, TAddItemOutcome::ZeroStock);
    EXPECT_TRUE(prompts_.WasAsked("on hand quantity of item is zero"));
    prefs_.AllowSellWithZeroQty = true;
    EXPECT_EQ(store_->AddItemToOrder(id, plain, 0, 1).outcome, TAddItemOutcome::Added);
    ledger_.onHand = 5;

    // A serial number not in stock is refused and asked again; the quantity becomes 1.
    const int phone = NewItem("Phone", 199, {}, {"serialized='1'"});
    // Only SN-9 is in stock. The answers are a blank one, SN-0 (not in stock, so the message shows
    // and the question repeats) and SN-9 with spaces, stored trimmed.
    ledger_.serials = {"SN-9"};
    prompts_.Reset();
    prompts_.AnswerText("  ");
    prompts_.AnswerText("SN-0");
    prompts_.AnswerText(" SN-9 ");
    // Asked for 3, but a serial number stands for one unit, so the line gets quantity 1.
    auto r = store_->AddItemToOrder(id, phone, 0, 3);
    ASSERT_EQ(r.outcome, TAddItemOutcome::Added);
    EXPECT_TRUE(prompts_.WasAsked("Item with this serial number not found."));
    EXPECT_EQ(Scalar("select serialn from MenuItem where menuitemid=:m", {{"m", r.menuItemId}})
                  .toString(),
              "SN-9");
    EXPECT_DOUBLE_EQ(
        Scalar("select qty from MenuItem where menuitemid=:m", {{"m", r.menuItemId}}).toDouble(),
        1);

    // Cancelling adds nothing.
    const int lines = LineCount(order);
    // No answers are queued after Reset, so the serial question and then the expiry question are
    // cancelled and no line is added.
    prompts_.Reset();
    EXPECT_EQ(store_->AddItemToOrder(id, phone, 0, 1).outcome, TAddItemOutcome::Cancelled);
    const int milk = NewItem("Fresh milk", 1.2, {}, {"hasexpdate='1'"});
    EXPECT_EQ(store_->AddItemToOrder(id, milk, 0, 1).outcome, TAddItemOutcome::Cancelled);
    EXPECT_EQ(LineCount(order), lines);

    const QDateTime exp(QDate(2026, 3, 9), QTime(0, 0));
    // The typed date must be one of the ledger's expiry dates for the item, in the text form
    // given.
    ledger_.expDates = {exp};
    prompts_.AnswerText("2026-03-09 00:00:00");
    r = store_->AddItemToOrder(id, milk, 0, 2);
    ASSERT_EQ(r.outcome, TAddItemOutcome::Added);
    EXPECT_EQ(Scalar("select expdate from MenuItem where menuitemid=:m", {{"m", r.menuItemId}})
                  .toDateTime(),
              exp);
}

TEST_F(OrderStoreTest, AddItemToOrderAsksModifiersHostessAndPrice) {
    const int modCat =
        Scalar("insert into ModCat (name) values ('Toppings') returning modcatid").toInt();
    const int m1 = Scalar(
                       "insert into Modifier (modcatid, name, price) values (:c, 'Ketchup', 0.2) "
                       "returning modifierid",
                       {{"c", modCat}})
                       .toInt();
    Scalar(
        "insert into Modifier (modcatid, name, price) values (:c, 'Onion', 0.3) returning "
        "modifierid",
        {{"c", modCat}});
    Co().Execute(
        "insert into Worker (fname, lname, login, ishostess) values ('Hanna', 'Host', "
        "'hanna', '1')");
    const int hanna = Scalar("select workerid from Worker where login='hanna'").toInt();
    const int item = NewItem(
        "Hot dog", 3, {},
        {QStringLiteral("modcatid=%1").arg(modCat), "choosehostess='1'", "askforprice='1'"});
    int order = 0;
    // Answers are taken in the order asked: modifiers until cancelled, then the hostess, then the
    // price.
    prompts_.AnswerChoice(0);  // Ketchup
    prompts_.AnswerChoice(0);  // Ketchup again
    prompts_.AnswerCancel();   // done with modifiers
    // Fixture workers may be hostesses too, so Hanna's index is counted in the first-name,
    // last-name order the chooser is taken to use.
    const int hostessCount = Scalar("select count(*) from Worker where ishostess='1'").toInt();
    ASSERT_GE(hostessCount, 1);
    TQuery hostesses(Co(), "select workerid from Worker where ishostess='1' order by fname, lname");
    hostesses.Open();
    int hannaIndex = 0;
    for (hostesses.First(); !hostesses.Eof(); hostesses.Next(), ++hannaIndex)
        if (hostesses.FieldByName("workerid").AsInteger() == hanna) break;
    prompts_.AnswerChoice(hannaIndex);
    prompts_.AnswerNumber(3.75);
    auto r = store_->AddItemToOrder(order, item, 0, 1);
    ASSERT_EQ(r.outcome, TAddItemOutcome::Added);
    TQuery mods(Co(), "select modifierid, qty, price from MenuMod where menuitemid=:m");
    mods.Param("m", r.menuItemId).Open();
    // Ketchup chosen twice becomes one modifier row of quantity 2 at its price of 0.2; Onion was
    // never chosen.
    ASSERT_EQ(mods.RecordCount(), 1);
    EXPECT_EQ(mods.FieldByName("modifierid").AsInteger(), m1);
    EXPECT_EQ(mods.FieldByName("qty").AsInteger(), 2);
    EXPECT_DOUBLE_EQ(mods.FieldByName("price").AsFloat(), 0.2);
    TQuery line(Co(), "select hostessid, price from MenuItem where menuitemid=:m");
    line.Param("m", r.menuItemId).Open();
    EXPECT_EQ(line.FieldByName("hostessid").AsInteger(), hanna);
    EXPECT_DOUBLE_EQ(line.FieldByName("price").AsFloat(), 3.75);
    // Every scripted answer was used, so no question was skipped.
    EXPECT_EQ(prompts_.PendingAnswers(), 0);
}

TEST_F(OrderStoreTest, GiftCardItemOpensTheCardWindowForTheNewLine) {
    prefs_.UseGiftCards = true;
    int linked = 0;
    TOrderStoreHooks hooks;
    // The hook runs after the line is inserted, so LastAddedLine at that moment is the new line.
    hooks.chooseGiftCardForOrder = [&](int) { linked = store_->LastAddedLine(); };
    store_->SetHooks(hooks);
    int order = 0;
    auto r = store_->AddItemToOrder(order, NewItem("Gift", 0, {}, {"itemtype=1"}), 0, 1);
    EXPECT_EQ(linked, r.menuItemId);
}

// --- modifiers --------------------------------------------------------------------------------

TEST_F(OrderStoreTest, ModifierCountsGoUpAndDown) {
    const int order = store_->MakeNewOrder(otSalesOrder);
    const int line = store_->AddItemLine(order, NewItem("Pizza", 8), true, 0, {}, {}, 1);
    const int mod =
        Scalar(
            "insert into Modifier (name, price, usepricesched) values ('Olives', 1, '1') "
            "returning modifierid")
            .toInt();
    // The chooser takes the modifier's price in force (its schedule).
    Co().Execute("insert into ModPriceSched (modifierid, price, dmonday) values (:m, 0.4, '1')",
                 {{"m", mod}});
    // Adding the same modifier again returns the same row instead of a second one.
    const int mm = store_->AddModifierToLine(line, mod);
    EXPECT_EQ(store_->AddModifierToLine(line, mod), mm);
    EXPECT_DOUBLE_EQ(Scalar("select price from MenuMod where menumodid=:m", {{"m", mm}}).toDouble(),
                     0.4);
    // From 3, removing one leaves 2; two more removals delete the row, so its qty reads back NULL.
    store_->SetModifierQty(mm, 3);
    EXPECT_TRUE(store_->RemoveOneModifier(mm));
    EXPECT_EQ(Scalar("select qty from MenuMod where menumodid=:m", {{"m", mm}}).toInt(), 2);
    EXPECT_TRUE(store_->RemoveOneModifier(mm));
    EXPECT_TRUE(store_->RemoveOneModifier(mm));
    EXPECT_TRUE(Scalar("select qty from MenuMod where menumodid=:m", {{"m", mm}}).isNull());
    // Once the row is gone, removing reports false.
    EXPECT_FALSE(store_->RemoveOneModifier(mm));
}

// --- copy and the bill query ------------------------------------------------------------------

TEST_F(OrderStoreTest, CopyOfATaxFreeQuoteIsATaxableSalesOrderWithLinesAndModifiers) {
    const int quote = store_->MakeNewOrder(otQuote);
    // A tax-free quote with a subtotal and an address, to see which header fields the copy keeps.
    Co().Execute("update SOrder set istaxfree='1', subtotal=10, address='Main St' where orderid=:o",
                 {{"o", quote}});
    // Line a has a serial number, an expiry date, quantity 2 and (below) hostess 1; line b has 2
    // of a modifier.
    const int a = store_->AddItemLine(quote, NewItem("Copied A", 2), true, 0,
                                      QDateTime(QDate(2027, 1, 1), QTime(0, 0)), "SN-C", 2);
    const int b = store_->AddItemLine(quote, NewItem("Copied B", 3), true, 0, {}, {}, 1);
    const int mod = Scalar(
                        "insert into Modifier (name, price) values ('Wrap', 0.7) returning "
                        "modifierid")
                        .toInt();
    store_->AddModifier(b, mod, 2, 0.7);
    Co().Execute("update MenuItem set hostessid=1 where menuitemid=:m", {{"m", a}});
    // Read before copying, since the copy should take exactly this next sales number.
    const int expectedNo = store_->NextOrderNo(otSalesOrder);

    const int copy = store_->CopyOrder(quote);
    TQuery h(Co(), "select * from SOrder where orderid=:o");
    h.Param("o", copy).Open();
    // The copy is a sales order (type 1), numbered in the sales count, not tax free and at status
    // 0; address and subtotal carry over.
    EXPECT_EQ(h.FieldByName("ordertype").AsInteger(), 1);
    EXPECT_EQ(h.FieldByName("orderno").AsInteger(), expectedNo);
    EXPECT_EQ(h.FieldByName("istaxfree").AsString(), "0");
    EXPECT_EQ(h.FieldByName("status").AsInteger(), 0);
    EXPECT_EQ(h.FieldByName("address").AsString(), "Main St");
    EXPECT_DOUBLE_EQ(h.FieldByName("subtotal").AsFloat(), 10);

    TQuery l(Co(), "select * from MenuItem where orderid=:o order by menuitemid");
    l.Param("o", copy).Open();
    ASSERT_EQ(l.RecordCount(), 2);
    // Lines keep quantity and hostess but not their serial number or expiry date.
    EXPECT_DOUBLE_EQ(l.FieldByName("qty").AsFloat(), 2);
    EXPECT_EQ(l.FieldByName("hostessid").AsInteger(), 1);
    EXPECT_TRUE(l.FieldByName("serialn").IsNull());
    EXPECT_TRUE(l.FieldByName("expdate").IsNull());
    l.Next();
    TQuery m(Co(), "select modifierid, qty, price from MenuMod where menuitemid=:m");
    m.Param("m", l.FieldByName("menuitemid").AsInteger()).Open();
    // The second line's modifier is copied with its quantity 2 and price 0.7.
    ASSERT_EQ(m.RecordCount(), 1);
    EXPECT_EQ(m.FieldByName("qty").AsInteger(), 2);
    EXPECT_DOUBLE_EQ(m.FieldByName("price").AsFloat(), 0.7);
    // The quote is untouched.
    EXPECT_EQ(LineCount(quote), 2);
}

TEST_F(OrderStoreTest, BillQueryListsLinesInTheOrderAddedWithTheirModifiers) {
    const int order = store_->MakeNewOrder(otSalesOrder);
    const int l1 = store_->AddItemLine(order, NewItem("Bill 1", 1), true, 0, {}, {}, 1);
    const int l2 = store_->AddItemLine(order, NewItem("Bill 2", 2), true, 0, {}, {}, 1);
    const int mod =
        Scalar("insert into Modifier (name, price) values ('Ice', 0) returning modifierid").toInt();
    store_->AddModifier(l2, mod, 1, 0);
    TQuery bill(Co()), mods(Co());
    // Opens both queries: bill holds the order's lines in the order they were added, mods their
    // modifiers.
    store_->OpenBillItemsQuery(bill, mods, order);
    ASSERT_EQ(bill.RecordCount(), 2);
    // The query stands on its first record, the first line added.
    EXPECT_EQ(bill.FieldByName("menuitemid").AsInteger(), l1);
    EXPECT_EQ(bill.FieldByName("name").AsString(), "Bill 1");
    ASSERT_EQ(mods.RecordCount(), 1);
    EXPECT_EQ(mods.FieldByName("menuitemid").AsInteger(), l2);
    EXPECT_EQ(mods.FieldByName("name").AsString(), "Ice");
}

// Lines take their keys from blocks each store reserved: two workstations adding to one order
// in turns never share a key, each one's lines keep the order they were added in, and the
// generator moves once a block, not once a line.
TEST_F(OrderStoreTest, LineKeysComeFromBlocksThatTwoWorkstationsNeverShare) {
    const std::unique_ptr<TFbConnection> otherCo = db_->OpenAnother();
    // A second store on its own connection for a different worker and workstation, sharing the
    // fixture's prefs, prompts and clock.
    TOrderSession otherSession{1, 8, 0, 1};
    TOrderStore other(*otherCo, prompts_, clock_, prefs_, otherSession);
    // Grouping off, so each add makes a new line and takes a new key.
    prefs_.GroupSameItems = false;
    const int item = NewItem("Keyed", 1);
    const int order = store_->MakeNewOrder(otSalesOrder);
    // gen_id with an increment of 0 reads the generator without moving it.
    const qlonglong generatorBefore =
        Scalar("select gen_id(GEN_MENUITEMID, 0) from rdb$database").toLongLong();
    QList<int> here, there;
    // Adds alternate between the stores, so any key two stores shared would show up as fewer than
    // 50 distinct keys.
    for (int i = 0; i < 25; ++i) {
        here << store_->AddItemLine(order, item, false, 0, {}, {}, 1);
        there << other.AddItemLine(order, item, false, 0, {}, {}, 1);
    }
    QSet<int> keys(here.begin(), here.end());
    keys.unite(QSet<int>(there.begin(), there.end()));
    // 25 lines need two blocks of 20 per store, 40 keys each: the generator moves by 80 although
    // only 50 keys are used.
    EXPECT_EQ(keys.size(), 50);
    EXPECT_TRUE(std::is_sorted(here.begin(), here.end()));
    EXPECT_TRUE(std::is_sorted(there.begin(), there.end()));
    EXPECT_EQ(LineCount(order), 50);
    // Two blocks of 20 each.
    EXPECT_EQ(
        Scalar("select gen_id(GEN_MENUITEMID, 0) from rdb$database").toLongLong() - generatorBefore,
        80);
}

// Change Price takes a number, or a code of more than 12 digits whose value times the item's list
// price is the new price (cut, not rounded); a negative price only with CPAllowNegativePrices,
// and what is neither leaves the line as it is.
TEST_F(OrderStoreTest, ChangePriceTakesANumberOrACodeAndRefusesNegativePrices) {
    const int item = NewItem("Cheese by weight", 2.00);
    int order = store_->MakeNewOrder(otSalesOrder);
    const int line = store_->AddItemLine(order, item, true, 0, {}, {}, 1);
    auto price = [&] {
        return Scalar("select price from MenuItem where menuitemid=:l", {{"l", line}}).toDouble();
    };
    struct Case {
        const char* typed;
        bool allowNegative;
        double expected;
        const char* error;  // part of the error shown, "" for none
    };
    // Cases run in order on one line: a refused or unreadable entry leaves the previous case's
    // price, so the -1 refusal keeps 2.46 and "abc" keeps -1.
    const Case cases[] = {
        {"4.5", false, 4.5, ""},
        {"2000001012345", false, 2.46, ""},  // 1.2345 x 2.00 = 2.469, cut to 2.46
        {"-1", false, 2.46, "cannot be negative"},
        {"-1", true, -1, ""},
        {"abc", false, -1, "is not a price"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        prefs_.CPAllowNegativePrices = c.allowNegative;
        // A fresh prompts and store for each case, so messages from earlier cases are not counted.
        TScriptedPrompts prompts;
        TOrderStore store(Co(), prompts, clock_, prefs_, session_);
        prompts.AnswerText(QString::fromLatin1(c.typed));
        store.AskLinePrice(line);
        EXPECT_DOUBLE_EQ(price(), c.expected);
        // A case with an error expects that message; the others expect no message at all.
        if (*c.error)
            EXPECT_TRUE(prompts.WasAsked(QString::fromLatin1(c.error)));
        else
            EXPECT_TRUE(prompts.Messages().isEmpty()) << prompts.Messages().join('|').toStdString();
    }
}
