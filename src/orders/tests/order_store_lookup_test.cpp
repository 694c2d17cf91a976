/*
 * Tests the order store's item lookup, scheduled pricing, and the closing, reopening and deleting
 * of orders against a test database. Most tests set fields of prefs_ and the fake clock_ before
 * each call, because results change when only those fields change between calls. The tests then
 * check the rows through Scalar or TQuery. Failures part way through are forced with temporary
 * triggers that raise a database exception; each test drops them right after the call. The
 * two-workstation test needs a running test server and skips itself without one.
 */
#include <QThread>
#include <thread>

#include "orders/tests/order_store_fixture.h"

// --- barcodes ---------------------------------------------------------------------------------

TEST_F(OrderStoreTest, BarcodesWithWeightsAndPricesDecodeAsConfigured) {
    // Each NewItem call registers an item with a name, a price and a barcode. The seven-digit
    // barcodes here are the item parts that the longer codes in the cases below begin with.
    const int weighed = NewItem("Cheese by weight", 2.0, "2100001");
    const int priced = NewItem("Deli by price", 2.0, "2100002");
    const int fresh = NewItem("Fish 18", 4.0, "2100003");
    // A full 13-digit barcode that also begins with the short code of priced, so one case can
    // check that an exact match is taken before the code is split into item and value.
    const int whole = NewItem("Whole code", 1.5, "2100002000999");
    // Taken from the data already in the database rather than created here; its barcode is only
    // ever matched whole.
    const int water = Scalar("select itemid from Item where barcode='2000100010013'").toInt();
    const int varLen = NewItem("Short code", 0.45, "123456");

    // One row per barcode: the four preference values to set, whether a match is expected, and the
    // item, quantity and price it should carry. A quantity of -1 marks a code that was matched
    // whole and carries no value of its own.
    struct Case {
        const char* what;
        QString code;
        // is18 selects the 18-digit layout. priceIn reads the value as an amount to divide by the
        // item price: 5.0000 over 2.0 gives quantity 2.5. qtyOne instead takes the value as the
        // price with quantity 1.
        bool is18, priceIn, qtyOne;
        // Copied into BarcodeDigitsAfterDecimal: the same code 2100001012345 reads as 1.2345 with
        // 4 and as 12.345 with 3, so the count only moves the decimal point.
        int decimals;
        bool found;
        int item;
        // Compared with a tolerance of 1e-9. For 2100002012349 the amount 1.2349 over price 2.0 is
        // 0.61745, and the expected 0.617 shows the quantity is kept to three decimals.
        double qty, price;
    } cases[] = {
        {"full item barcode carries nothing", "2000100010013", false, false, false, 4, true, water,
         -1, 0},
        {"weight, 4 decimals", "2100001012345", false, false, false, 4, true, weighed, 1.2345, 0},
        {"weight, 3 decimals", "2100001012345", false, false, false, 3, true, weighed, 12.345, 0},
        {"amount / price", "2100002050000", false, true, false, 4, true, priced, 2.5, 2.0},
        {"amount cut to 3 decimals", "2100002012349", false, true, false, 4, true, priced, 0.617,
         2.0},
        {"price, quantity one", "2100002012345", false, true, true, 4, true, priced, 1, 1.2345},
        {"whole code wins over the short one", "2100002000999", false, true, false, 4, true, whole,
         -1, 0},
        {"18 digits: qty and amount", "210000300150006000", true, false, false, 4, true, fresh, 1.5,
         4.0},
        {"18 digits, zero quantity", "210000300000006000", true, false, false, 4, true, fresh, 0,
         0},
        {"unknown item part", "2999999012345", false, false, false, 4, false, 0, 0, 0},
        {"value part not digits", "2100001O1234S", false, false, false, 4, false, 0, 0, 0},
        {"too short for a value", "123456", false, false, false, 4, true, varLen, -1, 0},
        {"quote", "21'0001012345", false, false, false, 4, false, 0, 0, 0},
        {"quote and comment", "' or 1=1 --", false, false, false, 4, false, 0, 0, 0},
        {"percent", "%", false, false, false, 4, false, 0, 0, 0},
        {"percent prefix", "2100001%", false, false, false, 4, false, 0, 0, 0},
        {"40 digits", QString(40, u'7'), false, false, false, 4, false, 0, 0, 0},
        {"empty", "", false, false, false, 4, false, 0, 0, 0},
        {"60 digits", QString(60, u'1'), false, false, false, 4, false, 0, 0, 0},
    };
    // The prefs are fields shared by all rows, so every row sets all four before its lookup; a row
    // that skipped one would inherit the previous row's setting.
    for (const Case& c : cases) {
        prefs_.Is18DigitsBarcode = c.is18;
        prefs_.PriceInBarcode = c.priceIn;
        prefs_.BarcodeQtyOne = c.qtyOne;
        prefs_.BarcodeDigitsAfterDecimal = c.decimals;
        // The rows with quotes, percent signs, letters among the value digits, 40 or 60 digits, or
        // an empty string all expect no match, so such characters are matched literally rather
        // than read as SQL or as wildcards.
        const TBarcodeItem r = store_->FindItemByBarcode(c.code);
        EXPECT_EQ(r.found, c.found) << c.what;
        // When found disagrees, the EXPECT above has already failed; item, quantity and price are
        // compared only when both sides say found.
        if (!r.found || !c.found) continue;
        EXPECT_EQ(r.itemId, c.item) << c.what;
        EXPECT_NEAR(r.qty, c.qty, 1e-9) << c.what;
        EXPECT_NEAR(r.price, c.price, 1e-9) << c.what;
    }
}

