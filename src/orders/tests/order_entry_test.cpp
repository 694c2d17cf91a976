// The order window's workflow on a copy of the demo store: loading, the ways of adding items,
// the code field, line and order commands, quotes and closing with payment.

#include <gtest/gtest.h>

#include <QThread>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "orders/order_adapters.h"
#include "orders/order_entry.h"
#include "orders/tests/order_store_fixture.h"

namespace {

// The payment window as it works: the amount due is fixed when it opens (the order's stored
// total less what was paid), and confirming pays it in cash. whileOpen runs while it is open
// (another till's change).
struct TFakePayment : IPaymentTaker {
    // Connection used to read the amount due and write the payment. It must be set before
    // TakePayment runs, as Make does.
    TFbConnection* co = nullptr;
    bool accept = true;
    // Each order the window was opened for, in call order, whether it was paid or cancelled.
    QList<int> orders;
    // Amount due at each accepted opening, rounded to cents.
    QList<double> dues;
    std::function<void()> whileOpen;
    // A refused payment is still recorded in orders, but nothing is read or written for it. The
    // due is the stored total less the net of payments with paidforid 0. For example, a total of
    // 6.25 with 5.30 already paid leaves 0.95.
    bool TakePayment(int orderId, int, bool) override {
        orders.append(orderId);
        if (!accept) return false;
        TQuery q(*co,
                 "select o.total - coalesce((select sum(p.net) from OrderPmnt p where "
                 "p.orderid=o.orderid and p.paidforid=0), 0) from SOrder o where "
                 "o.orderid=:o");
        q.Param("o", orderId).Open();
        const double due = std::round(q.Field(0).AsFloat() * 100) / 100;
        dues.append(due);
        // std::exchange empties whileOpen before calling it. The hook therefore runs at the first
        // opening only, and a second opening during the same close pays without another change
        // from the other till.
        if (auto f = std::exchange(whileOpen, {})) f();
        // The amount paid is the due read when the window opened, not the total at confirm time. A
        // total that grew while the window was open is therefore left partly unpaid.
        co->Execute(
            "insert into OrderPmnt (orderid, paidforid, payoptionid, paid, change, net, status) "
            "values (:o, 0, 1, :due, 0, :due, 0)",
            {{"o", orderId}, {"due", due}});
        return true;
    }
};

// Each test gets an entry over the shared store with a fake payment window and ledger. SetUp
// empties all orders first, and the helpers read quantities and row positions from what the entry
// shows.
class OrderEntryTest : public OrderStoreTest {
protected:
    void SetUp() override {
        OrderStoreTest::SetUp();
        // Rows are deleted in this order: MenuMod, which refers to menuitemid, before MenuItem,
        // which refers to orderid, before SOrder. After that no open order is left for
        // OpenOrderWindow to pick up.
        Co().Execute("delete from MenuMod");
        Co().Execute("delete from MenuItem");
        Co().Execute("delete from SOrder");
        // Commands and rights start switched on; individual tests turn single flags off again.
        prefs_.ShowRemoveItem = true;
        prefs_.ShowChangeQty = true;
        prefs_.ShowTaxFreeButton = true;
        main_.ShowDeleteOrder = true;
        main_.Takepayment = true;
        main_.AskForPrintBillAfterCloseOrder = false;
        rights_.isAdmin = true;
        rights_.canDeleteOrders = true;
        // The store receives a stored-totals writer on the same connection, settings and session.
        // Make then builds the entry over that store.
        stored_ = std::make_unique<TStoredOrderTotals>(Co(), totalsSettings_, store_->Session());
        store_->SetTotals(stored_.get());
        Make();
    }
    // Builds a new entry from the current settings and rights and wires it to the fake payment and
    // the ledger. Tests call it again after changing rights or main settings, then show the order
    // again in the new entry.
    void Make() {
        entry_ = std::make_unique<TOrderEntry>(Co(), *store_, prompts_, clock_, prefs_, main_,
                                               totalsSettings_, rights_);
        payment_.co = &Co();
        entry_->SetPaymentTaker(&payment_);
        entry_->SetLedger(&ledger_);
    }
    static int ItemByCode(const QString& code) {
        return Scalar("select itemid from Item where code=:c", {{"c", code}}).toInt();
    }
    // Quantity of the first line of the item on the shown order (0 when none).
    double QtyOf(const QString& code) const {
        const int item = ItemByCode(code);
        // Modifier rows are skipped, so the result is the quantity of the item line itself.
        for (const auto& l : entry_->Lines())
            if (l.itemId == item && !l.IsModifier()) return l.qty;
        return 0;
    }
    // Index of the first shown row carrying the item, with modifier rows counted, or -1 when there
    // is none.
    int Row(const QString& code) const {
        const int item = ItemByCode(code);
        for (int i = 0; i < entry_->Lines().size(); ++i)
            if (entry_->Lines()[i].itemId == item) return i;
        return -1;
    }

    TMainSettings main_;
    TTotalsSettings totalsSettings_;
    TOrderEntryRights rights_;
    TFakePayment payment_;
    std::unique_ptr<TStoredOrderTotals> stored_;
    std::unique_ptr<TOrderEntry> entry_;
};

TEST_F(OrderEntryTest, ClearedWindowMakesItsOrderOnTheFirstItemOnTheFirstTable) {
    // On an emptied store the window shows no order yet (id 0, title "new") but already has a
    // table, the first one by code. The order row is only made when the first item goes in.
    entry_->OpenOrderWindow(otSalesOrder);
    EXPECT_EQ(entry_->OrderId(), 0);
    EXPECT_EQ(entry_->Title(), "new");
    const int firstTable = Scalar("select first 1 tableid from RTable order by code").toInt();
    EXPECT_EQ(entry_->TableId(), firstTable);

    entry_->ItemListEnter(ItemByCode("1001"));
    ASSERT_NE(entry_->OrderId(), 0);
    EXPECT_EQ(
        Scalar("select tableid from SOrder where orderid=:o", {{"o", entry_->OrderId()}}).toInt(),
        firstTable);
    EXPECT_EQ(QtyOf("1001"), 1);
    // Item 1001 sells at 0.89, so one unit gives that subtotal.
    EXPECT_NEAR(entry_->Totals().SubTotal, 0.89, 1e-9);
    EXPECT_TRUE(entry_->Title().endsWith(" open"));
}

TEST_F(OrderEntryTest, NewOrderShowsTheNewestOpenOrderUnlessAlwaysNew) {
    entry_->OpenOrderWindow(otSalesOrder);
    entry_->ItemListEnter(ItemByCode("1001"));
    const int first = entry_->OrderId();
    // Leave closes the window but not the order, so opening again finds that order as the newest
    // open one.
    entry_->Leave();

    entry_->OpenOrderWindow(otSalesOrder);
    EXPECT_EQ(entry_->OrderId(), first);
    entry_->Leave();

    // With this preference set, opening makes a new empty order even though the earlier one is
    // still open.
    prefs_.AwaysNewOrder = true;
    entry_->OpenOrderWindow(otSalesOrder);
    EXPECT_NE(entry_->OrderId(), first);
    EXPECT_NE(entry_->OrderId(), 0);
    EXPECT_TRUE(entry_->Lines().isEmpty());
}

TEST_F(OrderEntryTest, CodeFieldTable) {
    entry_->OpenOrderWindow(otSalesOrder);
    struct Case {
        QString typed;
        bool enter;    // typed then Enter (else only typed)
        bool cleared;  // the field is to be emptied
        QString code;  // item checked afterwards
        double qty;    // its line quantity afterwards
    };
    // Each row builds on the quantity left by the row before it. 3*1001 gives 3, +1001 makes 4, a
    // count that is not a number adds 1 for 5, -2 leaves 3, a bare minus removes one for 2, and a
    // count of 0 keeps 2.
    const Case cases[] = {
        {"3*1001", true, true, "1001", 3},         {" +1001 ", true, true, "1001", 4},
        {"x*1001", true, true, "1001", 5},  // a count that is not a number counts as 1
        {"-2*1001", true, true, "1001", 3},        {"-1001", true, true, "1001", 2},
        {"0*1001", true, true, "1001", 2},          // a count of 0 adds nothing
        {"2000100010020", false, true, "1002", 1},  // 13 digits: at once, without Enter
        {"200010001002", false, false, "1002", 1},  // 12 digits wait for Enter
        {"200010001002", true, false, "1002", 1},   // and then match no code or barcode
        {"9999", true, false, "1002", 1},           // unknown: the text stays
        {"2000100010037", true, true, "1003", 1},   // a barcode typed with Enter
    };
    // CodeEnter and CodeTextChanged both return whether the field is to be cleared. A false result
    // means the typed text stays in the field for the user to correct.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        const bool cleared =
            c.enter ? entry_->CodeEnter(c.typed) : entry_->CodeTextChanged(c.typed);
        EXPECT_EQ(cleared, c.cleared);
        EXPECT_EQ(QtyOf(c.code), c.qty);
    }
}

