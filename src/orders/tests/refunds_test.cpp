// Refunds, transfers and the deletion of a period's orders on a copy of the demo store, with the
// real totals: figures of a refund with a currency discount and a modifier, the refusals, the
// quantity limit of a refunded line, the edges of the period, and two workstations refunding
// one order at once on the server.
#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <functional>
#include <thread>

#include "data/schema.h"
#include "order_store_fixture.h"
#include "orders/order_adapters.h"
#include "orders/orders_list.h"
#include "orders/refunds.h"

namespace {

// Adds real stored totals and an orders list to the base fixture, so refunds are checked against
// the figures the store computes rather than against fixed numbers.
class RefundsTest : public OrderStoreTest {
protected:
    void SetUp() override {
        OrderStoreTest::SetUp();
        // Tables that refer to others are emptied first, as in the shared fixture, so each test
        // starts without orders.
        for (const char* table : {"MenuMod", "MenuItem", "OrderPmnt", "SOrder"})
            Co().Execute(QStringLiteral("delete from %1").arg(QLatin1String(table)));
        realTotals_ = std::make_unique<TStoredOrderTotals>(Co(), totalsSettings_, session_);
        // store_ is given realTotals_ before list_ is built, and every Recalculate in the helpers
        // below goes through the same object.
        store_->SetTotals(realTotals_.get());
        main_.ShowRefundOrder = true;
        // The last two flags are the ones the noRight list in RefusesWhatCannotBeRefunded turns
        // off, and with them the list neither refunds nor shows the transfer.
        user_ = {1, true, true, true, true};
        // Built last, because it takes main_, user_ and store_ by reference after they are set.
        list_ = std::make_unique<TOrdersList>(Co(), prompts_, clock_, prefs_, main_, currency_,
                                              *store_, user_);
    }

    // A closed sale: 2 x 10.00 with a 1.50 modifier, 1 x 4.25, 2.00 off as an amount.
    int ClosedSale(int status = osClosed, QDateTime edate = {}) {
        const int a = NewItem("Refund A", 10, {}, {"nontaxable='1'"});
        const int b = NewItem("Refund B", 4.25, {}, {"nontaxable='1'"});
        const int order = store_->MakeNewOrder(otSalesOrder);
        const int lineA = store_->AddItemLine(order, a, true, 10, {}, {}, 2);
        store_->AddItemLine(order, b, true, 4.25, {}, {}, 1);
        const int mod =
            Scalar(
                "insert into Modifier (name, price) values ('Gift wrap', 1.5) returning "
                "modifierid")
                .toInt();
        // The modifier is added once, at 1.50, to the 2 x 10.00 line, so the subtotal becomes 20 +
        // 1.5 + 4.25 = 25.75.
        store_->AddModifier(lineA, mod, 1, 1.5);
        // The amount discount is written straight to the order after the lines exist, so the
        // Recalculate below has to follow it for the total to become 25.75 - 2 = 23.75.
        Exec("update SOrder set disctypeid=1, discount=2, invno='INV-77' where orderid=:id", order);
        realTotals_->Recalculate(order);
        // The line status is set only after the figures are computed.
        Exec("update MenuItem set status=8 where orderid=:id", order);
        // Status and end date are written last. An invalid edate falls back to clock_.Now(), which
        // lets the period test place sales exactly on the edges.
        TQuery q(Co(), "update SOrder set status=:s, edate=:e where orderid=:id");
        q.Param("s", status)
            .Param("e", edate.isValid() ? edate : clock_.Now())
            .Param("id", order)
            .ExecSQL();
        return order;
    }
    // A closed sale of taxed items with 10 % off, its figures computed with the settings now:
    // 2 x 10.00 and 1 x 4.25.
    int TaxedSale() {
        // Both the first and the second tax flag are set, so the tax-rate case and the tax-limit
        // case each reach the lines.
        const QStringList taxed{"applytax='1'", "applytax2='1'"};
        const int order = store_->MakeNewOrder(otSalesOrder);
        store_->AddItemLine(order, NewItem("Taxed A", 10, {}, taxed), true, 10, {}, {}, 2);
        store_->AddItemLine(order, NewItem("Taxed B", 4.25, {}, taxed), true, 4.25, {}, {}, 1);
        Exec("update SOrder set disctypeid=0, disc_perc=10 where orderid=:id", order);
        // The figures use totalsSettings_ as they are at this moment, which is why each case sets
        // its "before" settings before calling TaxedSale.
        realTotals_->Recalculate(order);
        Exec("update SOrder set status=1, edate=current_timestamp where orderid=:id", order);
        Exec("update MenuItem set status=8 where orderid=:id", order);
        return order;
    }
    // Binds only :id, so the text must use that one parameter.
    static void Exec(const char* sql, int id) {
        TQuery q(Co(), sql);
        q.Param("id", id).ExecSQL();
    }
    // The column is pasted into the query text, so it must be a column name, not a value.
    static double Money(const QString& column, int orderId) {
        return Scalar(QStringLiteral("select %1 from SOrder where orderid=:id").arg(column),
                      orderId)
            .toDouble();
    }
    static QVariant Scalar(const QString& sql, int id = 0) {
        TQuery q(Co(), sql);
        // :id is bound only when the text contains it, so parameterless queries such as count(*)
        // work and the id default of 0 is then ignored.
        if (sql.contains(QLatin1String(":id"))) q.Param("id", id);
        q.Open();
        return q.IsEmpty() ? QVariant() : q.Field(0).Value();
    }