TEST_F(OrderStoreTest, VariableLengthCodesAndSalesLocations) {
    const int item = NewItem("Var length", 0.99, "40001234");
    // With ProcVarLenBarcodes off, the variable-length lookup finds nothing, even for a barcode
    // stored exactly as typed.
    prefs_.ProcVarLenBarcodes = false;
    EXPECT_FALSE(store_->FindItemByVarLenBarcode("40001234").found);
    prefs_.ProcVarLenBarcodes = true;
    auto r = store_->FindItemByVarLenBarcode("40001234");
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.itemId, item);
    EXPECT_DOUBLE_EQ(r.qty, 1);
    EXPECT_DOUBLE_EQ(r.price, 0);  // the code carries no price
    // Too short, containing a quote or a percent sign, 40 digits, or a trailing space: none of
    // these matches, so only the exact stored string is found.
    for (const QString& bad : {QString("12345"), QString("4000'1234"), QString("4000%"),
                               QString(40, u'4'), QString("40001234 ")})
        EXPECT_FALSE(store_->FindItemByVarLenBarcode(bad).found) << bad.toStdString();

    // With sales locations only the items of this workstation's location are found.
    prefs_.UseSalesLocations = true;
    // Location 77 has no ItemSalesLoc row for the item yet, so both lookups miss; the row inserted
    // below makes both of them find it.
    store_->Session().salesLocId = 77;
    EXPECT_FALSE(store_->FindItemByVarLenBarcode("40001234").found);
    EXPECT_FALSE(store_->FindItemByBarcode("40001234").found);
    Co().Execute("insert into ItemSalesLoc (itemid, saleslocid) values (:i, 77)", {{"i", item}});
    EXPECT_TRUE(store_->FindItemByVarLenBarcode("40001234").found);
    EXPECT_TRUE(store_->FindItemByBarcode("40001234").found);
}

TEST_F(OrderStoreTest, InactiveAndNonSaleItemsAreNotFound) {
    // The extra strings set columns of the new item; status=1 and issaleitem='0' each keep an item
    // out of barcode lookups, as the two misses below show.
    NewItem("Inactive", 1, "2200001", {"status=1"});
    NewItem("Not for sale", 1, "2200002", {"issaleitem='0'"});
    EXPECT_FALSE(store_->FindItemByBarcode("2200001000100").found);
    EXPECT_FALSE(store_->FindItemByBarcode("2200002000100").found);
}

// BarcodeValue needs no database. It takes the digits after the item part and scales them by
// BarcodeDigitsAfterDecimal: 12345 over 10^4 gives 1.2345, and over 10^2 gives 123.45.
TEST(BarcodeValue, IsTheLastDigitsScaled) {
    TPrefs prefs;
    EXPECT_DOUBLE_EQ(BarcodeValue("2100001012345", prefs), 1.2345);
    prefs.BarcodeDigitsAfterDecimal = 2;
    EXPECT_DOUBLE_EQ(BarcodeValue("2100001012345", prefs), 123.45);
    // A letter among the value digits, or a code too short to hold them, gives 0 rather than an
    // error.
    EXPECT_DOUBLE_EQ(BarcodeValue("21000010123X5", prefs), 0);
    EXPECT_DOUBLE_EQ(BarcodeValue("123", prefs), 0);
}