TEST_F(OrderEntryTest, AskedQuantityAndVariableLengthBarcodes) {
    prefs_.ShowChooseItemQty = true;
    entry_->OpenOrderWindow(otSalesOrder);
    // The answered text becomes the quantity of the next item chosen. The same question is asked
    // for a code typed with Enter.
    prompts_.AnswerText("4");
    entry_->ItemChosen(ItemByCode("1004"));
    EXPECT_EQ(QtyOf("1004"), 4);
    prompts_.AnswerCancel();  // cancelling the dialog yields 1
    entry_->ItemChosen(ItemByCode("1005"));
    EXPECT_EQ(QtyOf("1005"), 1);
    prompts_.AnswerText("2");
    EXPECT_TRUE(entry_->CodeEnter("1006"));
    EXPECT_EQ(QtyOf("1006"), 2);

    // With variable-length barcodes on, a code is taken as soon as it matches an item's barcode
    // exactly. Six of the seven digits therefore leave the field as it is.
    prefs_.ProcVarLenBarcodes = true;
    const int item = NewItem("Loose nuts", 3.5, "1234567");
    EXPECT_FALSE(entry_->CodeTextChanged("123456"));
    EXPECT_TRUE(entry_->CodeTextChanged("1234567"));
    ASSERT_GE(Row("1234567"), -1);
    bool found = false;
    for (const auto& l : entry_->Lines())
        if (l.itemId == item) {
            found = true;
            EXPECT_EQ(l.qty, 1);
            EXPECT_NEAR(l.price, 3.5, 1e-9);
        }
    EXPECT_TRUE(found);
    // The lines and the item made here are deleted, so later tests on this database find the
    // catalogue as it was.
    Co().Execute("delete from MenuItem");
    TQuery d(Co(), "delete from Item where itemid=:i");
    d.Param("i", item).ExecSQL();
}

TEST_F(OrderEntryTest, OrderListDigitsAndRemoveRules) {
    entry_->OpenOrderWindow(otSalesOrder);
    entry_->ItemListEnter(ItemByCode("1001"));
    // A digit key on a row adds that many to the line: 1 plus 5 makes 6.
    entry_->OrderListKey(0, u'5');
    EXPECT_EQ(QtyOf("1001"), 6);
    // Minus turns on remove mode for the next digit only, so the 2 takes 6 down to 4.
    entry_->OrderListKey(0, u'-');
    EXPECT_TRUE(entry_->RemoveMode());
    entry_->OrderListKey(0, u'2');
    EXPECT_EQ(QtyOf("1001"), 4);
    EXPECT_FALSE(entry_->RemoveMode());  // back to add after each digit
    // Remove Item takes one unit off, from 4 to 3.
    entry_->RemoveItem(0);
    EXPECT_EQ(QtyOf("1001"), 3);

    // Remove Item only for administrators: a plain worker cannot lower the line at all.
    prefs_.OnlyAdminsCanRemoveItem = true;
    rights_.isAdmin = false;
    const int order = entry_->OrderId();
    // A new entry is made so that the non-admin rights apply, and the order is shown again in it.
    Make();
    entry_->ShowOrder(order, otSalesOrder);
    EXPECT_FALSE(entry_->CommandShown(TEntryCommand::RemoveItem));
    entry_->RemoveItem(0);
    // The field is still cleared even though the minus code removes nothing.
    EXPECT_TRUE(entry_->CodeEnter("-1001"));
    EXPECT_EQ(QtyOf("1001"), 3);

    prefs_.OnlyAdminsCanRemoveItem = false;
    // With one-press removal the whole line goes at once, not a single unit.
    prefs_.RemoveAllItemsOnePress = true;
    entry_->RemoveItem(0);
    EXPECT_TRUE(entry_->Lines().isEmpty());
}

TEST_F(OrderEntryTest, CommandRules) {
    entry_->OpenOrderWindow(otSalesOrder);
    EXPECT_FALSE(entry_->CommandShown(TEntryCommand::CloseOrder));  // no lines yet
    entry_->ItemListEnter(ItemByCode("1001"));
    EXPECT_TRUE(entry_->CommandShown(TEntryCommand::CloseOrder));
    EXPECT_TRUE(entry_->CommandShown(TEntryCommand::DeleteOrder));
    EXPECT_FALSE(entry_->CommandShown(TEntryCommand::CreateOrder));
    // Preference changes show up without a new entry. The admin-only rules below are checked only
    // after Make, with a non-admin.
    prefs_.ShowChangePrice = false;
    EXPECT_FALSE(entry_->CommandShown(TEntryCommand::ChangePrice));
    prefs_.ShowChangePrice = true;
    prefs_.OnlyAdminsCanChangePrice = true;

    main_.OnlyAdminsCanCloseOrder = true;
    main_.OnlyAdminsCanDeleteOrder = true;
    rights_.isAdmin = false;
    const int order = entry_->OrderId();
    Make();
    entry_->ShowOrder(order, otSalesOrder);
    EXPECT_FALSE(entry_->CommandShown(TEntryCommand::CloseOrder));
    EXPECT_FALSE(entry_->CommandShown(TEntryCommand::DeleteOrder));
    EXPECT_FALSE(entry_->CommandShown(TEntryCommand::ChangePrice));
    EXPECT_TRUE(entry_->CommandShown(TEntryCommand::ChangeQty));
    // The caption names the kind of document: "Add to Order" here, "Add to Quote" for a quote.
    EXPECT_EQ(entry_->AddCaption(), "Add to Order");
}

TEST_F(OrderEntryTest, TaxFreeAnswerIsStoredAsGiven) {
    entry_->OpenOrderWindow(otSalesOrder);
    entry_->ItemListEnter(ItemByCode("1001"));
    // Yes sets tax-free and No clears it again. The stored flag follows the last answer, "0" after
    // No.
    prompts_.Answer(TModalResult::Yes);
    entry_->TaxFree();
    EXPECT_TRUE(entry_->IsTaxFree());
    prompts_.Answer(TModalResult::No);
    entry_->TaxFree();
    EXPECT_FALSE(entry_->IsTaxFree());
    EXPECT_EQ(Scalar("select istaxfree from SOrder where orderid=:o", {{"o", entry_->OrderId()}})
                  .toString(),
              "0");
}