    TTotalsSettings totalsSettings_;
    std::unique_ptr<TStoredOrderTotals> realTotals_;
    TMainSettings main_;
    TCurrencySettings currency_;
    TOrdersListUser user_;
    std::unique_ptr<TOrdersList> list_;
};

TEST_F(RefundsTest, RefundIsTheExactNegativeWithDiscountAndModifier) {
    const int order = ClosedSale();
    // By hand: 2 x 10.00 + 1.50 (the modifier, once per line) + 4.25 = 25.75; less 2.00 = 23.75.
    ASSERT_DOUBLE_EQ(Money("subtotal", order), 25.75);
    ASSERT_DOUBLE_EQ(Money("total", order), 23.75);

    // Whole-order refund of the sale above; Ok() holds only when a refund order was made.
    const TRefundResult r = RefundWholeOrder(Co(), *store_, order);
    ASSERT_TRUE(r.Ok()) << RefundOutcomeText(r.outcome).toStdString();
    EXPECT_DOUBLE_EQ(Money("subtotal", r.refundOrderId), -25.75);
    EXPECT_DOUBLE_EQ(Money("discount", r.refundOrderId), -2.0);
    EXPECT_DOUBLE_EQ(Money("total", r.refundOrderId), -23.75);
    // The refund's refno carries the sale's invno.
    EXPECT_EQ(Scalar("select refno from SOrder where orderid=:id", r.refundOrderId).toString(),
              QStringLiteral("INV-77"));
    // The refund is created with status 0 rather than closed.
    EXPECT_EQ(Scalar("select status from SOrder where orderid=:id", r.refundOrderId).toInt(), 0);

    // Joins each refund line to the sale line it copies through refundmenuitemid. mods sums the
    // modifier prices of the refund line itself, not of the original.
    TQuery lines(Co(),
                 "select r.price, r.qty, r.status, r.refundorderid, o.menuitemid, o.price as "
                 "oprice, (select sum(price) from MenuMod where menuitemid=r.menuitemid) as mods "
                 "from MenuItem r join MenuItem o on o.menuitemid=r.refundmenuitemid where "
                 "r.orderid=:id order by r.menuitemid");
    lines.Param("id", r.refundOrderId).Open();
    int n = 0;
    for (lines.First(); !lines.Eof(); lines.Next(), ++n) {
        EXPECT_DOUBLE_EQ(lines.FieldByName("price").AsFloat(),
                         -lines.FieldByName("oprice").AsFloat());
        EXPECT_EQ(lines.FieldByName("status").AsInteger(), 4);
        EXPECT_EQ(lines.FieldByName("refundorderid").AsInteger(), order);
        // Only the first refund line in menuitemid order is checked for the modifier, as it is
        // expected to be the copy of the gift-wrapped 10.00 line.
        if (n == 0) {
            EXPECT_DOUBLE_EQ(lines.FieldByName("mods").AsFloat(), -1.5);
        }
    }
    // Two rows means that both sale lines were copied and each copy found its original through the
    // join.
    EXPECT_EQ(n, 2);
}

// A refund gives back what was paid: its figures are the sale's, negated, whatever the tax
// rates, tax limits and tips are by the time it is made, however often they are computed again.
// A refund the worker changes is computed as any order.
TEST_F(RefundsTest, ARefundGivesBackWhatWasPaidWhateverTheSettingsAreNow) {
    using TChange = std::function<void(TTaxSettings&)>;
    // "before" shapes the settings the sale is computed with; "after" changes them before the
    // refund is made and recomputed.
    const struct {
        const char* what;
        TChange before, after;
    } cases[] = {
        {"tax rate", [](TTaxSettings& t) { t.CalcTax = true, t.TaxRate = 10; },
         [](TTaxSettings& t) { t.TaxRate = 20; }},
        {"tax limit", [](TTaxSettings& t) { t.CalcTax2 = true, t.TaxRate2 = 5; },
         [](TTaxSettings& t) { t.ExemLimit2 = 1000; }},
        {"automatic tips", [](TTaxSettings&) {}, [](TTaxSettings& t) { t.TipsRate = 15; }},
    };
    // Kept outside the loop, so the part after it works on the refund of the last case, made with
    // 15 % tips.
    int refund = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset for each case, so settings from an earlier case do not carry over.
        totalsSettings_.Taxes = TTaxSettings{};
        c.before(totalsSettings_.Taxes);
        const int sale = TaxedSale();
        c.after(totalsSettings_.Taxes);

        const TRefundResult r = RefundWholeOrder(Co(), *store_, sale);
        ASSERT_TRUE(r.Ok()) << RefundOutcomeText(r.outcome).toStdString();
        refund = r.refundOrderId;
        realTotals_->Recalculate(refund);  // as the order window does after every change
        // Amounts are expected negated, while the rates and the discount type below are expected
        // unchanged.
        for (const char* column : {"subtotal", "discount", "tax", "tax2", "tips", "total",
                                   "taxabletotal", "taxabletotal2", "points"})
            EXPECT_DOUBLE_EQ(Money(column, refund), -Money(column, sale)) << column;
        for (const char* column : {"tax_perc", "tax_perc2", "disc_perc", "disctypeid"})
            EXPECT_DOUBLE_EQ(Money(column, refund), Money(column, sale)) << column;
    }