// --- price schedules --------------------------------------------------------------------------

TEST_F(OrderStoreTest, PriceSchedulesFollowWeekdayDateAndTime) {
    // 2026-03-02 is a Monday.
    const QDate monday(2026, 3, 2);
    // Each row inserts one schedule at price 5 for a new item priced 9, with the flags column set
    // to '1'. The rows show the rules. The to-date includes its whole day, since 23:59 matches.
    // The hour range includes its end to the second: 13:00 matches and 13:00:01 does not. Only the
    // time of day of fromtime and totime counts. A range running past midnight, such as 22:00 to
    // 02:00, never applies. A from-date without a to-date does not apply.
    struct Case {
        const char* what;
        QString flags;  // day flags set to '1'
        QVariant fromDate, toDate, fromTime, toTime;
        QDateTime now;
        double price;  // expected: 5 when the schedule applies, else the item's 9
    } cases[] = {
        {"today all day", "dmonday", {}, {}, {}, {}, QDateTime(monday, QTime(0, 0)), 5},
        {"other weekday", "dtuesday", {}, {}, {}, {}, QDateTime(monday, QTime(12, 0)), 9},
        {"sunday is sunday",
         "dsunday",
         {},
         {},
         {},
         {},
         QDateTime(monday.addDays(6), QTime(9, 0)),
         5},
        {"inside the date range",
         "dmonday",
         QDateTime(monday.addDays(-7), {}),
         QDateTime(monday, {}),
         {},
         {},
         QDateTime(monday, QTime(23, 59)),
         5},
        {"after the date range",
         "dmonday",
         QDateTime(monday.addDays(-14), {}),
         QDateTime(monday.addDays(-7), {}),
         {},
         {},
         QDateTime(monday, QTime(10, 0)),
         9},
        {"inside the hours",
         "dmonday",
         {},
         {},
         QDateTime(QDate(1899, 12, 30), QTime(11, 0)),
         QDateTime(QDate(1899, 12, 30), QTime(13, 0)),
         QDateTime(monday, QTime(13, 0)),
         5},
        {"outside the hours",
         "dmonday",
         {},
         {},
         QDateTime(QDate(1899, 12, 30), QTime(11, 0)),
         QDateTime(QDate(1899, 12, 30), QTime(13, 0)),
         QDateTime(monday, QTime(13, 0, 1)),
         9},
        {"hours stored on another date",
         "dmonday",
         {},
         {},
         QDateTime(QDate(2020, 5, 5), QTime(11, 0)),
         QDateTime(QDate(2020, 5, 5), QTime(13, 0)),
         QDateTime(monday, QTime(12, 0)),
         5},
        {"inverted hours never match",
         "dmonday",
         {},
         {},
         QDateTime(QDate(1899, 12, 30), QTime(22, 0)),
         QDateTime(QDate(1899, 12, 30), QTime(2, 0)),
         QDateTime(monday, QTime(23, 0)),
         9},
        {"only a from date",
         "dmonday",
         QDateTime(monday.addDays(-7), {}),
         {},
         {},
         {},
         QDateTime(monday, QTime(10, 0)),
         9},
    };
    for (const Case& c : cases) {
        // A new item per row, so schedules inserted for earlier rows cannot compete with this one.
        const int item = NewItem(c.what, 9, {}, {"usepricesched='1'"});
        // The day column is spliced in with arg because a column name cannot be a bound parameter;
        // only the values go through Param.
        TQuery ins(Co(), QStringLiteral("insert into PriceSchedule (itemid, price, fromdate, "
                                        "todate, fromtime, totime, %1) values (:i, 5, :fd, :td, "
                                        ":ft, :tt, '1')")
                             .arg(c.flags));
        ins.Param("i", item)
            .Param("fd", c.fromDate)
            .Param("td", c.toDate)
            .Param("ft", c.fromTime)
            .Param("tt", c.toTime)
            .ExecSQL();
        // Set before all three reads, so the lookup, ItemNowPrice and the new line all see the
        // same moment.
        clock_.Set(c.now);
        // The result falls back to the 9 passed in when no schedule applies, and is 5 when one
        // does.
        EXPECT_DOUBLE_EQ(store_->LookupScheduledPrice(item, false, 9), c.price) << c.what;
        EXPECT_DOUBLE_EQ(store_->ItemNowPrice(item), c.price) << c.what;
        // A new line takes the price in force.
        const int order = store_->MakeNewOrder(otSalesOrder);
        // AddItemLine returns the new MenuItem id, which is read back to check that the line took
        // the scheduled price.
        const int line = store_->AddItemLine(order, item, true, 0, {}, {}, 1);
        EXPECT_DOUBLE_EQ(
            Scalar("select price from MenuItem where menuitemid=:m", {{"m", line}}).toDouble(),
            c.price)
            << c.what;
    }
}