TEST_F(OrderEntryTest, DeleteOrderStartsAFreshOrder) {
    entry_->OpenOrderWindow(otSalesOrder);
    entry_->ItemListEnter(ItemByCode("1001"));
    const int order = entry_->OrderId();
    prompts_.Answer(TModalResult::Yes);
    // Once confirmed, the order row is deleted and a new empty order is shown, not id 0.
    entry_->DeleteOrder();
    EXPECT_TRUE(prompts_.WasAsked("Are you sure you want to delete this order?"));
    EXPECT_NE(entry_->OrderId(), order);
    EXPECT_NE(entry_->OrderId(), 0);
    EXPECT_TRUE(entry_->Lines().isEmpty());
    EXPECT_EQ(Scalar("select count(*) from SOrder where orderid=:o", {{"o", order}}).toInt(), 0);
}

TEST_F(OrderEntryTest, DeleteFromAStaleScreenLeavesAnOrderClosedAndPaidElsewhere) {
    entry_->OpenOrderWindow(otSalesOrder);
    entry_->ItemListEnter(ItemByCode("1001"));
    const int order = entry_->OrderId();
    // Another workstation takes payment and closes while this screen still shows it open.
    Co().Execute("insert into OrderPmnt (orderid, paidforid, paid, status) values (:o, 0, 5, 1)",
                 {{"o", order}});
    Co().Execute("update SOrder set status=1 where orderid=:o", {{"o", order}});
    // The delete is confirmed, but the order was already closed elsewhere. The message is shown
    // instead, and the order, its line and the payment made elsewhere all stay, while the window
    // moves off the order.
    prompts_.Answer(TModalResult::Yes);
    entry_->DeleteOrder();
    EXPECT_TRUE(prompts_.WasAsked("This order has already been closed on another workstation."));
    EXPECT_EQ(Scalar("select status from SOrder where orderid=:o", {{"o", order}}).toInt(), 1);
    EXPECT_EQ(LineCount(order), 1);
    EXPECT_EQ(Scalar("select count(*) from OrderPmnt where orderid=:o", {{"o", order}}).toInt(), 1);
    EXPECT_NE(entry_->OrderId(), order);
}

TEST_F(OrderEntryTest, QuoteCreatesOrderAndStays) {
    entry_->OpenOrderWindow(otQuote);
    EXPECT_EQ(entry_->AddCaption(), "Add to Quote");
    const int quote = entry_->OrderId();
    ASSERT_NE(quote, 0);
    // Two units of 1007 go onto the quote. CreateOrder copies them into a new sales order and
    // leaves the quote open (status 0) with its line.
    EXPECT_TRUE(entry_->CodeEnter("2*1007"));
    EXPECT_TRUE(entry_->CommandShown(TEntryCommand::CreateOrder));
    EXPECT_FALSE(entry_->CommandShown(TEntryCommand::CloseOrder));
    entry_->CreateOrder();
    EXPECT_NE(entry_->OrderId(), quote);
    EXPECT_EQ(entry_->Kind(), otSalesOrder);
    EXPECT_EQ(QtyOf("1007"), 2);
    EXPECT_EQ(Scalar("select status from SOrder where orderid=:o", {{"o", quote}}).toInt(), 0);
    EXPECT_EQ(LineCount(quote), 1);
}

TEST_F(OrderEntryTest, ClosingWithPayment) {
    entry_->OpenOrderWindow(otSalesOrder);
    entry_->CodeEnter("1001");
    const int order = entry_->OrderId();

    payment_.accept = false;  // cancelled: the order stays open
    EXPECT_FALSE(entry_->CloseOrder());
    // The payment window was opened once for this order even though the payment was cancelled.
    EXPECT_EQ(payment_.orders, QList<int>{order});
    EXPECT_TRUE(entry_->IsOpen());
    EXPECT_EQ(entry_->OrderId(), order);

    payment_.accept = true;  // paid: closed and posted; the table has no other open order
    EXPECT_TRUE(entry_->CloseOrder());
    EXPECT_EQ(Scalar("select status from SOrder where orderid=:o", {{"o", order}}).toInt(), 1);
    EXPECT_TRUE(ledger_.posted.contains(order));
    // After the close the window clears to an order not yet made, because the table has no other
    // open order.
    EXPECT_EQ(entry_->OrderId(), 0);
    EXPECT_EQ(entry_->Title(), "new");

    // Without taking payment no window opens; the next open order of the table is shown.
    const int older = store_->MakeNewOrder(otSalesOrder, entry_->TableId());
    entry_->CodeEnter("1002");
    const int current = entry_->OrderId();
    ASSERT_NE(current, older);
    main_.Takepayment = false;
    payment_.orders.clear();
    EXPECT_TRUE(entry_->CloseOrder());
    EXPECT_TRUE(payment_.orders.isEmpty());
    EXPECT_EQ(entry_->OrderId(), older);
}

// A code that carries no price leaves the price to the item's schedule; one that carries a
// price keeps it.
TEST_F(OrderEntryTest, ScannedCodesWithoutAPriceTakeTheScheduledPrice) {
    // The fixed clock falls on a Monday, so the schedule rows, which set only dmonday, apply with
    // price 5.
    clock_.Set(QDateTime(QDate(2026, 3, 2), QTime(12, 0)));  // a Monday
    const int plain =
        NewItem("Scheduled plain", 9, "2200001000001", {"usepricesched='1'", "code='9901'"});
    const int loose =
        NewItem("Scheduled loose", 9, "22000020", {"usepricesched='1'", "code='9902'"});
    const int priced =
        NewItem("Scheduled priced", 9, "2200003", {"usepricesched='1'", "code='9903'"});
    for (int item : {plain, loose, priced})
        Co().Execute("insert into PriceSchedule (itemid, price, dmonday) values (:i, 5, '1')",
                     {{"i", item}});
    prefs_.ProcVarLenBarcodes = true;
    prefs_.PriceInBarcode = true;
    prefs_.BarcodeQtyOne = true;
    entry_->OpenOrderWindow(otSalesOrder);
    EXPECT_TRUE(entry_->CodeTextChanged("2200001000001"));
    EXPECT_TRUE(entry_->CodeTextChanged("22000020"));
    EXPECT_TRUE(entry_->CodeTextChanged("2200003012345"));  // 1.2345 in the code
    QMap<int, double> prices;
    for (const auto& l : entry_->Lines()) prices[l.itemId] = l.price;
    // The plain and loose items carry no price in their codes, so each takes the scheduled 5
    // rather than the item's 9. The priced item keeps the price read from its code.
    EXPECT_DOUBLE_EQ(prices.value(plain), 5);
    EXPECT_DOUBLE_EQ(prices.value(loose), 5);
    EXPECT_DOUBLE_EQ(prices.value(priced), 1.2345);
}