    // The worker gives back only the first line: 2 x 10.00 less 10 %, with 15 % tips now.
    const int last =
        Scalar("select max(menuitemid) from MenuItem where orderid=:id", refund).toInt();
    // The last line is the 1 x 4.25 copy, so removing one unit leaves only the 2 x 10.00 line and
    // a subtotal of -20.
    ASSERT_TRUE(store_->RemoveLineQty(refund, last, true, 1));
    EXPECT_DOUBLE_EQ(Money("subtotal", refund), -20);
    // With discountable tips the total is -18 + (-18 x 0.15) = -20.70; otherwise it is -18 + (-20
    // x 0.15) = -21.00.
    const double tipsBase = totalsSettings_.Taxes.TipsAreDiscountable ? -18 : -20;
    EXPECT_DOUBLE_EQ(Money("total", refund), -18 + tipsBase * 0.15);
}

TEST_F(RefundsTest, RefusesWhatCannotBeRefunded) {
    const int closed = ClosedSale();
    const int refund = RefundWholeOrder(Co(), *store_, closed).refundOrderId;
    ASSERT_NE(refund, 0);
    // Closing the refund as paid makes it a closed order that is itself a refund, so the IsRefund
    // case tests that rule and not NotClosed.
    Exec("update SOrder set status=1, edate=current_timestamp where orderid=:id", refund);
    Exec("update MenuItem set status=8 where orderid=:id", refund);  // closed as paid
    const int open = store_->MakeNewOrder(otSalesOrder);
    const int quote = store_->MakeNewOrder(otQuote);
    // The quote is closed yet still expected to be refused as NotClosed.
    Exec("update SOrder set status=1 where orderid=:id", quote);
    const int empty = store_->MakeNewOrder(otSalesOrder);
    // Closed but without lines, so only the NoLines rule can refuse it.
    Exec("update SOrder set status=1 where orderid=:id", empty);
    // Counted before the attempts, so the check after the loop shows that no refusal left a
    // partial refund order behind.
    const int rows = Scalar("select count(*) from SOrder").toInt();

    const struct {
        const char* what;
        int orderId;
        TRefundOutcome outcome;
    } cases[] = {
        {"twice", closed, TRefundOutcome::AlreadyRefunded},
        {"a refund", refund, TRefundOutcome::IsRefund},
        {"open", open, TRefundOutcome::NotClosed},
        {"quote", quote, TRefundOutcome::NotClosed},
        {"gone", 999999, TRefundOutcome::NotFound},
        {"empty", empty, TRefundOutcome::NoLines},
    };
    for (const auto& c : cases) {
        const TRefundResult r = RefundWholeOrder(Co(), *store_, c.orderId);
        EXPECT_EQ(r.outcome, c.outcome) << c.what;
        EXPECT_EQ(r.refundOrderId, 0) << c.what;
    }
    EXPECT_EQ(Scalar("select count(*) from SOrder").toInt(), rows) << "nothing made";

    // Without the role's right the list runs nothing.
    TOrdersList noRight(Co(), prompts_, clock_, prefs_, main_, currency_, *store_,
                        {1, true, true, false, false});
    // ClosedSale adds a new sale here, after the row count was already checked.
    EXPECT_EQ(noRight.RefundOrder(ClosedSale()), 0);
    EXPECT_FALSE(noRight.TransferShown());
}