TEST_F(OrderStoreTest, TheNarrowestMatchingScheduleWins) {
    const QDateTime now(QDate(2026, 3, 2), QTime(17, 30));
    clock_.Set(now);
    const int item = NewItem("Happy hour", 10, {}, {"usepricesched='1'"});
    // Every schedule added here is flagged for Monday only, which is the weekday of now.
    auto add = [&](double price, QVariant fd, QVariant td, QVariant ft, QVariant tt) {
        TQuery q(Co(),
                 "insert into PriceSchedule (itemid, price, fromdate, todate, fromtime, "
                 "totime, dmonday) values (:i, :p, :fd, :td, :ft, :tt, '1')");
        q.Param("i", item)
            .Param("p", price)
            .Param("fd", fd)
            .Param("td", td)
            .Param("ft", ft)
            .Param("tt", tt);
        q.ExecSQL();
    };
    const QDate zero(1899, 12, 30);
    // Added from widest to narrowest, so each step checks that the narrower schedule replaces the
    // price. First comes all day at 8, then 17:00 to 19:00 at 6, then a range of today alone at 7.
    // Last comes a second identical range at 7.5, which wins as the newer one.
    add(8, {}, {}, {}, {});
    EXPECT_DOUBLE_EQ(store_->LookupScheduledPrice(item, false, 10), 8);
    add(6, {}, {}, QDateTime(zero, QTime(17, 0)), QDateTime(zero, QTime(19, 0)));
    EXPECT_DOUBLE_EQ(store_->LookupScheduledPrice(item, false, 10), 6) << "hours beat all day";
    add(7, QDateTime(now.date(), {}), QDateTime(now.date(), {}), {}, {});
    EXPECT_DOUBLE_EQ(store_->LookupScheduledPrice(item, false, 10), 7) << "dates beat hours";
    add(7.5, QDateTime(now.date(), {}), QDateTime(now.date(), {}), {}, {});
    EXPECT_DOUBLE_EQ(store_->LookupScheduledPrice(item, false, 10), 7.5) << "newest of equals";
}

// --- close, reopen, delete --------------------------------------------------------------------

namespace {
// Inserts a payment of 5 with status 0 for orderId and returns its generated id. paidFor is stored
// as paidforid; the tests show 0, 1 and 2 treated differently on close and delete.
int AddPayment(TFbConnection& co, int orderId, int paidFor) {
    TQuery q(co,
             "insert into OrderPmnt (orderid, paidforid, paid, status) values (:o, :p, 5, 0) "
             "returning orderpmntid");
    q.Param("o", orderId).Param("p", paidFor).ExecSQL();
    return q.FieldByName("orderpmntid").AsInteger();
}
}  // namespace