TEST_F(OrderEntryTest, ChangeQtyRefusesNothingOrLessAndGuardsSentLines) {
    prefs_.ShowChooseItemQty = true;
    struct Case {
        const char* what;
        int status;
        bool canRemoveSent;
        const char* answer;  // nullptr: the question is cancelled
        double qty;          // the line's quantity afterwards (it starts at 3)
        const char* shown;   // part of the message shown, "" for none
    } cases[] = {
        {"cancelled", lsNew, false, nullptr, 3, ""},
        {"raised", lsNew, false, "5", 5, ""},
        {"lowered", lsNew, false, "2", 2, ""},
        {"zero", lsNew, true, "0", 3, "more than 0"},
        {"negative", lsNew, true, "-2", 3, "more than 0"},
        {"sent line lowered", lsReopened, false, "2", 3, "cannot be lowered"},
        {"sent line lowered where allowed", lsReopened, true, "2", 2, ""},
        {"sent line raised", lsReopened, false, "4", 4, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts a new order of 3 x 1001 and sets the line's kitchen status directly.
        // The cases use lsReopened for a line already sent.
        prefs_.CanRemoveNotifiedItems = c.canRemoveSent;
        entry_->OpenOrderWindow(otSalesOrder);
        EXPECT_TRUE(entry_->CodeEnter("3*1001"));
        const int order = entry_->OrderId();
        Co().Execute("update MenuItem set status=:s where orderid=:o",
                     {{"s", c.status}, {"o", order}});
        // Messages from the previous case are cleared, so each case sees only its own.
        prompts_.Reset();
        if (c.answer)
            prompts_.AnswerText(c.answer);
        else
            prompts_.AnswerCancel();
        entry_->ChangeQty(Row("1001"));
        EXPECT_DOUBLE_EQ(
            Scalar("select qty from MenuItem where orderid=:o", {{"o", order}}).toDouble(), c.qty);
        if (*c.shown)
            EXPECT_TRUE(prompts_.WasAsked(c.shown)) << prompts_.Messages().join('|').toStdString();
        else
            EXPECT_TRUE(prompts_.Messages().isEmpty())
                << prompts_.Messages().join('|').toStdString();
        // Leaves the window and deletes every order and line, so the next case again finds no open
        // order and makes a new one.
        entry_->Leave();
        Co().Execute("delete from MenuItem");
        Co().Execute("delete from SOrder");
    }
}

TEST_F(OrderEntryTest, AFailedCloseAfterPaymentShowsWhyAndKeepsTheOrderWithItsPayments) {
    entry_->OpenOrderWindow(otSalesOrder);
    entry_->CodeEnter("1001");
    const int order = entry_->OrderId();
    TQuery client(Co(),
                  "insert into Client (fname, lname) values ('Ida', 'Close') returning clientid");
    client.ExecSQL();
    Co().Execute("update SOrder set clientid=:c where orderid=:o",
                 {{"c", client.FieldByName("clientid").AsInteger()}, {"o", order}});
    // The payment window stored a payment; then a step of the close fails.
    Co().Execute("insert into OrderPmnt (orderid, paidforid, paid, status) values (:o, 0, 5, 0)",
                 {{"o", order}});
    // With the loyalty program on, the close calls the recordLoyaltyPoints hook, which throws
    // here. The thrown text must be shown, and the order must stay open with its payment at status
    // 0, its line in place and no ledger posting.
    prefs_.UseLoyaltyPointsProgram = true;
    TOrderStoreHooks hooks;
    hooks.recordLoyaltyPoints = [](int, int) { throw std::runtime_error("points table is full"); };
    store_->SetHooks(hooks);

    EXPECT_FALSE(entry_->CloseOrder());
    EXPECT_TRUE(prompts_.WasAsked("points table is full"));
    EXPECT_EQ(Scalar("select status from SOrder where orderid=:o", {{"o", order}}).toInt(), 0);
    EXPECT_EQ(Scalar("select status from OrderPmnt where orderid=:o", {{"o", order}}).toInt(), 0);
    EXPECT_EQ(LineCount(order), 1);
    EXPECT_TRUE(ledger_.posted.isEmpty());
    EXPECT_EQ(entry_->OrderId(), order);
    EXPECT_TRUE(entry_->IsOpen());
}

TEST_F(OrderEntryTest, ChangesRefusedOnAnOrderClosedElsewhere) {
    entry_->OpenOrderWindow(otSalesOrder);
    entry_->CodeEnter("1001");
    const int order = entry_->OrderId();
    // The order is closed without the window knowing. The next change is refused, nothing is
    // deleted and the window moves off the order.
    TQuery u(Co(), "update SOrder set status=1 where orderid=:o");
    u.Param("o", order).ExecSQL();
    entry_->RemoveItem(0);
    EXPECT_TRUE(prompts_.WasAsked("This order has already been closed on another workstation."));
    EXPECT_EQ(LineCount(order), 1);
    EXPECT_NE(entry_->OrderId(), order);
}

// Prompts that let another workstation act while the next question is on screen.
struct TPromptsWithPause : TScriptedPrompts {
    std::function<void()> whileAsked;
    // Runs the hook once and clears it just before the scripted answer is taken. The other
    // workstation's change therefore lands while the question is on screen.
    void Pause() {
        if (auto f = std::exchange(whileAsked, {})) f();
    }
    std::optional<QString> AskText(const QString& caption, const QString& prompt,
                                   const QString& initial, bool password) override {
        Pause();
        return TScriptedPrompts::AskText(caption, prompt, initial, password);
    }
    std::optional<double> AskNumber(const QString& caption, const QString& prompt,
                                    double initial) override {
        Pause();
        return TScriptedPrompts::AskNumber(caption, prompt, initial);
    }
    std::optional<int> AskChoice(const QString& caption, const QString& prompt,
                                 const QStringList& items, int current) override {
        Pause();
        return TScriptedPrompts::AskChoice(caption, prompt, items, current);
    }
};

// An answer given while another workstation closed the order is not written to it: the order is
// dropped from the window with message 639.
TEST_F(OrderEntryTest, AnswersGivenWhileTheOrderWasClosedElsewhereAreNotWritten) {
    // A separate store and entry are built over the pausing prompts, so questions from both the
    // store and the window go through Pause.
    TPromptsWithPause prompts;
    TOrderStore store(Co(), prompts, clock_, prefs_, session_);
    store.SetTotals(stored_.get());
    store.SetLedger(&ledger_);
    TOrderEntry entry(Co(), store, prompts, clock_, prefs_, main_, totalsSettings_, rights_);
    prefs_.ShowChangePrice = true;
    prefs_.UseInventoryModule = true;
    prefs_.AllowSellWithZeroQty = true;
    ledger_.serials = {"SN-1"};
    const int modCat =
        Scalar("insert into ModCat (name) values ('Sauces') returning modcatid").toInt();
    Co().Execute("insert into Modifier (modcatid, name, price) values (:c, 'Mayo', 0.3)",
                 {{"c", modCat}});
    // Coded after the demo's items, which other tests find first in their category.
    const int serialized = NewItem("Serial", 10, {}, {"serialized='1'", "code='Z-1'"});
    const int withMods =
        NewItem("Fries", 2, {}, {QStringLiteral("modcatid=%1").arg(modCat), "code='Z-2'"});
    const int askedPrice = NewItem("Open price", 3, {}, {"askforprice='1'", "code='Z-3'"});

    // Each expected figure is the order as it stood before the command: price 0.89 rather than 5,
    // one line rather than two, no modifier, and the item's own price 3 rather than 9.99.
    struct Case {
        const char* what;
        std::function<void()> answer;
        std::function<void()> command;
        const char* figure;  // of the order :o, as it stood before the command
        double expected;
    } cases[] = {
        {"Change Price", [&] { prompts.AnswerNumber(5); }, [&] { entry.ChangePrice(0); },
         "select sum(price) from MenuItem where orderid=:o", 0.89},
        {"a serial number", [&] { prompts.AnswerText("SN-1"); },
         [&] { entry.ItemListEnter(serialized); }, "select count(*) from MenuItem where orderid=:o",
         1},
        {"a modifier", [&] { prompts.AnswerChoice(0); }, [&] { entry.ItemListEnter(withMods); },
         "select count(*) from MenuMod mm join MenuItem m on m.menuitemid=mm.menuitemid where "
         "m.orderid=:o",
         0},
        {"the price of an item added", [&] { prompts.AnswerNumber(9.99); },
         [&] { entry.ItemListEnter(askedPrice); },
         "select max(price) from MenuItem where orderid=:o", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        entry.OpenOrderWindow(otSalesOrder);
        ASSERT_TRUE(entry.CodeEnter("1001"));
        const int order = entry.OrderId();
        prompts.Reset();
        // The answer is scripted first and the closing hook is set after it, so the order is
        // closed between asking and answering.
        c.answer();
        prompts.whileAsked = [&] {
            Co().Execute("update SOrder set status=1 where orderid=:o", {{"o", order}});
        };
        c.command();
        // An empty whileAsked shows that Pause ran, that is, the command did ask a question.
        EXPECT_FALSE(prompts.whileAsked) << "nothing was asked";
        EXPECT_DOUBLE_EQ(Scalar(c.figure, {{"o", order}}).toDouble(), c.expected);
        EXPECT_TRUE(prompts.WasAsked("This order has already been closed on another workstation."));
        EXPECT_NE(entry.OrderId(), order);
        entry.Leave();
    }
}

// A scan is one change: the lookup, the line and the stored totals commit together, with the
// reads of what the window shows. Each transaction costs forced writes of the database's
// header and transaction pages, so more of them would slow every scan.
TEST_F(OrderEntryTest, AScanOrATypedCodeIsOneTransaction) {
    // In Firebird's monitoring table, mon$next_transaction is the number the next started
    // transaction will receive.
    const auto nextTransaction = [] {
        return Scalar("select mon$next_transaction from mon$database").toLongLong();
    };
    entry_->OpenOrderWindow(otSalesOrder);
    entry_->CodeEnter("1001");  // the order is made
    const int order = entry_->OrderId();
    const double before =
        Scalar("select total from SOrder where orderid=:o", {{"o", order}}).toDouble();

    qint64 start = nextTransaction();
    EXPECT_TRUE(entry_->CodeTextChanged("2000100010020"));
    // Between the two reads the count less one must be exactly one. The scan, with its lookup,
    // line, totals and the reads of what is shown, used a single transaction.
    EXPECT_EQ(nextTransaction() - start - 1, 1);
    start = nextTransaction();
    EXPECT_TRUE(entry_->CodeEnter("2*1001"));
    EXPECT_EQ(nextTransaction() - start - 1, 1);

    EXPECT_EQ(QtyOf("1001"), 3);
    EXPECT_EQ(QtyOf("1002"), 1);
    const double stored =
        Scalar("select total from SOrder where orderid=:o", {{"o", order}}).toDouble();
    // The stored total grew with the scan and equals the total the window shows.
    EXPECT_GT(stored, before);
    EXPECT_DOUBLE_EQ(stored, entry_->Totals().Total);

    // Closed on another workstation meanwhile: the scan writes nothing and says why.
    Co().Execute("update SOrder set status=1 where orderid=:o", {{"o", order}});
    entry_->CodeTextChanged("2000100010020");
    EXPECT_TRUE(prompts_.WasAsked("This order has already been closed on another workstation."));
    // Still the two lines, 1001 and 1002, that existed before the refused scan.
    EXPECT_EQ(LineCount(order), 2);
    EXPECT_NE(entry_->OrderId(), order);
}

// The lines shown are read before the scan commits. When the commit then fails, the window
// shows the order as stored, without the line that was refused.
TEST_F(OrderEntryTest, AScanWhoseCommitFailsIsNotShown) {
    entry_->OpenOrderWindow(otSalesOrder);
    entry_->CodeEnter("1001");
    const int order = entry_->OrderId();
    const int refused = Scalar("select itemid from Item where code='1002'").toInt();
    // The fixture's database serves the tests after this one too: the triggers go at the end.
    struct TDropRefusal {
        TFbConnection& co;
        ~TDropRefusal() {
            for (const char* sql : {"drop trigger refuse_commit", "drop trigger refuse_mark",
                                    "drop exception scan_refused"}) {
                try {
                    co.ExecuteDirect(sql);
                } catch (const EDatabaseError& e) {
                    ADD_FAILURE() << e.Message().toStdString();
                }
            }
        }
    } dropRefusal{Co()};
    Co().ExecuteDirect("create exception scan_refused 'the commit is refused'");
    // refuse_mark flags the transaction when a line of item 1002 is inserted. refuse_commit raises
    // the exception at commit when that flag is set, so the insert itself succeeds and only the
    // commit fails.
    Co().ExecuteDirect(QStringLiteral("create trigger refuse_mark for MenuItem after insert as "
                                      "begin if (new.itemid = %1) then "
                                      "rdb$set_context('USER_TRANSACTION', 'REFUSE', '1'); end")
                           .arg(refused));
    Co().ExecuteDirect(
        "create trigger refuse_commit on transaction commit as begin "
        "if (rdb$get_context('USER_TRANSACTION', 'REFUSE') = '1') then exception scan_refused; "
        "end");

    // The failed commit comes out of CodeEnter as EDatabaseError. Afterwards both the database and
    // the window hold the single 1001 line and the stored total.
    EXPECT_THROW(entry_->CodeEnter("1002"), EDatabaseError);
    EXPECT_EQ(LineCount(order), 1);
    ASSERT_EQ(entry_->Lines().size(), 1);
    EXPECT_EQ(entry_->Lines()[0].itemId,
              Scalar("select itemid from Item where code='1001'").toInt());
    EXPECT_DOUBLE_EQ(
        entry_->Totals().Total,
        Scalar("select total from SOrder where orderid=:o", {{"o", order}}).toDouble());

    // The next scan goes on from the order as stored.
    EXPECT_TRUE(entry_->CodeEnter("1001"));
    EXPECT_EQ(entry_->Lines().size(), 1);
    // The refused 1002 line does not reappear, and the next 1001 scan raises the stored line from
    // 1 to 2.
    EXPECT_EQ(QtyOf("1001"), 2);
}

TEST_F(OrderEntryTest, CategoryTreeAndSorting) {
    entry_->OpenOrderWindow(otSalesOrder);
    ASSERT_FALSE(entry_->Categories().isEmpty());
    // These are the demo's first top-level category and its first item by code, before sorting by
    // name is turned on.
    EXPECT_EQ(entry_->Categories().first().name, "Beverages");
    EXPECT_FALSE(entry_->CommandShown(TEntryCommand::BackToTop));
    ASSERT_FALSE(entry_->Items().isEmpty());
    EXPECT_EQ(entry_->Items().first().code, "1001");  // by code

    const int bev = entry_->Categories().first().itemCatId;
    // A child category is added under Beverages so that choosing Beverages goes down one level.
    TQuery ins(Co(),
               "insert into ItemCat (name, parenticid) values ('Soft drinks', :p) returning "
               "itemcatid");
    ins.Param("p", bev).ExecSQL();
    const int child = ins.Field(0).AsInteger();
    main_.SortItemsByName = true;
    // The catalogue is reloaded to pick up the new category and the name sort.
    entry_->ReloadCatalogue();
    EXPECT_EQ(entry_->Items().first().name, "Apple Juice 1 l");  // by name
    entry_->ChooseCategory(bev);
    EXPECT_EQ(entry_->Level(), 1);
    ASSERT_EQ(entry_->Categories().size(), 1);
    EXPECT_EQ(entry_->Categories().first().itemCatId, child);
    EXPECT_TRUE(entry_->CommandShown(TEntryCommand::BackToTop));
    // BackToTop returns to level 0 but keeps Beverages as the selected category.
    entry_->BackToTop();
    EXPECT_EQ(entry_->Level(), 0);
    EXPECT_EQ(entry_->SelectedCategory(), bev);
    // The child category is deleted again because this database serves later tests.
    TQuery del(Co(), "delete from ItemCat where itemcatid=:c");
    del.Param("c", child).ExecSQL();
}

TEST_F(OrderEntryTest, TypedDiscountIsShownAndStoredWhenLeaving) {
    entry_->OpenOrderWindow(otSalesOrder);
    entry_->CodeEnter("10*1001");
    const int order = entry_->OrderId();
    int asked = 0;
    // The discount dialog hook counts its calls and always answers with a rate of 0.1.
    entry_->Hooks().askDiscount = [&](const TOrderDiscount&) -> std::optional<TOrderDiscount> {
        ++asked;
        TOrderDiscount d;
        d.Rate = 0.1;
        return d;
    };
    prefs_.CanTypeDiscount = false;
    prefs_.ShowChooseDiscount = false;
    entry_->ChooseDiscount();  // neither typing nor the list is allowed
    EXPECT_EQ(asked, 0);
    prefs_.CanTypeDiscount = true;
    entry_->ChooseDiscount();
    EXPECT_EQ(asked, 1);
    // Ten units of 1001 at 0.89 make 8.90, and 10 % of that is the 0.89 discount.
    EXPECT_EQ(entry_->DiscountText(), "10 %");
    EXPECT_NEAR(entry_->Totals().Discount, 0.89, 1e-9);
    entry_->Leave();
    // The rate 0.1 is stored as the percentage 10 when the window is left, and it is read back as
    // 0.1 when the order is shown again.
    EXPECT_NEAR(Scalar("select disc_perc from SOrder where orderid=:o", {{"o", order}}).toDouble(),
                10, 1e-9);
    entry_->ShowOrder(order, otSalesOrder);
    EXPECT_NEAR(entry_->Discount().Rate, 0.1, 1e-9);
}

TEST_F(OrderEntryTest, EighteenDigitCodesAndTheSalesLocationFilter) {
    prefs_.Is18DigitsBarcode = true;
    entry_->OpenOrderWindow(otSalesOrder);
    // 13 digits now wait for Enter; 18 digits of a weighed item (7 digits of its code, 6 of
    // quantity in thousandths, 5 of amount) are taken at once.
    EXPECT_FALSE(entry_->CodeTextChanged("2000100010013"));
    const int item = NewItem("Cheese by weight", 10, "2123456");
    EXPECT_TRUE(entry_->CodeTextChanged("212345600150001500"));
    double qty = 0;
    for (const auto& l : entry_->Lines())
        if (l.itemId == item) qty = l.qty;
    EXPECT_NEAR(qty, 1.5, 1e-9);  // 001500 thousandths
    Co().Execute("delete from MenuItem");

    // With sales locations only the items of this workstation's location are offered.
    TQuery loc(Co(), "insert into SalesLoc (name) values ('Kiosk') returning saleslocid");
    loc.ExecSQL();
    // The session's sales location becomes the new Kiosk, and only item 1003 is linked to it.
    store_->Session().salesLocId = loc.Field(0).AsInteger();
    TQuery link(Co(), "insert into ItemSalesLoc (itemid, saleslocid) values (:i, :l)");
    link.Param("i", ItemByCode("1003")).Param("l", store_->Session().salesLocId).ExecSQL();
    prefs_.UseSalesLocations = true;
    entry_->ReloadCatalogue();
    ASSERT_EQ(entry_->Items().size(), 1);
    EXPECT_EQ(entry_->Items().first().code, "1003");
    // Item 1001 is not sold at this location, so its code is refused and the field keeps the text.
    EXPECT_FALSE(entry_->CodeEnter("1001"));
    EXPECT_TRUE(entry_->CodeEnter("1003"));
    EXPECT_EQ(QtyOf("1003"), 1);
    // Links, lines and the weighed item are deleted so that later tests see the full catalogue.
    Co().Execute("delete from ItemSalesLoc");
    Co().Execute("delete from MenuItem");
    TQuery d(Co(), "delete from Item where itemid=:i");
    d.Param("i", item).ExecSQL();
}

// A stock posting that fails after the close leaves the sale closed; the cashier is told why and
// may post it again at once.
TEST_F(OrderEntryTest, AFailedStockPostingIsShownAndCanBePostedAgain) {
    main_.Takepayment = false;
    // Both answers are tried, each with a new entry: Yes posts the stock again at once, and No
    // leaves it unposted.
    for (const bool again : {true, false}) {
        SCOPED_TRACE(again);
        Make();
        entry_->OpenOrderWindow(otSalesOrder);
        entry_->CodeEnter("1001");
        const int order = entry_->OrderId();
        ledger_.posted.clear();
        // The ledger is set to fail one posting. The message must name the stock step and the lock
        // conflict.
        ledger_.failPosts = 1;
        prompts_.AnswerChoice(0);  // the order type asked before closing
        prompts_.Answer(again ? TModalResult::Yes : TModalResult::No);
        // The close itself succeeds and the order has status 1 even though the stock posting
        // failed.
        ASSERT_TRUE(entry_->CloseOrder());
        EXPECT_EQ(Scalar("select status from SOrder where orderid=:o", {{"o", order}}).toInt(), 1);
        ASSERT_FALSE(prompts_.Messages().isEmpty());
        EXPECT_TRUE(prompts_.Messages().last().contains("could not be taken out of stock") &&
                    prompts_.Messages().last().contains("lock conflict"))
            << prompts_.Messages().last().toStdString();
        // (Two empty lists are not compared: Qt passes a null pointer to memcmp for them.)
        ASSERT_EQ(ledger_.posted.size(), again ? 1 : 0);
        if (again) {
            EXPECT_EQ(ledger_.posted.first(), order);
        }
        entry_->Leave();
    }
}

TEST_F(OrderEntryTest, ReopeningAndOwnOrders) {
    // Reopening needs canReopen, and Make is called so that the entry has it.
    rights_.canReopen = true;
    main_.Takepayment = false;
    Make();
    entry_->OpenOrderWindow(otSalesOrder);
    entry_->CodeEnter("1001");
    const int order = entry_->OrderId();
    ASSERT_TRUE(entry_->CloseOrder());
    entry_->ShowOrder(order, otSalesOrder);
    // A closed order shown again is read-only: the Add command is hidden and a typed code is
    // refused.
    EXPECT_FALSE(entry_->IsOpen());
    EXPECT_FALSE(entry_->CommandShown(TEntryCommand::AddToOrder));
    EXPECT_TRUE(entry_->CodeEnter("1002") == false);
    ASSERT_TRUE(entry_->CommandShown(TEntryCommand::OpenOrder));
    entry_->OpenOrder();
    EXPECT_TRUE(entry_->IsOpen());
    entry_->Leave();

    // Once reconciled or z-closed, its payments were counted: it stays closed.
    for (const int counted : {osReconciled, osZClosed}) {
        SCOPED_TRACE(counted);
        // The counted status is written straight into the order before reopening is tried. The
        // refusal message is shown and the status stays as written.
        Co().Execute("update SOrder set status=:s where orderid=:o",
                     {{"s", counted}, {"o", order}});
        entry_->ShowOrder(order, otSalesOrder);
        ASSERT_TRUE(entry_->CommandShown(TEntryCommand::OpenOrder));
        entry_->OpenOrder();
        EXPECT_TRUE(prompts_.WasAsked("It cannot be opened again."));
        EXPECT_FALSE(entry_->IsOpen());
        EXPECT_EQ(Scalar("select status from SOrder where orderid=:o", {{"o", order}}).toInt(),
                  counted);
        entry_->Leave();
    }

    // Another worker's open order on the table is not shown to a worker who sees only his own.
    main_.WorkerCanSeeOwnOrders = true;
    rights_.isAdmin = false;
    // Worker 2 becomes the session's worker, and a new store and entry are made for that session.
    // With only own orders visible and no admin rights, the window finds no order to show.
    session_.workerId = 2;
    store_ = std::make_unique<TOrderStore>(Co(), prompts_, clock_, prefs_, session_);
    Make();
    entry_->OpenOrderWindow(otSalesOrder);
    EXPECT_EQ(entry_->OrderId(), 0);
}

TEST_F(OrderEntryTest, ThePrintBillQuestionStaysWhenItsBoxIsCleared) {
    main_.Takepayment = false;
    main_.AskForPrintBillAfterCloseOrder = true;
    prefs_.ShowOrderTypeButton = false;
    prefs_.ShowClientTypeButton = false;
    // The print hook reports success, so printing never blocks this close.
    entry_->Hooks().printBill = [](int) { return true; };
    entry_->OpenOrderWindow(otSalesOrder);
    entry_->CodeEnter("1001");
    // The "don't show again" box is answered unticked and the question with No. Printing after
    // closing stays off and the question stays on.
    prompts_.AnswerCheckBox(false);
    prompts_.Answer(TModalResult::No);
    EXPECT_TRUE(entry_->CloseOrder());
    EXPECT_FALSE(main_.PrintBillAfterCloseOrder);
    EXPECT_TRUE(main_.AskForPrintBillAfterCloseOrder);
}

TEST_F(OrderEntryTest, BillPrintingAroundClosing) {
    main_.Takepayment = false;
    main_.AskForPrintBillAfterCloseOrder = true;
    main_.PrintBillAfterCloseOrder = false;
    prefs_.ShowOrderTypeButton = false;
    prefs_.ShowClientTypeButton = false;
    bool printOk = false;
    QList<int> printed;
    // Records every print attempt and returns printOk, so the first close can be made to fail at
    // printing.
    entry_->Hooks().printBill = [&](int orderId) {
        printed.append(orderId);
        return printOk;
    };
    entry_->OpenOrderWindow(otSalesOrder);
    entry_->CodeEnter("1001");
    const int order = entry_->OrderId();

    // Yes to the question: printing after closing is switched on, the question off; the
    // print fails, so the order stays open.
    prompts_.Answer(TModalResult::Yes);
    EXPECT_FALSE(entry_->CloseOrder());
    EXPECT_TRUE(prompts_.WasAsked("Would you like to print bill now?"));
    EXPECT_TRUE(main_.PrintBillAfterCloseOrder);
    EXPECT_FALSE(main_.AskForPrintBillAfterCloseOrder);
    // CheckBoxesShown lists each box's text with its state, and the box is expected ticked here.
    const QList<QPair<QString, bool>> shownTicked{{"Dont show me this message again", true}};
    EXPECT_EQ(prompts_.CheckBoxesShown(), shownTicked);
    EXPECT_EQ(printed, QList<int>{order});
    EXPECT_EQ(Scalar("select status from SOrder where orderid=:o", {{"o", order}}).toInt(), 0);

    // With printing succeeding, the same order closes; the question is not asked again because it
    // was switched off.
    printOk = true;
    EXPECT_TRUE(entry_->CloseOrder());
    EXPECT_EQ(Scalar("select status from SOrder where orderid=:o", {{"o", order}}).toInt(), 1);
}

TEST_F(OrderEntryTest, WithoutCategoriesAddToOrderSearches) {
    // Without categories the catalogue lists are empty, and Add to Order goes straight to the
    // chooseItem search hook, which answers with item 1009.
    prefs_.ShowItemsCats = false;
    entry_->OpenOrderWindow(otSalesOrder);
    EXPECT_TRUE(entry_->Categories().isEmpty());
    EXPECT_TRUE(entry_->Items().isEmpty());
    QStringList searched;
    entry_->Hooks().chooseItem = [&](const QString& text) {
        searched << text;
        return ItemByCode("1009");
    };
    entry_->AddToOrderCommand();
    EXPECT_EQ(searched.size(), 1);
    EXPECT_EQ(QtyOf("1009"), 1);

    // With name search on, a text matching several items opens the search on that text.
    prefs_.SearchItemName = true;
    // The text after "2*" is passed to the search hook without the count. Its answer 1009 is added
    // twice, so the 1 from before becomes 3.
    EXPECT_TRUE(entry_->CodeEnter("2*juice"));
    EXPECT_EQ(searched.last(), "juice");
    EXPECT_EQ(QtyOf("1009"), 3);
}

TEST_F(OrderEntryTest, OrderTypeAndNumberedClientTypeAreAskedAtClosing) {
    main_.Takepayment = false;
    prefs_.ShowOrderTypeButton = true;
    prefs_.ShowClientTypeButton = true;
    entry_->OpenOrderWindow(otSalesOrder);
    entry_->CodeEnter("1001");
    const int first = entry_->OrderId();
    // The close asks for the order type first and the client type second, and the scripted choices
    // follow that order.
    prompts_.AnswerChoice(1);  // order type
    prompts_.AnswerChoice(0);  // client type
    ASSERT_TRUE(entry_->CloseOrder());
    const auto row = [](int order, const char* col) {
        return Scalar(QStringLiteral("select %1 from SOrder where orderid=:o").arg(col),
                      {{"o", order}});
    };
    EXPECT_FALSE(row(first, "ordertypeid").isNull());
    // The first order of the chosen client type gets number 1, and the next order asking for the
    // same type gets 2.
    EXPECT_EQ(row(first, "clienttypeno").toInt(), 1);

    entry_->CodeEnter("1002");
    prompts_.AnswerChoice(0);
    entry_->ChooseClientType();
    EXPECT_EQ(entry_->ClientTypeNo(), 2);  // the next number of that client type
}

TEST_F(OrderEntryTest, ModifierRowsAreListedAndRemovedOneAtATime) {
    prefs_.ShowRemoveModifier = true;
    prefs_.OnlyAdminsCanRemoveModifier = false;
    entry_->OpenOrderWindow(otSalesOrder);
    entry_->CodeEnter("1005");
    TQuery m(Co(),
             "insert into Modifier (name, price) values ('Extra grind', 0.5) returning "
             "modifierid");
    m.ExecSQL();
    // The modifier is added through the store rather than the window, so GetOrder must read the
    // order again before it shows up as its own row under the line.
    store_->AddModifier(entry_->Lines().first().menuItemId, m.Field(0).AsInteger(), 2, 0.5);
    entry_->GetOrder();
    ASSERT_EQ(entry_->Lines().size(), 2);
    const TOrderLineRow mod = entry_->Lines()[1];
    EXPECT_TRUE(mod.IsModifier());
    EXPECT_EQ(mod.name.trimmed(), "Extra grind");
    // Modifier rows are indented with a leading space.
    EXPECT_TRUE(mod.name.startsWith(' '));
    // One 1005 at 6.99 plus two modifiers at 0.5 each.
    EXPECT_NEAR(entry_->Totals().SubTotal, 6.99 + 1.0, 1e-9);

    entry_->RemoveModifier(0);  // a line row is no modifier: nothing happens
    EXPECT_EQ(entry_->Lines()[1].qty, 2);
    // Each removal takes one off the modifier's count, and the second removal takes its row away
    // as well.
    entry_->RemoveModifier(1);
    EXPECT_EQ(entry_->Lines()[1].qty, 1);
    entry_->RemoveModifier(1);
    EXPECT_EQ(entry_->Lines().size(), 1);
    Co().Execute("delete from MenuItem");
    TQuery d(Co(), "delete from Modifier where modifierid=:m");
    d.Param("m", m.Field(0).AsInteger()).ExecSQL();
}

}  // namespace

// After each change the lines and totals shown are those of the order read afresh, whether the
// change read its own line alone or the whole order again: this till's scans, removals and
// counts, and changes another workstation made in between (a line, a count, a modifier, a
// kitchen status).
TEST_F(OrderEntryTest, WhatIsShownAfterEachChangeIsTheOrderReadAfresh) {
    // Totals carry 8 % tax, so the tax figure is compared too. Make rebuilds the entry with these
    // settings.
    TTotalsSettings taxed;
    taxed.Taxes.CalcTax = true;
    taxed.Taxes.TaxRate = 8;
    totalsSettings_ = taxed;
    Make();
    entry_->OpenOrderWindow(otSalesOrder);
    ASSERT_TRUE(entry_->CodeEnter("1001"));
    const int order = entry_->OrderId();
    // A second connection stands for another workstation writing to the same order.
    const std::unique_ptr<TFbConnection> other = db_->OpenAnother();
    // Formats every row and the totals as text, so two entries can be compared and a failure shows
    // both in full.
    auto text = [](const TOrderEntry& e) {
        QStringList rows;
        for (const TOrderLineRow& l : e.Lines())
            rows << QStringLiteral("%1/%2 %3 %4x%5 s%6")
                        .arg(l.menuItemId)
                        .arg(l.menuModId)
                        .arg(l.name)
                        .arg(l.qty)
                        .arg(l.price)
                        .arg(l.status);
        rows << QStringLiteral("sub %1 tax %2 total %3")
                    .arg(e.Totals().SubTotal)
                    .arg(e.Totals().Tax[0])
                    .arg(e.Totals().Total);
        return rows.join('\n').toStdString();
    };
    // Newest line of the order by id, which the changes made elsewhere target.
    auto lastLine = [&] {
        return Scalar("select max(menuitemid) from MenuItem where orderid=:o", {{"o", order}});
    };
    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"a scan", [&] { entry_->CodeEnter("1002"); }},
        {"another", [&] { entry_->CodeEnter("3*1003"); }},
        {"a line added on another workstation, then a scan",
         [&] {
             other->Execute(
                 "insert into MenuItem (orderid, itemid, qty, price, status) values "
                 "(:o, :i, 2, 1.25, 0)",
                 {{"o", order}, {"i", ItemByCode("1004")}});
             entry_->CodeEnter("1001");
         }},
        {"a count changed elsewhere, then a removal here",
         [&] {
             other->Execute("update MenuItem set qty = 5 where menuitemid = :m",
                            {{"m", lastLine()}});
             entry_->RemoveItem(Row("1002"));
         }},
        {"a kitchen status set elsewhere, then a scan",
         [&] {
             other->Execute("update MenuItem set status = 1 where orderid = :o", {{"o", order}});
             entry_->CodeEnter("1002");
         }},
        {"Change Qty here",
         [&] {
             prompts_.AnswerText("4");
             entry_->ChangeQty(Row("1002"));
         }},
        {"a modifier added elsewhere, then a scan",
         [&] {
             other->Execute(
                 "insert into MenuMod (menuitemid, modifierid, qty, price) values (:m, "
                 "(select first 1 modifierid from Modifier), 1, 0.4)",
                 {{"m", lastLine()}});
             entry_->CodeEnter("1003");
         }},
        {"two scans alone",
         [&] {
             entry_->CodeEnter("1004");
             entry_->CodeEnter("1001");
         }},
    };
    // After each step a new entry reads the order from the database, and the running entry must
    // show exactly the same rows and totals.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.change();
        ASSERT_EQ(entry_->OrderId(), order);
        TOrderEntry fresh(Co(), *store_, prompts_, clock_, prefs_, main_, totalsSettings_, rights_);
        fresh.ShowOrder(order, otSalesOrder, entry_->TableId());
        EXPECT_EQ(text(*entry_), text(fresh));
    }
    EXPECT_GE(entry_->Lines().size(), 7);
}