TEST_F(RefundsTest, RefundLineParsesTheLocaleAndKeepsToWhatWasSold) {
    const int sale = ClosedSale();
    const int soldA =
        Scalar("select min(menuitemid) from MenuItem where orderid=:id", sale).toInt();
    const int itemA = Scalar("select itemid from MenuItem where menuitemid=:id", soldA).toInt();
    const int cur = store_->MakeNewOrder(otSalesOrder);
    // This line and back2 both take their quantity from soldA, the 2 x 10.00 sale line.
    const int back1 = store_->AddItemLine(cur, itemA, false, 10, {}, {}, 1);
    // A second line of the same item (a plain item merges when added).
    TQuery second(Co(),
                  "insert into MenuItem (orderid, itemid, price, qty, status) values (:o, :i, "
                  "10, 1, 0) returning menuitemid");
    second.Param("o", cur).Param("i", itemA).ExecSQL();
    const int back2 = second.Field(0).AsInteger();
    // German uses a comma as the decimal separator, so "1,5" parses and "1.5" does not.
    const QLocale de(QLocale::German, QLocale::Germany);

    const struct {
        const char* what;
        int line;
        QString qty, price;
        bool ok;
        const char* error;
    } cases[] = {
        {"not a number", back1, "1,5", "abc", false, "price must be a number"},
        {"dot in German", back1, "1.5", "9,50", false, "quantity must be a number"},
        {"more than sold", back1, "2,5", "9,50", false, "At most 2"},
        {"one and a half", back1, "1,5", "9,50", true, ""},
        {"what is left", back2, "0,75", "1", false, "At most 0,5"},
        {"the rest", back2, "0,5", "1", true, ""},
    };
    // The cases run in order and share soldA's quantity: the accepted 1.5 leaves 0.5, which is why
    // the 0.75 asked next is refused with "At most 0,5", written the German way.
    for (const auto& c : cases) {
        const TRefundLineResult r =
            RefundLine(Co(), realTotals_.get(), {c.line, soldA, c.qty, c.price, "damaged", de});
        EXPECT_EQ(r.ok, c.ok) << c.what << ": " << r.error.toStdString();
        EXPECT_TRUE(r.error.contains(QLatin1String(c.error)))
            << c.what << ": " << r.error.toStdString();
    }
    // The accepted case stored its price negated as -9.5 while the quantity stays positive at 1.5.
    EXPECT_DOUBLE_EQ(Scalar("select price from MenuItem where menuitemid=:id", back1).toDouble(),
                     -9.5);
    EXPECT_DOUBLE_EQ(Scalar("select qty from MenuItem where menuitemid=:id", back1).toDouble(),
                     1.5);
    EXPECT_EQ(Scalar("select status from MenuItem where menuitemid=:id", back1).toInt(), 4);
    // Once 1.5 + 0.5 of the 2 sold are refunded, nothing of that item is left to refund on the
    // sale.
    EXPECT_TRUE(
        RefundableLines(Co(), Scalar("select orderno from SOrder where orderid=:id", sale).toInt(),
                        itemA)
            .isEmpty());
    // A whole-order refund of a sale whose line was refunded is refused.
    EXPECT_EQ(RefundWholeOrder(Co(), *store_, sale).outcome, TRefundOutcome::AlreadyRefunded);

    // A line of a refund order is never refunded.
    Exec("update SOrder set status=1 where orderid=:id", cur);
    const int cur2 = store_->MakeNewOrder(otSalesOrder);
    const int back3 = store_->AddItemLine(cur2, itemA, false, 10, {}, {}, 1);
    // back1 now belongs to a closed refund order, so using it as the sold line is refused.
    const TRefundLineResult r =
        RefundLine(Co(), realTotals_.get(), {back3, back1, "1", "1", {}, de});
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains(QLatin1String("refund cannot be refunded")))
        << r.error.toStdString();
}