TEST_F(OrderStoreTest, CloseAndReopenSetOrderLinesAndPayments) {
    const int order = store_->MakeNewOrder(otSalesOrder);
    store_->AddItemLine(order, NewItem("Closed item", 1), true, 0, {}, {}, 1);
    const int pay = AddPayment(Co(), order, 0);
    const int deposit = AddPayment(Co(), order, 2);
    // Both the test's session and the store's own session are set to workstation 9, so the closed
    // order's workstationid can be checked against it.
    session_.workstationId = 9;
    store_->Session().workstationId = 9;
    clock_.Set(QDateTime(QDate(2026, 3, 2), QTime(18, 0)));

    // The checks below show the close's effects: the order gets status 1, the clock's time and the
    // workstation, and its lines get status 8. The paidforid 0 payment goes to status 1, while the
    // paidforid 2 payment stays at 0.
    TCloseResult r = store_->CloseOrder(order, true);
    ASSERT_EQ(r.outcome, TCloseOutcome::Done) << r.error.toStdString();
    TQuery h(Co(), "select status, edate, workstationid from SOrder where orderid=:o");
    h.Param("o", order).Open();
    EXPECT_EQ(h.FieldByName("status").AsInteger(), 1);
    EXPECT_EQ(h.FieldByName("edate").AsDateTime(), clock_.Now());
    EXPECT_EQ(h.FieldByName("workstationid").AsInteger(), 9);
    EXPECT_EQ(Scalar("select max(status) from MenuItem where orderid=:o", {{"o", order}}).toInt(),
              8);
    EXPECT_EQ(Scalar("select status from OrderPmnt where orderpmntid=:p", {{"p", pay}}).toInt(), 1);
    EXPECT_EQ(Scalar("select status from OrderPmnt where orderpmntid=:p", {{"p", deposit}}).toInt(),
              0);

    // Closing it a second time is refused: it is no longer open.
    EXPECT_EQ(store_->CloseOrder(order, true).outcome, TCloseOutcome::ClosedElsewhere);

    // CloseOrder with false reopens the order: status back to 0, edate cleared, lines to status 2
    // and the payment back to 0.
    ASSERT_TRUE(store_->CloseOrder(order, false).Ok());
    // Reopening the same query h re-reads the row as it stands after the reopen.
    h.Open();
    EXPECT_EQ(h.FieldByName("status").AsInteger(), 0);
    EXPECT_TRUE(h.FieldByName("edate").IsNull());
    EXPECT_EQ(Scalar("select max(status) from MenuItem where orderid=:o", {{"o", order}}).toInt(),
              2);
    EXPECT_EQ(Scalar("select status from OrderPmnt where orderpmntid=:p", {{"p", pay}}).toInt(), 0);

    // An id with no order row gives NotFound rather than ClosedElsewhere.
    EXPECT_EQ(store_->CloseOrder(999999, true).outcome, TCloseOutcome::NotFound);
}

TEST_F(OrderStoreTest, ACloseThatFailsHalfWayChangesNothingAndSaysSo) {
    const int order = store_->MakeNewOrder(otSalesOrder);
    store_->AddItemLine(order, NewItem("Half way", 1), true, 0, {}, {}, 1);
    AddPayment(Co(), order, 0);
    // The payment update, after the order and its lines, fails.
    Co().ExecuteDirect("create exception e_test_close 'payments are locked'");
    // The trigger rejects every update of OrderPmnt. The assertions below therefore prove that the
    // earlier writes to the order and its lines are rolled back.
    Co().ExecuteDirect(
        "create trigger t_test_close for OrderPmnt before update as begin "
        "exception e_test_close; end");
    const TCloseResult r = store_->CloseOrder(order, true);
    // Dropped straight after the call and before any check, so the schema is restored whatever the
    // outcome.
    Co().ExecuteDirect("drop trigger t_test_close");
    Co().ExecuteDirect("drop exception e_test_close");
    EXPECT_EQ(r.outcome, TCloseOutcome::Failed);
    // The text of the database exception is carried into TCloseResult::error.
    EXPECT_TRUE(r.error.contains("payments are locked")) << r.error.toStdString();
    EXPECT_EQ(Scalar("select status from SOrder where orderid=:o", {{"o", order}}).toInt(), 0);
    EXPECT_TRUE(Scalar("select edate from SOrder where orderid=:o", {{"o", order}}).isNull());
    EXPECT_EQ(Scalar("select max(status) from MenuItem where orderid=:o", {{"o", order}}).toInt(),
              0);

    // A client step that fails undoes the close too.
    prefs_.UseLoyaltyPointsProgram = true;
    // The third argument gives the order client 1, which the hook below expects to receive.
    const int withClient = store_->MakeNewOrder(otSalesOrder, 0, 1);
    TOrderStoreHooks hooks;
    int points = 0;
    // The hook counts its calls and then throws. The test can thus see that it ran exactly once,
    // that its failure makes the whole close fail, and that the order stays open.
    hooks.recordLoyaltyPoints = [&](int, int clientId) {
        ++points;
        EXPECT_EQ(clientId, 1);
        throw EDatabaseError("points table missing");
    };
    store_->SetHooks(hooks);
    EXPECT_EQ(store_->CloseOrder(withClient, true).outcome, TCloseOutcome::Failed);
    EXPECT_EQ(points, 1);
    EXPECT_EQ(Scalar("select status from SOrder where orderid=:o", {{"o", withClient}}).toInt(), 0);
}