// Two tills on one order on the server. Both show the table's newest open order; till A takes
// payment while till B adds an item. The close finds the total changed, says so and goes back
// to the payment window with the new amount due; the order closes once paid in full. A close
// made while B's change is being written waits for it and then compares with the new total.
TEST(OrderEntryServer, AnOrderChangedOnAnotherTillWhilePaidForIsPaidInFullBeforeItCloses) {
    // Runs only against a test server, where two connections and a thread compete for the same
    // order.
    const auto server = TestServerParams();
    if (!server) GTEST_SKIP() << "no test server (scripts/test starts one)";
    TTwoWorkstations w(*server, true);
    TTotalsSettings settings;
    settings.Taxes.CalcTax = true;
    settings.Taxes.TaxRate = 6.5;
    // Each till has its own totals writer on its own connection and session, both taxed at 6.5 %.
    TStoredOrderTotals totalsA(w.db.Connection(), settings, w.sessionA);
    TStoredOrderTotals totalsB(*w.other, settings, w.sessionB);
    w.a.SetTotals(&totalsA);
    w.b.SetTotals(&totalsB);
    TMainSettings main;
    main.Takepayment = true;
    main.AskForPrintBillAfterCloseOrder = false;
    TOrderEntryRights rights;
    rights.isAdmin = true;
    TOrderEntry tillA(w.db.Connection(), w.a, w.prompts, w.clock, w.prefs, main, settings, rights);
    TOrderEntry tillB(*w.other, w.b, w.prompts, w.clock, w.prefs, main, settings, rights);
    TFakePayment payment;
    payment.co = &w.db.Connection();
    tillA.SetPaymentTaker(&payment);

    tillA.OpenOrderWindow(otSalesOrder);
    ASSERT_TRUE(tillA.CodeEnter("2*1002"));  // 4.98, with tax 5.30
    const int order = tillA.OrderId();
    tillB.OpenOrderWindow(otSalesOrder);
    ASSERT_EQ(tillB.OrderId(), order);
    payment.whileOpen = [&] { ASSERT_TRUE(tillB.CodeEnter("1001")); };  // 5.87, with tax 6.25

    // The first window asks for 5.30 and pays it. B's 0.89 raises the total to 6.25, so the close
    // finds 5.30 paid, says so and opens the window again for 0.95. whileOpen is already empty by
    // then, so that second payment completes the order.
    EXPECT_TRUE(tillA.CloseOrder());
    EXPECT_EQ(payment.dues, (QList<double>{5.30, 0.95}));
    EXPECT_TRUE(w.prompts.WasAsked("its total is now"));
    TQuery q(w.db.Connection(),
             "select status, total, (select sum(net) from OrderPmnt where orderid=:o) from "
             "SOrder where orderid=:o");
    q.Param("o", order).Open();
    EXPECT_EQ(q.Field(0).AsInteger(), osClosed);
    EXPECT_DOUBLE_EQ(q.Field(1).AsFloat(), 6.25);
    EXPECT_NEAR(q.Field(2).AsFloat(), 6.25, 1e-9);

    // B's line is being written while A closes, A's payments being those of the total before.
    const auto itemOf = [&](const char* code) {
        TQuery i(w.db.Connection(), "select itemid from Item where code=:c");
        i.Param("c", QString::fromLatin1(code)).Open();
        return i.Field(0).AsInteger();
    };
    int next = 0;
    // A second order with one 1002 (2.49, or 2.65 with tax) is made and paid 2.65, the full amount
    // at that point.
    ASSERT_EQ(w.a.AddItemToOrder(next, itemOf("1002"), 0, 1).outcome, TAddItemOutcome::Added);
    w.db.Connection().Execute(
        "insert into OrderPmnt (orderid, paidforid, payoptionid, paid, change, net, status) "
        "values (:o, 0, 1, 2.65, 0, 2.65, 0)",
        {{"o", next}});
    // B's item is written inside a transaction held open, so the line is still uncommitted when
    // A's close starts.
    TFbTransaction adding(*w.other);
    ASSERT_EQ(w.b.AddItemAtOnce(next, itemOf("1001"), 0, 1)->outcome, TAddItemOutcome::Added);
    TCloseResult closing;
    // The close runs on its own thread because it is expected to wait for B's uncommitted line.
    // The sleep gives it time to start waiting before B commits.
    std::thread t([&] { closing = w.a.CloseOrder(next, true, true); });
    QThread::msleep(300);
    adding.Commit();
    t.join();
    // After the wait the close compares against the new total of 3.60 (3.38 with tax), finds only
    // 2.65 paid and leaves the order open as not paid.
    EXPECT_EQ(closing.outcome, TCloseOutcome::NotPaid) << closing.error.toStdString();
    EXPECT_DOUBLE_EQ(closing.total, 3.60);
    EXPECT_DOUBLE_EQ(closing.paid, 2.65);
    TQuery st(w.db.Connection(), "select status from SOrder where orderid=:o");
    st.Param("o", next).Open();
    EXPECT_EQ(st.Field(0).AsInteger(), osOpen);
}