TEST_F(RefundsTest, DeletesOnlyZClosedOrdersOfTheHalfOpenPeriod) {
    // The period runs from the start of from to the start of the day after to. A sale at midnight
    // of from and one at the last millisecond of to are inside it; midnight after to and the
    // second before from are outside.
    const QDate from(2026, 3, 1), to(2026, 3, 2);
    const int atStart = ClosedSale(osZClosed, QDateTime(from, QTime(0, 0)));
    const int lastMoment = ClosedSale(osZClosed, QDateTime(to, QTime(23, 59, 59, 999)));
    const int dayAfter = ClosedSale(osZClosed, QDateTime(to.addDays(1), QTime(0, 0)));
    const int dayBefore = ClosedSale(osZClosed, QDateTime(from.addDays(-1), QTime(23, 59, 59)));
    const int closedIn = ClosedSale(osClosed, QDateTime(to, QTime(12, 0)));
    const int reconciledIn = ClosedSale(osReconciled, QDateTime(to, QTime(12, 0)));
    const int open = store_->MakeNewOrder(otSalesOrder);
    QList<int> unposted;
    // Records every order whose stock would be unposted, so the end of the test can show that none
    // was.
    ledger_.unpost = [&](int id) { unposted << id; };
    auto exists = [](int id) {
        return Scalar("select count(*) from SOrder where orderid=:id", id).toInt() == 1;
    };

    // The backup fails: nothing goes.
    list_->SetBackup([](QString* e) {
        *e = QStringLiteral("disk full");
        return false;
    });
    // Yes is answered, so the refusal that follows comes from the failed backup and not from the
    // prompt.
    prompts_.Answer(TModalResult::Yes);
    EXPECT_EQ(list_->DeleteOrdersOfPeriod(from, to), -1);
    EXPECT_TRUE(exists(atStart));
    // An end before the start is refused before the question.
    EXPECT_EQ(list_->DeleteOrdersOfPeriod(to, from), -1);
    EXPECT_TRUE(prompts_.WasAsked(QStringLiteral("Specified period in Between condition")));

    int backups = 0;
    list_->SetBackup([&](QString*) {
        ++backups;
        return true;
    });
    prompts_.Answer(TModalResult::Yes);
    // Only the two Z-closed sales inside the period go; closed and reconciled sales on the same
    // day, and the open order, stay.
    EXPECT_EQ(list_->DeleteOrdersOfPeriod(from, to), 2);
    // The backup runs once per deletion, before anything is removed.
    EXPECT_EQ(backups, 1);
    EXPECT_FALSE(exists(atStart));
    EXPECT_FALSE(exists(lastMoment));
    for (int kept : {dayAfter, dayBefore, closedIn, reconciledIn, open}) EXPECT_TRUE(exists(kept));
    // The lines of a deleted order go with it.
    EXPECT_EQ(Scalar("select count(*) from MenuItem where orderid=:id", atStart).toInt(), 0);
    EXPECT_TRUE(unposted.isEmpty()) << "their stock stays as it was";
}