TEST_F(OrderStoreTest, DeleteRemovesTheOrderWithEverythingItOwns) {
    const int client = Scalar("select clientid from Client where code='C002'").toInt();
    // The balance starts at 100 so the reversal is visible: the delete takes off the two
    // ClientAccount movements of 30 and 12.5, leaving 57.5.
    Co().Execute("update Client set accountbalance=100 where clientid=:c", {{"c", client}});
    const int order = store_->MakeNewOrder(otSalesOrder, 0, client);
    const int line = store_->AddItemLine(order, NewItem("Deleted", 1), true, 0, {}, {}, 1);
    store_->AddModifier(line, 1, 1, 0);
    AddPayment(Co(), order, 0);
    // Payments with paidforid 0 and 1 go with the order; the one with paidforid 2 is expected to
    // stay.
    AddPayment(Co(), order, 1);
    const int deposit = AddPayment(Co(), order, 2);
    Co().Execute(
        "insert into ClientAccount (clientid, amount, movetypeid, moveorderid) values "
        "(:c, 30, 0, :o)",
        {{"c", client}, {"o", order}});
    Co().Execute(
        "insert into ClientAccount (clientid, amount, movetypeid, moveorderid) values "
        "(:c, 12.5, 0, :o)",
        {{"c", client}, {"o", order}});
    // A second order whose line must survive, showing that the delete reaches only the one order.
    const int keep = store_->MakeNewOrder(otSalesOrder);
    store_->AddItemLine(keep, NewItem("Kept", 1), true, 0, {}, {}, 1);

    // The stock reversal runs inside the delete; when it fails its own writes are undone and
    // the delete goes on.
    ledger_.unpost = [&](int orderId) {
        // The InvChange row written here must be gone afterwards, which the count by orderitemid
        // below checks.
        Co().Execute(
            "insert into InvChange (itemid, qty, stocklocid, orderitemid) values (1, 1, "
            "1, :o)",
            {{"o", orderId}});
        throw EDatabaseError("ledger failed");
    };
    store_->DeleteOrder(order);
    EXPECT_FALSE(Scalar("select count(*) from SOrder where orderid=:o", {{"o", order}}).toInt());
    EXPECT_EQ(LineCount(order), 0);
    EXPECT_EQ(Scalar("select count(*) from MenuMod where menuitemid=:m", {{"m", line}}).toInt(), 0);
    EXPECT_EQ(Scalar("select count(*) from OrderPmnt where orderid=:o", {{"o", order}}).toInt(), 1);
    EXPECT_EQ(Scalar("select orderpmntid from OrderPmnt where orderid=:o", {{"o", order}}).toInt(),
              deposit);
    EXPECT_EQ(
        Scalar("select count(*) from ClientAccount where moveorderid=:o", {{"o", order}}).toInt(),
        0);
    EXPECT_DOUBLE_EQ(
        Scalar("select accountbalance from Client where clientid=:c", {{"c", client}}).toDouble(),
        57.5);
    EXPECT_EQ(Scalar("select count(*) from InvChange where orderitemid=:o", {{"o", order}}).toInt(),
              0);
    EXPECT_EQ(LineCount(keep), 1);
}