TEST_F(RefundsTest, TransferGivesOnlyMyOpenOrders) {
    const int mine = store_->MakeNewOrder(otSalesOrder);
    const int closed = ClosedSale();
    const int quote = store_->MakeNewOrder(otQuote);
    // Always picks worker 2, whatever worker is passed in.
    struct TChooser : IWorkerChooser {
        std::optional<int> ChooseWorker(const std::optional<int>&) override { return 2; }
    } chooser;
    EXPECT_TRUE(list_->TransferOrdersToWorker(chooser));
    auto worker = [](int id) {
        return Scalar("select workerid from SOrder where orderid=:id", id).toInt();
    };
    EXPECT_EQ(worker(mine), 2);
    // Only open sales orders of the current worker are moved; the closed sale and the quote keep
    // worker 1.
    EXPECT_EQ(worker(closed), 1);
    EXPECT_EQ(worker(quote), 1);
}

// Two workstations refund the same order at once: the second waits for the first one's row
// lock and then finds the order refunded.
TEST(RefundsServer, AnOrderIsRefundedOnlyOnceByTwoWorkstations) {
    const auto server = TestServerParams();
    // Needs a real server with two connections, so the test is skipped when none is configured.
    if (!server) GTEST_SKIP() << "no test server (scripts/test starts one)";
    TTwoWorkstations w(*server, false);
    TTempDatabase& db = w.db;
    auto& other = w.other;
    TOrderStore &a = w.a, &b = w.b;
    // The sale is written directly as closed, with one line of status 8, so RefundWholeOrder
    // accepts it.
    TQuery ins(db.Connection(),
               "insert into SOrder (orderno, ordertype, status, sdate, edate, workerid, total, "
               "persons) values (1, 1, 1, current_timestamp, current_timestamp, 1, 0, 1) "
               "returning orderid");
    ins.ExecSQL();
    const int order = ins.Field(0).AsInteger();
    TQuery item(db.Connection(),
                "insert into Item (name, price, isstockitem) values ('Candle', 5, '0') returning "
                "itemid");
    item.ExecSQL();
    TQuery line(db.Connection(),
                "insert into MenuItem (orderid, itemid, price, qty, status) values (:o, :i, 5, 1, "
                "8)");
    line.Param("o", order).Param("i", item.Field(0).AsInteger()).ExecSQL();

    // Opened before a's refund, so that refund stays uncommitted and keeps its lock until Commit
    // below.
    auto tr = std::make_unique<TFbTransaction>(db.Connection());
    ASSERT_TRUE(RefundWholeOrder(db.Connection(), a, order).Ok());
    std::atomic<bool> done = false;
    TRefundResult second;
    std::thread t([&] {
        second = RefundWholeOrder(*other, b, order);
        done = true;
    });
    // After 400 ms b is expected still to be blocked; this check rests on timing.
    QThread::msleep(400);
    EXPECT_FALSE(done) << "b must wait for a's lock";
    // Committing releases a's lock, and b then reads the order as already refunded.
    tr->Commit();
    t.join();
    EXPECT_EQ(second.outcome, TRefundOutcome::AlreadyRefunded);
    TQuery n(db.Connection(), "select count(*) from SOrder");
    n.Open();
    // Two rows: the sale and the single refund made by a.
    EXPECT_EQ(n.Field(0).AsInteger(), 2);
}

}  // namespace