TEST_F(OrderStoreTest, ADeleteThatFailsHalfWayLeavesTheOrderAsItWas) {
    const int order = store_->MakeNewOrder(otSalesOrder);
    // Quantity 2 plus a modifier give the delete lines and modifiers to remove before it reaches
    // the order row.
    const int line = store_->AddItemLine(order, NewItem("Survivor", 1), true, 0, {}, {}, 2);
    store_->AddModifier(line, 1, 1, 0);
    bool unposted = false;
    // This time the reversal succeeds, so its InvChange row can only vanish if the failed delete
    // rolls everything back, the hook's write included.
    ledger_.unpost = [&](int orderId) {
        unposted = true;
        Co().Execute(
            "insert into InvChange (itemid, qty, stocklocid, orderitemid) values (1, 1, "
            "1, :o)",
            {{"o", orderId}});
    };
    // The order row's delete, after its lines and modifiers, fails.
    Co().ExecuteDirect("create exception e_test_delete 'order is archived'");
    Co().ExecuteDirect(
        "create trigger t_test_delete for SOrder before delete as begin "
        "exception e_test_delete; end");
    // The failure reaches the caller as EDatabaseError, whereas CloseOrder reports its failure in
    // the returned result.
    EXPECT_THROW(store_->DeleteOrder(order), EDatabaseError);
    Co().ExecuteDirect("drop trigger t_test_delete");
    Co().ExecuteDirect("drop exception e_test_delete");
    EXPECT_TRUE(unposted);
    EXPECT_EQ(LineCount(order), 1);
    EXPECT_EQ(Scalar("select count(*) from MenuMod where menuitemid=:m", {{"m", line}}).toInt(), 1);
    EXPECT_EQ(Scalar("select count(*) from InvChange where orderitemid=:o", {{"o", order}}).toInt(),
              0)
        << "the stock reversal is undone with the rest";
    // No transaction may be left open on the connection after the rollback.
    EXPECT_FALSE(Co().InTransaction());
}

// Two workstations on the server: one closes the order the other is working on.
TEST(OrderStoreServer, AnOrderClosedOnAnotherWorkstationIsNotChangedHere) {
    // TestServerParams is empty when no server is configured, and the test then skips.
    const auto server = TestServerParams();
    if (!server) GTEST_SKIP() << "no test server (scripts/test starts one)";
    // here and there are two order stores for separate workstations on one temporary database;
    // other is a second connection on which the transactions below are opened.
    TTwoWorkstations w(*server, true);
    TTempDatabase& db = w.db;
    auto& other = w.other;
    TScriptedPrompts& prompts = w.prompts;
    TOrderStore &here = w.a, &there = w.b;
    TQuery item(db.Connection(), "select first 1 itemid from Item where barcode is not null");
    item.Open();
    const int itemId = item.Field(0).AsInteger();

    // order is passed by reference: 0 makes AddItemToOrder create a new order, and the new id is
    // written back.
    int order = 0;
    ASSERT_EQ(here.AddItemToOrder(order, itemId, 0, 1).outcome, TAddItemOutcome::Added);
    EXPECT_FALSE(here.IsClosedElsewhere(order));
    ASSERT_TRUE(there.CloseOrder(order, true).Ok());

    EXPECT_TRUE(here.IsClosedElsewhere(order));
    const int was = order;
    // Adding to an order closed elsewhere is refused, shows the prompt checked below, and resets
    // order to 0.
    EXPECT_EQ(here.AddItemToOrder(order, itemId, 0, 1).outcome, TAddItemOutcome::ClosedElsewhere);
    EXPECT_EQ(order, 0);
    EXPECT_TRUE(prompts.WasAsked("This order has already been closed on another workstation."));
    EXPECT_EQ(here.CloseOrder(was, true).outcome, TCloseOutcome::ClosedElsewhere);
    TQuery q(db.Connection(),
             "select workstationid, (select sum(qty) from MenuItem where "
             "orderid=:o) from SOrder where orderid=:o");
    q.Param("o", was).Open();
    // The row keeps workstation 2 from the other close and a quantity sum of 1, so the refused add
    // wrote no line.
    EXPECT_EQ(q.Field(0).AsInteger(), 2);
    EXPECT_DOUBLE_EQ(q.Field(1).AsFloat(), 1);

    // Two workstations closing at the same moment: one closes, the other is told.
    int open = here.MakeNewOrder(otSalesOrder);
    // there's close runs in this transaction on other, so its change stays uncommitted until
    // tr.Commit.
    TFbTransaction tr(*other);
    ASSERT_TRUE(there.CloseOrder(open, true).Ok());  // inside the open transaction
    TCloseResult mine;
    // The thread's close meets the uncommitted close. The 300 ms sleep lets it start before the
    // commit, and the expected ClosedElsewhere shows it waited and then saw the committed status.
    std::thread t([&] { mine = here.CloseOrder(open, true); });
    QThread::msleep(300);
    tr.Commit();
    t.join();
    EXPECT_EQ(mine.outcome, TCloseOutcome::ClosedElsewhere) << mine.error.toStdString();

    // Delete Order from a stale screen while the other workstation takes payment and closes:
    // the delete waits for the close and then leaves the order alone.
    const int paid = here.MakeNewOrder(otSalesOrder);
    // The other workstation adds a payment and closes inside one uncommitted transaction while
    // DeleteOpenOrder runs on a thread.
    TFbTransaction payTr(*other);
    other->Execute("insert into OrderPmnt (orderid, paidforid, paid, status) values (:o, 0, 5, 0)",
                   {{"o", paid}});
    ASSERT_TRUE(there.CloseOrder(paid, true).Ok());
    TCloseOutcome deleted = TCloseOutcome::Done;
    std::thread d([&] { deleted = here.DeleteOpenOrder(paid); });
    QThread::msleep(300);
    payTr.Commit();
    d.join();
    EXPECT_EQ(deleted, TCloseOutcome::ClosedElsewhere);
    TQuery left(db.Connection(),
                "select count(*), (select count(*) from OrderPmnt where orderid=:o) from SOrder "
                "where orderid=:o");
    left.Param("o", paid).Open();
    // The order row and its payment both remain: the delete gave up once it saw the order closed.
    EXPECT_EQ(left.Field(0).AsInteger(), 1);
    EXPECT_EQ(left.Field(1).AsInteger(), 1);
}

TEST_F(OrderStoreTest, ItemCodesAndNamesAreMatchedAsTyped) {
    // The soap item has a code, a barcode and a name containing %, and the other item has a name
    // containing _. Matches by code, barcode or name, and literal wildcard characters, can
    // therefore each be told apart.
    const int soap = NewItem("Soap 100% natural", 2, "5550001", {"code='SOAP-1'"});
    const int under = NewItem("Under_score", 2, {}, {"code='US'"});
    // With name search off, only the code or the barcode matches, and the case must agree, so
    // "soap" finds nothing.
    prefs_.SearchItemName = false;
    EXPECT_EQ(store_->FindItemsByCode("SOAP-1"), QList<int>{soap});
    EXPECT_EQ(store_->FindItemsByCode("5550001"), QList<int>{soap});
    EXPECT_TRUE(store_->FindItemsByCode("soap").isEmpty());

    prefs_.SearchItemName = true;
    EXPECT_EQ(store_->FindItemsByCode("100% nat"), QList<int>{soap});
    EXPECT_EQ(store_->FindItemsByCode("r_s"), QList<int>{under});
    // "%" and "_" are characters of the name, not wildcards.
    EXPECT_EQ(store_->FindItemsByCode("%"), QList<int>{soap});
    EXPECT_EQ(store_->FindItemsByCode("_"), QList<int>{under});
    // None of these match: a doubled %, quoted text, and inputs of 40 digits, 120 letters or a
    // single backslash.
    for (const QString& bad : {QString("100%%"), QString("' or ''='"), QString("x' or 1=1 --"),
                               QString(40, u'9'), QString(120, u'a'), QString("\\")})
        EXPECT_TRUE(store_->FindItemsByCode(bad).isEmpty()) << bad.toStdString();

    const int order = store_->MakeNewOrder(otSalesOrder);
    const int line = store_->AddItemLine(order, soap, true, 0, {}, {}, 1);
    // FindLineByCode finds the order's line by the item's code or barcode and returns 0 when
    // nothing matches.
    EXPECT_EQ(store_->FindLineByCode(order, "SOAP-1"), line);
    EXPECT_EQ(store_->FindLineByCode(order, "5550001"), line);
    EXPECT_EQ(store_->FindLineByCode(order, "SOAP-1' or '1'='1"), 0);
    EXPECT_EQ(store_->FindLineByCode(order, "%"), 0);
    // Nothing was broken on the way.
    EXPECT_EQ(Scalar("select count(*) from Item where itemid=:i", {{"i", soap}}).toInt(), 1);
}
